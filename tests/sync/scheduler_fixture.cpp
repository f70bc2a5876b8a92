/*
 * Sets up the surroundings of a scheduler test: a signed-in user, a table of scripted routes, and
 * a scheduler whose time, random draws and pauses come from values the test controls. A test
 * changes data or routes, moves the clock and ticks; each tick runs the scheduler's checks and
 * then waits for the work they set off, so that assertions look at a finished state. Notifications
 * posted on the way are collected by name under a lock. Teardown settles once more before the
 * scheduler is destroyed.
 */
#include "scheduler_fixture.h"

#include "library/wm_attachments.h"
#include "library/wm_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"

#include <thread>

namespace sync_test {

const QString SchedulerTest::kUser = QStringLiteral("user-1");

QVariantMap SchedulerTest::folder(const QString &guid, const QString &name, qint64 usn)
{
    // Tests pass a higher usn than the stored one to present a folder as changed on the server,
    // and overwrite single fields such as is_locked in the returned map.
    return {{QStringLiteral("local_id"), guid},
            {QStringLiteral("name"), name},
            {QStringLiteral("icon"), QString()},
            {QStringLiteral("primary_directory_local_id"), QString()},
            {QStringLiteral("sort"), 0},
            {QStringLiteral("sort_type"), 0},
            {QStringLiteral("usn"), usn},
            {QStringLiteral("history_primary_directory_id"), QString()},
            {QStringLiteral("is_locked"), 0},
            {QStringLiteral("created_at"), QStringLiteral("2024-01-01 10:00:00:000000")},
            {QStringLiteral("updated_at"), QStringLiteral("2024-01-01 10:00:00:000000")}};
}

QVariantList SchedulerTest::base_folders()
{
    return {folder(QStringLiteral("0"), QStringLiteral("inbox"), 1), folder(QStringLiteral("1"), QStringLiteral("trash"), 1),
            folder(QStringLiteral("2"), QStringLiteral("guide"), 1)};
}

void SchedulerTest::SetUp()
{
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("tok"), kUser);
    // The account's profile is known, so the profile fetch waits its interval.
    wm_DBInfo::shared_db()->save_info(QStringLiteral("Ada"), QStringLiteral("name"));
    wm_UserMgr::shared_mgr()->reload();

    routes.insert("/api/v1/alldata/directory/locked", [](const Request &) { return Reply::success(base_folders()); });
    routes.insert("/api/v1/alldata/article", [](const Request &) {
        return Reply::success(
            QVariantMap{{QStringLiteral("article"), QVariantList()}, {QStringLiteral("delete"), QVariantList()}});
    });
    routes.insert("/api/v1/user/notice", [](const Request &) { return Reply::success(QVariantList()); });
    routes.insert("/api/v1/sync/", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("count"), 1}, {QStringLiteral("time"), 240000}});
    });
    routes.insert("/api/v1/jwt/validity", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("validity_period"), 31535999}});
    });
    routes.insert("/api/v1/user/info", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("_id"), kUser}, {QStringLiteral("name"), QStringLiteral("Ada")}});
    });
    routes.insert("/api/v1/user/set", [](const Request &) { return Reply::success(QVariantMap()); });
    // The table is read at every request, so a test can replace or remove a route between ticks
    // and the next request follows it.
    server.handler = [this](const Request &r) {
        QByteArray best;
        for (auto it = routes.cbegin(); it != routes.cend(); ++it) {
            // The hash has no useful order, so the length decides: "/api/v1/directory/batch" (23
            // characters) wins over "/api/v1/directory" (17) for a path that starts with both.
            if (r.path().startsWith(it.key()) && it.key().size() > best.size())
                best = it.key();
        }
        // A path without a route gets an error code in the envelope, not an HTTP error.
        if (best.isEmpty())
            return Reply::envelope(500, QStringLiteral("no route"));
        return routes.value(best)(r);
    };

    wm_APISchedulerEnv e = wm_APISchedulerEnv::standard();
    // The closures hold shared pointers of their own, so the clock and the draw live as long as
    // the scheduler's copies of them, whatever the fixture does.
    auto c = clock;
    auto d = draw;
    e.now = [c] { return c->load(); };
    e.random = [d](qint64 lo, qint64 hi) {
        const qint64 v = d->load();
        // A negative value means unset and gives the lower bound. A draw set to 50 for the range 0
        // to 20 gives 20.
        return v < 0 ? lo : std::clamp(v, lo, hi);
    };
    // A pause moves the fake clock on, and lets real work go on a moment.
    e.sleep = [c](double seconds) {
        *c = c->load() + seconds;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    sched = std::make_unique<wm_APIScheduler>(e);

    for (const QString &name :
         {WM_UPLOADING_START_NOTIFICATION, WM_UPLOADING_END_NOTIFICATION, WM_DOWNLOADING_START_NOTIFICATION,
          WM_DOWNLOADING_END_NOTIFICATION, WM_SYNC_RESULT_UPDATED, WM_SHEET_TOO_BIG, WM_SPACE_FULL,
          WM_UPLOAD_LIMITED, WM_NEWMSG_NOTIFICATION}) {
        wm_NotificationCenter::shared_center()->add_observer(&owner, name, [this](const wm_Notification &n) {
            // The same lock guards heard_count. Repeated names are kept, since the tests count
            // them.
            std::lock_guard<std::mutex> g(heard_lock);
            heard.append(n.name);
        });
    }
}

void SchedulerTest::TearDown()
{
    // Work in flight must end before the scheduler goes, and loads and queued events must run out
    // while the fixture's members still exist; only then is the account signed out.
    settle();
    sched.reset();
    wm_Sheets::shared_sheets()->wait_for_loads();
    lumra_test::drain_events();
    lumra_test::sign_in(false);
}

void SchedulerTest::settle()
{
    // One round is not enough: an event drained at its end can start a new job or load, which the
    // next round then waits for. A wait that runs out fails the test but does not stop it.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(lumra_test::wait_until([this] { return sched->is_idle(); }, 15000));
        // A folder list merges on its own queue after the cycle that fetched
        // it went idle; left running, it writes the store while the test
        // program exits.
        wm_Groups::shared_groups()->wait_for_loads();
        wm_Sheets::shared_sheets()->wait_for_loads();
        lumra_test::drain_events();
    }
}

void SchedulerTest::tick()
{
    // A tick does not move the clock by itself, so a test calls advance first when an interval has
    // to pass.
    sched->check_tasks();
    settle();
}

void SchedulerTest::pass_the_download_pause()
{
    // The passes fall 1 to 11 seconds after the call. Downloads are expected again only at a
    // twelfth, which the tests make themselves with one more advance and tick.
    for (int pass = 0; pass < 11; ++pass) {
        advance(1);
        tick();
    }
}

int SchedulerTest::heard_count(const QString &name)
{
    std::lock_guard<std::mutex> g(heard_lock);
    return int(heard.count(name));
}

QString SchedulerTest::synced_sheet(const QString &content, qint64 content_usn)
{
    // The sheet is created the ordinary way and so counts as new; the update below clears both
    // marks and gives it versions, as if the server had confirmed it. A later edit is then the
    // only thing left to upload.
    const QString g = wm_DBSheets::shared_db()->new_sheet_with_group(QStringLiteral("0"), false, 0, QString(),
                                                                     content, false);
    db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 0, version = 1, "
                                   "version_content = ? WHERE guid = ?"),
                    {content_usn, g});
    return g;
}

} // namespace sync_test
