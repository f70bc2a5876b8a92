#include "preferences/wm_settings_single_tab_view_controller.h"

#include "platform/wm_notification_center.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>

wm_SettingsSingleTabViewController::wm_SettingsSingleTabViewController(QWidget *parent) : wm_BaseView(parent) {}

wm_SettingsSingleTabViewController::~wm_SettingsSingleTabViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

void wm_SettingsSingleTabViewController::view_did_load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_last_size = QSize();
    _view_did_load();
}

void wm_SettingsSingleTabViewController::theme_changed()
{
    update();
    _theme_changed();
}

void wm_SettingsSingleTabViewController::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    if (m_loaded && size() != m_last_size) {
        m_last_size = size();
        _place_controls();
    }
}

void wm_SettingsSingleTabViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->window_background());
}
