#pragma once

#include "publish/wm_wordpress_categories.h"
#include "store/wm_publishing_account.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

// The text with leading and trailing blanks and tabs removed, as users paste
// an address, a name or a title into a one-line field (line breaks cannot be
// typed there). Passwords are never trimmed.
QString wm_publishing_trimmed_blanks(const QString &text);

// The list of publishing accounts, one process-wide object through which
// every screen reads and changes them. It mirrors the store: each change is
// written to the store (which keeps the passwords enciphered) and the whole
// list is then reloaded, so records handed out earlier keep their values.
// It follows the account's settings: the sync client reloads it after a
// settings download or a sign-out changed the stored accounts.
// GUI thread, except reload (any thread).
class wm_PublishingAccounts : public QObject
{
    Q_OBJECT
public:
    static wm_PublishingAccounts *shared_publishing_accounts();

    // Reloads the list from the store on the main queue (later, when called
    // from another thread or from inside a main-queue turn).
    void reload();
    // Loads at once (GUI thread).
    void reload_now();
    const QList<wm_PublishingAccountPtr> &accounts() const { return m_accounts; }
    qsizetype count() const { return m_accounts.size(); }

    // Adds a WordPress account; false when the store gave it no uid. An
    // account without an address is never added. url is the address the
    // calls go to, home_url the site's home (for its posts' links; may be "").
    bool add_wp_account(const QString &url, const QString &title, const QString &username, const QString &password,
                        bool comment_open, const QString &home_url = QString());
    void update_wp_account(const QString &uid, const QString &url, const QString &title, const QString &username,
                           const QString &password, bool comment_open, const QString &home_url = QString());
    void remove_account(const QString &uid);
    // The site's categories and the ones last chosen, kept by id (see
    // wm_WordPressCategories for the stored form; a choice stored by name
    // before still reads).
    void update_categories(const QString &uid, const wm_WordPressCategories &categories);
    void update_selected_categories(const QString &uid,
                                    const QList<wm_WordPressCategories::Category> &selected_categories);
    void update_tags(const QString &uid, const QStringList &tags);
    // nullopt for an unknown uid.
    std::optional<wm_WordPressCategories> get_categories(const QString &uid) const;
    std::optional<QList<wm_WordPressCategories::Category>> get_selected_categories(const QString &uid) const;
    std::optional<QStringList> get_tags(const QString &uid) const;
    // A copy of the account, or null.
    wm_PublishingAccountPtr get_account_by_uid(const QString &uid) const;

    // What a list of the accounts shows, one row per account in list order:
    // the small logo of its type and "<title> (<address>) · <user name>"
    // (two accounts of one site differ by their user).
    struct Row
    {
        QImage logo;
        QString text;
    };
    QList<Row> account_rows() const;

    // The logos of an account type ("wp"), for the current theme; null otherwise.
    static QImage get_blog_logo(const QString &account_type);
    static QImage get_blog_small_logo(const QString &account_type);
    static QString blog_logo_name(const QString &account_type, bool small, bool dark);

    // Names joined as stored: empty names before the first one vanish.
    static QString join_names(const QStringList &names);

private:
    wm_PublishingAccounts() = default;
    wm_PublishingAccountPtr find(const QString &uid) const;
    QList<wm_PublishingAccountPtr> m_accounts;
    bool m_loaded = false;
};
