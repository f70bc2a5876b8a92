/*
 * Runs the preferences window: it builds the tabs, gives them the theme's colours, fits the
 * window's height to the current tab and commits the panes on closing. Construction walks a fixed
 * table of tabs and takes each pane from a local factory or, failing that, from the registered
 * ones, so register_pane has to be called before the window is created. The position each tab
 * received is kept in an index member, and selection, heights and placement all go through those
 * members. The window has a fixed size at rest; code that resizes it lifts the limits first and
 * restores them afterwards.
 */
#include "preferences/wm_settings_view_controller.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A pane supplied from outside. A title key that is not empty replaces the label from the tab
// table.
struct Registered
{
    QString short_name;
    QString title_key;
    wm_SettingsViewController::PaneFactory factory;
};

// A static inside a function is created on the first call, so panes can be registered even while
// other globals are still being initialised.
QList<Registered> &registered()
{
    static QList<Registered> list;
    return list;
}

// One tab of the window, in tab order.
struct TabSpec
{
    // Also becomes the pane's object name, by which pane() finds it.
    const char *short_name;
    const char *label_key;
    // The base name of the image; theme_changed appends "_w" to it for dark themes.
    const char *icon;
    bool needs_sign_in;
};

constexpr int k_resize_ms = 200;

// The window's own panes; the others are registered.
wm_SettingsSingleTabViewController *make_own_pane(const QString &short_name)
{
    // These names win over the registry: a factory registered under one of them is not asked. Null
    // sends the caller to the registered panes.
    if (short_name == QLatin1String("gen"))
        return new wm_SettingsStylesViewController;
    if (short_name == QLatin1String("adv"))
        return new wm_SettingsShowViewController;
    if (short_name == QLatin1String("the"))
        return new wm_SettingsThemeViewController;
    if (short_name == QLatin1String("sto"))
        return new wm_SettingsStorageViewController;
    return nullptr;
}

} // namespace

void wm_SettingsViewController::register_pane(const QString &short_name, const QString &title_key,
                                              PaneFactory factory)
{
    // A known name is replaced in place, so the list holds each name once. The order of
    // registration does not affect the tabs, and a name absent from the tab table gets none.
    for (Registered &r : registered())
        if (r.short_name == short_name) {
            r = {short_name, title_key, std::move(factory)};
            return;
        }
    registered().append({short_name, title_key, std::move(factory)});
}

wm_SettingsViewController::wm_SettingsViewController(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("settings_tabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(false);
    // The tabs share the window's width, like a toolbar of panes.
    m_tabs->tabBar()->setExpanding(true);
    layout->addWidget(m_tabs);
    m_resize = new QPropertyAnimation(this, "geometry", this);
    m_resize->setDuration(k_resize_ms);
    // The user does not resize the window; only a tab change does.
    connect(m_resize, &QPropertyAnimation::finished, this, [this] { setFixedSize(size()); });
    resize(k_content_width, k_general_height + m_tabs->tabBar()->sizeHint().height());
    // Comes last because it fills m_tabs, which has to exist by then.
    view_did_load();
}

wm_SettingsViewController::~wm_SettingsViewController()
{
    // The observer captures this window, so it must not outlive it.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    // Covers a window destroyed without being closed. The comparison leaves the entry alone if
    // another window has taken it over.
    if (wm_NaviMgr::shared_mgr()->cur_settings_vc<QObject>() == this)
        wm_NaviMgr::shared_mgr()->set_cur_settings_vc(nullptr);
}

namespace {

// The rows must stay in the same order as the fields array in view_did_load, which is indexed by
// row. A new row needs an index member at the same place there, or the loop reads past the end of
// that array.
const TabSpec k_tabs[] = {
    {"gen", "settings_general", "settings_general", false},
    {"adv", "settings_adv", "settings_show", false},
    {"the", "theme", "settings_theme", true},
    {"sto", "settings_space", "settings_storage", true},
    {"pri", "settings_privacy", "settings_privacy", false},
    {"pub", "share", "settings_publish", false},
    {"acc", "settings_account", "settings_account", true},
};

} // namespace

void wm_SettingsViewController::view_did_load()
{
    if (m_loaded)
        return;
    // Set before the tabs exist because set_default_select, called further down, does nothing
    // while it is false.
    m_loaded = true;
    wm_APIScheduler *scheduler = wm_APIScheduler::shared_scheduler();
    scheduler->set_need_sync_settings();
    scheduler->set_need_sync_username();
    wm_NaviMgr::shared_mgr()->set_cur_settings_vc(this);
    setWindowTitle(wm_localized(QStringLiteral("preferences")));

    // Pairs each row of the tab table with the member that receives its position. Skipped tabs
    // move the later ones up: signed out, with all other panes built, "pri" is at 2 and "pub" at
    // 3, while "the", "sto" and "acc" hold -1.
    qint64 *fields[] = {&m_gen_index, &m_adv_index, &m_tme_index, &m_sto_index,
                        &m_pri_index, &m_pub_index, &m_acc_index};
    // Read once, so all tabs are decided from the same state.
    const bool signed_in = wm_SignInState::signed_in();
    for (int i = 0; i < int(std::size(k_tabs)); ++i) {
        const TabSpec &spec = k_tabs[i];
        *fields[i] = -1;
        if (spec.needs_sign_in && !signed_in)
            continue;
        const QString name = QString::fromLatin1(spec.short_name);
        QString label_key = QString::fromLatin1(spec.label_key);
        wm_SettingsSingleTabViewController *pane = make_own_pane(name);
        if (!pane) {
            for (const Registered &r : registered())
                if (r.short_name == name && r.factory) {
                    pane = r.factory();
                    if (!r.title_key.isEmpty())
                        label_key = r.title_key;
                }
        }
        // No factory supplied this pane, so its index stays -1.
        if (!pane)
            continue;
        pane->setObjectName(name);
        // The pane builds its controls before it becomes a page. addTab then makes it a descendant
        // of the tab widget, which deletes it with the window.
        pane->view_did_load();
        *fields[i] = m_tabs->addTab(pane, wm_localized(label_key));
        // The icon's name travels with the tab, so theme_changed can load the matching variant
        // without knowing which pane the tab belongs to.
        m_tabs->tabBar()->setTabData(int(*fields[i]), QString::fromLatin1(spec.icon));
    }
    theme_changed();
    // Selected before the signal is connected, so this first choice does not reach tab_changed.
    set_default_select(m_default_select);
    connect(m_tabs, &QTabWidget::currentChanged, this, &wm_SettingsViewController::tab_changed);
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

qint64 wm_SettingsViewController::index_from_name(const QString &name) const
{
    if (name == QLatin1String("gen"))
        return m_gen_index;
    if (name == QLatin1String("adv"))
        return m_adv_index;
    if (name == QLatin1String("pub"))
        return m_pub_index;
    if (name == QLatin1String("sto"))
        return m_sto_index;
    if (name == QLatin1String("pri"))
        return m_pri_index;
    if (name == QLatin1String("acc"))
        return m_acc_index;
    if (name == QLatin1String("the"))
        return m_tme_index;
    // An unknown or empty name means the first tab, unlike the -1 of a known pane that has none.
    return 0;
}

void wm_SettingsViewController::set_default_select(const QString &name)
{
    // Stored even when there is nothing to select yet; show_window also reads it to choose the
    // first frame.
    m_default_select = name;
    if (!m_loaded || m_tabs->count() == 0)
        return;
    // A pane without a tab (signed out, not built) shows the first tab: the
    // tab widget never sees -1.
    const qint64 index = index_from_name(name);
    m_tabs->setCurrentIndex(index < 0 || index >= m_tabs->count() ? 0 : int(index));
}

wm_SettingsSingleTabViewController *wm_SettingsViewController::pane(const QString &short_name) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->objectName() == short_name)
            return qobject_cast<wm_SettingsSingleTabViewController *>(m_tabs->widget(i));
    return nullptr;
}

QList<wm_SettingsSingleTabViewController *> wm_SettingsViewController::panes() const
{
    QList<wm_SettingsSingleTabViewController *> list;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (auto *p = qobject_cast<wm_SettingsSingleTabViewController *>(m_tabs->widget(i)))
            list << p;
    return list;
}

// Compares against the actual positions, which depend on the tabs that were built. Index members
// of absent panes are -1 and cannot match a real position; passing -1 would match the first absent
// pane, so tab_changed filters out negative values.
int wm_SettingsViewController::content_height_for_index(qint64 index) const
{
    if (index == m_gen_index)
        return k_general_height;
    if (index == m_adv_index)
        return int(advanced_settings_height());
    if (index == m_pub_index)
        return k_publish_height;
    if (index == m_sto_index)
        return k_storage_height;
    if (index == m_pri_index)
        return k_privacy_height;
    if (index == m_tme_index)
        return k_theme_height;
    if (index == m_acc_index)
        return k_account_height;
    return k_general_height;
}

void wm_SettingsViewController::theme_changed()
{
    wm_Colors *colors = wm_Colors::shared_color();
    // For a dark theme "settings_theme" becomes "settings_theme_w".
    const QString suffix = colors->is_dark_theme() ? QStringLiteral("_w") : QString();
    QTabBar *bar = m_tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const QImage icon = wm_Colors::load_image(bar->tabData(i).toString() + suffix);
        bar->setTabIcon(i, QIcon(QPixmap::fromImage(icon)));
    }
    for (wm_SettingsSingleTabViewController *p : panes())
        p->theme_changed();
    // The appearance's palette with every role named, set on the window and
    // again on the tab widget. The tab bar's style sheet makes Qt stop handing
    // palette changes from the window down to the tab widget and the panes,
    // and the desktop's own palette names no role, which would leave them the
    // application palette of the appearance the program started in: buttons
    // and check boxes kept the old theme's colours after a switch.
    QPalette pal = wm_SystemAppearance::shared()->palette_for(colors->get_appearance_name() == WM_APPEARANCE_DARK);
    for (int g = 0; g < int(QPalette::NColorGroups); ++g)
        for (int r = 0; r < int(QPalette::NColorRoles); ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            // NoRole lies within the counted range but names no colour.
            if (role != QPalette::NoRole)
                pal.setBrush(group, role, pal.brush(group, role));
        }
    // These two colours follow the theme and not just its light or dark appearance; without a
    // group argument they apply to all colour groups.
    pal.setColor(QPalette::Window, colors->settings_tab_background());
    pal.setColor(QPalette::WindowText, colors->text());
    setPalette(pal);
    m_tabs->setPalette(pal);
    setAutoFillBackground(true);
    // The tabs sit on the window's own background, the selected one
    // underlined in the selection colour, in every theme alike. The style
    // sheet stays on the tab bar: on the tab widget it would reach into the
    // panes and override the colours they set.
    m_tabs->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 6px 12px 5px 12px;"
                       " border: none; border-bottom: 2px solid transparent; }"
                       "QTabBar::tab:selected { border-bottom: 2px solid %2; }"
                       "QTabBar::tab:hover:!selected { background: %3; }")
            .arg(colors->text().name(QColor::HexArgb),
                 colors->sheet_card_selected_focused_background().name(QColor::HexArgb),
                 colors->group_button_highlight_background().name(QColor::HexArgb)));
}

void wm_SettingsViewController::show_window(QWidget *main_window)
{
    if (!main_window)
        main_window = wm_NaviMgr::shared_mgr()->main_window();
    if (main_window) {
        // The frame's height and its distance from the main window's bottom
        // edge follow the pane it opens on.
        const QRect m = main_window->frameGeometry();
        // Treats a pane without a tab like the first tab, which is also what set_default_select
        // shows for it.
        const qint64 index = std::max<qint64>(0, index_from_name(m_default_select));
        int h = 540;
        // For a main window at y = 0 and 900 high, this gives 318.75 and a top edge at 900 -
        // 318.75 - 540, rounded to 41. The theme pane gets 162.5 - 160 = 2.5 and a top edge at 98.
        double from_bottom = (m.height() - 390) / 1.6;
        if (index == m_pub_index) {
            h = 420;
            from_bottom = (m.height() - 490) / 1.6 + 70;
        } else if (index == m_tme_index) {
            h = 800;
            from_bottom = (m.height() - 640) / 1.6 - 160;
        }
        const int x = int(std::lround(m.x() + (m.width() - k_content_width) * 0.5));
        const int y = int(std::lround(m.y() + m.height() - from_bottom - h));
        // An earlier setFixedSize would clamp the resize below, so both limits are lifted first.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(k_content_width, h);
        move(x, y);
    }
    // Locks the size again. When there is no main window at all, this keeps the size set in the
    // constructor.
    setFixedSize(size());
    show();
    raise();
    activateWindow();
}

void wm_SettingsViewController::tab_changed(int index)
{
    // The selection made while loading resizes nothing.
    if (index < 0 || !isVisible())
        return;
    // Taken from the current geometry, so a tab change in the middle of an animation continues
    // from where the window is.
    const QRect from = geometry();
    const int h = content_height_for_index(index) + m_tabs->tabBar()->sizeHint().height();
    const QRect to(from.topLeft(), QSize(k_content_width, h));
    // stop() does not emit finished, so the interrupted run cannot fix the size halfway.
    m_resize->stop();
    // With the fixed size still in force, each step of the animation would be clamped. The
    // finished handler fixes the size again at the end.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_resize->setStartValue(from);
    m_resize->setEndValue(to);
    m_resize->start();
}

void wm_SettingsViewController::closeEvent(QCloseEvent *event)
{
    // Commits once, even if more than one close event arrives.
    if (!m_closed) {
        m_closed = true;
        const QList<wm_SettingsSingleTabViewController *> list = panes();
        // All panes commit before any is asked about syncing. In a single loop, the break below
        // would leave the later panes uncommitted.
        for (wm_SettingsSingleTabViewController *p : list)
            p->check_changed();
        for (wm_SettingsSingleTabViewController *p : list)
            if (p->need_sync_settings()) {
                // One request covers all panes, so the first that needs it ends the search.
                wm_APIScheduler::shared_scheduler()->set_need_upload_settings();
                break;
            }
        m_resize->stop();
        if (wm_NaviMgr::shared_mgr()->cur_settings_vc<QObject>() == this)
            wm_NaviMgr::shared_mgr()->set_cur_settings_vc(nullptr);
    }
    event->accept();
}
