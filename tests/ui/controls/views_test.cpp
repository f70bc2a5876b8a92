/*
 * Checks the smaller view controls: borders, label sizing, cell geometry and background, mouse
 * actions, dropped images and window dragging. Geometry is compared with fixed numbers or font
 * metrics, and behaviour is driven by simulated events or direct calls whose effects are collected
 * in lists and counters. Sign-in is state outside the controls, so the test that turns it on turns
 * it off again.
 */
#include "controls_test_support.h"
#include "lumra_test.h"
#include "store/wm_db_core.h"
#include "ui/controls/wm_drag_image_view.h"
#include "ui/controls/wm_image_view.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_line_view.h"
#include "ui/controls/wm_mouse_down_move_window_view.h"
#include "ui/controls/wm_text_field_cell.h"
#include "ui/controls/wm_view.h"
#include "ui/controls/wm_window_drag_monitor.h"

#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls_test;
using namespace lumra_test;

// Width and colour are stored at once but take effect only with drawing switched on. Until then
// the width reads 0 and the border takes the background colour.
TEST(BaseViews, ViewBorderFollowsDrawBorder)
{
    wm_View v;
    v.set_background_color(Qt::blue);
    v.set_border_color(Qt::red);
    v.set_border_width(2);
    EXPECT_EQ(v.effective_border_width(), 0.0);
    EXPECT_EQ(v.effective_border_color(), QColor(Qt::blue));
    v.set_draw_border(true);
    EXPECT_EQ(v.effective_border_width(), 2.0);
    EXPECT_EQ(v.effective_border_color(), QColor(Qt::red));

    wm_View plain;
    EXPECT_FALSE(plain.effective_border_color().isValid());
}

TEST(BaseViews, LabelSizesToItsLinesAndKeepsDefaults)
{
    wm_Label only_font;
    only_font.setFont(wm_system_font(13));
    EXPECT_EQ(only_font.string(), QString());
    EXPECT_EQ(only_font.text_color(), QColor(Qt::black));

    wm_Label l;
    l.setString("short\na much longer second line");
    l.sizeToFit();
    // The label was given no font, so this also pins its default of 18.
    const QFontMetricsF fm(wm_system_font(18));
    EXPECT_EQ(l.width(), static_cast<int>(std::ceil(fm.horizontalAdvance("a much longer second line"))));
    EXPECT_EQ(l.height(), static_cast<int>(std::ceil(2 * fm.lineSpacing())));
    const int h = l.height();
    l.set_border_width(1);
    l.sizeToFit();
    // A border of 1 adds one at the top and one at the bottom.
    EXPECT_EQ(l.height(), h + 2);
}

TEST(BaseViews, LineAndCellGeometry)
{
    // A line of width 1 centred on 5.5 covers exactly the pixel row from 5 to 6.
    EXPECT_EQ(wm_LineView::line_y(10), 5.5);
    EXPECT_EQ(wm_LineView::line_y(11), 6.5);
    const QRectF r = wm_TextFieldCell::drawingRectForBounds(QRectF(0, 0, 100, 22), 12.4, -3.2, 5, 0);
    // The inset of 5 applies to both sides, 100 - 10 = 90, and a height of 18 is centred with (22
    // - 18) / 2 = 2 above it. The last argument, 10 below, comes off the width once: 90 - 10 = 80.
    EXPECT_EQ(r, QRectF(5, 2, 90, 18));
    const QRectF padded = wm_TextFieldCell::drawingRectForBounds(QRectF(0, 0, 100, 22), 12.4, -3.2, 5, 10);
    EXPECT_EQ(padded.width(), 80.0);
}

TEST(BaseViews, CellPaintsBackgroundOnlyWhileSignedIn)
{
    TempLibrary lib;
    wm_TextFieldCell cell;
    EXPECT_FALSE(cell.paints_background());
    lumra_test::sign_in(true);
    EXPECT_TRUE(cell.paints_background());
    // This switch wins over being signed in.
    cell.set_no_drawing_background(true);
    EXPECT_FALSE(cell.paints_background());
    lumra_test::sign_in(false);
}

TEST(BaseViews, ImageViewActionsPerState)
{
    wm_ImageView v;
    QObject target;
    QStringList ran;
    v.add_target(&target, [&] { ran << "up1"; }, 0);
    // A second registration for the same state replaces the first, so the click runs only "up2".
    v.add_target(&target, [&] { ran << "up2"; }, 0);
    v.add_target(&target, [&] { ran << "four"; }, 4);
    v.add_target(&target, [&] { ran << "enter"; }, 2);
    // add_target() took no action for state 4, so "four" can never run.
    EXPECT_FALSE(v.has_action(4));
    QTest::mouseClick(&v, Qt::LeftButton);
    send_enter(&v);
    send_leave(&v); // nothing registered for leaving
    EXPECT_EQ(ran, QStringList({"up2", "enter"}));
}

TEST(BaseViews, DroppedImageFilesReportTheFirst)
{
    struct Spy : wm_DragImageViewDelegate
    {
        QStringList paths;
        void wm_dragimage_select_image(const QImage &, const QString &path) override { paths << path; }
    } spy;
    QTemporaryDir dir;
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::green);
    const QString a = dir.filePath("a.png"), b = dir.filePath("b.png"), bad = dir.filePath("bad.png");
    img.save(a);
    img.save(b);
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name promises an image but the contents cannot be decoded.
    f.write("not an image");
    f.close();

    wm_DragImageView v;
    v.set_action_delegate(&spy);
    // Only the first file counts: when it cannot be read, the good one behind it is not tried.
    v.take_files({bad, a});
    EXPECT_TRUE(v.image().isNull());
    v.take_files({a, b});
    EXPECT_EQ(spy.paths, QStringList({a}));
    EXPECT_FALSE(v.image().isNull());
}

// The press goes to the widget on top, yet the strip's monitor counts it if it lies within the
// strip. That one covers y 0 to 40, so (10, 10) counts and (10, 80) does not.
TEST(BaseViews, DragMonitorTakesPressesInsideItsViewOnly)
{
    QWidget window;
    window.resize(400, 300);
    auto *strip = new wm_MouseDownMoveWindowView(&window);
    strip->setGeometry(0, 0, 400, 40);
    auto *over = new QWidget(&window); // a view on top of the strip
    over->setGeometry(0, 0, 100, 100);
    window.show();
    const wm_WindowDragMonitor *m = strip->monitor();
    QTest::mouseClick(over, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(m->handled_count(), 1);
    QTest::mouseClick(over, Qt::LeftButton, {}, {10, 80});
    EXPECT_EQ(m->handled_count(), 1);

    // Another window's press at the same spot is not this strip's.
    QWidget other;
    other.resize(400, 300);
    other.show();
    QTest::mouseClick(&other, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(m->handled_count(), 1);

    // In full screen no drag starts.
    window.showFullScreen();
    EXPECT_FALSE(strip->mouseDown());
    window.showNormal();
    // Lets the window state changes settle before the windows are destroyed.
    drain_events();
}
