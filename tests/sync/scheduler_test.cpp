// The scheduler on a fake clock against a scripted server: intervals, the
// order of the work it sends, the drain at quit and its pauses.
#include "capture.h"
#include "held_store.h"
#include "no_server.h"
#include "scheduler_fixture.h"
#include "library/wm_groups.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_server_reach.h"

#include <QFile>

#include <condition_variable>
#include <thread>

using namespace sync_test;

namespace {

QVariantMap confirm(const Request &r, qint64 content_usn)
{
    const QVariantMap sent = r.json().toMap().isEmpty() ? QVariantMap() : r.json().toMap();
    QString guid = sent.value(QStringLiteral("local_id")).toString();
    if (guid.isEmpty())
        guid = r.form().value(QStringLiteral("local_id"));
    return {{QStringLiteral("local_id"), guid},
            {QStringLiteral("content_usn"), content_usn},
            {QStringLiteral("usn"), content_usn},
            {QStringLiteral("fav"), QStringLiteral("0")},
            {QStringLiteral("pin"), QStringLiteral("0")}};
}

// A sheet served by the API by guid: its second content version, "text of <guid>".
Reply served_text(const Request &r)
{
    const QString guid = QString::fromUtf8(r.path().mid(QByteArray("/api/v1/article/").size()));
    return Reply::success(QVariantMap{{QStringLiteral("local_id"), guid},
                                      {QStringLiteral("content_usn"), 2},
                                      {QStringLiteral("plain_content"), QStringLiteral("text of ") + guid}});
}

} // namespace

TEST_F(SchedulerTest, ATickWhileSignedOutSendsNothing)
{
    lumra_test::sign_in(false);
    tick();
    EXPECT_EQ(0, server.request_count());
    EXPECT_EQ(0.0, sched->last_sync_groups());
}

TEST_F(SchedulerTest, TheFirstTickAsksForEverythingDue)
{
    tick();
    for (const char *path : {"/api/v1/user/notice", "/api/v1/sync/", "/api/v1/jwt/validity", "/api/v1/user/set",
                             "/api/v1/alldata/directory/locked", "/api/v1/alldata/article"})
        EXPECT_EQ(1, count(path)) << path;
    EXPECT_EQ(1, count("/api/v1/user/info"));
    EXPECT_EQ(31535999, sched->token_seconds_left());
    EXPECT_TRUE(sched->done_fullcheck());
    // The first sheet listing is the full check (an empty list); the full
    // check asks for the incremental listing at the next tick.
    EXPECT_EQ(QString("[]\n"), server.requests_to("/api/v1/alldata/article").value(0).form().value("data"));
    EXPECT_EQ(0.0, sched->last_sync_groups());
}

TEST_F(SchedulerTest, TheFolderListingWaitsItsInterval)
{
    tick(); // full check
    tick(); // incremental listing
    server.clear_requests();
    struct Case
    {
        qint64 online;
        double interval;
    } cases[] = {{1, 180}, {2, 10}};
    for (const Case &c : cases) {
        routes.insert("/api/v1/sync/", [c](const Request &) {
            return Reply::success(QVariantMap{{QStringLiteral("count"), c.online}, {QStringLiteral("time"), 1000000}});
        });
        advance(10000); // a keep-alive goes out and brings the count
        tick();
        ASSERT_EQ(c.online, sched->online_clients());
        server.clear_requests();
        const double listed = sched->last_sync_groups();
        *clock = listed + c.interval - 1;
        tick();
        EXPECT_EQ(0, count("/api/v1/alldata/directory/locked")) << c.online;
        *clock = listed + c.interval;
        tick();
        EXPECT_EQ(1, count("/api/v1/alldata/directory/locked")) << c.online;
    }
    // An emptied trash waits for no interval, and is sent until it succeeds.
    routes.insert("/api/v1/rubbish/delete", [](const Request &) { return Reply::envelope(500, QStringLiteral("x")); });
    sched->set_need_sync_empty_trash();
    server.clear_requests();
    tick();
    tick();
    EXPECT_EQ(2, count("/api/v1/rubbish/delete"));
    routes.insert("/api/v1/rubbish/delete", [](const Request &) { return Reply::success(base_folders()); });
    tick();
    EXPECT_FALSE(sched->need_sync_empty_trash());
    EXPECT_EQ(QStringLiteral("0"), wm_DBInfo::shared_db()->load_info(QStringLiteral("sync_empty_trash")));
}

TEST_F(SchedulerTest, LocalChangesGoOneKindAtATimeBeforeTheListing)
{
    const QString group =
        wm_DBGroups::shared_db()->new_group(QStringLiteral("New folder"), QString(), QString(), 5, 0);
    const QString sheet = wm_DBSheets::shared_db()->new_sheet_with_group(group, false, 0, QString(),
                                                                         QStringLiteral("hello"), false);
    routes.insert("/api/v1/directory", [&](const Request &r) {
        QVariantList list = base_folders();
        list.append(folder(r.form().value(QStringLiteral("local_id")), r.form().value(QStringLiteral("name")), 2));
        return Reply::success(list);
    });
    routes.insert("/api/v2/article", [](const Request &r) { return Reply::success(confirm(r, 3)); });

    tick();
    EXPECT_EQ(1, count("/api/v1/directory"));
    EXPECT_EQ(0, count("/api/v2/article"));
    EXPECT_EQ(0, count("/api/v1/alldata/directory/locked"));
    tick();
    EXPECT_EQ(1, count("/api/v2/article"));
    EXPECT_EQ(1, heard_count(WM_UPLOADING_START_NOTIFICATION));
    // The created sheet is in sync, its content confirmed.
    const wm_Rows rows = db()->query_sql(
        QStringLiteral("SELECT need_sync, need_sync_content, version_content FROM sheets WHERE guid = ?"), {sheet});
    EXPECT_EQ((QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("3")}), rows.value(0));
    // The container sent holds the text.
    const auto form = server.requests_to("/api/v2/article").value(0).form();
    EXPECT_EQ(QStringLiteral("hello"),
              wm_StringUtils::gunzip_content(
                  wm_APICaller::unzip_string_for_user(form.value(QStringLiteral("zip_content")), kUser).value_or("")));
    tick();
    EXPECT_EQ(1, heard_count(WM_UPLOADING_END_NOTIFICATION));
    EXPECT_EQ(1, count("/api/v1/alldata/directory/locked"));
}

// The list answered to an upload of a changed folder reaches the tree: here
// it holds another group locked (the lock this device asked for landed on
// the server first). The tree once kept the group open, sheets and all: the
// lock's own answer then found the store current and rebuilt nothing.
TEST_F(SchedulerTest, AFolderListAnsweredToAnUploadReachesTheTree)
{
    auto *tree = wm_Groups::shared_groups();
    const QString renamed =
        wm_DBGroups::shared_db()->new_group(QStringLiteral("Renamed"), QString(), QString(), 5, 0);
    const QString travel = wm_DBGroups::shared_db()->new_group(QStringLiteral("Travel"), QString(), QString(), 6, 0);
    db()->query_sql(QStringLiteral("UPDATE groups SET need_sync = 0, usn = 1 WHERE guid = ?"), {travel});
    db()->query_sql(QStringLiteral("UPDATE groups SET need_sync = 1, usn = 1 WHERE guid = ?"), {renamed});
    bool loaded = false;
    tree->reload_groups([&] { loaded = true; });
    ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }));
    ASSERT_FALSE(tree->get_group_by_guid(travel)->locked());

    routes.insert("/api/v1/directory/batch", [&](const Request &) {
        QVariantList list = base_folders();
        list.append(folder(renamed, QStringLiteral("Renamed"), 2));
        QVariantMap locked = folder(travel, QStringLiteral("Travel"), 3);
        locked.insert(QStringLiteral("is_locked"), 1);
        list.append(locked);
        return Reply::success(list);
    });
    tick();
    ASSERT_EQ(1, count("/api/v1/directory/batch"));
    EXPECT_TRUE(lumra_test::wait_until([&] {
        const wm_GroupPtr g = tree->get_group_by_guid(travel);
        return g && g->locked();
    }));
}

TEST_F(SchedulerTest, ASheetWhoseContentNeverArrivedIsNotCreated)
{
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(QStringLiteral("0"), false, 0,
                                                                        QString(), QString(), false);
    // As left by a metadata batch the server did not know: new again, while
    // the text was never downloaded here.
    db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync = 2, need_sync_content = 2 WHERE guid = ?"), {guid});
    tick();
    EXPECT_EQ(0, count("/api/v2/article"));
}

TEST_F(SchedulerTest, EditedContentGoesUpOneSheetPerPass)
{
    tick();
    tick();
    const QString a = synced_sheet(QStringLiteral("a0"));
    const QString b = synced_sheet(QStringLiteral("b0"));
    for (const QString &g : {a, b})
        wm_DBSheets::shared_db()->update_sheet_content(g, QStringLiteral("edited ") + g,
                                                       QDateTime::currentDateTime());
    // The first upload meets a further edit made while it is out.
    bool edited_meanwhile = false;
    routes.insert("/sheet", [&](const Request &r) {
        const QString guid = r.json().toMap().value(QStringLiteral("local_id")).toString();
        if (guid == a && !edited_meanwhile) {
            edited_meanwhile = true;
            wm_DBSheets::shared_db()->update_sheet_content(a, QStringLiteral("typed during the upload"),
                                                           QDateTime::currentDateTime());
        }
        return Reply::success(confirm(r, 5));
    });
    server.clear_requests();
    sched->set_need_sync_single_sheet();
    tick();
    EXPECT_EQ(1, count("/sheet"));
    advance(1);
    tick();
    advance(1);
    tick();
    EXPECT_EQ(3, count("/sheet"));
    auto state = [&](const QString &g) {
        return db()->query_sql(QStringLiteral("SELECT need_sync_content, content FROM sheets WHERE guid = ?"), {g})
            .value(0);
    };
    EXPECT_EQ(QStringLiteral("0"), state(a).value(0));
    EXPECT_EQ(QStringLiteral("typed during the upload"), state(a).value(1));
    EXPECT_EQ(QStringLiteral("0"), state(b).value(0));
    // Nothing left: the next pass finds nothing and waits 60 s.
    advance(1);
    tick();
    EXPECT_EQ(3, count("/sheet"));
}

TEST_F(SchedulerTest, AConflictKeepsBothTexts)
{
    tick();
    tick();
    const QString guid = synced_sheet(QStringLiteral("base"));
    wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("mine"),
                                                   QDateTime::currentDateTime());
    routes.insert("/sheet", [&](const Request &r) { return Reply::envelope(400, QStringLiteral("conflict"), confirm(r, 9)); });
    routes.insert("/api/v1/article/", [&](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("local_id"), guid},
                                          {QStringLiteral("content_usn"), 9},
                                          {QStringLiteral("usn"), 9},
                                          {QStringLiteral("plain_content"), QStringLiteral("theirs")}});
    });
    sched->set_need_sync_single_sheet();
    tick();
    // The forced pass at the next tick fetches the server's text.
    tick();
    EXPECT_EQ(1, count("/api/v1/article/"));
    const QStringList contents = wm_DBSheets::shared_db()->load_all_contents(false);
    EXPECT_TRUE(contents.contains(QStringLiteral("theirs"))) << contents.join("|").toStdString();
    bool copy = false;
    for (const QString &c : contents)
        copy = copy || (c.startsWith(QStringLiteral("%% ")) && c.endsWith(QStringLiteral("mine")));
    EXPECT_TRUE(copy) << contents.join("|").toStdString();
}

TEST_F(SchedulerTest, DownloadsGoInBatchesAndAnInterruptedBatchLosesNothing)
{
    tick();
    tick();
    QStringList guids;
    for (int i = 0; i < 24; ++i) {
        const QString g = synced_sheet(QStringLiteral("old"));
        ASSERT_FALSE(g.isEmpty());
        // Served by the API by guid (the first content version).
        db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync_content = 2, get_api_ver = 1 WHERE guid = ?"),
                        {g});
        guids << g;
    }
    int fail_at = -1; // the request number that fails (from 1), or none
    int served = 0;
    routes.insert("/api/v1/article/", [&](const Request &r) {
        if (++served == fail_at)
            return Reply::envelope(500, QStringLiteral("x"));
        return served_text(r);
    });
    auto stored = [&] {
        QStringList texts;
        for (const QString &g : guids)
            texts << db()->query_sql(QStringLiteral("SELECT content, need_sync_content FROM sheets WHERE guid = ?"),
                                     {g})
                         .value(0)
                         .join(QStringLiteral("/"));
        return texts;
    };
    QStringList all_stored;
    for (const QString &g : guids)
        all_stored << QStringLiteral("text of ") + g + QStringLiteral("/0");

    // The fourth request fails: what arrived is stored, no request starts
    // once the failure has come back, and every other sheet keeps its text
    // and its mark. Six are out at a time, so usually nine go out in all;
    // answers come back on several threads, and one that overtakes the
    // failure may still start another, so the bound is only that the batch
    // stopped well short of its end.
    fail_at = 4;
    sched->set_need_sync_single_sheet();
    tick();
    const int first_pass = count("/api/v1/article/");
    EXPECT_GE(first_pass, 4);
    EXPECT_LT(first_pass, guids.size() - 6);
    QStringList after = stored();
    int done = 0;
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after.at(i) == all_stored.at(i))
            ++done;
        else
            EXPECT_EQ(QStringLiteral("old/2"), after.at(i)) << i;
    }
    EXPECT_EQ(first_pass - 1, done);

    // The failure pauses downloads for eleven passes; then one pass brings
    // the rest, all of them.
    pass_the_download_pause();
    EXPECT_EQ(first_pass, count("/api/v1/article/"));
    advance(1);
    tick();
    EXPECT_EQ(all_stored, stored());
    EXPECT_EQ(first_pass + guids.size() - done, count("/api/v1/article/"));
    EXPECT_FALSE(wm_DBSheets::shared_db()->has_unsynced_need_content());
}

// A first sync of more sheets than a batch holds: when a batch ends well the
// next starts at once, not at the next tick, one at a time (no sheet is asked
// for twice); a batch that fails still pauses downloads for eleven passes.
TEST_F(SchedulerTest, AFullBatchThatEndsWellStartsTheNextAtOnceAndAFailureStillPauses)
{
    struct Case
    {
        const char *name;
        int fail_at; // the request number that fails (from 1), or none
    };
    const Case cases[] = {{"all well", -1}, {"the second batch fails", 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db()->query_sql(QStringLiteral("DELETE FROM sheets WHERE guid LIKE 'wait-%'"));
        server.clear_requests();
        tick();
        tick();
        // More than two batches' worth, waiting for their texts.
        constexpr int k_sheets = 600;
        QStringList guids;
        ASSERT_TRUE(db()->run_transaction([&](wm_DBTxn &t) {
            for (int i = 0; i < k_sheets; ++i) {
                guids << QStringLiteral("wait-%1").arg(i, 4, 10, QLatin1Char('0'));
                t.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, content, create_time, update_time, "
                                           "version, version_content, need_sync, need_sync_content, get_api_ver) "
                                           "VALUES (?, '0', 'old', ?, ?, 1, 1, 0, 2, 1)"),
                            {guids.last(), 1700000000000LL + i, 1700000000000LL + i});
            }
            return true;
        }));
        std::atomic<int> served{0};
        routes.insert("/api/v1/article/", [&](const Request &r) {
            if (++served == c.fail_at)
                return Reply::envelope(500, QStringLiteral("x"));
            return served_text(r);
        });
        auto waiting = [&] {
            return int(wm_DBCore::int_value(
                db()->query_sql(QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync_content = 2"))
                    .value(0)
                    .value(0)));
        };

        // One tick, the clock standing still.
        sched->set_need_sync_single_sheet();
        tick();
        if (c.fail_at < 0) {
            EXPECT_EQ(0, waiting());
            EXPECT_EQ(k_sheets, count("/api/v1/article/"));
        } else {
            // The first batch and what the second had brought before the
            // failure are stored; the rest waits out the pause.
            const int asked = count("/api/v1/article/");
            EXPECT_GE(asked, c.fail_at);
            EXPECT_LT(asked, 512);
            EXPECT_EQ(k_sheets - asked + 1, waiting());
            pass_the_download_pause();
            EXPECT_EQ(asked, count("/api/v1/article/"));
            // Then one pass brings the rest, batch after batch; only the
            // failed sheet is asked for twice.
            advance(1);
            tick();
            EXPECT_EQ(0, waiting());
            EXPECT_EQ(k_sheets + 1, count("/api/v1/article/"));
        }
        for (const QString &g : {guids.first(), guids.last()})
            EXPECT_EQ((QStringLiteral("text of ") + g).toStdString(),
                      db()->query_sql(QStringLiteral("SELECT content FROM sheets WHERE guid = ?"), {g})
                          .value(0)
                          .value(0)
                          .toStdString());
        routes.remove("/api/v1/article/");
    }
}

// The next request goes out while an answer's content is still being opened:
// a content that then turns out broken must still fail the batch, never
// store "" over the sheet's text, and the sheet must be fetched again after
// the pause, once.
TEST_F(SchedulerTest, ADownloadWhoseContentIsBrokenKeepsTheSheetsTextAndItsMark)
{
    tick();
    tick();
    QStringList guids;
    for (int i = 0; i < 3; ++i) {
        const QString g = synced_sheet(QStringLiteral("old"));
        ASSERT_FALSE(g.isEmpty());
        db()->query_sql(QStringLiteral("UPDATE sheets SET need_sync_content = 2, get_api_ver = 1 WHERE guid = ?"),
                        {g});
        guids << g;
    }
    bool broken = true;
    routes.insert("/api/v1/article/", [&](const Request &r) {
        const QString guid = QString::fromUtf8(r.path().mid(QByteArray("/api/v1/article/").size()));
        QVariantMap sheet{{QStringLiteral("local_id"), guid}, {QStringLiteral("content_usn"), 2}};
        if (broken && guid == guids.at(1))
            sheet.insert(QStringLiteral("zip_content"), QStringLiteral("not a container"));
        else
            sheet.insert(QStringLiteral("plain_content"), QStringLiteral("text of ") + guid);
        return Reply::success(sheet);
    });
    auto stored = [&](const QString &g) {
        return db()->query_sql(QStringLiteral("SELECT content, need_sync_content FROM sheets WHERE guid = ?"), {g})
            .value(0)
            .join(QStringLiteral("/"));
    };
    // All three go out at once; the two good ones are stored.
    sched->set_need_sync_single_sheet();
    tick();
    EXPECT_EQ(3, count("/api/v1/article/"));
    EXPECT_EQ(QStringLiteral("old/2"), stored(guids.at(1)));
    for (const QString &g : {guids.at(0), guids.at(2)})
        EXPECT_EQ(QStringLiteral("text of ") + g + QStringLiteral("/0"), stored(g));
    // After the pause only the broken one is asked for again.
    broken = false;
    for (int pass = 0; pass < 12; ++pass) {
        advance(1);
        tick();
    }
    EXPECT_EQ(QStringLiteral("text of ") + guids.at(1) + QStringLiteral("/0"), stored(guids.at(1)));
    EXPECT_EQ(4, count("/api/v1/article/"));
    EXPECT_FALSE(wm_DBSheets::shared_db()->has_unsynced_need_content());
}

TEST_F(SchedulerTest, TheDrainUploadsWhatIsLeftAndNothingElse)
{
    tick();
    tick();
    const QString guid = synced_sheet(QStringLiteral("x"));
    wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("last words"),
                                                   QDateTime::currentDateTime());
    routes.insert("/sheet", [](const Request &r) { return Reply::success(confirm(r, 4)); });
    server.clear_requests();
    Capture<> drained;
    sched->set_should_terminate(drained.block());
    ASSERT_TRUE(drained.wait());
    EXPECT_TRUE(sched->terminated());
    EXPECT_EQ(1, count("/sheet"));
    EXPECT_EQ(QStringLiteral("0"),
              db()->query_sql(QStringLiteral("SELECT need_sync_content FROM sheets WHERE guid = ?"), {guid})
                  .value(0)
                  .value(0));
    // Quitting: no other request starts, even while signed in.
    advance(100000);
    sched->set_need_sync_groups_and_sheets();
    sched->set_need_upload_settings();
    tick();
    EXPECT_EQ(1, server.request_count());
}

TEST_F(SchedulerTest, TheDrainGivesUpAfterTwentySeconds)
{
    tick();
    tick();
    const QString guid = synced_sheet(QStringLiteral("x"));
    wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("never confirmed"),
                                                   QDateTime::currentDateTime());
    routes.insert("/sheet", [](const Request &) { return Reply{200, "", false, true}; });
    const double start = now();
    Capture<> drained;
    sched->set_should_terminate(drained.block());
    ASSERT_TRUE(drained.wait());
    EXPECT_FALSE(sched->terminated());
    EXPECT_GE(now() - start, 20.0);
    EXPECT_LT(now() - start, 21.0);
    // The edit stays marked for the next run.
    EXPECT_EQ(QStringLiteral("1"),
              db()->query_sql(QStringLiteral("SELECT need_sync_content FROM sheets WHERE guid = ?"), {guid})
                  .value(0)
                  .value(0));
    server.drop_held();
}

TEST_F(SchedulerTest, AccountUploadsGoOneKindPerPassAndTokensAreRenewed)
{
    QFile avatar(wm_UserMgr::shared_mgr()->get_avatar_local_file());
    ASSERT_TRUE(avatar.open(QIODevice::WriteOnly));
    avatar.write("\xff\xd8 not really a jpeg");
    avatar.close();
    sched->set_need_upload_username();
    sched->set_need_upload_avatar();
    sched->set_need_upload_settings();
    routes.insert("/api/v1/user/update", [](const Request &) { return Reply::success(QVariantMap()); });
    routes.insert("/api/v1/jwt/validity", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("validity_period"), 100}});
    });
    routes.insert("/api/v1/jwt/refresh", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("token"), QStringLiteral("renewed")}});
    });
    tick();
    EXPECT_EQ(1, count("/api/v1/user/update"));
    EXPECT_TRUE(server.requests_to("/api/v1/user/update").value(0).body.contains("Ada"));
    tick();
    EXPECT_EQ(2, count("/api/v1/user/update"));
    EXPECT_TRUE(server.requests_to("/api/v1/user/update").value(1).header("Content-Type").startsWith("multipart"));
    // The settings go up, and only then come down again.
    EXPECT_EQ(0, server.requests_to("/api/v1/user/set").size());
    tick();
    EXPECT_EQ(1, server.requests_to("/api/v1/user/set").size());
    EXPECT_EQ(QByteArray("POST"), server.requests_to("/api/v1/user/set").value(0).method);
    EXPECT_FALSE(sched->need_update_settings());
    EXPECT_EQ(QStringLiteral("0"), wm_DBInfo::shared_db()->load_info(QStringLiteral("sync_settings")));
    // 100 s left: renewed in the pass after the validity arrived, and the new
    // token's validity asked in the pass after that.
    EXPECT_EQ(1, count("/api/v1/jwt/refresh"));
    EXPECT_EQ(QStringLiteral("renewed"), wm_UserMgr::shared_mgr()->token());
    EXPECT_EQ(2, count("/api/v1/jwt/validity"));
    EXPECT_EQ(QByteArray("Bearer renewed"), server.requests_to("/api/v1/jwt/validity").value(1).header("Authorization"));
}

TEST_F(SchedulerTest, OneTokenRequestAtATime)
{
    routes.insert("/api/v1/jwt/validity", [](const Request &) { return Reply{200, "", false, true}; });
    sched->check_tasks();
    advance(100000);
    sched->check_tasks();
    lumra_test::wait_until([&] { return count("/api/v1/jwt/validity") > 0; });
    lumra_test::drain_events();
    EXPECT_EQ(1, count("/api/v1/jwt/validity"));
    server.drop_held();
}

TEST_F(SchedulerTest, KeepAliveIntervalComesFromTheReply)
{
    routes.insert("/api/v1/sync/", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("count"), 1}, {QStringLiteral("time"), 125000}});
    });
    tick();
    EXPECT_EQ(125, sched->sync_alive_interval());
    advance(124);
    tick();
    EXPECT_EQ(1, count("/api/v1/sync/"));
    advance(1);
    tick();
    EXPECT_EQ(2, count("/api/v1/sync/"));
}

// Offline, the content cycle packed and sent the unsent sheet at every tick.
// After a try that could not reach the server, uploads wait 30 s; an edit, or
// any answer of the server, ends the wait at once; a retry sends the body
// packed before.
TEST_F(SchedulerTest, AnUnreachableServerPausesUploadsUntilAnEditOrAnAnswer)
{
    tick();
    tick();
    const QString guid = synced_sheet(QStringLiteral("base"));
    wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("typed offline"),
                                                   QDateTime::currentDateTime());
    routes.insert("/sheet", [](const Request &r) { return Reply::success(confirm(r, 5)); });
    const wm_PreparedUploads &bodies = wm_APICaller::shared_caller()->prepared_uploads();
    const qint64 made = bodies.made();
    const qint64 served = bodies.served();

    qputenv("LUMRA_SERVER", lumra_test::no_server_host());

    sched->set_need_sync_single_sheet();
    tick();
    EXPECT_EQ(served + 1, bodies.served());
    EXPECT_TRUE(sched->uploads_waiting());
    for (int s = 1; s < 30; ++s) {
        advance(1);
        tick();
    }
    EXPECT_EQ(served + 1, bodies.served()) << "no try within 30 s";
    advance(1);
    tick();
    EXPECT_EQ(served + 2, bodies.served()) << "the next try after 30 s";
    EXPECT_EQ(made + 1, bodies.made()) << "with the body of the first";

    // An edit ends the wait at the next tick.
    advance(1);
    tick();
    EXPECT_EQ(served + 2, bodies.served());
    wm_DBSheets::shared_db()->update_sheet_content(guid, QStringLiteral("typed offline, and more"),
                                                   QDateTime::currentDateTime());
    advance(1);
    tick();
    EXPECT_EQ(served + 3, bodies.served());
    EXPECT_EQ(made + 2, bodies.made());

    // The server answers again: the listing asks at the end of its own wait
    // for the server, the answer ends the uploads' wait, and the text goes up.
    qputenv("LUMRA_SERVER", server.host().toUtf8());
    for (int s = 0; s < 2 * 60 && count("/sheet") == 0; ++s) {
        advance(1);
        tick();
    }
    EXPECT_EQ(1, count("/sheet"));
    EXPECT_FALSE(sched->uploads_waiting());
    EXPECT_EQ(QStringLiteral("0"),
              db()->query_sql(QStringLiteral("SELECT need_sync_content FROM sheets WHERE guid = ?"), {guid})
                  .value(0)
                  .value(0));
}

// A new sheet written offline waits as an edited text does; it goes up as
// soon as the system reports the network back.
TEST_F(SchedulerTest, ANewSheetWrittenOfflineGoesUpWhenTheServerAnswersAgain)
{
    tick();
    tick();
    routes.insert("/api/v2/article", [](const Request &r) { return Reply::success(confirm(r, 3)); });
    const wm_PreparedUploads &bodies = wm_APICaller::shared_caller()->prepared_uploads();
    qputenv("LUMRA_SERVER", lumra_test::no_server_host());
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(
        QStringLiteral("0"), false, 0, QString(), QStringLiteral("written offline"), false);
    sched->set_need_sync_groups_and_sheets();
    const qint64 served = bodies.served();
    tick();
    EXPECT_EQ(served + 1, bodies.served());
    EXPECT_TRUE(sched->uploads_waiting());
    for (int s = 0; s < 5; ++s) {
        advance(1);
        tick();
    }
    EXPECT_EQ(served + 1, bodies.served()) << "no second try while the server stays away";

    qputenv("LUMRA_SERVER", server.host().toUtf8());
    sched->network_came_back();
    for (int s = 0; s < 3 && count("/api/v2/article") == 0; ++s) {
        advance(1);
        tick();
    }
    EXPECT_EQ(1, count("/api/v2/article"));
    EXPECT_EQ(QStringLiteral("0"),
              db()->query_sql(QStringLiteral("SELECT need_sync FROM sheets WHERE guid = ?"), {guid})
                  .value(0)
                  .value(0));
}

namespace {

// The lines the program logs while it lives (any thread).
class LogLines
{
public:
    LogLines()
    {
        s_self = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard<std::mutex> g(s_self->m_lock);
            s_self->m_lines << text;
        });
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList matching(const QString &part)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines.filter(part);
    }
    int size()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_lines.size());
    }

private:
    static inline LogLines *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_lock;
    QStringList m_lines;
};

} // namespace

// Offline, the profile, the settings, the token's validity, the settings
// upload and the folder listing were asked for at every tick (hundreds of
// connection attempts a minute), each failure logged. They wait for the
// server: 30 s, then each wait twice the last, up to five minutes; the log
// says once that the server went away and once that it is back; the
// network coming back ends the wait at once.
TEST_F(SchedulerTest, WithoutAServerRequestsBackOffAndTheLogSaysItOnce)
{
    wm_UserMgr::shared_mgr()->save_name(QString());
    sched->set_need_upload_settings();
    const wm_ServerReach *reach = wm_ServerReach::shared_reach();
    LogLines log;
    qputenv("LUMRA_SERVER", lumra_test::no_server_host());

    // The ticks at which something tried to reach the server, over 15 minutes.
    QList<int> tries;
    for (int s = 0; s < 15 * 60; ++s) {
        const quint64 before = reach->unreachable_count();
        tick();
        if (reach->unreachable_count() != before)
            tries << s;
        advance(1);
    }
    ASSERT_FALSE(tries.isEmpty());
    QList<int> gaps;
    for (qsizetype i = 1; i < tries.size(); ++i)
        gaps << tries[i] - tries[i - 1];
    // The waits, 30, 60, 120, 240 and 300 s, each from the tick that
    // notices the failure (one after the try).
    EXPECT_EQ((QList<int>{31, 61, 121, 241, 301}), gaps.mid(0, 5)) << "tries at " << ::testing::PrintToString(tries);
    EXPECT_EQ(300.0, sched->server_wait_seconds());
    EXPECT_EQ(1, log.size()) << log.matching(QString()).join(u'\n').toStdString();
    EXPECT_EQ(1, log.matching(QStringLiteral("the server cannot be reached")).size());

    // The network comes back: the next tick asks at once.
    qputenv("LUMRA_SERVER", server.host().toUtf8());
    server.clear_requests();
    sched->network_came_back();
    tick();
    tick();
    EXPECT_EQ(1, count("/api/v1/user/info"));
    EXPECT_EQ(2, count("/api/v1/user/set")) << "the settings, fetched and sent";
    EXPECT_FALSE(sched->server_waiting());
    EXPECT_EQ(30.0, sched->server_wait_seconds());
    EXPECT_EQ(1, log.matching(QStringLiteral("the server answers again")).size());
}

// Without word from the system, the end of a wait asks the server again,
// and its answer puts the pace back to the first wait.
TEST_F(SchedulerTest, AServerBackAfterAWaitIsAskedAtItsEnd)
{
    qputenv("LUMRA_SERVER", lumra_test::no_server_host());
    wm_UserMgr::shared_mgr()->save_name(QString());
    tick();
    advance(1);
    tick();
    ASSERT_TRUE(sched->server_waiting());
    qputenv("LUMRA_SERVER", server.host().toUtf8());
    server.clear_requests();
    int asked_after = -1;
    for (int s = 1; s <= 40 && asked_after < 0; ++s) {
        advance(1);
        tick();
        if (count("/api/v1/user/info") > 0)
            asked_after = s;
    }
    EXPECT_EQ(30, asked_after);
    advance(1);
    tick();
    EXPECT_FALSE(sched->server_waiting());
    EXPECT_EQ(30.0, sched->server_wait_seconds());
}

// The network reported back in the same second as a failed try, before the
// tick that would look at the failure: that failure belongs to the time
// without the network and starts no wait.
TEST_F(SchedulerTest, TheNetworkBackRightAfterAFailedTryStartsNoWait)
{
    qputenv("LUMRA_SERVER", lumra_test::no_server_host());
    wm_UserMgr::shared_mgr()->save_name(QString());
    tick();
    qputenv("LUMRA_SERVER", server.host().toUtf8());
    server.clear_requests();
    sched->network_came_back();
    advance(1);
    tick();
    EXPECT_FALSE(sched->server_waiting());
    EXPECT_EQ(1, count("/api/v1/user/info"));
}

// An import writes its sheets on the store's queue for seconds. The tick read
// the store on the GUI thread and held the window that long; it returns at
// once now, and its checks run when the store is free again.
TEST_F(SchedulerTest, ATickWhileTheStoreIsBusyReturnsAtOnceAndItsChecksRunOnceTheStoreIsFree)
{
    tick(); // full check
    tick(); // incremental listing
    const QString edited = synced_sheet(QStringLiteral("before"));
    wm_DBSheets::shared_db()->update_sheet_content(edited, QStringLiteral("after"), QDateTime::currentDateTime());
    routes.insert("/sheet", [](const Request &r) { return Reply::success(confirm(r, 5)); });
    server.clear_requests();
    advance(10000); // every check is due
    {
        lumra_test::HeldStore store(*db());
        sched->check_tasks();
        EXPECT_TRUE(store.held()) << "the tick waited for the store";
        EXPECT_EQ(0, count("/sheet"));
    }
    settle();
    for (const char *path : {"/api/v1/sync/", "/sheet", "/api/v1/alldata/directory/locked"})
        EXPECT_EQ(1, count(path)) << path;
    EXPECT_EQ(QStringLiteral("0"),
              db()->query_sql(QStringLiteral("SELECT need_sync_content FROM sheets WHERE guid = ?"), {edited})
                  .value(0)
                  .value(0));
}

// A tick that comes while the pass of an earlier one still waits for the
// store is not lost: its checks run once that pass is through, here the
// keep-alive that fell due in between, without a third tick.
TEST_F(SchedulerTest, ATickWhileTheLastPassWaitsForTheStoreHasItsChecksRunAfterIt)
{
    tick(); // full check
    tick(); // incremental listing
    server.clear_requests();
    advance(10000);
    {
        lumra_test::HeldStore store(*db());
        sched->check_tasks();
        // The pass is out: its keep-alive, which reads no store, goes first.
        ASSERT_TRUE(lumra_test::wait_until([&] { return count("/api/v1/sync/") == 1; }));
        advance(10000);
        sched->check_tasks();
        EXPECT_TRUE(store.held()) << "the ticks waited for the store";
    }
    settle();
    EXPECT_EQ(2, count("/api/v1/sync/"));
}
