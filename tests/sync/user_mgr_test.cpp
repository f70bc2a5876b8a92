// The user manager: device identity and the token cipher, whose library a
// sign-in keeps, the profile rules and signing out.
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_db_sheets.h"
#include "store/wm_md5.h"
#include "sync/wm_user_mgr.h"

#include <gtest/gtest.h>

namespace {

// Fetched on each call, because every test that touches the store opens a library of its own and
// the loops open one per round.
std::shared_ptr<wm_DBInfo> db()
{
    return wm_DBInfo::shared_db();
}

// One manager serves all the tests here and keeps the session in memory, so they call reload after
// writing to the store directly.
wm_UserMgr *mgr()
{
    return wm_UserMgr::shared_mgr();
}

} // namespace

// The function passed in is asked first. When it returns nothing, LUMRA_DEVICE_IDENTITY is used if
// set, and the built-in text comes last.
TEST(UserMgrIdentity, FallsBackToTheSettingThenTheBuiltInIdentity)
{
    EXPECT_EQ(QStringLiteral("aa:bb:cc:dd:ee:ff"),
              wm_UserMgr::device_identity([] { return QStringLiteral("aa:bb:cc:dd:ee:ff"); }));
    const QByteArray old = qgetenv("LUMRA_DEVICE_IDENTITY");
    // A value set on the machine that runs the test would otherwise take the place of the built-in
    // identity.
    qunsetenv("LUMRA_DEVICE_IDENTITY");
    const QString fallback = wm_UserMgr::device_identity([] { return QString(); });
    EXPECT_EQ(QStringLiteral("QORVX_TIDE_PLAIN"), fallback);
    qputenv("LUMRA_DEVICE_IDENTITY", "my-device");
    EXPECT_EQ(QStringLiteral("my-device"), wm_UserMgr::device_identity([] { return QString(); }));
    // Restores the surroundings for later tests. Unset and empty are treated alike, so a variable
    // that was set to nothing ends up unset.
    if (old.isEmpty())
        qunsetenv("LUMRA_DEVICE_IDENTITY");
    else
        qputenv("LUMRA_DEVICE_IDENTITY", old);

    // A token saved under the fallback identity deciphers again on the next
    // start; under another identity it does not.
    const QString stored = wm_UserMgr::cipher_token(QStringLiteral("tök-en"), fallback);
    EXPECT_NE(QStringLiteral("tök-en"), stored);
    EXPECT_EQ(QStringLiteral("tök-en"), wm_UserMgr::decipher_token(stored, fallback));
    // A wrong identity yields an empty string, not garbled text, and so does input that isn't
    // base64. Callers can therefore tell failure by emptiness alone.
    EXPECT_TRUE(wm_UserMgr::decipher_token(stored, QStringLiteral("aa:bb:cc:dd:ee:ff")).isEmpty());
    EXPECT_TRUE(wm_UserMgr::decipher_token(QStringLiteral("not base64 %%"), fallback).isEmpty());
}

// The library is emptied just when a user id is held, another one signs in and the two differ. An
// empty id on either side keeps it, as at a first sign-in or when a token is refreshed.
TEST(UserMgrSession, ADifferentUserEmptiesTheLibraryFirst)
{
    struct Case
    {
        const char *name;
        QString held;
        QString signing_in;
        bool library_kept;
    } cases[] = {
        {"first sign-in", QString(), QStringLiteral("u1"), true},
        {"same user again", QStringLiteral("u1"), QStringLiteral("u1"), true},
        {"another user", QStringLiteral("u1"), QStringLiteral("u2"), false},
        {"refreshed token", QStringLiteral("u1"), QString(), true},
    };
    for (const Case &c : cases) {
        lumra_test::TempLibrary lib;
        // The held user is written straight to the store, and the reload below makes the manager
        // take it up as at a start.
        db()->save_info(c.held, QStringLiteral("user_id"));
        db()->save_info(QStringLiteral("Ada"), QStringLiteral("name"));
        mgr()->reload();
        const QString group =
            wm_DBGroups::shared_db()->new_group(QStringLiteral("G"), QString(), QString(), 1, 0);
        // A single sheet is the trace to look for: a count of 1 afterwards means that the library
        // was kept.
        wm_DBSheets::shared_db()->new_sheet_with_group(group, false, 0, QString(), QStringLiteral("text"),
                                                       false);
        mgr()->save_token(QStringLiteral("t-") + c.signing_in, c.signing_in);
        const bool kept = wm_DBSheets::shared_db()->get_sheets_count_of_group(group) == 1;
        EXPECT_EQ(c.library_kept, kept) << c.name;
        EXPECT_TRUE(mgr()->signed_in()) << c.name;
        // A refreshed token names no user, so the held id must stay; in the other cases the new id
        // applies.
        EXPECT_EQ(c.signing_in.isEmpty() ? c.held : c.signing_in, mgr()->user_id()) << c.name;
        // The stored name belonged to the previous user and must not appear under the new one.
        if (!c.library_kept)
            EXPECT_EQ(QString(), mgr()->name()) << c.name;
        // Stored enciphered, and read back the same.
        const QString stored = db()->load_info(QStringLiteral("token"));
        EXPECT_NE(QStringLiteral("t-") + c.signing_in, stored) << c.name;
        // Reading back through the store proves that the saved text deciphers; before the reload,
        // the token could still come from memory.
        mgr()->reload();
        EXPECT_EQ(QStringLiteral("t-") + c.signing_in, mgr()->token()) << c.name;
        // Ends the session before the next round, as the manager is shared between rounds.
        lumra_test::sign_in(false);
    }
}

TEST(UserMgrSession, ATokenThatDoesNotDecipherEndsTheSession)
{
    lumra_test::TempLibrary lib;
    QObject owner;
    int invalid = 0;
    // The observer is added before the reload, since that call is what finds the token unreadable.
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_INVALID_TOKEN_NOTIFICATION,
                                                         [&](const wm_Notification &) { ++invalid; });
    // Enciphered under a different identity, as if the library had been carried over from another
    // device.
    db()->save_info(wm_UserMgr::cipher_token(QStringLiteral("tok"), QStringLiteral("another device")),
                    QStringLiteral("token"));
    mgr()->reload();
    EXPECT_FALSE(mgr()->signed_in());
    // The session has ended as soon as reload returns, but the notice may come later, hence the
    // wait.
    EXPECT_TRUE(lumra_test::wait_until([&] { return invalid == 1; }));
}

TEST(UserMgrProfile, RulesOfTheStoredProfile)
{
    lumra_test::TempLibrary lib;
    // Ignored while signed out.
    mgr()->save_name(QStringLiteral("Nobody"));
    EXPECT_EQ(QString(), db()->load_info(QStringLiteral("name")));

    lumra_test::sign_in(true);
    struct Case
    {
        QString name, email, shown;
    } cases[] = {
        {QString(), QStringLiteral("ada@example.org"), QStringLiteral("ada")},
        {QString(), QStringLiteral("no-at-sign"), QStringLiteral("no-at-sign")},
        {QStringLiteral("Ada L."), QStringLiteral("ada@example.org"), QStringLiteral("Ada L.")},
    };
    for (const Case &c : cases) {
        mgr()->save_profile(c.name, QStringLiteral("http://127.0.0.1:9/a.png"), 2, QString(), QString(), c.email,
                            3, QStringLiteral("u1"), 100, 50, QStringLiteral("abc1"), true, QStringLiteral("123"));
        EXPECT_EQ(c.shown, mgr()->name()) << c.email.toStdString();
        // The name derived from the e-mail is not stored.
        EXPECT_EQ(c.name, db()->load_info(QStringLiteral("name")));
    }
    // The getter turns http into https, while the store keeps the address as it was received. Code
    // that reads the row directly gets the other form.
    EXPECT_EQ(QStringLiteral("https://127.0.0.1:9/a.png"), mgr()->avatar_url());
    EXPECT_EQ(QStringLiteral("http://127.0.0.1:9/a.png"), db()->load_info(QStringLiteral("avatar_url")));
    EXPECT_EQ(QStringLiteral("1"), db()->load_info(QStringLiteral("gender")));
    // The profile brings the lock password as text, and the manager keeps its MD5.
    EXPECT_EQ(wm_MD5::md5(QStringLiteral("abc1")), mgr()->lock_password_md5());
    EXPECT_TRUE(mgr()->is_email_login());
    EXPECT_TRUE(mgr()->bind_mobile());
    // A profile without the user's id never takes it away.
    mgr()->save_profile(QStringLiteral("X"), QString(), 0, QString(), QString(), QString(), 0, QString(), 0, 0,
                        QString(), false, QString());
    EXPECT_EQ(QStringLiteral("u1"), db()->load_info(QStringLiteral("user_id")));

    mgr()->save_lock_password(QString(""));
    // Clearing the password stores an empty string and not the MD5 of one, so an empty value can
    // stand for no lock.
    EXPECT_EQ(QString(""), db()->load_info(QStringLiteral("lock_password_md5")));
    mgr()->save_lock_password(QStringLiteral("abc1"));
    // The digest is written out here, unlike the earlier check that calls wm_MD5 itself, so a
    // change in that class would show up too.
    EXPECT_EQ(QStringLiteral("235ef5ddb744aaa72582186faee47dc3"), db()->load_info(QStringLiteral("lock_password_md5")));
    lumra_test::sign_in(false);
}

TEST(UserMgrProfile, SigningOutKeepsTheUserAndDeviceIds)
{
    lumra_test::TempLibrary lib;
    mgr()->save_token(QStringLiteral("tok"), QStringLiteral("u1"));
    mgr()->save_profile(QStringLiteral("Ada"), QString(), 0, QString(), QString(), QStringLiteral("a@b.c"), 3,
                        QStringLiteral("u1"), 100, 50, QStringLiteral("abc1"), true, QStringLiteral("123"));
    // Goes directly into the store, to give the sign-out a filled row to clear.
    db()->save_info(QStringLiteral("12345"), QStringLiteral("token_seconds"));
    wm_DBPublishingAccounts::shared_db()->add_publishing_account(
        QStringLiteral("wp"), QStringLiteral("https://x"), QStringLiteral("t"), QStringLiteral("u"),
        QStringLiteral("p"), false);
    const QString device = mgr()->device_uuid();
    // With an empty id, the comparison after the sign-out would hold without proving that anything
    // was kept.
    ASSERT_FALSE(device.isEmpty());
    mgr()->sign_out(false);
    EXPECT_FALSE(mgr()->signed_in());
    EXPECT_EQ(QString(""), db()->load_info(QStringLiteral("token")));
    EXPECT_EQ(QString(""), db()->load_info(QStringLiteral("token_seconds")));
    // The user id has to outlast the sign-out: save_token compares it with the next user's id to
    // decide whether the library must be emptied.
    EXPECT_EQ(QStringLiteral("u1"), db()->load_info(QStringLiteral("user_id")));
    EXPECT_EQ(device, db()->load_info(QStringLiteral("device_uuid")));
    // The lock password and the space are read from the manager, so the values in memory must be
    // cleared along with the stored rows.
    EXPECT_EQ(QString(""), mgr()->lock_password_md5());
    EXPECT_EQ(0u, mgr()->space());
    EXPECT_TRUE(wm_DBPublishingAccounts::shared_db()->load_publishing_accounts().isEmpty());
}

// A profile fetched from the server may arrive after the user has changed something here. The mark
// taken when the fetch was asked lets save_profile tell which of the two is newer.
TEST(UserMgrProfile, AFetchAskedBeforeALocalChangeDoesNotUndoIt)
{
    lumra_test::TempLibrary lib;
    lumra_test::sign_in(true);
    // Plays the server's answer: another name, no phone and no consent, with the mark of the
    // moment it was asked for.
    const auto fetched = [](std::optional<quint64> asked_at) {
        // The server has not heard of the consent or the phone yet.
        mgr()->save_profile(QStringLiteral("Server"), QString(), 0, QString(), QString(), QString(), 3,
                            QStringLiteral("u1"), 0, 0, QString(), false, QString(), asked_at);
    };
    // Taken before the three local changes, so the answer that carries it is older than all of
    // them.
    const quint64 asked_at = mgr()->change_mark();
    mgr()->update_ai_privacy_shown();
    mgr()->save_mobile(QStringLiteral("13800000000"));
    mgr()->update_name(QStringLiteral("Mine"));
    fetched(asked_at);
    EXPECT_TRUE(mgr()->ai_privacy_shown());
    EXPECT_EQ(QStringLiteral("13800000000"), mgr()->mobile());
    EXPECT_EQ(QStringLiteral("Mine"), mgr()->name());
    // Reads the store again, to show that the late answer didn't overwrite the rows either.
    mgr()->reload();
    EXPECT_TRUE(mgr()->ai_privacy_shown()) << "stored too";
    EXPECT_TRUE(mgr()->bind_mobile());

    // A fetch asked after the change is the server's word.
    fetched(mgr()->change_mark());
    EXPECT_FALSE(mgr()->ai_privacy_shown());
    EXPECT_EQ(QString(), mgr()->mobile());
    EXPECT_EQ(QStringLiteral("Server"), mgr()->name());
    lumra_test::sign_in(false);
}
