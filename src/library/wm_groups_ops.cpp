#include "library/wm_groups.h"
#include "library/wm_folder_ids.h"

#include "store/wm_db_groups.h"

#include <QTimer>

#include <algorithm>

namespace {

bool is_ext(const QString &guid) { return wm_FolderIds::is_external(guid); }

// Tree entries that are no stored row: a folder placed under one of them
// would be stored with a parent that does not exist.
bool is_virtual(const QString &guid)
{
    static const QSet<QString> entries = {QStringLiteral("all"), QStringLiteral("fav"), QStringLiteral("search"),
                                          QStringLiteral("-"), QStringLiteral("musing")};
    return entries.contains(guid);
}

// Rows a drop must never move or renumber (and so never mark for upload):
// the fixed folders, the virtual entries and external roots.
bool keeps_rank(const QString &guid)
{
    static const QSet<QString> fixed = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    return fixed.contains(guid) || is_virtual(guid) || is_ext(guid);
}

void sort_by_rank(wm_GroupList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const wm_GroupPtr &a, const wm_GroupPtr &b) { return a->rank() < b->rank(); });
}

} // namespace

QString wm_Groups::new_group(const QString &title, const QString &parent_guid, const QString &icon,
                             std::function<void()> block)
{
    // A folder on disk holds no library folders: the new one goes to the top level.
    const QString parent = is_ext(parent_guid) ? QString() : parent_guid;
    const qint64 rank = get_prefer_rank_of_parent(parent, true);
    const QString guid = wm_DBGroups::shared_db()->new_group(title, icon, parent, rank, 0);
    reload_groups_after_create_new_gropu(std::move(block));
    return guid;
}

bool wm_Groups::update_parent(const wm_GroupPtr &g, const QString &parent, qint64 rank, bool save_original)
{
    if (!g || is_ext(g->guid()) || is_ext(parent) || parent == g->guid())
        return false;
    // Moving a folder under its own descendant would detach a loop from the tree.
    if (!parent.isEmpty() && is_self_or_descendant(parent, g->guid()))
        return false;
    if (is_trash_group(parent) && !g->children().isEmpty()) {
        QSet<QString> visited{g->guid()};
        move_locked_children(g, g->parent_guid(), visited);
    }
    if (save_original) {
        const QString old_parent = g->parent_guid();
        g->set_place(parent, old_parent, g->rank());
    }
    else
        g->set_place(parent, parent, rank);
    set_group_rank(g, rank);
    wm_DBGroups::shared_db()->update_group_parent(parent, rank, g->original_parent(), g->original_rank(),
                                                  g->guid());
    return true;
}

void wm_Groups::move_locked_children(const wm_GroupPtr &g, const QString &target, QSet<QString> &visited)
{
    if (is_ext(g->guid()))
        return;
    const wm_GroupList children = g->children();
    for (const auto &c : children) {
        if (visited.contains(c->guid()))
            continue;
        visited.insert(c->guid());
        if (group_real_locked(c->guid()))
            update_parent(c, target, 0, false);
        if (!c->children().isEmpty())
            move_locked_children(c, target, visited);
    }
}

qint64 wm_Groups::get_prefer_rank_of_parent(const QString &parent, bool for_max) const
{
    wm_GroupList siblings = m_groups;
    if (!parent.isEmpty() && m_nodes.contains(parent))
        siblings = m_nodes.value(parent)->children();
    qint64 best = 500;
    bool any = false;
    for (const auto &g : siblings) {
        if (g->guid() == QStringLiteral("2") && g->rank() == 1)
            continue;
        any = true;
        best = for_max ? std::max(best, g->rank()) : std::min(best, g->rank());
    }
    if (!any)
        return for_max ? 501 : 499;
    return for_max ? best + 1 : best - 1;
}

void wm_Groups::sort_top_level()
{
    static const QStringList first = {QStringLiteral("search"), QStringLiteral("-"), QStringLiteral("all"),
                                      QStringLiteral("fav"),    QStringLiteral("0"), QStringLiteral("1")};
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const wm_GroupPtr &a, const wm_GroupPtr &b) {
        const bool fa = first.contains(a->guid()), fb = first.contains(b->guid());
        if (fa != fb)
            return fa;
        if (fa)
            return false;
        return a->rank() < b->rank();
    });
}

void wm_Groups::move_groups(const QStringList &ids, const wm_GroupPtr &target, qint64 position,
                            std::function<void(const QList<wm_GroupChanges> &)> block)
{
    // Folders on disk neither move nor take library folders in; the virtual
    // entries hold no folders.
    if (target && (is_ext(target->guid()) || is_virtual(target->guid())))
        return;
    deselect_all_groups();
    const QString target_id = target ? target->guid() : QString();
    QStringList moving;
    for (const auto &id : remove_locked(remove_children(ids))) {
        // Only folders of the tree move: an unknown id would count as a
        // moving folder and renumber the siblings for a drop that moves
        // nothing; fixed and virtual entries never change place.
        if (!m_nodes.contains(id) || keeps_rank(id))
            continue;
        // A folder dropped onto itself or into its own subtree stays put.
        if (!target_id.isEmpty() && is_self_or_descendant(target_id, id))
            continue;
        moving.append(id);
    }
    if (target)
        set_group_expanded(target, true);
    wm_GroupList siblings;
    if (target)
        siblings = target->children();
    else
        siblings = m_groups;
    const qint64 n = moving.size();
    qint64 start = 500;
    bool changed = false;
    if (siblings.isEmpty() || moving.isEmpty()) {
        start = 500;
    } else if (position <= 0) {
        start = get_prefer_rank_of_parent(target_id, false) - n;
    } else {
        for (qint64 i = 0; i < siblings.size(); ++i) {
            const auto &s = siblings.at(i);
            if (keeps_rank(s->guid()))
                continue;
            set_group_rank(s, i < position ? i : n + 501 + (i - position));
        }
        changed = true;
    }
    QList<wm_GroupChanges> records;
    qint64 handled = 0;
    for (const auto &id : moving) {
        const auto g = m_nodes.value(id);
        if (!g)
            continue;
        const qint64 r = start + handled++;
        set_group_selected(g, true);
        if (g->parent_guid() == target_id) {
            if (position >= 0) {
                set_group_rank(g, r);
                changed = true;
            }
            const qint64 from = get_group_position_in_brothers(g);
            wm_GroupList &list = target ? target->children() : m_groups;
            if (target)
                sort_by_rank(list);
            else
                sort_top_level();
            records.append({target, from, target, list.indexOf(g)});
            continue;
        }
        const qint64 from = get_group_position_in_brothers(g);
        const auto old_parent = m_nodes.value(g->parent_guid());
        if (!update_parent(g, target_id, r, is_trash_group(target_id)))
            continue;
        if (old_parent)
            old_parent->children().removeAll(g);
        else
            m_groups.removeAll(g);
        qint64 to = 0;
        if (target) {
            target->children().append(g);
            sort_by_rank(target->children());
            to = target->children().indexOf(g);
        } else {
            m_groups.append(g);
            sort_top_level();
            to = m_groups.indexOf(g);
        }
        records.append({old_parent, from, target, to});
        changed = true;
    }
    if (!changed)
        return;
    if (block)
        block(records);
    const QSet<QString> unlocked = m_unlocked_groups;
    QTimer::singleShot(250, this, [this, unlocked] { load_groups(true, unlocked, false); });
}

void wm_Groups::empty_trash(bool select_trash, std::function<void()> block)
{
    wm_DBGroups::shared_db()->empty_trash(select_trash);
    reload_groups(std::move(block));
}

void wm_Groups::delete_groups(const QStringList &ids, std::function<void()> block)
{
    // Folders on disk are removed as such, never as library folders. The
    // fixed folders are never deleted (deleting the inbox would take every
    // sheet in it along), and a really locked folder needs its password
    // first: it stays, and so does each really locked folder inside a
    // deleted one, which moves to that folder's parent as when it is
    // trashed. Inside the trash no lock holds, so there all goes.
    QStringList stored;
    for (const auto &id : remove_locked(remove_children(ids))) {
        if (keeps_rank(id))
            continue;
        if (const auto g = m_nodes.value(id); g && !g->children().isEmpty()) {
            QSet<QString> visited{id};
            move_locked_children(g, g->parent_guid(), visited);
        }
        stored.append(id);
    }
    if (!stored.isEmpty())
        wm_DBGroups::shared_db()->mark_delete_groups(stored);
    reload_groups(std::move(block));
}

QStringList wm_Groups::remove_children(const QStringList &ids) const
{
    QStringList out;
    for (const auto &id : ids)
        if (!is_the_group_a_child_of(id, ids))
            out.append(id);
    return out;
}

wm_GroupList wm_Groups::remove_children_groups(const wm_GroupList &groups) const
{
    QStringList ids;
    for (const auto &g : groups)
        ids.append(g->guid());
    wm_GroupList out;
    for (const auto &g : groups)
        if (!is_the_group_a_child_of(g->guid(), ids))
            out.append(g);
    return out;
}

QStringList wm_Groups::remove_locked(const QStringList &ids) const
{
    QStringList out;
    for (const auto &id : ids)
        if (!group_real_locked(id))
            out.append(id);
    return out;
}

wm_GroupList wm_Groups::remove_locked_groups(const wm_GroupList &groups) const
{
    wm_GroupList out;
    for (const auto &g : groups)
        if (!group_real_locked(g->guid()))
            out.append(g);
    return out;
}

bool wm_Groups::group_real_locked(const QString &guid) const
{
    const auto g = m_nodes.value(guid);
    return g && g->locked() && !m_unlocked_groups.contains(guid) && !is_trash_group(guid);
}

bool wm_Groups::group_in_real_locked(const QString &guid) const
{
    return self_or_ancestor_matches(guid, [this](const QString &id) { return group_real_locked(id); });
}

bool wm_Groups::group_can_remove_lock(const QString &guid) const
{
    const auto g = m_nodes.value(guid);
    return g && g->locked() && m_unlocked_groups.contains(guid) && !is_trash_group(guid);
}

QStringList wm_Groups::get_all_real_locked_groups() const
{
    // The shown tree's locks, as group_real_locked answers them, not the
    // store's: the store holds a lock from its write, the tree from the
    // publication of a build that read it. A tree built just before the
    // write and shown after it then listed the group as open while this
    // answered it locked, and the list was not asked for again when the
    // tree with the lock came.
    QStringList out;
    if (m_groups.isEmpty()) {
        // No tree yet: the store is all there is to go by.
        for (const auto &id : wm_DBGroups::shared_db()->get_locked_groups())
            if (!m_unlocked_groups.contains(id) && !is_trash_group(id))
                out.append(id);
        return out;
    }
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        if (group_real_locked(it.key()))
            out.append(it.key());
    return out;
}
