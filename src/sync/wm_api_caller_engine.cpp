/*
 * Turns an act and optional fields into one HTTPS request, and its JSON reply into one completion
 * call. The factories fix the body when the engine is created, and the host entry points then all
 * lead into do_act, which chooses the address, adds the headers and hands the request to
 * wm_Network. Both the network completion and an address refused before sending end in read_reply,
 * which also tells wm_ServerReach how the server fared. A progress block has to be set before
 * acting, because do_act copies it into the request.
 */
#include "sync/wm_api_caller_engine.h"

#include "store/wm_alpha.h"
#include "store/wm_guid.h"
#include "store/wm_string_utils.h"
#include "sync/wm_network.h"
#include "sync/wm_server_reach.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

namespace {

// The value under this key is put into the body as it stands, without key name or encoding.
const QString kRawKey = QStringLiteral("raw#");
// Keys with this prefix describe another field and are never sent as fields themselves.
const QString kContentTypePrefix = QStringLiteral("content_type#");

QByteArray crlf()
{
    return QByteArrayLiteral("\r\n");
}

// The envelope's code: a JSON number or a text holding one.
std::optional<qint64> code_of(const QJsonValue &v)
{
    // JSON numbers are held as doubles, so a fraction is cut off. The text " 409 " gives 409; a
    // text that is no number, or one too large for 64 bits, gives nullopt, which read_reply turns
    // into 0.
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

QString wm_APICallerEngine::url_encode(const QString &text)
{
    return wm_StringUtils::url_encode(text);
}

QString wm_APICallerEngine::path_encode(const QString &text)
{
    // Percent-encoded output is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::shared_ptr<wm_APICallerEngine> wm_APICallerEngine::init_with_act(const QString &act, const QString &token,
                                                                      const std::optional<QVariantMap> &post_data,
                                                                      wm_APICompleteBlock complete_block,
                                                                      bool show_log)
{
    // The constructor is private, which rules out std::make_shared. The engine must be owned by a
    // shared_ptr, since do_act calls shared_from_this.
    std::shared_ptr<wm_APICallerEngine> e(new wm_APICallerEngine());
    e->m_act = act;
    e->m_token = token;
    e->m_complete_block = std::move(complete_block);
    e->m_show_log = show_log;
    // Absent fields and an empty map differ: the first leaves m_has_body false and gives a GET,
    // the second still runs build_body and gives a POST with an empty body.
    if (post_data)
        e->build_body(*post_data);
    return e;
}

std::shared_ptr<wm_APICallerEngine>
wm_APICallerEngine::init_with_body(const QString &act, const QString &token, const QByteArray &body,
                                   const QString &content_type, bool raw, wm_APICompleteBlock complete_block,
                                   bool show_log)
{
    // Passing nullopt keeps build_body from running, so the given body, type and raw flag are
    // taken over unchanged.
    std::shared_ptr<wm_APICallerEngine> e =
        init_with_act(act, token, std::nullopt, std::move(complete_block), show_log);
    e->m_has_body = true;
    e->m_post_data = body;
    e->m_content_type = content_type;
    e->m_raw = raw;
    return e;
}

void wm_APICallerEngine::build_body(const QVariantMap &fields)
{
    m_has_body = true;
    bool multipart = false;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // A single QByteArray value turns the whole body into multipart. The media type entries
        // are passed over, as they are not fields.
        if (!it.key().startsWith(kContentTypePrefix) && it.value().typeId() == QMetaType::QByteArray)
            multipart = true;
    }
    if (!multipart) {
        QString body;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            if (it.key().startsWith(kContentTypePrefix))
                continue;
            // The text is appended unescaped, and m_raw makes do_act announce it as text/plain.
            if (it.key() == kRawKey) {
                body += it.value().toString();
                m_raw = true;
                continue;
            }
            // QVariantMap iterates in key order, so {b: "x&y", a: "1"} gives "a=1&b=x%26y". The
            // "&" inside the value is encoded and cannot be taken for a separator.
            if (!body.isEmpty())
                body += QLatin1Char('&');
            body += it.key() + QLatin1Char('=') + url_encode(it.value().toString());
        }
        // Kept as long as the upload waits (wm_PreparedUploads): toUtf8 took
        // room for three bytes a character, 11 MB held for a body of 4.
        m_post_data = wm_StringUtils::utf8_exact(body);
        return;
    }
    // The header and every delimiter line must carry the same boundary, and it must not occur in
    // the data; a fresh GUID makes that practically certain.
    const QByteArray boundary = wm_GUID::create_guid().toUtf8();
    m_content_type = QStringLiteral("multipart/form-data; boundary=") + QString::fromUtf8(boundary);
    QByteArray body;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.key().startsWith(kContentTypePrefix))
            continue;
        body += "--" + boundary + crlf();
        // Text parts are plain UTF-8 without percent-encoding, because the boundary separates the
        // fields here. The doubled line end is the blank line that closes the part's headers.
        if (it.value().typeId() != QMetaType::QByteArray) {
            body += "Content-Disposition: form-data; name=" + it.key().toUtf8() + crlf() + crlf();
            body += it.value().toString().toUtf8() + crlf();
            continue;
        }
        // Field "photo" with "content_type#photo" set to "image/png" is sent under a fresh GUID
        // ending in ".png". Types other than the two below get a name without extension, and a
        // missing type falls back to application/octet-stream.
        QString type = fields.value(kContentTypePrefix + it.key()).toString();
        QString file_name = wm_GUID::create_guid();
        if (type == QStringLiteral("image/jpeg"))
            file_name += QStringLiteral(".jpg");
        else if (type == QStringLiteral("image/png"))
            file_name += QStringLiteral(".png");
        if (type.isEmpty())
            type = QStringLiteral("application/octet-stream");
        body += "Content-Disposition: form-data; name=" + it.key().toUtf8() + "; filename=" + file_name.toUtf8() +
                crlf();
        body += "Content-Type: " + type.toUtf8() + crlf() + crlf();
        body += it.value().toByteArray() + crlf();
    }
    // The trailing "--" marks the end of the last part; without it the body would be incomplete.
    body += "--" + boundary + "--" + crlf();
    m_post_data = body;
}

void wm_APICallerEngine::act()
{
    do_act(1, wm_alpha::api_domain(), QStringLiteral("v1"));
}

void wm_APICallerEngine::act_v2()
{
    do_act(1, wm_alpha::api_domain(), QStringLiteral("v2"));
}

void wm_APICallerEngine::getsheet_act()
{
    do_act(1, wm_alpha::getsheet_api_domain(), QStringLiteral("v1"));
}

void wm_APICallerEngine::updatesheet_act()
{
    do_act(1, wm_alpha::updatesheet_api_domain(), QStringLiteral("v1"));
}

void wm_APICallerEngine::attachment_act()
{
    do_act(1, wm_alpha::upload_api_domain(), QStringLiteral("v1"));
}

void wm_APICallerEngine::do_act(qint64 try_times, const QString &domain, const QString &ver)
{
    m_try_times = try_times;
    QString address;
    // A domain given as a full address is used as it is, and act is added only behind a
    // "/data_v2/" folder. Otherwise act merely names the request in the log.
    if (domain.startsWith(QStringLiteral("http"))) {
        address = domain;
        if (domain.endsWith(QStringLiteral("/data_v2/")))
            address += m_act;
    } else {
        // One arg call fills all three places in a single pass, so a "%40" that path_encode left
        // in act is not mistaken for a place marker.
        address = QStringLiteral("https://%1/api/%2/%3").arg(domain, ver, m_act);
    }

    wm_NetRequest request;
    request.url = QUrl(address, QUrl::StrictMode);
    if (!request.url.isValid() || request.url.scheme() != QStringLiteral("https")) {
        // Never sent: an address that does not parse, or one that would go
        // out unencrypted with the token.
        const wm_APICompleteBlock complete = m_complete_block;
        // These copies keep the callback and the name valid even if the completion lets go of the
        // engine.
        const QString act = m_act;
        wm_NetReply reply;
        reply.error_code = wm_NetReply::kBadServerResponse;
        reply.error_text = QStringLiteral("bad address ") + address;
        read_reply(reply, act, complete);
        return;
    }
    if (!m_content_type.isEmpty())
        request.add_header("Content-Type", m_content_type.toUtf8());
    if (m_has_body) {
        request.method = "POST";
        request.body = m_post_data;
    }
    // An empty token sends no Authorization header at all.
    if (!m_token.isEmpty())
        request.add_header("Authorization", "Bearer " + m_token.toUtf8());
    request.add_header("ver", "2");
    if (m_raw)
        request.add_header("Content-Type", "text/plain");
    if (m_progress_block)
        request.progress = m_progress_block;

    // The request keeps itself alive until its completion has run.
    auto self = shared_from_this();
    wm_Network::shared_network()->send(std::move(request), [self](const wm_NetReply &reply) {
        read_reply(reply, self->m_act, self->m_complete_block);
    });
}

void wm_APICallerEngine::read_reply(const wm_NetReply &reply, const QString &act,
                                    const wm_APICompleteBlock &complete)
{
    // A request cancelled at quit says nothing of the server.
    if (reply.error_code == 0)
        wm_ServerReach::shared_reach()->answered();
    else if (reply.error_code != wm_NetReply::kCancelled)
        wm_ServerReach::shared_reach()->unreachable(act, reply.error_text);
    if (reply.error_code != 0 || reply.http_status >= 300) {
        // A transport failure goes before the HTTP status: error 1001 gives -1001, while no error
        // with status 502 gives -502. The reply's body is not read in either case.
        const qint64 code = reply.error_code != 0 ? -reply.error_code : -qint64(reply.http_status);
        // A server that cannot be reached is logged once, when it goes away
        // (above); a server that answers with an error, every time.
        if (reply.error_code == 0)
            qWarning("err (act: %s): HTTP %d", qPrintable(act), reply.http_status);
        if (complete)
            complete(code, QString(), QVariant());
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &err);
    // A body that is not JSON, or whose top level is an array, is reported as code 0 without text
    // or data.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        if (complete)
            complete(0, QString(), QVariant());
        return;
    }
    const QJsonObject obj = doc.object();
    const std::optional<qint64> code = code_of(obj.value(QStringLiteral("code")));
    const QJsonValue msg = obj.value(QStringLiteral("msg"));
    const QJsonValue data = obj.value(QStringLiteral("data"));
    const QString msg_text = msg.isString() ? msg.toString() : QString();
    // Absent and null data look the same to callers. {"code":"200","msg":"success","data":null}
    // arrives as 200, "success" and an invalid QVariant.
    const QVariant data_value = (data.isNull() || data.isUndefined()) ? QVariant() : data.toVariant();
    // An unreadable code becomes 0, yet msg and data are still handed on.
    if (complete)
        complete(code.value_or(0), msg_text, data_value);
}
