// The publishing accounts, with their password cipher and their account-wide
// sync text.
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_aes.h"
#include "store/wm_guid.h"
#include "store/wm_publishing_account.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringDecoder>

namespace {

// Built-in accounts password, used when LUMRA_ACCOUNTS_PASSWORD is not set. It
// must stay the same in every build: stored passwords and other devices'
// copies of them are enciphered under it.
constexpr char kDefaultAccountsPassword[] = "5C1E8A3F-7B2D-4E96-A0F4-93D7C61B28E5";

// The uids the server has seen (in a downloaded sync text, or in one handed
// out for upload), one a line. Only such accounts may be deleted for missing
// from a downloaded text: an account made here and not yet uploaded survives.
const QString kKnownUidsKey = QStringLiteral("publishing_accounts_known");

// The order is part of the sync format: fields 0 to 5 of a line follow it, and rows are compared
// and read by position, with the password at index 4. A change here must be matched in each bind
// list and in the UPDATE statements.
const QString kAccountColumns = QStringLiteral("account_type, url, title, username, password, comment_open");

// The environment is read again on each call, and a variable set to an empty value counts as not
// set.
QByteArray accounts_key()
{
    QByteArray password = qgetenv("LUMRA_ACCOUNTS_PASSWORD");
    if (password.isEmpty())
        password = kDefaultAccountsPassword;
    return wm_AES::key_from_password(password);
}

// One routine serves both directions, and an empty optional means that the cipher failed.
std::optional<QByteArray> aes_cbc(const QByteArray &in, bool encrypt)
{
    return wm_AES::cbc(in, accounts_key(), encrypt);
}

// In the sync text a tab ends a field and a line feed ends an account. A title "A\tB" would push
// the username into the password's place, index 4, and the uid out of index 6.
bool has_line_breaking_char(const QString &text)
{
    return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n'));
}

// A field of the sync text. Stored values cannot hold a tab or line feed (the
// writers refuse them); a row from elsewhere that does is kept on one line.
QString sync_field(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QSet<QString> read_known_uids(wm_DBTxn &t)
{
    auto rows = t.query_sql(QStringLiteral("select value from info where key = ?"), {kKnownUidsKey});
    // An empty value is legitimate, since write_known_uids stores one for an empty set. Without
    // SkipEmptyParts it would come back as a set holding one empty uid.
    const QStringList uids =
        rows.isEmpty() ? QStringList() : rows.first().value(0).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QSet<QString>(uids.begin(), uids.end());
}

// Replaces the whole list: a caller that wants to add uids must read the old ones first and pass
// the union.
void write_known_uids(wm_DBTxn &t, const QSet<QString> &uids)
{
    QStringList list(uids.begin(), uids.end());
    // A QSet has no fixed order; sorting makes equal sets give equal stored text.
    list.sort();
    const QString value = list.join(QLatin1Char('\n'));
    // Delete followed by insert works the same whether or not the key already has a row.
    t.query_sql(QStringLiteral("delete from info where key = ?"), {kKnownUidsKey});
    t.query_sql(QStringLiteral("insert into info (key, value) values (?, ?)"), {kKnownUidsKey, value});
}

} // namespace

// ---------------------------------------------------------------- password cipher

QString wm_DBPublishingAccounts::encipher_account_password(const QString &plain)
{
    // Base64 keeps the cipher bytes within ASCII, so storing them as text loses nothing. A failed
    // encryption gives an empty string, which decipher_account_password answers with a null
    // string.
    return QString::fromLatin1(aes_cbc(plain.toUtf8(), true).value_or(QByteArray()).toBase64());
}

// A null result means that the stored text could not be read; a password that is really empty
// comes back as an empty string that is not null. Callers can tell the two apart with isNull.
QString wm_DBPublishingAccounts::decipher_account_password(const QString &stored)
{
    // Aborting on a bad character rejects damaged text as a whole, where the default would skip
    // the character and pass on altered bytes.
    auto bytes = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.isEmpty())
        return QString();
    const auto plain = aes_cbc(bytes.decoded, false);
    if (!plain)
        return QString();
    // Stateless makes a character cut off at the end count as an error at once, instead of being
    // held back for a following call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when converted to a QString, so the type must be spelled out:
    // with auto, hasError would be asked before anything was decoded.
    QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return QString();
    return text.isNull() ? QString("") : text;
}

// ---------------------------------------------------------------- publishing accounts

QList<wm_PublishingAccountPtr> wm_DBPublishingAccounts::load_publishing_accounts()
{
    QList<wm_PublishingAccountPtr> accounts;
    // The id serves only to order the accounts, so the fields below start at index 1. The setters
    // rely on the order of this column list.
    const auto rows =
        query_sql(QStringLiteral("SELECT id, account_type, url, title, username, password, categories, "
                                 "selected_categories, comment_open, tags, uid, home_url from publishing_accounts "
                                 "order by id"));
    for (const auto &row : rows) {
        auto account = wm_PublishingAccount::init();
        account->set_account_type(row.value(1));
        account->set_url(row.value(2));
        account->set_title(row.value(3));
        account->set_username(row.value(4));
        // An account whose password cannot be deciphered is still listed, with a null password.
        account->set_password(decipher_account_password(row.value(5)));
        account->set_categories(row.value(6));
        account->set_sel_categories(row.value(7));
        account->set_comment_open(flag_value(row.value(8)));
        account->set_tags(row.value(9));
        account->set_uid(row.value(10));
        account->set_home_url(row.value(11));
        accounts.append(account);
    }
    return accounts;
}

// Answers with the new account's uid, or an empty string when a field is refused or the
// transaction fails.
QString wm_DBPublishingAccounts::add_publishing_account(const QString &account_type, const QString &url,
                                                        const QString &title, const QString &username,
                                                        const QString &password, bool comment_open)
{
    for (const QString *field : {&account_type, &url, &title, &username, &password})
        if (has_line_breaking_char(*field))
            return QString("");
    const QString uid = wm_GUID::create_guid().toLower();
    const bool stored = run_transaction([&](wm_DBTxn &t) {
        // The six columns of kAccountColumns and the uid make the seven placeholders; the values
        // are bound in that same order.
        t.query_sql(QStringLiteral("INSERT INTO publishing_accounts(%1, uid) values(?, ?, ?, ?, ?, ?, ?)")
                        .arg(kAccountColumns),
                    {proc_nil_string(account_type), proc_nil_string(url), proc_nil_string(title),
                     proc_nil_string(username), encipher_account_password(password), comment_open, uid});
        return true;
    });
    return stored ? uid : QString("");
}

// The fields are checked before the query, so a refused one leaves the row as it was. Categories,
// tags and home_url are not touched here; they have their own update methods.
bool wm_DBPublishingAccounts::update_publishing_account(const QString &uid, const QString &account_type,
                                                        const QString &url, const QString &title,
                                                        const QString &username, const QString &password,
                                                        bool comment_open)
{
    for (const QString *field : {&account_type, &url, &title, &username, &password})
        if (has_line_breaking_char(*field))
            return false;
    query_sql(
        QStringLiteral("UPDATE publishing_accounts set account_type = ?, url = ?, title = ?, username = ?, "
                       "password = ?, comment_open = ? where uid = ?"),
        {proc_nil_string(account_type), proc_nil_string(url), proc_nil_string(title),
         proc_nil_string(username), encipher_account_password(password), comment_open, uid});
    return true;
}

// The account's post records go in the same transaction, so none is left pointing at a uid that no
// longer exists.
void wm_DBPublishingAccounts::remove_publishing_account(const QString &uid)
{
    run_transaction([&](wm_DBTxn &t) {
        t.query_sql(QStringLiteral("DELETE FROM publishing_accounts where uid = ?"), {uid});
        t.query_sql(QStringLiteral("DELETE FROM published_posts where account_uid = ?"), {uid});
        return true;
    });
}

// Like the categories and tags, the home address is not part of the sync text, so it stays in this
// store and a downloaded text does not overwrite it.
void wm_DBPublishingAccounts::update_publishing_account_home(const QString &uid, const QString &home_url)
{
    query_sql(QStringLiteral("UPDATE publishing_accounts set home_url = ? where uid = ?"),
              {proc_nil_string(home_url), uid});
}

std::optional<wm_PublishedPost> wm_DBPublishingAccounts::load_published_post(const QString &sheets,
                                                                            const QString &account_uid)
{
    const auto rows = query_sql(QStringLiteral("SELECT post_id, link, time, draft, uploads, modified, pending_time, "
                                               "pending_title from published_posts where sheets = ? and account_uid = ?"),
                                {sheets, account_uid});
    if (rows.isEmpty())
        return std::nullopt;
    const auto &row = rows.first();
    // The values fill the struct by position: the SELECT list, these indexes and the order of the
    // struct's fields must change together.
    const wm_PublishedPost post{row.value(0),       row.value(1), int_value(row.value(2)), flag_value(row.value(3)),
                                row.value(4),       row.value(5), int_value(row.value(6)), row.value(7)};
    // A row counts as a post once it has a post_id, a pending_time or uploads. With an empty
    // post_id and a pending_time of 5 it is returned; with all three blank it is treated like a
    // missing row.
    if (post.post_id.isEmpty() && post.pending_time == 0 && post.uploads.isEmpty())
        return std::nullopt;
    return post;
}

bool wm_DBPublishingAccounts::save_published_post(const QString &sheets, const QString &account_uid,
                                                  const wm_PublishedPost &post)
{
    return run_transaction([&](wm_DBTxn &t) {
        // Clearing the pair's earlier row first leaves one row for each sheets and account_uid,
        // whether this is a first save or a later one.
        t.query_sql(QStringLiteral("DELETE FROM published_posts where sheets = ? and account_uid = ?"),
                    {sheets, account_uid});
        t.query_sql(QStringLiteral("INSERT INTO published_posts(sheets, account_uid, post_id, link, time, draft, "
                                   "uploads, modified, pending_time, pending_title) "
                                   "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {sheets, account_uid, post.post_id, post.link, post.time, post.draft,
                     proc_nil_string(post.uploads), proc_nil_string(post.modified), post.pending_time,
                     proc_nil_string(post.pending_title)});
        return true;
    });
}

void wm_DBPublishingAccounts::remove_published_post(const QString &sheets, const QString &account_uid)
{
    query_sql(QStringLiteral("DELETE FROM published_posts where sheets = ? and account_uid = ?"),
              {sheets, account_uid});
}

void wm_DBPublishingAccounts::update_publishing_account_categories(const QString &uid,
                                                                   const QString &categories)
{
    query_sql(QStringLiteral("UPDATE publishing_accounts set categories = ? where uid = ?"),
              {proc_nil_string(categories), uid});
}

void wm_DBPublishingAccounts::update_publishing_account_selected_categories(
    const QString &uid, const QString &selected_categories)
{
    query_sql(QStringLiteral("UPDATE publishing_accounts set selected_categories = ? where uid = ?"),
              {proc_nil_string(selected_categories), uid});
}

void wm_DBPublishingAccounts::update_publishing_account_tags(const QString &uid, const QString &tags)
{
    query_sql(QStringLiteral("UPDATE publishing_accounts set tags = ? where uid = ?"),
              {proc_nil_string(tags), uid});
}

// Not a plain read: it also records every listed uid as known, after which
// set_publishing_accounts_sync may delete those accounts when a downloaded text lacks them.
QString wm_DBPublishingAccounts::get_publishing_accounts_sync()
{
    QStringList lines;
    run_transaction([&](wm_DBTxn &t) {
        const auto rows = t.query_sql(
            QStringLiteral("SELECT %1, uid from publishing_accounts order by id").arg(kAccountColumns));
        QSet<QString> known = read_known_uids(t);
        for (const auto &row : rows) {
            // The text carries the deciphered password; set_publishing_accounts_sync enciphers it
            // again before storing it.
            const QString password = decipher_account_password(row.value(4));
            lines << QStringList{sync_field(row.value(0)), sync_field(row.value(1)), sync_field(row.value(2)),
                                 sync_field(row.value(3)), sync_field(password),     sync_field(row.value(5)),
                                 sync_field(row.value(6))}
                         .join(QLatin1Char('\t'));
            // Added to the uids read above, so those known earlier stay in the list.
            known.insert(row.value(6));
        }
        // The text goes to the server: from now on it knows these accounts.
        if (!rows.isEmpty())
            write_known_uids(t, known);
        return true;
    });
    // An empty list is sent as a lone line feed because the reader refuses an empty text. Split
    // there, it gives two blank lines, no account is seen, and the known ones are deleted.
    return lines.isEmpty() ? QStringLiteral("\n") : lines.join(QLatin1Char('\n'));
}

// Makes the stored accounts match a downloaded text: inserts new ones, updates those that differ
// and deletes known ones that are missing. True means that the changes were committed and that at
// least one account was affected.
bool wm_DBPublishingAccounts::set_publishing_accounts_sync(const QString &text)
{
    if (text.isEmpty())
        return false;
    begin_transaction();
    bool changed = false;
    const bool committed = run_transaction([&](wm_DBTxn &t) {
        // Reset inside the body, so that a repeated run would not inherit the flag from an earlier
        // one.
        changed = false;
        QSet<QString> seen;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            // Fields 0 to 5 follow kAccountColumns and field 6 is the uid. Shorter lines, blank
            // ones included, are skipped, and fields past the seventh are ignored.
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() < 7)
                continue;
            const QString &uid = f[6];
            const QStringList values{f[0], f[1], f[2], f[3], encipher_account_password(f[4]), f[5]};
            // Recorded before the comparison, so that an unchanged account also counts as present
            // and escapes the deletion below.
            seen.insert(uid);
            auto rows = t.query_sql(
                QStringLiteral("SELECT %1 from publishing_accounts where uid = ?").arg(kAccountColumns),
                {uid});
            // The passwords are compared in enciphered form. This relies on the same password
            // giving the same stored text; otherwise each download would rewrite the row and
            // report a change.
            if (!rows.isEmpty() && rows.first() == values)
                continue;
            // Six values and then the uid suit both statements: the uid is the last column of the
            // INSERT and the where value of the UPDATE.
            QVariantList bind(values.begin(), values.end());
            bind << uid;
            if (rows.isEmpty())
                t.query_sql(
                    QStringLiteral("INSERT INTO publishing_accounts(%1, uid) values(?, ?, ?, ?, ?, ?, ?)")
                        .arg(kAccountColumns),
                    bind);
            else
                t.query_sql(
                    QStringLiteral("UPDATE publishing_accounts set account_type = ?, url = ?, title = ?, "
                                   "username = ?, password = ?, comment_open = ? where uid = ?"),
                    bind);
            changed = true;
        }
        // The old list must be read before it is overwritten below. With a and b known, a, b and c
        // stored and only a in the text, b is deleted, c stays because the server has not seen it,
        // and the new list holds just a.
        const QSet<QString> known = read_known_uids(t);
        for (const auto &row : t.query_sql(QStringLiteral("SELECT uid from publishing_accounts"))) {
            const QString uid = row.value(0);
            if (seen.contains(uid) || !known.contains(uid))
                continue;
            t.query_sql(QStringLiteral("DELETE FROM publishing_accounts WHERE uid = ?"), {uid});
            changed = true;
        }
        write_known_uids(t, seen);
        return true;
    });
    // The outcome is held in a variable so that this call, the partner of begin_transaction above,
    // is reached whether or not the body succeeded.
    end_transaction();
    return committed && changed;
}

// The known uids are dropped together with the accounts, so accounts added afterwards start out as
// not yet seen by the server.
void wm_DBPublishingAccounts::clear_publishing_accounts()
{
    run_transaction([](wm_DBTxn &t) {
        t.query_sql(QStringLiteral("delete from publishing_accounts"));
        t.query_sql(QStringLiteral("delete from published_posts"));
        t.query_sql(QStringLiteral("delete from info where key = ?"), {kKnownUidsKey});
        return true;
    });
}
