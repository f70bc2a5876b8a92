/*
 * Plays the server side of HTTPS for the sync tests. An accepted socket gets a certificate and
 * starts TLS; its decrypted bytes collect in a buffer per connection, and serve cuts complete
 * requests out of that buffer, logs them and writes what the handler returns. The request log is
 * guarded by a mutex, so other threads may read it, while the buffers, the held sockets and the
 * handler belong to the server's own thread. A separate guard object points the client at such a
 * server through environment variables.
 */
#include "fake_server.h"

#include "no_server.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>

namespace sync_test {

QString data_path(const QString &name)
{
    // LUMRA_TEST_DATA must expand to a string literal, because it is joined to the next one at
    // compile time.
    return QStringLiteral(LUMRA_TEST_DATA "/sync/") + name;
}

QHash<QString, QString> Request::form() const
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray value = pair.mid(eq + 1);
        // Plus signs turn into spaces before the percent decoding, so that an encoded plus
        // survives: "a+b%2Bc" gives "a b+c".
        value.replace('+', ' ');
        // The field name is taken undecoded, and a repeated name keeps its last value.
        out.insert(QString::fromUtf8(pair.left(eq)), QUrl::fromPercentEncoding(value));
    }
    return out;
}

QVariant Request::json() const
{
    // A body that is not JSON gives an invalid variant, whose toMap() is empty.
    return QJsonDocument::fromJson(body).toVariant();
}

Reply Reply::envelope(const QVariant &code, const QVariant &msg, const QVariant &data)
{
    QVariantMap m{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
    // The code travels in the body only: envelope(500, ...) still goes out with HTTP status 200.
    // Data left out is sent as null.
    m.insert(QStringLiteral("data"), data);
    Reply r;
    r.body = QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact);
    return r;
}

Reply Reply::success(const QVariant &data)
{
    return envelope(200, QStringLiteral("success"), data);
}

FakeServer::FakeServer(const QString &cert_prefix) : m_prefix(cert_prefix)
{
    // Port 0 lets the system choose a free port, so several servers can run side by side.
    listen(QHostAddress::LocalHost, 0);
}

FakeServer::~FakeServer()
{
    drop_held();
    close();
}

void FakeServer::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    QFile cert(data_path(m_prefix + QStringLiteral("_server.pem")));
    QFile key(data_path(m_prefix + QStringLiteral("_server.key")));
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    socket->setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
    socket->setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        // The buffers are keyed by pointer: an entry left behind could be found by a later socket
        // at the same address.
        m_buffers.remove(socket);
        m_held.removeAll(socket);
        // The socket is still emitting this signal, so it must not be deleted directly.
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void FakeServer::serve(QSslSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype head_end = buffer.indexOf("\r\n\r\n");
        // An unfinished head stays in the buffer until more bytes arrive.
        if (head_end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(head_end).split('\n');
        Request req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.insert(name, value);
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": a head of 60 bytes with a Content-Length of 10
        // needs 74 bytes. Without that header the length is 0.
        if (buffer.size() < head_end + 4 + length)
            return;
        req.body = buffer.mid(head_end + 4, length);
        buffer.remove(0, head_end + 4 + length);
        {
            // The lock ends before the handler runs, so the handler may read the log, which
            // already holds this request.
            QMutexLocker locker(&m_lock);
            m_requests.append(req);
        }
        const Reply reply = handler ? handler(req) : Reply::success();
        if (reply.hold && !m_no_holds) {
            m_held.append(socket);
            return;
        }
        // A hold asked for after drop_held ends here too. The abort removes this socket's buffer
        // entry, so the reference above must not be used again.
        if (reply.drop || reply.hold) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(req.method == "HEAD" ? 0 : reply.body.size()) + "\r\n";
        out += "Connection: keep-alive\r\n\r\n";
        if (req.method != "HEAD")
            out += reply.body;
        socket->write(out);
    }
}

QList<Request> FakeServer::requests() const
{
    QMutexLocker locker(&m_lock);
    return m_requests;
}

int FakeServer::request_count() const
{
    QMutexLocker locker(&m_lock);
    return int(m_requests.size());
}

QList<Request> FakeServer::requests_to(const QByteArray &prefix) const
{
    QList<Request> out;
    for (const Request &r : requests()) {
        if (r.path().startsWith(prefix))
            out.append(r);
    }
    return out;
}

void FakeServer::clear_requests()
{
    QMutexLocker locker(&m_lock);
    m_requests.clear();
}

void FakeServer::drop_held()
{
    // Qt sends a request again once when a kept-alive connection closes:
    // from now on a request to hold is dropped instead.
    m_no_holds = true;
    // Each abort runs the disconnected handler, which removes from m_held, so the loop walks a
    // copy.
    const QList<QSslSocket *> held = m_held;
    m_held.clear();
    for (QSslSocket *s : held)
        s->abort();
}

ServerEnv::ServerEnv(const FakeServer &server) : ServerEnv(server.host()) {}

ServerEnv::ServerEnv(const QString &host, const QString &ca_file)
{
    qputenv("LUMRA_SERVER", host.toUtf8());
    qputenv("LUMRA_SERVER_CA", ca_file.toUtf8());
}

ServerEnv::~ServerEnv()
{
    lumra_test::use_no_server();
    qunsetenv("LUMRA_SERVER_CA");
}

} // namespace sync_test
