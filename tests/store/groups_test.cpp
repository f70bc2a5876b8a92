/*
 * Covers the local life of groups: creating, loading, editing, listing for upload, walking the
 * tree and deleting. The thread through the tests is need_sync: 0 is in step with the server, 1 is
 * changed, 2 is new and not yet uploaded, and negative values are stages of deletion. Tests plant
 * rows in a chosen state, make one or a few calls, and read single columns back. Deletion takes
 * two steps, where rows the server knows are first marked and then removed by
 * real_delete_groups_for_empty_trash.
 */
#include "library/wm_group.h"
#include "store_rows.h"

#include <QRegularExpression>

using namespace store_rows;

class GroupsTest : public StoreTest
{
};

TEST_F(GroupsTest, NewGroupIsTheOnlySelectedNewRow)
{
    // The selection can sit on a group row or in the saved sel_inbox value. Both are set
    // beforehand, so the test shows that creating a group clears each of them.
    group("a", "", 0, {{"selected", 1}});
    db->save_info("1", "sel_inbox");
    const QString guid = db->new_group("Title", "icon1", "a", 4, 2);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(guid)
                    .hasMatch())
        << s(guid);
    EXPECT_EQ("2", s(col("groups", guid, "need_sync")));
    EXPECT_EQ("0", s(col("groups", guid, "usn")));
    EXPECT_EQ("1", s(col("groups", guid, "selected")));
    EXPECT_EQ("a", s(col("groups", guid, "original_parent")));
    EXPECT_EQ("0", s(col("groups", "a", "selected")));
    EXPECT_EQ("0", s(db->load_info("sel_inbox")));

    auto groups = wm_Group::list_with_records(db->load_groups());
    ASSERT_EQ(2, groups.size());
    // The lookup goes by guid, so this test does not depend on the order in which the two groups
    // load.
    auto g = groups.first()->guid() == guid ? groups.first() : groups.last();
    EXPECT_EQ("Title", s(g->title()));
    EXPECT_EQ("a", s(g->parent_guid()));
    EXPECT_EQ(4, g->rank());
    EXPECT_EQ(2, g->sort_type());
    EXPECT_EQ("icon1", s(g->icon()));
    EXPECT_EQ(true, g->can_delete());
    EXPECT_EQ(true, g->selected());
    EXPECT_EQ(false, g->expanded());
}

TEST_F(GroupsTest, LoadOrderSkipsDeletedRowsAndReadsEveryColumn)
{
    group("b", "p", 0, {{"rank", 1}});
    group("c", "p", 1,
          {{"rank", 5}, {"cur_sheet", "s1"}, {"locked", 1}, {"original_rank", 9}, {"expanded", 1}});
    group("d", "", 0);
    group("gone", "p", -1);
    auto groups = wm_Group::list_with_records(db->load_groups());
    QStringList order;
    for (const auto &g : groups)
        order.append(g->guid());
    // Of the two groups under "p", c with rank 5 comes before b with rank 1. The row with
    // need_sync -1 is left out.
    EXPECT_EQ("d,c,b", s(order));
    const auto &c = groups.at(1);
    EXPECT_EQ("s1", s(c->cur_sheet_guid()));
    EXPECT_EQ(true, c->locked());
    EXPECT_EQ(9, c->original_rank());
    EXPECT_EQ(true, c->expanded());
    EXPECT_EQ(2, wm_Group::list_with_records(db->get_all_direct_sub_groups("p")).size());
}

TEST_F(GroupsTest, GuardedSettersMarkOnlyRowsInSync)
{
    struct Case
    {
        int before;
        int after;
    };
    // Only 0 moves, to 1. A new row must stay 2 or it would be sent as an update to a group the
    // server lacks, and a deleted row must stay negative or the edit would bring it back. The
    // values themselves are written in every state.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {-1, -1}, {-2, -2}};
    for (const auto &c : cases) {
        const QString id = QStringLiteral("g%1").arg(c.before);
        group(id, "", c.before);
        db->update_group_title("T", id);
        db->update_group_icon("I", id);
        db->update_group_sort_type(3, id);
        db->update_group_rank(8, id);
        EXPECT_EQ(std::to_string(c.after), s(col("groups", id, "need_sync"))) << c.before;
        EXPECT_EQ("T|I|3|8", s(col("groups", id, "title || '|' || icon || '|' || sort_type || '|' || rank")));
        // This comes after the need_sync check, so only the four written columns are verified
        // here. Each rank follows its parent in the argument list: 2 goes with "np" and 7 with
        // "op".
        db->update_group_parent("np", 2, "op", 7, id);
        EXPECT_EQ("np|op|2|7", s(col("groups", id,
                                     "parent_folder || '|' || original_parent || '|' || rank || '|' || "
                                     "original_rank")));
    }
    // Local-only columns never change the state.
    group("x", "", 0);
    db->update_group_expanded(true, "x");
    db->update_group_selected(true, "x");
    db->update_group_cur_sheet("s9", "x");
    EXPECT_EQ("0|1|1|s9",
              s(col("groups", "x", "need_sync || '|' || expanded || '|' || selected || '|' || cur_sheet")));
    // A setter for an unknown guid changes no row and must not create one.
    db->update_group_title("T", "missing");
    EXPECT_EQ(0, count("groups", "guid = 'missing'"));
}

TEST_F(GroupsTest, UploadListsCarryTheTablesHighestUsn)
{
    // Groups 1 and 2 are pending as well, yet they must not appear in the upload list. The highest
    // usn, 7, belongs to "k", which has nothing to upload itself.
    group("0", "", 1, {{"usn", 3}, {"sort_type", 2}});
    group("1", "", 1, {{"usn", 3}});
    group("2", "", 1, {{"usn", 3}});
    group("u", "", 1, {{"usn", 3}, {"title", "U"}, {"rank", 4}});
    group("k", "", 0, {{"usn", 7}});
    group("n", "u", 2, {{"usn", 0}, {"title", "N"}});
    group("del", "", -2);

    auto updated = db->get_need_sync_updated_groups();
    ASSERT_EQ(2, updated.size());
    QVariantMap inbox, other;
    // The conditional yields a reference to one of the two maps, so the assignment sorts the items
    // whatever order the list has.
    for (const auto &item : updated)
        (item.toMap().value("local_id") == "0" ? inbox : other) = item.toMap();
    // The inbox item holds just its id, usn and sort type. Its title is therefore not sent, unlike
    // that of the ordinary group, whose item has eight fields.
    EXPECT_EQ(3, inbox.size());
    EXPECT_EQ(7, inbox.value("usn").toLongLong());
    EXPECT_EQ("2", s(inbox.value("sort_type").toString()));
    EXPECT_EQ(8, other.size());
    EXPECT_EQ(7, other.value("usn").toLongLong());
    EXPECT_EQ("U", s(other.value("name").toString()));
    EXPECT_EQ("4", s(other.value("sort").toString()));

    auto created = db->get_need_sync_new_groups();
    ASSERT_EQ(1, created.size());
    EXPECT_EQ("0", s(created.first().toMap().value("usn").toString()));
    EXPECT_EQ("u", s(created.first().toMap().value("primary_directory_local_id").toString()));
    // The id of the row in state -2 comes back as plain text, not as a list of maps like the other
    // two uploads.
    EXPECT_EQ("del", s(db->get_need_sync_deleted_groups()));
    EXPECT_EQ(7, db->get_groups_version());
    db->clear_groups();
    EXPECT_EQ(0, db->get_groups_version());
    EXPECT_EQ(true, db->get_need_sync_updated_groups().isEmpty());
}

TEST_F(GroupsTest, WalksAreDepthFirstAndStopAtCycles)
{
    group("1", "", 0);
    // The explicit ids fix the order of siblings. Depth first, a1 follows its parent a and
    // precedes b, although b is nearer to the root; the deleted row is skipped.
    group("a", "1", 0, {{"id", 10}});
    group("a1", "a", 0, {{"id", 11}});
    group("b", "1", 0, {{"id", 12}});
    group("dead", "1", -1, {{"id", 13}});
    EXPECT_EQ("a,a1,b", s(db->get_all_trashed_groups()));
    EXPECT_EQ("a1", s(db->get_all_sub_groups("a")));
    group("locked", "", 0, {{"locked", 1}});
    EXPECT_EQ("locked", s(db->get_locked_groups()));

    // Server data linking x -> y -> z -> x must not hang any walk.
    group("x", "z", 0);
    group("y", "x", 0);
    group("z", "y", 0);
    // The walk from x goes to y and z and stops on meeting x again, so the starting group is not
    // listed among its own descendants.
    EXPECT_EQ("y,z", s(db->get_all_sub_groups("x")));
    db->mark_delete_groups({"x"});
    EXPECT_EQ(3, count("groups", "need_sync = -1 and guid in ('x', 'y', 'z')"));
    // The three rows are already at -1 from the call before, and this walk still has to pass
    // through them. Starting at y it reaches z and x, and y itself is marked too.
    db->delete_children_groups_and_sheets("y");
    EXPECT_EQ(3, count("groups", "need_sync = -2 and guid in ('x', 'y', 'z')"));
}

TEST_F(GroupsTest, EmptyTrashRemovesNewRowsAndMarksSyncedOnes)
{
    // The trash holds one group that was never uploaded, with a sheet, a history row and a chat
    // row, then one synced group with a sheet, and a sheet lying directly in the trash. That gives
    // each kind of content its own expected end.
    group("1", "", 0);
    group("new", "1", 2);
    sheet("ns", "new", 0, 2);
    insert("sheets_history", {{"guid", "h1"}, {"sheet_guid", "ns"}});
    insert("chat_sheet", {{"sheet_guid", "ns"}});
    group("old", "1", 0);
    sheet("os", "old", 0, 0, {{"need_sync_content", 1}});
    sheet("ts", "1", 0, 1);
    db->save_info("1", "sel_inbox");

    db->empty_trash(true);
    // What the server never saw is removed at once together with its dependent rows. What it knows
    // stays as -2, so the deletion can still be uploaded, and a pending content change is dropped.
    // The trash group itself is untouched.
    EXPECT_EQ("<none>", s(col("groups", "new", "need_sync")));
    EXPECT_EQ("<none>", s(col("sheets", "ns", "need_sync")));
    EXPECT_EQ(0, count("sheets_history"));
    EXPECT_EQ(0, count("chat_sheet"));
    EXPECT_EQ("-2", s(col("groups", "old", "need_sync")));
    EXPECT_EQ("-2|0", s(col("sheets", "os", "need_sync || '|' || need_sync_content")));
    EXPECT_EQ("-2", s(col("sheets", "ts", "need_sync")));
    EXPECT_EQ("0", s(col("groups", "1", "need_sync")));
    EXPECT_EQ("1|1|0", s(db->load_info("sel_trash") + "|" + db->load_info("exp_trash") + "|" +
                         db->load_info("sel_inbox")));

    group("other", "", -1);
    sheet("os2", "other", 0, -1);
    // With true, only rows at -2 are removed. The group and sheet at -1 come from another kind of
    // deletion and have to survive.
    db->real_delete_groups_for_empty_trash(true);
    EXPECT_EQ(0, count("groups", "need_sync = -2"));
    EXPECT_EQ(0, count("sheets", "need_sync = -2"));
    EXPECT_EQ(1, count("groups", "guid = 'other'"));
    EXPECT_EQ(1, count("sheets", "guid = 'os2'"));
    EXPECT_EQ(1, count("groups", "guid = '1'"));
}

TEST_F(GroupsTest, MarkDeleteTakesUserDeletedSheetsAlong)
{
    group("g", "", 0);
    group("sub", "g", 2);
    sheet("s1", "g", 0, -3);
    sheet("s2", "g", 1, 1);
    sheet("s3", "sub", 0, 2);
    insert("chat_sheet", {{"sheet_guid", "s3"}});
    // The sheets at -3 and 1 both end at -1 along with their group. The subgroup in state 2
    // disappears outright, and so do its sheet and that sheet's chat row.
    db->mark_delete_groups({"g"});
    EXPECT_EQ("-1", s(col("groups", "g", "need_sync")));
    EXPECT_EQ("<none>", s(col("groups", "sub", "guid")));
    EXPECT_EQ("-1", s(col("sheets", "s1", "need_sync")));
    EXPECT_EQ("-1", s(col("sheets", "s2", "need_sync")));
    EXPECT_EQ("<none>", s(col("sheets", "s3", "guid")));
    EXPECT_EQ(0, count("chat_sheet"));
    // With false, the rows at -1 are the ones removed, the counterpart of the call with true in
    // the trash test.
    db->real_delete_groups_for_empty_trash(false);
    EXPECT_EQ(0, count("groups"));
    EXPECT_EQ(0, count("sheets"));
}

TEST_F(GroupsTest, CascadesApplyAllOrNothing)
{
    group("1", "", 0);
    group("t", "1", 0);
    sheet("s", "t", 0, 0);
    sheet("tn", "t", 1, 2);
    group("g", "", 0);
    sheet("n", "g", 0, 2);
    sheet("o", "g", 1, 0);
    // The history of the new sheets is removed last: by then the other rows have changed.
    insert("sheets_history", {{"guid", "h1"}, {"sheet_guid", "tn"}});
    insert("sheets_history", {{"guid", "h2"}, {"sheet_guid", "n"}});
    // The failure has to strike late. If the first write were the one to fail, the rows would look
    // unchanged even without a transaction, and the test would prove nothing.
    break_writes_to("sheets_history");
    db->empty_trash(false);
    db->mark_delete_groups({"g"});
    // Each value is the one the row was planted with, so both cascades took back the marks and
    // removals they had made before the history step failed.
    EXPECT_EQ("0", s(col("groups", "t", "need_sync")));
    EXPECT_EQ("0", s(col("sheets", "s", "need_sync")));
    EXPECT_EQ("0", s(col("groups", "g", "need_sync")));
    EXPECT_EQ("2", s(col("sheets", "n", "need_sync")));
    EXPECT_EQ("0", s(col("sheets", "o", "need_sync")));
}
