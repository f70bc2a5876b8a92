#include "../../bench/process_memory.h"
#include "format/wm_table.h"
#include "format/wm_markdown_export_doc.h"
#include "format/wm_markdown_export_mindmap.h"
#include "format/wm_markdown_export_summary.h"
#include "format/wm_markdown_exporter.h"
#include "format/wm_statistics.h"
#include "format_test_util.h"
#include "child_limits.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_string_utils.h"

#include <QFont>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

QString img() { return QStringLiteral("![img:%1]").arg(kKey); }
QString img_word() { return wm_localized(QStringLiteral("flag_img")); }

QString link_flag(const QString &t)
{
    return QStringLiteral("![lnk:%1?%2?]")
        .arg(wm_StringUtils::base64_encode(t), wm_StringUtils::base64_encode(QStringLiteral("https://x")));
}

QString table_flag(std::initializer_list<const char *> cells)
{
    wm_Table t;
    t.set_size(1, qint64(cells.size()));
    qint64 c = 0;
    for (const char *s : cells)
        t.set_cell(0, c++, QString::fromUtf8(s));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

QFont font_at(const wm_AttributedString &s, qsizetype pos)
{
    return s.attributes_at(pos).value(WM_ATTR_FONT).value<QFont>();
}

} // namespace

TEST(Statistics, CountsWhatAReaderSees)
{
    struct Case
    {
        QString md;
        quint64 chars, words;
    } cases[] = {
        {QStringLiteral("Hello, world"), 12, 2},
        {QStringLiteral("don't stop"), 10, 2},
        {QStringLiteral("e-mail"), 6, 1},
        {QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6\xe3\x80\x82"), 5, 5},
        {QString::fromUtf8("abc\xe4\xb8\xad\xe6\x96\x87"), 5, 3},
        {QStringLiteral("# Title"), 5, 1},
        {QStringLiteral("**bold** text"), 9, 2},
        {QStringLiteral("wo**rd**"), 4, 2},
        {QStringLiteral("- item"), 4, 1},
        {QStringLiteral("12. item"), 4, 1},
        {QStringLiteral("abc://x.y/p?q=1"), 15, 1},
        {QStringLiteral("++note++"), 0, 0},
        {QStringLiteral("~~old~~"), 0, 0},
        {QStringLiteral("---"), 0, 0},
        {QStringLiteral("%% hidden words"), 0, 0},
        {img(), 0, 0},
        {QStringLiteral("see ") + link_flag(QStringLiteral("two words")), 13, 3},
        {table_flag({"a b", "c"}), 4, 3},
        {QStringLiteral("note") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("**one** two")), 11, 3},
        {QStringLiteral("a\n\nb c\n"), 4, 3},
        {QString(), 0, 0},
    };
    for (const auto &c : cases) {
        quint64 chars = 7, words = 7;
        wm_Statistics::statistics(c.md, 0, 0, chars, words);
        EXPECT_EQ(chars, c.chars) << c.md.toStdString();
        EXPECT_EQ(words, c.words) << c.md.toStdString();
        EXPECT_EQ(chars, c.chars) << c.md.toStdString();
    }
}

TEST(Statistics, StopsAtTheParagraphThatReachesALimit)
{
    QString md;
    for (int i = 0; i < 100; ++i)
        md += QStringLiteral("one two three four\n");
    quint64 chars = 0, words = 0;
    wm_Statistics::statistics(md, 0, 0, chars, words);
    EXPECT_EQ(words, 400u);
    wm_Statistics::statistics(md, 0, 11, chars, words);
    EXPECT_EQ(words, 12u); // the third paragraph reaches 11
    wm_Statistics::statistics(md, 30, 0, chars, words);
    EXPECT_EQ(chars, 36u);
}

// A count with a limit reads the head of the text first: whatever head it
// starts with, it counts what the whole text's count does.
TEST(Statistics, ALimitedCountFromAHeadEqualsTheWholeCount)
{
    QString md = QStringLiteral("# Title\n\n<!-- a comment -->\n```\ncode words here\n```\n\n");
    md += QStringLiteral("- a list item ") + link_flag(QStringLiteral("with a link")) + QStringLiteral("\n");
    md += QStringLiteral("note") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("foot note words")) +
          QStringLiteral("\r\n---\n") + table_flag({"cell one", "cell two"}) + QStringLiteral("\n\n");
    for (int i = 0; i < 12; ++i)
        md += QStringLiteral("line %1 of a few words\n").arg(i);
    const struct
    {
        quint64 chars, words;
    } limits[] = {{0, 1}, {0, 5}, {0, 11}, {0, 40}, {0, 500}, {20, 0}, {90, 0}, {5000, 0}};
    for (const auto &limit : limits) {
        quint64 whole_chars = 0, whole_words = 0;
        wm_Statistics::statistics(md, limit.chars, limit.words, whole_chars, whole_words, 0);
        for (const qsizetype head : {1, 8, 30, 64, 100, 200, 400}) {
            quint64 chars = 0, words = 0;
            wm_Statistics::statistics(md, limit.chars, limit.words, chars, words, head);
            EXPECT_EQ(whole_chars, chars) << "limits " << limit.chars << "/" << limit.words << ", head " << head;
            EXPECT_EQ(whole_words, words) << "limits " << limit.chars << "/" << limit.words << ", head " << head;
        }
    }
}

// A long sheet of every kind of line the count treats apart, with line
// breaks of every kind and lines longer than a counted piece.
QString long_mixed_sheet(QRandomGenerator &rng, qsizetype chars)
{
    const QString words[] = {QStringLiteral("plan"), QStringLiteral("don't"), QStringLiteral("e-mail"),
                             QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"), QStringLiteral("caf\u00e9"),
                             QStringLiteral("zero\u200bwidth"), QStringLiteral("**bold**"), QStringLiteral("~~gone~~"),
                             QStringLiteral("++note++"), QStringLiteral("https://x.org/a_b"),
                             QStringLiteral("me@example.com"), QStringLiteral("`code`"), img(),
                             link_flag(QStringLiteral("two words")), table_flag({"a b", "c"}),
                             wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("**foot** note")),
                             QStringLiteral("\u201cquoted\u201d"), QStringLiteral("1.5%")};
    const QString prefixes[] = {QString(), QString(), QString(), QStringLiteral("# "), QStringLiteral("- "),
                                QStringLiteral("\t- "), QStringLiteral("3. "), QStringLiteral("> "),
                                QStringLiteral("`` "), QStringLiteral("%% ")};
    const QString breaks[] = {QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                              QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral("\u2029"),
                              QStringLiteral("\u0085"), QStringLiteral("\n\n")};
    QString md;
    while (md.size() < chars) {
        const int kind = int(rng.bounded(2000));
        if (kind < 50) {
            md += QStringLiteral("---");
        } else if (kind == 50) {
            // Longer than a piece: cut only where it ends.
            for (int i = 0; i < 3000; ++i)
                md += words[rng.bounded(int(std::size(words)))] + u' ';
        } else {
            md += prefixes[rng.bounded(int(std::size(prefixes)))];
            const int n = int(rng.bounded(1, 14));
            for (int i = 0; i < n; ++i)
                md += (i ? QStringLiteral(" ") : QString()) + words[rng.bounded(int(std::size(words)))];
        }
        md += breaks[rng.bounded(int(std::size(breaks)))];
    }
    return md;
}

// A long sheet's count after each edit, which parses only the pieces the
// edit changed, is the count of the whole text parsed as one.
TEST(Statistics, ALongSheetsCountAfterEditsEqualsTheWholeCount)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    QString md = long_mixed_sheet(rng, 400000);
    const QString pasted = QStringLiteral("end of one\n# head ") + table_flag({"x", "y z"}) +
                           QStringLiteral("\r\n- item ") +
                           wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("note")) + QStringLiteral("\nstart");
    struct Edit
    {
        const char *name;
        qsizetype removed;
        QString inserted;
    } edits[] = {
        {"typing", 0, QStringLiteral("x")},
        {"a space", 0, QStringLiteral(" ")},
        {"Return", 0, QStringLiteral("\n")},
        {"Backspace", 1, QString()},
        {"paste across blocks", 700, pasted},
        {"a picture", 0, img()},
        {"a table", 0, table_flag({"p", "q r"})},
        {"a footnote", 0, wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("f g"))},
        {"a separator line", 0, QStringLiteral("\n---\n")},
        {"a carriage return", 0, QStringLiteral("\r")},
        {"a code line", 0, QStringLiteral("\n`` code here\n")},
        {"cut many pieces", 120000, QString()},
        {"paste a long line", 0, QString(40000, u'w')},
    };
    auto check = [&md](const std::string &what) {
        quint64 chars = 0, words = 0, whole_chars = 0, whole_words = 0;
        wm_Statistics::statistics(md, 0, 0, chars, words);
        wm_Statistics::statistics_whole(md, whole_chars, whole_words);
        EXPECT_EQ(whole_chars, chars) << what;
        EXPECT_EQ(whole_words, words) << what;
    };
    check("opened");
    for (int round = 0; round < 4; ++round) {
        for (const Edit &e : edits) {
            const qsizetype at = qsizetype(rng.bounded(quint32(md.size() - e.removed)));
            md.replace(at, e.removed, e.inserted);
            check(std::string(e.name) + " at " + std::to_string(at));
        }
    }
}

// A long sheet counted at every pause in typing was parsed whole each time.
TEST(Statistics, ACountAfterATypedKeyParsesOnlyWhatTheKeyChanged)
{
    QRandomGenerator rng(7);
    QString md = long_mixed_sheet(rng, 1 << 20);
    quint64 chars = 0, words = 0;
    wm_Statistics::statistics(md, 0, 0, chars, words);
    for (const QString &key : {QStringLiteral("x"), QStringLiteral("\n"), QString()}) {
        const qsizetype at = md.indexOf(u' ', md.size() / 2);
        if (key.isEmpty())
            md.remove(at, 1);
        else
            md.insert(at, key);
        const quint64 before = wm_Statistics::parsed_chars();
        wm_Statistics::statistics(md, 0, 0, chars, words);
        EXPECT_LT(wm_Statistics::parsed_chars() - before, 100000u) << "after " << qPrintable(key);
    }
}

// A count to a limit read the piece of a long sheet that reached the limit
// twice, whole for the counts kept and again up to the limit: a piece
// holding a table of a cell of millions of characters held the window for
// both. Each piece is read once now, and the count is the one the kept
// counts give.
TEST(Statistics, ACountToALimitReadsEachPieceOnce)
{
    // Two sheets: the counts kept of one's pieces would serve the other.
    QRandomGenerator rng(23);
    const QString mixed = long_mixed_sheet(rng, 1 << 18), other = long_mixed_sheet(rng, 1 << 18);
    quint64 all_chars = 0, all_words = 0, other_chars = 0, other_words = 0;
    wm_Statistics::statistics_whole(mixed, all_chars, all_words);
    wm_Statistics::statistics_whole(other, other_chars, other_words);
    // Each limit is reached in the text's last piece.
    const struct
    {
        const char *name;
        QString md;
        quint64 char_limit, word_limit;
    } cases[] = {
        {"a few words after many blank lines", QString(50000, u'\n') + "one two three four five six seven eight nine ten eleven\n", 0, 11},
        {"the words of a long sheet", mixed, 0, all_words},
        {"the characters of a long sheet", other, other_chars, 0}};
    for (const auto &c : cases) {
        // What a whole count reads (footnotes are read apart from their line).
        quint64 chars = 0, words = 0;
        quint64 before = wm_Statistics::parsed_chars();
        wm_Statistics::statistics_whole(c.md, chars, words);
        const quint64 whole = wm_Statistics::parsed_chars() - before;
        before = wm_Statistics::parsed_chars();
        wm_Statistics::statistics(c.md, c.char_limit, c.word_limit, chars, words);
        EXPECT_LE(wm_Statistics::parsed_chars() - before, whole) << c.name;
        EXPECT_TRUE((c.char_limit > 0 && chars >= c.char_limit) || (c.word_limit > 0 && words >= c.word_limit))
            << c.name << ": " << chars << " characters, " << words << " words";
        // Counted again from the counts kept: the same.
        quint64 kept_chars = 0, kept_words = 0;
        wm_Statistics::statistics(c.md, c.char_limit, c.word_limit, kept_chars, kept_words);
        EXPECT_EQ(chars, kept_chars) << c.name;
        EXPECT_EQ(words, kept_words) << c.name;
    }
}

TEST(Titles, PlainTextOfTheSheet)
{
    struct Case
    {
        QString md, title;
    } cases[] = {
        {QStringLiteral("# Plan **A**"), QStringLiteral("Plan A")},
        {QStringLiteral("  \n# Head\n"), QStringLiteral("Head")},
        {img(), QStringLiteral("[%1]").arg(img_word())},
        {QStringLiteral("x %1 y").arg(img()), QStringLiteral("x  [%1]  y").arg(img_word())},
        {img() + img(), QStringLiteral("[%1] [%1]").arg(img_word())},
        {QStringLiteral("go ") + link_flag(QStringLiteral("here")), QStringLiteral("go here")},
        {table_flag({"a"}), wm_localized(QStringLiteral("flag_tbl"))},
        {QStringLiteral("a\n---\n- b") + wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("f")),
         QStringLiteral("a\nb")},
        {QStringLiteral("t ![ait:k?] ![aic:k?]"), QStringLiteral("t  ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_MarkdownExporter::shared_exporter()->export_for_title(c.md).string(), c.title);
}

TEST(Summaries, FlowAndHeadings)
{
    auto *ex = wm_MarkdownExporter::shared_exporter();
    quint64 max_loc = 99;
    wm_AttributedString s = ex->export_for_summary(QStringLiteral("# T\nline one\nline two\n## U\nz"), max_loc);
    EXPECT_EQ(s.string(), QStringLiteral("T\nline one line two\nU\nz"));
    EXPECT_EQ(max_loc, 0u);
    EXPECT_TRUE(font_at(s, 0).bold());
    EXPECT_FALSE(font_at(s, 2).bold());
    EXPECT_TRUE(font_at(s, 21).bold());

    s = ex->export_for_summary(QStringLiteral("# A\n# B\n#  C\nd"), max_loc);
    EXPECT_EQ(s.string(), QStringLiteral("A\nB\nC d"));
    EXPECT_FALSE(font_at(s, 4).bold());

    struct Case
    {
        QString md, summary;
    } cases[] = {
        {QStringLiteral("a\n\n# H"), QStringLiteral("a \nH")},
        {QStringLiteral("\n\n# H"), QStringLiteral("H")},
        {QStringLiteral("**b** %1 x").arg(link_flag(QStringLiteral("l"))), QStringLiteral("b [l] x")},
        {QStringLiteral("k ![ait:q?] ![aic:q?]"), QStringLiteral("k [%1] ").arg(wm_localized(QStringLiteral("flag_ai")))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ex->export_for_summary(c.md, max_loc).string(), c.summary);
}

TEST(Summaries, StopWhereTheCellIsFull)
{
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("line %1 with a few words to fill the cell").arg(i);
    quint64 max_loc = 0;
    wm_AttributedString s = wm_MarkdownExporter::shared_exporter()->export_for_summary(lines.join(u'\n'), max_loc);
    ASSERT_GT(max_loc, 0u);
    // The result ends with the line that overflowed, and max_loc counts every
    // line consulted plus one.
    qsizetype used = 0;
    quint64 loc = 0;
    while (used < lines.size() && !s.string().endsWith(lines[used] + u' '))
        loc += quint64(lines[used++].size() + 2);
    ASSERT_LT(used, lines.size());
    loc += quint64(lines[used].size() + 2);
    EXPECT_EQ(max_loc, loc);
    EXPECT_LT(used, 20);
}

// The card's summary measured the whole text it had made after every line
// it took, so a head of n short lines was laid out n times (6-30 ms of the
// window's time after keys in a large sheet). Measured as it grows, four
// times the lines cost about four times as much to lay out, not sixteen.
TEST(Summaries, ASummaryLaysOutEachLineAboutOnce)
{
    for (const int words : {1, 3}) {
        const auto laid_out_for = [words](int lines) {
            // A heading first: its line break keeps the text off the word
            // widths, and every measuring lays it out.
            QString md = QStringLiteral("# Notes\n");
            for (int i = 0; i < lines; ++i)
                md += QStringList(words, QStringLiteral("ab")).join(u' ') + u'\n';
            // A card tall enough for every line.
            wm_MarkdownExportSummary summary(13, 1e6, 216);
            const quint64 before = wm_StringUtils::characters_laid_out();
            const wm_AttributedString out = summary.export_content(md, true);
            EXPECT_EQ(0u, summary.last_generate_loc()) << "every line is taken";
            return wm_StringUtils::characters_laid_out() - before;
        };
        const quint64 some = laid_out_for(100), four_times = laid_out_for(400);
        EXPECT_LE(four_times, 6 * some) << words << " words a line";
    }
}

// The summary reads a run of blank lines as two (a sheet of millions of
// line breaks was read line by line after every pause in typing): the card
// of a text with a long run is that of the same text with two blank lines,
// and reaches as far, whatever surrounds the run.
TEST(Summaries, ALongRunOfBlankLinesSummarisesAsTwo)
{
    auto *ex = wm_MarkdownExporter::shared_exporter();
    const struct
    {
        const char *name;
        QString before, after;
    } cases[] = {
        {"between lines", QStringLiteral("one\n"), QStringLiteral("two\nthree")},
        {"before a heading", QStringLiteral("text\n"), QStringLiteral("# Heading\nbody")},
        {"after a heading", QStringLiteral("# Heading\n"), QStringLiteral("body")},
        {"at the start", QString(), QStringLiteral("first line")},
        {"at the end", QStringLiteral("last line\n"), QString()},
        {"in a code block", QStringLiteral("```\ncode\n"), QStringLiteral("more\n```\nafter")},
    };
    for (const auto &c : cases) {
        for (const int blanks : {3, 4, 1000}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(blanks) + " blank lines");
            quint64 two_loc = 0, many_loc = 0;
            const QString two = ex->export_for_summary(c.before + QString(2, u'\n') + c.after, two_loc).string();
            const QString many = ex->export_for_summary(c.before + QString(blanks, u'\n') + c.after, many_loc).string();
            EXPECT_EQ(many, two);
            EXPECT_EQ(many_loc, two_loc);
        }
    }
}

// A large sheet's summary is made from the head of its text: every head
// either gives the whole text's summary or says it needs more, and a head
// reaching a few lines past the cell's end suffices.
TEST(Summaries, AHeadGivesTheWholeTextsSummaryOrNone)
{
    auto *ex = wm_MarkdownExporter::shared_exporter();
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << (i % 7 == 3 ? QStringLiteral("## part %1").arg(i) : i % 5 == 2 ? QString()
                                                                                : QStringLiteral("line %1 of a few words").arg(i));
    const QStringList texts = {lines.join(u'\n'), lines.join(QStringLiteral("\r\n")), lines.mid(0, 3).join(u'\n')};
    for (const QString &text : texts) {
        quint64 whole_loc = 0;
        const QString whole = ex->export_for_summary(text, whole_loc).string();
        bool some_head_sufficed = false;
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            quint64 loc = 0;
            const auto summary = ex->export_for_summary_of_head(text.left(cut), loc);
            if (!summary)
                continue;
            some_head_sufficed = true;
            ASSERT_EQ(summary->string(), whole) << "head of " << cut << " characters";
            ASSERT_EQ(loc, whole_loc) << "head of " << cut << " characters";
        }
        // A text that fits the cell whole has no head that suffices.
        EXPECT_EQ(some_head_sufficed, whole_loc > 0) << text.size() << " characters";
    }
}

// A sheet beginning with a large table: its flag runs past every head the
// card reads, and the card showed the flag's raw text ("![tbl:SDRz...").
TEST(Summaries, AHeadCutInsideATablesFlagShowsTheTable)
{
    auto *ex = wm_MarkdownExporter::shared_exporter();
    const QString flag_start = QStringLiteral("![tbl:") + QString(20000, u'Q');
    for (const QString &head : {QStringLiteral("Big table\n") + flag_start, flag_start,
                                QStringLiteral("Before ![img:k?n?1x1?] then\n") + flag_start}) {
        quint64 loc = 0;
        const auto summary = ex->export_for_summary_of_head(head, loc);
        ASSERT_TRUE(summary) << head.left(40).toStdString();
        EXPECT_FALSE(summary->string().contains(QStringLiteral("tbl:"))) << summary->string().toStdString();
        EXPECT_TRUE(summary->string().contains(QStringLiteral("[Table]"))) << summary->string().toStdString();
    }
    // A complete table's flag in the head is read as before.
    quint64 loc = 0;
    EXPECT_FALSE(ex->export_for_summary_of_head(QStringLiteral("Short\n![tbl:QQ==?]\nend"), loc));

    // A whole table whose flag is longer than the part of a line a card
    // reads (a table of a hundred columns) showed its raw flag too.
    wm_Table wide;
    wide.set_size(10, 100);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 100; ++c)
            wide.set_cell(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    const QString text = QStringLiteral("Big table\nbefore ![tbl:") + wide.get_table_text() + "]\nafter\n";
    ASSERT_GT(text.size(), 5000);
    const QString summary = ex->export_for_summary(text, loc).string();
    EXPECT_FALSE(summary.contains(QStringLiteral("tbl:"))) << summary.left(80).toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("before [Table]"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("after"))) << summary.toStdString();
}

TEST(MindMap, NodeTextFontsAndScaling)
{
    lumra_test::TempLibrary library; // the image lookup reaches the attachment store
    auto *ex = wm_MarkdownExporter::shared_exporter();
    wm_AttributedString s =
        ex->export_for_mindmap(QStringLiteral("- idea ++note++ ~~old~~ *x* `c`"), QColor(Qt::red), true);
    EXPECT_EQ(s.string(), QStringLiteral("idea   x c"));
    EXPECT_EQ(s.attributes_at(0).value(WM_ATTR_FOREGROUND).value<QColor>(), QColor(Qt::red));
    QFont def = font_at(s, 0), ital = font_at(s, 7), code = font_at(s, 9);
    EXPECT_FALSE(def.bold());
    EXPECT_EQ(def.pixelSize(), 18);
    EXPECT_NE(ital, def);
    EXPECT_NE(code.family(), QString()) << "code font";
    EXPECT_EQ(ex->export_for_mindmap(QStringLiteral("a\n\nb"), QColor(), false).string(), QStringLiteral("ab"));
    EXPECT_TRUE(font_at(ex->export_for_mindmap(QStringLiteral("# H"), QColor(), true), 0).bold());
    // An image without a preview is removed.
    EXPECT_EQ(ex->export_for_mindmap(QStringLiteral("a%1b").arg(img()), QColor(), true).string(),
              QStringLiteral("ab"));

    wm_AttributedString big = ex->scale_exported_contentor_mindmap(s, 2);
    EXPECT_EQ(big.string(), s.string());
    EXPECT_EQ(font_at(big, 0).pixelSize(), 36);
    EXPECT_EQ(font_at(big, 7).pixelSize(), 36);
    EXPECT_EQ(font_at(big, 7).family(), ital.family());
}

TEST(Exporter, PerThreadParsersAndFontGeneration)
{
    auto *ex = wm_MarkdownExporter::shared_exporter();
    auto first_att_id = [&] {
        return ex->export_for_doc(img()).attributes_at(0).value(WM_DOC_ATT_ID).toLongLong();
    };
    qint64 here1 = first_att_id(), here2 = first_att_id();
    EXPECT_EQ(here2, here1 + 1);
    qint64 there = 0;
    std::thread t([&] { there = first_att_id(); });
    t.join();
    EXPECT_EQ(there, 1); // a fresh parser on the new thread

    wm_MarkdownExportMindMap *before = ex->thread_mindmap_export();
    EXPECT_EQ(ex->thread_mindmap_export(), before);
    wm_NotificationCenter::shared_center()->post(QStringLiteral("WM_OPTIONS_FONTNAME_NOTIFICATION"));
    EXPECT_NE(ex->thread_mindmap_export(), before);
}

// A count of one line of a megabyte of emphasis and code markers (a paste
// of one) parses the line whole, its records and segments by the million:
// their lists grew by copying into ones twice their size, filled in to
// their ends, and the statistics worker took over 200 MB beside the
// window's own (140 MB now). Measured as the resident peak the count adds,
// in a child of its own.
TEST(Statistics, AMegabyteLineOfMarkersIsCountedWithoutRoomItNeverUses)
{
    const struct
    {
        const char *name;
        QString md;
        quint64 chars, words;
        double bound_mb;
    } cases[] = {
        {"emphasis and code markers", QStringLiteral("*_`").repeated(333000), 333000, 0, 170},
        {"link flags never closed", QStringLiteral("![lnk:a ").repeated(200000), 1600000, 400000, 20},
    };
    for (const auto &c : cases)
        in_child(c.name, 600, 60, [&]() -> std::string {
            process_memory::reset_peak();
            const double before = process_memory::status_mb("VmRSS:");
            quint64 chars = 0, words = 0;
            wm_Statistics::statistics_whole(c.md, chars, words);
            const double rise = process_memory::status_mb("VmHWM:") - before;
            if (chars != c.chars || words != c.words)
                return "counted " + std::to_string(chars) + " characters, " + std::to_string(words) + " words";
            if (rise > c.bound_mb)
                return "the resident memory rose by " + std::to_string(rise) + " MB";
            return {};
        });
}
