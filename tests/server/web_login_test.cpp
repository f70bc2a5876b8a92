// The stand-in's Apple-like and WeChat-like sign-in parties and the login
// callbacks that turn their answers into sessions.
#include "server_client.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>

using namespace server_test;

namespace {

// Both sign-ins are driven over plain HTTP, as a browser would do it: fetch a page, pull the
// needed values out of its HTML or JSON, and send them on to the login callback. The server and
// client come from the base fixture.
class WebLoginTest : public ServerTest
{
  protected:
    // The last step of the Apple and WeChat tests counts on this number: two sign-ins of one
    // account succeed and the third is answered with device-over. Another limit means changing the
    // number of sign-ins there.
    void adjust(srv_Config &config) override { config.max_sessions = 2; }

    QString apple_callback() const
    {
        // The redirect address has to carry the port of the running server, so it is built on each
        // call. A port that is off by one is refused with 400.
        return QStringLiteral("https://127.0.0.1:%1/api/v1/login/web/apple").arg(m_server->port());
    }
    QString wechat_callback() const
    {
        return QStringLiteral("https://127.0.0.1:%1/api/v1/login/weixin/callback").arg(m_server->port());
    }

    // The fields of the answer form the Apple-like page posts for email.
    Fields apple_answer(const QString &email)
    {
        // Posting the email stands for the user pressing continue. Each sign-in in the tests needs
        // a fresh call, since the code in the answer serves once.
        const Reply page = m_client->post_form(QStringLiteral("/auth/authorize"),
                                               {{"client_id", "jtr.trhqj.sfdrmaikh"},
                                                {"redirect_uri", apple_callback()},
                                                {"state", "lumra"},
                                                {"email", email}});
        EXPECT_EQ(200, page.http);
        Fields fields;
        // Matches a name attribute directly followed by its value, both in double quotes:
        // name="state" value="lumra" gives the pair state, lumra. Inputs with something between
        // the two are passed over, and HTML entities in a value stay undecoded.
        static const QRegularExpression input(QStringLiteral("name=\"(\\w+)\" value=\"([^\"]*)\""));
        // Fields are kept in page order. The Apple test checks that order and later takes id_token
        // by its position.
        for (auto it = input.globalMatch(QString::fromUtf8(page.body)); it.hasNext();) {
            const auto m = it.next();
            fields.append({m.captured(1), m.captured(2)});
        }
        return fields;
    }

    // A pending WeChat login: its uuid, read from the page's first image.
    QString qr_uuid()
    {
        const Reply page = m_client->get(QStringLiteral("/connect/qrconnect?appid=wxlumradesktop&redirect_uri=%1"
                                                        "&response_type=code&scope=snsapi_login")
                                             .arg(wechat_callback()));
        EXPECT_EQ(200, page.http);
        // Without a match captured(1) is an empty string, so a page lacking the image gives an
        // empty uuid and not a failure here. The confirm test checks the length of 32 before going
        // on.
        static const QRegularExpression img(QStringLiteral("<img src=\"/connect/qrcode/([0-9a-f]+)\""));
        return img.match(QString::fromUtf8(page.body)).captured(1);
    }

    // Confirms uuid as name and follows the page's poll to the callback.
    Reply wechat_sign_in(const QString &uuid, const QString &name)
    {
        EXPECT_EQ(200, m_client->post_form(QStringLiteral("/connect/confirm"), {{"uuid", uuid}, {"name", name}}).http);
        // The poll has to come after the confirmation, and it can be used once per uuid: it hands
        // out the callback address with the code, and a later poll answers "expired".
        const Reply state = m_client->get(QStringLiteral("/connect/state?uuid=") + uuid);
        EXPECT_EQ(QStringLiteral("confirmed"), state.json.value("state").toString());
        const QUrl to(state.json.value("location").toString());
        // The query holds the code and differs each time, so it is cut off for the comparison and
        // used in the next request.
        EXPECT_EQ(wechat_callback(), to.adjusted(QUrl::RemoveQuery).toString());
        // The client takes a path on the test server, so scheme, host and port are dropped.
        // FullyEncoded keeps escapes in the query as the server wrote them.
        return m_client->get(to.path() + u'?' + to.query(QUrl::FullyEncoded));
    }

    // Asks the server whose session the token is. A reply without _id gives an empty string, so
    // callers make sure first that the token is not empty.
    QString user_of(const QByteArray &token)
    {
        return m_client->get(QStringLiteral("/api/v1/user/info"), QString::fromLatin1(token))
            .object()
            .value("_id")
            .toString();
    }
};

} // namespace

TEST_F(WebLoginTest, AppleContinueGivesOneSessionPerCode)
{
    // To arg() the %20 is also a place marker, number 20. One call replaces the lowest number
    // present, here %1, so the encoded space survives; a second arg() would overwrite it.
    const Reply page = m_client->get(QStringLiteral("/auth/authorize?client_id=jtr.trhqj.sfdrmaikh&redirect_uri=%1"
                                                    "&response_type=code%20id_token&state=lumra")
                                         .arg(apple_callback()));
    EXPECT_EQ(200, page.http);
    EXPECT_TRUE(page.body.contains("name=\"email\""));
    // Browsers refuse to send a form to an address that form-action does not list. The answer form
    // goes from this page to the callback, so the callback's origin must be in the header; the
    // check ends before the port.
    EXPECT_TRUE(page.header("Content-Security-Policy").contains("form-action 'self' https://127.0.0.1:"));

    const Fields answer = apple_answer(QStringLiteral("Ann@Example.com"));
    QStringList names;
    for (const auto &f : answer)
        names << f.first;
    // Compared as a list, so the order counts too: id_token must stay second for at(1) further
    // down.
    EXPECT_EQ(QStringList({"code", "id_token", "state", "user"}), names);

    const Reply first = m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), answer);
    const QByteArray token = first.header("Header-Access-Token");
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(QString::fromLatin1(first.header("UserId")), user_of(token));
    const QJsonObject info = m_client->get(QStringLiteral("/api/v1/user/info"), QString::fromLatin1(token)).object();
    // The account records how it was made: 2 for Apple here, 1 for WeChat in the test further
    // down.
    EXPECT_EQ(2, info.value("login_type").toInt());
    EXPECT_FALSE(info.value("apple_id").toString().isEmpty());

    // A code serves once; the same Apple ID (any case) is the same account.
    EXPECT_TRUE(m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), answer)
                    .header("Header-Access-Token")
                    .isEmpty());
    // This is the second session of the account and fills the limit. The replay above was refused
    // and took no place.
    const Reply again =
        m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), apple_answer(QStringLiteral("ann@example.com")));
    EXPECT_EQ(first.header("UserId"), again.header("UserId"));

    // A wrong id_token spends the code.
    Fields forged = apple_answer(QStringLiteral("ann@example.com"));
    // Only the id_token is changed; code, state and user stay as the page gave them, so the
    // refusal is due to the token.
    for (auto &f : forged)
        if (f.first == u"id_token")
            f.second = QStringLiteral("00");
    EXPECT_TRUE(m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), forged).header("Header-Access-Token").isEmpty());
    // Now the id_token is a real one, but from the sign-in of another address, and it is sent with
    // the code that the first forged attempt has spent. Neither refused attempt opens a session,
    // so the account still has two.
    for (auto &f : forged)
        if (f.first == u"id_token")
            f.second = apple_answer(QStringLiteral("x@example.com")).at(1).second;
    EXPECT_TRUE(m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), forged).header("Header-Access-Token").isEmpty());

    // Two sessions are the limit here: the third sign-in is told so.
    const Reply over =
        m_client->post_form(QStringLiteral("/api/v1/login/web/apple"), apple_answer(QStringLiteral("ann@example.com")));
    EXPECT_EQ("1", over.header("device-over"));
    EXPECT_TRUE(over.header("Header-Access-Token").isEmpty());
}

// A cancelled or failed sign-in reaches the same callback with an error field in place of a code.
// The callback passes the error on in the apple-error header and opens no session.
TEST_F(WebLoginTest, AppleCancelAndStrangeErrors)
{
    // The second value holds a line end. Copied into a header as it is, it would end that header
    // and start another one named X, so such a value must come back as invalid_request.
    const struct
    {
        const char *error;
        const char *header;
    } cases[] = {{"user_cancelled_authorize", "user_cancelled_authorize"}, {"bad value\r\nX: y", "invalid_request"}};
    for (const auto &c : cases) {
        const Reply r = m_client->post_form(QStringLiteral("/api/v1/login/web/apple"),
                                            {{"error", c.error}, {"state", "lumra"}});
        EXPECT_EQ(c.header, r.header("apple-error")) << c.error;
        EXPECT_TRUE(r.header("Header-Access-Token").isEmpty());
    }
}

TEST_F(WebLoginTest, OnlyOwnCallbacksAreRedirectAddresses)
{
    const int port = m_server->port();
    const QString good = QStringLiteral("https://localhost:%1/api/v1/login/web/apple").arg(port);
    // After the two good rows, the rows change in turn the host, the scheme, the port, the path,
    // the query and the user part. Each of these must be enough for a 400.
    const struct
    {
        QString redirect;
        int http;
    } cases[] = {
        {good, 200},
        {apple_callback(), 200},
        {QStringLiteral("https://evil.example/api/v1/login/web/apple"), 400},
        {QStringLiteral("http://127.0.0.1:%1/api/v1/login/web/apple").arg(port), 400},
        {QStringLiteral("https://127.0.0.1:%1/api/v1/login/web/apple").arg(port + 1), 400},
        {QStringLiteral("https://127.0.0.1:%1/api/v1/user/info").arg(port), 400},
        {good + QStringLiteral("?next=x"), 400},
        {QStringLiteral("https://a@127.0.0.1:%1/api/v1/login/web/apple").arg(port), 400},
    };
    for (const auto &c : cases) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("client_id"), QStringLiteral("jtr.trhqj.sfdrmaikh"));
        // Encoded here so that the "=" of "?next=x" stays inside the value. QUrlQuery keeps
        // existing escapes, so "%3A" is not encoded a second time to "%253A".
        q.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(c.redirect)));
        EXPECT_EQ(c.http, m_client->get(QStringLiteral("/auth/authorize?") + q.toString(QUrl::FullyEncoded)).http)
            << c.redirect.toStdString();
    }
    EXPECT_EQ(400, m_client
                       ->get(QStringLiteral("/connect/qrconnect?appid=a&redirect_uri=https://evil.example/api/v1/"
                                            "login/weixin/callback&response_type=code"))
                       .http);
    // The callback is good here, so the 400 comes from the slash in appid. The %2 of %2F looks
    // like a place marker as well, but a single arg() replaces %1 alone and leaves it.
    EXPECT_EQ(400, m_client->get(QStringLiteral("/connect/qrconnect?appid=a%2Fb&redirect_uri=%1&response_type=code")
                                     .arg(wechat_callback()))
                       .http);
}

// One QR login from waiting to used up, then more sign-ins to see how names map to accounts and
// when the session limit applies.
TEST_F(WebLoginTest, WeChatQrConfirmAndCallback)
{
    const QString uuid = qr_uuid();
    ASSERT_EQ(32, uuid.size());
    EXPECT_EQ(QStringLiteral("waiting"), m_client->get(QStringLiteral("/connect/state?uuid=") + uuid).json.value("state"));
    // Opening the confirm page, as a phone does after scanning, works with an extra chInfo
    // parameter and confirms nothing yet.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/connect/confirm?uuid=%1&chInfo=x").arg(uuid)).http);
    // Names: one to 64 characters without control characters.
    for (const char *name : {"", "   ", "a\x01b"})
        EXPECT_EQ(400, m_client->post_form(QStringLiteral("/connect/confirm"), {{"uuid", uuid}, {"name", name}}).http)
            << name;
    // 65 is one above the limit. The refused names must leave the login pending, as the same uuid
    // is confirmed just below.
    EXPECT_EQ(400, m_client->post_form(QStringLiteral("/connect/confirm"), {{"uuid", uuid}, {"name", QString(65, u'x')}})
                       .http);

    const Reply signed_in = wechat_sign_in(uuid, QStringLiteral("Wei"));
    const QByteArray token = signed_in.header("Header-Access-Token");
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(QString::fromLatin1(signed_in.header("UserId")), user_of(token));
    const QJsonObject info = m_client->get(QStringLiteral("/api/v1/user/info"), QString::fromLatin1(token)).object();
    EXPECT_EQ(1, info.value("login_type").toInt());
    EXPECT_EQ(QStringLiteral("Wei"), info.value("name").toString());

    // The code was handed out once and served once; the QR is used up.
    EXPECT_EQ(QStringLiteral("expired"), m_client->get(QStringLiteral("/connect/state?uuid=") + uuid).json.value("state"));
    // A used uuid is unknown from now on, hence 404, while a bad name for a pending one gave 400.
    EXPECT_EQ(404, m_client->post_form(QStringLiteral("/connect/confirm"), {{"uuid", uuid}, {"name", "Wei"}}).http);

    // The same name is the same account; another name another one.
    EXPECT_EQ(signed_in.header("UserId"), wechat_sign_in(qr_uuid(), QStringLiteral("Wei")).header("UserId"));
    const QByteArray other = wechat_sign_in(qr_uuid(), QStringLiteral("Lan")).header("UserId");
    // An empty id would also differ from Wei's, so the next check would mean nothing without this
    // one.
    EXPECT_FALSE(other.isEmpty());
    EXPECT_NE(signed_in.header("UserId"), other);
    // Wei's third sign-in. Lan's session belongs to another account and does not count towards
    // Wei's two.
    EXPECT_EQ("1", wechat_sign_in(qr_uuid(), QStringLiteral("Wei")).header("device-over"));

    // The code has the look of a hex value but was never handed out. The callback answers with a
    // plain 400.
    EXPECT_EQ(400, m_client->get(QStringLiteral("/api/v1/login/weixin/callback?code=feed&state=")).http);
}

// Expiry is tested by moving the server's clock forward 301 s, so the test does not wait. The
// state, the image and the confirmation must all treat the login as gone.
TEST_F(WebLoginTest, WeChatCodesExpire)
{
    const QString uuid = qr_uuid();
    // Fetched once while the login is fresh, so that the 404 after the clock moves is known to
    // come from the expiry.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/connect/qrcode/") + uuid).http);
    m_server->advance_clock(301 * 1000);
    EXPECT_EQ(QStringLiteral("expired"), m_client->get(QStringLiteral("/connect/state?uuid=") + uuid).json.value("state"));
    EXPECT_EQ(404, m_client->get(QStringLiteral("/connect/qrcode/") + uuid).http);
    EXPECT_EQ(404, m_client->post_form(QStringLiteral("/connect/confirm"), {{"uuid", uuid}, {"name", "Wei"}}).http);
    // %2F is an encoded slash: decoded and joined to a directory, this name would lead out of it
    // to server.db. It must be answered like an unknown uuid.
    EXPECT_EQ(404, m_client->get(QStringLiteral("/connect/qrcode/..%2Fserver.db")).http);
}

// Reads the image back with a separate program, so the test covers the QR encoding and the PNG as
// well as the text. Without zbarimg the test is skipped, not failed.
TEST_F(WebLoginTest, QrImageHoldsTheConfirmAddress)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const QString uuid = qr_uuid();
    const Reply png = m_client->get(QStringLiteral("/connect/qrcode/") + uuid);
    ASSERT_EQ(200, png.http);
    const QString file = m_dir.filePath(QStringLiteral("qr.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png.body);
    // Closing flushes the buffered bytes; zbarimg opens the file by name and could otherwise see a
    // cut-off image.
    f.close();
    QProcess p;
    // With --raw the text is printed without the symbol type in front, so it can be compared as it
    // is. The line end after it is removed by trimmed().
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    // False on a timeout and also if the program could not be started, so both end the test here.
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QStringLiteral("https://127.0.0.1:%1/connect/confirm?uuid=%2&chInfo=ch_share__chsub_CopyLink")
                  .arg(m_server->port())
                  .arg(uuid),
              QString::fromUtf8(p.readAllStandardOutput()).trimmed());
}
