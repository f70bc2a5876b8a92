// "lumra FILE" as a first start: the file becomes a sheet of the folder it
// goes into, shown and selected, and that folder is what the start lists
// from its first list on (a start that first listed the muse page made the
// web engine and a list for nothing, then switched to the inbox). The web
// views' GL context is made once the file's sheet is in, not before it.
#include "app/wm_app_delegate.h"
#include "app/wm_launch_args.h"
#include "browser/wm_sheets_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_gl_share_context.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QOpenGLContext>
#include <gtest/gtest.h>

#include <algorithm>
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

// The signed-in library the starts find: the inbox holds Harbour (rank 1,
// older) and Lighthouse; left_shown leaves the shown entry as a run did.
std::shared_ptr<wm_DB> library_left(const std::function<void(wm_DB &)> &left_shown)
{
    // A start finds no folder tree in memory, as a new process does: the
    // previous start's tree would be its new window's first selection.
    wm_Groups::shared_groups()->wait_for_loads();
    drain_events();
    wm_Groups::shared_groups()->clear();
    sign_in(true);
    auto db = wm_DB::shared_db();
    db->new_sheet_with_group(QStringLiteral("0"), 1, QStringLiteral("# Harbour\n\nFog over the water."), false,
                             1700000001, 1700000001);
    db->new_sheet_with_group(QStringLiteral("0"), 2, QStringLiteral("# Lighthouse\n\nMara keeps the light."),
                             false, 1700000002, 1700000002);
    left_shown(*db);
    return db;
}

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
        const auto db = library_left(c.left_shown);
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

namespace {

struct FirstListCase
{
    const char *name;
    // The library's shown entry and inbox as the last run left them; the
    // inbox holds Harbour (rank 1) and Lighthouse (rank 2), in that order.
    std::function<void(wm_DB &)> left_shown;
    // The files handed over: name and bytes.
    QList<QPair<QString, QByteArray>> files;
    // Where the files' sheets stand in the inbox, by rank, in their order.
    QList<int> rows;
    // The alert the import shows ("" for none).
    QString alert;
};

QString guid_of(wm_DB &db, const QString &opening)
{
    for (const wm_SheetRecord &r : db.load_sheets_of_group(QStringLiteral("0"), 0, true))
        if (db.get_content_of_sheet(r.guid).startsWith(opening))
            return r.guid;
    return {};
}

} // namespace

// Files handed to a start that lists the inbox are in its first list,
// selected: the sheet the inbox remembered is never shown (nor read and laid
// out) before the files' sheets replace it, and the list loads once. The
// sheets stand where the import put them when it came after that first list
// (on top from another entry, after the remembered sheet or, with none, the
// first row in the inbox's order), and what it could not take is listed.
TEST(StartWithFiles, TheFirstListShowsTheFilesSelectedAndNoOtherSheet)
{
    const QByteArray walk = "# The long walk\n\nThe road left the river at the old mill.\n";
    const QByteArray shore = "# The shore\n\nGulls over the harbour wall.\n";
    // The inbox shown, remembering the sheet that opens so (or, when none
    // does, that text as a guid).
    const auto inbox = [](const char *remembered) {
        return [remembered](wm_DB &db) {
            db.save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
            if (!remembered)
                return;
            const QString guid = guid_of(db, QString::fromUtf8(remembered));
            db.save_info(guid.isEmpty() ? QString::fromUtf8(remembered) : guid, QStringLiteral("sheet_inbox"));
        };
    };
    const FirstListCase cases[] = {
        {"the muse page", [](wm_DB &db) { db.save_info(QStringLiteral("1"), QStringLiteral("sel_muse")); },
         {{QStringLiteral("walk.md"), walk}}, {0}, QString()},
        {"the inbox, Lighthouse remembered", inbox("# Lighthouse"), {{QStringLiteral("walk.md"), walk}}, {2},
         QString()},
        {"the inbox, Harbour remembered", inbox("# Harbour"), {{QStringLiteral("walk.md"), walk}}, {1}, QString()},
        {"the inbox, nothing remembered", inbox(nullptr), {{QStringLiteral("walk.md"), walk}}, {1}, QString()},
        {"the inbox, a sheet remembered that is gone", inbox("no-such-sheet"), {{QStringLiteral("walk.md"), walk}},
         {1}, QString()},
        {"the inbox by modification, nothing remembered",
         [inbox](wm_DB &db) {
             inbox(nullptr)(db);
             db.update_inbox_sort_type(2);
         },
         {{QStringLiteral("walk.md"), walk}}, {2}, QString()},
        {"the inbox, two files", inbox("# Harbour"),
         {{QStringLiteral("walk.md"), walk}, {QStringLiteral("shore.txt"), shore}}, {1, 2}, QString()},
        {"the muse page, a file that cannot be read", [](wm_DB &db) { db.save_info(QStringLiteral("1"), QStringLiteral("sel_muse")); },
         {{QStringLiteral("walk.md"), walk}, {QStringLiteral("empty.txt"), QByteArray()}}, {0},
         QStringLiteral("import_unreadable")},
    };
    for (const FirstListCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempLibrary lib;
        const auto db = library_left(c.left_shown);
        QStringList paths;
        for (const auto &[name, bytes] : c.files) {
            paths << QDir(lib.data_home()).filePath(name);
            QFile out(paths.last());
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }

        // Every selection the list hands the editor, and every list load.
        QList<QStringList> selections;
        int loads = 0;
        QObject watcher;
        auto *nc = wm_NotificationCenter::shared_center();
        nc->add_observer(&watcher, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION, [&selections](const wm_Notification &n) {
            QStringList guids;
            for (const wm_SheetPtr &s : n.user_info.value(QStringLiteral("sheets")).value<wm_SheetList>())
                guids << s->guid();
            selections << guids;
        });
        nc->add_observer(&watcher, WM_START_LOADING_SHEETS, [&loads](const wm_Notification &) { ++loads; });
        bool imported_done = false;
        nc->add_observer(&watcher, WM_APP_IMPORT_DONE, [&imported_done](const wm_Notification &) { imported_done = true; });
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        {
            wm_AppDelegate delegate;
            delegate.set_exit([](int) {});
            delegate.application_did_finish_launching(wm_LaunchArgs::parse(paths, QDir::currentPath()));
            auto list = [&delegate] { return delegate.main_window()->findChild<wm_SheetsView *>(); };
            const qsizetype expected = c.rows.size();
            QStringList imported;
            ASSERT_TRUE(wait_until(
                [&] {
                    if (!imported_done || !list())
                        return false;
                    imported = list()->selected_guids();
                    return imported.size() == expected;
                },
                60000));
            drain_events();
            QStringList in_folder;
            for (const wm_SheetRecord &r : db->load_sheets_of_group(QStringLiteral("0"), 0, true))
                in_folder << r.guid;
            QList<int> rows;
            QStringList openings;
            for (const QString &guid : imported) {
                rows << int(in_folder.indexOf(guid));
                openings << db->get_content_of_sheet(guid).section(QLatin1Char('\n'), 0, 0);
            }
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(c.rows, rows) << openings.join(QLatin1String(" | ")).toStdString();
            EXPECT_EQ(c.files.size() - (c.alert.isEmpty() ? 0 : 1), imported.size());
            EXPECT_EQ(QStringList{QStringLiteral("0")}, wm_Sheets::shared_sheets()->cur_groups());
            // What the start showed: the files' sheets alone, from one list.
            const auto sorted = [](QStringList guids) {
                guids.sort();
                return guids.join(QLatin1Char(',')).toStdString();
            };
            for (const QStringList &shown : selections)
                EXPECT_EQ(sorted(imported), sorted(shown)) << "the list handed the editor another sheet first";
            EXPECT_EQ(1, loads);
            // The next start shows the files' sheets again.
            EXPECT_TRUE(wait_until([&] {
                return sorted(db->load_info(QStringLiteral("sheet_inbox")).split(QLatin1Char(','))) == sorted(imported);
            }));
            const auto *alert = delegate.main_window()->findChild<QMessageBox *>(c.alert);
            if (c.alert.isEmpty())
                EXPECT_EQ(nullptr, delegate.main_window()->findChild<QMessageBox *>());
            else
                EXPECT_NE(nullptr, alert) << "no alert " << c.alert.toStdString();
        }
        drain_events();
        nc->remove_observer(&watcher);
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

// What the file's sheet waits for is under way while the window is made: its
// reading and conversion begin before the window exists, and the folder
// tree (which the first list waits for) is built meanwhile, so that the
// event loop's first turn lists the folder. Begun after the window was
// made, and the tree at the loop's first turn, the list came after the
// window's first frame, which showed no text.
TEST(StartWithFiles, TheFileAndTheFolderTreeAreReadWhileTheWindowIsMade)
{
    TempLibrary lib;
    library_left([](wm_DB &) {});
    const QString file = QDir(lib.data_home()).filePath(QStringLiteral("long-walk.md"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("# The long walk\n\nThe road left the river at the old mill.\n");
    }
    int loads = 0;
    QObject watcher;
    wm_NotificationCenter::shared_center()->add_observer(&watcher, WM_START_LOADING_SHEETS,
                                                         [&loads](const wm_Notification &) { ++loads; });
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    {
        wm_AppDelegate delegate;
        delegate.set_exit([](int) {});
        std::optional<bool> window_made_when_read;
        delegate.set_reading_begun([&] { window_made_when_read = delegate.main_window() != nullptr; });
        delegate.application_did_finish_launching(wm_LaunchArgs::parse({file}, QDir::currentPath()));
        ASSERT_TRUE(window_made_when_read.has_value()) << "the file was not read ahead";
        EXPECT_FALSE(*window_made_when_read) << "the file's reading began after the window was made";

        // The tree's build, if queued, is done; the loop's first turn
        // (the events posted until now) lists the folder.
        wm_Groups::shared_groups()->wait_for_loads();
        EXPECT_EQ(0, loads);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(1, loads) << "the tree was not built while the window was made";

        ASSERT_TRUE(wait_until(
            [&] {
                const QString shown = wm_NaviMgr::shared_mgr()->get_cur_sheet();
                return !shown.isEmpty() &&
                       wm_DB::shared_db()->get_content_of_sheet(shown).startsWith(QLatin1String("# The long walk"));
            },
            60000));
    }
    drain_events();
    wm_NotificationCenter::shared_center()->remove_observer(&watcher);
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}
