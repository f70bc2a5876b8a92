#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QTabWidget>
class wm_SettingsSingleTabViewController;

// The preferences window: one tab per pane, found by its short name. Panes
// are registered by the subsystems that own them; the window builds each
// registered pane once and re-colours them all after a theme change.
class wm_SettingsViewController : public QWidget
{
    Q_OBJECT
public:
    using PaneFactory = std::function<wm_SettingsSingleTabViewController *()>;
    // Adds a pane under a short name ("acc", "pri") with its tab title key.
    static void register_pane(const QString &short_name, const QString &title_key, PaneFactory factory);

    explicit wm_SettingsViewController(QWidget *parent = nullptr);
    ~wm_SettingsViewController() override;

    // Selects the pane of that short name (the first when unknown).
    void select(const QString &short_name);
    wm_SettingsSingleTabViewController *pane(const QString &short_name) const;
    QTabWidget *tabs() const { return m_tabs; }
    void show_window(QWidget *main_window);

private:
    void theme_changed();
    QPointer<QTabWidget> m_tabs;
};
