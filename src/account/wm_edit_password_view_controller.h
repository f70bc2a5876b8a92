#pragma once

#include "account/wm_account_dialog.h"

// Changes the account password of the signed-in user: the old password,
// the new one twice under the account password rule. Success signs the user
// out (WM_INVALID_TOKEN_NOTIFICATION marked "from_changepassword"), keeping
// the library.
class wm_EditPasswordViewController : public wm_AccountDialog
{
    Q_OBJECT
public:
    explicit wm_EditPasswordViewController(QWidget *parent = nullptr);

    void save() override;
    void change_password(const QString &old_password, const QString &new_password);
    bool save_enabled() const;

    wm_SecureTextfieldCell *old_password_field() const { return m_old_password_field; }
    wm_SecureTextfieldCell *new_password_field() const { return m_new_password_field; }
    wm_SecureTextfieldCell *verification_password_field() const { return m_verification_password_field; }
    QLabel *password_match_label() const { return m_password_match_label; }

protected:
    void text_changed(QWidget *field) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place_controls();
    void failed(const QString &key);

    QPointer<wm_SecureTextfieldCell> m_old_password_field;
    QPointer<wm_SecureTextfieldCell> m_new_password_field;
    QPointer<wm_SecureTextfieldCell> m_verification_password_field;
    QPointer<QLabel> m_password_hint_label;
    QPointer<QLabel> m_password_match_label;
};
