#pragma once

// The stand-in server for the sync benchmarks: seeding an account, running
// the server as a separate process, and signing a fresh library in there.

#include "app/wm_app_delegate.h"
#include "library/wm_groups.h"
#include "store/wm_db.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace bench_stand_in {

inline const QString kPassword = QStringLiteral("Passw0rd1");

inline QString server_bin()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/lumra-server");
}

inline void process_until(const std::function<bool()> &done, int timeout_ms = 600000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

// An account (with seeded sheets) in the server's data folder, without the network.
inline bool seed(const QString &data, const QString &email, int sheets, int folders, int size)
{
    QProcess p;
    p.start(server_bin(),
            {QStringLiteral("--data"), data, QStringLiteral("--seed-user"), email + ':' + kPassword,
             QStringLiteral("--seed-sheets"), QString::number(sheets), QStringLiteral("--seed-folders"),
             QString::number(folders), QStringLiteral("--seed-size"), QString::number(size),
             QStringLiteral("--hash-iterations"), QStringLiteral("1000")});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// Starts the server on port (0: a free one); answers its host:port, or ""
// when it did not say it listens.
inline QString start(QProcess &server, const QString &data, int port = 0)
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(server_bin(), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
                                data, QStringLiteral("--hash-iterations"), QStringLiteral("1000")});
    QString host;
    static const QRegularExpression listening(
        QStringLiteral("^listening on https://(127\\.0\\.0\\.1:\\d+)$"));
    process_until(
        [&] {
            while (server.canReadLine()) {
                const auto m = listening.match(QString::fromUtf8(server.readLine()).trimmed());
                if (m.hasMatch())
                    host = m.captured(1);
            }
            server.waitForReadyRead(50);
            return !host.isEmpty() || server.state() == QProcess::NotRunning;
        },
        60000);
    return host;
}

// Starts the server on data (as start does) and points this process at it
// (LUMRA_SERVER, LUMRA_SERVER_CA); false, said on stderr, when it did not
// start.
inline bool start_and_use(QProcess &server, const QString &data)
{
    const QString host = start(server, data);
    if (host.isEmpty()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return false;
    }
    qputenv("LUMRA_SERVER", host.toUtf8());
    qputenv("LUMRA_SERVER_CA", (data + QStringLiteral("/ca.pem")).toUtf8());
    return true;
}

// Opens a fresh library in folder and signs in there.
inline bool sign_in(const QString &folder, const QString &email)
{
    qputenv("XDG_DATA_HOME", folder.toUtf8());
    wm_DB::recreate_db();
    wm_UserMgr::shared_mgr()->reload();
    wm_Groups::shared_groups()->clear();
    wm_APIScheduler::shared_scheduler()->reset();
    std::mutex lock;
    std::optional<bool> ok;
    wm_APICaller::shared_caller()->email_login(
        email, kPassword, [&](bool good, qint64, const QString &token, const QString &user, bool) {
            if (good)
                wm_UserMgr::shared_mgr()->save_token(token, user);
            std::lock_guard<std::mutex> g(lock);
            ok = good;
        });
    process_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return ok.has_value();
    });
    // As after every sign-in: the attachment-deletion check waits a week.
    wm_APIScheduler::shared_scheduler()->init_check_attachment_deletion();
    return ok.value_or(false);
}

// An account with one folder and no sheet for email on a stand-in started
// for this run (its data under root), and a fresh library under root signed
// in there; false, said on stderr, when a step failed.
inline bool serve_and_sign_in(QProcess &server, const QString &root, const QString &email)
{
    const QString data = root + QStringLiteral("/server");
    QDir().mkpath(data);
    if (!seed(data, email, 0, 1, 1)) {
        std::fprintf(stderr, "seeding failed (%s)\n", qPrintable(server_bin()));
        return false;
    }
    if (!start_and_use(server, data))
        return false;
    if (!sign_in(root + QStringLiteral("/client"), email)) {
        std::fprintf(stderr, "sign-in failed\n");
        return false;
    }
    return true;
}

// Lumra as it starts, signed in to a stand-in of its own (serve_and_sign_in),
// the sync's tick running; end() quits it as the menu does and stops the
// stand-in.
struct SignedInApp
{
    QTemporaryDir root;
    QProcess server;
    std::unique_ptr<wm_AppDelegate> app;

    bool start(const QString &email)
    {
        if (!serve_and_sign_in(server, root.path(), email))
            return false;
        app = std::make_unique<wm_AppDelegate>();
        app->application_did_finish_launching();
        return true;
    }
    void end()
    {
        app->application_should_terminate();
        process_until([] { return wm_APIScheduler::shared_scheduler()->is_idle(); }, 30000);
        server.terminate();
        server.waitForFinished(5000);
    }
};

} // namespace bench_stand_in
