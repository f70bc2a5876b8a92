#pragma once

#include "store/wm_db_core.h"

class wm_PublishingAccount;

// What a post became on a site: kept per published sheets and account, so
// publishing the same sheets again can change that post instead of making
// another. uploads is the pictures already on the site, one a line:
// "<content digest>\t<attachment id>\t<address>". modified is the site's
// time of its last change after Lumra's (its "post_modified_gmt"; "" when it
// did not tell), against which an Update tells a change made on the site.
// pending_time and pending_title are a new post sent whose answer never came
// (a cancel, a time-out): the site may have made it, so it is looked for
// before another goes out. A row may hold only those and the uploads, with
// no post_id yet.
struct wm_PublishedPost
{
    QString post_id;
    QString link;
    qint64 time = 0; // seconds since the epoch
    bool draft = false;
    QString uploads;
    QString modified;
    qint64 pending_time = 0; // seconds since the epoch; 0 for none
    QString pending_title;
};

// The publishing accounts table of the store, and the account-wide sync text
// that carries it between devices.
class wm_DBPublishingAccounts : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its publishing accounts.
    static std::shared_ptr<wm_DBPublishingAccounts> shared_db();
    static std::shared_ptr<wm_DBPublishingAccounts> shared_db_if_open();

    QList<std::shared_ptr<wm_PublishingAccount>> load_publishing_accounts();
    // The new account's uid; "" when refused (a tab or line feed in a field
    // would break the account's line in the sync text) or not stored.
    QString add_publishing_account(const QString &account_type, const QString &url, const QString &title,
                                   const QString &username, const QString &password, bool comment_open);
    // False when refused as above; categories, selected categories and tags stay.
    bool update_publishing_account(const QString &uid, const QString &account_type, const QString &url,
                                   const QString &title, const QString &username, const QString &password,
                                   bool comment_open);
    // Also forgets the posts published with the account.
    void remove_publishing_account(const QString &uid);
    // The site's home address (local only: the sync text does not carry it).
    void update_publishing_account_home(const QString &uid, const QString &home_url);
    void update_publishing_account_categories(const QString &uid, const QString &categories);
    void update_publishing_account_selected_categories(const QString &uid,
                                                       const QString &selected_categories);
    void update_publishing_account_tags(const QString &uid, const QString &tags);
    // All accounts as the account-wide "publishing" text: one line per account,
    // seven tab-separated fields (type, url, title, username, plain password,
    // comment_open, uid); a single line feed when there is none.
    QString get_publishing_accounts_sync();
    // Merges a downloaded sync text (it wins); answers whether anything changed.
    // An account is deleted for missing from the text only when the server
    // already knew it (it came in a downloaded text or went out in an uploaded one).
    bool set_publishing_accounts_sync(const QString &text);
    void clear_publishing_accounts();

    // The post that the sheets (their guids joined by ",") became with the
    // account, or nullopt.
    std::optional<wm_PublishedPost> load_published_post(const QString &sheets, const QString &account_uid);
    bool save_published_post(const QString &sheets, const QString &account_uid, const wm_PublishedPost &post);
    void remove_published_post(const QString &sheets, const QString &account_uid);
    // The text cipher of stored account passwords (AES-256-CBC, key SHA-256 of
    // the LUMRA_ACCOUNTS_PASSWORD setting, zero IV, Base64); decipher answers
    // a null text for what does not decipher to UTF-8.
    static QString encipher_account_password(const QString &plain);
    static QString decipher_account_password(const QString &stored);

  protected:
    wm_DBPublishingAccounts() = default;
};
