#pragma once

#include "ui/controls/wm_spinner.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_text_field_cell.h"
#include "ui/controls/wm_waiting_ai_task.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class wm_BindPhoneNumberViewControllerDelegate
{
public:
    virtual ~wm_BindPhoneNumberViewControllerDelegate() = default;
    virtual void bind_phone_viewcontroller_succ_and_continue(const QString &ai_type, QPointF caret_point,
                                                             bool need_show_ai_input, bool proceed_ai_task) = 0;
};

// Binds a mobile number to the signed-in account with a four-digit code
// sent by text message; with change_phone it replaces the bound number and
// announces WM_CHANGE_PHONE_NOTIFICATION. Opened for a waiting AI action, it
// hands that action's values back to its delegate after a binding.
class wm_BindPhoneNumberViewController : public QWidget, public wm_WaitingAITask
{
    Q_OBJECT
public:
    explicit wm_BindPhoneNumberViewController(QWidget *parent = nullptr);

    bool change_phone() const { return m_change_phone; }
    void set_change_phone(bool on);
    void set_action_delegate(wm_BindPhoneNumberViewControllerDelegate *d) { m_delegate.set(d); }

    void show_window(QWidget *main_window);
    void code_btn_click();
    void commit_btn_click();
    void update_get_code_btn_status();
    void text_did_change(QWidget *field);

    wm_TextFieldCell *phone_field() const { return m_phone_field; }
    wm_TextFieldCell *code_field() const { return m_code_field; }
    QLabel *error_label() const { return m_error_label; }
    wm_Button *code_btn() const { return m_code_btn; }
    wm_Button *commit_btn() const { return m_commit_btn; }
    bool loading() const { return m_loading_view && m_loading_view->spinning(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place_controls();
    void tips(const QString &key, const QColor &color = QColor());
    void show_loading_view(bool show);

    bool m_change_phone = false;
    wm_WeakDelegate<wm_BindPhoneNumberViewControllerDelegate> m_delegate;

    QPointer<QLabel> m_title_label;
    QPointer<wm_TextFieldCell> m_phone_field;
    QPointer<wm_TextFieldCell> m_code_field;
    QPointer<QLabel> m_error_label;
    QPointer<wm_Button> m_code_btn;
    QPointer<wm_Button> m_commit_btn;
    QPointer<wm_Spinner> m_loading_view;
};

// The last step of deleting the account: three statements to confirm, then
// the server deletes the account with everything it holds, and
// WM_DELETE_ACCOUNT_NOTIFICATION clears this installation's library.
class wm_DeleteAccountViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_DeleteAccountViewController(QWidget *parent = nullptr);
    ~wm_DeleteAccountViewController() override;

    void show_window(QWidget *over);
    void update_waring_state();
    void confirm_btn_click();

    QList<QAbstractButton *> checkboxes() const;
    QAbstractButton *confirm_btn() const;
    bool loading() const { return m_loading_view && m_loading_view->spinning(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void theme_changed();
    QWidget *m_base_view = nullptr;
    QList<QPointer<QAbstractButton>> m_boxes;
    QList<QPointer<QLabel>> m_msgs;
    QPointer<QLabel> m_warning_icon;
    QPointer<QLabel> m_warning_title;
    QPointer<QAbstractButton> m_warning_confirm_btn;
    QPointer<wm_Spinner> m_loading_view;
};
