#pragma once

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

// Where the desktop's light/dark preference and accent colour come from.
class wm_AppearanceSource
{
public:
    virtual ~wm_AppearanceSource() = default;
    virtual bool is_dark() = 0;
    virtual QColor accent_color() = 0;
};

// The desktop's appearance: dark or light and its accent colour. By default it
// asks the XDG desktop portal's "org.freedesktop.appearance color-scheme" over
// D-Bus and, when the portal has no answer or no preference, judges by the
// desktop palette's window colour. It re-checks on ThemeChange and
// PaletteChange events and when the portal announces a new color-scheme
// (its SettingChanged signal), and emits appearance_changed when dark/light
// flips. The portal is asked on a worker from the construction on; the first
// question of dark or light waits for its answer. Tests replace the probe
// with set_source.
class wm_SystemAppearance : public QObject
{
    Q_OBJECT
public:
    static wm_SystemAppearance *shared();
    // ask_portal answers the portal's color-scheme (-1 unknown, 0 no
    // preference, 1 dark, 2 light), given the object that is to hear of its
    // changes; it runs on a worker of its own. shared() asks the desktop's.
    explicit wm_SystemAppearance(std::function<int(QObject *receiver)> ask_portal);
    ~wm_SystemAppearance() override;

    // Any thread.
    bool is_dark();
    QColor accent_color();

    // Replaces the desktop probe (nullptr restores it). Emits
    // appearance_changed when the answer flips.
    void set_source(std::shared_ptr<wm_AppearanceSource> source);

    // The application palette that matches a dark or a light appearance; the
    // desktop's accent stays the highlight.
    QPalette palette_for(bool dark);
    // Records a palette the program set itself, so that its change event is not
    // taken for a desktop change. GUI thread.
    void note_applied_palette(const QPalette &palette);

public Q_SLOTS:
    // The portal's SettingChanged signal: a new color-scheme is taken at
    // once, other settings are passed over. GUI thread.
    void portal_setting_changed(const QString &name_space, const QString &key, const QDBusVariant &value);

Q_SIGNALS:
    void appearance_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Run as the application goes: the shared one's question answered.
    static void wait_for_shared_portal_answer();
    void recheck();
    // The answer asked for at construction, once (waits for it).
    void take_portal_answer();
    void announce_if_flipped();
    bool probe_dark();
    // The portal's scheme when it has one, else the desktop palette's.
    bool portal_or_palette_dark();

    std::mutex m_lock;
    std::shared_ptr<wm_AppearanceSource> m_source;
    QPalette m_desktop_palette;
    QPalette m_applied_palette;
    bool m_has_applied = false;
    std::atomic<int> m_portal_scheme{-1}; // -1 unknown, 0 no preference, 1 dark, 2 light
    std::shared_future<int> m_portal_answer;
    std::once_flag m_portal_taken;
    std::atomic<bool> m_last_dark{false};
    bool m_recheck_pending = false;
};
