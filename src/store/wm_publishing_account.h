#pragma once

#include <QString>

#include <memory>

class wm_PublishingAccount;
using wm_PublishingAccountPtr = std::shared_ptr<wm_PublishingAccount>;

// One site that sheets are published to. A plain record: every text may be
// absent (a null QString), the password is plain in memory (the store keeps it
// enciphered). A new record has every text absent, comment_open false and uid "".
class wm_PublishingAccount
{
public:
    wm_PublishingAccount() = default;
    static wm_PublishingAccountPtr init() { return std::make_shared<wm_PublishingAccount>(); }

    const QString &account_type() const { return m_account_type; }
    void set_account_type(const QString &v) { m_account_type = v; }
    // The address the account's calls go to: the one that answered when the
    // account was checked (WordPress's own folder, which may differ from the
    // site's home). Accounts stored before held the home address here.
    const QString &url() const { return m_url; }
    void set_url(const QString &v) { m_url = v; }
    // The site's home as it reported it, for the links to its posts; absent
    // for accounts stored before, and on devices the account came to by sync.
    const QString &home_url() const { return m_home_url; }
    void set_home_url(const QString &v) { m_home_url = v; }
    // Where a post's page hangs: the home address, else url.
    const QString &link_base() const { return m_home_url.isEmpty() ? m_url : m_home_url; }
    const QString &title() const { return m_title; }
    void set_title(const QString &v) { m_title = v; }
    const QString &username() const { return m_username; }
    void set_username(const QString &v) { m_username = v; }
    const QString &password() const { return m_password; }
    void set_password(const QString &v) { m_password = v; }
    const QString &categories() const { return m_categories; }
    void set_categories(const QString &v) { m_categories = v; }
    const QString &sel_categories() const { return m_sel_categories; }
    void set_sel_categories(const QString &v) { m_sel_categories = v; }
    const QString &tags() const { return m_tags; }
    void set_tags(const QString &v) { m_tags = v; }
    const QString &uid() const { return m_uid; }
    void set_uid(const QString &v) { m_uid = v; }
    bool comment_open() const { return m_comment_open; }
    void set_comment_open(bool v) { m_comment_open = v; }

    // Copies every field of other into this record.
    void clone(const wm_PublishingAccount &other);

private:
    QString m_account_type;
    QString m_url;
    QString m_home_url;
    QString m_title;
    QString m_username;
    QString m_password;
    QString m_categories;
    QString m_sel_categories;
    QString m_tags;
    QString m_uid = QStringLiteral("");
    bool m_comment_open = false;
};
