#pragma once

#include "account/wm_login_delegates.h"
#include "ui/controls/wm_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>

#include <QLabel>
#include "ui/controls/wm_spinner.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_view.h"
#include "ui/controls/wm_text_field_cell.h"
#include "account/wm_secure_textfield_cell.h"

// The e-mail page of the sign-in screen: an address is checked with the
// server, then signed in with its password or registered with a mailed code
// and a new password. The login page (address, password or code, two error
// lines, the main button, the forgotten-password link) gives way to the
// registration page once a code is verified. Results go to the login
// delegate; the view never stores a session itself and keeps no password
// once a request has been sent.
class wm_LoginEmailView : public wm_View
{
    Q_OBJECT
public:
    explicit wm_LoginEmailView(QWidget *parent = nullptr);

    void set_login_delegate(wm_LoginViewControllerDelegate *d) { m_login_delegate.set(d); }
    void set_action_delegate(wm_LoginEmailViewDelegate *d) { m_action_delegate.set(d); }

    void start_animation();
    void request_focus();
    void place_controls();

    // ---- flow
    void cancel();
    void dismiss();
    void login_btn_click();
    void code_btn_click();
    void commit_btn_click();
    void forget_btn_click();
    bool check_password();
    void update_get_code_btn_status();
    void check_email();
    void login_with_email();
    void get_verification_code(const QString &email);
    void verify_code();
    void regist_email(const QString &password);
    // An edit of field (the text-did-change call).
    void text_did_change(QWidget *field);

    // ---- views
    void remove_login_view();
    void create_password_view();
    void update_login_btn_title(const QString &text);
    void update_password_view_status(bool show);
    void show_loading_view(bool show);

    // ---- state and controls (tests read them)
    bool have_check_email() const { return m_have_check_email; }
    bool email_has_bind() const { return m_email_has_bind; }
    bool password_view_showing() const { return m_password_view_showing; }
    bool loading() const;
    wm_TextFieldCell *email_field() const { return m_email_field; }
    wm_SecureTextfieldCell *password_field() const { return m_password_field; }
    wm_TextFieldCell *code_field() const { return m_code_field; }
    QLabel *email_error_label() const { return m_email_error_label; }
    QLabel *password_error_label() const { return m_password_error_label; }
    QLabel *verification_error_label() const { return m_verification_error_label; }
    wm_Button *login_btn() const { return m_login_btn; }
    wm_Button *code_btn() const { return m_code_btn; }
    wm_Button *forget_btn() const { return m_forget_btn; }
    wm_Button *back_btn() const { return m_back_btn; }
    wm_SecureTextfieldCell *new_password_field() const { return m_new_password_field; }
    wm_SecureTextfieldCell *verification_password_field() const { return m_verification_password_field; }
    wm_Button *commit_btn() const { return m_commit_btn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init_view();
    void create_login_view();
    void login_view_place_controls();
    void password_view_place_controls();
    void show_password_animation();
    void dismiss_password_animation();
    int top() const;
    QRect second_field_rect() const;
    void watch(QWidget *field);
    // Runs reply on the GUI thread while the view lives.
    template <class F> void on_main(F reply);

    wm_WeakDelegate<wm_LoginViewControllerDelegate> m_login_delegate;
    wm_WeakDelegate<wm_LoginEmailViewDelegate> m_action_delegate;

    bool m_have_check_email = false;
    bool m_email_has_bind = false;
    bool m_password_secure = false;
    bool m_password_view_showing = false;
    QString m_email;
    QString m_code;
    bool m_opening = false;

    QPointer<wm_ImageView> m_back_view;
    QPointer<wm_Button> m_back_btn;
    QPointer<wm_Spinner> m_loading_view;

    QPointer<wm_View> m_login_view;
    QPointer<wm_TextFieldCell> m_email_field;
    QPointer<wm_SecureTextfieldCell> m_password_field;
    QPointer<wm_TextFieldCell> m_code_field;
    QPointer<QLabel> m_email_error_label;
    QPointer<QLabel> m_password_error_label;
    QPointer<wm_Button> m_login_btn;
    QPointer<wm_Button> m_code_btn;
    QPointer<wm_Button> m_forget_btn;

    QPointer<wm_View> m_password_view;
    QPointer<QLabel> m_password_title;
    QPointer<wm_SecureTextfieldCell> m_new_password_field;
    QPointer<wm_SecureTextfieldCell> m_verification_password_field;
    QPointer<QLabel> m_verification_error_label;
    QPointer<wm_Button> m_commit_btn;
};
