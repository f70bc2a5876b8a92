/*
 * Checks how the sheet queries turn a row's sync columns into work to download or upload, and how
 * the calls around an upload move those columns on. The tests write rows with put, call m_db, and
 * compare the returned data or the columns read back with row. As the expectations show, need_sync
 * is 0 at rest, 1 for changed metadata, 2 for a sheet to create, 3 while uploading and -3 once
 * deleted; need_sync_content is 1 for edited text, 2 for text still to download and 4 for too big.
 * Rows pile up within a test, so the order of steps matters.
 */
#include "sync_fixture.h"

using SyncState = SyncFixture;

// A row left at its defaults must show up in no queue. The download list then comes back empty,
// while the upload batches and the reset sheet are optionals without a value, so a caller has to
// test the two kinds of answer differently.
TEST_F(SyncState, NothingWaitingReadsAbsent)
{
    put({.guid = QStringLiteral("a")});
    EXPECT_EQ(QStringList(), m_db->get_unsynced_need_content_sheets(QString(), QString()));
    EXPECT_FALSE(m_db->get_unsynced_new_sheets().has_value());
    EXPECT_FALSE(m_db->get_unsynced_updated_sheets().has_value());
    EXPECT_FALSE(m_db->get_unsynced_modified_sheets().has_value());
    EXPECT_FALSE(m_db->get_unsynced_deleted_sheets().has_value());
    EXPECT_FALSE(m_db->get_reset_sheet().has_value());
    EXPECT_EQ(0, m_db->get_unsynced_modified_or_toobig_sheets_count());
    EXPECT_FALSE(m_db->has_uploading_sheets());
    // A stored sheet answers 1 here, while 0 stands for a guid that has no row.
    EXPECT_EQ(1, m_db->get_sheet_get_api_ver(QStringLiteral("a")));
    EXPECT_EQ(0, m_db->get_sheet_get_api_ver(QStringLiteral("missing")));
}

TEST_F(SyncState, DownloadOrder)
{
    // Waiting rows: two in the guide folder, two in folder "x", one elsewhere.
    put({.guid = QStringLiteral("g_old"),
         .need_sync_content = 2,
         .folder = QStringLiteral("2"),
         .update_time = 10});
    put({.guid = QStringLiteral("g_new"),
         .need_sync_content = 2,
         .folder = QStringLiteral("2"),
         .update_time = 20});
    put({.guid = QStringLiteral("x_old"),
         .need_sync_content = 2,
         .folder = QStringLiteral("x"),
         .update_time = 30});
    put({.guid = QStringLiteral("x_new"),
         .need_sync_content = 2,
         .folder = QStringLiteral("x"),
         .update_time = 40});
    put({.guid = QStringLiteral("y"),
         .need_sync_content = 2,
         .folder = QStringLiteral("y"),
         .update_time = 50});
    // The newest row, in a folder that is asked for, but with no content waiting; the count of 5
    // below fails if it is listed.
    put({.guid = QStringLiteral("done"), .folder = QStringLiteral("x"), .update_time = 60});

    struct Case
    {
        QString group;
        QString prefer;
        QStringList head; // what must come first, in this order
    };
    // Folder "2" leads although its rows are the oldest (20, 10); the others follow by falling
    // update_time: 50, 40, 30.
    const QStringList guide_first{QStringLiteral("g_new"), QStringLiteral("g_old"), QStringLiteral("y"),
                                  QStringLiteral("x_new"), QStringLiteral("x_old")};
    // An empty group, "all", "search", "fav" and "1" must keep folder "2" in the lead; handled
    // like "x", they would give y first. With "x" chosen, its own rows lead and folder "2" falls
    // back to plain time order, so y (50) comes before g_new (20).
    const Case cases[] = {
        {QString(), QString(), guide_first},
        {QStringLiteral("all"), QString(), guide_first},
        {QStringLiteral("search"), QString(), guide_first},
        {QStringLiteral("fav"), QString(), guide_first},
        {QStringLiteral("1"), QString(), guide_first},
        {QStringLiteral("x"),
         QString(),
         {QStringLiteral("x_new"), QStringLiteral("x_old"), QStringLiteral("y"), QStringLiteral("g_new"),
          QStringLiteral("g_old")}},
        // The shown sheet first, even from another folder than the one shown.
        {QStringLiteral("x"), QStringLiteral("y"), {QStringLiteral("y")}},
    };
    for (const Case &c : cases) {
        QStringList got = m_db->get_unsynced_need_content_sheets(c.group, c.prefer);
        // The full count is checked apart from the head, since a case may fix only the first
        // entries; it also catches a preferred sheet listed twice.
        EXPECT_EQ(5, got.size()) << c.group.toStdString();
        EXPECT_EQ(c.head, got.mid(0, c.head.size()))
            << c.group.toStdString() << "/" << c.prefer.toStdString();
    }
}

TEST_F(SyncState, WireDictionaries)
{
    const qint64 t = 1700000000123;
    put({.guid = QStringLiteral("new"),
         .need_sync = 2,
         .version = 0,
         .folder = QStringLiteral("f1"),
         .rank = 4,
         .content = QStringLiteral("body"),
         .fav = QString(""),
         .pin = QStringLiteral("1"),
         .update_time = t});
    // Also waiting to be created, but marked too big, so it must stay out of the create batch and
    // is met again in the count further down.
    put({.guid = QStringLiteral("new_toobig"), .need_sync = 2, .need_sync_content = 4});
    put({.guid = QStringLiteral("moved"),
         .need_sync = 1,
         .version = 7,
         .rank = 3,
         .fav = QStringLiteral("1")});
    // With both kinds of change pending, the content batch takes the row and the metadata batch
    // leaves it out.
    put({.guid = QStringLiteral("moved_and_edited"),
         .need_sync = 1,
         .need_sync_content = 1,
         .version_content = 9,
         .content = QStringLiteral("edit"),
         .update_time = t});
    put({.guid = QStringLiteral("deleted"), .need_sync = -3});

    auto created = m_db->get_unsynced_new_sheets();
    // ASSERT, not EXPECT: reading an optional without a value, or first() of an empty list, is
    // undefined, so the test has to stop here.
    ASSERT_TRUE(created.has_value());
    ASSERT_EQ(1, created->size());
    const QVariantMap n = created->first().toMap();
    EXPECT_EQ(QStringLiteral("new"), n.value(QStringLiteral("local_id")).toString());
    EXPECT_EQ(QStringLiteral("f1"), n.value(QStringLiteral("directory_local_id")).toString());
    // The keys differ from the columns: rank 4 is sent as sort, and further down version 7 as usn
    // and version_content 9 as content_usn. toString lets the checks hold whether the value is a
    // number or text.
    EXPECT_EQ(QStringLiteral("4"), n.value(QStringLiteral("sort")).toString());
    EXPECT_EQ(QStringLiteral("body"), n.value(QStringLiteral("content")).toString());
    EXPECT_EQ(server_time(t), n.value(QStringLiteral("modified_at")).toString());
    EXPECT_EQ(QStringLiteral("0"), n.value(QStringLiteral("fav")).toString()); // empty column goes as "0"
    EXPECT_EQ(QStringLiteral("1"), n.value(QStringLiteral("pin")).toString());

    // Metadata and content of one sheet never travel in both batches.
    auto updated = m_db->get_unsynced_updated_sheets();
    ASSERT_TRUE(updated.has_value());
    ASSERT_EQ(1, updated->size());
    const QVariantMap u = updated->first().toMap();
    EXPECT_EQ(QStringLiteral("moved"), u.value(QStringLiteral("local_id")).toString());
    EXPECT_EQ(QStringLiteral("7"), u.value(QStringLiteral("usn")).toString());
    EXPECT_EQ(QStringLiteral("1"), u.value(QStringLiteral("fav")).toString());

    auto modified = m_db->get_unsynced_modified_sheets();
    ASSERT_TRUE(modified.has_value());
    ASSERT_EQ(1, modified->size());
    const QVariantMap m = modified->first().toMap();
    EXPECT_EQ(QStringLiteral("moved_and_edited"), m.value(QStringLiteral("local_id")).toString());
    EXPECT_EQ(QStringLiteral("9"), m.value(QStringLiteral("content_usn")).toString());
    EXPECT_EQ(server_time(t), m.value(QStringLiteral("modified_at")).toString());

    // Counts moved_and_edited (need_sync_content 1) and new_toobig (4).
    EXPECT_EQ(2, m_db->get_unsynced_modified_or_toobig_sheets_count());
    // value_or turns an absent list into an empty one, so a missing result fails the comparison
    // instead of being dereferenced.
    EXPECT_EQ(QStringList{QStringLiteral("deleted")},
              m_db->get_unsynced_deleted_sheets().value_or(QStringList()));
}

TEST_F(SyncState, UploadMarksMoveOnlyFromTheExpectedState)
{
    enum Op { Uploading, Failed, Succeeded, ResetAll, TooBig };
    struct Case
    {
        Op op;
        qint64 before;
        QString after; // need_sync|need_sync_content
    };
    // Uploading moves only 2 to 3, Failed and ResetAll move 3 back to 2, and Succeeded moves 3 to
    // 0; rows in other states stay put. So a success arriving after a local delete leaves -3
    // standing, and the deletion is still sent. TooBig has no such condition: it sets
    // need_sync_content to 4 and leaves need_sync alone.
    const Case cases[] = {
        {Uploading, 2, QStringLiteral("3|0")}, {Uploading, 0, QStringLiteral("0|0")},
        {Uploading, 1, QStringLiteral("1|0")}, {Failed, 3, QStringLiteral("2|0")},
        {Failed, 1, QStringLiteral("1|0")},    {Succeeded, 3, QStringLiteral("0|0")},
        {Succeeded, 2, QStringLiteral("2|0")}, {Succeeded, -3, QStringLiteral("-3|0")},
        {ResetAll, 3, QStringLiteral("2|0")},  {ResetAll, 0, QStringLiteral("0|0")},
        {TooBig, 3, QStringLiteral("3|4")},    {TooBig, -3, QStringLiteral("-3|4")},
    };
    int i = 0;
    for (const Case &c : cases) {
        // A new guid for each case (s0, s1, ...) keeps it clear of earlier rows; i has then moved
        // on, hence i - 1 in the message.
        const QString g = QStringLiteral("s%1").arg(i++);
        put({.guid = g, .need_sync = c.before});
        switch (c.op) {
        case Uploading:
            m_db->uploading_sheet(g);
            break;
        case Failed:
            m_db->uploading_sheet_failed(g);
            break;
        case Succeeded:
            m_db->uploading_sheet_succ(g);
            break;
        case ResetAll:
            // Takes no guid, so it can also change rows of earlier cases, such as s0, left at 3;
            // their checks have already run.
            m_db->reset_uploading_sheets();
            break;
        case TooBig:
            m_db->sheet_toobig(g);
            break;
        }
        EXPECT_EQ(c.after, row(g, QStringLiteral("need_sync, need_sync_content"))) << "case " << i - 1;
    }
    put({.guid = QStringLiteral("up"), .need_sync = 3});
    EXPECT_TRUE(m_db->has_uploading_sheets());
}

TEST_F(SyncState, MetadataBatchReply)
{
    struct Case
    {
        qint64 need_sync;
        QVariantMap reply; // beside local_id
        QString after;     // need_sync|version|fav|pin
        // Expected return value: true when the reply changed the row, by confirming it or by
        // storing a flag.
        bool wrote;
    };
    // Rows start at version 5. With need_sync 1, usn 9 is newer, so the row ends at need_sync 0,
    // version 9. With need_sync 0 the same usn is ignored and version stays 5, though the flags
    // are stored. Null or empty flags write nothing, and a row at -3 is left untouched.
    const Case cases[] = {
        // Confirmed: a newer usn settles the change.
        {1, {{"usn", 9}}, QStringLiteral("0|9|0|0"), true},
        {1, {{"usn", QStringLiteral("9")}}, QStringLiteral("0|9|0|0"), true},
        // The same usn as held: sent again with the next batch.
        {1, {{"usn", 5}}, QStringLiteral("1|5|0|0"), false},
        // Flags reach only rows in sync, and not the row this reply confirms.
        {0, {{"usn", 9}, {"fav", "1"}, {"pin", "1"}}, QStringLiteral("0|5|1|1"), true},
        {1, {{"usn", 9}, {"fav", "1"}}, QStringLiteral("0|9|0|0"), true},
        {0, {{"fav", QVariant()}, {"pin", ""}}, QStringLiteral("0|5|0|0"), false},
        {-3, {{"usn", 9}, {"fav", "1"}}, QStringLiteral("-3|5|0|0"), false},
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString g = QStringLiteral("s%1").arg(i++);
        put({.guid = g, .need_sync = c.need_sync, .version = 5});
        QVariantMap item = c.reply;
        // The guid is made inside the loop, so it is added to a copy of the reply.
        item.insert(QStringLiteral("local_id"), g);
        EXPECT_EQ(c.wrote, m_db->update_version_for_updated_sheets({item})) << "case " << i - 1;
        EXPECT_EQ(c.after, row(g, QStringLiteral("need_sync, version, fav, pin"))) << "case " << i - 1;
    }
    EXPECT_FALSE(m_db->update_version_for_updated_sheets({QVariantMap{{"local_id", "missing"}, {"usn", 3}}}));
}

TEST_F(SyncState, ResetSheetSkipsRowsDeletedLocally)
{
    // Version -1 marks a sheet for reset, but need_sync -3 outweighs it. The check has to run
    // before "again" is stored, since that row gives the query an answer.
    put({.guid = QStringLiteral("gone"), .need_sync = -3, .version = -1});
    EXPECT_FALSE(m_db->get_reset_sheet().has_value());
    put({.guid = QStringLiteral("again"), .version = -1});
    EXPECT_EQ(QStringLiteral("again"), m_db->get_reset_sheet().value_or(QString()));
}
