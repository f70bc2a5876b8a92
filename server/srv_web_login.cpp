/*
 * Plays the outside party of an Apple-like and a WeChat-like web sign-in, and serves the callbacks
 * that finish them. Each attempt is a row of web_logins: apple_authorize or qr_connect inserts it
 * after make_room, and the callback deletes it and lets session put a token into the reply
 * headers. For WeChat the browser page polls qr_state until qr_confirm has filled in the subject,
 * and only then gets a code. The table keeps hashes of codes, never the codes themselves. The
 * handlers run inside dispatch's transaction, so their writes are committed even when they return
 * an error page.
 */
#include "srv_web_login.h"

#include "srv_accounts.h"
#include "srv_codec.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/crypto.h>
#include <qrencode.h>

namespace {

constexpr qint64 kQrLife = 300 * 1000;   // a QR code can be scanned for five minutes
constexpr qint64 kCodeLife = 300 * 1000; // a handed-out code must be exchanged within five minutes
// Limit for both kinds of sign-in together, confirmed ones included.
constexpr int kMaxPending = 1000;

// These must stay equal to the paths in add_routes, since own_callback compares the whole path.
const QString kAppleCallback = QStringLiteral("/api/v1/login/web/apple");
const QString kWechatCallback = QStringLiteral("/api/v1/login/weixin/callback");

// Double quotes are escaped but single quotes are not, so attribute values in the templates must
// stand in double quotes.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

bool is_plain_id(const QString &s, int max)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return !s.isEmpty() && s.size() <= max && re.match(s).hasMatch();
}

// The form of the ids random_hex(16) makes for QR codes: 16 bytes as 32 lower-case hex digits.
bool is_uuid(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(s).hasMatch();
}

// Empty for a missing parameter, the first value for a repeated one. The value comes back decoded,
// so it must be escaped or encoded again before it goes into a page or address.
QString query(const srv_Request &r, const char *name)
{
    return r.query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// The port of a Host header ("localhost:7443", "[::1]:7443"); 443 without one.
int host_port(const QString &host)
{
    // The last colon is sought because an IPv6 address has colons of its own: "[::1]:7443" gives
    // 7443, while "[::1]" ends with the bracket and gives 443.
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon < 0 || host.endsWith(u']'))
        return 443;
    return host.mid(colon + 1).toInt();
}

// A redirect address is taken only when it is this stand-in's own callback
// on loopback: anything else would make the pages an open redirect that
// hands codes to a stranger.
bool own_callback(const QString &uri, const QString &host, const QString &path)
{
    if (uri.size() > 512 || host.isEmpty())
        return false;
    const QUrl url(uri, QUrl::StrictMode);
    static const QStringList loopback = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                         QStringLiteral("::1")};
    return url.isValid() && url.scheme() == u"https" && loopback.contains(url.host()) &&
           url.port(443) == host_port(host) && url.path() == path && !url.hasQuery() && !url.hasFragment() &&
           url.userInfo().isEmpty();
}

// Leaves scheme, host and port, the form a content policy takes as a source. The address must have
// passed own_callback first.
QString origin_of(const QString &uri)
{
    return QUrl(uri).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// The text is escaped here, so callers pass it plain.
srv_Reply bad(const QString &what)
{
    return srv_html_page(QStringLiteral("Sign-in"), QStringLiteral("<p class=\"err\">%1</p>").arg(esc(what)), 400);
}

// Lets a page's own inline script run under its content policy. Each reply needs a new value, the
// same in the script tag and in the policy.
QString nonce()
{
    return srv_Codec::random_hex(16);
}

QString hidden(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(esc(name), esc(value));
}

// A WeChat name: one to 64 characters, no control characters.
QString clean_name(const QString &text)
{
    // The length is counted in UTF-16 units after trimming, and an empty answer means refused.
    // Format characters are refused too: an invisible one would give a name that looks the same
    // another hash, and so another subject, in qr_confirm.
    const QString name = text.trimmed();
    if (name.isEmpty() || name.size() > 64)
        return {};
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return {};
    return name;
}

QByteArray qr_png(const QString &message)
{
    const QByteArray bytes = message.toUtf8();
    // Version 0 lets the library choose the smallest code that fits. Null means the text could not
    // be encoded, and the answer is then empty.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                     0, QR_ECLEVEL_L);
    if (!code)
        return {};
    constexpr int scale = 6, quiet = 4;
    // Each module becomes 6 by 6 pixels inside a light border of 4 modules, which scanners need to
    // find the code: 25 modules give (25 + 8) * 6 = 198 pixels.
    const int n = code->width;
    QImage image((n + 2 * quiet) * scale, (n + 2 * quiet) * scale, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                for (int dy = 0; dy < scale; ++dy) {
                    // One byte per pixel, 0 for black. Module x = 0 fills pixels 24 to 29 in each
                    // of its six rows. The lowest bit of a module's byte says whether it is dark.
                    uchar *line = image.scanLine((y + quiet) * scale + dy);
                    std::fill(line + (x + quiet) * scale, line + (x + quiet + 1) * scale, 0);
                }
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The host comes from the request, so the scanned address leads back under the name the browser
// used. qr_confirm reads only uuid from this query.
QString confirm_address(const QString &host, const QString &uuid)
{
    return QStringLiteral("https://%1/connect/confirm?uuid=%2&chInfo=ch_share__chsub_CopyLink").arg(host, uuid);
}

} // namespace

// Both are kept as references and must outlive this object; srv_Server declares them before it.
srv_WebLogin::srv_WebLogin(srv_Context &ctx, srv_Accounts &accounts) : m_ctx(ctx), m_accounts(accounts)
{
}

void srv_WebLogin::add_routes(srv_Router &router)
{
    using M = srv_Methods;
    // Takes any method, like /connect/confirm, because the same path both shows its form and
    // receives it.
    router.add(this, M::any, "/auth/authorize", false, false, false, &srv_WebLogin::apple_authorize);
    router.add(this, M::post, "/api/v1/login/web/apple", false, false, false, &srv_WebLogin::apple_callback);
    router.add(this, M::get, "/connect/qrconnect", false, false, false, &srv_WebLogin::qr_connect);
    // The id is the rest of the path, which the handler finds in r.tail.
    router.add(this, M::get, "/connect/qrcode/", true, false, false, &srv_WebLogin::qr_image);
    router.add(this, M::get, "/connect/state", false, false, false, &srv_WebLogin::qr_state);
    router.add(this, M::any, "/connect/confirm", false, false, false, &srv_WebLogin::qr_confirm);
    router.add(this, M::get, "/api/v1/login/weixin/callback", false, false, false, &srv_WebLogin::wechat_callback);
}

// Expired rows go first, so only live ones count: with 999 left the caller may insert one more,
// with 1000 it may not. The test expires <= now complements the expires > now of the other
// queries, so a row ends for all of them at the same millisecond.
bool srv_WebLogin::make_room()
{
    m_ctx.db.run("DELETE FROM web_logins WHERE expires <= ?", {m_ctx.now_ms()});
    return m_ctx.db.query_int("SELECT count(*) FROM web_logins") < kMaxPending;
}

// The outcome travels in headers added to the given page: token and user id, or device-over alone
// when the account has too many sessions, and then no token is issued.
srv_Reply srv_WebLogin::session(const QString &user_id, srv_Reply reply)
{
    if (m_accounts.too_many_sessions(user_id)) {
        reply.headers.append(qMakePair(QByteArray("device-over"), QByteArray("1")));
        return reply;
    }
    reply.headers.append(qMakePair(QByteArray("Header-Access-Token"), m_accounts.issue_token(user_id).toLatin1()));
    reply.headers.append(qMakePair(QByteArray("UserId"), user_id.toLatin1()));
    return reply;
}

// ---- Apple-like ---------------------------------------------------------------------------

srv_Reply srv_WebLogin::apple_authorize(srv_Request &r)
{
    // One address serves two steps: without an email field it shows the form, with one it
    // completes the sign-in. The form sends the other fields along hidden, and as a browser can
    // send back anything, the checks below run in both steps.
    const bool post = r.method == QHttpServerRequest::Method::Post;
    auto field = [&](const char *name) {
        return post ? r.opt_text(QString::fromLatin1(name)) : query(r, name);
    };
    const QString client_id = field("client_id");
    const QString redirect = field("redirect_uri");
    const QString state = field("state");
    if (!is_plain_id(client_id, 64))
        return bad(QStringLiteral("Unknown client."));
    if (!own_callback(redirect, r.host, kAppleCallback))
        return bad(QStringLiteral("This redirect address is not allowed."));
    if (state.size() > 256)
        return bad(QStringLiteral("The state is too long."));
    const QString title = QStringLiteral("Sign in with Apple ID");
    const QByteArray csp = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' " +
                           origin_of(redirect).toLatin1();

    // Cancel posts an error straight to the callback. No row exists at this point, so nothing is
    // left behind.
    if (!post || !r.has(QStringLiteral("email"))) {
        // One arg call with all the values replaces the markers in a single pass. In chained calls
        // a state containing "%5" would itself be filled in.
        const QString body =
            QStringLiteral("<p>Sign in to <b>%1</b> with your Apple ID.</p>"
                           "<form method=\"post\" action=\"/auth/authorize\">%2%3%4"
                           "<label>Apple ID<input name=\"email\" type=\"email\" autocomplete=\"username\" "
                           "autofocus></label><button type=\"submit\" id=\"continue\">Continue</button></form>"
                           "<form method=\"post\" action=\"%5\">%6%7"
                           "<button type=\"submit\" id=\"cancel\">Cancel</button></form>")
                .arg(esc(client_id), hidden(QStringLiteral("client_id"), client_id),
                     hidden(QStringLiteral("redirect_uri"), redirect), hidden(QStringLiteral("state"), state),
                     esc(redirect), hidden(QStringLiteral("error"), QStringLiteral("user_cancelled_authorize")),
                     hidden(QStringLiteral("state"), state));
        return srv_html_page(title, body, 200, csp);
    }

    // Lower case before hashing, so one address in different spellings gives one subject.
    const QString email = r.opt_text(QStringLiteral("email")).trimmed().toLower();
    if (!srv_Accounts::is_valid_email(email))
        return bad(QStringLiteral("Enter the e-mail address of your Apple ID."));
    if (!make_room())
        return srv_html_page(title, QStringLiteral("<p class=\"err\">Too many sign-ins at once.</p>"), 503);
    // The plain values go to the browser and only their hashes into the table; apple_callback
    // hashes what comes back and compares.
    const QString code = srv_Codec::random_hex(24);
    const QString id_token = srv_Codec::random_hex(32);
    const qint64 now = m_ctx.now_ms();
    // The subject is "001" and 32 hex digits of a hash over the address, so the same address gives
    // the same subject at each sign-in without being stored in this table. The "apple" prefix
    // keeps the hashed text apart from that of WeChat names.
    m_ctx.db.run("INSERT INTO web_logins(id, kind, redirect, state, created, expires, subject, name, code_hash, "
                 "token_hash, handed) VALUES(?, 'apple', ?, ?, ?, ?, ?, ?, ?, ?, 1)",
                 {srv_Codec::random_hex(16), redirect, state, now, now + kCodeLife,
                  QStringLiteral("001") + srv_Codec::sha256_hex(("apple\n" + email).toUtf8()).left(32),
                  email.section(u'@', 0, 0).left(64), srv_Codec::sha256_hex(code.toLatin1()),
                  srv_Codec::sha256_hex(id_token.toLatin1())});
    const QString user = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("email"), email}}).toJson(QJsonDocument::Compact));
    const QString n = nonce();
    const QString body =
        QStringLiteral("<p>Returning to the application…</p><form id=\"answer\" method=\"post\" action=\"%1\">%2%3%4%5"
                       "<noscript><button type=\"submit\">Continue</button></noscript></form>"
                       "<script nonce=\"%6\">document.getElementById('answer').submit();</script>")
            .arg(esc(redirect), hidden(QStringLiteral("code"), code), hidden(QStringLiteral("id_token"), id_token),
                 hidden(QStringLiteral("state"), state), hidden(QStringLiteral("user"), user), n);
    // The nonce allows the one script that submits the form; without scripts the button inside
    // noscript does it.
    return srv_html_page(title, body, 200, csp + "; script-src 'nonce-" + n.toLatin1() + "'");
}

srv_Reply srv_WebLogin::apple_callback(srv_Request &r)
{
    srv_Reply page = srv_html_page(QStringLiteral("Sign in with Apple ID"),
                                   QStringLiteral("<p class=\"ok\">Signed in. You can return to the application.</p>"));
    // A cancelled sign-in brings an error and no code, so this is settled before any lookup.
    const QString error = r.opt_text(QStringLiteral("error"));
    if (!error.isEmpty()) {
        // The value goes into a reply header, so one that is_plain_id refuses is replaced by a
        // fixed word.
        const QString safe = is_plain_id(error, 64) ? error : QStringLiteral("invalid_request");
        page = srv_html_page(QStringLiteral("Sign in with Apple ID"), QStringLiteral("<p>Sign-in cancelled.</p>"));
        page.headers.append(qMakePair(QByteArray("apple-error"), safe.toLatin1()));
        return page;
    }
    const QString code = r.opt_text(QStringLiteral("code"));
    const QString id_token = r.opt_text(QStringLiteral("id_token"));
    srv_Stmt st(m_ctx.db.handle(), "SELECT id, subject, name, token_hash FROM web_logins "
                                   "WHERE kind = 'apple' AND code_hash = ? AND expires > ?");
    st.bind(1, srv_Codec::sha256_hex(code.toLatin1())).bind(2, m_ctx.now_ms());
    if (code.isEmpty() || !st.next())
        return srv_html_page(QStringLiteral("Sign in with Apple ID"),
                             QStringLiteral("<p class=\"err\">This sign-in has expired. Cancel and try again.</p>"));
    // Copied out now, because the row is deleted before the values are used.
    const QString row = st.text(0), subject = st.text(1), name = st.text(2);
    const QByteArray want = st.text(3).toLatin1();
    // Hashing brings both sides to the same length, and CRYPTO_memcmp takes the same time wherever
    // they differ.
    const QByteArray got = srv_Codec::sha256_hex(id_token.toLatin1()).toLatin1();
    // One try per code: a wrong id_token spends it too.
    m_ctx.db.run("DELETE FROM web_logins WHERE id = ?", {row});
    // Returned, not thrown: dispatch commits on a normal return, so the deletion above holds. An
    // srv_HttpError here would roll it back and make the code usable again.
    if (want.size() != got.size() || CRYPTO_memcmp(want.constData(), got.constData(), size_t(want.size())) != 0)
        return srv_html_page(QStringLiteral("Sign in with Apple ID"),
                             QStringLiteral("<p class=\"err\">This sign-in could not be checked.</p>"));
    return session(m_accounts.web_account(2, subject, name), page);
}

// ---- WeChat-like --------------------------------------------------------------------------

srv_Reply srv_WebLogin::qr_connect(srv_Request &r)
{
    const QString appid = query(r, "appid");
    const QString redirect = query(r, "redirect_uri");
    if (!is_plain_id(appid, 64))
        return bad(QStringLiteral("Unknown application."));
    if (!own_callback(redirect, r.host, kWechatCallback))
        return bad(QStringLiteral("This redirect address is not allowed."));
    if (query(r, "response_type") != u"code")
        return bad(QStringLiteral("Unsupported response type."));
    if (!make_room())
        return srv_html_page(QStringLiteral("WeChat"), QStringLiteral("<p class=\"err\">Too many sign-ins at once.</p>"),
                             503);
    const QString uuid = srv_Codec::random_hex(16);
    const qint64 now = m_ctx.now_ms();
    // The new row has an empty subject and handed 0, which means waiting. A subject with handed 0
    // means confirmed, and handed 1 means used; qr_state reads the state from these two columns.
    m_ctx.db.run("INSERT INTO web_logins(id, kind, redirect, state, created, expires) VALUES(?, 'wechat', ?, ?, ?, ?)",
                 {uuid, redirect, query(r, "state").left(256), now, now + kQrLife});
    // With the logged address a sign-in can be confirmed without scanning the picture.
    m_ctx.log(QStringLiteral("WeChat QR %1: to confirm, open %2 (or POST uuid and name there)")
                  .arg(uuid, confirm_address(r.host, uuid)));
    const QString n = nonce();
    // The page asks again after half a second while waiting and after two seconds when a request
    // fails, and follows location once confirmed. Both "expired" and "used" end the polling with
    // the same text. uuid is plain hex, so it needs no escaping inside the script.
    const QString body =
        QStringLiteral("<p><img src=\"/connect/qrcode/%1\" alt=\"QR code\" width=\"222\" height=\"222\"></p>"
                       "<p id=\"status\">Scan with WeChat to sign in.</p>"
                       "<script nonce=\"%2\">(function(){var u='%1';function poll(){"
                       "fetch('/connect/state?uuid='+u,{cache:'no-store'}).then(function(r){return r.json();})"
                       ".then(function(s){if(s.state==='confirmed'){location.href=s.location;return;}"
                       "if(s.state==='waiting'){setTimeout(poll,500);return;}"
                       "document.getElementById('status').textContent='This code has expired.';})"
                       ".catch(function(){setTimeout(poll,2000);});}setTimeout(poll,500);})();</script>")
            .arg(uuid, n);
    // img-src is needed for the QR picture, connect-src for the polling and the nonce for the
    // script; default-src 'none' blocks the rest.
    return srv_html_page(QStringLiteral("WeChat"), body, 200,
                         "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; connect-src 'self'; "
                         "script-src 'nonce-" +
                             n.toLatin1() + "'");
}

// Gives 404 once the row has expired or gone. The picture is drawn anew for each request, from the
// host of that request.
srv_Reply srv_WebLogin::qr_image(srv_Request &r)
{
    const QString uuid = r.tail;
    if (!is_uuid(uuid) || r.host.isEmpty() ||
        m_ctx.db.query_int("SELECT count(*) FROM web_logins WHERE id = ? AND kind = 'wechat' AND expires > ?",
                           {uuid, m_ctx.now_ms()}) == 0)
        return srv_Reply::http_error(404, QStringLiteral("no such code"));
    return srv_Reply::bytes("image/png", qr_png(confirm_address(r.host, uuid)));
}

// Although a GET, the first poll after confirmation changes the row: it creates the code and marks
// it handed out. A second tab polling the same id is then told "used" and gets no code.
srv_Reply srv_WebLogin::qr_state(srv_Request &r)
{
    const QString uuid = query(r, "uuid");
    srv_Stmt st(m_ctx.db.handle(), "SELECT redirect, state, subject, handed FROM web_logins "
                                   "WHERE id = ? AND kind = 'wechat' AND expires > ?");
    st.bind(1, uuid).bind(2, m_ctx.now_ms());
    auto answer = [](const QJsonObject &o) { return srv_Reply::json(o); };
    if (!is_uuid(uuid) || !st.next())
        return answer({{QStringLiteral("state"), QStringLiteral("expired")}});
    if (st.text(2).isEmpty())
        return answer({{QStringLiteral("state"), QStringLiteral("waiting")}});
    if (st.int64(3) != 0)
        return answer({{QStringLiteral("state"), QStringLiteral("used")}});
    // The code is handed out once, to the page that polls first.
    const QString code = srv_Codec::random_hex(24);
    // The lifetime starts afresh: when this poll comes 290 seconds after the QR code was made, the
    // code still has its full 300 seconds.
    m_ctx.db.run("UPDATE web_logins SET handed = 1, code_hash = ?, expires = ? WHERE id = ?",
                 {srv_Codec::sha256_hex(code.toLatin1()), m_ctx.now_ms() + kCodeLife, uuid});
    QUrl to(st.text(0));
    // The state is encoded so that its own separators do not split the query: "a&b" travels as
    // "a%26b" and comes back whole.
    to.setQuery(QStringLiteral("code=%1&state=%2")
                    .arg(code, QString::fromLatin1(QUrl::toPercentEncoding(st.text(1)))));
    return answer({{QStringLiteral("state"), QStringLiteral("confirmed")},
                   {QStringLiteral("location"), to.toString(QUrl::FullyEncoded)}});
}

srv_Reply srv_WebLogin::qr_confirm(srv_Request &r)
{
    const QString title = QStringLiteral("WeChat");
    const bool post = r.method == QHttpServerRequest::Method::Post;
    const QString uuid = post ? r.opt_text(QStringLiteral("uuid")) : query(r, "uuid");
    // Only a row with an empty subject is pending, so the first confirmation counts and a later
    // one gets the 404 page.
    const bool pending =
        is_uuid(uuid) &&
        m_ctx.db.query_int("SELECT count(*) FROM web_logins WHERE id = ? AND kind = 'wechat' AND subject = '' "
                           "AND expires > ?",
                           {uuid, m_ctx.now_ms()}) > 0;
    if (!pending)
        return srv_html_page(title, QStringLiteral("<p class=\"err\">This code has expired or was used.</p>"), 404);
    if (!post)
        return srv_html_page(
            title, QStringLiteral("<p>Sign in to the application on your computer as this WeChat user.</p>"
                                  "<form method=\"post\" action=\"/connect/confirm\">%1"
                                  "<label>WeChat name<input name=\"name\" maxlength=\"64\" autofocus></label>"
                                  "<button type=\"submit\">Confirm</button></form>")
                       .arg(hidden(QStringLiteral("uuid"), uuid)));
    const QString name = clean_name(r.opt_text(QStringLiteral("name")));
    if (name.isEmpty())
        return srv_html_page(title, QStringLiteral("<p class=\"err\">Give a name of 1 to 64 characters.</p>"), 400);
    // "o" and 27 hex digits, 28 characters in all. The same name gives the same subject each time,
    // and the fixed first letter keeps it from being empty, which would read as still waiting.
    const QString unionid = QStringLiteral("o") + srv_Codec::sha256_hex(("wechat\n" + name).toUtf8()).left(27);
    // expires is left alone, so the page must still poll before the QR code's own time is up.
    m_ctx.db.run("UPDATE web_logins SET subject = ?, name = ? WHERE id = ?", {unionid, name, uuid});
    m_ctx.log(QStringLiteral("WeChat QR %1 confirmed as %2").arg(uuid, name));
    return srv_html_page(title, QStringLiteral("<p class=\"ok\">Confirmed. Return to your computer.</p>"));
}

// Finishes the sign-in when the browser follows the location from qr_state. handed = 1 limits the
// lookup to rows whose code was really given out.
srv_Reply srv_WebLogin::wechat_callback(srv_Request &r)
{
    const QString title = QStringLiteral("WeChat");
    const QString code = query(r, "code");
    srv_Stmt st(m_ctx.db.handle(), "SELECT id, subject, name FROM web_logins "
                                   "WHERE kind = 'wechat' AND handed = 1 AND code_hash = ? AND expires > ?");
    st.bind(1, srv_Codec::sha256_hex(code.toLatin1())).bind(2, m_ctx.now_ms());
    if (code.isEmpty() || !st.next())
        return srv_html_page(title, QStringLiteral("<p class=\"err\">This sign-in has expired.</p>"), 400);
    const QString row = st.text(0), subject = st.text(1), name = st.text(2);
    // Deleted before the session is made, so each code works once and reloading the address shows
    // the expired page.
    m_ctx.db.run("DELETE FROM web_logins WHERE id = ?", {row});
    return session(m_accounts.web_account(1, subject, name),
                   srv_html_page(title, QStringLiteral("<p class=\"ok\">Signed in.</p>")));
}
