// Windows the running application opens over the main window: the
// statistics window from the View menu and What's New after an update.

#include "account/wm_about_view_controller.h"
#include "app/wm_app_delegate.h"
#include "browser/wm_sheets_view.h"
#include "browser/wm_statistics_view_controller.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "ui/controls/wm_label.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

// A signed-in library with three sheets in the inbox, and Lumra started on it.
struct Running
{
    TempLibrary lib;
    QStringList sheets;
    std::unique_ptr<wm_AppDelegate> delegate;

    explicit Running(const QString &last_installed_ver = QString())
    {
        sign_in(true);
        auto db = wm_DB::shared_db();
        const QStringList texts = {QStringLiteral("# Harbour\n\nFog over the water and boats going out."),
                                   QStringLiteral("# Lighthouse\n\nMara keeps the light."),
                                   QStringLiteral("Shopping\n\nbread apples ink")};
        qint64 rank = 1;
        for (const QString &t : texts)
            sheets << db->new_sheet_with_group(QStringLiteral("0"), rank++, t, false, 1700000000 + rank,
                                               1700000000 + rank);
        if (!last_installed_ver.isNull()) {
            // A library last used by an older build.
            db->save_info(last_installed_ver, QStringLiteral("last_installed_ver"));
            wm_WhatsNew::shared_whatsnew()->reload();
        }
        start();
    }
    ~Running()
    {
        delegate.reset();
        drain_events();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
    }

    // A start of the program on the library (a new process reads the
    // tracker's build afresh).
    void start()
    {
        delegate.reset();
        drain_events();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        // A new process starts with no folders or sheets loaded; earlier
        // tests leave theirs in the process-wide model.
        wm_Groups::shared_groups()->clear();
        wm_Sheets::shared_sheets()->clear();
        wm_WhatsNew::shared_whatsnew()->reload();
        delegate = std::make_unique<wm_AppDelegate>();
        delegate->set_exit([](int) {});
        delegate->application_did_finish_launching();
        // Listed, and the start's own selection reached the editor.
        ASSERT_TRUE(wait_until(
            [this] {
                return list() && wm_Sheets::shared_sheets()->get_sheet_guid_list().size() == 3 &&
                       wm_NaviMgr::shared_mgr()->sheet_list_ready();
            },
            10000));
        drain_events();
    }

    wm_SheetsView *list() const { return window()->findChild<wm_SheetsView *>(); }
    QMainWindow *window() const { return delegate->main_window(); }

    void select(const QStringList &guids)
    {
        // A refresh of the list arriving late drops the selection: select
        // again until it holds.
        ASSERT_TRUE(wait_until([&] {
            if (list()->selected_guids() == guids)
                return true;
            list()->select_guids(guids);
            drain_events();
            return list()->selected_guids() == guids;
        }));
    }

    // Chooses an item of the menu bar as a user does: the menu validates
    // its items as it opens, then the item runs.
    void choose(const QString &action)
    {
        QAction *item = nullptr;
        for (QAction *a : window()->menuBar()->findChildren<QAction *>(action)) {
            if (auto *menu = qobject_cast<QMenu *>(a->parent()); menu && !a->menu()) {
                Q_EMIT menu->aboutToShow();
                item = a;
            }
        }
        ASSERT_NE(nullptr, item) << action.toStdString();
        ASSERT_TRUE(item->isEnabled()) << action.toStdString();
        item->trigger();
    }

    QList<wm_WhatsNewViewController *> whatsnew_windows() const
    {
        return window()->findChildren<wm_WhatsNewViewController *>();
    }
};

} // namespace

// View > Statistics counts the selected sheet in a window of its own; while
// it floats on top the same item closes it, and the next choice opens one.
TEST(ShellWindows, ViewStatisticsOpensTheWindowForTheSelectedSheets)
{
    Running app;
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

// What's New is due once per installed build coming from an older build
// (here one from before builds were registered), and shows once, at the
// first selection of a sheet with its text.
TEST(ShellWindows, WhatsNewShowsOnceAfterAnUpdate)
{
    Running app(QStringLiteral(""));
    // Due at start: the build is registered at once.
    EXPECT_EQ(QString::number(wm_WhatsNew::shared_whatsnew()->last_installed_ver()),
              wm_DB::shared_db()->load_info(QStringLiteral("last_installed_ver")));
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

// A session started on this build registers it: a library coming from an
// older build shows no What's New after a new sign-in.
TEST(ShellWindows, SigningInRegistersTheBuild)
{
    TempLibrary lib;
    wm_DB::shared_db()->save_info(QStringLiteral("120"), QStringLiteral("last_installed_ver"));
    wm_WhatsNew::shared_whatsnew()->reload();
    sign_in(true);
    EXPECT_NE(QStringLiteral("120"), wm_DB::shared_db()->load_info(QStringLiteral("last_installed_ver")));
    EXPECT_FALSE(wm_WhatsNew::shared_whatsnew()->check_for_whatsnew());
    sign_in(false);
}
