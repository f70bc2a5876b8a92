// Quitting the running program while its sync requests hang in flight: the
// process ends cleanly (status 0, no abort at exit) and the unsent sheet is
// kept for the next start.
#include "lumra_test.h"
#include "store/wm_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

// Accepts every connection and never answers: a request sent here stays in
// flight (its TLS handshake never ends) until the client gives it up.
class SilentServer : public QTcpServer
{
public:
    SilentServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                s->setParent(this);
                ++m_accepted;
            }
        });
    }
    int accepted() const { return m_accepted; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

private:
    int m_accepted = 0;
};

} // namespace

TEST(QuitMidSync, SigtermWithRequestsInFlightExitsZeroAndKeepsTheUnsentSheet)
{
    TempLibrary lib;
    sign_in(true);
    SilentServer server;
    ASSERT_TRUE(server.isListening());

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", lib.data_home());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LUMRA_SERVER", server.host());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lumra"),
              {"--new-sheet", "--title", "Kept", "--content", "written before quitting"});
    ASSERT_TRUE(app.waitForStarted(5000));
    // The new sheet is stored (its title reported) and sync requests are
    // under way and hang.
    QByteArray out;
    ASSERT_TRUE(wait_until(
        [&] {
            out += app.readAllStandardOutput();
            return out.contains("Kept") && server.accepted() >= 1;
        },
        30000))
        << out.toStdString() << " connections: " << server.accepted();

    app.terminate();
    // The quit waits up to 20 s for the last upload before it ends.
    ASSERT_TRUE(wait_until([&] { return app.state() == QProcess::NotRunning; }, 60000));
    const QString log = QString::fromUtf8(out + app.readAllStandardOutput());
    EXPECT_EQ(QProcess::NormalExit, app.exitStatus()) << log.toStdString();
    EXPECT_EQ(0, app.exitCode()) << log.toStdString();
    for (const char *fault : {"No TLS backend", "double free", "bad_alloc", "terminate called"})
        EXPECT_FALSE(log.contains(QLatin1String(fault))) << log.toStdString();

    // Nothing lost: the library read afresh holds the sheet, still waiting
    // for upload.
    const auto db = wm_DB::recreate_db();
    ASSERT_TRUE(db && db->is_open());
    bool found = false;
    for (const QString &content : db->load_all_contents(false))
        found = found || content.contains(QStringLiteral("written before quitting"));
    EXPECT_TRUE(found);
    const auto unsent = db->get_unsynced_new_sheets();
    ASSERT_TRUE(unsent.has_value());
    EXPECT_EQ(1, unsent->size());
    sign_in(false);
}
