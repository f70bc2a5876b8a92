// A table of many columns squeezed into the view: its columns narrower than
// a cell's padding show nothing of their text (a cell's lines start past
// its right edge, and the cell clips what runs over it).
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "storage_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

namespace {

// The blocks laid out to paint the top of a sheet holding a table of rows x
// cols cells of one word, 800 wide.
qint64 layouts_to_paint(int rows, int cols)
{
    QStringList cells;
    for (int i = 0; i < rows * cols; ++i)
        cells << QStringLiteral("word");
    wm_TextStorage s;
    s.document()->setTextWidth(800);
    s.set_full_string(QStringLiteral("before\n") + storage_test::table_flag(rows, cols, cells) +
                      QStringLiteral("\nafter"));
    s.finish_rendering();
    wm_LayoutManager *lm = s.layout_manager();
    QImage image(800, 600, QImage::Format_ARGB32);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, 800, 600);
    const qint64 before = lm->layout_count();
    lm->draw(&painter, context);
    return lm->layout_count() - before;
}

} // namespace

// A table of 1,000 columns (under a pixel each) laid out and drew the text
// of every cell of the rows shown, 25,000 cells, none of it visible: most
// of a key's instructions went there. Columns wide enough still draw theirs.
TEST(TableNarrowCells, CellsNarrowerThanTheirPaddingAreNotDrawn)
{
    const struct
    {
        int rows, cols;
        qint64 least, most; // blocks laid out
    } cases[] = {
        {10, 1000, 0, 100},     // under a pixel a column: the paragraphs around alone
        {10, 10, 100, 100000},  // 80 pixels a column: every cell shown
    };
    for (const auto &c : cases) {
        const qint64 laid_out = layouts_to_paint(c.rows, c.cols);
        EXPECT_GE(laid_out, c.least) << c.cols << " columns";
        EXPECT_LE(laid_out, c.most) << c.cols << " columns";
    }
}
