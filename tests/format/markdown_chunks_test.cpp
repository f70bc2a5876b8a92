// A sheet opened from its Markdown keeps that Markdown as its chunks' text
// wherever writing the stored pieces gives it back, checked off the window's
// thread; everywhere else, and after any edit, the chunks are written from
// the document. Either way the chunks must read exactly as the storage
// writes its whole text.
#include "format/wm_markdown_chunks.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "storage_test_util.h"
#include "sample_sheets.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

using storage_test::footnote_flag;
using storage_test::link_flag;
using storage_test::render;
using storage_test::table_flag;

QString image_flag() { return QStringLiteral("![img:3f2a9c0d4b1e4f6a8d7c5b3a1e0f9d8c.png?beach.png?1920x1080?medium]"); }

// n paragraphs of the kinds a long sheet is made of, objects among them.
QString long_text(int n)
{
    QString md;
    for (int i = 0; i < n; ++i) {
        switch (i % 6) {
        case 0: md += QStringLiteral("## Part %1\n").arg(i); break;
        case 1: md += QStringLiteral("Some **bold** and *it* %1 with ").arg(i) + link_flag("a link", "https://x.example") + "\n"; break;
        case 2: md += QStringLiteral("- item %1 ").arg(i) + footnote_flag(QStringLiteral("note %1").arg(i)) + "\n"; break;
        case 3: md += image_flag() + QStringLiteral(" after %1\n").arg(i); break;
        case 4: md += QStringLiteral("`` code line %1\n").arg(i); break;
        default: md += QStringLiteral("\n"); break;
        }
    }
    return md;
}

// The inline objects' flags of shown, as the storage's thread reads them.
wm_MarkdownChunks::Flags flags_of(const wm_AttributedString &shown)
{
    wm_MarkdownChunks::Flags flags;
    for (qsizetype at = 0; at < shown.length(); ++at)
        if (shown.string().at(at) == QChar(0xFFFC))
            if (const auto object = shown.attributes_at(at).value(WM_ATTR_ATTACHMENT).value<wm_TextAttachmentPtr>())
                flags.emplace_back(at, object->get_text());
    return flags;
}

// The tables' spans in shown and their flags, as the storage's thread reads them.
wm_MarkdownChunks::Tables tables_of(const wm_AttributedString &shown)
{
    wm_MarkdownChunks::Tables tables;
    const quint16 key = wm_MarkdownRenderer::keys().text_table;
    const wm_TextTable *last = nullptr;
    for (const auto &run : shown.runs()) {
        const wm_TextTable *table = run.attrs.value(key).value<wm_TextTablePtr>().data();
        if (table && table == last)
            tables.back().end = run.start + run.length;
        else if (table)
            tables.push_back({run.start, run.start + run.length, "![tbl:" + table->table_text() + "]\n"});
        last = table;
    }
    return tables;
}

// Parts cut after every newline of shown.
std::vector<qsizetype> every_paragraph(const wm_AttributedString &shown)
{
    std::vector<qsizetype> lengths;
    qsizetype from = 0;
    for (qsizetype at = 0; at < shown.length(); ++at)
        if (shown.string().at(at) == u'\n' && at + 1 < shown.length()) {
            lengths.push_back(at + 1 - from);
            from = at + 1;
        }
    lengths.push_back(shown.length() - from);
    return lengths;
}

// Opens md in the storage and waits until it is stored and its chunks'
// checks are back.
bool opened_and_checked(wm_TextStorage &s, const wm_MarkdownChunks &chunks, const QString &md)
{
    s.set_full_string(md);
    return lumra_test::wait_until([&] { return !s.is_rendering(); }) &&
           lumra_test::wait_until([&] { return !chunks.is_checking(); });
}

} // namespace

// The check must answer the source exactly when the writer would give it
// back, and then in parts that are what the writer writes of each part. A
// table is written as its flag: given its span and flag, its source is
// taken too (a large table opened was written again from the document, a
// pause of its own); a table not given makes the piece differ.
TEST(MarkdownChunks, ASourceIsTakenOnlyWhereWritingGivesItBack)
{
    std::vector<std::pair<QString, QString>> cases = {
        {"objects and markup", long_text(40)},
        {"no final newline", "first\nlast **line**"},
        {"empty", ""},
        {"blank lines", "\n\n\n"},
        {"carriage returns", "one\r\ntwo\r\n"},
        {"a table", "before\n" + table_flag(2, 2, {"a", "b", "1", "2"}) + "\nafter\n"},
        {"a table at the end", "before\n" + table_flag(2, 2, {"a", "b", "1", "2"})},
        {"a table first", table_flag(3, 2, {"a", "b", "1", "2", "x", "y"}) + "\nafter\n"},
        {"two tables", table_flag(2, 2, {"a", "b", "1", "2"}) + "\n" + table_flag(2, 1, {"c", "d"}) + "\nend\n"},
        {"text after a table's flag", "x\n" + table_flag(2, 2, {"a", "b", "1", "2"}) + " tail\n"},
        {"a short link", "x ![lnk:YQ==?aHR0cHM6Ly94?] y\n"},
    };
    for (const auto &[name, md] : sample_sheets())
        cases.emplace_back(name, md);
    for (const auto &[name, md] : cases) {
        SCOPED_TRACE(name.toStdString());
        const wm_AttributedString shown = render(md);
        const quint16 table = wm_MarkdownRenderer::keys().text_table;
        const bool has_table = std::any_of(shown.runs().begin(), shown.runs().end(),
                                           [&](const auto &run) { return run.attrs.value(table).isValid(); });
        // As the document writes it: it keeps no line end but "\n".
        const bool gives_back = wm_TextStorage(shown).full_string() == md;
        if (has_table)
            EXPECT_FALSE(wm_MarkdownChunks::source_markdown(shown, flags_of(shown), md, {shown.length()}))
                << "a table not read";
        // Parts after every paragraph but inside a table.
        std::vector<qsizetype> paragraphs;
        for (const qsizetype length : every_paragraph(shown)) {
            const qsizetype at = std::accumulate(paragraphs.begin(), paragraphs.end(), qsizetype(0));
            if (!paragraphs.empty() && shown.attributes_at(at).value(table).isValid())
                paragraphs.back() += length;
            else
                paragraphs.push_back(length);
        }
        for (const auto &lengths : {paragraphs, std::vector<qsizetype>{shown.length()}}) {
            const auto parts = wm_MarkdownChunks::source_markdown(shown, flags_of(shown), md, lengths, tables_of(shown));
            ASSERT_EQ(gives_back, parts.has_value());
            if (!parts)
                continue;
            ASSERT_EQ(lengths.size(), parts->size());
            qsizetype at = 0;
            for (size_t i = 0; i < lengths.size(); ++i) {
                EXPECT_EQ(wm_MarkdownRenderer::full_string(shown, wm_Range(at, lengths[i])), parts->at(i)) << i;
                at += lengths[i];
            }
        }
        // A flag read otherwise than the text holds it is no match.
        auto flags = flags_of(shown);
        if (!flags.empty() && gives_back) {
            flags.front().second += u'x';
            EXPECT_FALSE(wm_MarkdownChunks::source_markdown(shown, flags, md, {shown.length()}).has_value());
        }
    }
}

// An opened text read after edits anywhere, made before or after the check
// came back: the chunks read as the storage writes, and the chunks no edit
// touched were not written again.
TEST(MarkdownChunks, AnOpenedTextReadsAsWrittenAfterEditsAnywhere)
{
    const QString plain = long_text(120);
    const QString with_table = long_text(40) + table_flag(2, 2, {"a", "b", "1", "2"}) + "\n" + long_text(40);
    const QString with_crs = long_text(30) + "windows\r\nline\r\n" + long_text(30);
    using Edit = std::function<void(wm_TextStorage &)>;
    const std::vector<std::pair<const char *, Edit>> edits = {
        {"none", [](wm_TextStorage &) {}},
        {"typed in a chunk", [](wm_TextStorage &s) { s.replace_characters({s.length() / 3, 0}, "typed"); }},
        {"across chunk edges", [](wm_TextStorage &s) { s.replace_characters({s.length() / 4, s.length() / 3}, "x"); }},
        {"at the end", [](wm_TextStorage &s) { s.replace_characters({s.length(), 0}, "\nthe end **now**"); }},
        {"paragraphs pasted",
         [](wm_TextStorage &s) {
             s.replace_characters({s.length() / 2, 0}, "pasted\n## head\n- item **bold**\n");
         }},
        {"undone", [](wm_TextStorage &s) {
             const qsizetype at = s.length() / 2;
             s.replace_characters({at, 0}, "gone\nagain");
             s.replace_characters({at, 10}, "");
         }}};
    const wm_TextStorage::RenderingSteps small{3, 64, 1000, 300, 0};
    for (const auto &[text_name, md] : {std::pair{"plain", plain}, {"a table", with_table}, {"carriage returns", with_crs}})
        for (const auto &[edit_name, edit] : edits)
            for (const bool before_checks : {false, true})
                for (const bool at_once : {false, true}) {
                    SCOPED_TRACE(std::string(text_name) + ", " + edit_name + (before_checks ? ", before" : ", after") +
                                 " the check" + (at_once ? ", stored at once" : ", stored in slices"));
                    wm_TextStorage s;
                    s.set_rendering_steps(small);
                    wm_MarkdownChunks chunks(&s, 200);
                    s.set_full_string(md);
                    if (at_once)
                        s.finish_rendering();
                    else
                        ASSERT_TRUE(lumra_test::wait_until([&] { return !s.is_rendering(); }));
                    if (!before_checks) {
                        ASSERT_TRUE(lumra_test::wait_until([&] { return !chunks.is_checking(); }));
                        // Nothing written yet: only the pieces that do not
                        // give their source back are left to write.
                        EXPECT_EQ(md == plain, chunks.is_warm());
                    }
                    edit(s);
                    if (md == plain && !before_checks)
                        EXPECT_TRUE(chunks.is_nearly_warm());
                    ASSERT_TRUE(lumra_test::wait_until([&] { return !chunks.is_checking(); }));
                    EXPECT_EQ(s.full_string(), chunks.text());
                    if (md == plain && !before_checks) // the edited chunks and their neighbours only
                        EXPECT_LT(chunks.written_chars(), 1200);
                    if (std::string(edit_name) == "undone" || std::string(edit_name) == "none")
                        EXPECT_EQ(storage_test::with_lf_newlines(md), chunks.text());
                }
}

// A sheet opened with a large table: its chunks take the opened Markdown,
// the table's flag included, once checked. The table's chunk was written
// again from the document after the opening (a pass over every cell, a
// pause of over a hundred milliseconds at 100,000 cells), and the cutting
// asked every cell whether a chunk might start there.
TEST(MarkdownChunks, AnOpenedLargeTableIsTakenFromItsSourceNotWrittenAgain)
{
    QStringList cells;
    for (int i = 0; i < 300 * 4; ++i)
        cells << QStringLiteral("cell %1").arg(i);
    const QString md = "# Title\n\nintro line\n" + table_flag(300, 4, cells) + "\nafter the table\n" + long_text(30);
    wm_TextStorage s;
    s.set_rendering_steps({3, 64, 1000, 300, 0});
    wm_MarkdownChunks chunks(&s, 200);
    ASSERT_TRUE(opened_and_checked(s, chunks, md));
    EXPECT_EQ(true, chunks.is_warm());
    EXPECT_EQ(md, chunks.text());
    EXPECT_EQ(0, chunks.written_chars());
    EXPECT_EQ(s.full_string(), chunks.text());
}

// A storage given another text while its first is still stored, or whose
// text is replaced another way meanwhile: nothing of the first is taken.
TEST(MarkdownChunks, ATextReplacedWhileStoredTakesNothingOfTheFirst)
{
    const QString first = long_text(60), second = long_text(61).replace("Part", "Piece");
    const std::vector<std::pair<const char *, std::function<void(wm_TextStorage &)>>> replacements = {
        {"opened again", [&](wm_TextStorage &s) { s.set_full_string(second); }},
        {"given displayed text", [&](wm_TextStorage &s) { s.set_attributed_string(render(second)); }},
    };
    for (const auto &[name, replace] : replacements) {
        SCOPED_TRACE(name);
        wm_TextStorage s;
        s.set_rendering_steps({3, 64, 1000, 300, 0});
        wm_MarkdownChunks chunks(&s, 200);
        s.set_full_string(first);
        ASSERT_TRUE(s.is_rendering());
        replace(s);
        s.finish_rendering();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !chunks.is_checking(); }));
        EXPECT_EQ(second, chunks.text());
        EXPECT_EQ(s.full_string(), chunks.text());
    }
}

// A head with long blank runs cut leaves out only chunks of line ends that
// follow three line ends: with every run of more than two blank lines cut
// to two, it reads as the same cut of the whole text, as far as it goes,
// and goes at least as far as asked. Runs of two, runs across chunks'
// edges, runs at the start and end, and lines of spaces (not blank to the
// cut) are kept as they stand.
TEST(MarkdownChunks, AHeadWithBlankRunsCutReadsAsTheTextCut)
{
    const auto cut = [](QString text) {
        static const QRegularExpression runs(QStringLiteral("\n{4,}"));
        return text.replace(runs, QStringLiteral("\n\n\n"));
    };
    const QString words = QStringLiteral("Some words in a line.\n");
    const QString long_run(5000, u'\n');
    const std::vector<std::pair<const char *, QString>> texts = {
        {"a run first", long_run + words + words},
        {"a run between lines", words + long_run + words},
        {"runs of two and three", words + "\n\n" + words + "\n\n\n" + words},
        {"lines of spaces", words + QString(3000, u' ').append("\n").repeated(3) + long_run + words},
        {"a run at the end", words + long_run},
        {"only line ends", long_run},
        {"no run", long_text(60)},
    };
    for (const auto &[name, md] : texts)
        for (const qsizetype min_chars : {qsizetype(1), qsizetype(100), qsizetype(4096)}) {
            SCOPED_TRACE(std::string(name) + ", at least " + std::to_string(min_chars));
            wm_TextStorage s;
            wm_MarkdownChunks chunks(&s, 200);
            s.set_full_string(md);
            s.finish_rendering();
            const QString whole = cut(s.full_string());
            const QString head = chunks.head(min_chars, true);
            const QString head_cut = cut(head);
            EXPECT_EQ(whole.left(head_cut.size()), head_cut);
            EXPECT_GE(head.size(), std::min(min_chars, whole.size()));
        }
}

// A card's summary just after a million line breaks were pasted: the head
// looked through the run for words, writing the whole run at once (two
// seconds of the window). It writes a bounded share of a run not written
// yet, still finds words after a shorter run, and the text stays whole.
TEST(MarkdownChunks, AHeadWritesABoundedShareOfABlankRunNotWrittenYet)
{
    struct Case
    {
        const char *name;
        qsizetype run;
        bool finds_words;
    };
    for (const Case &c : {Case{"a run within the budget", 5000, true}, Case{"a run past it", 200000, false}}) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        wm_MarkdownChunks chunks(&s);
        s.set_full_string(QStringLiteral("Some words in a line.\n"));
        s.finish_rendering();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !chunks.is_checking(); }));
        (void)chunks.text();
        s.replace_characters({s.length(), 0}, QString(c.run, u'\n') + QStringLiteral("Later words."));
        const qsizetype before = chunks.written_chars();
        const QString head = chunks.head(4096, true);
        EXPECT_EQ(head.contains(QStringLiteral("Later words.")), c.finds_words);
        EXPECT_LE(chunks.written_chars() - before,
                  wm_MarkdownChunks::kBlankRunWriteBudget + 3 * wm_MarkdownChunks::kChunkParagraphs);
        EXPECT_EQ(s.full_string(), chunks.text());
    }
}

// Typing among millions of line breaks: the chunk the key marked holds
// 16,000 empty paragraphs (as many as its characters), and the save wrote
// it in one pass of 25 ms once the chunks were "nearly warm" by their
// characters. Such a chunk is not nearly warm, and it is written in pieces
// of at most kChunkParagraphs paragraphs, one pass at a time.
TEST(MarkdownChunks, AChunkOfManyEmptyParagraphsIsWrittenAFewThousandAtATime)
{
    const QString md = QString(40000, u'\n') + QStringLiteral("The typed-in paragraph.") + QString(40000, u'\n');
    wm_TextStorage s;
    wm_MarkdownChunks chunks(&s);
    s.set_full_string(md);
    s.finish_rendering();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !chunks.is_checking(); }));
    ASSERT_TRUE(chunks.is_warm());
    const qsizetype at = s.full_string().indexOf(QStringLiteral(" paragraph."));
    s.replace_characters({at, 0}, QStringLiteral(" typed"));
    EXPECT_FALSE(chunks.is_nearly_warm()) << "a chunk of thousands of paragraphs to write";
    int passes = 0;
    for (qsizetype written = chunks.written_chars(); !chunks.is_warm() && passes < 1000; ++passes) {
        chunks.write_for(0); // one piece a pass
        EXPECT_LE(chunks.written_chars() - written, wm_MarkdownChunks::kChunkParagraphs + 64) << "pass " << passes;
        written = chunks.written_chars();
    }
    EXPECT_GT(passes, 1);
    EXPECT_EQ(s.full_string(), chunks.text());
}

// The first pass of the warm-up after a sheet of 5 M empty paragraphs was
// stored took every chunk's checked source at once, looking up the
// paragraphs at each chunk's edges: over a second of the window's thread
// for the chunks of some 25,000 pieces. A pass takes a bounded number, and
// the passes after it take the rest.
TEST(MarkdownChunks, AWarmUpPassTakesABoundedNumberOfCheckedSources)
{
    QString md;
    for (int i = 0; i < 4000; ++i)
        md += i % 50 ? QStringLiteral("\n") : QStringLiteral("line %1\n").arg(i);
    wm_TextStorage s;
    s.set_rendering_steps({3, 64, 4, 300, 0}); // a piece every four lines
    wm_MarkdownChunks chunks(&s, 200);
    ASSERT_TRUE(opened_and_checked(s, chunks, md));
    chunks.write_for(1000);
    EXPECT_EQ(chunks.taken_checks(), wm_MarkdownChunks::kChecksPerPass);
    int passes = 1;
    for (qsizetype taken = 0; taken != chunks.taken_checks() && passes < 1000; ++passes) {
        taken = chunks.taken_checks();
        chunks.write_for(1000);
        EXPECT_LE(chunks.taken_checks() - taken, wm_MarkdownChunks::kChecksPerPass) << "pass " << passes;
    }
    EXPECT_GE(chunks.taken_checks(), 4000 / 4) << "a chunk a piece at least";
    EXPECT_EQ(chunks.written_chars(), 0) << "every chunk took its source";
    EXPECT_EQ(s.full_string(), chunks.text());
}

// The chunks of an opened text stand in the opened Markdown itself: the
// copies they kept of a 15 MB sheet were 30 MB beside the sheet's own text.
// Unedited, the whole text read is that very string; edited, the parts
// around the edit still share it.
TEST(MarkdownChunks, AnOpenedTextIsSharedByItsChunksNotCopied)
{
    const QString md = long_text(120);
    const struct
    {
        const char *name;
        std::function<void(wm_TextStorage &)> edit;
        qsizetype shared; // parts that are the opened Markdown's
    } cases[] = {
        {"unedited", [](wm_TextStorage &) {}, 1},
        {"typed in the middle", [](wm_TextStorage &s) { s.replace_characters({s.length() / 2, 0}, "typed"); }, 2},
        {"typed at the start", [](wm_TextStorage &s) { s.replace_characters({0, 0}, "typed"); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage s;
        s.set_rendering_steps({3, 64, 1000, 300, 0});
        wm_MarkdownChunks chunks(&s, 200);
        ASSERT_TRUE(opened_and_checked(s, chunks, md));
        c.edit(s);
        const std::vector<wm_MarkdownChunks::Part> parts = chunks.parts();
        EXPECT_EQ(c.shared, std::count_if(parts.begin(), parts.end(),
                                          [&](const auto &p) { return p.text.constData() == md.constData(); }));
        const QString text = chunks.text();
        EXPECT_EQ(s.full_string(), text);
        EXPECT_EQ(parts.size() == 1, text.constData() == md.constData());
    }
}

// Typing just after large tables (where a click into one of their cells
// puts the caret) wrote the tables' chunk again at every pause in typing, a
// pass over each of their cells: over a second for eight tables of 100,000
// cells. The chunk before the edit is kept while the line end that closes
// it is written as before; a table put right after it writes it again. On
// an empty line between two tables the chunk after the line, which opens
// with the line end that writes the second table's flag, is kept too.
TEST(MarkdownChunks, TypingAfterLargeTablesWritesNotTheirChunkAgain)
{
    QStringList cells, others;
    for (int i = 0; i < 300 * 4; ++i) {
        cells << QStringLiteral("cell %1").arg(i);
        others << QStringLiteral("other %1").arg(i);
    }
    const QString first = table_flag(300, 4, cells), second = table_flag(300, 4, others);
    struct Case
    {
        const char *name;
        QString between; // the text between the tables
        QString after;   // the text after them
        QString typed_at; // the start of the paragraph typed in (none: the first after the tables)
        qsizetype written; // at most, for each key
    };
    const QString later = "after the tables\n" + long_text(6);
    const Case cases[] = {
        {"a paragraph after the tables", "", later, "after the tables", later.size() + 64},
        {"the tables at the end", "", "", "", 64},
        // The line's separator writes the second table's flag, the same
        // after whatever is typed on the line: that table's chunk stays.
        {"an empty line between the tables", "\n", later, "", 64},
        {"an empty line between the tables at the end", "\n", "", "", 64},
    };
    for (const Case &c : cases)
        for (const bool opened : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (opened ? ", the chunks taken from the opened Markdown"
                                                       : ", the chunks written from the document"));
            const QString md = "# Title\n" + first + "\n" + c.between + second + "\n" + c.after;
            wm_TextStorage s;
            std::unique_ptr<wm_MarkdownChunks> chunks;
            // Chunks shorter than a table, as those of tables of 100,000 cells are.
            constexpr qsizetype kChunkChars = 2000;
            if (opened) {
                chunks = std::make_unique<wm_MarkdownChunks>(&s, kChunkChars);
                ASSERT_TRUE(opened_and_checked(s, *chunks, md));
            } else {
                s.set_full_string(md);
                s.finish_rendering();
                // Saw no piece: writes everything.
                chunks = std::make_unique<wm_MarkdownChunks>(&s, kChunkChars);
            }
            ASSERT_EQ(s.full_string(), chunks->text());
            ASSERT_TRUE(chunks->is_warm());
            // The first paragraph after a table's cell that is none.
            const auto after_table = [&] {
                for (QTextBlock b = s.document()->begin(); b.isValid(); b = b.next())
                    if (b.previous().isValid() &&
                        b.previous().blockFormat().hasProperty(wm_block_property::table_id) &&
                        !b.blockFormat().hasProperty(wm_block_property::table_id))
                        return qsizetype(b.position());
                return qsizetype(-1);
            };
            const qsizetype after = c.typed_at.isEmpty() ? after_table() : s.string().indexOf(c.typed_at);
            ASSERT_GT(after, 0);
            // Keys typed at the start of the paragraph after the tables,
            // each read back.
            qsizetype at = after;
            for (const QString &key : {QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")}) {
                const qsizetype written = chunks->written_chars();
                s.replace_characters({at++, 0}, key);
                EXPECT_EQ(s.full_string(), chunks->text());
                EXPECT_LE(chunks->written_chars() - written, c.written)
                    << "written again for " << key.toStdString();
            }
            // Taken back key by key (the line empty again), then typed once more.
            for (int i = 0; i < 3; ++i) {
                const qsizetype written = chunks->written_chars();
                s.replace_characters({--at, 1}, QString());
                EXPECT_EQ(s.full_string(), chunks->text());
                EXPECT_LE(chunks->written_chars() - written, c.written) << "written again for Backspace " << i;
            }
            s.replace_characters({at++, 0}, QStringLiteral("w"));
            EXPECT_EQ(s.full_string(), chunks->text());
            // The paragraph after the tables made a table: the line end
            // closing the tables' chunk now writes that table's flag.
            const qsizetype line_end = std::max(s.string().indexOf(u'\n', after), after + 3);
            s.replace_characters({after, line_end - after}, table_flag(1, 2, {"new", "table"}));
            EXPECT_EQ(s.full_string(), chunks->text());
        }
}
