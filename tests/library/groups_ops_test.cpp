/*
 * Runs folder operations of wm_Groups (emptying the trash, filtering by lock, dropping and
 * deleting) and compares the resulting tree with the raw database columns. The fixture clears the
 * shared tree and seeds three fixed folders. A case then writes its rows through the store, loads
 * them with reload, calls the operation and reads the columns back. Tree and options are shared
 * objects that outlive a case, so state left by one round has to be undone before the next.
 * Operations that finish later are awaited through a flag set in their callback, and drops also
 * need time for their delayed rebuild.
 */
#include "library/wm_groups.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

// Folder operations against a real store: every case builds its rows, loads
// the tree and checks both the tree and the stored columns.
class GroupsOps : public ::testing::Test
{
  protected:
    // The tree and the options are shared, so both are put into a known state. Pending events are
    // drained before the first row exists, so callbacks left from earlier work do not run amid the
    // new rows.
    void SetUp() override
    {
        tree = wm_Groups::shared_groups();
        tree->clear();
        wm_Options::shared_options()->set_show_fav(true);
        wm_Options::shared_options()->set_show_introduction(true);
        lumra_test::drain_events();
        // The last argument replaces the generated guid, giving inbox "0", trash "1" and guide
        // "2". The ranks 1, 2 and 1 are compared again by the top-level drop case, so change them
        // together.
        inbox = add("inbox", {}, 1, "0");
        trash = add("trash", {}, 2, "1");
        guide = add("guide", {}, 1, "2");
        for (const QString &fixed : {inbox, trash, guide})
            store()->query_sql("UPDATE groups SET can_delete = 0, need_sync = 0 WHERE guid = ?", {fixed});
    }
    // The predicate is never true, so the wait runs its full 300 ms, longer than the quarter
    // second by which a drop defers its rebuild.
    void TearDown() override
    {
        // A drop's deferred rebuild must not land in the next case's tree.
        lumra_test::wait_until([] { return false; }, 300);
    }

    static std::shared_ptr<wm_DBGroups> store() { return wm_DBGroups::shared_db(); }

    // A folder row, known to the server (need_sync 0) unless fresh.
    QString add(const QString &title, const QString &parent = {}, qint64 rank = 500, const QString &as = {},
                bool fresh = false)
    {
        QString g = store()->new_group(title, "folder", parent, rank, 0);
        // Creating a folder takes the selection, and this clears it again. A case that needs a
        // selected folder must therefore select it after its last add.
        store()->update_group_selected(false, g);
        if (!as.isEmpty()) {
            // The guid is changed before it is returned, so children and sheets added later refer
            // to the final value.
            store()->query_sql("UPDATE groups SET guid = ? WHERE guid = ?", {as, g});
            g = as;
        }
        if (!fresh)
            store()->query_sql("UPDATE groups SET need_sync = 0 WHERE guid = ?", {g});
        return g;
    }
    // Writes only the stored flag; call it before reload so that the tree loads it.
    void lock(const QString &g) { store()->query_sql("UPDATE groups SET locked = 1 WHERE guid = ?", {g}); }
    // A placeholder can bind a value but not a column name, so c is joined into the SQL text and
    // has to be a plain column name. "<gone>" tells a missing row from an empty value, such as the
    // parent_folder of a top-level folder.
    QString col(const QString &g, const QString &c)
    {
        const auto rows = store()->query_sql("SELECT " + c + " FROM groups WHERE guid = ?", {g});
        return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
    }
    QString sheet_state(const QString &s)
    {
        const auto rows = store()->query_sql("SELECT need_sync FROM sheets WHERE guid = ?", {s});
        return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
    }
    // Clearing need_sync makes the sheet look already uploaded, so a nonzero value seen later
    // comes from the operation under test.
    QString uploaded_sheet(const QString &folder)
    {
        const QString s =
            wm_DBSheets::shared_db()->new_sheet_with_group(folder, false, 0, "", "text of " + folder, false);
        store()->query_sql("UPDATE sheets SET need_sync = 0 WHERE guid = ?", {s});
        return s;
    }
    // Waits until the tree has reported its load, so callers can look up groups right after it.
    // The return type has to stay void because ASSERT_EQ returns without a value.
    void reload()
    {
        bool done = false;
        tree->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the store calls
    // in both run while it exists.
    lumra_test::TempLibrary lib;
    wm_Groups *tree = nullptr;
    QString inbox, trash, guide;
};

// Counts WM_GROUPS_REFRESHED_NOTIFICATION posts (one per published rebuild).
struct Rebuilds
{
    // The observer is registered under this object's address and its callback captures this. The
    // struct must stay in place while it counts; the QObject member also makes it uncopyable.
    QObject owner;
    int count = 0;
    Rebuilds()
    {
        wm_NotificationCenter::shared_center()->add_observer(&owner, WM_GROUPS_REFRESHED_NOTIFICATION,
                                                             [this](const auto &) { ++count; });
    }
};

TEST_F(GroupsOps, EmptyTrashDeletesEverythingInsideAndChoosesTheSelection)
{
    // Both rounds use one store. The first expects sel_trash "1" and resets it to "0" at its end;
    // the second reads that "0" beforehand and expects it unchanged.
    for (const bool select_trash : {true, false}) {
        SCOPED_TRACE(select_trash ? "select trash" : "keep selection");
        const QString kept = add("kept", {}, 600);
        const QString known = add("known", trash);
        const QString locked_inside = add("locked inside", known);
        lock(locked_inside); // no lock holds inside the trash
        const QString fresh = add("fresh", trash, 501, {}, true);
        const QString sheet = uploaded_sheet(known);
        const QString kept_sheet = uploaded_sheet(kept);
        store()->update_group_selected(true, kept); // each new folder took the selection
        const QString sel_trash_before = wm_DBInfo::shared_db()->load_info("sel_trash");
        reload();
        // Proves the nested folder was loaded; otherwise the null checks after emptying would pass
        // without showing anything.
        ASSERT_NE(nullptr, tree->get_group_by_guid(locked_inside));

        bool done = false;
        tree->empty_trash(select_trash, [&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
        for (const QString &g : {known, locked_inside, fresh})
            EXPECT_EQ(nullptr, tree->get_group_by_guid(g));
        // A folder known to the server keeps its row, marked -2, whereas delete_groups marks with
        // -1.
        EXPECT_EQ(QString("-2"), col(known, "need_sync"));         // the server is told
        EXPECT_EQ(QString("-2"), col(locked_inside, "need_sync"));
        EXPECT_EQ(QString("<gone>"), col(fresh, "need_sync"));     // never uploaded: just removed
        EXPECT_EQ(QString("-2"), sheet_state(sheet));
        EXPECT_EQ(QString("0"), sheet_state(kept_sheet));
        ASSERT_NE(nullptr, tree->get_group_by_guid(kept));
        EXPECT_EQ(!select_trash, tree->get_group_by_guid(kept)->selected());
        EXPECT_EQ(select_trash, tree->get_group_by_guid(trash)->selected());
        EXPECT_EQ(select_trash ? QString("1") : sel_trash_before,
                  wm_DBInfo::shared_db()->load_info("sel_trash"));
        store()->mark_delete_groups({kept});
        wm_DBInfo::shared_db()->save_info("0", "sel_trash");
    }
}

// The id filter and the group filter run over the same table and have to agree.
TEST_F(GroupsOps, LockFiltersKeepInputOrderAndIgnoreLocksInTheTrash)
{
    const QString locked = add("locked");
    const QString plain = add("plain");
    const QString unlocked = add("unlocked now");
    const QString trashed = add("locked in trash", trash);
    const QString under_locked = add("under locked", locked);
    for (const QString &g : {locked, unlocked, trashed})
        lock(g);
    reload();
    tree->unlock_group(unlocked);

    // In "mixed", the first id drops out for its lock. The plain one has no flag, the third was
    // unlocked in this run and the fourth lies in the trash, so three remain in their input order.
    const struct
    {
        const char *name;
        QStringList ids;
        QStringList kept;
    } cases[] = {
        {"mixed", {locked, plain, unlocked, trashed}, {plain, unlocked, trashed}},
        {"order kept", {trashed, plain, locked}, {trashed, plain}},
        {"only locked", {locked}, {}},
        // A folder under a locked one is not itself locked: only the
        // folder's own flag counts here.
        {"child of locked", {under_locked}, {under_locked}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kept, tree->remove_locked(c.ids));
        wm_GroupList groups;
        for (const QString &id : c.ids)
            groups.append(tree->get_group_by_guid(id));
        QStringList kept_groups;
        for (const auto &g : tree->remove_locked_groups(groups))
            kept_groups.append(g->guid());
        EXPECT_EQ(c.kept, kept_groups);
    }
    // Locking again ends the unlock: the same folder that passed the filter above is now removed
    // and only the plain one is left.
    tree->lock_group(unlocked);
    EXPECT_EQ(QStringList{plain}, tree->remove_locked({unlocked, plain}));
}

// The block runs at once with the recorded moves; the tree is rebuilt from
// the store a quarter second later, so the groups tree can animate first.
TEST_F(GroupsOps, DropRebuildsTheTreeOnlyAfterTheAnimationDelay)
{
    const QString target = add("target");
    const QString moved = add("moved", {}, 700);
    reload();
    // Created after reload, so the rebuild of that load is not counted and the count starts at 0.
    Rebuilds rebuilds;
    const auto before = tree->get_group_by_guid(moved);
    QList<wm_GroupChanges> records;
    QElapsedTimer clock;
    clock.start();
    tree->move_groups({moved}, tree->get_group_by_guid(target), 0,
                      [&](const QList<wm_GroupChanges> &r) { records = r; });
    // There is no wait before this check, so it holds only if the block ran inside move_groups.
    ASSERT_EQ(1, records.size());
    // Top level is expressed as a null group, here as the origin and in other cases as the target.
    EXPECT_EQ(nullptr, records.first().from_parent);
    EXPECT_EQ(tree->get_group_by_guid(target), records.first().to_parent);
    EXPECT_EQ(0, records.first().to_index);
    EXPECT_EQ(target, col(moved, "parent_folder"));
    // Moved in memory only, same objects, nothing rebuilt yet.
    EXPECT_EQ(before, tree->get_group_by_guid(moved));
    EXPECT_EQ(0, rebuilds.count);

    ASSERT_EQ(true, lumra_test::wait_until([&] { return rebuilds.count == 1; }));
    // The bound is a little below the quarter second, leaving room for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_NE(before, tree->get_group_by_guid(moved)); // built anew from the store
    ASSERT_EQ(1, tree->get_group_by_guid(target)->children().size());
    EXPECT_EQ(moved, tree->get_group_by_guid(target)->children().first()->guid());

    // A drop that changes nothing calls no block and rebuilds nothing.
    int calls = 0;
    // The folder is already the only child of the target, so position -1 leaves it where it is.
    tree->move_groups({moved}, tree->get_group_by_guid(target), -1,
                      [&](const QList<wm_GroupChanges> &) { ++calls; });
    // Expects the wait to time out; 600 ms is more than twice the rebuild delay, so a wrongly
    // scheduled rebuild would show up.
    EXPECT_EQ(false, lumra_test::wait_until([&] { return rebuilds.count > 1; }, 600));
    EXPECT_EQ(0, calls);
}

// The layout is A over B over C, with D beside A. Moving A into B or C would close a cycle, so A
// is left out while a valid companion still moves: {A, D} onto B yields one record, for D.
TEST_F(GroupsOps, DropsIntoTheOwnSubtreeOrOntoNoFolderMoveNothing)
{
    const QString a = add("A");
    const QString b = add("B", a);
    const QString c = add("C", b);
    const QString d = add("D", {}, 800);
    reload();
    const struct
    {
        const char *name;
        QStringList ids;
        QString target;
        qint64 position;
        QStringList moved; // ids that end up under target
    } cases[] = {
        {"onto itself", {a}, a, 0, {}},
        {"into its grandchild", {a}, c, 1, {}},
        {"into its child, with a folder that may move", {a, d}, b, 0, {d}},
        {"unknown id with a real one", {"no-such-folder", d}, c, 1, {d}},
        {"only an unknown id", {"no-such-folder"}, a, 1, {}},
        {"onto a virtual entry", {d}, "all", 0, {}},
        {"fixed folders", {inbox, guide, trash}, a, 1, {}},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        reload();
        const QStringList ranks_before = {col(b, "rank"), col(c, "rank")};
        // Starting at -1 tells a block that was never called from one called with an empty list.
        int records = -1;
        tree->move_groups(cs.ids, tree->get_group_by_guid(cs.target), cs.position,
                          [&](const QList<wm_GroupChanges> &r) { records = int(r.size()); });
        EXPECT_EQ(cs.moved.isEmpty() ? -1 : int(cs.moved.size()), records);
        EXPECT_EQ(QString(""), col(a, "parent_folder"));
        EXPECT_EQ(a, col(b, "parent_folder"));
        EXPECT_EQ(b, col(c, "parent_folder"));
        for (const QString &fixed : {inbox, trash, guide})
            EXPECT_EQ(QString(""), col(fixed, "parent_folder")) << fixed.toStdString();
        if (cs.moved.isEmpty()) {
            // Nothing moved: no sibling was renumbered either.
            EXPECT_EQ(ranks_before, QStringList({col(b, "rank"), col(c, "rank")}));
        } else {
            EXPECT_EQ(cs.target, col(d, "parent_folder"));
            // Puts D back at top level with rank 800 in the store; the reload at the head of the
            // loop brings the tree in line for the next row.
            store()->query_sql("UPDATE groups SET parent_folder = '', rank = 800 WHERE guid = ?", {d});
        }
        lumra_test::wait_until([] { return false; }, 300); // let the drop's rebuild pass
    }
}

// The fixed folders sit at top level with ranks of their own; no drop there
// may renumber them or mark them for upload.
TEST_F(GroupsOps, TopLevelDropsNeverRenumberOrUploadFixedFolders)
{
    add("A", {}, 1001);
    add("B", {}, 1002);
    const QString p = add("P", {}, 1003);
    const QString m = add("M", p);
    // The positions run from -1 through places around the fixed folders to 100, far beyond the few
    // rows added here.
    for (const qint64 position : {-1, 0, 1, 4, 9, 100}) {
        SCOPED_TRACE(position);
        // Returns M to P after the previous round, so each position is tested with a real move.
        store()->query_sql("UPDATE groups SET parent_folder = ? WHERE guid = ?", {p, m});
        reload();
        int calls = 0;
        // The variable holds the number of records, not of calls. Of the three ids only M may
        // move, so 1 is expected.
        tree->move_groups({m, inbox, guide}, nullptr, position, [&](const QList<wm_GroupChanges> &r) {
            calls = int(r.size());
        });
        EXPECT_EQ(1, calls);
        EXPECT_EQ(QString(""), col(m, "parent_folder"));
        const struct
        {
            // Inbox and guide share rank 1 from SetUp, so numbering the siblings in sequence would
            // change at least one of them.
            QString guid, rank;
        } fixed[] = {{inbox, "1"}, {trash, "2"}, {guide, "1"}};
        for (const auto &f : fixed) {
            EXPECT_EQ(f.rank, col(f.guid, "rank")) << f.guid.toStdString();
            EXPECT_EQ(QString("0"), col(f.guid, "need_sync")) << f.guid.toStdString();
            EXPECT_EQ(QString(""), col(f.guid, "parent_folder")) << f.guid.toStdString();
        }
        lumra_test::wait_until([] { return false; }, 300);
    }
}

// The folder X holds a locked child and Y; Y holds a locked grandchild, which holds an unlocked
// folder. This covers locks directly below the deleted folder and deeper down.
TEST_F(GroupsOps, DeletingFoldersSparesReallyLockedOnes)
{
    const struct
    {
        const char *name;
        bool in_trash;         // the deleted folder lies in the trash
        bool unlocked_now;     // the locked folders were unlocked in this run
        bool locked_survives;  // the locked folders outlive the deletion
    } cases[] = {
        {"outside the trash", false, false, true},
        {"outside the trash, unlocked in this run", false, true, false},
        {"inside the trash", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString home = add("home", {}, 900);
        const QString x = add("X", c.in_trash ? trash : home);
        const QString locked_child = add("locked child", x);
        const QString y = add("Y", x, 501);
        const QString locked_deep = add("locked grandchild", y);
        const QString hidden = add("inside locked", locked_deep);
        lock(locked_child);
        lock(locked_deep);
        const QString locked_sheet = uploaded_sheet(locked_deep);
        const QString x_sheet = uploaded_sheet(x);
        reload();
        if (c.unlocked_now) {
            tree->unlock_group(locked_child);
            tree->unlock_group(locked_deep);
            // Loading again checks that an unlock survives a rebuild of the tree, since the
            // deletion below must still treat both folders as unlocked.
            reload();
        }
        bool done = false;
        tree->delete_groups({x}, [&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
        EXPECT_EQ(QString("-1"), col(x, "need_sync"));
        EXPECT_EQ(QString("-1"), col(y, "need_sync"));
        EXPECT_EQ(QString("-1"), sheet_state(x_sheet));
        if (!c.locked_survives) {
            for (const QString &g : {locked_child, locked_deep, hidden})
                EXPECT_EQ(QString("-1"), col(g, "need_sync")) << g.toStdString();
            EXPECT_EQ(QString("-1"), sheet_state(locked_sheet));
        } else {
            // They take the deleted folder's place, as when it is trashed
            // (moved, so the server hears of it), with all they hold.
            EXPECT_EQ(QString("1"), col(locked_child, "need_sync"));
            EXPECT_EQ(QString("1"), col(locked_deep, "need_sync"));
            // This folder's own row does not change: it still points to its locked parent, which
            // moved as a whole, so there is nothing to upload for it.
            EXPECT_EQ(QString("0"), col(hidden, "need_sync"));
            EXPECT_EQ(QString("0"), sheet_state(locked_sheet));
            EXPECT_EQ(home, col(locked_child, "parent_folder"));
            EXPECT_EQ(home, col(locked_deep, "parent_folder"));
            EXPECT_EQ(QString("0"), col(locked_deep, "rank"));
            EXPECT_EQ(locked_deep, col(hidden, "parent_folder"));
        }
        // Unlocks outlast a reload, so they are dropped here before the next row.
        tree->remvoe_all_unlock_groups();
        store()->mark_delete_groups({home});
    }

    // A really locked folder itself and the fixed folders are never deleted.
    const QString locked = add("locked");
    lock(locked);
    const QString inbox_sheet = uploaded_sheet(inbox);
    reload();
    bool done = false;
    // The callback is expected even though every id is refused; without it the wait below would
    // fail.
    tree->delete_groups({locked, inbox, trash, guide}, [&] { done = true; });
    ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    EXPECT_EQ(QString("0"), col(locked, "need_sync"));
    EXPECT_EQ(QString("0"), sheet_state(inbox_sheet));
    EXPECT_NE(nullptr, tree->get_group_by_guid(locked));
}

} // namespace
