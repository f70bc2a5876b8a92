#pragma once

#include <QPointer>
#include <QWidget>

#include <QLabel>
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_spinner.h"
#include "account/wm_secure_textfield_cell.h"
#include "ui/controls/wm_text_field_cell.h"
#include "ui/controls/wm_view.h"

// Resets an e-mail account's password in a small window of its own: the
// account's address (read-only) with a button that has a code mailed, the
// code and "next"; once the code is accepted, the new password twice under
// the account password rule and "done". A reset from the sign-in screen
// (is_login) signs the user in with the token it returns; one made while
// signed in signs the user out. The window is deleted once it is closed and
// no reply is pending; a reply after the close is still acted on.
class wm_ForgetPasswordViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_ForgetPasswordViewController(QWidget *parent = nullptr);
    ~wm_ForgetPasswordViewController() override;

    QString email() const { return m_email_value; }
    void set_email(const QString &email);
    bool is_login() const { return m_is_login; }
    void set_is_login(bool on) { m_is_login = on; }

    // Shows the window over the main window (or centred on its screen).
    void show_window(QWidget *main_window);

    void code_btn_click();
    void next_btn_click();
    void commit_btn_click();
    void get_verification_code(const QString &email);
    void verify_code(const QString &email, const QString &code);
    void forget_password(const QString &email, const QString &password, const QString &code);
    void update_get_code_btn_status();
    void show_loading_view(bool show);
    void text_did_change(QWidget *field);

    // ---- for tests
    wm_TextFieldCell *email_field() const { return m_email_field; }
    wm_Button *code_btn() const { return m_code_btn; }
    wm_TextFieldCell *code_field() const { return m_code_field; }
    wm_Button *next_btn() const { return m_next_btn; }
    wm_SecureTextfieldCell *new_password_field() const { return m_new_password_field; }
    wm_SecureTextfieldCell *verification_password_field() const { return m_verification_password_field; }
    QLabel *password_match_label() const { return m_password_match_label; }
    wm_Button *commit_btn() const { return m_commit_btn; }
    bool loading() const;
    bool closed() const { return m_closed; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void create_verfication_view();
    void remove_verfication_view();
    void create_password_view();
    void verfication_view_place_controls();
    void password_view_place_controls();
    void watch(QWidget *field);
    void request_started();
    void request_ended();

    QString m_email_value;
    bool m_is_login = false;
    QString m_email;
    QString m_code;
    bool m_closed = false;
    int m_pending = 0;

    QPointer<wm_Spinner> m_loading_view;
    QPointer<wm_View> m_verfication_view;
    QPointer<wm_TextFieldCell> m_email_field;
    QPointer<wm_Button> m_code_btn;
    QPointer<wm_TextFieldCell> m_code_field;
    QPointer<wm_Button> m_next_btn;
    QPointer<wm_View> m_password_view;
    QPointer<wm_SecureTextfieldCell> m_new_password_field;
    QPointer<wm_SecureTextfieldCell> m_verification_password_field;
    QPointer<QLabel> m_password_hint_label;
    QPointer<QLabel> m_password_match_label;
    QPointer<wm_Button> m_commit_btn;
};
