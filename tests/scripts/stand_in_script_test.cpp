// scripts/stand-in.sh as ./scripts/run uses it: two runs share one stand-in
// server, and quitting the first never takes it from the second; a quit
// signal sent to the script reaches Lumra, and the server stops after it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString kScripts = QStringLiteral(LUMRA_TEST_DATA "/../../scripts");

// One ./scripts/run up to the point where it would start Lumra, which here
// is a wait for its standard input to close; then the script ends as after
// Lumra quit. Given a stand-in for Lumra (a bash script), the run starts it
// as ./scripts/run starts Lumra instead.
class ScriptRun
{
  public:
    ScriptRun(const QString &tmp, const QString &data_home, const QMap<QString, QString> &vars,
              const QString &program = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LUMRA_SERVER"));
        env.remove(QStringLiteral("LUMRA_SERVER_CA"));
        env.remove(QStringLiteral("LUMRA_SERVER_DATA"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
        env.insert(QStringLiteral("LUMRA_BUILD"),
                   QFileInfo(QStringLiteral(LUMRA_SERVER_BIN)).dir().absolutePath() + QStringLiteral("/.."));
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        const QString script =
            QStringLiteral("source '%1/lib.sh'; source '%1/stand-in.sh'; lumra_start_stand_in; "
                           "echo \"SERVER=${LUMRA_SERVER:-} CA=${LUMRA_SERVER_CA:-}\"; %2")
                .arg(kScripts, program.isEmpty() ? QStringLiteral("read -r _ || true")
                                                 : QStringLiteral("lumra_run_app bash -c \"$0\""));
        m_process.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, program});
        static const QRegularExpression ready(QStringLiteral("^SERVER=(\\S*) CA=(\\S*)$"));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_server.isEmpty() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output += line + QLatin1Char('\n');
                const auto m = ready.match(line);
                if (m.hasMatch()) {
                    m_server = m.captured(1);
                    m_ca = m.captured(2);
                }
            }
        }
    }
    ~ScriptRun() { quit(); }

    QString server() const { return m_server; }
    qint64 pid() const { return m_process.processId(); }
    // Waits for a line of output holding text; answers whether it came.
    bool wait_for(const QString &text)
    {
        QDeadlineTimer deadline(30000);
        while (!m_output.contains(text) && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_output += QString::fromUtf8(m_process.readAll());
        }
        return m_output.contains(text);
    }
    QString ca() const { return m_ca; }
    const QString &output() const { return m_output; }

    // Lumra quits: the script runs to its end.
    int quit()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished(5000);
            m_output += QString::fromUtf8(m_process.readAll());
        }
        return m_process.exitCode();
    }

  private:
    QProcess m_process;
    QString m_server;
    QString m_ca;
    QString m_output;
};

bool answers(const QString &address)
{
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    QTcpSocket socket;
    socket.connectToHost(address.left(colon), quint16(address.mid(colon + 1).toUInt()));
    return socket.waitForConnected(2000);
}

// A free loopback port below the kernel's range for ephemeral ports: one
// from that range, once its server stopped, may be handed to any process's
// connection or listener before a run starts there again.
QString free_fixed_port()
{
    for (;;) {
        QTcpServer probe;
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (probe.listen(QHostAddress::LocalHost, port))
            return QString::number(port);
    }
}

bool until(const std::function<bool()> &pred, int timeout_ms = 15000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

TEST(StandInScript, ASecondRunKeepsTheServerOfTheFirstUntilItQuits)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString tmp = root.path() + QStringLiteral("/tmp");
    QDir().mkpath(tmp);

    auto first = std::make_unique<ScriptRun>(
        tmp, root.path() + QStringLiteral("/a"),
        QMap<QString, QString>{{QStringLiteral("LUMRA_SERVER_PORT"), free_fixed_port()}});
    const QString server = first->server();
    ASSERT_FALSE(server.isEmpty()) << first->output().toStdString();
    EXPECT_EQ(root.path() + QStringLiteral("/a/lumra-server/ca.pem"), first->ca());
    ASSERT_TRUE(answers(server));

    // The second run finds it answering: it starts none, and trusts the
    // first one's authority without being told.
    auto second =
        std::make_unique<ScriptRun>(tmp, root.path() + QStringLiteral("/b"),
                                    QMap<QString, QString>{{QStringLiteral("LUMRA_SERVER"), server}});
    EXPECT_EQ(server, second->server()) << second->output().toStdString();
    EXPECT_EQ(first->ca(), second->ca());
    EXPECT_FALSE(QDir(root.path() + QStringLiteral("/b/lumra-server")).exists());

    // The first quits; the server stays for the second.
    EXPECT_EQ(0, first->quit());
    EXPECT_TRUE(first->output().contains(QStringLiteral("keeps running"))) << first->output().toStdString();
    EXPECT_TRUE(answers(server)) << first->output().toStdString();

    // The last user quits: the server stops.
    EXPECT_EQ(0, second->quit()) << second->output().toStdString();
    EXPECT_TRUE(until([&] { return !answers(server); }))
        << "the server outlived its last user\n"
        << first->output().toStdString() << second->output().toStdString();

    // Pointed at it again while nothing answers: a run starts it there, on
    // the data of the authority it was told to trust, and stops it at its end.
    auto third =
        std::make_unique<ScriptRun>(tmp, root.path() + QStringLiteral("/c"),
                                    QMap<QString, QString>{{QStringLiteral("LUMRA_SERVER"), server},
                                                           {QStringLiteral("LUMRA_SERVER_CA"), first->ca()}});
    EXPECT_EQ(server, third->server()) << third->output().toStdString();
    EXPECT_EQ(first->ca(), third->ca());
    EXPECT_TRUE(answers(server)) << third->output().toStdString();
    EXPECT_EQ(0, third->quit());
    EXPECT_FALSE(answers(server)) << "a run alone stops its server as it ends\n"
                                  << third->output().toStdString();
}

// The run's log follower is forked holding a copy of the lock and lets it go
// only once it gets to run; on a busy machine a run that ended at once found
// the lock still shared, took the follower for another Lumra and left its
// server running. Runs side by side (which keeps the machine busy) quit right
// after their start, many times over.
TEST(StandInScript, ARunQuitAsSoonAsItStartsStopsItsServerAtOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < 6; ++lane) {
        lanes.emplace_back([&root, lane] {
            for (int i = 0; i < 5; ++i) {
                const QString tmp = root.path() + QStringLiteral("/tmp%1-%2").arg(lane).arg(i);
                QDir().mkpath(tmp);
                ScriptRun run(
                    tmp, root.path() + QStringLiteral("/a%1").arg(lane),
                    QMap<QString, QString>{{QStringLiteral("LUMRA_SERVER_PORT"), QStringLiteral("0")}});
                const QString server = run.server();
                ASSERT_FALSE(server.isEmpty()) << run.output().toStdString();
                EXPECT_EQ(0, run.quit());
                ASSERT_FALSE(run.output().contains(QStringLiteral("keeps running")))
                    << run.output().toStdString();
                ASSERT_FALSE(answers(server)) << "the server outlived the run\n"
                                              << run.output().toStdString();
            }
        });
    }
    for (auto &lane : lanes)
        lane.join();
}

// kill on ./scripts/run (or the session ending) quits Lumra as its menu
// does: the signal is passed on, the script waits for Lumra's end, and only
// then stops the server it started.
TEST(StandInScript, AQuitSignalToTheScriptReachesLumraBeforeTheServerStops)
{
    // A stand-in for Lumra that reports the signal it quit on. It waits for
    // its child: one still ending holds the lock it was started with, and the
    // server rightly stays for it.
    const QString lumra =
        QStringLiteral("for s in TERM HUP; do trap \"echo lumra quit on $s; kill \\$!; wait; exit 0\" $s; "
                       "done; echo lumra started; sleep infinity & wait");
    for (const auto &[signal, name] : {std::pair{SIGTERM, "TERM"}, std::pair{SIGHUP, "HUP"}}) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString tmp = root.path() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        ScriptRun run(tmp, root.path() + QStringLiteral("/a"),
                      QMap<QString, QString>{{QStringLiteral("LUMRA_SERVER_PORT"), QStringLiteral("0")}}, lumra);
        const QString server = run.server();
        ASSERT_FALSE(server.isEmpty()) << run.output().toStdString();
        ASSERT_TRUE(run.wait_for(QStringLiteral("lumra started"))) << run.output().toStdString();

        ASSERT_EQ(0, ::kill(pid_t(run.pid()), signal));
        EXPECT_EQ(0, run.quit()) << name;
        EXPECT_TRUE(run.output().contains(QStringLiteral("lumra quit on %1").arg(QLatin1String(name))))
            << run.output().toStdString();
        EXPECT_FALSE(answers(server)) << name << ": the server outlived the run\n"
                                      << run.output().toStdString();
    }
}
