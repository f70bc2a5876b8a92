// The groups tree's context menu and its sort submenu: which items the
// groups at hand offer.
#include "app/wm_menu_mgr.h"

#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "sync/wm_user_mgr.h"

#include <QAction>

namespace {

void show(const QPointer<QAction> &item, bool visible)
{
    // The pointer is null before registration and again once the action is deleted, so a menu torn
    // down early does no harm here.
    if (item)
        item->setVisible(visible);
}

void check(const QPointer<QAction> &item, bool on)
{
    if (item) {
        // Only a checkable action shows a check mark, so this comes before the checked state is
        // set.
        item->setCheckable(true);
        item->setChecked(on);
    }
}

} // namespace

void wm_MenuMgr::set_group_context_menu(QAction *new_group, QAction *new_sibling_group, QAction *new_subgroup,
                                        QAction *edit_group, QAction *sort_group, QAction *del_group,
                                        QAction *del_external_folder, QAction *empty_trash, QAction *putback,
                                        QAction *erase, QAction *hide, QAction *lock, QAction *unlock,
                                        QAction *remove_lock, QAction *show_in_finder, QAction *add_external_folder,
                                        QAction *group_overview, QAction *group_export)
{
    m_new_group_menu = new_group;
    m_new_sibling_group_menu = new_sibling_group;
    m_new_subgroup_menu = new_subgroup;
    m_edit_group_menu = edit_group;
    m_sort_menu = sort_group;
    m_del_group_menu = del_group;
    m_del_external_folder_menu = del_external_folder;
    m_empty_trash_menu = empty_trash;
    m_putback_menu = putback;
    m_erase_menu = erase;
    m_hide_group_menu = hide;
    m_lock_group_menu = lock;
    m_unlock_group_menu = unlock;
    m_remove_lock_menu = remove_lock;
    m_show_in_finder_menu = show_in_finder;
    m_add_external_folder_menu = add_external_folder;
    m_group_overview_menu = group_overview;
    m_group_export_menu = group_export;
}

void wm_MenuMgr::set_group_sort_menu(QAction *manually, QAction *title, QAction *modification, QAction *creation)
{
    m_sort_group_manully = manually;
    m_sort_group_title = title;
    m_sort_group_modification = modification;
    m_sort_group_creation = creation;
}

void wm_MenuMgr::update_group_sort(const wm_GroupPtr &group)
{
    // Without a group the submenu keeps its last title and check marks.
    if (!group)
        return;
    if (m_sort_group_manully) {
        m_sort_group_manully->setText(wm_localized(wm_FolderIds::is_external(group->guid())
                                                       ? QStringLiteral("default")
                                                       : QStringLiteral("sort_manually")));
    }
    const qint64 st = group->sort_type();
    check(m_sort_group_title, st == 1);
    check(m_sort_group_modification, st == 2);
    check(m_sort_group_creation, st == 3);
    // Manual order takes whatever the three tests above leave over, so one sort type checks one
    // item: type 2 checks modification, while 0 or 7 checks manual.
    check(m_sort_group_manully, st != 1 && st != 2 && st != 3);
}

// Works in two passes: all the items are hidden, then the flags that check_groups gathers for the
// selection switch some back on. The if chain picks the structural items, where the first matching
// branch wins, and the lines after it decide overview, export and the lock items independently of
// that branch.
void wm_MenuMgr::update_group_context(const wm_GroupList &groups)
{
    auto *tree = wm_Groups::shared_groups();
    // Enabling depends on the tree as a whole, not on the selection; whether the item is visible
    // at all is decided further down.
    if (m_empty_trash_menu)
        m_empty_trash_menu->setEnabled(tree->has_trashed_groups());
    // The title ends in "..." while no lock password is stored, and is plain once there is one.
    if (m_lock_group_menu) {
        const QString title = wm_localized(QStringLiteral("menu_lock_folder"));
        m_lock_group_menu->setText(wm_UserMgr::shared_mgr()->lock_password_md5().isEmpty()
                                       ? QStringLiteral("%1...").arg(title)
                                       : title);
    }

    const QList<QPointer<QAction>> structural = {
        m_new_group_menu,    m_new_sibling_group_menu, m_new_subgroup_menu, m_edit_group_menu,
        m_sort_menu,         m_del_group_menu,         m_del_external_folder_menu, m_hide_group_menu,
        m_empty_trash_menu,  m_putback_menu,           m_erase_menu,        m_add_external_folder_menu,
        m_show_in_finder_menu};
    const QList<QPointer<QAction>> others = {m_lock_group_menu, m_unlock_group_menu, m_remove_lock_menu,
                                             m_group_overview_menu, m_group_export_menu};
    // Hiding everything first lets the branches below name only what they show; an item from the
    // previous selection would otherwise stay visible.
    for (const auto &item : structural)
        show(item, false);
    for (const auto &item : others)
        show(item, false);

    // With nothing selected only these two items appear, and no other path shows them. The return
    // also keeps groups.first() below from running on an empty list.
    if (groups.isEmpty()) {
        show(m_new_group_menu, true);
        show(m_add_external_folder_menu, true);
        return;
    }

    QStringList ids;
    for (const wm_GroupPtr &g : groups)
        ids.append(g->guid());
    wm_GroupCheck c;
    tree->check_groups(ids, c);
    const qsizetype n = groups.size();
    const wm_GroupPtr &first = groups.first();

    // The type of the first group decides here; an external folder further back in the selection
    // falls to the next branch. A single root folder gets subgroup, sort, delete and
    // show-in-finder; a single folder below a root gets edit in place of delete; two or more get
    // only the subgroup item.
    if (c.has_ext && wm_FolderIds::is_external(first->guid())) {
        const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(first);
        // If the cast fails the folder counts as not being a root, which offers edit and not
        // delete.
        const bool root = folder && folder->root();
        show(m_new_subgroup_menu, true);
        show(m_edit_group_menu, n == 1 && !root);
        show(m_sort_menu, n == 1);
        show(m_del_external_folder_menu, n == 1 && root);
        show(m_show_in_finder_menu, n == 1);
    } else if (c.has_ext) {
        // an external folder behind other groups: no structural item
    } else if (!c.has_normal && !c.has_trash && !c.has_trashed && (c.has_guide || c.has_fav)) {
        // This branch has to stand before the next one, which also matches guide and favourite
        // entries but shows nothing for them.
        show(m_hide_group_menu, true);
    } else if (c.has_search || c.has_all || c.has_guide || c.has_sep || c.has_fav || c.has_musing) {
        // virtual entries offer no structural item
    } else if (c.has_trash && !c.has_inbox && !c.has_trashed && !c.has_normal) {
        // From here on each branch wants its kind alone among inbox, trash, trashed and normal
        // groups. A mixed selection, such as inbox plus a normal group, matches none and gets no
        // structural item.
        show(m_empty_trash_menu, true);
    } else if (c.has_trashed && !c.has_inbox && !c.has_trash && !c.has_normal) {
        show(m_putback_menu, true);
        show(m_erase_menu, true);
    } else if (c.has_inbox && !c.has_trash && !c.has_trashed && !c.has_normal) {
        show(m_sort_menu, true);
    } else if (c.has_normal && !c.has_inbox && !c.has_trash && !c.has_trashed) {
        // Items that act on one group need a selection of one that is not locked. Two normal
        // groups, not all locked, leave only delete.
        const bool single = n == 1 && !c.all_locked;
        show(m_new_sibling_group_menu, single);
        show(m_new_subgroup_menu, single);
        show(m_edit_group_menu, single);
        show(m_sort_menu, single);
        show(m_del_group_menu, !c.all_locked);
    }

    // Any one of these kinds in the selection removes all three lock items, even when normal
    // groups are selected with it.
    const bool special = c.has_search || c.has_all || c.has_fav || c.has_inbox || c.has_guide || c.has_trash ||
                         c.has_trashed || c.has_ext || c.has_musing;
    // Differs from the list above: the inbox is absent, so it keeps overview and export though it
    // has no lock items, while a locked group or a separator rules both out.
    const bool no_overview = c.has_ext || c.has_locked || c.has_search || c.has_all || c.has_sep ||
                             c.has_guide || c.has_fav || c.has_musing || c.has_trash || c.has_trashed;
    show(m_group_overview_menu, !no_overview);
    show(m_group_export_menu, !no_overview);
    show(m_lock_group_menu, c.has_unlocked && !special);
    show(m_unlock_group_menu, c.has_locked && !special);
    // Lock and unlock can show together when the selection holds both kinds, but removing a lock
    // waits until no selected group is locked.
    show(m_remove_lock_menu, c.has_removeable_lock && !c.has_locked && !special);
}
