// Writing while the server is away: nothing is lost, Lumra stops trying to
// send every second, and the text goes up once the server answers again; a
// quit does not wait for a server that cannot take the text.

#include "journey.h"

#include "lumra_test.h"
#include "store/wm_db.h"
#include "store/wm_db_core.h"
#include "store/wm_db_sheets.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// The server has confirmed the sheet and its text.
bool synced(const QString &guid)
{
    const QStringList row = wm_DBCore::shared_db()
                                ->query_sql(QStringLiteral("SELECT need_sync, need_sync_content FROM sheets "
                                                           "WHERE guid = ?"),
                                            {guid})
                                .value(0);
    return row == QStringList{QStringLiteral("0"), QStringLiteral("0")};
}

} // namespace

TEST_F(Journey, TextWrittenWhileTheServerIsAwayGoesUpWhenItIsBack)
{
    stop_server();
    const QString sheet = new_sheet();
    const QString text = QStringLiteral("Written while the server was away");
    type(text);
    ASSERT_TRUE(wait_stored(text, sheet));
    // A try found no server: the next ones wait instead of coming every second.
    wm_APIScheduler *scheduler = wm_APIScheduler::shared_scheduler();
    ASSERT_TRUE(wait_until([&] { return scheduler->uploads_waiting() || scheduler->server_waiting(); }, 10000))
        << "no try was made";
    EXPECT_FALSE(synced(sheet));

    ASSERT_TRUE(start_server());
    EXPECT_TRUE(wait_until([&] { return synced(sheet); }, 10000))
        << "the text did not go up once the server was back";
    EXPECT_FALSE(scheduler->uploads_waiting());
    EXPECT_FALSE(scheduler->server_waiting());
    EXPECT_EQ(text, stored_text(sheet));
    snapshot(QStringLiteral("offline_journey.png"));
}

// Lumra quit (as the session ends it, which quits as Quit does) with an edit
// still to go up, against a server that takes each connection and closes it:
// the reach test at quit passes, and the last upload was tried again every
// second for 20 s before the window went. One try now: the edit waits for
// the next start.
TEST(OfflineQuit, AnEditThatCannotGoUpAtQuitIsTriedOnce)
{
    QTcpServer closing;
    ASSERT_TRUE(closing.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&closing, &QTcpServer::newConnection, &closing, [&] {
        while (QTcpSocket *socket = closing.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });

    // A signed-in library whose sheet the server holds, edited since.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        lumra_test::TempLibrary before; // given back to the process's own library below
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        wm_DB::recreate_db();
        wm_UserMgr::shared_mgr()->reload();
        wm_UserMgr::shared_mgr()->save_token(QStringLiteral("t0ken"), QStringLiteral("user-1"));
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(QStringLiteral("0"), false, 0, QString(),
                                                                            QStringLiteral("first words"), false);
        wm_DBCore::shared_db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 0, "
                                                         "version = 1, version_content = 1 WHERE guid = ?"),
                                          {guid});
        wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("last words"),
                                                       QDateTime::currentDateTime());
        ASSERT_FALSE(synced(guid));
        // The library is let go before the other Lumra opens it.
        qputenv("XDG_DATA_HOME", before.data_home().toUtf8());
        wm_DB::recreate_db();
        wm_UserMgr::shared_mgr()->reload();
    }

    QProcess lumra;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMRA_SERVER"), QStringLiteral("127.0.0.1:%1").arg(closing.serverPort()));
    lumra.setProcessEnvironment(env);
    lumra.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../lumra")), {});
    ASSERT_TRUE(lumra.waitForStarted(5000));
    // Its sync has tried the server (and found it away) before it quits.
    ASSERT_TRUE(lumra_test::wait_until([&] { return connections > 0; }, 60000)) << "the other Lumra never synced";
    const int before_quit = connections;
    lumra.terminate();
    ASSERT_TRUE(lumra_test::wait_until([&] { return lumra.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(0, lumra.exitCode()) << lumra.readAllStandardError().toStdString();
    // The reach test, one try at the upload, a request of the last tick, and
    // what is left of the start's first burst of account requests (four) if
    // the quit came in the middle of it: a handful at most, where trying the
    // upload again every second made some two hundred.
    EXPECT_LE(connections - before_quit, 8) << "the upload was tried again while quitting";
}
