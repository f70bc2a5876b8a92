// One very long paragraph (a one-line text imported or pasted) shown in the
// editor's storage and layout: what the layout keeps of it once its lines
// are set and its first screen painted, and what the editor reads of it as
// the caret moves and its overlays are placed.
#include "editor_fixture.h"
#include "editor/wm_editor_line_heights.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "paragraph_lines.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QInputMethodQueryEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Bytes the GUI thread's heap (the main arena) hands out now: what the
// layout keeps. The whole process's count (mallinfo2) also held what the
// workers' arenas held at that moment, which depends on which worker ran
// what: it read 15 to 59 bytes a character more in some runs and not others.
qint64 heap_in_use()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        return qint64(mallinfo2().uordblks);
    malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    // The first heap listed is the main arena: its size less its free
    // chunks (the top chunk counted among them), as mallinfo2 counts.
    const size_t end = info.find("</heap>");
    auto number_after = [&info, end](const char *tag) -> qint64 {
        const size_t at = info.find(tag);
        if (at == std::string::npos || at > end)
            return -1;
        const size_t quote = info.find("size=\"", at);
        return quote == std::string::npos ? -1 : std::atoll(info.c_str() + quote + 6);
    };
    const qint64 fast = number_after("<total type=\"fast\"");
    const qint64 rest = number_after("<total type=\"rest\"");
    const qint64 system = number_after("<system type=\"current\"");
    if (fast < 0 || rest < 0 || system < 0)
        return qint64(mallinfo2().uordblks);
    return system - fast - rest;
}

// The main arena's bytes and the blocks too large for any arena, which
// malloc maps on their own (a long paragraph's shaping buffers are).
qint64 held_with_large_blocks()
{
    return heap_in_use() + qint64(mallinfo2().hblkhd);
}

void paint_top(wm_LayoutManager *layout)
{
    QImage image(700, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, 700, 600);
    layout->draw(&painter, context);
}

} // namespace

// Qt kept every shaped glyph and the break rules of each character of a
// laid-out paragraph for as long as it was shown, twice as much where each
// character has a format of its own (escaped punctuation, each with its
// hidden marker): some 300 MB for a 2 MB line of escapes. A long paragraph
// laid out and painted keeps its lines and what the painted lines need,
// not its whole shaping.
TEST(EditorLongParagraph, ALongParagraphShownKeepsLittleOfItsShaping)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    struct Case
    {
        const char *name;
        QString markdown;
        // Bytes the layout may keep a character of the document (kept
        // before: 38 for words, 72 for escaped punctuation; now 7 and 41,
        // the escaped ones' runs of one character each being Qt's items).
        double most_per_char;
    };
    const Case cases[] = {
        {"words", QStringLiteral("lorem ipsum dolor sit amet ").repeated(8000), 16},
        {"escaped punctuation", QStringLiteral("\\*\\_\\`").repeated(20000), 56},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wm_TextStorage storage;
        storage.document()->setTextWidth(700);
        storage.set_full_string(c.markdown);
        storage.finish_rendering();
        ASSERT_EQ(1, storage.document()->blockCount());
        const qsizetype chars = storage.length();
        ASSERT_GT(chars, qsizetype(wm_LayoutManager::kCachedBlockLength));
        wm_LayoutManager *layout = storage.layout_manager();
        layout->invalidate_all();
        const qint64 before = heap_in_use();
        layout->ensure_layout_all();
        paint_top(layout);
        const double kept = double(heap_in_use() - before) / double(chars);
        EXPECT_LE(kept, c.most_per_char) << chars << " characters";
        // Its lines are all there: the caret reaches its end.
        const QTextBlock block = storage.document()->firstBlock();
        EXPECT_GT(block.layout()->lineCount(), 10);
        EXPECT_EQ(chars, block.layout()->lineAt(block.layout()->lineCount() - 1).textStart() +
                             block.layout()->lineAt(block.layout()->lineCount() - 1).textLength());
    }
}

namespace {

// Long paragraphs the caret and the overlays meet: plain words, and code
// every few characters (each span a background of its own).
struct LongText
{
    const char *name;
    QString unit;
};
const LongText kLongTexts[] = {
    {"words", QStringLiteral("lorem ipsum dolor sit amet ")},
    {"code spans", QStringLiteral("`code` and ")},
};
// Each mark escaped: every character has a format of its own beside its
// hidden marker.
const LongText kEscapedMarks{"escaped marks", QStringLiteral("\\*\\_\\`")};
// Long paragraphs typed in: words, formatted prose and escaped marks.
const LongText kTypedTexts[] = {
    kLongTexts[0],
    {"formatted prose", QStringLiteral("some **bold** and *slanted* words with `code` in them ")},
    kEscapedMarks,
};

// unit repeated until the text is longer than chars.
// The editor's view as painted, the caret's place blacked out: it blinks,
// so two pictures taken a moment apart may differ there alone.
QImage view_without_caret(const wm_Editor *editor)
{
    QImage image = editor->viewport()->grab().toImage();
    const QRectF caret =
        editor->caret_rect_for(editor->platform_caret_rect()).translated(-editor->visible_rect().topLeft());
    QPainter(&image).fillRect(caret.adjusted(-2, -2, 2, 2), Qt::black);
    return image;
}

QString repeated_past(const QString &unit, qsizetype chars)
{
    QString text = unit;
    while (text.size() <= chars)
        text += unit;
    return text;
}

} // namespace

// Each move of the caret read the whole paragraph it stands in with its
// runs' attributes, to compare it with an empty line: a pasted line of a
// million marks was copied at every key. A move reads none of it.
TEST_F(EditorFixture, MovingTheCaretInALongParagraphReadsNoneOfIt)
{
    for (const LongText &t : kLongTexts) {
        SCOPED_TRACE(t.name);
        const QString text = t.unit.repeated(4000);
        bind(text + QLatin1Char('|'));
        ASSERT_EQ(1, editor->document()->blockCount());
        wm_TextStorage *s = editor->storage();
        const qint64 before = s->chars_read();
        constexpr int kMoves = 4;
        for (int i = 0; i < kMoves; ++i)
            key(Qt::Key_Left);
        key(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(0, editor->selected_range().location);
        EXPECT_LT(s->chars_read() - before, text.size() / 10) << "characters read in " << kMoves + 1 << " moves";
    }
}

// The overlay pass measured every code span of a paragraph for its
// background, each of its lines shaped again: a pasted line of a million
// marks took seconds of every pass. A paragraph of many lines measures the
// spans on its lines in view, which look as those of a paragraph measured
// whole.
TEST_F(EditorFixture, TheBackgroundsOfALongParagraphAreMeasuredInViewAlone)
{
    editor->resize(900, 400);
    // The same text at its top: long, and short enough to be measured whole.
    struct Shown
    {
        QList<QRectF> in_view;
        qsizetype all = 0;
        int lines = 0;
        QImage picture;
    };
    auto show = [&](const QString &text) {
        bind(QLatin1Char('|') + text);
        editor->refresh_editor();
        lumra_test::drain_events();
        Shown out;
        const QRectF visible = editor->visible_rect();
        for (const wm_BlockRec &b : editor->draw_blocks())
            if (b.rect.intersects(visible))
                out.in_view.append(b.rect);
        out.all = editor->draw_blocks().size();
        // The lines below the view follow in steps: all of them are counted.
        editor->storage()->layout_manager()->finish_layout_steps();
        out.lines = editor->document()->firstBlock().layout()->lineCount();
        out.picture = view_without_caret(editor.get());
        return out;
    };
    const QString unit = kLongTexts[1].unit;
    const Shown whole = show(unit.repeated(300));
    const Shown long_one = show(unit.repeated(20000));
    ASSERT_GT(whole.all, whole.in_view.size()) << "the short paragraph goes on below the view";
    ASSERT_GT(long_one.lines, 20 * whole.lines);
    ASSERT_FALSE(whole.in_view.isEmpty());
    EXPECT_EQ(whole.in_view, long_one.in_view);
    EXPECT_LT(long_one.all, 2 * whole.all) << "backgrounds measured of " << 20000 << " spans";
    EXPECT_EQ(whole.picture, long_one.picture);
    if (qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS")) {
        whole.picture.save(qEnvironmentVariable("LUMRA_EDITOR_SHOTS") + "/long_paragraph_short.png");
        long_one.picture.save(qEnvironmentVariable("LUMRA_EDITOR_SHOTS") + "/long_paragraph_long.png");
    }
}

// Placing the caret in a long paragraph (whose shaping the layout let go)
// took up the shaping and the break rules of all of it again for one
// line's x: a third of the window's time after a long line was pasted. The
// caret's line is shaped alone, and the caret stands where Qt's placement
// in the whole paragraph puts it.
TEST_F(EditorFixture, PlacingTheCaretInALongParagraphShapesItsLineAlone)
{
    const LongText texts[] = {
        kLongTexts[0],
        kLongTexts[1],
        {"marks", QStringLiteral("*_`")},
        kEscapedMarks,
        {"tabs", QStringLiteral("a\tbb\t**c**\t")},
    };
    for (const LongText &t : texts) {
        SCOPED_TRACE(t.name);
        const QString text = repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 2);
        bind(text);
        ASSERT_EQ(1, editor->document()->blockCount());
        wm_LayoutManager *layout = editor->storage()->layout_manager();
        // Its last line is among those placed: the lines below the view are set.
        layout->finish_layout_steps();
        const QTextBlock block = editor->document()->firstBlock();
        ASSERT_GT(block.length(), wm_LayoutManager::kCachedBlockLength);
        const QTextLayout *tl = block.layout();
        ASSERT_GT(tl->lineCount(), 20);
        // Each line's start, a few characters in and its end, on lines at
        // the top, the middle and the end.
        QList<int> places;
        for (const int n : {0, 1, tl->lineCount() / 2, tl->lineCount() - 1}) {
            const QTextLine line = tl->lineAt(n);
            places << line.textStart() << line.textStart() + 3 << line.textStart() + line.textLength();
        }
        const qint64 before = layout->caret_chars_shaped();
        QList<double> xs;
        for (const int at : places) {
            editor->set_selected_range(wm_Range(block.position() + at, 0));
            xs << editor->platform_caret_rect().left();
        }
        EXPECT_LT(layout->caret_chars_shaped() - before, block.length() / 4) << places.size() << " carets placed";
        const double left = layout->blockBoundingRect(block).left();
        for (qsizetype i = 0; i < places.size(); ++i)
            EXPECT_NEAR(xs[i], left + tl->lineForTextPosition(places[i]).cursorToX(places[i]), 0.01)
                << "at " << places[i];
        // A hit on those lines (at each caret, a little after it, before the
        // line and past its end) finds the place Qt's hit in the whole
        // paragraph finds.
        const double top = layout->blockBoundingRect(block).top();
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QTextLine line = tl->lineForTextPosition(places[i]);
            for (const double x : {xs[i] - left, xs[i] - left + 3.3, -20.0, 5000.0}) {
                const int hit = layout->hitTest(QPointF(left + x, top + line.y() + line.height() / 2), Qt::FuzzyHit);
                EXPECT_EQ(block.position() + line.xToCursor(x), hit) << "at " << places[i] << ", x " << x;
            }
        }
    }
}

// A key typed in a long paragraph, and its Undo, took up the paragraph's
// whole shaping and break rules again after laying it out: Qt placing the
// new text cursor, bringing it into view, drawing a cursor of no width, and
// the overlays' hits on the view's corners each asked Qt for a place in the
// paragraph, which it finds from all of it (and keeps: some 40 bytes a
// character). A key and an Undo lay the paragraph out once each at most
// (a key among words none: its lines are found from those it had) and keep
// no more of its shaping than painting its lines in view does.
TEST_F(EditorFixture, AKeyAndItsUndoInALongParagraphLayItOutOnceAndShapeNoMore)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    const LongText texts[] = {
        kLongTexts[0],
        kEscapedMarks,
        {"formatted prose", QStringLiteral("some **bold** and *slanted* words with `code` in them ")},
    };
    // Bytes the key and its Undo may leave behind a character of the
    // paragraph (before: 40 or more, the whole shaping kept).
    constexpr double kMostKeptPerChar = 6;
    // What a first key and Undo set up once (not counted).
    bind(QStringLiteral("a short line|"));
    key(Qt::Key_X);
    editor->undo();
    lumra_test::drain_events();
    for (const LongText &t : texts) {
        QString text = t.unit;
        while (text.size() <= wm_LayoutManager::kCachedBlockLength * 2)
            text += t.unit;
        for (const bool at_end : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (at_end ? ", at the end" : ", in the middle"));
            bind(text);
            ASSERT_EQ(1, editor->document()->blockCount());
            const QString shown = editor->storage()->string();
            // In the middle, between two units (an escape stays whole).
            const qsizetype at = at_end ? shown.size() : shown.size() / 2 / t.unit.size() * t.unit.size();
            editor->set_selected_range(wm_Range(at, 0));
            lumra_test::drain_events();
            editor->viewport()->repaint();
            const QString before = markdown();
            wm_LayoutManager *layout = editor->storage()->layout_manager();
            const qint64 layouts = layout->layout_count();
            const qint64 heap = heap_in_use();
            key(Qt::Key_X);
            lumra_test::drain_events();
            editor->viewport()->repaint();
            EXPECT_GE(1, layout->layout_count() - layouts) << "blocks laid out for the key";
            EXPECT_EQ(QString(shown).insert(at, QLatin1Char('x')), editor->storage()->string());
            EXPECT_EQ(wm_Range(at + 1, 0), editor->selected_range());
            editor->undo();
            lumra_test::drain_events();
            editor->viewport()->repaint();
            EXPECT_GE(2, layout->layout_count() - layouts) << "blocks laid out for the key and its Undo";
            EXPECT_EQ(before, markdown());
            EXPECT_EQ(wm_Range(at, 0), editor->selected_range());
            // The lines below the caret follow in steps, which hold the
            // shaping until the last: what is kept is counted once they are done.
            layout->finish_layout_steps();
            const double kept = double(heap_in_use() - heap) / double(shown.size());
            EXPECT_LE(kept, kMostKeptPerChar) << shown.size() << " characters";
        }
    }
}

// A key in a long paragraph copied the paragraph (and the next) ahead of
// the edit for its Undo, and the re-render read it again; a key in the
// paragraph after a long one read that one whole for its first characters
// (all the renderer looks at in the line before). A key and its Undo read
// the paragraph they edit once each, and none of the one before.
TEST_F(EditorFixture, AKeyAndItsUndoReadTheirParagraphOnceAndNoneOfTheOneBefore)
{
    const QString prose = repeated_past(QStringLiteral("some **bold** and *slanted* words with `code` in them "),
                                        wm_LayoutManager::kCachedBlockLength * 2);
    struct Case
    {
        const char *name;
        QString md;
        // Where the key goes, and the length of the paragraph it edits.
        qsizetype at, paragraph;
    };
    const Case cases[] = {
        {"at the end of a long paragraph", prose, prose.size(), prose.size()},
        {"in its middle", prose, prose.size() / 2, prose.size()},
        {"in a short paragraph after it", prose + QStringLiteral("\nshort line"), prose.size() + 3, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.md);
        wm_TextStorage *s = editor->storage();
        editor->set_selected_range(wm_Range(c.at, 0));
        lumra_test::drain_events();
        const QString before = markdown();
        // A character here and there (the caret's neighbours) is read as
        // it always was.
        const qint64 most = c.paragraph + 200;
        qint64 read = s->chars_read();
        key(Qt::Key_X);
        lumra_test::drain_events();
        EXPECT_LE(s->chars_read() - read, most) << "characters read for the key";
        EXPECT_EQ(QString(before).insert(c.at, QLatin1Char('x')), markdown());
        read = s->chars_read();
        editor->undo();
        lumra_test::drain_events();
        EXPECT_LE(s->chars_read() - read, most) << "characters read for its Undo";
        EXPECT_EQ(before, markdown());
    }
}

namespace {

// A sheet of the Markdown (no caret marks) bound to the editor as a click in
// the library binds it: not stored whole first.
wm_SheetPtr long_sheet(const QString &md)
{
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    return wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
}

} // namespace

// Showing a sheet of one long paragraph laid the paragraph out twice: once
// at the storage's own width when its text was stored, then again at the
// editor's once the caret was placed. Shown, it is laid out once, and the
// view shows its top.
TEST_F(EditorFixture, ALongParagraphShownIsLaidOutOnce)
{
    const LongText texts[] = {
        kLongTexts[0],
        kLongTexts[1],
        {"formatted prose", QStringLiteral("Some **bold** and *slanted* words, a [link](https://x.example/a), `code`. ")},
    };
    for (const LongText &t : texts) {
        SCOPED_TRACE(t.name);
        const wm_SheetPtr s = long_sheet(repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 3));
        // Its text stored, as the sheet shown at start stores it ahead.
        s->generate_content();
        ASSERT_TRUE(s->text_storage());
        wm_LayoutManager *layout = s->text_storage()->layout_manager();
        const qint64 before = layout->layout_count();
        editor->set_sheet(s);
        lumra_test::drain_events();
        editor->viewport()->grab();
        ASSERT_EQ(1, editor->document()->blockCount());
        EXPECT_EQ(1, layout->layout_count() - before);
        EXPECT_GT(editor->document()->firstBlock().layout()->lineCount(), 20);
        EXPECT_EQ(0, editor->selected_range().location);
        // Drawn as the paragraph laid out anew draws it (the caret, which
        // blinks, left out).
        auto picture = [&] { return view_without_caret(editor.get()); };
        const QImage shown = picture();
        layout->invalidate_all();
        layout->ensure_layout_all();
        EXPECT_EQ(shown, picture());
    }
}

// Showing a sheet of one long paragraph handed the document to Qt, which
// brought its caret into view through the paragraph's whole shaping and
// break rules, taken up again once the lines were set (a tenth of the
// show) and kept from then on, some 30 bytes a character; a caret restored
// where the sheet was left was placed by Qt the same way. The caret is
// placed on its line alone, with the view at the top, and the show keeps
// what laying the paragraph out and painting it keeps.
TEST_F(EditorFixture, ShowingALongParagraphPlacesTheCaretOnItsLineAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    struct Case
    {
        const char *name;
        QString unit;
        // Bytes the show may keep a character beyond the stored text (now
        // 12, 7 and 7, most of it the runs painting reads; Qt's placement
        // kept 30 more).
        double most_per_char;
        qint64 restored = 0; // where the caret was left
    };
    const Case cases[] = {
        {"words", kLongTexts[0].unit, 16},
        {"links past the marks' bound", QStringLiteral("![lnk:a "), 12},
        {"escaped marks", QStringLiteral("\\*\\_\\`"), 12},
        {"words, the caret restored", kLongTexts[0].unit, 16, 12 * kLongTexts[0].unit.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sheet shown before goes first (its text is let go), and what
        // a first show sets up once is not counted.
        editor->set_sheet(long_sheet(QStringLiteral("a short line")));
        lumra_test::drain_events();
        editor->viewport()->grab();
        const wm_SheetPtr s = long_sheet(repeated_past(c.unit, wm_LayoutManager::kCachedBlockLength * 6));
        s->generate_content();
        ASSERT_TRUE(s->text_storage());
        s->text_storage()->finish_rendering();
        s->save_pos(c.restored, 0);
        wm_LayoutManager *layout = s->text_storage()->layout_manager();
        const qint64 shaped = layout->caret_chars_shaped();
        const qint64 heap = heap_in_use();
        editor->set_sheet(s);
        lumra_test::drain_events();
        // The lines below the view follow in steps, which hold the shaping
        // until the last: what the show keeps is counted once they are done.
        layout->finish_layout_steps();
        editor->viewport()->grab();
        const qint64 kept = heap_in_use() - heap;
        ASSERT_EQ(1, editor->document()->blockCount());
        const QTextBlock block = editor->document()->firstBlock();
        ASSERT_GT(block.layout()->lineCount(), 20);
        EXPECT_LE(double(kept) / double(block.length()), c.most_per_char) << block.length() << " characters";
        // Each line in view may be shaped for its code spans and hits, the
        // caret's among them; the paragraph's others are not.
        EXPECT_LT(layout->caret_chars_shaped() - shaped, block.length() / 10) << "characters shaped for carets";
        EXPECT_EQ(wm_Range(c.restored, 0), editor->selected_range());
        EXPECT_EQ(0, editor->visible_rect().top());
        // Where Qt's placement in the whole paragraph puts it.
        const QTextLine line = block.layout()->lineForTextPosition(int(c.restored));
        const QRectF frag = layout->line_fragment_rect(block, line.lineNumber());
        EXPECT_EQ(QRectF(frag.left() + line.cursorToX(int(c.restored)), frag.top(), 1, frag.height()),
                  editor->platform_caret_rect());
    }
}

// Finding the caret's line in a long paragraph (Qt's lineForTextPosition)
// took up the script items of all of it again once its lines were set, and
// kept them, after every key: some 90 M instructions a key in a million
// characters. The line is found from the lines alone, and the caret stands
// where Qt's placement puts it.
TEST(EditorLongParagraph, FindingTheCaretsLineInALongParagraphTakesUpNoneOfIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    const LongText texts[] = {
        kLongTexts[0],
        kEscapedMarks,
    };
    // Bytes the carets placed may leave a character of the paragraph (Qt's
    // search kept its text and its items: 4 or more).
    constexpr double kMostKeptPerChar = 0.5;
    // Large blocks (the paragraph's text, its items) are mapped apart from
    // the heap.
    for (const LongText &t : texts) {
        SCOPED_TRACE(t.name);
        wm_TextStorage storage;
        storage.document()->setTextWidth(700);
        storage.set_full_string(repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 3));
        storage.finish_rendering();
        wm_LayoutManager *layout = storage.layout_manager();
        const QTextBlock block = storage.document()->firstBlock();
        layout->blockBoundingRect(block); // laid out, its shaping let go
        const QTextLayout *tl = block.layout();
        ASSERT_GT(tl->lineCount(), 100);
        QList<int> places;
        for (const int n : {0, 1, tl->lineCount() / 2, tl->lineCount() - 1}) {
            const QTextLine line = tl->lineAt(n);
            places << line.textStart() << line.textStart() + 2 << line.textStart() + line.textLength();
        }
        const qint64 heap = held_with_large_blocks();
        QList<QRectF> carets;
        for (const int at : places)
            carets << wm_Editor::platform_caret_rect(storage.document(), block.position() + at);
        const double kept = double(held_with_large_blocks() - heap) / double(block.length());
        EXPECT_LE(kept, kMostKeptPerChar) << block.length() << " characters";
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QTextLine line = tl->lineForTextPosition(places[i]);
            const QRectF frag = layout->line_fragment_rect(block, line.lineNumber());
            EXPECT_EQ(QRectF(frag.left() + line.cursorToX(places[i]), frag.top(), 1, frag.height()), carets[i])
                << "at " << places[i];
        }
    }
}

// Up and Down found the line they start from through Qt's
// lineForTextPosition, which took up the script items of the whole long
// paragraph again and kept them: a move cost as much as a layout of it.
// They find it from the lines alone, and land where the paragraph's lines
// put them.
TEST(EditorLongParagraph, UpAndDownFindTheirLineInALongParagraphFromItsLinesAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    constexpr double kMostKeptPerChar = 0.5;
    wm_TextStorage storage;
    storage.document()->setTextWidth(700);
    storage.set_full_string(repeated_past(kLongTexts[0].unit, wm_LayoutManager::kCachedBlockLength * 3));
    storage.finish_rendering();
    wm_TextView view;
    view.set_text_storage(&storage);
    wm_LayoutManager *layout = storage.layout_manager();
    const QTextBlock block = storage.document()->firstBlock();
    // Laid out anew: setting the view up placed Qt's caret, which took up
    // the paragraph's shaping; it is let go again.
    layout->invalidate_all();
    const QRectF br = layout->blockBoundingRect(block);
    const QTextLayout *tl = block.layout();
    ASSERT_GT(tl->lineCount(), 100);
    struct Move
    {
        int line;
        bool up;
    };
    const Move moves[] = {{1, true}, {0, false}, {tl->lineCount() / 2, true}, {tl->lineCount() / 2, false},
                          {tl->lineCount() - 2, false}, {tl->lineCount() - 1, true}};
    constexpr double kX = 120; // within every line's text
    const qint64 heap = held_with_large_blocks();
    QList<int> landed;
    for (const Move &m : moves)
        landed << view.position_vertically(block.position() + tl->lineAt(m.line).textStart() + 3, m.up, br.left() + kX);
    const double kept = double(held_with_large_blocks() - heap) / double(block.length());
    EXPECT_LE(kept, kMostKeptPerChar) << block.length() << " characters";
    for (qsizetype i = 0; i < landed.size(); ++i) {
        const QTextLine to = tl->lineAt(moves[i].line + (moves[i].up ? -1 : 1));
        EXPECT_EQ(block.position() + to.xToCursor(kX), landed[i]) << "from line " << moves[i].line;
    }
}

// Painting a long paragraph drew its lines through Qt's layout of all of
// it, which takes up the script items and break rules of the whole
// paragraph again once its lines are set (its shaping is let go then) and
// keeps them: after each key, some 90 M instructions in a million
// characters. The lines in view are drawn shaped alone, as the paragraph's
// layout draws them, selection included.
TEST(EditorLongParagraph, PaintingALongParagraphTakesUpOnlyTheLinesItDraws)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' heaps are not counted by mallinfo2";
#endif
    // Bytes the paint may keep a character of the lines it draws: their
    // shaping alone, kept for the next paint (now 40 to 80, more where
    // each mark is a run of its own; Qt's drawing kept some 7 a character
    // of the whole paragraph, 400 and more a character drawn).
    constexpr double kMostKeptPerDrawnChar = 128;
    struct Selection
    {
        const char *name;
        int from_line, from_in, to_line, to_in; // to_line -1: the paragraph's end
    };
    const Selection selections[] = {
        {"none", 0, 0, 0, 0},
        {"within a line", 2, 3, 2, 9},
        {"over whole lines", 1, 4, 6, 5},
        {"from a line's start to another's", 3, 0, 5, 0},
        {"on to the end", 4, 2, -1, 0},
    };
    const LongText texts[] = {kLongTexts[0], kLongTexts[1], kEscapedMarks};
    for (const LongText &t : texts) {
        wm_TextStorage storage;
        storage.document()->setTextWidth(700);
        storage.set_full_string(repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 3));
        storage.finish_rendering();
        wm_LayoutManager *layout = storage.layout_manager();
        const QTextBlock block = storage.document()->firstBlock();
        const QTextLayout *tl = block.layout();
        for (const Selection &sel : selections) {
            SCOPED_TRACE(std::string(t.name) + ", selection " + sel.name);
            layout->invalidate_all(); // as after a key: laid out anew, its shaping let go
            layout->ensure_layout_all();
            ASSERT_GT(tl->lineCount(), 100);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, 0, 700, 600);
            context.cursorPosition = -1;
            if (sel.from_line != sel.to_line || sel.from_in != sel.to_in) {
                QTextCursor c(storage.document());
                c.setPosition(block.position() + tl->lineAt(sel.from_line).textStart() + sel.from_in);
                c.setPosition(sel.to_line < 0 ? block.position() + block.length() - 1
                                              : block.position() + tl->lineAt(sel.to_line).textStart() + sel.to_in,
                              QTextCursor::KeepAnchor);
                QTextCharFormat f;
                f.setBackground(QColor(0x30, 0x60, 0xC0));
                f.setForeground(Qt::white);
                context.selections.append({c, f});
            }
            QImage drawn(700, 600, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::white);
            const qint64 heap = held_with_large_blocks();
            {
                QPainter painter(&drawn);
                layout->draw(&painter, context);
            }
            const qint64 kept = held_with_large_blocks() - heap;
            int drawn_chars = 0;
            for (int i = 0; i < tl->lineCount() && tl->lineAt(i).y() <= context.clip.bottom(); ++i)
                drawn_chars += tl->lineAt(i).textLength();
            EXPECT_LE(double(kept) / drawn_chars, kMostKeptPerDrawnChar)
                << drawn_chars << " characters drawn of " << block.length();
            if (t.unit == kEscapedMarks.unit)
                continue; // drawn partly by the layout manager itself: its looks are tested apart
            // What Qt draws of the paragraph's own layout.
            QImage by_qt(700, 600, QImage::Format_ARGB32_Premultiplied);
            by_qt.fill(Qt::white);
            {
                QPainter painter(&by_qt);
                QList<QTextLayout::FormatRange> ranges;
                for (const auto &s : context.selections)
                    ranges.append({s.cursor.selectionStart() - block.position(),
                                   s.cursor.selectionEnd() - s.cursor.selectionStart(), s.format});
                tl->draw(&painter, layout->blockBoundingRect(block).topLeft(), ranges, context.clip);
            }
            EXPECT_TRUE(drawn == by_qt) << "the lines shaped alone are drawn as the paragraph's layout draws them";
        }
    }
}

namespace {

// The rectangle of range's whole paragraphs as the union of each of their
// lines' own (their fragments' height, their text's width).
QRectF lines_union(const wm_Editor &editor, wm_Range range)
{
    wm_LayoutManager *layout = editor.storage()->layout_manager();
    QRectF r;
    bool any = false;
    for (QTextBlock b = editor.document()->findBlock(int(range.location)); b.isValid() && b.position() < range.end();
         b = b.next()) {
        if (!b.isVisible())
            continue;
        const QRectF br = layout->blockBoundingRect(b);
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            const QRectF frag = layout->line_fragment_rect(b, i);
            const QRectF lr(br.left() + line.x(), frag.top(), line.naturalTextWidth(), frag.height());
            if (!any) {
                r = lr;
                any = true;
            } else {
                r.setWidth(std::max(r.width(), lr.right() - r.x()));
                r.setHeight(std::max(r.height(), lr.bottom() - r.y()));
            }
        }
    }
    return r;
}

} // namespace

// The overlay pass asks for the rectangle of each paragraph in view: the
// fragment of every line of a long paragraph was measured for it, each a
// look-up of the block's place, at every key (13 M instructions a key in a
// million characters). A whole paragraph's rectangle reads its first and
// last lines' fragments, and is the union of all its lines' as before.
TEST_F(EditorFixture, AWholeParagraphsRectangleMeasuresItsFirstAndLastLinesAlone)
{
    const QString words = repeated_past(kLongTexts[0].unit, wm_LayoutManager::kCachedBlockLength * 2);
    struct Case
    {
        const char *name;
        QString md;
    };
    const Case cases[] = {
        {"a long paragraph", words},
        {"a heading, a list and a long paragraph",
         QStringLiteral("# A heading\n\n- an item\n- ") + repeated_past(QStringLiteral("a **long** item "), 3000) +
             QStringLiteral("\n\n") + words},
        {"short paragraphs", QStringLiteral("one\n\ntwo *words*\n\n> a quote ") + QStringLiteral("that wraps ").repeated(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.md + QLatin1Char('|'));
        lumra_test::drain_events();
        editor->viewport()->repaint();
        const qsizetype len = editor->storage()->length();
        QList<wm_Range> ranges{wm_Range(0, len)};
        for (QTextBlock b = editor->document()->firstBlock(); b.isValid(); b = b.next())
            ranges << wm_Range(b.position(), b.length());
        for (const wm_Range &r : ranges) {
            const qint64 read = editor->fragment_rects_read();
            const QRectF got = editor->rect_for_range(r);
            int blocks = 0;
            for (QTextBlock b = editor->document()->findBlock(int(r.location)); b.isValid() && b.position() < r.end();
                 b = b.next())
                ++blocks;
            EXPECT_LE(editor->fragment_rects_read() - read, 2 * blocks) << "fragments read for " << r.location;
            EXPECT_EQ(lines_union(*editor, r), got) << "at " << r.location << ", " << r.length << " characters";
        }
    }
    // A key at the end of the long paragraph and the overlay pass after it.
    bind(words + QLatin1Char('|'));
    lumra_test::drain_events();
    editor->viewport()->repaint();
    ASSERT_GT(editor->document()->firstBlock().layout()->lineCount(), 500);
    const qint64 read = editor->fragment_rects_read();
    key(Qt::Key_X);
    lumra_test::drain_events();
    editor->refresh_editor();
    editor->viewport()->repaint();
    EXPECT_LT(editor->fragment_rects_read() - read, 100) << "fragments read for a key and its overlays";
}

// A character's attributes read beside the caret (the typing look, what a
// key replaced kept for its Undo) copied the whole fragment it stands in
// out of the document: a plain paragraph is one fragment, two megabytes for
// a million characters, several times a key. A key and its Undo copy their
// paragraph once each (the re-render's read) and a few characters more.
TEST_F(EditorFixture, AKeyAndItsUndoCopyTheirLongParagraphOnce)
{
    const QString words = repeated_past(kLongTexts[0].unit, wm_LayoutManager::kCachedBlockLength * 2);
    for (const bool at_end : {true, false}) {
        SCOPED_TRACE(at_end ? "at the end" : "in the middle");
        bind(words);
        wm_TextStorage *s = editor->storage();
        const qsizetype at = at_end ? words.size() : words.size() / 2 / kLongTexts[0].unit.size() * kLongTexts[0].unit.size();
        editor->set_selected_range(wm_Range(at, 0));
        lumra_test::drain_events();
        const QString before = markdown();
        const qint64 most = words.size() + 300;
        qint64 copied = s->chars_copied();
        key(Qt::Key_X);
        lumra_test::drain_events();
        EXPECT_LE(s->chars_copied() - copied, most) << "characters copied for the key";
        EXPECT_EQ(QString(before).insert(at, QLatin1Char('x')), markdown());
        copied = s->chars_copied();
        editor->undo();
        lumra_test::drain_events();
        EXPECT_LE(s->chars_copied() - copied, most) << "characters copied for its Undo";
        EXPECT_EQ(before, markdown());
    }
}

// Shown, a long paragraph was laid out whole before its first screen was
// painted (1.7 s of the window for 2 MB of words). It is set down to the
// view and the caret; the caret going down walks its lines one by one past
// those set so far, not into the paragraph after it; a key typed meanwhile
// lands where it was typed; and once the steps are done it stands, with
// the paragraph after it, as laid out whole.
TEST_F(EditorFixture, ALongParagraphShownIsSetDownToTheViewTheRestInSteps)
{
    const QString text = repeated_past(kLongTexts[0].unit, wm_LayoutManager::kCachedBlockLength * 4);
    // Counted before control returns to the event loop, which runs the steps.
    bind(QLatin1Char('|') + text + QStringLiteral("\n\nafter it"));
    editor->viewport()->repaint();
    wm_LayoutManager *layout = editor->storage()->layout_manager();
    const QTextBlock block = editor->document()->firstBlock();
    ASSERT_GT(block.length(), wm_LayoutManager::kCachedBlockLength * 4);
    const QTextLayout *tl = block.layout();
    const int shown_lines = tl->lineCount();
    EXPECT_TRUE(layout->layout_steps_pending());
    // The view is 800 px high: some 40 lines of it, not the paragraph's thousands.
    EXPECT_LT(shown_lines, 200);
    // Down past the lines set at first: each press one line down, in the paragraph.
    for (int i = 0; i < shown_lines + 5; ++i) {
        key(Qt::Key_Down);
        const QTextLine line = tl->lineForTextPosition(int(editor->selected_range().location));
        ASSERT_TRUE(line.isValid()) << "after " << i + 1 << " presses";
        ASSERT_EQ(i + 1, line.lineNumber()) << "after " << i + 1 << " presses";
    }
    const qsizetype at = editor->selected_range().location;
    ASSERT_TRUE(layout->layout_steps_pending());
    key(Qt::Key_X);
    EXPECT_EQ(wm_Range(at + 1, 0), editor->selected_range());
    EXPECT_EQ(QString(text).insert(at, QLatin1Char('x')) + QStringLiteral("\n\nafter it"), markdown());
    layout->finish_layout_steps();
    QList<int> starts;
    for (int i = 0; i < tl->lineCount(); ++i)
        starts << tl->lineAt(i).textStart();
    const double bottom = layout->blockBoundingRect(editor->document()->lastBlock()).bottom();
    layout->invalidate_all();
    layout->ensure_layout_all();
    QList<int> whole;
    for (int i = 0; i < tl->lineCount(); ++i)
        whole << tl->lineAt(i).textStart();
    EXPECT_EQ(whole, starts);
    EXPECT_EQ(layout->blockBoundingRect(editor->document()->lastBlock()).bottom(), bottom);
}

// The lines of a long paragraph found from those it had before a key, with
// the editor's formats and line heights, stand where a layout of the whole
// paragraph after the key puts them; a key among words lays out a few
// lines, not the paragraph.
TEST_F(EditorFixture, ALongParagraphsLinesRelaidAfterAKeyAreThoseOfAWholeLayout)
{
    const LongText texts[] = {
        kLongTexts[0],
        kEscapedMarks,
        {"formatted prose", QStringLiteral("some **bold** and *slanted* words with `code` in them ")},
    };
    for (const LongText &t : texts) {
        SCOPED_TRACE(t.name);
        QString text = t.unit;
        while (text.size() <= wm_LayoutManager::kCachedBlockLength * 2)
            text += t.unit;
        bind(text);
        ASSERT_EQ(1, editor->document()->blockCount());
        const QString shown = editor->storage()->string();
        const qsizetype at = shown.size() / 2 / t.unit.size() * t.unit.size();
        editor->set_selected_range(wm_Range(at, 0));
        lumra_test::drain_events();
        wm_LayoutManager *layout = editor->storage()->layout_manager();
        const QTextBlock block = editor->document()->firstBlock();
        const wm_LayoutManager::ParagraphLines before = layout->lines_of(block);
        ASSERT_GT(before.starts.size(), 100u);
        key(Qt::Key_X);
        lumra_test::drain_events();
        ASSERT_EQ(QString(shown).insert(at, QLatin1Char('x')), editor->storage()->string());
        const qint64 laid = layout->relaid_chars();
        const auto relaid = layout->relaid_lines(block, before, int(at - block.position()), 0, 1);
        const wm_LayoutManager::ParagraphLines whole = layout->lines_of(block);
        ASSERT_TRUE(relaid.has_value());
        EXPECT_EQ(whole.starts, relaid->starts);
        EXPECT_EQ(0u, differing_tops(whole, *relaid)) << "of " << whole.tops.size() << " tops";
        // The escapes are one run with no break: each of its lines after the
        // key holds other characters.
        if (t.unit != kEscapedMarks.unit)
            EXPECT_LT(layout->relaid_chars() - laid, 12 * block.length() / qint64(before.starts.size()));
    }
}

// A key in the middle of a long paragraph on the editor lays none of it
// out again (its lines are found from those it had), nor does its Undo:
// words, formatted prose, and escaped marks (painted with their escapes'
// runs, which were drawn through Qt's lines of the whole paragraph: it was
// laid out whole at every key). After the key or its Undo, the caret and
// the painted view stand as after a layout of the whole paragraph.
TEST_F(EditorFixture, AKeyInALongParagraphLaysNoneOfItOutAgain)
{
    for (const LongText &t : kTypedTexts) {
        for (const bool undo : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (undo ? ", undone" : ""));
            QString text = t.unit;
            while (text.size() <= wm_LayoutManager::kCachedBlockLength * 2)
                text += t.unit;
            bind(text);
            ASSERT_EQ(1, editor->document()->blockCount());
            // (Between two escapes: one stays whole.)
            const qsizetype at = editor->storage()->string().size() / 2 / t.unit.size() * t.unit.size() +
                                 (t.unit == kEscapedMarks.unit ? 2 : 3);
            editor->set_selected_range(wm_Range(at, 0));
            lumra_test::drain_events();
            editor->viewport()->repaint();
            wm_LayoutManager *layout = editor->storage()->layout_manager();
            // Its lines all set, as they are a moment after it is shown (a
            // key among lines still being set lays them out anew).
            layout->finish_layout_steps();
            const qint64 layouts = layout->layout_count();
            key(Qt::Key_X);
            if (undo)
                editor->edit_undo();
            lumra_test::drain_events();
            const QImage kept = view_without_caret(editor.get());
            EXPECT_EQ(layouts, layout->layout_count()) << "the paragraph was laid out again";
            EXPECT_TRUE(layout->lines_kept(editor->document()->firstBlock()));
            const QRectF caret = editor->platform_caret_rect();
            EXPECT_EQ(at + (undo ? 0 : 1), editor->selected_range().location);
            // Laid out whole: the same caret and view.
            layout->invalidate_all();
            layout->ensure_layout_all();
            lumra_test::drain_events();
            EXPECT_EQ(caret, editor->platform_caret_rect());
            EXPECT_TRUE(kept == view_without_caret(editor.get())) << "the view was painted otherwise";
        }
    }
}

namespace {

// A caret move in a long paragraph, as a user makes it on the editor.
struct CaretMove
{
    const char *name;
    std::function<void()> run;
};

// A click on the line three above the caret's, a little right of it.
void click_above(wm_Editor &e)
{
    const QRectF caret = e.platform_caret_rect();
    const QPointF at = e.content_to_viewport(caret.center() + QPointF(37, -3 * caret.height()));
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, at.toPoint());
}

} // namespace

// The caret moved in a long paragraph just edited (which keeps its own
// lines, its QTextLayout holding none) had Qt's cursor code ask for the
// paragraph's lines: a click, an arrow, Home or End, the caret placed by
// Undo gave the lines up and laid the paragraph out down to the caret
// (half a second in the middle of a megabyte). Each move keeps them.
TEST_F(EditorFixture, MovingTheCaretInALongParagraphJustEditedKeepsItsLines)
{
    const QString text = repeated_past(QStringLiteral("harbour quiet walls river town morning squares white "),
                                       wm_LayoutManager::kCachedBlockLength * 3);
    const qsizetype middle = text.size() / 2 / 54 * 54;
    using M = CaretMove;
    const M moves[] = {
        {"a click", [this] { click_above(*editor); }},
        {"Down", [this] { key(Qt::Key_Down); }},
        {"Up", [this] { key(Qt::Key_Up); }},
        {"Left", [this] { key(Qt::Key_Left); }},
        {"Right", [this] { key(Qt::Key_Right); }},
        {"Home", [this] { key(Qt::Key_Home); }},
        {"End", [this] { key(Qt::Key_End); }},
        {"Shift+Down", [this] { key(Qt::Key_Down, Qt::ShiftModifier); }},
        {"Shift+Left", [this] { key(Qt::Key_Left, Qt::ShiftModifier); }},
        {"Shift+Home", [this] { key(Qt::Key_Home, Qt::ShiftModifier); }},
        {"Page Down", [this] { key(Qt::Key_PageDown); }},
        {"Page Up", [this] { key(Qt::Key_PageUp); }},
        {"a click beside a selection", [this] {
             key(Qt::Key_Up, Qt::ShiftModifier);
             click_above(*editor);
         }},
        {"the caret placed", [this] { editor->place_caret(editor->selected_range().location + 300); }},
        {"Edit > Undo taking the caret back",
         [this] {
             const qsizetype typed = editor->selected_range().location;
             editor->place_caret(typed + 700);
             editor->edit_undo();
             EXPECT_EQ(typed - 1, editor->selected_range().location) << "the caret goes back to the key undone";
         }},
    };
    bind(text);
    wm_LayoutManager *layout = editor->storage()->layout_manager();
    editor->place_caret(middle);
    for (const M &m : moves) {
        SCOPED_TRACE(m.name);
        // A key first (an undo step of its own): the paragraph keeps its
        // lines after it.
        layout->finish_layout_steps();
        editor->break_undo_coalescing();
        key(Qt::Key_X);
        lumra_test::drain_events();
        editor->viewport()->repaint();
        const QTextBlock block = editor->document()->firstBlock();
        ASSERT_TRUE(layout->lines_kept(block));
        const qint64 given_up = layout->kept_lines_given_up(), layouts = layout->layout_count();
        const qsizetype before = editor->selected_range().location;
        m.run();
        lumra_test::drain_events();
        editor->viewport()->repaint();
        EXPECT_NE(before, editor->textCursor().position()) << "the caret did not move";
        EXPECT_EQ(0, layout->kept_lines_given_up() - given_up) << "times the kept lines were given up";
        EXPECT_EQ(0, layout->layout_count() - layouts) << "paragraphs laid out";
        EXPECT_TRUE(layout->lines_kept(block));
    }
}

// Moved on a paragraph's kept lines, the caret lands where it lands on the
// paragraph laid out whole (Qt's own cursor on Qt's lines): its place, the
// selection, the caret's rectangle, the input method's, the scrolling and
// the view painted, the selection in it, are the same, after a key in the
// middle of the paragraph with the caret on the view's last line.
TEST_F(EditorFixture, CaretMovesOnKeptLinesLandAsOnAWholeLayout)
{
    const LongText texts[] = {
        {"words", QStringLiteral("harbour quiet walls river town morning squares white ")},
        {"formatted prose", QStringLiteral("some **bold** and *slanted* words with `code` in them ")},
    };
    using M = CaretMove;
    const M moves[] = {
        {"a click", [this] { click_above(*editor); }},
        {"Down", [this] { key(Qt::Key_Down); }},
        {"Down twice", [this] { key(Qt::Key_Down); key(Qt::Key_Down); }},
        {"Up", [this] { key(Qt::Key_Up); }},
        {"Right", [this] { key(Qt::Key_Right); }},
        {"Left three times", [this] { for (int i = 0; i < 3; ++i) key(Qt::Key_Left); }},
        {"Home", [this] { key(Qt::Key_Home); }},
        {"End", [this] { key(Qt::Key_End); }},
        {"End, Right", [this] { key(Qt::Key_End); key(Qt::Key_Right); }},
        {"Shift+Down", [this] { key(Qt::Key_Down, Qt::ShiftModifier); }},
        {"Shift+Up, Shift+Home",
         [this] { key(Qt::Key_Up, Qt::ShiftModifier); key(Qt::Key_Home, Qt::ShiftModifier); }},
        {"Shift+Right", [this] { key(Qt::Key_Right, Qt::ShiftModifier); }},
        {"Page Down", [this] { key(Qt::Key_PageDown); }},
        {"Page Up", [this] { key(Qt::Key_PageUp); }},
        {"Shift+Page Down", [this] { key(Qt::Key_PageDown, Qt::ShiftModifier); }},
        {"Shift+Up, a click beside the selection", [this] {
             key(Qt::Key_Up, Qt::ShiftModifier);
             click_above(*editor);
         }},
    };
    struct Landing
    {
        int anchor = 0, position = 0;
        QRectF caret, input_rect;
        int scroll = 0;
        QImage view;
    };
    for (const LongText &t : texts) {
        const QString text = repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 2);
        for (const M &m : moves) {
            SCOPED_TRACE(std::string(t.name) + ", " + m.name);
            bind(text);
            wm_LayoutManager *layout = editor->storage()->layout_manager();
            layout->finish_layout_steps();
            const qsizetype middle = editor->storage()->length() / 2 / t.unit.size() * t.unit.size() + 5;
            editor->place_caret(middle);
            key(Qt::Key_X);
            lumra_test::drain_events();
            // The caret's line the last in view: Down scrolls.
            const QRectF caret = editor->platform_caret_rect();
            const int scroll = int(caret.bottom()) - editor->viewport()->height() + 4;
            auto land = [&] {
                editor->place_caret(middle + 1);
                editor->verticalScrollBar()->setValue(scroll);
                lumra_test::drain_events();
                m.run();
                lumra_test::drain_events();
                editor->viewport()->repaint();
                Landing l;
                l.anchor = editor->textCursor().anchor();
                l.position = editor->textCursor().position();
                l.caret = editor->platform_caret_rect();
                // As an input method asks.
                QInputMethodQueryEvent query(Qt::ImCursorRectangle);
                QApplication::sendEvent(editor.get(), &query);
                l.input_rect = query.value(Qt::ImCursorRectangle).toRectF();
                l.scroll = editor->verticalScrollBar()->value();
                l.view = view_without_caret(editor.get());
                return l;
            };
            ASSERT_TRUE(layout->lines_kept(editor->document()->firstBlock()));
            const qint64 given_up = layout->kept_lines_given_up();
            const Landing kept = land();
            EXPECT_EQ(given_up, layout->kept_lines_given_up()) << "the kept lines were given up";
            // Laid out whole: Qt's lines, Qt's cursor.
            layout->invalidate_all();
            layout->ensure_layout_all();
            ASSERT_FALSE(layout->lines_kept(editor->document()->firstBlock()));
            const Landing whole = land();
            EXPECT_EQ(whole.anchor, kept.anchor);
            EXPECT_EQ(whole.position, kept.position);
            EXPECT_EQ(whole.caret, kept.caret);
            EXPECT_EQ(whole.input_rect, kept.input_rect);
            EXPECT_EQ(whole.scroll, kept.scroll);
            EXPECT_TRUE(whole.view == kept.view) << "the view was painted otherwise";
        }
    }
}

// The line height rule reads a line's characters by walking the paragraph's
// pieces on from the line before; a line set out of order (the lines found
// again after a key, each line in view shaped alone to be painted or looked
// up) took the whole paragraph up again from its start, several times a
// key: half the key's work in a megabyte of formatted prose. Those lines
// hand the rule the characters they were laid out from, and a key and its
// Undo take up none of the paragraph there.
TEST_F(EditorFixture, TheLineHeightsOfAKeyInALongParagraphTakeUpNoneOfIt)
{
    for (const LongText &t : kTypedTexts) {
        SCOPED_TRACE(t.name);
        bind(repeated_past(t.unit, wm_LayoutManager::kCachedBlockLength * 2));
        const QString shown = editor->storage()->string();
        const qsizetype at = shown.size() / 2 / t.unit.size() * t.unit.size();
        editor->set_selected_range(wm_Range(at, 0));
        lumra_test::drain_events();
        editor->storage()->layout_manager()->finish_layout_steps();
        editor->viewport()->repaint();
        qint64 taken = wm_EditorLineHeights::characters_taken();
        key(Qt::Key_X);
        lumra_test::drain_events();
        editor->viewport()->repaint();
        EXPECT_EQ(0, wm_EditorLineHeights::characters_taken() - taken) << "of " << shown.size() << " for the key";
        EXPECT_EQ(QString(shown).insert(at, QLatin1Char('x')), editor->storage()->string());
        taken = wm_EditorLineHeights::characters_taken();
        editor->undo();
        lumra_test::drain_events();
        editor->viewport()->repaint();
        EXPECT_EQ(0, wm_EditorLineHeights::characters_taken() - taken) << "of " << shown.size() << " for its Undo";
        EXPECT_EQ(shown, editor->storage()->string());
    }
}
