#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTcpServer>
#include <QVariant>

#include <functional>

class QSslSocket;

namespace sync_test {

// The folder of the test certificates: a test CA with a server certificate
// for 127.0.0.1, and another CA with its own.
QString data_path(const QString &name);

// One request as the fake server received it.
struct Request
{
    QByteArray method;
    QByteArray target; // path and query as sent (still percent-encoded)
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    // The form fields of a url-encoded body (values decoded).
    QHash<QString, QString> form() const;
    // The body parsed as JSON.
    QVariant json() const;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// What the script answers.
struct Reply
{
    int status = 200;
    QByteArray body;
    bool drop = false; // close the connection without answering
    bool hold = false; // never answer
    // An envelope {code, msg, data} as the body.
    static Reply envelope(const QVariant &code, const QVariant &msg, const QVariant &data = QVariant());
    static Reply success(const QVariant &data = QVariant());
};

// A scripted HTTPS server on a free loopback port, served from the test's
// GUI thread (the client's network runs on its own thread). Every request is
// logged and answered by the handler.
class FakeServer : public QTcpServer
{
    Q_OBJECT
public:
    // cert_prefix: "test" (trusted by the tests) or "other" (another CA).
    explicit FakeServer(const QString &cert_prefix = QStringLiteral("test"));
    ~FakeServer() override;

    quint16 port() const { return serverPort(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    std::function<Reply(const Request &)> handler;

    QList<Request> requests() const;
    int request_count() const;
    // The requests whose path starts with prefix.
    QList<Request> requests_to(const QByteArray &prefix) const;
    void clear_requests();
    // Closes the connections of the requests held unanswered.
    void drop_held();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(QSslSocket *socket);

    QString m_prefix;
    mutable QMutex m_lock;
    QList<Request> m_requests;
    QList<QSslSocket *> m_held;
    QHash<QSslSocket *, QByteArray> m_buffers;
    bool m_no_holds = false;
};

// Points the client at server (LUMRA_SERVER) and trusts the test CA
// (LUMRA_SERVER_CA) while alive.
class ServerEnv
{
public:
    explicit ServerEnv(const FakeServer &server);
    explicit ServerEnv(const QString &host, const QString &ca_file = data_path(QStringLiteral("test_ca.pem")));
    ~ServerEnv();
};

} // namespace sync_test
