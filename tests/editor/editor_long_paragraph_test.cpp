// One very long paragraph (a one-line text imported or pasted) shown in the
// editor's storage and layout: what the layout keeps of it once its lines
// are set and its first screen painted.
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

// Bytes the heap hands out now.
qint64 heap_in_use()
{
    return qint64(mallinfo2().uordblks);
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
