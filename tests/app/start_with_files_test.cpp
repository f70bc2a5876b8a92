// "lumra FILE" as a first start: the file becomes a sheet of the folder it
// goes into, shown and selected, and that folder is what the start lists
// from its first list on (a start that first listed the muse page made the
// web engine and a list for nothing, then switched to the inbox). The web
// views' GL context is made once the file's sheet is in, not before it.
#include "app/wm_app_delegate.h"
#include "app/wm_launch_args.h"
#include "browser/wm_sheets_view.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_gl_share_context.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

using namespace lumra_test;

namespace {

struct StartCase
{
    const char *name;
    // The library's shown entry as the last run left it.
    std::function<void(wm_DB &)> left_shown;
    // The folder the start lists and the file goes into ("" : the one
    // left_shown made).
    QString folder;
    // Where the file's sheet stands in the folder's list.
    int row;
};

} // namespace

TEST(StartWithFiles, TheFileShowsSelectedInTheFolderListedFromTheFirstList)
{
    // The inbox holds two sheets: the file's sheet goes on top of them, a
    // sheet of the inbox remembered or not (as it did when the start went
    // to the inbox from the entry it showed first).
    const auto remember_older = [](wm_DB &db) {
        db.save_info(QStringLiteral("1"), QStringLiteral("sel_muse"));
        db.save_info(db.load_sheets_of_group(QStringLiteral("0"), 0, true).value(1).guid, QStringLiteral("sheet_inbox"));
    };
    const StartCase cases[] = {
        {"nothing stored (the muse page)", [](wm_DB &) {}, QStringLiteral("0"), 0},
        {"the muse page", [](wm_DB &db) { db.save_info(QStringLiteral("1"), QStringLiteral("sel_muse")); },
         QStringLiteral("0"), 0},
        {"the muse page, a sheet of the inbox remembered", remember_older, QStringLiteral("0"), 0},
        {"all sheets", [](wm_DB &db) { db.save_info(QStringLiteral("1"), QStringLiteral("sel_all")); },
         QStringLiteral("0"), 0},
        {"the trash", [](wm_DB &db) { db.save_info(QStringLiteral("1"), QStringLiteral("sel_trash")); },
         QStringLiteral("0"), 0},
        {"a folder of the user's",
         [](wm_DB &db) { db.new_group(QStringLiteral("Walks"), QString(), QString(), 1, 0); }, QString(), 0},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempLibrary lib;
        sign_in(true);
        auto db = wm_DB::shared_db();
        db->new_sheet_with_group(QStringLiteral("0"), 1, QStringLiteral("# Harbour\n\nFog over the water."), false,
                                 1700000001, 1700000001);
        db->new_sheet_with_group(QStringLiteral("0"), 2, QStringLiteral("# Lighthouse\n\nMara keeps the light."),
                                 false, 1700000002, 1700000002);
        c.left_shown(*db);
        QString folder = c.folder;
        if (folder.isEmpty()) {
            for (const wm_GroupRecord &g : db->load_groups())
                if (g.selected)
                    folder = g.guid;
        }
        ASSERT_FALSE(folder.isEmpty());
        const QString file = QDir(lib.data_home()).filePath(QStringLiteral("long-walk.md"));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("# The long walk\n\nThe road left the river at the old mill.\n");
        }

        // What each list of the start lists.
        QList<QStringList> listed;
        QObject watcher;
        wm_NotificationCenter::shared_center()->add_observer(&watcher, WM_START_LOADING_SHEETS,
                                                             [&listed](const wm_Notification &) {
                                                                 listed << wm_Sheets::shared_sheets()->cur_groups();
                                                             });
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        {
            wm_AppDelegate delegate;
            delegate.set_exit([](int) {});
            delegate.application_did_finish_launching(wm_LaunchArgs::parse({file}, QDir::currentPath()));
            auto list = [&delegate] { return delegate.main_window()->findChild<wm_SheetsView *>(); };
            QString imported;
            ASSERT_TRUE(wait_until(
                [&] {
                    imported = wm_NaviMgr::shared_mgr()->get_cur_sheet();
                    return !imported.isEmpty() && list() &&
                           db->get_content_of_sheet(imported).startsWith(QLatin1String("# The long walk")) &&
                           list()->selected_guids() == QStringList{imported};
                },
                60000));
            QStringList in_folder;
            for (const wm_SheetRecord &r : db->load_sheets_of_group(folder, 0, true))
                in_folder << r.guid;
            EXPECT_EQ(c.row, in_folder.indexOf(imported)) << in_folder.join(QLatin1Char(' ')).toStdString();
            const auto names = [](const QStringList &ids) { return ids.join(QLatin1Char(',')).toStdString(); };
            EXPECT_EQ(folder.toStdString(), names(wm_Sheets::shared_sheets()->cur_groups()));
            ASSERT_FALSE(listed.isEmpty());
            for (const QStringList &groups : listed)
                EXPECT_EQ(folder.toStdString(), names(groups)) << "a list of the start showed another entry";
        }
        drain_events();
        wm_NotificationCenter::shared_center()->remove_observer(&watcher);
        wm_NaviMgr::shared_mgr()->reset_for_tests();
    }
}

// Making the web views' GL context takes the GUI thread a while (the GL driver
// is loaded then): a start that imports a file makes it once the import is
// done, not after the first frame, before the sheet could show.
TEST(StartWithFiles, TheWebViewsGlContextIsMadeOnceTheImportIsDone)
{
    // The test program's QApplication made one already: set aside.
    QOpenGLContext *made_at_start = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    wm_defer_gl_share_context();
    ASSERT_TRUE(wm_gl_share_context_waiting());

    TempLibrary lib;
    sign_in(true);
    const QString file = QDir(lib.data_home()).filePath(QStringLiteral("note.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("A note handed over at the start.\n");
    }
    std::optional<bool> waiting_when_imported;
    QObject watcher;
    wm_NotificationCenter::shared_center()->add_observer(&watcher, WM_APP_IMPORT_DONE, [&](const wm_Notification &) {
        if (!waiting_when_imported)
            waiting_when_imported = wm_gl_share_context_waiting();
    });
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    {
        wm_AppDelegate delegate;
        delegate.set_exit([](int) {});
        // Only the import's end may make it here: the bound is beyond any wait.
        delegate.set_gl_context_bound(600000);
        delegate.application_did_finish_launching(wm_LaunchArgs::parse({file}, QDir::currentPath()));
        ASSERT_TRUE(wait_until([&] { return waiting_when_imported.has_value(); }, 60000));
        EXPECT_TRUE(*waiting_when_imported) << "made before the imported sheet could show";
        EXPECT_TRUE(wait_until([] { return !wm_gl_share_context_waiting(); }));
    }
    drain_events();
    wm_NotificationCenter::shared_center()->remove_observer(&watcher);
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    qt_gl_set_global_share_context(made_at_start);
}
