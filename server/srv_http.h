#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <stdexcept>

class QSslServer;

// The stand-in's HTTP layer: one request as handlers see it, their reply,
// the routing table, and the Qt HTTP server that feeds them.
//
// Handlers run on the server's thread, one at a time. Input that cannot be
// read throws srv_HttpError, which the dispatcher turns into an HTTP status
// with an envelope naming the reason (and rolls the request's changes back).

class srv_HttpError : public std::runtime_error
{
  public:
    srv_HttpError(int status, const QString &reason)
        : std::runtime_error(reason.toStdString()), m_status(status), m_reason(reason)
    {
    }
    int status() const { return m_status; }
    QString reason() const { return m_reason; }

  private:
    int m_status;
    QString m_reason;
};

// Malformed input: HTTP 400.
[[noreturn]] void srv_bad_request(const QString &reason);

class srv_Request
{
  public:
    QHttpServerRequest::Method method = QHttpServerRequest::Method::Get;
    QString path;  // percent-decoded
    QString tail;  // what a prefix route left of the path
    QUrlQuery query;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QHostAddress remote;
    QString host;    // the Host header, when it is a plain host[:port]
    QString user_id; // set for routes that need a sign-in
    QString token_hash;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString bearer_token() const;

    // Form fields of a urlencoded or multipart body (parsed once). A
    // multipart file part is in files(), its text parts in fields().
    const QHash<QString, QString> &fields();
    const QHash<QString, QByteArray> &files();
    bool has(const QString &name) { return fields().contains(name); }
    QString text(const QString &name);                  // required; 400 when missing
    QString opt_text(const QString &name, const QString &def = {});
    qint64 integer(const QString &name);                // required decimal
    qint64 opt_integer(const QString &name, qint64 def);

    // The body as one JSON object (raw text bodies); 400 otherwise.
    QJsonObject json_object() const;

    // A JSON array held in a text (a form field's value); 400 otherwise.
    static QJsonArray json_array_of(const QString &text, const QString &what);

  private:
    void parse_body();
    bool m_parsed = false;
    QHash<QString, QString> m_fields;
    QHash<QString, QByteArray> m_files;
};

// Appends text as a JSON string (quoted and escaped) to out.
void srv_json_append_string(QByteArray &out, const QString &text);

// Integer value of a JSON member that holds a number or a decimal text;
// nullopt for anything else (absent included).
std::optional<qint64> srv_json_integer(const QJsonValue &v);
// Text value of a JSON member holding a text or a number; nullopt otherwise.
std::optional<QString> srv_json_text(const QJsonValue &v);

struct srv_Reply
{
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Milliseconds the reply is held back after the request was handled (a
    // slow site); the server answers other requests meanwhile. held_done is
    // told once whether it went out (true) or its client went away first.
    int delay_ms = 0;
    std::function<void(bool written)> held_done;

    // {"code", "msg", "data"} at HTTP 200; a null data is left out.
    static srv_Reply envelope(int code, const QString &msg, const QJsonValue &data = QJsonValue());
    static srv_Reply ok(const QJsonValue &data = QJsonValue()) { return envelope(200, QStringLiteral("success"), data); }
    // An HTTP error status carrying an envelope with the same code.
    static srv_Reply http_error(int status, const QString &msg);
    static srv_Reply json(const QJsonObject &object);
    static srv_Reply bytes(const QByteArray &content_type, const QByteArray &body, int status = 200);
};

// A small HTML page of the stand-in's web site: title, body (already HTML),
// no framing, not cached. csp replaces the default policy (no scripts, forms
// to the page's own origin only).
srv_Reply srv_html_page(const QString &title, const QString &body, int status = 200, const QByteArray &csp = {});

using srv_Handler = std::function<srv_Reply(srv_Request &)>;

// Which methods a route takes.
enum class srv_Methods
{
    get,  // GET and HEAD
    post,
    any,
};

struct srv_Route
{
    srv_Methods methods = srv_Methods::get;
    QString path;        // exact path, or a prefix ending in "/"
    bool prefix = false; // the rest of the path goes to srv_Request::tail
    bool signed_in = true;
    bool raw_body = false; // the body is raw JSON text, not form fields
    srv_Handler handler;
};

class srv_Router
{
  public:
    void add(srv_Route route);
    // A route to a member function of an endpoint family.
    template <typename T>
    void add(T *family, srv_Methods methods, const char *path, bool prefix, bool signed_in, bool raw_body,
             srv_Reply (T::*handler)(srv_Request &))
    {
        add(srv_Route{methods, QString::fromLatin1(path), prefix, signed_in, raw_body,
                      [family, handler](srv_Request &r) { return (family->*handler)(r); }});
    }
    // The route for method and path, or null; method_refused is set when the
    // path exists for other methods only.
    const srv_Route *match(QHttpServerRequest::Method method, const QString &path, QString *tail,
                           bool *method_refused) const;

  private:
    QHash<QString, QList<srv_Route>> m_exact;
    QList<srv_Route> m_prefixes; // longest first
};

// The Qt HTTP server bound to the stand-in's TLS listeners; every request
// goes to the dispatch function and its reply is written back.
class srv_HttpServer : public QAbstractHttpServer
{
    Q_OBJECT
  public:
    using Dispatch = std::function<srv_Reply(srv_Request &)>;
    srv_HttpServer(Dispatch dispatch, qint64 max_body, QObject *parent = nullptr);

    // Takes a listening TLS server; connections that send far more than the
    // body limit are cut off before they fill the memory.
    void bind_ssl(QSslServer *server);

    bool verbose = false;

  protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

  private:
    Dispatch m_dispatch;
    qint64 m_max_body;
};
