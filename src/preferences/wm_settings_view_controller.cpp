#include "preferences/wm_settings_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "ui/themes/wm_colors.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace {

struct Pane
{
    QString short_name;
    QString title_key;
    wm_SettingsViewController::PaneFactory factory;
};

QList<Pane> &panes()
{
    static QList<Pane> list;
    return list;
}

} // namespace

void wm_SettingsViewController::register_pane(const QString &short_name, const QString &title_key,
                                              PaneFactory factory)
{
    for (Pane &p : panes())
        if (p.short_name == short_name) {
            p = {short_name, title_key, std::move(factory)};
            return;
        }
    panes().append({short_name, title_key, std::move(factory)});
}

wm_SettingsViewController::wm_SettingsViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(wm_localized(QStringLiteral("preferences")));
    resize(720, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);
    for (const Pane &p : panes()) {
        wm_SettingsSingleTabViewController *pane = p.factory ? p.factory() : nullptr;
        if (!pane)
            continue;
        pane->setObjectName(p.short_name);
        pane->view_did_load();
        m_tabs->addTab(pane, wm_localized(p.title_key));
    }
    wm_NaviMgr::shared_mgr()->set_cur_settings_vc(this);
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

wm_SettingsViewController::~wm_SettingsViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    if (wm_NaviMgr::shared_mgr()->cur_settings_vc<QObject>() == this)
        wm_NaviMgr::shared_mgr()->set_cur_settings_vc(nullptr);
}

void wm_SettingsViewController::theme_changed()
{
    wm_Colors::shared_color()->set_appearance_for_view(this);
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto *pane = qobject_cast<wm_SettingsSingleTabViewController *>(m_tabs->widget(i)))
            pane->theme_changed();
}

wm_SettingsSingleTabViewController *wm_SettingsViewController::pane(const QString &short_name) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == short_name)
            return qobject_cast<wm_SettingsSingleTabViewController *>(m_tabs->widget(i));
    return nullptr;
}

void wm_SettingsViewController::select(const QString &short_name)
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == short_name) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    if (m_tabs->count())
        m_tabs->setCurrentIndex(0);
}

void wm_SettingsViewController::show_window(QWidget *main_window)
{
    if (main_window) {
        const QRect m = main_window->frameGeometry();
        move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 4);
    }
    show();
    raise();
    activateWindow();
}
