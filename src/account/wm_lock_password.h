#pragma once

#include "account/wm_account_dialog.h"

#include <QStringList>

#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"

namespace wm_lock_password {
// A lock password is set: its digest is known and not empty.
bool is_set();
// The forgotten-password action: asks, then marks the local digest as stale
// and opens the account site's reset page. over: the window to ask on.
void forgot(QWidget *over);
} // namespace wm_lock_password

// Sets the first lock password or changes it: the old one (change mode),
// the new one twice (letters and digits). Only the new password is sent; the
// user manager keeps its digest.
class wm_ChangeLockPasswordViewController : public wm_AccountDialog
{
    Q_OBJECT
public:
    explicit wm_ChangeLockPasswordViewController(QWidget *parent = nullptr);

    bool new_mode() const { return m_new_mode; }
    void save() override;

    wm_SecureTextfieldCell *old_password_field() const { return m_old_password_field; }
    wm_SecureTextfieldCell *new_password_field() const { return m_new_password_field; }
    wm_SecureTextfieldCell *verification_password_field() const { return m_verification_password_field; }
    QLabel *password_incorrect_label() const { return m_password_incorrect_label; }
    QLabel *password_match_label() const { return m_password_match_label; }

protected:
    void text_changed(QWidget *field) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place_controls();
    QString old_digest() const;
    bool checks_pass() const;

    bool m_new_mode = true;
    QPointer<wm_SecureTextfieldCell> m_old_password_field;
    QPointer<wm_SecureTextfieldCell> m_new_password_field;
    QPointer<wm_SecureTextfieldCell> m_verification_password_field;
    QPointer<QLabel> m_password_incorrect_label;
    QPointer<QLabel> m_password_hint_label;
    QPointer<QLabel> m_password_match_label;
};

// Asks for the lock password to open locked folders. The first unlock of a
// run (or after the forgotten-password action) fetches the profile first, so
// the digest compared with is the server's.
class wm_InputUnlockPasswordViewController : public wm_AccountDialog
{
    Q_OBJECT
public:
    explicit wm_InputUnlockPasswordViewController(QWidget *parent = nullptr);

    QStringList group_guids() const { return m_group_guids; }
    void set_group_guids(const QStringList &guids) { m_group_guids = guids; }

    void done_click();
    void check_password();
    void forgot_lock_password();
    wm_SecureTextfieldCell *text_field() const { return m_text_field; }

protected:
    void save() override { done_click(); }
    void resizeEvent(QResizeEvent *event) override;
    void theme_changed() override;

private:
    void place_controls();
    void wrong(const QString &key);

    QStringList m_group_guids;
    QPointer<QLabel> m_name_label;
    QPointer<wm_SecureTextfieldCell> m_text_field;
    QPointer<wm_Button> m_btn_forgot_password;
};
