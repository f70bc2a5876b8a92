// Accounts on the stand-in: codes, sign-in throttle, tokens, profile,
// settings and the lock password.
#include "server_client.h"

#include "srv_codec.h"

#include <QCryptographicHash>
#include <QFile>

using namespace server_test;

namespace {

// Milliseconds, the unit advance_clock takes. The tests step one second past a limit, so ten
// minutes becomes 601000, and no result hangs on how the exact boundary is treated.
constexpr qint64 kMinute = 60 * 1000;

// Adds nothing to the base; it only gives these tests their own suite name. The server, the
// client, the data folder and helpers such as account, last_code and on_server are inherited.
// GoogleTest builds a new fixture object for each test.
class AccountsTest : public ServerTest
{
};

} // namespace

TEST_F(AccountsTest, RegistersWithTheMailedCodeAndSignsIn)
{
    const QString email = QStringLiteral("new@example.com");
    // An address without an account answers 402 here. The same request answers 200 further down,
    // once the account exists, so 200 means "registered" and not "free to use".
    EXPECT_EQ(402, m_client->get(QStringLiteral("/api/v1/mail/register/") + email).code);

    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/mail"), {{"email", email}, {"is_bind", "0"}}).code);
    const QString code = last_code(email);
    // Asserted rather than expected, since all later steps need a real code. The length also keeps
    // the wrong guesses below realistic: they have six digits too, so they fail for their value
    // and not their form.
    ASSERT_EQ(6, code.size()) << code.toStdString();

    // The guess switches to 111111 should the mailed code happen to be 000000, so it is wrong
    // whatever code was drawn.
    EXPECT_EQ(400, m_client->post_form(QStringLiteral("/api/v1/mail/verification"),
                                       {{"email", email}, {"code", code == u"000000" ? "111111" : "000000"}})
                       .code);
    // Checking a code does not use it up: the registration below sends the same one again and must
    // succeed.
    EXPECT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/mail/verification"), {{"email", email}, {"code", code}})
                       .code);
    // The code is right here, so 406 speaks of the password alone. The refusal must leave the code
    // usable, because the next request repeats it with a better password.
    EXPECT_EQ(406, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/register"),
                                   {{"email", email}, {"password", "weak"}, {"code", code}})
                       .code);
    // The password holds "=" and "/", which have a meaning in forms and addresses. The sign-in at
    // the end sends it again and would fail if either request had garbled it.
    const Reply reg = m_client->post_form(QStringLiteral("/api/v1/mail/register"),
                                          {{"email", email}, {"password", "Better=Pass/1"}, {"code", code}});
    ASSERT_EQ(200, reg.code) << reg.body.toStdString();
    EXPECT_EQ(QStringLiteral("success"), reg.msg);
    const QString token = reg.object().value(QLatin1String("token")).toString();
    const QString user_id = reg.object().value(QLatin1String("user_id")).toString();
    ASSERT_FALSE(token.isEmpty());

    // The address is taken now.
    EXPECT_EQ(410, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/register"),
                                   {{"email", email}, {"password", "Better=Pass/1"}, {"code", code}})
                       .code);
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/mail/register/") + email).code);

    // Registering already signs in: the token from that reply opens the profile with no login in
    // between.
    const Reply info = m_client->get(QStringLiteral("/api/v1/user/info"), token);
    ASSERT_EQ(200, info.code);
    EXPECT_EQ(user_id, info.object().value(QLatin1String("_id")).toString());
    EXPECT_EQ(email, info.object().value(QLatin1String("email")).toString());
    EXPECT_EQ(3, info.object().value(QLatin1String("login_type")).toInt());

    const Reply login = m_client->post_form(QStringLiteral("/api/v1/mail/login"),
                                            {{"email", email}, {"password", "Better=Pass/1"}});
    ASSERT_EQ(200, login.code);
    EXPECT_EQ(user_id, login.object().value(QLatin1String("user_id")).toString());
    // Signing in issues a token of its own instead of handing out the one from registration, so
    // one account can hold several sessions.
    EXPECT_NE(token, login.object().value(QLatin1String("token")).toString());
}

TEST_F(AccountsTest, CodesComeOnceAMinuteExpireAndDieAfterFiveWrongTries)
{
    const QString email = QStringLiteral("codes@example.com");
    const auto request = [&] {
        return m_client->post_form(QStringLiteral("/api/v1/mail"), {{"email", email}, {"is_bind", "0"}}).code;
    };
    const auto verify = [&](const QString &code) {
        return m_client->post_form(QStringLiteral("/api/v1/mail/verification"), {{"email", email}, {"code", code}})
            .code;
    };
    ASSERT_EQ(200, request());
    // The refused request must not replace the code either: last_code is read only after it, and
    // that code is what the next steps call the first.
    EXPECT_EQ(400, request()) << "a second code within the minute";
    const QString first = last_code(email);

    m_server->advance_clock(kMinute + 1000);
    ASSERT_EQ(200, request());
    const QString second = last_code(email);
    // Two codes drawn independently can be equal. The old code would then be valid as the new one,
    // and this check would fail for no reason, so it is skipped in that case.
    if (first != second)
        EXPECT_EQ(400, verify(first)) << "a replaced code no longer counts";
    EXPECT_EQ(200, verify(second));

    // Nothing was sent since the second code, and it was accepted just before the clock moved, so
    // only its age can make it fail now. The jump also clears the one-a-minute rule for the
    // request that follows.
    m_server->advance_clock(10 * kMinute + 1000);
    EXPECT_EQ(400, verify(second)) << "codes expire after ten minutes";

    ASSERT_EQ(200, request());
    const QString third = last_code(email);
    // Picks a guess that differs from the real code: 123456, or 654321 when the code is 123456
    // itself.
    const QString wrong = third == u"123456" ? QStringLiteral("654321") : QStringLiteral("123456");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(400, verify(wrong));
    // A wrong code and a void one both answer 400, so the five tries above prove nothing alone.
    // Only the refusal of the right code shows that the limit took hold.
    EXPECT_EQ(400, verify(third)) << "five wrong tries void the code";

    // A different string from the address used so far, so the one-a-minute rule for that address
    // can't be what refuses it.
    EXPECT_EQ(400, m_client->post_form(QStringLiteral("/api/v1/mail"), {{"email", "not-an-address"}}).code);
}

// Using a code once dropped the time it was sent, so the next code mail could
// be asked for at once.
TEST_F(AccountsTest, AUsedCodeStillCountsForTheOneAMinuteRule)
{
    const QString email = QStringLiteral("used@example.com");
    const auto request = [&] {
        return m_client->post_form(QStringLiteral("/api/v1/mail"), {{"email", email}, {"is_bind", "0"}}).code;
    };
    ASSERT_EQ(200, request());
    const QString code = last_code(email);
    // Registering is what uses the code up. This is asserted, because the two refusals below would
    // mean nothing if the code were still unused.
    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/register"),
                                   {{"email", email}, {"password", "Better=Pass/1"}, {"code", code}})
                       .code);
    // The minute runs from the sending of the mail. The clock has not been advanced since, so
    // using the code must not open the way for another.
    EXPECT_EQ(400, request()) << "a second code within the minute, the first one used";
    // The account exists by now and the new password has the same form as the accepted one, which
    // leaves the used code as the reason for the refusal.
    EXPECT_EQ(400, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/forget"),
                                   {{"email", email}, {"password", "Other=Pass/2"}, {"code", code}})
                       .code)
        << "a used code opens nothing";
    m_server->advance_clock(kMinute + 1000);
    EXPECT_EQ(200, request());
}

TEST_F(AccountsTest, TenFailedSignInsShutTheAddressOutForFifteenMinutes)
{
    const Account a = account(QStringLiteral("locked@example.com"), QStringLiteral("Right1234"));
    const auto login = [&](const QString &password) {
        return m_client->post_form(QStringLiteral("/api/v1/mail/login"), {{"email", a.email}, {"password", password}})
            .code;
    };
    // An unknown address answers 401 and a wrong password for a known one 403. This attempt names
    // another address, so it is not one of the ten failures counted below.
    EXPECT_EQ(401, m_client->post_form(QStringLiteral("/api/v1/mail/login"),
                                       {{"email", "nobody@example.com"}, {"password", "Right1234"}})
                       .code);
    // Asserted each time: if one of the ten had another outcome, the count would be off and the
    // lockout check would test something else.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(403, login(QStringLiteral("Wrong1234")));
    // The lockout answers with the same 403 as a wrong password, so only a try with the right
    // password can tell the two apart.
    EXPECT_EQ(403, login(QStringLiteral("Right1234"))) << "the right password is refused while shut out";
    // 15 minutes and a second are 901000 ms. The sign-in after it is the first to succeed, and it
    // uses the very password refused before.
    m_server->advance_clock(15 * kMinute + 1000);
    EXPECT_EQ(200, login(QStringLiteral("Right1234")));
}

TEST_F(AccountsTest, TokensLastAYearRefreshWithGraceAndEndAtLogout)
{
    const Account a = account();
    const Reply validity = m_client->get(QStringLiteral("/api/v1/jwt/validity"), a.token);
    ASSERT_EQ(200, validity.code);
    // Clients refresh whenever fewer than 360 days are left.
    EXPECT_GT(validity.object().value(QLatin1String("validity_period")).toInteger(), 31103999);

    const Reply refreshed = m_client->get(QStringLiteral("/api/v1/jwt/refresh"), a.token);
    ASSERT_EQ(200, refreshed.code);
    const QString next = refreshed.object().value(QLatin1String("token")).toString();
    ASSERT_FALSE(next.isEmpty());
    // Requests already under way with the old token must not fail because of a refresh, so both
    // tokens work for a while.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).code) << "old token, within grace";
    // Ends the grace period. The old token must fail now while its successor goes on, which shows
    // that the refresh shortened the life of the old one only.
    m_server->advance_clock(10 * kMinute + 1000);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).http);
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), next).code);
    // The new token starts with a full term of its own; ten minutes after the refresh it still has
    // at least 360 days left.
    EXPECT_GT(m_client->get(QStringLiteral("/api/v1/jwt/validity"), next)
                  .object()
                  .value(QLatin1String("validity_period"))
                  .toInteger(),
              31103999);

    // Logging out ends the token at once, without a grace period like the one after a refresh: the
    // next request with it gets 401 although the clock stood still.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/logout"), next).code);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), next).http);

    // A year later a token is gone too.
    const Account b = account(QStringLiteral("b@example.com"));
    // The LL suffix is needed: 366 * 86400 * 1000 is 31622400000, far beyond a 32-bit int, and the
    // product would overflow before it was widened for the call.
    m_server->advance_clock(366LL * 86400 * 1000);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), b.token).http);
}

TEST_F(AccountsTest, EveryAccountEndpointWantsAValidToken)
{
    const Account a = account();
    // Logout and cancellation are on the list on purpose. With a bad token they must change
    // nothing, which the last line of the test confirms by using the real token again.
    const QStringList get_paths = {"/api/v1/user/info",       "/api/v1/user/set",  "/api/v1/jwt/validity",
                                   "/api/v1/jwt/refresh",     "/api/v1/user/logout", "/api/v1/sync/dev?name=x",
                                   "/api/v1/user/cancellation", "/api/v1/sms/13800000000"};
    // Three kinds of bad token: none, one of a foreign form, and a real one with a character
    // added. The last would pass if the server compared only the beginning. Each is tried on each
    // path, 24 requests in all.
    for (const QString &token : {QString(), QStringLiteral("nonsense"), a.token + u'0'})
        for (const QString &path : get_paths)
            EXPECT_EQ(401, m_client->get(path, token).http) << path.toStdString() << " with " << token.toStdString();
    // Endpoints that write are asked without a token as well, since the loop above covers reading
    // requests only.
    EXPECT_EQ(401, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"footer", "x"}}).http);
    EXPECT_EQ(401, m_client->post_form(QStringLiteral("/api/v1/mail/reset"),
                                       {{"password", "Secret123"}, {"new_password", "Secret456"}})
                       .http);
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).code) << "still signed in";
}

TEST_F(AccountsTest, PasswordChangeAndResetEndOtherSessions)
{
    const Account a = account(QStringLiteral("pw@example.com"), QStringLiteral("Secret123"));
    // A second session of the same account, so the test can tell the session that changes the
    // password from the others.
    const QString other = m_client
                              ->post_form(QStringLiteral("/api/v1/mail/login"),
                                          {{"email", a.email}, {"password", "Secret123"}})
                              .object()
                              .value(QLatin1String("token"))
                              .toString();
    ASSERT_FALSE(other.isEmpty());
    EXPECT_EQ(400, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/reset"),
                                   {{"password", "Wrong1234"}, {"new_password", "Newer1234"}}, a.token)
                       .code);
    // The session that makes the change survives it and the other one ends. The refused attempt
    // before must have ended neither, or a.token would not be accepted here.
    EXPECT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/reset"),
                                   {{"password", "Secret123"}, {"new_password", "Newer1234"}}, a.token)
                       .code);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), other).http);
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).code);

    // Reset by code: a new session, every old one ends.
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/mail"), {{"email", a.email}, {"is_bind", "0"}}).code);
    // No token is sent: the mailed code alone stands for the owner. The code is read while the
    // argument list is built, after the request for it has returned.
    const Reply reset = m_client->post_form(
        QStringLiteral("/api/v1/mail/forget"),
        {{"email", a.email}, {"password", "Newest123"}, {"code", last_code(a.email)}, {"is_login", "1"}});
    ASSERT_EQ(200, reset.code);
    EXPECT_EQ(a.id, reset.object().value(QLatin1String("user_id")).toString());
    // Here the reset differs from the change above: a.token survived the change but must not
    // survive this, as whoever resets by code may have lost control of the older sessions.
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).http);
    EXPECT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/mail/login"),
                                   {{"email", a.email}, {"password", "Newest123"}})
                       .code);
}

TEST_F(AccountsTest, CancellationDeletesTheAccountAndItsData)
{
    const Account a = account(QStringLiteral("gone@example.com"));
    // The folder and the setting below put rows into two of the tables counted at the end; without
    // them a cancellation that forgot those tables would still leave zero.
    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/directory"),
                                   {{"local_id", "f1"}, {"name", "Folder"}, {"primary_directory_local_id", ""}}, a.token)
                       .code);
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"footer", "bye"}}, a.token).code);
    ASSERT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/cancellation"), a.token).code);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).http);
    // The address is back to the answer of one that was not registered, so it can be used for a
    // new account.
    EXPECT_EQ(402, m_client->get(QStringLiteral("/api/v1/mail/register/gone@example.com")).code);
    // Starts at -1, so the comparison with 0 fails if the query did not run.
    qint64 rows = -1;
    on_server([&](srv_Server &s) {
        // Counts the rows of all users, not just this one. Zero is the right sum only because the
        // test creates a single account.
        rows = s.context().db.query_int("SELECT (SELECT count(*) FROM folders) + (SELECT count(*) FROM settings) + "
                                        "(SELECT count(*) FROM tokens) + (SELECT count(*) FROM users)");
    });
    EXPECT_EQ(0, rows);
}

TEST_F(AccountsTest, LockPasswordChangesNeedTheOldDigestAndAreNotStoredInTheClear)
{
    const Account a = account();
    const auto set = [&](const Fields &f) {
        return m_client->post_form(QStringLiteral("/api/v1/user/set"), f, a.token).code;
    };
    // The first password needs no old digest, as there is none to replace. From here on each
    // change has to prove knowledge of the current one.
    ASSERT_EQ(200, set({{"dir_password", "abc1"}}));
    EXPECT_EQ(405, set({{"dir_password", "xyz9"}})) << "no old digest";
    EXPECT_EQ(405, set({{"dir_password", "xyz9"}, {"old_dir_password_md5", srv_Codec::md5_hex("wrong")}}));
    // The digest is the MD5 hex of the password now in force, abc1. After this line it is that of
    // xyz9, which the next request has to send.
    EXPECT_EQ(200, set({{"dir_password", "xyz9"}, {"old_dir_password_md5", srv_Codec::md5_hex("abc1")}}));
    // The digest is right, so 400 and not 405 comes back: the blank in the new value is what is
    // refused. The read below shows that xyz9 stayed in place.
    EXPECT_EQ(400, set({{"dir_password", "no spaces"}, {"old_dir_password_md5", srv_Codec::md5_hex("xyz9")}}));
    EXPECT_EQ(QStringLiteral("xyz9"), m_client->get(QStringLiteral("/api/v1/user/info"), a.token)
                                          .object()
                                          .value(QLatin1String("dir_password"))
                                          .toString());
    // With SQLite's write-ahead log, fresh changes sit in a separate file until a checkpoint
    // copies them over. Without this step the search of server.db could pass merely because the
    // value had not reached it yet.
    on_server([](srv_Server &s) { s.context().db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    QFile db(m_dir.filePath(QStringLiteral("server/server.db")));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // The raw bytes of the whole file are searched, so a copy in any table or in a freed page
    // would be found. The server returned the password above, so it is kept in a form it can turn
    // back.
    EXPECT_FALSE(db.readAll().contains("xyz9"));
}

// The publishing setting holds the publishing accounts with their blog
// passwords as the client sends them, and was stored in the clear. It is
// kept enciphered like lock passwords and reads back as it was sent; a value
// an earlier run stored in the clear is enciphered at the next start.
TEST_F(AccountsTest, ThePublishingSettingIsNotStoredInTheClear)
{
    const Account a = account();
    // One line with fields parted by tabs, which must survive the round trip. The password is a
    // distinctive string, so finding it in the database file can't be chance.
    const QString publishing = QStringLiteral("wordpress\thttps://blog.example\tBlog\twriter\tblog-pass-7731\t1\tu1");
    const auto read_back = [&] {
        return m_client->get(QStringLiteral("/api/v1/user/set"), a.token)
            .object()
            .value(QLatin1String("publishing"))
            .toString();
    };
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"publishing", publishing}}, a.token).code);
    EXPECT_EQ(publishing, read_back());
    on_server([](srv_Server &s) { s.context().db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    {
        QFile db(m_dir.filePath(QStringLiteral("server/server.db")));
        ASSERT_TRUE(db.open(QIODevice::ReadOnly));
        EXPECT_FALSE(db.readAll().contains("blog-pass-7731"));
    }

    // Other values than before, so a read that returned the earlier setting would be noticed.
    const QString earlier = QStringLiteral("wordpress\thttps://old.example\tOld\twriter\told-pass-4410\t0\tu2");
    on_server([&](srv_Server &s) {
        // Writes to the table directly and so passes by the enciphering that the endpoint does;
        // this is how the row looks before the start that has to convert it.
        s.context().db.run("UPDATE settings SET value = ? WHERE user_id = ? AND key = 'publishing'", {earlier, a.id});
    });
    EXPECT_EQ(earlier, read_back()) << "a value stored in the clear still reads";
    // The client goes first, then the server, which has to be gone before another one opens the
    // same data folder.
    m_client.reset();
    m_server.reset();
    // The new server shares only the folder with the old one, so what it knows of the account
    // comes from disk. Port 0 lets the system pick a free port.
    srv_Config config;
    config.port = 0;
    config.data_dir = m_dir.filePath(QStringLiteral("server"));
    config.hash_iterations = 1000;
    m_server = std::make_unique<srv_ServerThread>(config);
    QString error;
    ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
    // The port may differ from the earlier one, so the old client would not do. The token in
    // a.token is still good, since tokens are in the database.
    m_client = std::make_unique<Client>(m_server->port(), m_server->ca_file());
    EXPECT_EQ(earlier, read_back());
    QString stored;
    // Reads the column itself: the endpoint returns the clear text whether or not the row was
    // converted, so it can't show the difference.
    on_server([&](srv_Server &s) {
        stored = s.context().db.query_text("SELECT value FROM settings WHERE user_id = ? AND key = 'publishing'", {a.id});
    });
    EXPECT_FALSE(stored.contains(QStringLiteral("old-pass-4410"))) << stored.toStdString();
    // An empty value would pass the check above as well, so a conversion that lost the setting has
    // to be caught separately.
    EXPECT_FALSE(stored.isEmpty());
}

TEST_F(AccountsTest, SettingsProfileAvatarAndKeepAlive)
{
    const Account a = account();
    const Reply empty = m_client->get(QStringLiteral("/api/v1/user/set"), a.token);
    ASSERT_EQ(200, empty.code);
    const Reply stored = m_client->post_form(
        QStringLiteral("/api/v1/user/set"),
        {{"footer", "a & b = c/d +e"}, {"readingspeed", "300"}, {"image_size", "m"}, {"publishing", ""}}, a.token);
    ASSERT_EQ(200, stored.code);
    const QJsonObject settings = m_client->get(QStringLiteral("/api/v1/user/set"), a.token).object();
    // The footer holds a blank and the signs &, =, / and +, all of which form encoding treats
    // specially. A value decoded twice would come back with a blank in place of the plus.
    EXPECT_EQ(QStringLiteral("a & b = c/d +e"), settings.value(QLatin1String("footer")).toString());
    EXPECT_EQ(QStringLiteral("300"), settings.value(QLatin1String("readingspeed")).toString());
    EXPECT_EQ(400, m_client->post_form(QStringLiteral("/api/v1/user/set"), {{"readingspeed", "fast"}}, a.token).http);

    // A JPEG starts with these bytes; the 100 after them are filler. The upload is accepted with
    // that beginning, while the plain text sent further down is refused.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'x');
    const Reply upd = m_client->post_multipart(QStringLiteral("/api/v1/user/update"), {{"name", "Ann"}},
                                               QStringLiteral("avatar"), jpeg, a.token);
    ASSERT_EQ(200, upd.code) << upd.body.toStdString();
    EXPECT_EQ(QStringLiteral("Ann"), upd.object().value(QLatin1String("name")).toString());
    const QUrl avatar(upd.object().value(QLatin1String("avatar")).toString());
    ASSERT_EQ(QStringLiteral("https"), avatar.scheme());
    // Only the path is taken from the address, as the client already knows its server, and no
    // token goes with it. The picture must come back byte for byte.
    EXPECT_EQ(jpeg, m_client->get(avatar.path()).body) << "the avatar is fetched by its address alone";
    EXPECT_EQ(400, m_client->post_multipart(QStringLiteral("/api/v1/user/update"), {}, QStringLiteral("avatar"),
                                            "not an image", a.token)
                       .http);

    // The name carries an encoded blank and an encoded "&". The count in the reply includes the
    // device that is calling, hence 1 for the first.
    const Reply one = m_client->get(QStringLiteral("/api/v1/sync/DEV-1?name=My%20Desk%26Co"), a.token);
    ASSERT_EQ(200, one.code);
    EXPECT_EQ(1, one.object().value(QLatin1String("count")).toInt());
    EXPECT_EQ(30000, one.object().value(QLatin1String("time")).toInt());
    EXPECT_EQ(2, m_client->get(QStringLiteral("/api/v1/sync/DEV-2?name=x"), a.token)
                     .object()
                     .value(QLatin1String("count"))
                     .toInt());
    // Only DEV-2 calls again after the ten minutes. Its own call counts it anew, so 1 means that
    // DEV-1 was dropped.
    m_server->advance_clock(10 * kMinute);
    EXPECT_EQ(1, m_client->get(QStringLiteral("/api/v1/sync/DEV-2?name=x"), a.token)
                     .object()
                     .value(QLatin1String("count"))
                     .toInt())
        << "a device that stopped calling is offline";

    const Reply notices = m_client->post_form(QStringLiteral("/api/v1/user/notice"),
                                              {{"system", "mac"}, {"build", "1"}}, a.token);
    EXPECT_EQ(200, notices.code);
    EXPECT_TRUE(notices.data.isArray());
}

TEST_F(AccountsTest, PhoneCodesAreFourDigitsAndANumberBindsToOneAccount)
{
    const Account a = account(QStringLiteral("p1@example.com"));
    const Account b = account(QStringLiteral("p2@example.com"));
    EXPECT_EQ(400, m_client->get(QStringLiteral("/api/v1/sms/138-0000"), a.token).code);
    ASSERT_EQ(200, m_client->get(QStringLiteral("/api/v1/sms/13800000000"), a.token).code);
    EXPECT_EQ(400, m_client->get(QStringLiteral("/api/v1/sms/13800000000"), a.token).code) << "once a minute";
    // last_code takes a phone number just as it takes a mail address. The refused second request
    // must not have replaced the code.
    const QString code = last_code(QStringLiteral("13800000000"));
    ASSERT_EQ(4, code.size());
    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/bind/sms"), {{"mobile", "13800000000"}, {"code", code}},
                                   a.token)
                       .code);
    EXPECT_EQ(QStringLiteral("13800000000"), m_client->get(QStringLiteral("/api/v1/user/info"), a.token)
                                                 .object()
                                                 .value(QLatin1String("mobile"))
                                                 .toString());
    // The second account asked for no code, yet the answer is 420 and not a complaint about the
    // code: that the number is taken comes first.
    EXPECT_EQ(420, m_client
                       ->post_form(QStringLiteral("/api/v1/bind/sms"), {{"mobile", "13800000000"}, {"code", "0000"}},
                                   b.token)
                       .code);
}
