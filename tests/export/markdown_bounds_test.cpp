// The bounds of one reading of Markdown from elsewhere: nested footnotes,
// footnotes in table cells, padded tables, the parser's slow shapes, and the
// text past the size and time bounds. The hostile texts are made here, and
// each is read in a child process under limits of memory and processor
// time, so that a regression fails the case instead of taking the machine.
#include "export/wm_commonmark_reader.h"
#include "export/wm_export_markdown.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "export/wm_markdown_bounds.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include "child_limits.h"
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

QString read_md(const QString &text, wm_CommonMarkReader::Report *report = nullptr)
{
    return wm_CommonMarkReader().read(text, report);
}

QString note(const QString &t) { return wm_MarkdownUtils::footnote_flag_with_text(t); }

// The sheet's text with every footnote and table cell opened up: the words
// a reader of the sheet sees, in order.
QString shown_words(const QString &sheet)
{
    static const QRegularExpression flag(QStringLiteral("!\\[(fnt|tbl|lnk):([^\\]]*)\\]"));
    QString out;
    qsizetype from = 0;
    for (auto it = flag.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += sheet.mid(from, m.capturedStart() - from) + u' ';
        from = m.capturedEnd();
        if (m.captured(1) == QLatin1String("fnt")) {
            out += shown_words(wm_MarkdownUtils::decode_footnote_text(m.captured(2))) + u' ';
        } else if (m.captured(1) == QLatin1String("lnk")) {
            out += wm_StringUtils::base64_decode(m.captured(2).section(u'?', 0, 0)) + u' ';
        } else {
            const wm_Table t(m.captured(2));
            for (qint64 r = 0; r < t.row_count(); ++r)
                for (qint64 c = 0; c < t.col_count(); ++c)
                    out += shown_words(t.get_cell(r, c)) + u' ';
        }
    }
    return out + sheet.mid(from);
}

// "text" with every word of words in it, and how often each stands.
std::string missing(const QString &text, const QStringList &words)
{
    std::string out;
    for (const QString &w : words)
        if (!text.contains(w))
            out += w.toStdString() + " missing; ";
    return out;
}

class MarkdownBounds : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
};

} // namespace

// Each footnote's text carried the flags of the notes it referred to,
// Base64 in Base64: a level of nesting multiplied the sheet by 4/3 for one
// reference and 8/3 for two, and a file of 345 bytes never finished reading
// (a 363-byte paste held the window at 4.6 GB). A note inside a note is
// written once, as words; the sheet grows with the text.
TEST_F(MarkdownBounds, NestedFootnotesGrowTheSheetInProportionToTheText)
{
    const auto chain = [](int levels, int refs) {
        QString md = QStringLiteral("Text[^0]\n\n");
        for (int i = 0; i < levels; ++i) {
            md += QStringLiteral("[^%1]:").arg(i);
            for (int r = 0; r < refs; ++r)
                md += QStringLiteral(" w%1x%2[^%3]").arg(i).arg(r).arg(i + 1);
            md += u'\n';
        }
        return md + QStringLiteral("[^%1]: last\n").arg(levels);
    };
    const struct
    {
        const char *name;
        QString md;
    } cases[] = {
        {"two references a level", chain(40, 2)},
        {"one reference a level", chain(60, 1)},
        {"a thousand levels", chain(1000, 2)},
        {"notes referring to each other", "A[^a] B[^b]\n\n[^a]: one[^b] x[^a]\n\n[^b]: two[^a] y[^b]\n"},
    };
    for (const auto &c : cases) {
        in_child(c.name, 512, 60, [&] {
            const QString sheet = read_md(c.md);
            std::string why;
            if (sheet.size() > 16 * c.md.size() + 4096)
                why += "sheet of " + std::to_string(sheet.size()) + " for a text of " + std::to_string(c.md.size()) + "; ";
            // Every note's words are there, the ones nested deeper than
            // the reader follows as their label.
            QStringList words;
            for (const QString &w : c.md.split(QRegularExpression(QStringLiteral("[^a-z0-9]+"))))
                if (w.size() > 1 && w.startsWith(u'w'))
                    words << w;
            return why + missing(shown_words(sheet), words.mid(0, 40));
        });
    }

    // Written once: the words of the note two notes refer to stand once.
    const QString sheet = read_md(QStringLiteral("T[^a] U[^b]\n\n[^a]: see[^c]\n\n[^b]: also[^c]\n\n[^c]: deep words\n"));
    EXPECT_EQ(1, shown_words(sheet).count(QStringLiteral("deep words"))) << sheet.toStdString();
    EXPECT_EQ(("T" + note("see (deep words)") + " U" + note("also[^c]")).toStdString(), sheet.toStdString());
}

// A note cited inside another note was written as a flag inside the note's
// text, which every writer spells as its words glued to the word before it
// ("see[^a]" became "seealpha words"). Its words stand apart, in the sheet
// and in the Markdown written from it.
TEST_F(MarkdownBounds, ANoteCitedInsideANoteKeepsItsWordsApart)
{
    const QString sheet = read_md(QStringLiteral("x[^b]\n\n[^b]: see[^a] and *more[^a]*\n\n[^a]: alpha words\n"));
    EXPECT_EQ(("x" + note("see (alpha words) and *more[^a]*")).toStdString(), sheet.toStdString());
    const QString written = wm_ExportMarkdownCopy().export_to_copy(sheet);
    EXPECT_TRUE(written.contains(QStringLiteral("see (alpha words)"))) << written.toStdString();
}

// A footnote referred to from a table cell lost its words: the cell kept
// the reference as text. A cell shows no footnote object; the note's words
// are in the cell, at each reference, and nowhere else.
TEST_F(MarkdownBounds, AFootnoteInATableCellKeepsItsWordsInTheCell)
{
    const QString sheet = read_md(QStringLiteral("| OS | Needs |\n|---|---|\n| Linux | kernel 4.18[^1], glibc |\n"
                                                 "| BSD | kernel 4.18[^1] |\n\n[^1]: Older kernels *may* work.\n"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^!\\[tbl:([^\\]]*)\\]$")).match(sheet);
    ASSERT_TRUE(m.hasMatch()) << sheet.toStdString();
    const wm_Table t(m.captured(1));
    EXPECT_EQ("kernel 4.18 (Older kernels *may* work.), glibc", t.get_cell(1, 1).toStdString());
    EXPECT_EQ("kernel 4.18 (Older kernels *may* work.)", t.get_cell(2, 1).toStdString());
    const QString written = wm_ExportMarkdownCopy().export_to_copy(sheet);
    EXPECT_EQ(2, written.count(QStringLiteral("Older kernels"))) << written.toStdString();
}

// cmark-gfm builds a cell for every header column in every line after the
// delimiter row, before any bound was asked: a 14 KB file (a 1,000-column
// header, 5,000 one-word lines) took 2.66 GB. Such a table stays text; a
// table within the bounds stays a table, and one a little past them keeps
// its first rows as a table.
TEST_F(MarkdownBounds, PaddedTablesPastTheBoundsStayText)
{
    const auto table = [](qint64 cols, qint64 lines, const QString &line) {
        return "|" + QString(" h |").repeated(cols) + "\n|" + QString("-|").repeated(cols) + "\n" +
               (line + u'\n').repeated(lines);
    };
    const struct
    {
        const char *name;
        QString md;
        bool table;
    } cases[] = {
        {"a wide header over many one-word lines", table(1000, 5000, "word"), false},
        {"a header past the widest table", table(wm_Table::kMaxCols + 1, 3, "word"), false},
        {"a narrow table past the cells the parser builds",
         table(4, wm_MarkdownBounds::kMaxReadCells / 4, "| a | b | c | word |"), false},
        {"a narrow table past the table bounds", table(4, wm_Table::kMaxCells / 4 + 10, "| a | b | c | word |"),
         true},
        {"the widest table with its most rows", table(1000, wm_Table::kMaxCells / 1000 - 1, "word"), true},
        {"a table of many rows within the cells", table(20, wm_Table::kMaxCells / 20 - 1, "| word |"), true},
    };
    for (const auto &c : cases) {
        in_child(c.name, 400, 120, [&] {
            const QString sheet = read_md(c.md);
            std::string why;
            if (sheet.contains(QLatin1String("![tbl:")) != c.table)
                why += c.table ? "no table; " : "a table; ";
            if (!shown_words(sheet).contains(QLatin1String("word")) || !sheet.contains(u'h'))
                why += "words lost; ";
            return why;
        });
    }
}

// Shapes that Debian's cmark-gfm reads in time quadratic in their length
// (minutes for the larger ones here, and on the window's thread when
// pasted) are escaped before it reads them, and read as the characters
// they showed.
TEST_F(MarkdownBounds, TheParsersSlowShapesAreReadInTime)
{
    const struct
    {
        const char *name;
        QString md;
        QString shown; // what the sheet shows of the shape, in part
    } cases[] = {
        {"images holding links, never closed", QString("![[]()").repeated(160000), "![![!["},
        {"images holding a word and a link", QString("![x[]()").repeated(160000), "![x![x"},
        {"unended CDATA", QString("a <![CDATA[").repeated(180000), "a <![CDATA[a <![CDATA["},
        {"unended processing instructions", QString("a <?").repeated(200000), "a <?a <?"},
        // Rows of more than 65,535 cells the parser refuses at once; below
        // that each costs the square of its cells.
        {"headers of 60,000 columns",
         (QString("|a").repeated(60000) + "|\n" + QString("|-").repeated(60000) + "|\n\n").repeated(5), "|a|a"},
        {"rows of 60,000 cells", "a|b\n-|-\n" + (QString("x|").repeated(60000) + "\n").repeated(10), "x"},
        {"headers of 60,000 cells over a narrow delimiter row", (QString("x|").repeated(60000) + "\n-|-\n\n").repeated(16),
         "x|x"},
    };
    for (const auto &c : cases) {
        in_child(c.name, 1024, 60, [&] {
            const QString sheet = read_md(c.md);
            // Blanks aside: an empty link object in the shape shows as one.
            const QString shown = shown_words(sheet).remove(u'\\').remove(u' ');
            return shown.contains(QString(c.shown).remove(u' ')) ? std::string()
                                                                 : "shows " + shown.left(80).toStdString();
        });
    }
}

// The escapes touch no real document: every file of the corpus reaches the
// parser as it was written.
TEST_F(MarkdownBounds, RealDocumentsReachTheParserUnchanged)
{
    const QDir dir(QStringLiteral(LUMRA_TEST_DATA "/markdown_corpus"));
    const QStringList files = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 5);
    for (const QString &name : files) {
        const QString text = QString::fromUtf8(export_test::read_file(dir.filePath(name)));
        EXPECT_EQ(text.toStdString(), wm_MarkdownBounds::defuse(text).toStdString()) << name.toStdString();
    }
}

// The escapes, shape by shape: a backslash in front of the character that
// would begin the slow shape, none anywhere else.
TEST_F(MarkdownBounds, EscapesStandWhereTheShapesBegin)
{
    const QString wide = "|" + QString("a|").repeated(wm_Table::kMaxCols + 1);
    const QString wide_rule = "|" + QString("-|").repeated(wm_Table::kMaxCols + 1);
    const struct
    {
        const char *name;
        QString in, out;
    } cases[] = {
        {"a table within the bounds", "| a | b |\n|---|---|\n| 1 | 2 |", "| a | b |\n|---|---|\n| 1 | 2 |"},
        {"a delimiter row past the widest table", wide + "\n" + wide_rule, wide + "\n\\" + wide_rule},
        {"a quoted delimiter row past it", "> " + wide + "\n> " + wide_rule, "> " + wide + "\n> \\" + wide_rule},
        {"a delimiter row in fenced code", "```\n" + wide + "\n" + wide_rule + "\n```",
         "```\n" + wide + "\n" + wide_rule + "\n```"},
        {"a few open brackets", "[a ![b [c](d)", "[a ![b [c](d)"},
        {"an unended comment among few", "a <!-- b", "a <!-- b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.out.toStdString(), wm_MarkdownBounds::defuse(c.in).toStdString()) << c.name;

    // Many: the brackets left open and the raw HTML left unended are
    // escaped, those that close are not.
    const QString brackets = "[x](y) " + QString("![[]()").repeated(3000);
    EXPECT_EQ(("[x](y) " + QString("!\\[[]()").repeated(3000)).toStdString(),
              wm_MarkdownBounds::defuse(brackets).toStdString());
    const QString html = "<?a?> " + QString("a <?").repeated(9000);
    EXPECT_EQ(("<?a?> " + QString("a \\<?").repeated(9000)).toStdString(), wm_MarkdownBounds::defuse(html).toStdString());
    // A row's pipes past the widest table's: its cells past the header's
    // width were dropped by the parser, and are still.
    const QString row = QString("x|").repeated(wm_MarkdownBounds::kMaxRowPipes + 2);
    const QString cut = QString("x|").repeated(wm_MarkdownBounds::kMaxRowPipes) + "x\\|x\\|";
    EXPECT_EQ(("a|b\n-|-\n" + cut).toStdString(), wm_MarkdownBounds::defuse("a|b\n-|-\n" + row).toStdString());
}

// References again and again to one long address or note made a copy of
// it at each: 20,000 uses of a 100,000-character address took gigabytes.
// Copies take at most a few times the text; past that a link keeps its
// words and a note its label.
TEST_F(MarkdownBounds, CopiesOfOneReferenceAreBounded)
{
    const QString address = "https://x.org/" + QString(100000, u'a');
    const QString words = QString(100000, u'w');
    const struct
    {
        const char *name;
        QString md;
        QString kept;
    } cases[] = {
        {"a reference link", QString("[site][r] ").repeated(20000) + "\n\n[r]: " + address + "\n", "site"},
        {"a footnote", QString("x[^n] ").repeated(20000) + "\n\n[^n]: " + words + "\n", words},
        {"a footnote in cells", "| a |\n|---|\n" + QString("| x[^n] |\n").repeated(20000) + "\n[^n]: " + words + "\n",
         words},
    };
    for (const auto &c : cases) {
        in_child(c.name, 512, 60, [&] {
            const QString sheet = read_md(c.md);
            std::string why;
            if (sheet.size() > 16 * c.md.size())
                why += "sheet of " + std::to_string(sheet.size()) + " for a text of " + std::to_string(c.md.size()) + "; ";
            return why + missing(shown_words(sheet), {c.kept});
        });
    }
}

// Past the characters one reading takes, and past its time or the word of
// its caller, the rest of the text is lines of plain text: every word is
// there, the report says so.
TEST_F(MarkdownBounds, TextPastTheReadingsBoundsIsKeptAsPlainText)
{
    {
        const QString para = QStringLiteral("*para* word\n\n");
        const QString text = para.repeated(wm_MarkdownBounds::kMaxReadChars / para.size() + 100) + "- *last*\n";
        wm_CommonMarkReader reader;
        // The size bound alone: under a sanitizer the time bound may come
        // first.
        reader.set_time_budget(std::chrono::hours(1));
        wm_CommonMarkReader::Report report;
        const QString sheet = reader.read(text, &report);
        EXPECT_TRUE(report.cut);
        EXPECT_TRUE(sheet.startsWith(QStringLiteral("*para* word\n\n*para* word"))) << sheet.left(40).toStdString();
        EXPECT_TRUE(sheet.endsWith(QStringLiteral("\\*para\\* word\n\n\\- \\*last\\*"))) << sheet.right(60).toStdString();
        EXPECT_EQ(text.count(QStringLiteral("word")), sheet.count(QStringLiteral("word")));
    }
    const QString text = QStringLiteral("# Head\n\n*b*[^n]\n\n- c\n\n[^n]: note\n");
    {
        wm_CommonMarkReader reader;
        reader.set_time_budget(std::chrono::milliseconds(-1));
        wm_CommonMarkReader::Report report;
        EXPECT_EQ("# Head\n\n\\*b\\*[^n]\n\n\\- c\n\n[^n]: note", reader.read(text, &report).toStdString());
        EXPECT_TRUE(report.cut);
    }
    {
        int asked = 0;
        wm_CommonMarkReader::Hooks hooks;
        hooks.stop = [&] { return ++asked > 1; };
        wm_CommonMarkReader::Report report;
        EXPECT_EQ(("# Head\n\n*b*" + note("note") + "\n\n\\- c\n\n[^n]: note").toStdString(),
                  wm_CommonMarkReader(hooks).read(text, &report).toStdString());
        EXPECT_TRUE(report.cut);
    }
    wm_CommonMarkReader::Report report;
    read_md(text, &report);
    EXPECT_FALSE(report.cut);
}

// A long line kept as plain text (2 MB of "*", "_" and backquotes, each
// escaped beside its hidden marker) was one paragraph, which the editor
// lays out whole: near a gigabyte. It is kept as paragraphs of bounded
// length, as an imported text's line is, every character there.
TEST_F(MarkdownBounds, ALongLineKeptAsPlainTextIsKeptAsParagraphsOfBoundedLength)
{
    const qsizetype most = wm_ImportTXT::kLongestParagraph;
    const struct
    {
        const char *name;
        QString line;
    } cases[] = {
        {"markers", QStringLiteral("*_`").repeated(int(most))},
        {"words", QStringLiteral("*a* _b_ `c` ").repeated(int(most / 4))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_CommonMarkReader reader;
        reader.set_time_budget(std::chrono::milliseconds(-1));
        wm_CommonMarkReader::Report report;
        const QStringList paragraphs = reader.read(QStringLiteral("# Head\n\n") + c.line, &report).split(u'\n');
        EXPECT_TRUE(report.cut);
        ASSERT_GT(paragraphs.size(), 4);
        EXPECT_EQ("# Head", paragraphs.at(0).toStdString());
        QString read;
        for (qsizetype i = 2; i < paragraphs.size(); ++i) {
            const QString piece = import_markdown_unescape(paragraphs.at(i));
            EXPECT_LE(piece.size(), most) << "paragraph " << i;
            read += piece;
        }
        EXPECT_TRUE(read == c.line) << read.size() << " characters read of " << c.line.size();
    }
}

// A quit waited for the walk over a long block, a second or more for a
// block of megabytes: the caller's stop is asked inside a block too, and a
// reading stopped there gives nothing.
TEST_F(MarkdownBounds, AReadingStoppedByItsCallerEndsInsideALongBlock)
{
    int asked = 0;
    wm_CommonMarkReader::Hooks hooks;
    hooks.stop = [&] { return ++asked >= 1; };
    wm_CommonMarkReader::Report report;
    const QString sheet = wm_CommonMarkReader(hooks).read(QStringLiteral("a *b* ").repeated(50000), &report);
    EXPECT_EQ("", sheet.left(40).toStdString());
    EXPECT_TRUE(report.cut);
    EXPECT_EQ(1, asked);
}

// Where a text is cut for the size bound: at an empty line near the bound,
// else at a line's end, within a line only for a line past it.
TEST_F(MarkdownBounds, TheSizeBoundCutsBetweenBlocks)
{
    const struct
    {
        const char *name;
        QString text;
        qsizetype max, cut;
    } cases[] = {
        {"within the bound", "abc", 10, 3},
        {"at an empty line", QString(90, u'a') + "\n\n" + QString(20, u'b'), 100, 91},
        {"at a line's end", QString(95, u'a') + "\n" + QString(20, u'b'), 100, 96},
        {"in a long line", QString(200, u'a'), 100, 100},
        {"not in a pair of units", QString(99, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b", 100, 99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.cut, wm_MarkdownBounds::read_size(c.text, c.max)) << c.name;
}
