// The single-instance channel with real processes: the test listens as the
// running Lumra (or starts the real one) and runs build/lumra as a later
// start.
#include "app/wm_single_instance.h"
#include "lumra_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumra_test;

namespace {

QString lumra_binary()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lumra");
}

struct LumraRun
{
    int code = -1;
    QString out, err;
};

// Starts lumra with args for the library under data_home and lets the event
// loop run (the channel's server lives in it) until the process ends.
LumraRun run_lumra(const QString &data_home, const QStringList &args, const QString &cwd = QString(),
              int timeout_ms = 20000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data_home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(lumra_binary(), args);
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
        QLocalSocket s;
        s.connectToServer(running.server_name());
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(garbage);
        QByteArray answer;
        ASSERT_TRUE(wait_until([&] {
            answer += s.readAll();
            return answer.contains('\n');
        }));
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
    const QString path = QDir::temp().filePath(name);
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home_a);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(lumra_binary(), {});
    ASSERT_TRUE(first.waitForStarted(5000));

    // The first start listens once it is up; a later start reaches it.
    LumraRun r;
    ASSERT_TRUE(wait_until([&] { return listening(name); }, 15000));
    r = run_lumra(home_a, {"--new-sheet", "--title", "From outside"});
    EXPECT_EQ(0, r.code) << r.err.toStdString();
    EXPECT_EQ("\n From outside\n", r.out);

    // Another library is not served by this instance: it starts on its own
    // and is told to quit again.
    QProcess second;
    env.insert("XDG_DATA_HOME", home_b.path());
    second.setProcessEnvironment(env);
    second.start(lumra_binary(), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    const QString second_name = wm_SingleInstance(library_folder(home_b.path())).server_name();
    EXPECT_NE(name, second_name);
    EXPECT_TRUE(wait_until([&] { return listening(second_name); }, 15000))
        << "a second library runs an instance of its own";
    EXPECT_EQ(QProcess::Running, second.state());

    for (QProcess *p : {&first, &second}) {
        p->terminate(); // SIGTERM: the quit steps, then status 0
        ASSERT_TRUE(wait_until([&] { return p->state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(QProcess::NormalExit, p->exitStatus());
        EXPECT_EQ(0, p->exitCode()) << p->readAllStandardError().toStdString();
    }
}
