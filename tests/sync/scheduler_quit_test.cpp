// The drain at quit against servers that cannot take an upload: a closed
// port, a port that takes each connection and closes it at once, a server
// that reads the request and hangs up.
#include "capture.h"
#include "no_server.h"
#include "scheduler_fixture.h"
#include "store/wm_db_sheets.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

using namespace sync_test;

namespace {

// Takes every connection and closes it before a byte is read (the TLS
// handshake fails on a closed connection).
class ClosingServer : public QTcpServer
{
public:
    ClosingServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++m_connections;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(serverPort()); }
    int connections() const { return m_connections; }

private:
    int m_connections = 0;
};

} // namespace

// A quit with an edited sheet tried the upload every second for 20 s when the
// server took the connection and dropped it (the reach test at quit passes
// such a server): the quit took the whole 20 s. One failed try ends the
// drain, and the edit stays marked for the next start.
TEST_F(SchedulerTest, ADrainWhoseUploadCannotReachTheServerEndsAfterOneTry)
{
    ClosingServer closing;
    ASSERT_TRUE(closing.isListening());
    enum class Away { refused, closed_at_once, dropped_after_the_request };
    const struct
    {
        const char *name;
        Away away;
    } cases[] = {{"a closed port", Away::refused},
                 {"a connection closed at once", Away::closed_at_once},
                 {"a connection closed after the request", Away::dropped_after_the_request}};
    for (const auto &[name, away] : cases) {
        SCOPED_TRACE(name);
        // A scheduler that has not drained yet, in step with the server.
        sched = std::make_unique<wm_APIScheduler>(sched->env());
        qputenv("LUMRA_SERVER", server.host().toUtf8());
        routes.remove("/sheet");
        tick();
        tick();
        const QString guid = synced_sheet(QStringLiteral("x"));
        wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("last words"),
                                                       QDateTime::currentDateTime());
        server.clear_requests();
        const int closed_before = closing.connections();
        if (away == Away::refused)
            qputenv("LUMRA_SERVER", lumra_test::no_server_host());
        else if (away == Away::closed_at_once)
            qputenv("LUMRA_SERVER", closing.host());
        else
            routes.insert("/sheet", [](const Request &) { return Reply{200, "", true, false}; });

        const double start = now();
        Capture<> drained;
        sched->set_should_terminate(drained.block());
        ASSERT_TRUE(drained.wait(30000));
        EXPECT_LT(now() - start, 2.0) << "the drain waited on a server that could not take the upload";
        // (A request dropped after it was read is sent again by Qt's own
        // HTTP layer, at once: only the connections closed at once count
        // the tries.)
        if (away == Away::closed_at_once)
            EXPECT_EQ(1, closing.connections() - closed_before) << "one try at the upload";
        EXPECT_EQ(QStringLiteral("1"),
                  db()->query_sql(QStringLiteral("SELECT need_sync_content FROM sheets WHERE guid = ?"), {guid})
                      .value(0)
                      .value(0));
        settle();
    }
}
