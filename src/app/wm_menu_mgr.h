#pragma once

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

    // The mode last passed to update_theme_mode.
    qint64 checked_theme_mode() const { return m_theme_mode; }

private:
    wm_MenuMgr() = default;

    qint64 m_theme_mode = 0;
    QPointer<QAction> m_system_item;
    QPointer<QAction> m_light_item;
    QPointer<QAction> m_dark_item;
    QPointer<QAction> m_typewriter_item;
};
