#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class QTabWidget;
class wm_SettingsSingleTabViewController;

// The preferences window: one tab per pane, in a fixed order with fixed short
// names, labels and icons (light and "_w" dark variants):
//
//   0 "gen" text styles        3 "sto" storage         6 "acc" account
//   1 "adv" display, export    4 "pri" privacy
//   2 "the" theme              5 "pub" publishing
//
// The window builds its own four panes; the others come from the subsystems
// that own them, registered at start (register_pane). A pane that is not
// registered, and the theme, storage and account panes while nobody is signed
// in, get no tab; the index of such a pane is -1.
//
// The window is single-instance: it registers in wm_NaviMgr when it loads
// (construction) and unregisters when it closes. Its tabs are built once,
// from the sign-in state of that moment. The first frame sits over the main
// window; each tab change animates the window to that tab's content height,
// keeping its top-left corner. Closing commits what panes hold typed and asks
// the sync scheduler for one settings upload when any pane changed a setting
// that follows the account. The opener sets WA_DeleteOnClose.
class wm_SettingsViewController : public QWidget
{
    Q_OBJECT
public:
    using PaneFactory = std::function<wm_SettingsSingleTabViewController *()>;
    // Adds (or replaces) the pane of a short name with its tab label key.
    static void register_pane(const QString &short_name, const QString &title_key, PaneFactory factory);

    static constexpr int k_content_width = 840;
    // Content heights by tab; any other position gets the general one.
    static constexpr int k_general_height = 460;
    static constexpr int k_theme_height = 720;
    static constexpr int k_storage_height = 500;
    static constexpr int k_privacy_height = 130;
    static constexpr int k_publish_height = 340;
    static constexpr int k_account_height = 300;
    static double show_settings_height_increase() { return 15; }
    static double advanced_settings_height() { return show_settings_height_increase() + 598; }

    explicit wm_SettingsViewController(QWidget *parent = nullptr);
    ~wm_SettingsViewController() override;

    // Builds the tabs (once; construction calls it).
    void view_did_load();

    // The short name of the pane to show; setting it selects that tab at
    // once (the first tab for an unknown name and for a pane without a tab).
    QString default_select() const { return m_default_select; }
    void set_default_select(const QString &name);
    // The position of the named tab: 0 for an unknown or empty name, -1 for a
    // pane without a tab.
    qint64 index_from_name(const QString &name) const;
    // Same as set_default_select.
    void select(const QString &short_name) { set_default_select(short_name); }

    wm_SettingsSingleTabViewController *pane(const QString &short_name) const;
    QTabWidget *tabs() const { return m_tabs; }
    // The content height of the tab at a position.
    int content_height_for_index(qint64 index) const;

    // Places the first frame over main_window (the registered main window
    // when null) and shows the window in front.
    void show_window(QWidget *main_window = nullptr);
    void theme_changed();

    // The tab-change animation.
    QPropertyAnimation *resize_animation() const { return m_resize; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void tab_changed(int index);
    QList<wm_SettingsSingleTabViewController *> panes() const;

    QTabWidget *m_tabs = nullptr;
    QPropertyAnimation *m_resize = nullptr;
    bool m_loaded = false;
    bool m_closed = false;
    qint64 m_gen_index = -1;
    qint64 m_adv_index = -1;
    qint64 m_tme_index = -1;
    qint64 m_sto_index = -1;
    qint64 m_pri_index = -1;
    qint64 m_pub_index = -1;
    qint64 m_acc_index = -1;
    QString m_default_select;
};
