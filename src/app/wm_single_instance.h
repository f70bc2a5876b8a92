#pragma once

#include "app/wm_launch_args.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

// One running Lumra per user and library folder. The first start listens on
// a local socket in the library folder ("lumra.socket"), so each
// XDG_DATA_HOME has its own and every start finds it whatever the temporary
// and runtime folders are; a library too deep for a socket's path limit
// uses a short name in the private runtime folder instead. A later start
// hands its request over and exits with the answer. The connect-or-listen
// step runs under a lock ("lumra.start.lock"), so two starts at once never
// both listen; a socket left behind by a crashed run is taken over. The
// running Lumra holds "lumra.lock" for the whole run, so a start that cannot
// reach it never opens the library beside it. Both locks are the kernel's
// (flock): they end with their process, however it ends.
//
// A request may carry a sheet's text and the answer decides whether this
// start runs at all, so neither side talks to another user: the socket and
// the locks live in folders of this user's alone (wm_PrivateFiles), and each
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
    // Takes the library's lock for as long as this object lives; false when
    // another running Lumra holds it.
    bool hold_library();

    // Under the lock: when an instance answers, sends the request and answers
    // its reply; nullopt when none runs (a stale socket is then removed).
    // Works before any application object exists.
    std::optional<QJsonObject> hand_over(const wm_LaunchArgs &args, int timeout_ms = 30000);

    // Under the lock, once an application object exists: starts listening.
    bool listen(Handler handler);

    // The socket's full path; "" when no path is short enough.
    QString server_name() const { return m_name; }
    // Whether path fits a local socket's address (107 bytes).
    static bool fits_socket_path(const QString &path);
    // The user at the other end of a connected local socket; nullopt when the
    // kernel cannot tell.
    static std::optional<uint> peer_uid(qintptr socket_descriptor);
    // Whether a peer may hand a request over or answer one: only this user.
    static bool trusted_peer(std::optional<uint> peer, uint own_uid);
    // The process exit status and the texts a start prints for a reply.
    static int exit_code_for(const QJsonObject &reply, QString *out, QString *err);

private:
    void serve(class QLocalSocket *socket);

    QString m_folder; // the library folder, ending "/"
    QString m_name;
    int m_start_fd = -1;
    int m_library_fd = -1;
    QLocalServer *m_server = nullptr;
    Handler m_handler;
};
