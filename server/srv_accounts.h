#pragma once

#include "srv_context.h"
#include "srv_http.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Accounts, sign-in and everything that hangs on the account rather than on
// the library: e-mail and phone codes, passwords, session tokens, the
// profile and avatar, account-wide settings, the folder-lock password, the
// keep-alive and notices.
//
// Passwords are kept as salted PBKDF2-SHA256 hashes, tokens as SHA-256
// digests of 256 random bits. Codes are "sent" by writing them to the data
// folder's outbox/ and to the log; they expire after 10 minutes, die after 5
// wrong tries, and an address gets at most one a minute. Ten failed sign-ins
// of an address within 15 minutes shut it out for 15 minutes.
class srv_Accounts
{
  public:
    explicit srv_Accounts(srv_Context &ctx);

    void add_routes(srv_Router &router);
    // Reads or makes the key that protects lock passwords and the
    // "publishing" setting (blog passwords) at rest, and seals a publishing
    // setting an earlier run stored in the clear.
    void load_secret();

    // Resolves the bearer token of request into its user; false when there
    // is none or it is unknown or expired.
    bool authenticate(srv_Request &request);

    // Direct account set-up for tests and seeding (no code needed).
    QString create_email_account(const QString &email, const QString &password);
    QString issue_token(const QString &user_id);
    // The account of a web sign-in (WeChat: login type 1 found by its union
    // id; Apple: type 2 found by its Apple id), made on first use with name.
    QString web_account(int login_type, const QString &outside_id, const QString &name);
    // The account already holds as many live sessions as it may.
    bool too_many_sessions(const QString &user_id);

    qint64 used_space(const QString &user_id);
    qint64 space(const QString &user_id);

    std::function<void(const QString &)> on_new_account;    // user id
    std::function<void(const QString &)> on_delete_account; // user id, inside the transaction

    static bool is_valid_password(const QString &password);
    static bool is_valid_email(const QString &email);

  private:
    // The account web site: privacy page, signing out every session, and
    // clearing the folder-lock password (srv_accounts_web.cpp).
    srv_Reply web_privacy(srv_Request &r);
    srv_Reply web_account(srv_Request &r);
    srv_Reply web_reset_folder_password(srv_Request &r);
    // The user whose e-mail and password the form carries ("" when they do
    // not match; failures count toward the sign-in lock-out).
    QString web_credentials(srv_Request &r, QString *error);
    // e-mail and codes
    srv_Reply check_email(srv_Request &r);
    srv_Reply send_mail_code(srv_Request &r);
    srv_Reply verify_mail_code(srv_Request &r);
    srv_Reply register_email(srv_Request &r);
    srv_Reply email_login(srv_Request &r);
    srv_Reply forget_password(srv_Request &r);
    srv_Reply change_password(srv_Request &r);
    srv_Reply send_sms_code(srv_Request &r);
    srv_Reply bind_phone(srv_Request &r);
    // profile and session
    srv_Reply user_info(srv_Request &r);
    srv_Reply update_user(srv_Request &r);
    srv_Reply get_settings(srv_Request &r);
    srv_Reply set_settings(srv_Request &r);
    srv_Reply logout(srv_Request &r);
    srv_Reply cancel_account(srv_Request &r);
    srv_Reply token_validity(srv_Request &r);
    srv_Reply refresh_token(srv_Request &r);
    srv_Reply keep_alive(srv_Request &r);
    srv_Reply notices(srv_Request &r);
    srv_Reply avatar_file(srv_Request &r);

    enum class CodeCheck
    {
        ok,
        wrong,   // a wrong try (counted)
        expired, // none sent, expired, or used up by wrong tries
    };
    // Sends a new code unless one went to the address within the last minute.
    bool send_code(const QString &kind, const QString &address, int digits);
    CodeCheck check_code(const QString &kind, const QString &address, const QString &code, bool consume);
    // The code can no longer be used; its send time still counts.
    void retire_code(const QString &kind, const QString &address);

    QString hash_password(const QString &password) const;
    bool verify_password(const QString &password, const QString &stored) const;
    bool locked_out(const QString &email);
    void count_failure(const QString &email);
    srv_Reply session_reply(const QString &user_id);

    QString encrypt_secret(const QString &plain) const;
    QString decrypt_secret(const QString &stored) const;
    QJsonObject settings_of(const QString &user_id);
    // A setting's value as stored, and back: secret ones enciphered.
    QString seal_setting(const QString &key, const QString &value) const;
    QString open_setting(const QString &key, const QString &stored) const;

    srv_Context &m_ctx;
    QByteArray m_secret;
};
