// Windows the running application opens over the main window: the
// statistics window from the View menu and What's New after an update.

#include "account/wm_about_view_controller.h"
#include "app/wm_app_delegate.h"
#include "app/wm_window_facts.h"
#include "browser/wm_sheets_view.h"
#include "browser/wm_statistics_view_controller.h"
#include "editor/wm_editor.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "running_app.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_label.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace lumra_test;

// View > Statistics counts the selected sheet in a window of its own; while
// it floats on top the same item closes it, and the next choice opens one.
TEST(ShellWindows, ViewStatisticsOpensTheWindowForTheSelectedSheets)
{
    running_app::Running app;
    auto *navi = wm_NaviMgr::shared_mgr();
    app.select({app.sheets[0]});
    app.choose(QStringLiteral("statistics"));
    QPointer<wm_StatisticsViewController> stats = navi->cur_statistics_vc();
    ASSERT_NE(nullptr, stats);
    EXPECT_TRUE(stats->isVisible());
    EXPECT_EQ(QStringList({app.sheets[0]}), stats->sheet_guids());
    // The editor answers the registration with a count of the sheets.
    ASSERT_TRUE(wait_until([&] { return !stats->word_number()->string().isEmpty(); }));
    EXPECT_EQ(QStringLiteral("9"), stats->word_number()->string());
    QTemporaryDir renders;
    EXPECT_TRUE(save_render(stats, renders.path(), "statistics_from_menu.png"));

    // Not on top: the item brings the same window forward.
    app.choose(QStringLiteral("statistics"));
    EXPECT_EQ(stats.data(), navi->cur_statistics_vc());
    EXPECT_EQ(1, app.window()->findChildren<wm_StatisticsViewController *>().size());

    stats->ontop();
    app.choose(QStringLiteral("statistics"));
    ASSERT_TRUE(wait_until([&] { return stats.isNull(); }));
    EXPECT_EQ(nullptr, navi->cur_statistics_vc());
    app.choose(QStringLiteral("statistics"));
    ASSERT_NE(nullptr, navi->cur_statistics_vc());
    EXPECT_TRUE(navi->cur_statistics_vc()->isVisible());
}

// A start counts as done (the start benchmarks' "ready") once the window
// shows its library: the list's rows and, when the list selects a sheet,
// that sheet in the editor. A start on the muse page selects none, and
// waiting for a sheet in the editor there never ended.
TEST(ShellWindows, AStartShowsItsLibraryWithTheSelectedSheetOrWithoutOneOnTheMusePage)
{
    const struct
    {
        const char *selected; // the fixed entry the start selects
        bool sheet_shown;
    } cases[] = {{"sel_inbox", true}, {"sel_muse", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        running_app::Running app(QString(), [&c](wm_DB &db) { db.save_info(QStringLiteral("1"), c.selected); });
        ASSERT_TRUE(wait_until([&] { return wm_window_shows_library(app.window()); }));
        const auto *editor = app.window()->findChild<wm_Editor *>();
        ASSERT_NE(nullptr, editor);
        EXPECT_EQ(c.sheet_shown, editor->sheet() != nullptr);
        EXPECT_EQ(c.sheet_shown ? 1 : 0, app.list()->selected_guids().size());
    }
}

// What's New is due once per installed build coming from an older build
// (here one from before builds were registered), and shows once, at the
// first selection of a sheet with its text.
TEST(ShellWindows, WhatsNewShowsOnceAfterAnUpdate)
{
    running_app::Running app(QStringLiteral(""));
    // Due at start: the build is registered at once.
    EXPECT_EQ(QString::number(wm_WhatsNew::shared_whatsnew()->last_installed_ver()),
              wm_DBInfo::shared_db()->load_info(QStringLiteral("last_installed_ver")));
    EXPECT_GT(wm_WhatsNew::shared_whatsnew()->last_installed_ver(), 0);

    // No sheet with text opened: still due.
    wm_Sheets::shared_sheets()->open_sheets({});
    drain_events();
    EXPECT_TRUE(app.whatsnew_windows().isEmpty());

    app.select({app.sheets[1]});
    ASSERT_TRUE(wait_until([&] { return !app.whatsnew_windows().isEmpty(); }));
    wm_WhatsNewViewController *shown = app.whatsnew_windows().first();
    EXPECT_EQ(QStringList({app.sheets[1]}), shown->sheet_guids());
    EXPECT_TRUE(shown->isVisible());
    QTemporaryDir renders;
    EXPECT_TRUE(save_render(shown, renders.path(), "whatsnew_after_update.png"));
    shown->try_click();
    drain_events();

    app.select({app.sheets[2]});
    drain_events();
    EXPECT_TRUE(app.whatsnew_windows().isEmpty()) << "once per run";

    // The next start of the same build finds nothing due.
    app.start();
    app.select({app.sheets[0]});
    drain_events();
    EXPECT_TRUE(app.whatsnew_windows().isEmpty());
}

// What's New comes after the frame that shows the selected sheet: made
// before it (a window of its own, its picture drawn), it held back the paint
// of the sheet a start opened.
TEST(ShellWindows, WhatsNewWaitsForTheFrameThatShowsTheSheet)
{
    running_app::Running app(QStringLiteral(""));
    auto *editor = app.window()->findChild<wm_Editor *>();
    ASSERT_NE(nullptr, editor);
    const QString chosen = app.sheets[1];
    // Seen in the order the events come: the editor painting the chosen
    // sheet, and What's New showing (with whether that paint came first).
    struct Order : QObject
    {
        wm_Editor *editor = nullptr;
        QString chosen;
        bool painted = false;
        std::optional<bool> painted_when_shown;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && editor && watched == editor->viewport() && editor->sheet() &&
                editor->sheet()->guid() == chosen)
                painted = true;
            if (event->type() == QEvent::Show && qobject_cast<wm_WhatsNewViewController *>(watched) &&
                !painted_when_shown)
                painted_when_shown = painted;
            return false;
        }
    } order;
    order.editor = editor;
    order.chosen = chosen;
    qApp->installEventFilter(&order);
    app.select({chosen});
    const bool shown = wait_until([&] { return order.painted_when_shown.has_value(); });
    qApp->removeEventFilter(&order);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(*order.painted_when_shown) << "What's New was made before the sheet's frame";
    EXPECT_TRUE(order.painted);
}

// A session started on this build registers it: a library coming from an
// older build shows no What's New after a new sign-in.
TEST(ShellWindows, SigningInRegistersTheBuild)
{
    TempLibrary lib;
    wm_DBInfo::shared_db()->save_info(QStringLiteral("120"), QStringLiteral("last_installed_ver"));
    wm_WhatsNew::shared_whatsnew()->reload();
    sign_in(true);
    EXPECT_NE(QStringLiteral("120"), wm_DBInfo::shared_db()->load_info(QStringLiteral("last_installed_ver")));
    EXPECT_FALSE(wm_WhatsNew::shared_whatsnew()->check_for_whatsnew());
    sign_in(false);
}
