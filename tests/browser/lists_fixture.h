#pragma once

// The sheets list over the small library of browser_fixture.h, with a
// delegate that records what the list asks of its owner, and the sync
// scheduler's request counters.

#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "browser_fixture.h"
#include "sync/wm_api_scheduler.h"

#include <QMessageBox>

#include <ostream>

// Readable failures for the texts compared.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace browser_test {

// Records the sheets list's calls upward.
class Owner : public QObject, public wm_SheetsViewDelegate
{
public:
    QList<QStringList> opened;        // sheets_view_selected_sheets
    QStringList clicked;              // sheets_view_item_clicked
    int focus_editor = 0;             // sheets_view_should_focus_editor
    QStringList calls;                // every other call, "name:argument"
    QVariant headings;                // what sheets_view_get_headings answers
    QList<QUrl> imported;

    void sheets_view_selected_sheets(const QStringList &guids) override { opened.append(guids); }
    void sheets_view_item_clicked(const QString &guid) override { clicked.append(guid); }
    void sheets_view_should_focus_editor() override { ++focus_editor; }
    void sheets_view_unlock() override { calls.append(QStringLiteral("unlock")); }
    void sheets_view_show_hide_library(bool show) override
    {
        calls.append(QStringLiteral("show_library:%1").arg(show));
    }
    void sheets_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &, qint64 at) override
    {
        imported = urls;
        calls.append(QStringLiteral("import:%1").arg(at));
    }
    void sheets_view_export_image(const QStringList &g) override { calls.append("image:" + g.join(',')); }
    void sheets_view_export_sheets(const QStringList &g, const QString &f) override
    {
        calls.append(f + ":" + g.join(','));
    }
    void sheets_view_share_sheets(const QStringList &g) override { calls.append("share:" + g.join(',')); }
    void sheets_view_statistics_sheets(const QStringList &g) override { calls.append("statistics:" + g.join(',')); }
    void sheets_view_history_sheet(const QString &g) override { calls.append("history:" + g); }
    void sheets_view_format_sheet(const QString &g) override { calls.append("format:" + g); }
    void sheets_view_open_sheets(const QStringList &g) override { calls.append("open:" + g.join(',')); }
    void sheets_view_heading_clicked(qint64 location) override { calls.append(QStringLiteral("heading:%1").arg(location)); }
    QVariant sheets_view_get_headings(const QString &) override { return headings; }
};

// The result alerts and confirmations open now, by their message key.
inline QStringList alert_keys()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible())
            out.append(box->property("message_key").toString());
    }
    out.sort();
    return out;
}

// Closes every alert with its first button that is not "cancel" (confirm)
// or with "cancel"; result alerts close with "ok" either way.
inline void close_alerts(bool confirm, int rounds = 5)
{
    for (int round = 0; round < rounds; ++round) {
        QMessageBox *open = nullptr;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible())
                open = box;
        }
        if (!open)
            return;
        QAbstractButton *pick = nullptr;
        for (QAbstractButton *b : open->buttons()) {
            const bool is_cancel = b->objectName() == QStringLiteral("cancel");
            if (is_cancel != confirm || (!pick && open->buttons().size() == 1))
                pick = b;
        }
        if (pick)
            pick->click();
        lumra_test::drain_events();
    }
}

class Sheets : public Library
{
protected:
    void SetUp() override
    {
        Library::SetUp();
        // As the application does: loads see the tree's locks and sort orders.
        sheets()->use_groups_tree();
        view = std::make_unique<wm_SheetsView>();
        view->set_action_delegate(&owner);
        view->resize(261, 600);
        view->show();
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        close_alerts(false);
        view.reset();
        wm_NaviMgr::shared_mgr()->set_cur_group(QString());
        Library::TearDown();
    }
    // Shows the groups' sheets; waits for the list.
    void open(const QStringList &ids)
    {
        if (ids.size() == 1)
            wm_NaviMgr::shared_mgr()->set_cur_group(ids.first());
        wait_refresh([&] { sheets()->open_groups(ids, false); });
    }
    // Runs what makes the library model publish a list and waits for it.
    void wait_refresh(const std::function<void()> &work)
    {
        int refreshed = 0;
        QObject o;
        wm_NotificationCenter::shared_center()->add_observer(
            &o, WM_SHEETS_REFRESHED_NOTIFICATION, [&](const wm_Notification &) { ++refreshed; });
        work();
        ASSERT_TRUE(lumra_test::wait_until([&] { return refreshed > 0; }));
        lumra_test::drain_events();
        wm_NotificationCenter::shared_center()->remove_observer(&o);
    }
    QStringList shown() const
    {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(view->model()->guid(r));
        return out;
    }
    QString sheet_col(const QString &guid, const QString &c)
    {
        const auto rows = db()->query_sql(QStringLiteral("SELECT %1 FROM sheets WHERE guid = ?").arg(c), {guid});
        return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
    }

    Owner owner;
    std::unique_ptr<wm_SheetsView> view;
};

} // namespace browser_test

#include "browser/wm_groups_view.h"

namespace browser_test {

// Records the groups tree's calls upward.
class TreeOwner : public QObject, public wm_GroupsViewDelegate
{
public:
    QStringList calls;
    QList<QStringList> unlock_requests;
    struct Export
    {
        QStringList groups;
        bool include_sub = false;
        QString directory, format;
    };
    QList<Export> exports;
    int image_exports = 0;

    void groups_view_set_lock_password() override { calls.append(QStringLiteral("set_lock_password")); }
    void groups_view_unlock_groups(const QStringList &guids) override { unlock_requests.append(guids); }
    void groups_view_close_sheet_detail_panel() override { calls.append(QStringLiteral("close_panel")); }
    void groups_view_show_external_folder_warn() override { calls.append(QStringLiteral("warn")); }
    void groups_view_export_groups(const wm_GroupList &groups, bool include_sub, const QString &dir,
                                   const QString &format) override
    {
        Export e{{}, include_sub, dir, format};
        for (const wm_GroupPtr &g : groups)
            e.groups.append(g->guid());
        exports.append(e);
    }
    void groups_view_export_groups_to_image(const wm_GroupList &) override { ++image_exports; }
};

// The groups tree over the small library.
class Tree : public Library
{
protected:
    void SetUp() override
    {
        Library::SetUp();
        gv = std::make_unique<wm_GroupsView>();
        gv->set_action_delegate(&owner);
        gv->resize(300, 600);
        gv->show();
        gv->refresh_groups(false);
        lumra_test::drain_events();
    }
    void TearDown() override
    {
        close_alerts(false);
        gv->close_popovers();
        gv.reset();
        Library::TearDown();
    }
    // Marks the row of guid as the context menu's target (-1: none).
    void menu_on(const QString &guid) { gv->set_clicked_row(guid.isEmpty() ? -1 : gv->row_of_guid(guid)); }

    TreeOwner owner;
    std::unique_ptr<wm_GroupsView> gv;
};

} // namespace browser_test
