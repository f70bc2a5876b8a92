#pragma once

#include "ui/controls/wm_button.h"
#include "ui/controls/wm_top_bar.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

class wm_Label;

class wm_NotificationBarDelegate
{
public:
    virtual ~wm_NotificationBarDelegate() = default;
    // tag: the button tag given with the notice (none when none was given).
    virtual void notificationbar_button_click(const std::optional<QString> &tag) = 0;
};

// A transient notice at the top edge of its host: a message (on as many
// lines as the bar's width needs; the bar grows to them) and an optional
// outlined button, coloured by level ("error", "warn", anything
// else normal). It slides out after the delay given with the notice, but
// never while the pointer rests on it.
class wm_NotificationBar : public wm_TopBar, private wm_ButtonDelegate
{
    Q_OBJECT
public:
    enum Level : qint64 { Normal = 0, Warn = 1, Error = 2 };

    explicit wm_NotificationBar(QWidget *parent = nullptr);
    ~wm_NotificationBar() override;

    void show(const QString &msg, const QString &level, const std::optional<QString> &button_title,
              const std::optional<QString> &button_tag, qint64 hide_delay);
    void hide_me();
    void theme_changed();
    void place_controls();
    void check_mousepos() override;
    void btn_click();

    static Level level_from_string(const QString &level);

    qint64 level() const { return m_level; }
    wm_Label *msg_label() const { return m_msg_label; }
    wm_Button *button() const { return m_btn; }
    std::optional<QString> button_title() const { return m_btn_title; }
    std::optional<QString> button_tag() const { return m_btn_tag; }
    QDateTime hide_time() const { return m_hide_time; }
    bool entered() const { return m_entered; }
    int pending_hide_requests() const;

    // The pointer entered or left the bar (also repaired by the check).
    void mouse_entered();
    void mouse_exited();

    wm_NotificationBarDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_NotificationBarDelegate *d) { m_delegate.set(d); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void btn_click(wm_Button *btn) override;
    void schedule_hide(qint64 delay_ms);
    void cancel_hide_requests();
    void wrap_message();

    wm_Label *m_msg_label;
    wm_Button *m_btn;
    QString m_msg;
    int m_wrapped_width = -1; // the width m_msg was last broken into lines for
    qint64 m_level = Normal;
    std::optional<QString> m_btn_title;
    bool m_entered = false;
    QDateTime m_hide_time;
    std::optional<QString> m_btn_tag;
    QList<QPointer<QTimer>> m_hide_requests;
    wm_WeakDelegate<wm_NotificationBarDelegate> m_delegate;
};
