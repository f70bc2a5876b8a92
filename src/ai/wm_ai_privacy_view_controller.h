#pragma once

#include "ui/controls/wm_label.h"
#include "ui/controls/wm_waiting_ai_task.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
#include <QMessageBox>
class wm_Button;
class wm_Spinner;

// The main window's controller, which resumes the AI action that waited for
// the consent.
class wm_AIPrivacyViewControllerDelegate
{
public:
    virtual ~wm_AIPrivacyViewControllerDelegate() = default;
    virtual void ai_privacy_viewcontroller_agree_and_continue(const QString &ai_type, QPointF caret_point,
                                                              bool need_show_ai_input, bool proceed_ai_task) = 0;
};

// The AI privacy notice an account agrees to before its first AI request: a
// logo and title, the notice, a tip, a check box with a link to the full
// privacy page, and the agree button, enabled only while the box is checked.
// The window is 350 wide; its height follows the notice.
//
// Agreeing sends the consent to the server; the button stays disabled and a
// spinner turns until the reply, which is handled on the GUI thread. On
// success the account's flag and the local info key are set, the delegate
// resumes the waiting AI action (given by the shell before the window shows)
// and the window closes; on failure an alert says so, nothing is recorded,
// the action keeps waiting and the button is enabled again.
class wm_AIPrivacyViewController : public QWidget, public wm_WaitingAITask, public wm_LabelDelegate
{
    Q_OBJECT
public:
    // Sends the consent; done(ok) may run on any thread.
    using Sender = std::function<void(std::function<void(bool ok)> done)>;

    explicit wm_AIPrivacyViewController(QWidget *parent = nullptr);

    wm_AIPrivacyViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_AIPrivacyViewControllerDelegate *d) { m_delegate.set(d); }
    // The server call (default: the API caller's consent request).
    void set_sender(Sender sender) { m_sender = std::move(sender); }

    // Placed over main_window (when given), shown and activated.
    void show_window(QWidget *main_window);
    void update_agreen_state();
    void agree_button_click();
    void label_mouseup() override;

    QCheckBox *agree_box() const { return m_cb_agree; }
    wm_Button *agree_button() const { return m_btn_agree; }
    bool loading() const;
    QMessageBox *error_alert() const { return m_alert; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place_controls();
    void got_reply(bool ok);

    wm_WeakDelegate<wm_AIPrivacyViewControllerDelegate> m_delegate;
    Sender m_sender;
    bool m_placing = false;

    QLabel *m_logo_view = nullptr;
    QLabel *m_title_label = nullptr;
    QLabel *m_text_view = nullptr;
    QLabel *m_tv_tip = nullptr;
    QCheckBox *m_cb_agree = nullptr;
    wm_Label *m_privacy_link = nullptr;
    wm_Button *m_btn_agree = nullptr;
    wm_Spinner *m_loading_view = nullptr;
    QPointer<QMessageBox> m_alert;
};
