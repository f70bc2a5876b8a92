/*
 * Exercises the notices shown to users and the accounts used for publishing. Notices are added as
 * maps, filtered on the way in, and then offered by build number until they are marked as shown.
 * Accounts are written with an enciphered password and read back in the clear through
 * account_lines. Their sync text is tested in both directions, and the two are linked: producing
 * the text marks the accounts in it as known to the server, and that mark later decides which
 * accounts an incoming list may remove.
 */
#include "lumra_test.h"
#include "store/wm_db_messages.h"
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_publishing_account.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

QVariantMap notice(const QString &id, qint64 build, const QString &created_at = "2021-03-04 05:06:07:000000",
                   bool once = true)
{
    return {{"system", "mac"}, {"_id", id},   {"build", build},  {"content", "text of " + id},
            {"format", 0},     {"once", once}, {"created_at", created_at}};
}

// Leaves out the uid and the selected categories, which the tests check separately. The order is
// that of load_publishing_accounts, and the tests rely on it being the order of adding.
QStringList account_lines()
{
    QStringList out;
    for (const auto &a : wm_DBPublishingAccounts::shared_db()->load_publishing_accounts())
        out << QStringList{a->account_type(), a->url(),   a->title(), a->username(), a->password(),
                           a->comment_open() ? "1" : "0", a->categories(), a->tags()}
                   .join('|');
    return out;
}

} // namespace

// ---------------------------------------------------------------- messages

TEST(DbMessages, AddingNotices)
{
    TempLibrary lib;
    // The cases share one table and run in order: "again" is refused because "good" has just
    // stored the same id. The count of 1 afterwards confirms that the refused ones left nothing
    // behind.
    struct Case
    {
        const char *name;
        QVariantMap msg;
        bool stored;
    } cases[] = {
        {"other system", QVariantMap{{"system", "win"}, {"_id", "a"}, {"content", "c"}}, false},
        {"no id", QVariantMap{{"system", "mac"}, {"_id", ""}, {"content", "c"}}, false},
        {"no content", QVariantMap{{"system", "mac"}, {"_id", "nc"}}, false},
        {"good", notice("n1", 300), true},
        {"again", notice("n1", 300), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_DBMessages::shared_db()->message_add(c.msg), c.stored) << c.name;
    EXPECT_EQ(wm_DBCore::shared_db()->query_sql("SELECT count(*) FROM messages"), wm_Rows({{"1"}}));

    // The time text names no zone and is read as local time, so the process has to run in
    // Europe/Berlin for this value to match. There 05:06:07 in March is 04:06:07 UTC.
    const qint64 local =
        QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
    QVariantMap link = notice("n2", 300, "not a date", false);
    // Format 0 is stored as "text" and 1 as "url". The same notice shows that a build given as
    // text is accepted, and that an unreadable date is stored as timestamp 0 instead of refusing
    // the notice.
    link["format"] = 1;
    link["build"] = "400";
    EXPECT_TRUE(wm_DBMessages::shared_db()->message_add(link));
    EXPECT_EQ(wm_DBCore::shared_db()->query_sql(
                  "SELECT msg_id, timestamp, build, format, once, shown FROM messages ORDER BY id"),
              wm_Rows({{"n1", QString::number(local), "300", "text", "1", "0"},
                       {"n2", "0", "400", "url", "0", "0"}}));
}

TEST(DbMessages, OfferingNotices)
{
    TempLibrary lib;
    // A notice's build is an exclusive upper limit: it is offered to builds below it. One for 215
    // is therefore not offered to 215, while one for 400 still reaches 399.
    wm_DBMessages::shared_db()->message_add(notice("old_build", 215, "2021-01-01 00:00:00:000000"));
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(215), std::nullopt);
    wm_DBMessages::shared_db()->message_add(notice("b300", 300, "2021-01-01 00:00:00:000000"));
    wm_DBMessages::shared_db()->message_add(notice("b400", 400, "2021-02-01 00:00:00:000000", false));
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(215)->value("msg_id"),
              "b400"); // newest first
    EXPECT_EQ(*wm_DBMessages::shared_db()->message_get_for_build(215),
              QVariantMap({{"content", "text of b400"}, {"format", "text"}, {"msg_id", "b400"}}));

    wm_DBMessages::shared_db()->message_shown("b400"); // repeatable: still offered
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(215)->value("msg_id"), "b400");
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(399)->value("msg_id"), "b400");
    // This one has once set, so showing it uses it up. b400 stays on offer at 299, but build 400
    // gets nothing because of the limit.
    wm_DBMessages::shared_db()->message_shown("b300");
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(400), std::nullopt);
    EXPECT_EQ(wm_DBMessages::shared_db()->message_get_for_build(299)->value("msg_id"), "b400");
    EXPECT_TRUE(wm_DBMessages::shared_db()->message_get().has_value()); // this build is below 400
}

// ---------------------------------------------------------------- publishing accounts

TEST(DbAccounts, PasswordCipherKeepsTheStoredForm)
{
    // The variable replaces the built-in passphrase, so it must be unset for the fixed texts below
    // to match.
    qunsetenv("LUMRA_ACCOUNTS_PASSWORD");
    // The enciphered text is pinned literally, because any change to the cipher or its passphrase
    // would leave passwords already stored unreadable.
    EXPECT_EQ(wm_DBPublishingAccounts::encipher_account_password("pässword"), "58v43d4us+2aR3P2Vdn9cg==");
    EXPECT_EQ(wm_DBPublishingAccounts::decipher_account_password("58v43d4us+2aR3P2Vdn9cg=="), "pässword");
    // An empty password comes back empty, while text that cannot be deciphered gives a null
    // string. The two compare equal in Qt, so telling them apart takes isNull().
    EXPECT_EQ(wm_DBPublishingAccounts::decipher_account_password(
                  wm_DBPublishingAccounts::encipher_account_password("")),
              "");
    EXPECT_TRUE(wm_DBPublishingAccounts::decipher_account_password("not base64!").isNull());
    EXPECT_TRUE(wm_DBPublishingAccounts::decipher_account_password("AAAA").isNull()); // not a whole block
    qputenv("LUMRA_ACCOUNTS_PASSWORD", "other-pass");
    EXPECT_EQ(wm_DBPublishingAccounts::encipher_account_password("pässword"), "ClF3cn8ZxM3Zhg0cd6hFxx==");
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run after this one.
    qunsetenv("LUMRA_ACCOUNTS_PASSWORD");
}

TEST(DbAccounts, AddUpdateLoadRemove)
{
    TempLibrary lib;
    const QString uid = wm_DBPublishingAccounts::shared_db()->add_publishing_account(
        "wp", "https://a.example", "A", "ann", "pw1", true);
    EXPECT_EQ(uid.size(), 36);
    EXPECT_EQ(uid, uid.toLower());
    const QString uid2 = wm_DBPublishingAccounts::shared_db()->add_publishing_account(
        "wp", "https://b.example", "B", "bob", "pw2", false);
    // The password is never stored in the clear.
    EXPECT_EQ(wm_DBCore::shared_db()->query_sql(
                  "SELECT count(*) FROM publishing_accounts WHERE password LIKE '%pw%'"),
              wm_Rows({{"0"}}));

    wm_DBPublishingAccounts::shared_db()->update_publishing_account_categories(uid, "News\nTech");
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_selected_categories(uid, "Tech");
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_tags(uid, "t1");
    // Updating an account replaces the fields passed in and leaves categories, selected categories
    // and tags alone; those have setters of their own, called just before.
    EXPECT_TRUE(wm_DBPublishingAccounts::shared_db()->update_publishing_account(
        uid, "wp", "https://a2.example", "A2", "ann", "pw9", false));
    EXPECT_EQ(account_lines(), QStringList({"wp|https://a2.example|A2|ann|pw9|0|News\nTech|t1",
                                            "wp|https://b.example|B|bob|pw2|0||"}));
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().first()->sel_categories(),
              "Tech");
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().first()->uid(), uid);

    // A tab or line feed would split the account's line in the sync text.
    EXPECT_EQ(
        wm_DBPublishingAccounts::shared_db()->add_publishing_account("wp", "u", "Ti\ttle", "x", "p", true),
        "");
    // Refused as a whole: the first account keeps its values, and false is the counterpart of the
    // empty uid that adding returns.
    EXPECT_FALSE(wm_DBPublishingAccounts::shared_db()->update_publishing_account(uid, "wp", "u", "t", "x",
                                                                                 "pa\nss", true));
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().size(), 2);

    wm_DBPublishingAccounts::shared_db()->remove_publishing_account(uid2);
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().size(), 1);
    wm_DBPublishingAccounts::shared_db()->clear_publishing_accounts();
    EXPECT_TRUE(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().isEmpty());
}

TEST(DbAccounts, SyncTextOut)
{
    TempLibrary lib;
    // No accounts gives a lone line feed and not an empty text. The reading side depends on the
    // difference: "\n" is a list without accounts, "" is refused and changes nothing.
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync(), "\n");
    const QString a = wm_DBPublishingAccounts::shared_db()->add_publishing_account("wp", "https://a", "A",
                                                                                   "ann", "secret", true);
    const QString b = wm_DBPublishingAccounts::shared_db()->add_publishing_account("wp", "https://b", "B",
                                                                                   "bob", "", false);
    // Seven fields separated by tabs: type, address, title, user, password in the clear, comment
    // flag and uid. An empty password keeps its place as two tabs in a row, and no line feed
    // follows the last account.
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync(),
              "wp\thttps://a\tA\tann\tsecret\t1\t" + a + "\nwp\thttps://b\tB\tbob\t\t0\t" + b);
    // A row written by something else with a tab stays on one line.
    wm_DBCore::shared_db()->query_sql("UPDATE publishing_accounts SET title = 'T\tab' WHERE uid = ?", {b});
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync().split('\n').last(),
              "wp\thttps://b\tT ab\tbob\t\t0\t" + b);
}

TEST(DbAccounts, SyncTextIn)
{
    TempLibrary lib;
    const QString known = wm_DBPublishingAccounts::shared_db()->add_publishing_account("wp", "https://k", "K",
                                                                                       "kim", "pw", true);
    wm_DBPublishingAccounts::shared_db()->update_publishing_account_tags(known, "keep");
    wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync(); // went out to the server
    // Must be added after the sync text was produced. The account known was in that text and this
    // one was not, which is what separates them when the empty list arrives.
    const QString local = wm_DBPublishingAccounts::shared_db()->add_publishing_account("wp", "https://l", "L",
                                                                                       "lee", "pw", true);

    EXPECT_FALSE(wm_DBPublishingAccounts::shared_db()->set_publishing_accounts_sync(""));
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().size(), 2);

    // Each step starts from the accounts the previous one left. Lines are matched by uid, and an
    // update keeps the local tags, hence "keep". An eighth field is ignored and a line of two
    // fields is skipped. new-uid came from the server and so counts as known to it: the empty list
    // removes it together with the first account. Repeating that list reports no change.
    struct Step
    {
        const char *name;
        QString text;
        bool changed;
        QStringList after;
    } steps[] = {
        {"same values", "wp\thttps://k\tK\tkim\tpw\t1\t" + known, false,
         {"wp|https://k|K|kim|pw|1||keep", "wp|https://l|L|lee|pw|1||"}},
        {"password changed", "wp\thttps://k\tK\tkim\tnew\t1\t" + known, true,
         {"wp|https://k|K|kim|new|1||keep", "wp|https://l|L|lee|pw|1||"}},
        {"new account, short line ignored",
         "wp\thttps://k\tK\tkim\tnew\t1\t" + known + "\nwp\thttps://n\tN\tnat\tp\t0\tnew-uid\tignored\nwp\tshort",
         true,
         {"wp|https://k|K|kim|new|1||keep", "wp|https://l|L|lee|pw|1||", "wp|https://n|N|nat|p|0||"}},
        // The server's list is empty: accounts it knew go, the never-uploaded one stays.
        {"empty list", "\n", true, {"wp|https://l|L|lee|pw|1||"}},
        {"empty list again", "\n", false, {"wp|https://l|L|lee|pw|1||"}},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->set_publishing_accounts_sync(s.text), s.changed)
            << s.name;
        EXPECT_EQ(account_lines(), s.after) << s.name;
    }
    EXPECT_EQ(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().first()->uid(), local);
    // Once uploaded, the server's list decides for it too.
    wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync();
    EXPECT_TRUE(wm_DBPublishingAccounts::shared_db()->set_publishing_accounts_sync("\n"));
    EXPECT_TRUE(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().isEmpty());
}
