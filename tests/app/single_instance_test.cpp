// The single-instance channel with real processes: the test listens as the
// running Lumra (or starts the real one) and runs build/lumra as a later
// start.
#include "app/wm_single_instance.h"
#include "lumra_test.h"
#include "platform/wm_private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumra_test;

namespace {

QString lumra_binary()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lumra");
}

// Starts lumra, offscreen, for the library under data_home.
void start_lumra(QProcess &p, const QString &data_home, const QStringList &args = {}, const QString &cwd = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data_home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(lumra_binary(), args);
}

struct LumraRun
{
    int code = -1;
    QString out, err;
};

// Starts lumra with args for the library under data_home and lets the event
// loop run (the channel's server lives in it) until the process ends.
LumraRun run_lumra(const QString &data_home, const QStringList &args, const QString &cwd = QString(),
              int timeout_ms = 60000)
{
    QProcess p;
    start_lumra(p, data_home, args, cwd);
    LumraRun r;
    if (!p.waitForStarted(5000))
        return r;
    wait_until([&] { return p.state() == QProcess::NotRunning; }, timeout_ms);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool listening(const QString &server_name)
{
    QLocalSocket probe;
    probe.connectToServer(server_name);
    return probe.waitForConnected(200);
}

// Sends request to the channel at server_name and answers its reply line
// ("" when none came).
QByteArray ask(const QString &server_name, const QByteArray &request)
{
    QLocalSocket s;
    s.connectToServer(server_name);
    if (!s.waitForConnected(2000))
        return {};
    s.write(request);
    QByteArray answer;
    wait_until([&] {
        answer += s.readAll();
        return answer.contains('\n');
    });
    return answer;
}

QString library_folder(const QString &data_home)
{
    QDir().mkpath(data_home + "/lumra");
    return data_home + "/lumra/";
}

} // namespace

// A later start hands its request over and ends with the answer: reopen and
// files answer 0; a new sheet prints its result (0) or its error (1).
TEST(SingleInstance, LaterStartsHandOverAndExitWithTheAnswer)
{
    QTemporaryDir home;
    wm_SingleInstance running(library_folder(home.path()));
    ASSERT_TRUE(running.lock());
    ASSERT_FALSE(running.hand_over(wm_LaunchArgs()).has_value()) << "nobody runs yet";
    QList<wm_LaunchArgs> got;
    QJsonObject next_reply{{"code", 0}};
    ASSERT_TRUE(running.listen([&](const wm_LaunchArgs &a, std::function<void(const QJsonObject &)> reply) {
        got << a;
        reply(next_reply);
    }));
    running.unlock();

    LumraRun r = run_lumra(home.path(), {});
    EXPECT_EQ(0, r.code) << r.err.toStdString();
    ASSERT_EQ(1, got.size());
    EXPECT_EQ(wm_LaunchArgs::Kind::reopen, got.last().kind);

    QTemporaryDir cwd;
    r = run_lumra(home.path(), {"notes.md", "sub/../plan.txt"}, cwd.path());
    EXPECT_EQ(0, r.code) << r.err.toStdString();
    ASSERT_EQ(2, got.size());
    EXPECT_EQ(QStringList({cwd.path() + "/notes.md", cwd.path() + "/plan.txt"}), got.last().files);

    next_reply = QJsonObject{{"code", 4}, {"result", "\n Title\n Body"}};
    r = run_lumra(home.path(), {"--new-sheet", "--title", "Title", "--content", "Body"});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("\n Title\n Body\n", r.out);
    ASSERT_EQ(3, got.size());
    EXPECT_EQ("Title", got.last().title);
    EXPECT_EQ("Body", got.last().content);

    next_reply = QJsonObject{{"code", 5}, {"error", "nobody is signed in"}};
    r = run_lumra(home.path(), {"--new-sheet"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(r.err.contains("nobody is signed in")) << r.err.toStdString();

    // Refused before anything is handed over.
    r = run_lumra(home.path(), {"--display", ":9"});
    EXPECT_EQ(2, r.code);
    EXPECT_TRUE(r.err.contains("unknown option --display")) << r.err.toStdString();
    EXPECT_EQ(4, got.size());
}

// Garbage on the socket gets an error answer and reaches no handler.
TEST(SingleInstance, MalformedRequestIsAnsweredWithAnError)
{
    QTemporaryDir home;
    wm_SingleInstance running(library_folder(home.path()));
    int handled = 0;
    ASSERT_TRUE(running.listen([&](const wm_LaunchArgs &, std::function<void(const QJsonObject &)> reply) {
        ++handled;
        reply({{"code", 0}});
    }));
    for (const QByteArray &garbage : {QByteArray("hello\n"), QByteArray("{\"request\":\"rm\"}\n")}) {
        const QByteArray answer = ask(running.server_name(), garbage);
        ASSERT_TRUE(answer.contains('\n'));
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        EXPECT_EQ(1, o.value("code").toInt()) << answer.toStdString();
        EXPECT_TRUE(o.value("error").toString().startsWith("malformed request")) << answer.toStdString();
    }
    EXPECT_EQ(0, handled);
}

// A socket file left by a crashed run is taken over by the next start, which
// then serves later starts; each library folder has its own instance.
TEST(SingleInstance, StaleSocketTakenOverAndLibrariesKeptApart)
{
    // The first library is signed in (new sheets need a signed-in user).
    lumra_test::TempLibrary lib_a;
    lumra_test::sign_in(true);
    const QString home_a = lib_a.data_home();
    QTemporaryDir home_b;
    const QString name = wm_SingleInstance(library_folder(home_a)).server_name();
    // What a crash leaves: a bound socket file nobody listens on.
    const QString path = name;
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    QProcess first;
    start_lumra(first, home_a);
    ASSERT_TRUE(first.waitForStarted(5000));

    // The first start listens once it is up; a later start reaches it.
    LumraRun r;
    ASSERT_TRUE(wait_until([&] { return listening(name); }, 60000));
    r = run_lumra(home_a, {"--new-sheet", "--title", "From outside"});
    EXPECT_EQ(0, r.code) << r.err.toStdString();
    EXPECT_EQ("\n From outside\n", r.out);

    // Another library is not served by this instance: it starts on its own
    // and is told to quit again.
    QProcess second;
    start_lumra(second, home_b.path());
    ASSERT_TRUE(second.waitForStarted(5000));
    const QString second_name = wm_SingleInstance(library_folder(home_b.path())).server_name();
    EXPECT_NE(name, second_name);
    EXPECT_TRUE(wait_until([&] { return listening(second_name); }, 60000))
        << "a second library runs an instance of its own";
    EXPECT_EQ(QProcess::Running, second.state());

    for (QProcess *p : {&first, &second}) {
        p->terminate(); // SIGTERM: the quit steps, then status 0
        ASSERT_TRUE(wait_until([&] { return p->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(QProcess::NormalExit, p->exitStatus());
        EXPECT_EQ(0, p->exitCode()) << p->readAllStandardError().toStdString();
    }
}

namespace {

// Where the channel's socket stood before it moved to the private runtime
// folder: the temporary folder every user shares.
QString old_shared_name(const wm_SingleInstance &channel)
{
    return QDir::temp().filePath(QFileInfo(channel.server_name()).fileName());
}

// A listener that counts what reaches it.
struct Impostor
{
    explicit Impostor(const QString &path)
    {
        QLocalServer::removeServer(path);
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        listening = server.listen(path);
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket *s = server.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QLocalSocket::readyRead, [this, s] {
                    received += s->readAll();
                    s->write("{\"code\":0}\n");
                });
            }
        });
    }
    QLocalServer server;
    bool listening = false;
    int connections = 0;
    QByteArray received;
};

wm_LaunchArgs bank_sheet()
{
    return wm_LaunchArgs::parse({"--new-sheet", "--title", "Bank", "--content", "account PIN 4711"}, QDir::rootPath());
}

} // namespace

// Another user could listen on the channel's old name in the shared
// temporary folder and receive what a start hands over (a new sheet's text)
// or answer in Lumra's place. The channel lives in a folder only this user
// can enter, so a listener on the old name hears nothing and a plain start
// runs its own Lumra.
TEST(SingleInstance, ListenerOnTheOldSharedNameReceivesNothing)
{
    lumra_test::TempLibrary lib;
    wm_SingleInstance channel(library_folder(lib.data_home()));
    const QString folder = QFileInfo(channel.server_name()).path();
    EXPECT_TRUE(wm_PrivateFiles::is_private_folder(folder)) << folder.toStdString();
    EXPECT_NE(QDir::temp().absolutePath(), QDir(folder).absolutePath());

    Impostor impostor(old_shared_name(channel));
    ASSERT_TRUE(impostor.listening) << old_shared_name(channel).toStdString();

    ASSERT_TRUE(channel.lock());
    EXPECT_FALSE(channel.hand_over(bank_sheet()).has_value());
    channel.unlock();

    // The program itself: a plain start comes up on its own.
    QProcess lumra;
    start_lumra(lumra, lib.data_home());
    ASSERT_TRUE(lumra.waitForStarted(5000));
    EXPECT_TRUE(wait_until([&] { return listening(channel.server_name()); }, 60000))
        << lumra.readAllStandardError().toStdString();
    EXPECT_EQ(QProcess::Running, lumra.state()) << "the start was answered by someone else";
    lumra.terminate();
    ASSERT_TRUE(wait_until([&] { return lumra.state() == QProcess::NotRunning; }, 60000));

    drain_events();
    EXPECT_EQ(0, impostor.connections);
    EXPECT_EQ("", impostor.received.toStdString());
}

// Each side asks the kernel who is at the other end and deals only with
// this user.
TEST(SingleInstance, OnlyPeersOfThisUserAreTrusted)
{
    struct Case
    {
        std::optional<uint> peer;
        uint own;
        bool trusted;
    };
    const Case cases[] = {
        {1000u, 1000u, true}, {12345u, 1000u, false}, {0u, 1000u, false},
        {1000u, 0u, false},   {std::nullopt, 1000u, false}, {0u, 0u, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.trusted, wm_SingleInstance::trusted_peer(c.peer, c.own))
            << (c.peer ? int(*c.peer) : -1) << " against " << c.own;

    // Both ends of a real connection see this user.
    QLocalServer probe_server;
    QTemporaryDir probe_dir;
    ASSERT_TRUE(probe_server.listen(probe_dir.filePath("probe")));
    QLocalSocket client;
    client.connectToServer(probe_dir.filePath("probe"));
    ASSERT_TRUE(client.waitForConnected(2000));
    ASSERT_TRUE(probe_server.waitForNewConnection(2000));
    QLocalSocket *accepted = probe_server.nextPendingConnection();
    ASSERT_NE(nullptr, accepted);
    EXPECT_EQ(std::optional<uint>(::getuid()), wm_SingleInstance::peer_uid(accepted->socketDescriptor()));
    EXPECT_EQ(std::optional<uint>(::getuid()), wm_SingleInstance::peer_uid(client.socketDescriptor()));
    EXPECT_EQ(std::nullopt, wm_SingleInstance::peer_uid(-1));
}

namespace {

constexpr uid_t kStranger = 12345;

// Waits up to ms for fd to become readable.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Everything fd gives within ms of quiet (at most 4 KiB).
QByteArray drain_fd(int fd, int ms)
{
    QByteArray out;
    char buf[4096];
    while (out.size() < 4096 && readable(fd, ms)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

// Runs body in a child process and answers what the child wrote to its pipe.
// ready (in the parent) runs once the child wrote its first byte, "r".
QByteArray in_child(const std::function<void(int out)> &body, const std::function<void()> &ready)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        body(pipe_fds[1]);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char first = 0;
    QByteArray out;
    if (readable(pipe_fds[0], 5000) && ::read(pipe_fds[0], &first, 1) == 1 && first == 'r') {
        ready();
        wait_until([&] { return readable(pipe_fds[0], 0); }, 10000);
        out = drain_fd(pipe_fds[0], 2000);
    } else {
        out = "child not ready";
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

} // namespace

// As root the test can be another user. A listener of uid 12345 on the
// channel's own name (only root can place one there) gets no request: the
// start refuses it and runs on its own.
TEST(SingleInstance, StarterRefusesAListenerOfAnotherUser)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir home;
    wm_SingleInstance channel(library_folder(home.path()));
    const QByteArray path = QFile::encodeName(channel.server_name());
    ::unlink(path.constData());
    std::optional<QJsonObject> reply = QJsonObject{};
    const QByteArray got = in_child(
        [&](int out) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
            // The kernel notes the listener's user when it starts listening.
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
                ::setgid(kStranger) != 0 || ::setuid(kStranger) != 0 || ::listen(fd, 4) != 0) {
                ::write(out, "x", 1);
                return;
            }
            ::write(out, "r", 1);
            QByteArray heard = "connected:";
            if (readable(fd, 5000)) {
                const int c = ::accept(fd, nullptr, nullptr);
                heard += drain_fd(c, 1000);
                // The starter may have hung up already: no SIGPIPE for that.
                ::send(c, "{\"code\":0}\n", 11, MSG_NOSIGNAL);
            }
            ::write(out, heard.constData(), size_t(heard.size()));
        },
        [&] {
            ASSERT_TRUE(channel.lock());
            reply = channel.hand_over(bank_sheet(), 3000);
            channel.unlock();
        });
    ::unlink(path.constData());
    EXPECT_FALSE(reply.has_value()) << "answered by another user";
    EXPECT_FALSE(got.contains("4711")) << got.toStdString();
    EXPECT_EQ("connected:", got.toStdString());
}

// And the running instance drops a connection of another user unread. The
// stranger reaches the socket through root's file access (fsuid 0) while the
// kernel records its effective user, 12345.
TEST(SingleInstance, RunningInstanceDropsAConnectionOfAnotherUser)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir home;
    wm_SingleInstance running(library_folder(home.path()));
    int handled = 0;
    ASSERT_TRUE(running.listen([&](const wm_LaunchArgs &, std::function<void(const QJsonObject &)> reply) {
        ++handled;
        reply({{"code", 0}});
    }));
    const QByteArray path = QFile::encodeName(running.server_name());
    const QByteArray request = bank_sheet().to_message();
    const QByteArray got = in_child(
        [&](int out) {
            if (::setresgid(kStranger, kStranger, 0) != 0 || ::setresuid(kStranger, kStranger, 0) != 0) {
                ::write(out, "x", 1);
                return;
            }
            ::setfsuid(0);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr = {};
            addr.sun_family = AF_UNIX;
            qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
            ::write(out, "r", 1);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                ::write(out, "no connection", 13);
                return;
            }
            ::write(fd, request.constData(), size_t(request.size()));
            const QByteArray answer = "answer:" + drain_fd(fd, 3000);
            ::write(out, answer.constData(), size_t(answer.size()));
        },
        [] {});
    EXPECT_EQ("answer:", got.toStdString());
    EXPECT_EQ(0, handled);

    // This user is still served.
    EXPECT_TRUE(ask(running.server_name(), request).contains('\n'));
    EXPECT_EQ(1, handled);
}

// Takes a name in the shared temporary folder as another user would: as
// root a folder of uid 12345, else (another user's folder is out of reach)
// a file.
void take_name(const QString &path)
{
    if (::getuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_EQ(0, ::chown(QFile::encodeName(path).constData(), kStranger, kStranger));
        ASSERT_EQ(0, ::chmod(QFile::encodeName(path).constData(), 0777));
    } else {
        QFile squat(path);
        ASSERT_TRUE(squat.open(QIODevice::WriteOnly));
    }
}

// Sets the environment variables while it lives (a null value unsets).
struct EnvScope
{
    explicit EnvScope(const QList<std::pair<const char *, QByteArray>> &values)
    {
        for (const auto &[name, value] : values) {
            m_old.append({name, qgetenv(name)});
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        }
    }
    ~EnvScope()
    {
        for (const auto &[name, value] : m_old)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    QList<std::pair<const char *, QByteArray>> m_old;
};

// With no runtime folder the channel lived in the private temporary folder.
// When another user held "lumra-<uid>" and the sixteen numbered names there,
// every start picked a folder of its own, so a later start found nobody
// listening and opened the library a second time beside the running Lumra.
// The channel lives in the library's own folder now, and the running Lumra
// holds the library's lock for its whole run.
TEST(SingleInstance, ALaterStartFindsTheRunningLumraWhenEveryTemporaryNameIsTaken)
{
    QTemporaryDir home, tmp;
    const QString base = tmp.path() + "/lumra-" + QString::number(::getuid());
    take_name(base);
    for (int i = 1; i <= 16; ++i)
        take_name(base + "-" + QString::number(i));
    EnvScope env({{"TMPDIR", QFile::encodeName(tmp.path())},
                  {"XDG_RUNTIME_DIR", QByteArray()},
                  {"XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache")}});

    QProcess first;
    start_lumra(first, home.path());
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString socket = home.path() + "/lumra/lumra.socket";
    EXPECT_EQ(socket, wm_SingleInstance(library_folder(home.path())).server_name());
    ASSERT_TRUE(wait_until([&] { return listening(socket); }, 60000)) << first.readAllStandardError().toStdString();

    const LumraRun later = run_lumra(home.path(), {}, QString(), 60000);
    EXPECT_EQ(0, later.code) << "the later start ran a Lumra of its own: " << later.err.toStdString();
    EXPECT_EQ(QProcess::Running, first.state());
    // (Qt keeps a runtime folder of its own there when there is none.)
    EXPECT_EQ(17, QDir(tmp.path()).entryList({"lumra*"}, QDir::AllEntries | QDir::System).size())
        << "nothing of Lumra's in the shared folder";

    first.terminate();
    ASSERT_TRUE(wait_until([&] { return first.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(0, first.exitCode()) << first.readAllStandardError().toStdString();
}

// A start that cannot reach the running Lumra (its socket gone, or the two
// looking in different places) must not open the library beside it: the
// running one holds the library's lock for its whole run, and the lock ends
// with its holder.
TEST(SingleInstance, AStartThatCannotReachTheRunningLumraLeavesTheLibraryAlone)
{
    QTemporaryDir home;
    const QString folder = library_folder(home.path());
    {
        wm_SingleInstance running(folder);
        ASSERT_TRUE(running.hold_library());
        EXPECT_EQ(false, wm_SingleInstance(folder).hold_library());
        const LumraRun later = run_lumra(home.path(), {}, QString(), 60000);
        EXPECT_EQ(1, later.code);
        EXPECT_TRUE(later.err.contains("another Lumra has the library")) << later.err.toStdString();
    }
    wm_SingleInstance next(folder);
    EXPECT_EQ(true, next.hold_library()) << "the lock ended with its holder";
}

// A socket's path holds at most 107 bytes. A library deeper than that meets
// under a short name in the private runtime folder, the same for every start.
TEST(SingleInstance, ADeepLibraryFolderStillMeets)
{
    QTemporaryDir home, runtime;
    const QString deep = home.path() + "/" + QString(60, 'd') + "/" + QString(60, 'e');
    const QString folder = library_folder(deep);
    EnvScope env({{"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())}});
    ASSERT_EQ(0, ::chmod(QFile::encodeName(runtime.path()).constData(), 0700));

    wm_SingleInstance running(folder);
    const QString name = running.server_name();
    EXPECT_EQ(true, name.startsWith(runtime.path() + "/")) << name.toStdString();
    EXPECT_EQ(true, wm_SingleInstance::fits_socket_path(name));
    EXPECT_EQ(false, wm_SingleInstance::fits_socket_path(folder + "lumra.socket"));
    ASSERT_TRUE(running.listen([](const wm_LaunchArgs &, std::function<void(const QJsonObject &)> reply) {
        reply({{"code", 0}});
    }));
    EXPECT_EQ(name, wm_SingleInstance(folder).server_name());
    EXPECT_EQ("{\"code\":0}\n", ask(name, wm_LaunchArgs::parse({}, QDir::rootPath()).to_message()).toStdString());
}

// Started as the run script starts it (with the stand-in's authority file,
// so standard error goes through the filter process Lumra forks), a running
// Lumra still takes later starts. The filter once kept a copy of the
// start-up lock for the whole run, and every later start gave up on it.
TEST(SingleInstance, LaterStartsReachALumraWhoseStandardErrorIsFiltered)
{
    QTemporaryDir home;
    EnvScope env({{"LUMRA_SERVER_CA", QFile::encodeName(QStringLiteral(LUMRA_TEST_DATA "/sync/test_ca.pem"))}});
    QProcess first;
    start_lumra(first, home.path());
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString socket = wm_SingleInstance(library_folder(home.path())).server_name();
    ASSERT_TRUE(wait_until([&] { return listening(socket); }, 60000)) << first.readAllStandardError().toStdString();

    for (int i = 0; i < 2; ++i) {
        const LumraRun later = run_lumra(home.path(), {}, QString(), 60000);
        EXPECT_EQ(0, later.code) << "start " << i << ": " << later.err.toStdString();
    }
    EXPECT_EQ(QProcess::Running, first.state());

    first.terminate();
    ASSERT_TRUE(wait_until([&] { return first.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(0, first.exitCode()) << first.readAllStandardError().toStdString();
}
