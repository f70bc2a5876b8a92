/*
 * Turns Qt's HTTP requests into srv_Request objects, hands each to one dispatch function and
 * writes the srv_Reply back, at once or after a delay. Form bodies are parsed on first use, and
 * the typed accessors build on that parse, so unreadable input leaves a handler as an
 * srv_HttpError. The router tries exact paths before prefixes and tells an unknown path from a
 * refused method. Body size is checked twice: while data arrives, through a byte count kept as a
 * property of the socket, and again once the request is whole. Writing a reply resets that count
 * for the connection's next request.
 */
#include "srv_http.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Does not return, so callers may dereference an optional or end a value-returning function right
// after calling it.
void srv_bad_request(const QString &reason)
{
    throw srv_HttpError(400, reason);
}

// ---- request ----------------------------------------------------------------

QString srv_Request::bearer_token() const
{
    const QByteArray auth = header("authorization").trimmed();
    // 8 bytes is the shortest header that holds the scheme, its blank and one token character. The
    // scheme is compared without regard to case, and an absent header has size 0, so it gives an
    // empty token too.
    if (auth.size() < 8 || qstrnicmp(auth.constData(), "bearer ", 7) != 0)
        return {};
    return QString::fromLatin1(auth.mid(7).trimmed());
}

namespace {

// "+" has to become a blank before percent-decoding: in the other order an escaped "%2B" would
// turn into a blank as well. "a%2Bb+c" gives "a+b c".
QString form_decode(QByteArray part)
{
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// A parameter of a header value such as name=avatar or name="avatar".
QByteArray header_param(const QByteArray &value, const QByteArray &param)
{
    for (QByteArray piece : value.split(';')) {
        piece = piece.trimmed();
        const qsizetype eq = piece.indexOf('=');
        // Pieces without "=" are skipped, such as the leading "form-data". Just the name found in
        // the header is lowered, so param must be passed in lower case.
        if (eq <= 0 || piece.left(eq).trimmed().toLower() != param)
            continue;
        QByteArray v = piece.mid(eq + 1).trimmed();
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

} // namespace

// Fills m_fields and m_files. Whatever is not multipart/form-data is read as a urlencoded form,
// with or without a content type. When a name occurs twice, the later value replaces the earlier
// one.
void srv_Request::parse_body()
{
    // Set before the work starts, so a body that throws midway is not parsed a second time; a
    // later call sees what was stored up to that point.
    m_parsed = true;
    const QByteArray type = header("content-type");
    if (type.toLower().startsWith("multipart/form-data")) {
        const QByteArray boundary = header_param(type, "boundary");
        if (boundary.isEmpty())
            srv_bad_request(QStringLiteral("multipart body without a boundary"));
        const QByteArray delim = "--" + boundary;
        // Text in front of the first boundary is skipped.
        qsizetype pos = body.indexOf(delim);
        if (pos < 0)
            srv_bad_request(QStringLiteral("multipart body without its boundary"));
        for (;;) {
            // Each round begins with pos on a delimiter. What follows it decides: "--" ends the
            // body, a line break starts another part.
            pos += delim.size();
            if (body.mid(pos, 2) == "--")
                break; // closing boundary
            if (body.mid(pos, 2) != "\r\n")
                srv_bad_request(QStringLiteral("malformed multipart boundary line"));
            pos += 2;
            const qsizetype head_end = body.indexOf("\r\n\r\n", pos);
            if (head_end < 0)
                srv_bad_request(QStringLiteral("multipart part without headers"));
            const QByteArray head = body.mid(pos, head_end - pos);
            const qsizetype data_start = head_end + 4;
            // The line break before a delimiter belongs to the delimiter and not to the data, so a
            // file that ends in its own line break keeps it.
            const qsizetype next = body.indexOf("\r\n" + delim, data_start);
            if (next < 0)
                srv_bad_request(QStringLiteral("multipart part without its closing boundary"));
            const QByteArray data = body.mid(data_start, next - data_start);
            QByteArray name;
            bool is_file = false;
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray l = line.trimmed();
                if (l.toLower().startsWith("content-disposition:")) {
                    // 20 is the length of "content-disposition:".
                    const QByteArray v = l.mid(20);
                    name = header_param(v, "name");
                    // The mere presence of a file name sends the part to files() as raw bytes;
                    // without one it is decoded as UTF-8 text into fields().
                    is_file = v.toLower().contains("filename=");
                }
            }
            if (name.isEmpty())
                srv_bad_request(QStringLiteral("multipart part without a name"));
            if (is_file)
                m_files.insert(QString::fromUtf8(name), data);
            else
                m_fields.insert(QString::fromUtf8(name), QString::fromUtf8(data));
            // next points at the line break, and two bytes further is the "--" of the delimiter,
            // where the loop expects to start.
            pos = next + 2;
        }
        return;
    }
    if (body.isEmpty())
        return;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: values may hold raw "=" and "/".
        const qsizetype eq = pair.indexOf('=');
        // A name without "=" still counts as present: has() is true and text() returns an empty
        // text instead of refusing.
        if (eq < 0)
            m_fields.insert(form_decode(pair), QString());
        else
            m_fields.insert(form_decode(pair.left(eq)), form_decode(pair.mid(eq + 1)));
    }
}

// Parsing waits for the first call of fields() or files(), so a handler that takes the raw body
// through json_object() does not trigger form parsing.
const QHash<QString, QString> &srv_Request::fields()
{
    if (!m_parsed)
        parse_body();
    return m_fields;
}

const QHash<QString, QByteArray> &srv_Request::files()
{
    if (!m_parsed)
        parse_body();
    return m_files;
}

// Refuses a missing field but not an empty one; callers that need content must check for it
// themselves.
QString srv_Request::text(const QString &name)
{
    const auto &f = fields();
    const auto it = f.constFind(name);
    if (it == f.constEnd())
        srv_bad_request(QStringLiteral("missing field \"%1\"").arg(name));
    return *it;
}

QString srv_Request::opt_text(const QString &name, const QString &def)
{
    return fields().value(name, def);
}

namespace {

// At most 18 digits are taken, which stays below the limit of 64 bits (about 9.2e18), so the
// conversion cannot overflow. " +7 " gives 7; "7.0" and an empty text give nullopt.
std::optional<qint64> decimal(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[-+]?[0-9]{1,18}\\s*$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return text.trimmed().toLongLong();
}

} // namespace

qint64 srv_Request::integer(const QString &name)
{
    const auto v = decimal(text(name));
    if (!v)
        srv_bad_request(QStringLiteral("field \"%1\" is not a number").arg(name));
    return *v;
}

// A field that is present but blank counts as missing and yields def. Text that is not a number is
// still refused with 400 by integer().
qint64 srv_Request::opt_integer(const QString &name, qint64 def)
{
    if (!has(name) || fields().value(name).trimmed().isEmpty())
        return def;
    return integer(name);
}

QJsonObject srv_Request::json_object() const
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        srv_bad_request(QStringLiteral("the body is not a JSON object"));
    return doc.object();
}

QJsonArray srv_Request::json_array_of(const QString &text, const QString &what)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        srv_bad_request(QStringLiteral("\"%1\" is not a JSON array").arg(what));
    return doc.array();
}

void srv_json_append_string(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        // char may be signed; without the cast, bytes from 0x80 up would compare as negative and
        // be escaped as control characters.
        const auto u = quint8(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::optional<qint64> srv_json_integer(const QJsonValue &v)
{
    if (v.isDouble()) {
        // Beyond 2^53 a double no longer holds every integer (and beyond
        // 2^63 the conversion itself would be undefined).
        const double d = v.toDouble();
        // Written as a negated "<=" so that NaN, for which comparisons are false, is refused too.
        // The floor test refuses fractions: 3.0 gives 3, 3.5 gives nullopt.
        if (!(std::abs(d) <= 9007199254740992.0) || d != std::floor(d))
            return std::nullopt;
        return qint64(d);
    }
    if (v.isString())
        return decimal(v.toString());
    return std::nullopt;
}

std::optional<QString> srv_json_text(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const auto n = srv_json_integer(v);
        // Whole numbers are printed as integers because QString::number on a double keeps six
        // significant digits: 1234567890 would become "1.23457e+09".
        return n ? QString::number(*n) : QString::number(v.toDouble());
    }
    return std::nullopt;
}

// ---- reply --------------------------------------------------------------------

srv_Reply srv_Reply::envelope(int code, const QString &msg, const QJsonValue &data)
{
    QJsonObject o{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    // Null and undefined are the values left out; an empty array or object is still sent as data.
    if (!data.isNull() && !data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    srv_Reply r;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

srv_Reply srv_Reply::http_error(int status, const QString &msg)
{
    srv_Reply r = envelope(status, msg);
    r.status = status;
    return r;
}

srv_Reply srv_Reply::json(const QJsonObject &object)
{
    srv_Reply r;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

// The title is escaped here, but body goes in as it is, so callers must escape any text they put
// into it.
srv_Reply srv_html_page(const QString &title, const QString &body, int status, const QByteArray &csp)
{
    // Both texts are passed to a single arg() call, which replaces all markers in one pass. With
    // two chained calls, a "%2" inside the title would be taken for a marker.
    const QString html = QStringLiteral(
                             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                             "<style>body{font-family:sans-serif;max-width:34em;margin:3em auto;color:#333}"
                             "input{display:block;margin:.4em 0 1em;padding:.4em;width:100%}"
                             "button{padding:.5em 1.5em}.err{color:#c00}.ok{color:#080}</style></head>"
                             "<body><h1>%1</h1>%2</body></html>")
                             .arg(title.toHtmlEscaped(), body);
    srv_Reply reply = srv_Reply::bytes("text/html; charset=utf-8", html.toUtf8(), status);
    // The default policy allows inline styles because the page carries its own style element. A
    // caller's csp replaces it entirely, so it has to allow that as well.
    reply.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                   csp.isEmpty() ? QByteArray("default-src 'none'; style-src 'unsafe-inline'; "
                                                              "form-action 'self'")
                                                 : csp));
    reply.headers.append(qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY")));
    return reply;
}

srv_Reply srv_Reply::bytes(const QByteArray &content_type, const QByteArray &body, int status)
{
    srv_Reply r;
    r.status = status;
    r.content_type = content_type;
    r.body = body;
    return r;
}

// ---- router -----------------------------------------------------------------

void srv_Router::add(srv_Route route)
{
    if (route.prefix) {
        m_prefixes.append(std::move(route));
        // match() takes the first prefix that fits, so longer ones must stand in front: "/a/b/"
        // has to be tried before "/a/". Prefixes of equal length keep the order in which they were
        // added.
        std::stable_sort(m_prefixes.begin(), m_prefixes.end(),
                         [](const srv_Route &a, const srv_Route &b) { return a.path.size() > b.path.size(); });
    } else {
        // One path may hold several routes, for instance one for GET and one for POST; the first
        // that takes the method wins.
        m_exact[route.path].append(std::move(route));
    }
}

namespace {

// HEAD is routed like GET; handleRequest leaves the body out when it writes the reply.
bool takes(srv_Methods m, QHttpServerRequest::Method method)
{
    switch (m) {
    case srv_Methods::get:
        return method == QHttpServerRequest::Method::Get || method == QHttpServerRequest::Method::Head;
    case srv_Methods::post:
        return method == QHttpServerRequest::Method::Post;
    case srv_Methods::any:
        return true;
    }
    return false;
}

} // namespace

const srv_Route *srv_Router::match(QHttpServerRequest::Method method, const QString &path, QString *tail,
                                   bool *method_refused) const
{
    *method_refused = false;
    // An exact path known for other methods only does not end the search: a prefix route may still
    // take the request, and then method_refused is cleared again.
    const auto it = m_exact.constFind(path);
    if (it != m_exact.constEnd()) {
        for (const srv_Route &r : *it)
            if (takes(r.methods, method)) {
                tail->clear();
                return &r;
            }
        *method_refused = true;
    }
    for (const srv_Route &r : m_prefixes) {
        // A prefix needs something behind it, so the handler's tail is not empty: "/data_v2/"
        // alone matches nothing here.
        if (!path.startsWith(r.path) || path.size() == r.path.size())
            continue;
        if (!takes(r.methods, method)) {
            *method_refused = true;
            continue;
        }
        *tail = path.mid(r.path.size());
        *method_refused = false;
        return &r;
    }
    return nullptr;
}

// ---- server -----------------------------------------------------------------

namespace {

// Name of the socket property that counts the bytes received since the last reply on that
// connection.
const char *kInProp = "srv_bytes_in";

const char *method_name(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    default:
        return "OTHER";
    }
}

// Acknowledges what has arrived at once. A client that writes a large
// request in several pieces without TCP_NODELAY (Qt's network access does)
// holds its last piece until the previous one is acknowledged, and a delayed
// acknowledgement makes every such request wait about 40 ms for nothing.
void quick_ack(QSslSocket *socket)
{
#ifdef TCP_QUICKACK
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    const int on = 1;
    // The kernel does not keep this option on permanently, so it is set again for each chunk. A
    // failure costs no more than the delay, hence the ignored result.
    setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

} // namespace

srv_HttpServer::srv_HttpServer(Dispatch dispatch, qint64 max_body, QObject *parent)
    : QAbstractHttpServer(parent), m_dispatch(std::move(dispatch)), m_max_body(max_body)
{
}

void srv_HttpServer::bind_ssl(QSslServer *server)
{
    // Qt's HTTP server buffers a whole request before it is handed over.
    // Bodies up to twice the limit are read and answered with a clean 413;
    // a connection that sends more is answered at once and closed. This
    // slot is connected before the HTTP server's own, so it sees each chunk
    // first.
    const qint64 cap = 2 * m_max_body + (1 << 20);
    // With a body limit of 10 MiB the cap is 21 MiB; the extra MiB leaves room for headers even
    // when the limit is small. It is computed when the listener is bound.
    connect(server, &QSslServer::startedEncryptionHandshake, this, [cap](QSslSocket *socket) {
        socket->setProperty(kInProp, qint64(0));
        connect(socket, &QIODevice::readyRead, socket, [socket, cap] {
            quick_ack(socket);
            const qint64 n = socket->property(kInProp).toLongLong() + socket->bytesAvailable();
            socket->setProperty(kInProp, n);
            if (n <= cap)
                return;
            // Emptying the socket leaves nothing for the HTTP server's own slot, which runs next,
            // to add to its buffer.
            socket->readAll();
            // Once closing has begun the state is no longer connected, so chunks that still arrive
            // are dropped without a second 413.
            if (socket->state() == QAbstractSocket::ConnectedState) {
                const QByteArray body = srv_Reply::http_error(413, QStringLiteral("request too big")).body;
                socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            }
        });
    });
    bind(server);
}

bool srv_HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    srv_Request req;
    req.method = request.method();
    const QUrl url = request.url();
    // Routes are compared with decoded text, so an escaped "%2F" in a request looks like a plain
    // "/" to the router and in the tail.
    req.path = url.path(QUrl::FullyDecoded);
    req.query = request.query();
    req.body = request.body();
    // header() looks names up in lower case, so they must be stored that way. Of a repeated header
    // the last one stays.
    for (const auto &h : request.headers())
        req.headers.insert(h.first.toLower(), h.second);
    req.remote = request.remoteAddress();
    // Accepts forms such as "example.org:8443" and "[::1]:8443". Anything else leaves req.host
    // empty, so code that uses it must handle that case.
    static const QRegularExpression host_re(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|^\\[[0-9a-fA-F:]+\\](:[0-9]{1,5})?$"));
    const QString host = QString::fromLatin1(req.header("host"));
    if (host_re.match(host).hasMatch())
        req.host = host;

    // An oversized body is answered here and does not reach the dispatcher.
    srv_Reply reply = req.body.size() > m_max_body
                          ? srv_Reply::http_error(413, QStringLiteral("request body too big"))
                          : m_dispatch(req);

    if (verbose) {
        std::fprintf(stdout, "%s %s -> %d\n", method_name(req.method), qPrintable(req.path), reply.status);
        std::fflush(stdout);
    }

    // A responder can be moved but not copied; sharing it lets the write function be copied into
    // the timer below.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const bool head = req.method == QHttpServerRequest::Method::Head;
    auto write = [responder, reply, head, socket = QPointer<QTcpSocket>(socket)] {
        // A client that gave up on a held reply has closed its connection.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder->writeHeader("Content-Type", reply.content_type);
        // A HEAD reply states the length GET would have, although no body follows.
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeHeader("Cache-Control", "no-store");
        for (const auto &h : reply.headers)
            responder->writeHeader(h.first, h.second);
        responder->writeBody(head ? QByteArray() : reply.body);
        // The connection may carry further requests, so the count starts again; otherwise many
        // small requests would add up to the cap.
        socket->setProperty(kInProp, qint64(0));
        return true;
    };
    if (reply.delay_ms <= 0) {
        write();
        return true;
    }
    // Told once: the reply went out, or its client went away before.
    auto told = std::make_shared<bool>(false);
    // Both the timer and a disconnect can report the outcome. The shared flag lets the first one
    // through, so held_done runs once.
    auto done = [told, held_done = reply.held_done](bool written) {
        if (!*told && held_done)
            held_done(written);
        *told = true;
    };
    connect(socket, &QAbstractSocket::disconnected, socket, [done] { done(false); });
    // The socket is the timer's context object: when it is destroyed the timer does not fire, and
    // the disconnect has then reported the outcome.
    QTimer::singleShot(reply.delay_ms, socket, [write, done] { done(write()); });
    return true;
}

// Uses the same envelope as other errors, so a client can read this 404 like the rest.
void srv_HttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    srv_Reply r = srv_Reply::http_error(404, QStringLiteral("no such endpoint"));
    makeResponder(request, socket).write(r.body, r.content_type, QHttpServerResponder::StatusCode::NotFound);
}
