// A paragraph formats a bounded number of inline marks: a megabyte of
// hostile marks on one line made a run, a format and a shaped item per
// mark and held the window for seconds. Past the bound the rest of the
// paragraph is plain text in its own look, its characters as typed.
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_renderer_scanner.h"
#include "format/wm_text_storage.h"
#include "fake_attachment_factory.h"
#include "storage_test_util.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <malloc.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.left(200).toStdString() << '"'; }

namespace {

using Scanner = wm_MarkdownRendererScanner;

wm_AttributedString render(const QString &text)
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(text, wm_Range::none(), QString(), QString(),
                                                                    QString(), QString(), 40.0);
}

// Runs a paragraph may make at most: each mark (a record or an object) has
// two ends, and the runs open where the marks stop, an address and a code
// span close there; a few more for the paragraph's prefix and its end.
constexpr size_t kMostRuns = 2 * (Scanner::max_marks + Scanner::max_open_runs + 3) + 8;

// A piece of markup repeated: each piece makes at least one mark, so
// max_marks * 2 pieces are well past the bound.
struct Shape
{
    const char *name;
    QString prefix, piece;
};

QList<Shape> hostile_shapes()
{
    return {
        {"emphasis and code marks", "", "*_`"},
        {"bold words", "", "**a** "},
        {"escapes apart", "", "\\*a"},
        {"code spans", "", "`a` "},
        {"links", "", storage_test::link_flag("a", "https://x.example") + " "},
        {"imported link openings", "", "!\\[lnk:a "},
        {"imported picture brackets", "", "!\\[\\[\\]()"},
        {"in a list item", "- ", "*a* "},
        {"in a heading", "# ", "~~a~~ "},
    };
}

QString hostile_paragraph(const Shape &shape, qsizetype pieces)
{
    return shape.prefix + shape.piece.repeated(pieces);
}

// The dictionary at pos without its para id (which differs per render).
wm_Attributes look_at(const wm_AttributedString &s, qsizetype pos)
{
    wm_Attributes a = s.attributes_at(pos);
    a.remove(WM_ATTR_PARA_ID);
    return a;
}

qsizetype objects_in(const wm_AttributedString &s)
{
    qsizetype n = 0;
    for (const auto &run : s.runs())
        n += run.attrs.contains(WM_ATTR_ATTACHMENT) ? run.length : 0;
    return n;
}

// "type:text" for each run.
QString type_runs(const wm_AttributedString &s)
{
    QStringList parts;
    for (const auto &run : s.runs())
        parts << run.attrs.string(WM_ATTR_TYPE) + u':' + s.string().mid(run.start, run.length);
    return parts.join(u'|');
}

// Bytes the heap hands out now, mapped blocks included.
qint64 heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

} // namespace

class MarkdownRendererBound : public RendererFixture
{
};

// Each hostile shape renders at most the bound's runs and objects, the same
// every time; its characters are all there, and the end of the paragraph
// looks as plain text in that paragraph does.
TEST_F(MarkdownRendererBound, AHostileParagraphMakesABoundedNumberOfRuns)
{
    for (const Shape &shape : hostile_shapes()) {
        SCOPED_TRACE(shape.name);
        const QString in = hostile_paragraph(shape, 2 * Scanner::max_marks);
        const wm_AttributedString s = render(in);
        EXPECT_LE(s.runs().size(), kMostRuns);
        EXPECT_LE(objects_in(s), qsizetype(Scanner::max_marks));
        EXPECT_EQ(wm_MarkdownRenderer::full_string(s), in);
        EXPECT_EQ(type_runs(render(in)), type_runs(s));
        // The last piece is as plain as a letter in the same paragraph.
        const wm_AttributedString plain = render(shape.prefix + "x");
        EXPECT_EQ(look_at(s, s.length() - 1), look_at(plain, plain.length() - 1));
        EXPECT_EQ(s.string().right(shape.piece.size()), shape.piece);
    }
}

// A paragraph within the bound is formatted in full, as ever; one past it
// the same up to the bound, the rest plain.
TEST_F(MarkdownRendererBound, AParagraphWithinTheBoundIsFormattedInFull)
{
    const QString piece = "*a* ";
    const QString formatted = "italicflag:*|italic:a|italicflag:*|normal: ";
    const qsizetype within = Scanner::max_marks / 3; // three marks a piece
    const QString all_formatted = QStringList(within, formatted).join(u'|');
    EXPECT_EQ(type_runs(render(piece.repeated(within))), all_formatted);

    const QString past = type_runs(render(piece.repeated(2 * within)));
    EXPECT_TRUE(past.startsWith(all_formatted + u'|')) << past.mid(all_formatted.size() - 100, 200).toStdString();
    // From the second piece past the bound on, the last run, plain.
    const QString last_run = past.mid(past.lastIndexOf(u'|') + 1);
    EXPECT_TRUE(last_run.startsWith("normal:")) << last_run.left(100).toStdString();
    EXPECT_TRUE(last_run.endsWith(piece.repeated(within - 2)));
}

// Stored and read back, as a sheet is saved, closed and opened again, a
// bounded paragraph gives back its Markdown byte for byte (no escapes come
// into its plain rest), and the document holds a bounded number of
// fragments and formats for it.
TEST_F(MarkdownRendererBound, AStoredHostileParagraphGivesBackItsMarkdown)
{
    for (const Shape &shape : hostile_shapes()) {
        SCOPED_TRACE(shape.name);
        const QString in = hostile_paragraph(shape, 2 * Scanner::max_marks) + "\nafter\n";
        wm_TextStorage s;
        s.set_full_string(in);
        EXPECT_EQ(s.full_string(), in);
        wm_TextStorage again;
        again.set_full_string(s.full_string());
        EXPECT_EQ(again.full_string(), in);

        size_t fragments = 0;
        for (auto it = s.document()->firstBlock().begin(); !it.atEnd(); ++it)
            ++fragments;
        EXPECT_LE(fragments, kMostRuns);
        EXPECT_LE(size_t(s.document()->allFormats().size()), kMostRuns);
    }
}

// A line longer than the renderer keeps room for gives its working lists'
// room back once rendered: a renderer on a worker lives as long as its
// thread, and kept the lists of the longest line it had read (the cut
// points of every character, the bound's records) that long.
TEST_F(MarkdownRendererBound, ALongLineGivesBackItsWorkingRoom)
{
    constexpr qsizetype kLongChars = 400 * 1000;
    for (const Shape &shape : hostile_shapes()) {
        SCOPED_TRACE(shape.name);
        // The same marks on a short line first: the styles they make are
        // kept across lines, as they should be.
        render(hostile_paragraph(shape, 1000));
        const qint64 before = heap_in_use();
        render(hostile_paragraph(shape, kLongChars / shape.piece.size()));
        const qint64 kept = heap_in_use() - before;
        // The lists of such a line hold a few bytes a character.
        EXPECT_LT(kept, kLongChars / 2);
    }
}
