#pragma once

#include "app/wm_launch_args.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

// One running Lumra per user and library folder. The first start listens on
// a local socket named from the user and the library folder, so each
// XDG_DATA_HOME has its own; a later start hands its request over and exits
// with the answer. The connect-or-listen step runs under a lock file, so two
// starts at once never both listen; a socket left behind by a crashed run is
// taken over.
//
// A request may carry a sheet's text and the answer decides whether this
// start runs at all, so neither side talks to another user: the socket and
// the lock live in the private runtime folder (wm_PrivateFiles), and each
// side asks the kernel who is at the other end. A start does not hand over
// to a listener of another user (it starts on its own instead), and the
// running instance drops a connection of another user unread.
//
// Replies are JSON objects: {"code": 0} for reopen and open, {"code": 4,
// "result": …} or {"code": 5, "error": …} for a new sheet, {"code": 1,
// "error": …} for a malformed request.
class wm_SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Serves one request; reply may be called later, once, on the GUI thread.
    using Handler = std::function<void(const wm_LaunchArgs &, std::function<void(const QJsonObject &)> reply)>;

    // library_folder: the folder that holds the library (…/lumra/).
    explicit wm_SingleInstance(const QString &library_folder, QObject *parent = nullptr);
    ~wm_SingleInstance() override;

    // Takes the start-up lock (waits up to timeout_ms for another start).
    bool lock(int timeout_ms = 10000);
    void unlock();

    // Under the lock: when an instance answers, sends the request and answers
    // its reply; nullopt when none runs (a stale socket is then removed).
    // Works before any application object exists.
    std::optional<QJsonObject> hand_over(const wm_LaunchArgs &args, int timeout_ms = 30000);

    // Under the lock, once an application object exists: starts listening.
    bool listen(Handler handler);

    // The socket's full path.
    QString server_name() const { return m_name; }
    // The user at the other end of a connected local socket; nullopt when the
    // kernel cannot tell.
    static std::optional<uint> peer_uid(qintptr socket_descriptor);
    // Whether a peer may hand a request over or answer one: only this user.
    static bool trusted_peer(std::optional<uint> peer, uint own_uid);
    // The process exit status and the texts a start prints for a reply.
    static int exit_code_for(const QJsonObject &reply, QString *out, QString *err);

private:
    void serve(class QLocalSocket *socket);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    Handler m_handler;
};
