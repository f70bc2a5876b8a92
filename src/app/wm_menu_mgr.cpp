/*
 * Keeps checkable menu items in step with the theme mode and the typewriter setting. An update
 * touches only the items registered by then, and registering items applies the state again, so the
 * two may come in either order.
 */
#include "app/wm_menu_mgr.h"

#include "store/wm_options.h"

#include <QAction>

wm_MenuMgr *wm_MenuMgr::shared_mgr()
{
    static wm_MenuMgr mgr;
    return &mgr;
}

void wm_MenuMgr::update_theme_mode(qint64 mode)
{
    m_theme_mode = mode;
    if (m_light_item)
        m_light_item->setChecked(mode == 1);
    if (m_dark_item)
        m_dark_item->setChecked(mode == 2);
    if (m_system_item)
        m_system_item->setChecked(mode != 1 && mode != 2);
}

void wm_MenuMgr::update_typewriter_mode_menu()
{
    if (m_typewriter_item)
        m_typewriter_item->setChecked(wm_Options::shared_options()->typewriter_mode());
}

void wm_MenuMgr::set_theme_mode_items(QAction *follow_system, QAction *light, QAction *dark)
{
    m_system_item = follow_system;
    m_light_item = light;
    m_dark_item = dark;
    // Replays the remembered mode, because an update made before registration had no items to
    // check.
    update_theme_mode(m_theme_mode);
}

void wm_MenuMgr::set_typewriter_mode_item(QAction *item)
{
    m_typewriter_item = item;
    update_typewriter_mode_menu();
}
