#include "app/wm_app_delegate.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_quit_signals.h"
#include "format/wm_text_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_first_frame.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_web.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"

#include <algorithm>

#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace lumra_test;

namespace {

QString create_sheet(const QString &content)
{
    QString guid;
    bool done = false;
    wm_Sheets::shared_sheets()->new_sheet_with_selected_sheet(nullptr, content, false, [&](bool ok, const QString &g) {
        done = true;
        if (ok)
            guid = g;
    });
    wait_until([&] { return done; }, 20000);
    return guid;
}

} // namespace

// SIGTERM while a sheet window holds an edit: the quit steps run on the GUI
// thread (windows close, sheet windows before the main window, the sheet is
// saved), the quit is announced once, and the process ends with status 0.
TEST(Quit, SigtermSavesTheEditedSheetAndExitsZero)
{
    TempLibrary lib;
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_NaviMgr::shared_mgr()->set_reachability_probe([](std::function<void(bool)> done) { done(false); });
    wm_AppDelegate delegate;
    std::optional<int> exit_code;
    delegate.set_exit([&](int code) { exit_code = code; });
    delegate.application_did_finish_launching();
    delegate.install_quit_signals();

    const QString guid = create_sheet("# Kept\n\nfirst line");
    ASSERT_FALSE(guid.isEmpty());
    auto *window = new wm_EditorViewController(guid, QRect(100, 100, 700, 500));
    window->show_window();
    ASSERT_NE(nullptr, window->text_view()->text_storage());
    window->text_view()->setFocus();
    window->text_view()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->text_view(), " and typed");

    QStringList closed;
    QObject watcher;
    QPointer<wm_EditorViewController> guard(window);
    int announced = 0;
    wm_NotificationCenter::shared_center()->add_observer(&watcher, WM_APP_WILL_TERMINATE_NOTIFICATION,
                                                         [&](const wm_Notification &) {
                                                             ++announced;
                                                             closed << (guard && guard->isVisible() ? "sheet window open" : "sheet window closed");
                                                             closed << (delegate.main_window()->isVisible()
                                                                            ? "main open"
                                                                            : "main closed");
                                                         });
    ::raise(SIGTERM);
    ASSERT_TRUE(wait_until([&] { return exit_code.has_value(); }, 10000));
    EXPECT_EQ(0, *exit_code);
    EXPECT_EQ(1, announced);
    EXPECT_EQ(QStringList({"sheet window closed", "main closed"}), closed);
    EXPECT_EQ("# Kept\n\nfirst line and typed", wm_DBSheets::shared_db()->get_content_of_sheet(guid));

    // A second signal during or after the quit runs nothing again.
    ::raise(SIGINT);
    drain_events();
    EXPECT_EQ(1, announced);
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}

// A quit that came while the window was being made (a session ending right
// after a start) waited for the sign-in page's web engine to start after the
// first frame: half a second on a quiet machine, over twenty on a busy one.
// The web engine is no longer started for a window that is closing.
TEST(Quit, AQuitDuringTheStartStartsNoWebEngine)
{
    TempLibrary lib; // signed out: the sign-in screen, its WeChat page after the first frame
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_NaviMgr::shared_mgr()->set_reachability_probe([](std::function<void(bool)> done) { done(false); });
    QStringList web_views;
    ShowWatch watch([&](QWidget *w) {
        if (wm_web::is_view(w))
            web_views << w->objectName();
    });
    auto delegate = std::make_unique<wm_AppDelegate>();
    std::optional<int> exit_code;
    delegate->set_exit([&](int code) { exit_code = code; });
    delegate->application_did_finish_launching();
    ASSERT_TRUE(delegate->main_window()->isVisible());
    delegate->application_should_terminate();
    ASSERT_TRUE(wait_until([&] { return exit_code.has_value(); }, 20000));
    EXPECT_EQ(0, *exit_code);
    // What the first frame let through would run in these turns.
    for (int i = 0; i < 5; ++i)
        drain_events();
    EXPECT_EQ("", web_views.join(QLatin1Char(',')).toStdString()) << "web views started while quitting";
    delegate.reset();
    drain_events();
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}

// A quit signal is read from its pipe by the event loop, which may run
// other work first: the first frame's work (the sign-in page's web engine,
// whose start a quit then waited for) took its turn ahead of the quit. A
// caught signal drops that work at once, whether the loop has read it yet
// or not, and until the signals are no longer caught.
TEST(Quit, ACaughtSignalDropsTheFirstFramesWorkBeforeTheLoopReadsIt)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject context;
    int quits = 0;
    QStringList ran;
    wm_drop_work_after_first_frame(false); // as a start does
    {
        // The quit itself comes later, in a turn of its own.
        wm_QuitSignals signals([&](int) { ++quits; });
        ::raise(SIGTERM);
        wm_after_first_frame(&window, &context, [&] { ran << "after the signal"; });
        for (int i = 0; i < 3; ++i)
            drain_events();
        EXPECT_EQ(1, quits);
    }
    // No longer caught: the next start's work runs again.
    wm_after_first_frame(&window, &context, [&] { ran << "next start"; });
    for (int i = 0; i < 3; ++i)
        drain_events();
    EXPECT_EQ("next start", ran.join(QLatin1Char(',')).toStdString());
}

// A sheet window opened on the sheet the main editor shows edits the same
// storage; a second request for the sheet finds the open window.
TEST(SheetWindows, SharedStorageAndPlacement)
{
    TempLibrary lib;
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    wm_Groups::shared_groups()->reload_groups();
    const QString guid = create_sheet("shared text");
    ASSERT_FALSE(guid.isEmpty());
    const wm_SheetPtr listed = wm_Sheets::shared_sheets()->sheet_by_guid(guid);
    ASSERT_TRUE(listed);
    listed->generate_content(); // the main editor shows it
    {
        wm_EditorViewController window(guid, QRect(100, 200, 600, 500));
        window.reload_sheet_if_needed();
        EXPECT_EQ(listed->text_storage().get(), window.text_view()->text_storage());
        EXPECT_EQ(&window, wm_NaviMgr::shared_mgr()->get_editor_vc<QWidget>(guid));
        EXPECT_TRUE(window.windowTitle().endsWith("shared text")) << window.windowTitle().toStdString();
    }

    // A screen with a panel at its top, and a smaller one to its right.
    const QList<QRect> screens = {QRect(0, 30, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    const struct
    {
        QRect column, placed;
    } cases[] = {
        {{300, 200, 700, 800}, {380, 120, 700, 800}}, // room above: 80 right, 80 up
        {{300, 60, 700, 800}, {380, 110, 700, 800}},  // near the top: 80 right, 50 down
        // Fits nowhere: kept on the screen, below its panel, never over an edge.
        {{300, 60, 700, 1020}, {380, 30, 700, 1020}},
        {{1400, 60, 700, 1020}, {1220, 30, 700, 1020}},
        // Mostly on the smaller screen and taller than it: as tall as it.
        {{2300, 10, 1000, 1100}, {2200, 0, 1000, 1024}},
    };
    for (const auto &c : cases) {
        const QRect placed = wm_EditorViewController::placement(c.column, screens);
        EXPECT_EQ(c.placed, placed) << c.column.x() << "," << c.column.y();
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(), [&](const QRect &s) { return s.contains(placed); }));
    }
    // The desktop's title bar (28) and borders (2) are the window's too: a
    // window whose inside touched the screen's top had its title bar above
    // the screen, out of the user's reach.
    const QMargins frame(2, 28, 2, 2);
    const struct
    {
        QRect column, placed;
    } framed[] = {
        {{300, 200, 700, 800}, {380, 120, 700, 800}}, // room above, the title bar too
        {{300, 130, 700, 800}, {380, 180, 700, 800}}, // the title bar would cross the panel: below
        {{300, 60, 700, 1020}, {380, 58, 700, 1020}}, // fits nowhere: the frame just under the panel
    };
    for (const auto &c : framed) {
        const QRect placed = wm_EditorViewController::placement(c.column, screens, frame);
        EXPECT_EQ(c.placed, placed) << c.column.x() << "," << c.column.y();
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(),
                                [&](const QRect &s) { return s.contains(placed.marginsAdded(frame)); }));
    }
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}
