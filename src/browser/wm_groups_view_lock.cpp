// Locking groups behind the account's lock password. The lock flag lives on
// the server: locking or freeing a group sends it there ("directory/batch")
// and the tree takes the server's answer; a group unlocked in this run is
// locked again on this device alone. Without a password the groups wait for
// one.
#include "browser/wm_groups_view.h"

#include "browser/wm_alerts.h"
#include "library/wm_groups.h"
#include "platform/wm_dispatch.h"
#include "store/wm_db_groups.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QPointer>
#include <QTimer>

namespace {

// One lock change per guid, all with the local groups version.
QVariantList lock_items(const QStringList &guids, bool locked)
{
    const QString usn = QString::number(wm_DBGroups::shared_db()->get_groups_version());
    QVariantList items;
    for (const QString &g : guids) {
        items.append(QVariantMap{{QStringLiteral("local_id"), g},
                                 {QStringLiteral("usn"), usn},
                                 {QStringLiteral("is_locked"), locked ? QStringLiteral("1") : QStringLiteral("0")}});
    }
    return items;
}

// Sends the changes; done runs on the GUI thread with the server's answer.
void send_lock_items(const QVariantList &items,
                     std::function<void(bool ok, bool conflict, const QVariantList &groups)> done)
{
    wm_APICaller::shared_caller()->batch_update_directories(
        items, [done = std::move(done)](bool ok, bool conflict, const std::optional<QVariantList> &groups) {
            // Called on the network's threads: the tree and the alerts are
            // the GUI thread's.
            const QVariantList list = groups.value_or(QVariantList());
            wm_Dispatch::main_async([done, ok, conflict, list] { done(ok, conflict, list); });
        });
}

// Groups made or changed here that the server has not had yet. A lock's
// answer for a group with a change still on its way is not taken (the local
// change stays pending), and the change's own answer, made before the lock,
// would then be taken whole and leave the group unlocked here.
QSet<QString> groups_still_to_upload()
{
    QSet<QString> out;
    const auto db = wm_DBGroups::shared_db();
    for (const QVariantList &list : {db->get_need_sync_new_groups(), db->get_need_sync_updated_groups()})
        for (const QVariant &g : list)
            out.insert(g.toMap().value(QStringLiteral("local_id")).toString());
    return out;
}

// Whether the server's list holds every one of guids locked.
bool all_locked_in(const QVariantList &list, const QStringList &guids)
{
    QSet<QString> locked;
    for (const QVariant &v : list) {
        const QVariantMap g = v.toMap();
        if (g.value(QStringLiteral("is_locked")).toString() == QStringLiteral("1"))
            locked.insert(g.value(QStringLiteral("local_id")).toString());
    }
    return std::all_of(guids.begin(), guids.end(), [&](const QString &g) { return locked.contains(g); });
}

constexpr int k_upload_wait_ms = 500;
constexpr int k_upload_waits = 120;

} // namespace

// ---------------------------------------------------------------- lock

void wm_GroupsView::lock_group()
{
    lock_group(false);
}

void wm_GroupsView::lock_group_from_context_menu()
{
    lock_group(true);
}

void wm_GroupsView::lock_group(bool from_context_menu)
{
    close_sheet_detail_panel();
    close_popovers();
    const wm_GroupList targets = get_will_apply_groups(from_context_menu);
    auto *tree = wm_Groups::shared_groups();
    const bool all_locked = std::all_of(targets.begin(), targets.end(),
                                        [tree](const wm_GroupPtr &g) { return tree->group_real_locked(g->guid()); });
    if (targets.isEmpty() || all_locked)
        return;
    if (!wm_UserMgr::shared_mgr()->lock_password_md5().isEmpty()) {
        do_lock_groups(targets);
        return;
    }
    auto *d = m_delegate.get();
    if (!d)
        return;
    m_adding_lock = targets;
    d->groups_view_set_lock_password();
}

void wm_GroupsView::nc_lock_password_changed()
{
    if (!m_adding_lock)
        return;
    const wm_GroupList waiting = *m_adding_lock;
    m_adding_lock.reset();
    if (!wm_UserMgr::shared_mgr()->lock_password_md5().isEmpty())
        do_lock_groups(waiting, true);
}

void wm_GroupsView::do_lock_groups(const wm_GroupList &groups, bool announce)
{
    QStringList relock, to_server;
    for (const wm_GroupPtr &g : groups)
        (g->locked() ? relock : to_server).append(g->guid());
    auto *tree = wm_Groups::shared_groups();
    if (!relock.isEmpty()) {
        for (const QString &g : relock)
            tree->lock_group(g);
        tree->reload_groups([] {});
    }
    if (to_server.isEmpty()) {
        if (announce)
            wm_Alerts::show_result(window(), QStringLiteral("set_lock_password_succ"), false);
        return;
    }
    lock_on_server(to_server, announce, 0);
}

void wm_GroupsView::lock_on_server(const QStringList &guids, bool announce, int waits)
{
    QPointer<wm_GroupsView> self(this);
    auto failed = [self] {
        if (self)
            wm_Alerts::show_result(self->window(), QStringLiteral("lock_failed"), true);
    };
    // The server skips a group it does not know yet: a lock sent before the
    // group's upload would be lost, though answered as done; and a lock sent
    // beside a change of the group could be undone by the change's answer.
    const QSet<QString> to_upload = groups_still_to_upload();
    if (std::any_of(guids.begin(), guids.end(), [&](const QString &g) { return to_upload.contains(g); })) {
        if (waits >= k_upload_waits) {
            failed();
            return;
        }
        if (waits == 0)
            wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        QTimer::singleShot(k_upload_wait_ms, this,
                           [this, guids, announce, waits] { lock_on_server(guids, announce, waits + 1); });
        return;
    }
    send_lock_items(lock_items(guids, true), [self, guids, announce, failed](bool ok, bool conflict,
                                                                             const QVariantList &list) {
        if (ok) {
            wm_Groups::shared_groups()->set_groups(list);
            if (!all_locked_in(list, guids)) {
                // The server has a group no longer (or never took the lock).
                wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
                failed();
                return;
            }
            // Said once the server holds the lock, never before.
            if (announce && self)
                wm_Alerts::show_result(self->window(), QStringLiteral("set_lock_password_succ"), false);
            return;
        }
        if (conflict)
            wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        failed();
    });
}

// ---------------------------------------------------------------- unlock

void wm_GroupsView::unlock()
{
    unlock_groups(false);
}

void wm_GroupsView::unlock_group_from_context_menu()
{
    unlock_groups(true);
}

void wm_GroupsView::unlock_groups(bool from_context_menu)
{
    const wm_GroupList targets = get_will_apply_groups(from_context_menu);
    auto *tree = wm_Groups::shared_groups();
    const bool any_locked = std::any_of(targets.begin(), targets.end(),
                                        [tree](const wm_GroupPtr &g) { return tree->group_real_locked(g->guid()); });
    if (!any_locked)
        return;
    close_popovers();
    close_sheet_detail_panel();
    QStringList guids;
    for (const wm_GroupPtr &g : targets)
        guids.append(g->guid());
    if (auto *d = m_delegate.get())
        d->groups_view_unlock_groups(guids);
}

void wm_GroupsView::unlock_group(const wm_GroupPtr &group)
{
    if (!group || !wm_Groups::shared_groups()->group_real_locked(group->guid()))
        return;
    close_sheet_detail_panel();
    close_popovers();
    if (auto *d = m_delegate.get())
        d->groups_view_unlock_groups({group->guid()});
}

// ---------------------------------------------------------------- remove a lock

void wm_GroupsView::remove_lock_from_context_menu()
{
    auto *tree = wm_Groups::shared_groups();
    QStringList guids;
    // A real-locked group is unlocked first; only then may its lock go.
    for (const wm_GroupPtr &g : get_will_apply_groups(true)) {
        if (tree->group_can_remove_lock(g->guid()))
            guids.append(g->guid());
    }
    if (guids.isEmpty())
        return;
    close_sheet_detail_panel();
    QPointer<wm_GroupsView> self(this);
    send_lock_items(lock_items(guids, false), [self](bool ok, bool conflict, const QVariantList &list) {
        if (ok) {
            wm_Groups::shared_groups()->set_groups(list);
            if (self)
                wm_Alerts::show_result(self->window(), QStringLiteral("removelock_succ"), false);
            return;
        }
        if (conflict)
            wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        if (self)
            wm_Alerts::show_result(self->window(), QStringLiteral("removelock_failed"), true);
    });
}
