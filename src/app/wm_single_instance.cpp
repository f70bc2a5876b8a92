/*
 * Makes one process the server for a library folder and lets later starts pass their launch
 * arguments to it over a local socket. The constructor derives the socket's path from the folder,
 * so both sides arrive at the same name on their own. A start takes lock(), then tries
 * hand_over(); on nullopt it can go on to listen() while still holding the lock, and unlock() lets
 * the next start in. Each connection carries one request line and one JSON answer line; serve()
 * parses the request and passes it to the stored handler.
 */
#include "app/wm_single_instance.h"

#include "platform/wm_private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <cerrno>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Requests are single short lines; anything longer is not ours.
constexpr qint64 k_max_request = 16 * 1024 * 1024;

QJsonObject error_reply(const QString &why)
{
    // Code 1 makes exit_code_for() put the text in err and return 1.
    return QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("error"), why}};
}

} // namespace

wm_SingleInstance::wm_SingleInstance(const QString &library_folder, QObject *parent) : QObject(parent)
{
    // Resolves symbolic links, so two spellings of one folder lead to the same socket. The result
    // is empty when the folder does not exist; the cleaned absolute path then stands in.
    QString folder = QFileInfo(library_folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(library_folder).absolutePath());
    m_folder = folder + QLatin1Char('/');
    // Both starts must meet whatever the temporary and runtime folders say
    // (another user may hold every name there, and a start from elsewhere
    // may have no runtime folder): the library's own folder, which is this
    // user's alone, holds the socket. A socket's path is limited, so a deep
    // library falls back to a short name in the private runtime folder.
    const QString beside = m_folder + QStringLiteral("lumra.socket");
    // Sixteen hex digits of the hash keep the fallback name equally short however deep the folder
    // is, while different libraries still get different names.
    const QByteArray digest =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = wm_PrivateFiles::runtime_folder();
    const QString short_name =
        runtime.isEmpty()
            ? QString()
            : runtime + QStringLiteral("lumra-%1-%2").arg(uint(::getuid())).arg(QString::fromLatin1(digest));
    if (fits_socket_path(beside))
        m_name = beside;
    else if (!short_name.isEmpty() && fits_socket_path(short_name))
        m_name = short_name;
    else
        qWarning("lumra: no socket path short enough for %s; later starts cannot hand over", qPrintable(m_folder));
}

wm_SingleInstance::~wm_SingleInstance()
{
    unlock();
    if (m_library_fd >= 0)
        ::close(m_library_fd);
}

bool wm_SingleInstance::fits_socket_path(const QString &path)
{
    // Counts encoded bytes, not characters: in UTF-8 an "é" takes two. One byte of the array is
    // kept for the closing null, so Linux's 108 leave 107.
    return QFile::encodeName(path).size() <= qsizetype(sizeof(sockaddr_un::sun_path) - 1);
}

bool wm_SingleInstance::lock(int timeout_ms)
{
    // Does not nest: a call while the lock is held succeeds at once, and a single unlock()
    // releases it.
    if (m_start_fd >= 0)
        return true;
    // A start holds this lock for well under a second.
    const QString path = m_folder + QStringLiteral("lumra.start.lock");
    QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        m_start_fd = wm_PrivateFiles::take_lock(path);
        if (m_start_fd >= 0)
            return true;
        // EWOULDBLOCK means another holder, the one case worth retrying; other errors fail at
        // once. errno is tested first, before another call can change it. The deadline is checked
        // after a try, so a timeout of 0 still makes one.
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

void wm_SingleInstance::unlock()
{
    if (m_start_fd >= 0)
        ::close(m_start_fd);
    // Back to -1, so a repeated call closes nothing and lock() can take the file again.
    m_start_fd = -1;
}

bool wm_SingleInstance::hold_library()
{
    // One try without waiting, unlike lock(): the holder keeps this lock for its whole run. Once
    // taken, further calls just answer true.
    if (m_library_fd < 0)
        m_library_fd = wm_PrivateFiles::take_lock(m_folder + QStringLiteral("lumra.lock"));
    return m_library_fd >= 0;
}

std::optional<QJsonObject> wm_SingleInstance::hand_over(const wm_LaunchArgs &args, int timeout_ms)
{
    if (m_name.isEmpty())
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(2000)) {
        // Nobody listens: whatever socket file is left belongs to a run
        // that ended without removing it.
        QLocalServer::removeServer(m_name);
        return std::nullopt;
    }
    if (!trusted_peer(peer_uid(socket.socketDescriptor()), ::getuid())) {
        // Not a Lumra of ours: it gets nothing of the request, and this
        // start takes the name over (listen removes the stranger's socket).
        socket.abort();
        qWarning("lumra: %s is held by another user; starting on its own", qPrintable(m_name));
        return std::nullopt;
    }
    socket.write(args.to_message());
    socket.flush();
    QByteArray line;
    while (!line.contains('\n')) {
        // The blocking wait drives the socket without an event loop. The answer may come in
        // pieces, and timeout_ms applies to each wait afresh, not to their sum. Failures from here
        // on give an error object, not nullopt: an instance was reached, so the caller must not
        // act as if none runs.
        if (!socket.waitForReadyRead(timeout_ms))
            return error_reply(QStringLiteral("the running Lumra did not answer"));
        line += socket.readAll();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(line.left(line.indexOf('\n')));
    if (!doc.isObject())
        return error_reply(QStringLiteral("the running Lumra gave an answer that cannot be read"));
    return doc.object();
}

bool wm_SingleInstance::listen(Handler handler)
{
    m_handler = std::move(handler);
    if (m_name.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Under the lock nobody else listens: the name is a leftover.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Several connections may be queued by the time the signal is handled, so the loop empties
        // the queue.
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            if (trusted_peer(peer_uid(s->socketDescriptor()), ::getuid())) {
                serve(s);
                continue;
            }
            s->abort();
            s->deleteLater();
        }
    });
    return true;
}

void wm_SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // One request may arrive over several readyRead signals. The shared buffer and flag carry its
    // state between them and live as long as the connection's lambda.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QPointer<QLocalSocket> guard(socket);
    connect(socket, &QLocalSocket::readyRead, socket, [this, guard, buffer, answered] {
        if (!guard || *answered)
            return;
        *buffer += guard->readAll();
        // The handler may keep reply for later. It holds only the guarded pointer, so once the
        // client's socket is deleted the call does nothing.
        auto reply = [guard](const QJsonObject &answer) {
            if (!guard)
                return;
            guard->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            guard->flush();
            guard->disconnectFromServer();
        };
        // Keeps a sender that never ends its line from growing the buffer without bound.
        if (buffer->size() > k_max_request) {
            *answered = true;
            reply(error_reply(QStringLiteral("malformed request: too long")));
            return;
        }
        // An incomplete line waits in the buffer for the next signal. Text after the first newline
        // is ignored: one connection serves one request.
        const qsizetype nl = buffer->indexOf('\n');
        if (nl < 0)
            return;
        *answered = true;
        const wm_LaunchArgs args = wm_LaunchArgs::from_message(buffer->left(nl));
        if (args.kind == wm_LaunchArgs::Kind::error || args.kind == wm_LaunchArgs::Kind::help) {
            reply(error_reply(args.error));
            return;
        }
        if (m_handler)
            m_handler(args, reply);
        else
            reply(QJsonObject{{QStringLiteral("code"), 0}});
    });
}

std::optional<uint> wm_SingleInstance::peer_uid(qintptr socket_descriptor)
{
    if (socket_descriptor < 0)
        return std::nullopt;
    ucred cred = {};
    socklen_t size = sizeof cred;
    // A size other than the structure's means the credentials were not filled in as expected, so
    // the peer counts as unknown.
    if (::getsockopt(int(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return uint(cred.uid);
}

bool wm_SingleInstance::trusted_peer(std::optional<uint> peer, uint own_uid)
{
    // An unknown peer is refused like a stranger.
    return peer.has_value() && *peer == own_uid;
}

int wm_SingleInstance::exit_code_for(const QJsonObject &reply, QString *out, QString *err)
{
    // A missing or non-numeric code becomes -1 and ends as a failure: {} gives status 1 and the
    // default text. out is written only for code 4, err only for codes other than 0 and 4, and
    // both pointers must be valid.
    const int code = reply.value(QStringLiteral("code")).toInt(-1);
    if (code == 4) {
        *out = reply.value(QStringLiteral("result")).toString();
        return 0;
    }
    if (code == 0)
        return 0;
    *err = reply.value(QStringLiteral("error")).toString();
    if (err->isEmpty())
        *err = QStringLiteral("the running Lumra refused the request");
    return 1;
}
