/*
 * Holds the publishing accounts in memory and keeps them in step with the store. A change is
 * written to the store first, then reload_now replaces the whole list, so a getter called right
 * after it sees the stored result. The getters look accounts up through find and do not touch the
 * store. Loading accepts a store that is not open and then leaves the list empty, while the
 * changing methods ask for the store through shared_db.
 */
#include "publish/wm_publishing_accounts.h"

#include "platform/wm_dispatch.h"
#include "store/wm_db_publishing_accounts.h"
#include "ui/themes/wm_colors.h"

wm_PublishingAccounts *wm_PublishingAccounts::shared_publishing_accounts()
{
    static wm_PublishingAccounts *accounts = [] {
        auto *a = new wm_PublishingAccounts();
        // When the store is not open yet the list starts empty and stays so until a later reload.
        if (wm_DBPublishingAccounts::shared_db_if_open())
            a->reload_now();
        return a;
    }();
    return accounts;
}

void wm_PublishingAccounts::reload()
{
    // Capturing this without a guard works because the shared object is created once and not
    // deleted.
    wm_Dispatch::main_async([this] { reload_now(); });
}

void wm_PublishingAccounts::reload_now()
{
    auto db = wm_DBPublishingAccounts::shared_db_if_open();
    // Without an open store the old list is dropped, not kept.
    m_accounts = db ? db->load_publishing_accounts() : QList<wm_PublishingAccountPtr>();
}

// An empty name after the first real one is kept as an empty line: "", "a", "", "b" becomes "a",
// an empty line, "b".
QString wm_PublishingAccounts::join_names(const QStringList &names)
{
    QString text = QStringLiteral("");
    for (const QString &name : names) {
        if (text.isEmpty())
            text = name;
        else
            text += QLatin1Char('\n') + name;
    }
    return text;
}

bool wm_PublishingAccounts::add_wp_account(const QString &url, const QString &title, const QString &username,
                                           const QString &password, bool comment_open, const QString &home_url)
{
    if (url.trimmed().isEmpty())
        return false;
    auto db = wm_DBPublishingAccounts::shared_db();
    const QString uid = db->add_publishing_account(QStringLiteral("wp"), url, title, username, password, comment_open);
    if (uid.isEmpty())
        return false;
    // The home address is a separate write that needs the uid from the insert. The reload follows
    // both, so the listed record has it too.
    db->update_publishing_account_home(uid, home_url);
    reload_now();
    // The store answers a uid even when its insert failed: the list tells.
    return find(uid) != nullptr;
}

void wm_PublishingAccounts::update_wp_account(const QString &uid, const QString &url, const QString &title,
                                              const QString &username, const QString &password, bool comment_open,
                                              const QString &home_url)
{
    auto db = wm_DBPublishingAccounts::shared_db();
    // The home is written only after the main update succeeded, so a failed update does not leave
    // a new home beside the old address. The list is reloaded in either case.
    if (!url.trimmed().isEmpty() &&
        db->update_publishing_account(uid, QStringLiteral("wp"), url, title, username, password, comment_open))
        db->update_publishing_account_home(uid, home_url);
    reload_now();
}

void wm_PublishingAccounts::remove_account(const QString &uid)
{
    wm_DBPublishingAccounts::shared_db()->remove_publishing_account(uid);
    reload_now();
}

void wm_PublishingAccounts::update_categories(const QString &uid, const wm_WordPressCategories &categories)
{
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_categories(uid, categories.stored());
    reload_now();
}

void wm_PublishingAccounts::update_selected_categories(
    const QString &uid, const QList<wm_WordPressCategories::Category> &selected_categories)
{
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_selected_categories(
        uid, wm_WordPressCategories::chosen_text(selected_categories));
    reload_now();
}

void wm_PublishingAccounts::update_tags(const QString &uid, const QStringList &tags)
{
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_tags(uid, join_names(tags));
    reload_now();
}

// Returns null for an unknown uid. The scan runs to the end on purpose, and a null entry is passed
// over.
wm_PublishingAccountPtr wm_PublishingAccounts::find(const QString &uid) const
{
    wm_PublishingAccountPtr found;
    // The last of equal uids wins.
    for (const wm_PublishingAccountPtr &a : m_accounts) {
        if (a && a->uid() == uid)
            found = a;
    }
    return found;
}

// nullopt means no such account; a known account answers with whatever its stored text yields.
std::optional<wm_WordPressCategories> wm_PublishingAccounts::get_categories(const QString &uid) const
{
    const wm_PublishingAccountPtr a = find(uid);
    if (!a)
        return std::nullopt;
    return wm_WordPressCategories::from_stored(a->categories());
}

std::optional<QList<wm_WordPressCategories::Category>>
wm_PublishingAccounts::get_selected_categories(const QString &uid) const
{
    const wm_PublishingAccountPtr a = find(uid);
    if (!a)
        return std::nullopt;
    return wm_WordPressCategories::chosen_from_text(a->sel_categories());
}

std::optional<QStringList> wm_PublishingAccounts::get_tags(const QString &uid) const
{
    const wm_PublishingAccountPtr a = find(uid);
    // Null tags on a known account give an empty list; splitting a null string would give a list
    // with one empty name.
    if (!a || a->tags().isNull())
        return a ? std::optional<QStringList>(QStringList()) : std::nullopt;
    return a->tags().split(QLatin1Char('\n'));
}

wm_PublishingAccountPtr wm_PublishingAccounts::get_account_by_uid(const QString &uid) const
{
    const wm_PublishingAccountPtr a = find(uid);
    if (!a)
        return nullptr;
    // accounts() shares the list's own records; here the caller gets a separate one to change.
    auto copy = wm_PublishingAccount::init();
    copy->clone(*a);
    return copy;
}

// The result is an image name without folder or extension: ("wp", true, true) gives
// "wordpress_s_w". Other types give an empty name, which the logo getters turn into a null image.
QString wm_PublishingAccounts::blog_logo_name(const QString &account_type, bool small, bool dark)
{
    if (account_type != QLatin1String("wp"))
        return {};
    return QStringLiteral("wordpress") + (small ? QStringLiteral("_s") : QString()) + (dark ? QStringLiteral("_w") : QString());
}

QImage wm_PublishingAccounts::get_blog_logo(const QString &account_type)
{
    const QString name = blog_logo_name(account_type, false, wm_Colors::shared_color()->is_dark_theme());
    return name.isEmpty() ? QImage() : QImage(QStringLiteral(":/images/%1.svg").arg(name));
}

// The settings pane uses a row's number as an index into accounts(), so no account may be skipped
// or moved here.
QList<wm_PublishingAccounts::Row> wm_PublishingAccounts::account_rows() const
{
    QList<Row> rows;
    rows.reserve(m_accounts.size());
    for (const wm_PublishingAccountPtr &a : m_accounts) {
        // Both values go into one arg call, so a "%2" inside a title stays as typed and is not
        // replaced by the address.
        QString text = QStringLiteral("%1 (%2)").arg(a->title(), a->link_base());
        if (!a->username().isEmpty())
            text += QStringLiteral(" \u00b7 ") + a->username();
        rows.append({get_blog_small_logo(a->account_type()), text});
    }
    return rows;
}

QImage wm_PublishingAccounts::get_blog_small_logo(const QString &account_type)
{
    const QString name = blog_logo_name(account_type, true, wm_Colors::shared_color()->is_dark_theme());
    return name.isEmpty() ? QImage() : QImage(QStringLiteral(":/images/%1.svg").arg(name));
}

QString wm_publishing_trimmed_blanks(const QString &text)
{
    // b and e enclose the part to keep, e excluded. For a blank, a tab, "ab" and a blank, b ends
    // at 2 and e at 4, which leaves "ab". Text of blanks alone moves b up to e and gives an empty
    // string.
    qsizetype b = 0, e = text.size();
    while (b < e && (text.at(b) == QLatin1Char(' ') || text.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (text.at(e - 1) == QLatin1Char(' ') || text.at(e - 1) == QLatin1Char('\t')))
        --e;
    return text.mid(b, e - b);
}
