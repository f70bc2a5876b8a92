#pragma once

// Lumra started on a signed-in library of three sheets in the inbox, as a new
// process starts it: the main window with its menus, driven as a user does.

#include "account/wm_about_view_controller.h"
#include "account/wm_whats_new.h"
#include "app/wm_app_delegate.h"
#include "services/wm_navi_mgr.h"
#include "browser/wm_sheets_view.h"
#include "fresh_models.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "store/wm_db.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace running_app {

using namespace lumra_test;

struct Running
{
    TempLibrary lib;
    QStringList sheets;
    std::unique_ptr<wm_AppDelegate> delegate;

    // last_installed_ver: a library last used by that build (null: none
    // recorded); prepare adds to the library before the start.
    explicit Running(const QString &last_installed_ver = QString(),
                     const std::function<void(wm_DB &)> &prepare = {})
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
            db->save_info(last_installed_ver, QStringLiteral("last_installed_ver"));
            wm_WhatsNew::shared_whatsnew()->reload();
        }
        if (prepare)
            prepare(*db);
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
        forget_earlier_libraries();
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
            60000));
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

} // namespace running_app
