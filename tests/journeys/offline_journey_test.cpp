// Writing while the server is away: nothing is lost, Lumra stops trying to
// send every second, and the text goes up once the server answers again.

#include "journey.h"

#include "store/wm_db_core.h"
#include "sync/wm_api_scheduler.h"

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
