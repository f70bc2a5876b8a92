#pragma once

#include "library/wm_group.h"

#include <QPointer>

class QAction;

// Owner of the menu items. For now only the items the settings store keeps in
// step: the three appearance items and the typewriter-mode item. Items that
// have not been built yet are skipped; the state is remembered and applied
// when they are registered.
class wm_MenuMgr
{
public:
    static wm_MenuMgr *shared_mgr();

    // Checks the light item for 1, the dark item for 2 and the follow-the-
    // system item for anything else; unchecks the other two. GUI thread.
    void update_theme_mode(qint64 mode);
    // Checks the typewriter-mode item when the setting is on. GUI thread.
    void update_typewriter_mode_menu();

    // Registers the items once the menu bar is built (any may be null).
    void set_theme_mode_items(QAction *follow_system, QAction *light, QAction *dark);
    void set_typewriter_mode_item(QAction *item);

    // ---- the groups tree's context menu (wm_menu_mgr_groups.cpp) ----
    // The items of the groups tree's context menu, handed over once it is built.
    void set_group_context_menu(QAction *new_group, QAction *new_sibling_group, QAction *new_subgroup,
                                QAction *edit_group, QAction *sort_group, QAction *del_group,
                                QAction *del_external_folder, QAction *empty_trash, QAction *putback,
                                QAction *erase, QAction *hide, QAction *lock, QAction *unlock,
                                QAction *remove_lock, QAction *show_in_finder, QAction *add_external_folder,
                                QAction *group_overview, QAction *group_export);
    void set_group_sort_menu(QAction *manually, QAction *title, QAction *modification, QAction *creation);
    // Titles the sort submenu's first item and checks the item of the group's
    // sort type.
    void update_group_sort(const wm_GroupPtr &group);
    // Shows, enables and titles the context menu's items for the groups a
    // command would apply to.
    void update_group_context(const wm_GroupList &groups);

    // The mode last passed to update_theme_mode.
    qint64 checked_theme_mode() const { return m_theme_mode; }

private:
    wm_MenuMgr() = default;

    qint64 m_theme_mode = 0;
    QPointer<QAction> m_system_item;
    QPointer<QAction> m_light_item;
    QPointer<QAction> m_dark_item;
    QPointer<QAction> m_typewriter_item;

    // group sort submenu
    QPointer<QAction> m_sort_group_manully, m_sort_group_title, m_sort_group_modification, m_sort_group_creation;
    // groups-tree context menu
    QPointer<QAction> m_new_group_menu, m_new_sibling_group_menu, m_new_subgroup_menu, m_edit_group_menu,
        m_sort_menu, m_lock_group_menu, m_unlock_group_menu, m_remove_lock_menu, m_del_group_menu,
        m_del_external_folder_menu, m_empty_trash_menu, m_putback_menu, m_erase_menu, m_hide_group_menu,
        m_show_in_finder_menu, m_add_external_folder_menu, m_group_overview_menu, m_group_export_menu;
};
