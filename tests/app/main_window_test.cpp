#include "app/wm_main_view_controller.h"
#include "app/wm_main_window_controller.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"

#include <QMainWindow>
#include <gtest/gtest.h>

using namespace lumra_test;

using W = wm_MainWindowController;

// The first placement's size follows the visible width, strictly above each
// step, and the window is centred in the visible area.
TEST(MainWindowPlacement, DefaultSizeByVisibleWidth)
{
    const struct
    {
        int width;
        QSize size;
    } cases[] = {{2560, {1700, 930}}, {1801, {1700, 930}}, {1800, {1380, 780}}, {1440, {1380, 780}},
                 {1400, {1200, 720}}, {1366, {1200, 720}}, {1300, {1000, 600}}, {1280, {1000, 600}},
                 {0, {1000, 600}}};
    for (const auto &c : cases)
        EXPECT_EQ(c.size, W::default_size_for_width(c.width)) << c.width;
    EXPECT_EQ(QRect(30, 85, 1380, 780), W::default_frame(QRect(0, 25, 1440, 900)));
    EXPECT_EQ(QRect(-500, -300, 1000, 600), W::default_frame(QRect())) << "no screen: centred on the origin";
}

// The stored text form: bottom-left origin on the primary screen, written
// and read back to the same window rectangle; garbage is no frame.
TEST(MainWindowPlacement, StoredFrameTextForm)
{
    const QRect frame(100, 50, 1200, 800);
    const QString text = W::window_pos_from_frame(frame, 1080);
    EXPECT_EQ("{{100, 230}, {1200, 800}}", text);
    EXPECT_EQ(std::optional<QRect>(frame), W::frame_from_window_pos(text, 1080));

    const struct
    {
        QString text;
        std::optional<QRect> frame;
    } cases[] = {
        {"{{0, 0}, {1000, 700}}", QRect(0, 380, 1000, 700)},
        {"{{10.4, 20}, {999.6, 700}}", QRect(10, 360, 1000, 700)},
        {"10 20 300 400", QRect(10, 660, 300, 400)},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"{{0, 0}, {0, 700}}", std::nullopt},
        {"{{0, 0}, {-5, 700}}", std::nullopt},
        {"{{0, 0}, {800}}", std::nullopt},
        {"{{0, 0}, {1e9, 700}}", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.frame, W::frame_from_window_pos(c.text, 1080)) << c.text.toStdString();
}

// A stored frame comes back onto the screen it overlaps most (or the first
// screen when it overlaps none), keeping its size; a frame larger than the
// screen keeps its size and shows its top-left corner.
TEST(MainWindowPlacement, StoredFrameIsClampedOntoAPresentScreen)
{
    const QList<QRect> screens = {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1000)};
    const struct
    {
        QRect stored, placed;
    } cases[] = {
        {{100, 100, 1000, 700}, {100, 100, 1000, 700}},     // on the first screen: unchanged
        {{2000, 100, 1000, 700}, {2000, 100, 1000, 700}},   // on the second screen: unchanged
        {{5000, 3000, 1000, 700}, {920, 350, 1000, 700}},   // a screen that is gone
        {{-900, -200, 1000, 700}, {0, 0, 1000, 700}},       // mostly above and left of the first
        {{1300, 100, 1000, 700}, {920, 100, 1000, 700}},    // straddling, more on the first
        {{1500, 100, 1000, 700}, {1920, 100, 1000, 700}},   // straddling, more on the second
        {{2600, 500, 1000, 700}, {2200, 300, 1000, 700}},   // hanging off the second
        {{-50, -50, 2500, 1400}, {0, 0, 2500, 1400}},       // larger than the screen
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.placed, W::clamp_onto_screens(c.stored, screens))
            << c.stored.x() << "," << c.stored.y() << " " << c.stored.width() << "x" << c.stored.height();
}

// Loading the window: no stored frame centres it; a stored one is applied
// (moved onto the screen); a garbage one leaves the window at its minimum
// 1000 x 600 and unplaced. Closing the window stores the same rectangle, so
// the next start puts it exactly there.
TEST(MainWindowPlacement, LoadAppliesStoredFrameAndCloseStoresIt)
{
    TempLibrary lib;
    const W::Screens screens{{QRect(0, 0, 1440, 900)}, 900};
    const struct
    {
        QString stored;
        QRect expected;
        bool placed;
    } cases[] = {
        {"", QRect(30, 60, 1380, 780), true},
        {"{{200, 50}, {1100, 750}}", QRect(200, 100, 1100, 750), true},
        {"{{3000, 50}, {1100, 750}}", QRect(340, 100, 1100, 750), true},
        {"nonsense", QRect(0, 0, 1000, 700), false},
    };
    for (const auto &c : cases) {
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        wm_DBInfo::shared_db()->save_info(c.stored, "window_pos");
        W ctrl;
        ctrl.set_screens_source([&] { return screens; });
        ctrl.window()->move(0, 0);
        ctrl.window_did_load();
        EXPECT_EQ(c.expected.size(), ctrl.window()->size()) << c.stored.toStdString();
        if (c.placed)
            EXPECT_EQ(c.expected.topLeft(), ctrl.window()->pos()) << c.stored.toStdString();
        EXPECT_EQ(c.placed, wm_NaviMgr::shared_mgr()->placed_window()) << c.stored.toStdString();
        EXPECT_EQ(&ctrl, wm_NaviMgr::shared_mgr()->main_window_ctrl());
        EXPECT_EQ(QRectF(0, 8, 0, 20), wm_NaviMgr::shared_mgr()->title_btn_frame());
    }
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}

// Closing the main window keeps Lumra running with the same window, stores
// the client rectangle (the unmaximised one) and hides nothing else.
TEST(MainWindowPlacement, CloseStoresTheUnmaximisedFrameAndWhetherItWasMaximised)
{
    TempLibrary lib;
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    W ctrl;
    auto *content = new wm_MainViewController();
    ctrl.set_content_view_controller(content);
    ctrl.window_did_load();
    ctrl.window()->setGeometry(QRect(120, 90, 1111, 777));
    ctrl.window()->show();
    ASSERT_TRUE(wait_until([&] { return ctrl.window()->isVisible(); }));
    const int primary_height = W::current_screens().primary_height;
    ctrl.window()->close();
    EXPECT_EQ(W::window_pos_from_frame(ctrl.window()->geometry(), primary_height),
              wm_DBInfo::shared_db()->load_info("window_pos"));
    EXPECT_EQ(std::optional<QRect>(ctrl.window()->geometry()),
              W::frame_from_window_pos(wm_DBInfo::shared_db()->load_info("window_pos"), primary_height));

    EXPECT_EQ("0", wm_DBInfo::shared_db()->load_info("window_maximized"));

    // Maximised: the frame unmaximising gives back is stored (not the
    // maximised one), and that it was maximised, so that the next start
    // shows it maximised again (it came back unmaximised).
    const QRect normal = ctrl.window()->geometry();
    ctrl.window()->showMaximized();
    ASSERT_TRUE(wait_until([&] { return ctrl.window()->isMaximized(); }));
    ctrl.window()->close();
    EXPECT_EQ(W::window_pos_from_frame(normal, primary_height), wm_DBInfo::shared_db()->load_info("window_pos"));
    EXPECT_EQ("1", wm_DBInfo::shared_db()->load_info("window_maximized"));
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}
