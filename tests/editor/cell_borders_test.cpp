// The borders of table cells drawn as the runs of pixels their outlines
// cover together look as outlining every cell does, and take far fewer
// shapes where the cells are whole pixels wide side by side.
#include "editor/wm_cell_borders.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <ostream>

namespace {

struct Grid
{
    const char *name;
    double left, top;      // the first cell's corner (content coordinates)
    double width;          // each cell's width
    double row_height;     // each row's height
    int rows, cols;
    QPointF scroll;        // the painter is moved back by it, as the editor's is
    bool few_shapes;       // drawn in fewer shapes than cells
};

const Grid kGrids[] = {
    {"one-pixel cells, whole rows", 12, 8, 1, 26, 4, 150, {0, 0}, true},
    {"one-pixel cells, rows at a fraction", 12, 8.3125, 1, 25.671875, 4, 150, {0, 3}, true},
    {"one-pixel cells scrolled", 12, 7.5, 1, 26.5, 5, 150, {2, 17}, true},
    {"two-pixel cells", 10, 4.25, 2, 21.75, 3, 80, {0, 0}, true},
    {"three-pixel cells", 10, 4, 3, 20, 3, 50, {0, 1}, false},
    {"wide cells", 10, 4.5, 37, 30.25, 3, 4, {3, 2}, false},
    {"cells at a fraction across", 10.5, 4, 1, 20, 3, 100, {3, 5}, false},
    {"cells of a fraction of a pixel", 10, 4, 0.8, 20, 3, 150, {0, 7}, false},
    {"cells of a pixel and a fraction", 10, 4, 1.3, 20, 3, 100, {4, 2}, false},
    {"a row of one-pixel cells beside a row at a fraction", 12, 8, 1, 26.5, 2, 120, {1, 9}, true},
    {"one row of one cell", 20, 20, 50, 30, 1, 1, {0, 0}, false},
};

void PrintTo(const Grid &g, std::ostream *os)
{
    *os << g.name;
}

class CellBorders : public ::testing::TestWithParam<Grid>
{
};

QImage canvas()
{
    QImage image(220, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The picture of every cell outlined on its own, the painter moved back by
// scroll.
QImage every_cell_outlined(const QList<QRectF> &cells, const QColor &color, QPointF scroll, bool smooth)
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.translate(-scroll);
    QList<QRectF> outlines;
    for (const QRectF &c : cells)
        outlines.append(c.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRects(outlines.constData(), int(outlines.size()));
    return image;
}

} // namespace

TEST_P(CellBorders, LookAsEveryCellOutlined)
{
    const Grid g = GetParam();
    QList<QRectF> cells;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c)
            cells.append(QRectF(g.left + c * g.width, g.top + r * g.row_height, g.width, g.row_height));
    const QColor color(0xDE, 0xDE, 0xDE);

    const QImage outlined = every_cell_outlined(cells, color, g.scroll, false);
    QImage drawn = canvas();
    int shapes = 0;
    {
        QPainter p(&drawn);
        p.translate(-g.scroll);
        shapes = wm_draw_cell_borders(p, cells, color);
    }
    int differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differ += drawn.pixel(x, y) != outlined.pixel(x, y);
    EXPECT_EQ(differ, 0) << g.name;
    if (g.few_shapes)
        EXPECT_LE(shapes * 4, int(cells.size())) << g.name;
    else
        EXPECT_EQ(shapes, int(cells.size())) << g.name;
}

INSTANTIATE_TEST_SUITE_P(Grids, CellBorders, ::testing::ValuesIn(kGrids));

// A colour seen through the borders, or a painter that smooths, is drawn
// cell by cell: runs filled once would show where outlines overlap.
TEST(CellBordersPainter, SeenThroughOrSmoothedIsOutlinedCellByCell)
{
    QList<QRectF> cells;
    for (int c = 0; c < 60; ++c)
        cells.append(QRectF(10 + c, 10, 1, 20));
    struct Case
    {
        const char *name;
        QColor color;
        bool smooth;
    };
    const Case cases[] = {{"seen through", QColor(0, 0, 0, 100), false}, {"smoothed", QColor(0, 0, 0), true}};
    for (const Case &k : cases) {
        const QImage outlined = every_cell_outlined(cells, k.color, {}, k.smooth);
        QImage drawn = canvas();
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing, k.smooth);
        EXPECT_EQ(wm_draw_cell_borders(p, cells, k.color), int(cells.size())) << k.name;
        p.end();
        EXPECT_EQ(drawn, outlined) << k.name;
    }
}

namespace {

// A device that draws nothing and counts the calls made to draw rectangles.
class CountingEngine : public QPaintEngine
{
public:
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawRects(const QRectF *, int) override { ++rect_calls; }
    void drawRects(const QRect *, int) override { ++rect_calls; }
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    Type type() const override { return User; }
    int rect_calls = 0;
};

class CountingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: case PdmHeight: return 1000;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 24;
        }
    }
    mutable CountingEngine engine;
};

} // namespace

// Cells whose edges fall inside pixels (a table of 100 columns fitted to
// the window: 7.34 pixels each) are outlined one by one, and each was drawn
// in a call of its own, its pen and state set up again: most of painting
// the rows of such a table shown. They are drawn in one call.
TEST(CellBordersPainter, CellsOutlinedOneByOneAreDrawnInOneCall)
{
    QList<QRectF> cells;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 100; ++c)
            cells.append(QRectF(10 + c * 7.34, 10 + r * 170.5, 7.34, 170.5));
    CountingDevice device;
    QPainter p(&device);
    EXPECT_EQ(wm_draw_cell_borders(p, cells, QColor(0xDE, 0xDE, 0xDE)), int(cells.size()));
    p.end();
    EXPECT_EQ(device.engine.rect_calls, 1);
}
