// Locking groups against a scripted server: what is sent (one item per group
// without a lock, all with the local groups version), what is locked again
// here alone, how the answer reaches the tree, and which alert follows.

#include "../sync/fake_server.h"
#include "lists_fixture.h"
#include "store/wm_db_core.h"
#include "sync/wm_user_mgr.h"

#include <QJsonDocument>

using namespace browser_test;
using sync_test::FakeServer;
using sync_test::Reply;
using sync_test::Request;
using sync_test::ServerEnv;

namespace {

class GroupLocks : public Tree
{
protected:
    void SetUp() override
    {
        Tree::SetUp();
        lumra_test::sign_in(true);
        server = std::make_unique<FakeServer>();
        env = std::make_unique<ServerEnv>(*server);
        db()->query_sql(QStringLiteral("UPDATE groups SET usn = 7 WHERE guid = ?"), {work});
        db()->query_sql(QStringLiteral("UPDATE groups SET usn = 12 WHERE guid = ?"), {personal});
    }
    void TearDown() override
    {
        wm_UserMgr::shared_mgr()->save_lock_password(QString());
        lumra_test::drain_events();
        env.reset();
        server.reset();
        Tree::TearDown();
    }
    // The whole folder list as the server answers it, with these locks.
    static QVariantList folders(const QSet<QString> &locked)
    {
        QVariantList out;
        for (const auto &r : wm_DBCore::shared_db()->query_sql(QStringLiteral(
                 "SELECT guid, parent_folder, title, icon, sort_type, rank, usn FROM groups"))) {
            out.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                                   {QStringLiteral("primary_directory_local_id"), r.value(1)},
                                   {QStringLiteral("name"), r.value(2)},
                                   {QStringLiteral("icon"), r.value(3)},
                                   {QStringLiteral("sort_type"), r.value(4).toLongLong()},
                                   {QStringLiteral("sort"), r.value(5).toLongLong()},
                                   {QStringLiteral("usn"), r.value(6).toLongLong() + 1},
                                   {QStringLiteral("is_locked"), locked.contains(r.value(0)) ? 1 : 0}});
        }
        return out;
    }
    // Answers "directory/batch" with code (200: success and the list).
    void answer(int code, const QSet<QString> &locked)
    {
        server->handler = [code, locked](const Request &) {
            if (code == 200)
                return Reply::success(folders(locked));
            return Reply::envelope(code, QStringLiteral("refused"), folders({}));
        };
    }
    // The items of the one batch request sent.
    QVariantList sent_items()
    {
        const auto reqs = server->requests_to("/api/v1/directory/batch");
        if (reqs.size() != 1)
            return {};
        return QJsonDocument::fromJson(reqs.first().form().value(QStringLiteral("data")).toUtf8()).toVariant().toList();
    }
    bool wait_for_alert() { return lumra_test::wait_until([] { return !alert_keys().isEmpty(); }); }

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ServerEnv> env;
};

} // namespace

TEST_F(GroupLocks, GroupsWithoutALockGoToTheServerThoseUnlockedHereAreLockedAgainHere)
{
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
    reload();
    tree()->unlock_group(personal);
    wm_UserMgr::shared_mgr()->save_lock_password(QStringLiteral("secret"));
    lumra_test::drain_events();
    answer(200, {work, personal});
    gv->select_guids({work, personal});
    gv->lock_group();
    // Personal is locked again at once, on this device only.
    EXPECT_TRUE(tree()->group_real_locked(personal));
    ASSERT_TRUE(lumra_test::wait_until([&] { return col(work, "locked") == QStringLiteral("1"); }));
    const QVariantList items = sent_items();
    ASSERT_EQ(1, items.size());
    const QVariantMap item = items.first().toMap();
    EXPECT_EQ(work, item.value(QStringLiteral("local_id")).toString());
    EXPECT_EQ(QStringLiteral("1"), item.value(QStringLiteral("is_locked")).toString());
    // The groups version: the highest usn stored, the same in the form.
    EXPECT_EQ(QStringLiteral("12"), item.value(QStringLiteral("usn")).toString());
    EXPECT_EQ(QStringLiteral("12"),
              server->requests_to("/api/v1/directory/batch").first().form().value(QStringLiteral("usn")));
    EXPECT_EQ(QByteArray("Bearer t0ken"),
              server->requests_to("/api/v1/directory/batch").first().header("authorization"));
    lumra_test::drain_events();
    EXPECT_TRUE(alert_keys().isEmpty());

    // Locking only real-locked groups does nothing but close the panel.
    server->clear_requests();
    owner.calls.clear();
    gv->select_guids({personal});
    gv->lock_group();
    EXPECT_EQ(QStringList({QStringLiteral("close_panel")}), owner.calls);
    lumra_test::drain_events();
    EXPECT_EQ(0, server->request_count());
}

// A group made here is locked once the server has it (the server skips a
// group it does not know: a lock sent at once was lost, answered as done);
// an answer that does not hold the lock says the lock failed.
TEST_F(GroupLocks, AGroupNotUploadedYetIsLockedOnceItIsAndAnAnswerWithoutTheLockFails)
{
    wm_UserMgr::shared_mgr()->save_lock_password(QStringLiteral("secret"));
    lumra_test::drain_events();
    db()->query_sql(QStringLiteral("UPDATE groups SET need_sync = 2 WHERE guid = ?"), {work});
    answer(200, {work});
    const quint64 syncs = wm_APIScheduler::shared_scheduler()->groups_and_sheets_requests();
    gv->select_guids({work});
    gv->lock_group();
    lumra_test::drain_events();
    EXPECT_EQ(0, server->request_count()) << "nothing is sent for a group the server lacks";
    EXPECT_EQ(syncs + 1, wm_APIScheduler::shared_scheduler()->groups_and_sheets_requests())
        << "the upload is asked for";
    // The upload lands, as the groups cycle stores it.
    db()->query_sql(QStringLiteral("UPDATE groups SET need_sync = 0 WHERE guid = ?"), {work});
    ASSERT_TRUE(lumra_test::wait_until([&] { return col(work, "locked") == QStringLiteral("1"); }));
    EXPECT_EQ(1, sent_items().size());
    lumra_test::drain_events();
    EXPECT_TRUE(alert_keys().isEmpty());

    server->clear_requests();
    answer(200, {});
    gv->select_guids({personal});
    gv->lock_group();
    ASSERT_TRUE(wait_for_alert());
    EXPECT_EQ(QStringList({QStringLiteral("lock_failed")}), alert_keys());
    EXPECT_EQ(QStringLiteral("0"), col(personal, "locked"));
    close_alerts(true);
}

TEST_F(GroupLocks, TheFirstLockWaitsForAPasswordAndSaysSoOnceTheServerAgreed)
{
    struct Case
    {
        int code;
        QStringList alerts;
        quint64 group_syncs;
    };
    // The server's yes; its refusal (code 400 also asks for a groups cycle);
    // any other failure.
    const QList<Case> cases = {{200, {QStringLiteral("set_lock_password_succ")}, 0},
                               {400, {QStringLiteral("lock_failed")}, 1},
                               {500, {QStringLiteral("lock_failed")}, 0}};
    for (const Case &c : cases) {
        wm_UserMgr::shared_mgr()->save_lock_password(QString());
        lumra_test::drain_events();
        server->clear_requests();
        owner.calls.clear();
        answer(c.code, {work});
        gv->select_guids({work});
        gv->lock_group();
        EXPECT_EQ(QStringList({QStringLiteral("close_panel"), QStringLiteral("set_lock_password")}), owner.calls);
        ASSERT_TRUE(gv->adding_lock().has_value());
        lumra_test::drain_events();
        EXPECT_EQ(0, server->request_count()) << "nothing is sent before a password exists";
        const quint64 syncs = wm_APIScheduler::shared_scheduler()->groups_and_sheets_requests();
        wm_UserMgr::shared_mgr()->save_lock_password(QStringLiteral("secret"));
        ASSERT_TRUE(wait_for_alert()) << c.code;
        EXPECT_FALSE(gv->adding_lock().has_value());
        EXPECT_EQ(c.alerts, alert_keys()) << c.code;
        EXPECT_EQ(syncs + c.group_syncs, wm_APIScheduler::shared_scheduler()->groups_and_sheets_requests());
        const QString locked = c.code == 200 ? QStringLiteral("1") : QStringLiteral("0");
        EXPECT_TRUE(lumra_test::wait_until([&] { return col(work, "locked") == locked; })) << c.code;
        close_alerts(true);
        // Undo the lock for the next round.
        db()->query_sql(QStringLiteral("UPDATE groups SET locked = 0 WHERE guid = ?"), {work});
        reload();
    }
}

TEST_F(GroupLocks, RemovingALockNeedsItUnlockedFirstAndSaysHowItWent)
{
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
    reload();
    answer(200, {});
    // Real-locked: nothing is sent.
    menu_on(personal);
    gv->remove_lock_from_context_menu();
    lumra_test::drain_events();
    EXPECT_EQ(0, server->request_count());
    // Unlocked in this run: "is_locked" "0", then the tree takes the answer.
    tree()->unlock_group(personal);
    menu_on(personal);
    gv->remove_lock_from_context_menu();
    ASSERT_TRUE(wait_for_alert());
    EXPECT_EQ(QStringList({QStringLiteral("removelock_succ")}), alert_keys());
    ASSERT_EQ(1, sent_items().size());
    EXPECT_EQ(QStringLiteral("0"), sent_items().first().toMap().value(QStringLiteral("is_locked")).toString());
    // The server's list is written on the library's own thread, after the
    // alert is up.
    EXPECT_TRUE(lumra_test::wait_until([&] { return col(personal, "locked") == QStringLiteral("0"); }));
    close_alerts(true);
    menu_on(QString());
}

TEST_F(GroupLocks, UnlockingAsksForThePasswordOfTheTargetsAndDoubleClicksUnlockOrRename)
{
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
    reload();
    // A selection of a locked and an open group passes both on.
    gv->select_guids({work, personal});
    gv->unlock();
    ASSERT_EQ(1, owner.unlock_requests.size());
    EXPECT_EQ(QStringList({work, personal}), owner.unlock_requests.first());
    // Only open groups: nothing.
    gv->select_guids({work});
    gv->unlock();
    EXPECT_EQ(1, owner.unlock_requests.size());
    // A double click on a real-locked group asks to unlock it; on an open
    // group it opens the rename popover.
    gv->group_table_row_view_double_click_normal_group(tree()->get_group_by_guid(personal));
    EXPECT_EQ(QStringList({personal}), owner.unlock_requests.last());
    gv->group_table_row_view_double_click_normal_group(tree()->get_group_by_guid(work));
    EXPECT_TRUE(gv->new_group_popover());
}

// A tree built before a lock was stored can land after the store has it (a
// sync's reload ahead of the lock's answer on the library's queue). The list
// shown then must not take that tree's word for the lock and later miss the
// tree that has it: the locked group's sheets stayed listed until another
// group was chosen.
TEST_F(GroupLocks, ATreeBuiltBeforeTheLockAndShownAfterItIsStoredLeavesNoSheetListed)
{
    struct Listing : TreeOwner
    {
        void groups_view_selected_groups(const QStringList &ids, bool needs_animation) override
        {
            wm_Sheets::shared_sheets()->open_groups(ids, needs_animation);
        }
    } listing;
    sheets()->use_groups_tree();
    gv->set_action_delegate(&listing);
    const QString groceries = wm_DBSheets::shared_db()
                                  ->query_sql(QStringLiteral("SELECT guid FROM sheets WHERE folder = ?"), {personal})
                                  .value(0)
                                  .value(0);
    // The locked group shown; All Notes shown.
    for (const QString &shown : {personal, QStringLiteral("all")}) {
        gv->select_guids({shown});
        ASSERT_TRUE(lumra_test::wait_until([&] { return sheets()->get_sheet_guid_list().contains(groceries); }))
            << shown.toStdString();
        // The older tree's publication waits on this thread while the lock
        // is stored and the tree that holds it is built behind it.
        tree()->load_groups(true, {}, false);
        tree()->wait_for_loads();
        db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {personal});
        tree()->load_groups(true, {}, false);
        tree()->wait_for_loads();
        EXPECT_TRUE(lumra_test::wait_until([&] {
            sheets()->wait_for_loads();
            return !sheets()->get_sheet_guid_list().contains(groceries);
        })) << shown.toStdString() << " still lists the locked group's sheet";
        db()->query_sql(QStringLiteral("UPDATE groups SET locked = 0 WHERE guid = ?"), {personal});
        reload();
    }
    gv->set_action_delegate(&owner);
}
