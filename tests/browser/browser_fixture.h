#pragma once

// A small library in a temporary data folder for the library pane's tests:
// the fixed groups, two top-level groups (one with a subgroup) and a few
// sheets, loaded into the folder tree.

#include "browser/wm_groups_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

namespace browser_test {

// Makes key the current theme for the scope (signed in, so a dark theme
// brings the dark appearance).
class ThemeScope
{
public:
    explicit ThemeScope(const QString &key)
    {
        lumra_test::sign_in(true);
        wm_Colors::shared_color()->set_cur_theme(key);
        lumra_test::drain_events();
    }
    ~ThemeScope()
    {
        wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
        lumra_test::drain_events();
    }
};

// Where renders go: the test's temporary folder, and LUMRA_KEEP_RENDERS
// when it names a folder to look at them afterwards.
inline QString render_dir(const QTemporaryDir &tmp)
{
    const QString keep = qEnvironmentVariable("LUMRA_KEEP_RENDERS");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    return dir;
}

// Answers the open confirmation alert with its first button (true) or
// "cancel"; false when no alert is open.
inline bool answer_alert(bool confirm)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->isVisible())
            continue;
        const auto buttons = box->buttons();
        for (QAbstractButton *b : buttons) {
            const bool is_cancel = b->objectName() == QStringLiteral("cancel");
            if (is_cancel != confirm) {
                b->click();
                lumra_test::drain_events();
                return true;
            }
        }
    }
    return false;
}

inline int open_alerts()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            ++n;
    }
    return n;
}

class Library : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    QString work, notes, personal, guide, inbox, trash;
    QStringList work_sheets;
    // The sync requests raised so far.
    static quint64 group_syncs() { return wm_APIScheduler::shared_scheduler()->groups_and_sheets_requests(); }
    static quint64 trash_syncs() { return wm_APIScheduler::shared_scheduler()->empty_trash_requests(); }
    static quint64 sheet_syncs() { return wm_APIScheduler::shared_scheduler()->single_sheet_requests(); }

    static std::shared_ptr<wm_DBGroups> db() { return wm_DBGroups::shared_db(); }
    static wm_Groups *tree() { return wm_Groups::shared_groups(); }
    static wm_Sheets *sheets() { return wm_Sheets::shared_sheets(); }

    void SetUp() override
    {
        lumra_test::drain_events();
        // Nothing of an earlier test's interface state: a key stamp left on
        // the real clock would read as typing to the counting views.
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        tree()->clear();
        sheets()->clear();
        wm_NaviMgr::shared_mgr()->set_cur_group(QString());
        wm_NaviMgr::shared_mgr()->set_api_last_err(false);
        wm_Options::shared_options()->set_show_fav(true);
        wm_Options::shared_options()->set_show_introduction(true);
        wm_Options::shared_options()->set_show_card_buttons(true);
        inbox = fixed(QStringLiteral("0"), QStringLiteral("Inbox"));
        trash = fixed(QStringLiteral("1"), QStringLiteral("Trash"));
        guide = fixed(QStringLiteral("2"), QStringLiteral("Guide"));
        db()->query_sql(QStringLiteral("UPDATE groups SET icon = 'iocn-Introduce' WHERE guid = '2'"));
        work = add_group(QStringLiteral("Work"), {}, 501, QStringLiteral("icon-05"));
        notes = add_group(QStringLiteral("Notes"), work, 501, QStringLiteral("icon-04"));
        personal = add_group(QStringLiteral("Personal"), {}, 502, QStringLiteral("icon-03"));
        work_sheets << add_sheet(work, QStringLiteral("# Plan for the week\nShip the library pane, then review the "
                                                      "search box and the sheet cards."));
        work_sheets << add_sheet(work, QStringLiteral("Meeting notes\n- budget\n- hiring\n- the Search feature"));
        work_sheets << add_sheet(work, QString());
        add_sheet(personal, QStringLiteral("Groceries\nmilk, bread, apples"));
        reload();
    }

    void TearDown() override
    {
        for (int i = 0; i < 5 && answer_alert(false); ++i) {
        }
        // A groups reload queued by the last step (a reveal, a move) starts
        // sheet loads when it lands, and those may queue another reload: wait
        // until both workers are idle, or the process could end with a load
        // still running on a worker thread.
        for (int round = 0; round < 3; ++round) {
            lumra_test::drain_events();
            tree()->wait_for_loads();
            lumra_test::drain_events();
            sheets()->wait_for_loads();
        }
        lumra_test::drain_events();
        lumra_test::sign_in(false);
    }

    QString fixed(const QString &as, const QString &title)
    {
        QString g = db()->new_group(title, QString(), QString(), 1, 0);
        db()->query_sql(QStringLiteral("UPDATE groups SET guid = ?, can_delete = 0, need_sync = 0, selected = 0 "
                                       "WHERE guid = ?"),
                        {as, g});
        return as;
    }

    QString add_group(const QString &title, const QString &parent, qint64 rank, const QString &icon = {})
    {
        const QString g = db()->new_group(title, icon, parent, rank, 0);
        db()->query_sql(QStringLiteral("UPDATE groups SET need_sync = 0, selected = 0 WHERE guid = ?"), {g});
        return g;
    }

    QString add_sheet(const QString &group, const QString &content, bool fav = false)
    {
        static qint64 rank = 1;
        return wm_DBSheets::shared_db()->new_sheet_with_group(group, rank++, content, fav, 1700000000 + rank,
                                                              1700000000 + rank);
    }

    void reload()
    {
        bool done = false;
        tree()->reload_groups([&] { done = true; });
        ASSERT_TRUE(lumra_test::wait_until([&] { return done; }));
        lumra_test::drain_events();
    }

    QString col(const QString &guid, const QString &c)
    {
        const auto rows = db()->query_sql(QStringLiteral("SELECT %1 FROM groups WHERE guid = ?").arg(c), {guid});
        return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
    }
};

// The library with a groups tree shown over it.
class TreeLibrary : public Library
{
protected:
    void SetUp() override
    {
        Library::SetUp();
        gv = std::make_unique<wm_GroupsView>();
        gv->resize(300, 600);
        gv->show();
        gv->refresh_groups(false);
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        gv->close_popovers();
        gv.reset();
        Library::TearDown();
    }
    std::unique_ptr<wm_GroupsView> gv;
};

} // namespace browser_test
