#include "held_store.h"
#include "library/wm_groups.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class Groups : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        G = wm_Groups::shared_groups();
        G->clear();
        wm_Options::shared_options()->set_show_fav(true);
        wm_Options::shared_options()->set_show_introduction(true);
        lumra_test::drain_events();
    }

    std::shared_ptr<wm_DBGroups> db() { return wm_DBGroups::shared_db(); }

    void reload()
    {
        bool done = false;
        G->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // A folder row; fixed ids ("0", "1", "2") are made by renaming a new row.
    QString folder(const QString &title, const QString &parent = {}, qint64 rank = 500, const QString &as = {})
    {
        QString g = db()->new_group(title, "folder", parent, rank, 0);
        db()->update_group_selected(false, g);
        if (!as.isEmpty()) {
            db()->query_sql("UPDATE groups SET guid = ? WHERE guid = ?", {as, g});
            g = as;
        }
        return g;
    }

    void set_parent(const QString &g, const QString &parent)
    {
        db()->query_sql("UPDATE groups SET parent_folder = ? WHERE guid = ?", {parent, g});
    }
    void set_locked(const QString &g) { db()->query_sql("UPDATE groups SET locked = 1 WHERE guid = ?", {g}); }
    QString column(const QString &g, const QString &col)
    {
        return db()->query_sql("SELECT " + col + " FROM groups WHERE guid = ?", {g}).value(0).value(0);
    }
    QStringList top_ids()
    {
        QStringList ids;
        for (const auto &g : G->get_groups())
            ids.append(g->guid());
        return ids;
    }
    QStringList child_ids(const QString &g)
    {
        QStringList ids;
        for (const auto &c : G->get_group_by_guid(g)->children())
            ids.append(c->guid());
        return ids;
    }

    lumra_test::TempLibrary lib;
    wm_Groups *G = nullptr;
};

// The sheets selected in an entry are saved at every click in the list, also
// while a long write (an import) holds the store: the save does not wait, and
// the last selection is what the store keeps, for a fixed entry and a folder.
TEST_F(Groups, ASelectionSavedWhileTheStoreIsBusyReturnsAtOnceAndTheLastOneIsKept)
{
    reload();
    const QString f = folder("F");
    reload();
    const struct
    {
        QString group;
        std::function<QString()> stored;
    } cases[] = {
        {QStringLiteral("0"), [] { return wm_DBInfo::shared_db()->load_info(QStringLiteral("sheet_inbox")); }},
        {f, [&] { return column(f, QStringLiteral("cur_sheet")); }},
    };
    for (const auto &c : cases) {
        const wm_GroupPtr g = G->get_group_by_guid(c.group);
        ASSERT_NE(nullptr, g) << c.group.toStdString();
        {
            lumra_test::HeldStore store(*wm_DBCore::shared_db());
            wm_Groups::set_group_cur_sheet(g, QStringLiteral("first"));
            wm_Groups::set_group_cur_sheet(g, QStringLiteral("second,third"));
            EXPECT_TRUE(store.held()) << c.group.toStdString() << ": the save waited for the store";
        }
        EXPECT_EQ(QStringLiteral("second,third"), c.stored()) << c.group.toStdString();
    }
}

TEST_F(Groups, FixedAndVirtualEntriesFollowOptions)
{
    folder("inbox", {}, 1, "0");
    folder("trash", {}, 2, "1");
    folder("guide", {}, 1, "2");
    const QString a = folder("A", {}, 600);
    struct Case
    {
        bool fav, intro;
        QStringList top;
    };
    const Case cases[] = {
        {true, true, {"search", "all", "musing", "fav", "2", "1", "-", "0", a}},
        {false, true, {"search", "all", "musing", "2", "1", "-", "0", a}},
        {true, false, {"search", "all", "musing", "fav", "1", "-", "0", a}},
    };
    for (const auto &c : cases) {
        wm_Options::shared_options()->set_show_fav(c.fav);
        wm_Options::shared_options()->set_show_introduction(c.intro);
        // The option notifications start reloads of their own while ours is
        // asked for: our block must run only with the tree of our own load.
        reload();
        EXPECT_EQ(c.top, top_ids());
        EXPECT_EQ(true, G->get_group_by_guid("2") != nullptr);
    }
    const auto all = G->get_group_by_guid("all");
    wm_Groups::set_group_sort_type(all, 1);
    EXPECT_EQ(2, all->sort_type());
    EXPECT_EQ(false, all->can_delete());
}

TEST_F(Groups, SavedSelectionIsRestoredAndCorrected)
{
    struct Case
    {
        QStringList set_keys;
        bool folder_selected;
        QString selected;
        QStringList zero_keys; // stored as "0" afterwards
        bool folder_keeps;
    };
    const Case cases[] = {
        {{"sel_all", "sel_inbox"}, true, "all", {"sel_inbox"}, false},
        {{}, false, "musing", {}, false},
        {{"sel_fav"}, true, "fav", {}, false},
        {{}, true, "", {"sel_muse"}, true},
    };
    for (const auto &c : cases) {
        // New rows clear every stored selection, so the keys come after them.
        const QString top = folder("top");
        const QString mid = folder("mid", top);
        const QString deep = folder("deep", mid);
        for (const char *k : {"sel_all", "sel_inbox", "sel_fav", "sel_muse", "sel_trash"})
            wm_DBInfo::shared_db()->save_info("0", k);
        for (const auto &k : c.set_keys)
            wm_DBInfo::shared_db()->save_info("1", k);
        db()->update_group_selected(c.folder_selected, deep);
        reload();
        if (!c.selected.isEmpty())
            EXPECT_EQ(true, G->get_group_by_guid(c.selected)->selected()) << c.selected.toStdString();
        if (c.selected == "musing")
            EXPECT_EQ(QStringLiteral("1"), wm_DBInfo::shared_db()->load_info("sel_muse"));
        for (const auto &k : c.zero_keys)
            EXPECT_EQ(QStringLiteral("0"), wm_DBInfo::shared_db()->load_info(k)) << k.toStdString();
        EXPECT_EQ(c.folder_keeps, G->get_group_by_guid(deep)->selected());
        EXPECT_EQ(c.folder_keeps ? "1" : "0", column(deep, "selected"));
        EXPECT_EQ(c.folder_keeps ? "1" : "0", column(top, "expanded"));
        db()->mark_delete_groups({top});
    }
}

TEST_F(Groups, LockedParentHidesChildrenUntilUnlocked)
{
    const QString p = folder("locked");
    const QString c = folder("child", p);
    set_locked(p);
    reload();
    EXPECT_EQ(QStringList(), child_ids(p));
    EXPECT_EQ(true, G->get_group_by_guid(c) != nullptr);
    EXPECT_EQ(true, G->group_real_locked(p));
    EXPECT_EQ(true, G->group_in_real_locked(c));
    EXPECT_EQ(false, G->group_in_real_locked(""));
    EXPECT_EQ(QStringList{p}, G->get_all_real_locked_groups());

    G->unlock_group(p);
    reload();
    EXPECT_EQ(QStringList{c}, child_ids(p));
    EXPECT_EQ(false, G->group_real_locked(p));
    EXPECT_EQ(true, G->group_can_remove_lock(p));
    wm_GroupCheck check;
    G->check_groups({"0", p}, check);
    EXPECT_EQ(true, check.has_inbox);
    EXPECT_EQ(true, check.has_normal);
    EXPECT_EQ(true, check.has_unlocked);
    EXPECT_EQ(true, check.has_removeable_lock);
    EXPECT_EQ(false, check.all_locked);

    G->lock_group(p);
    EXPECT_EQ(true, G->group_real_locked(p));
    EXPECT_EQ(false, G->group_can_remove_lock(p));
}

TEST_F(Groups, CycleInStoredParentsDoesNotHang)
{
    const QString a = folder("A");
    const QString b = folder("B", a);
    const QString c = folder("C", b);
    set_parent(a, c); // a -> c -> b -> a
    db()->update_group_selected(true, c);
    reload();
    int shown = 0;
    std::function<void(const wm_GroupList &, int)> count = [&](const wm_GroupList &list, int depth) {
        ASSERT_LT(depth, 10);
        for (const auto &g : list) {
            if (g->guid() == a || g->guid() == b || g->guid() == c)
                ++shown;
            count(g->children(), depth + 1);
        }
    };
    count(G->get_groups(), 0);
    EXPECT_EQ(3, shown);
    EXPECT_EQ(false, G->is_the_group_a_child_of(a, {"x"}));
    EXPECT_EQ(false, G->group_in_real_locked(a));
    G->deselect_group_and_children(a);
}

TEST_F(Groups, RefreshNotificationAfterReload)
{
    // Loads an earlier test left on the folder queue publish first.
    reload();
    lumra_test::drain_events();
    int posts = 0;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_GROUPS_REFRESHED_NOTIFICATION,
                                                         [&](const auto &) { ++posts; });
    reload();
    EXPECT_EQ(1, posts);
}

TEST_F(Groups, NewFolderRanks)
{
    folder("inbox", {}, 1000, "0");
    reload();
    const QString p = folder("P");
    reload();
    EXPECT_EQ(true, G->get_prefer_rank_of_parent("", true) >= 1001);
    EXPECT_EQ(501, G->get_prefer_rank_of_parent(p, true));
    folder("x", p, 500);
    folder("y", p, 502);
    reload();
    EXPECT_EQ(503, G->get_prefer_rank_of_parent(p, true));
    bool done = false;
    const QString g = G->new_group("new", p, "folder", [&] { done = true; });
    ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    EXPECT_EQ(QStringLiteral("503"), column(g, "rank"));
    EXPECT_EQ(g, child_ids(p).last());
}

TEST_F(Groups, DropsRenumberAndReport)
{
    struct Case
    {
        QList<qint64> sibling_ranks;
        qint64 position;
        QList<qint64> moved_ranks;
        QList<qint64> sibling_after;
    };
    const Case cases[] = {
        {{0, 1, 2}, 1, {500, 501}, {0, 503, 504}},
        {{500, 501}, -1, {497, 498}, {500, 501}},
        {{}, 0, {500, 501}, {}},
    };
    for (const auto &c : cases) {
        const QString t = folder("T");
        QStringList sibs;
        for (qint64 r : c.sibling_ranks)
            sibs.append(folder("s", t, r));
        const QString m1 = folder("m1"), m2 = folder("m2");
        reload();
        int calls = 0;
        G->move_groups({m1, m2}, G->get_group_by_guid(t), c.position,
                       [&](const QList<wm_GroupChanges> &ch) { calls = ch.size(); });
        EXPECT_EQ(2, calls);
        EXPECT_EQ(QString::number(c.moved_ranks[0]), column(m1, "rank"));
        EXPECT_EQ(QString::number(c.moved_ranks[1]), column(m2, "rank"));
        EXPECT_EQ(t, column(m1, "parent_folder"));
        for (int i = 0; i < sibs.size(); ++i)
            EXPECT_EQ(QString::number(c.sibling_after[i]), column(sibs[i], "rank"));
        reload();
        db()->mark_delete_groups({t});
    }
}

TEST_F(Groups, RefusedAndNeutralMoves)
{
    const QString a = folder("A");
    const QString b = folder("B", a);
    const QString c = folder("C", b);
    reload();
    int calls = 0;
    auto count = [&](const QList<wm_GroupChanges> &) { ++calls; };
    G->move_groups({a}, G->get_group_by_guid(c), 0, count); // into its own grandchild
    G->move_groups({a}, G->get_group_by_guid(a), 0, count); // onto itself
    G->move_groups({b}, G->get_group_by_guid(a), -1, count); // within its parent, no rank change
    EXPECT_EQ(0, calls);
    EXPECT_EQ(QString(), column(a, "parent_folder"));
    EXPECT_EQ(false, G->update_parent(G->get_group_by_guid(a), c, 0, false));
    EXPECT_EQ(false, G->update_parent(G->get_group_by_guid(a), a, 0, false));
    EXPECT_EQ(QStringList{b}, child_ids(a));
    EXPECT_EQ(QStringList{a}, G->remove_children({a, b, c}));
}

TEST_F(Groups, TopLevelDropKeepsFixedRows)
{
    folder("inbox", {}, 7, "0");
    folder("trash", {}, 8, "1");
    folder("guide", {}, 9, "2");
    const QString a = folder("A", {}, 1001);
    const QString p = folder("P");
    const QString m = folder("M", p);
    reload();
    int calls = 0;
    G->move_groups({m}, nullptr, 3, [&](const QList<wm_GroupChanges> &) { ++calls; });
    EXPECT_EQ(1, calls);
    EXPECT_EQ(QStringLiteral("7"), column("0", "rank"));
    EXPECT_EQ(QStringLiteral("8"), column("1", "rank"));
    EXPECT_EQ(QStringLiteral("9"), column("2", "rank"));
    EXPECT_EQ(QString(), column(m, "parent_folder"));
    EXPECT_NE(QStringLiteral("1001"), column(a, "rank"));
}

TEST_F(Groups, TrashKeepsLockedChildOutAndRecordsPlace)
{
    folder("trash", {}, 1000, "1");
    const QString p = folder("P", {}, 600);
    const QString c = folder("C", p);
    const QString l = folder("L", c);
    set_locked(l);
    reload();
    const auto g = G->get_group_by_guid(c);
    EXPECT_EQ(true, G->update_parent(g, "1", G->get_prefer_rank_of_parent("1", true), true));
    EXPECT_EQ(p, column(c, "original_parent"));
    EXPECT_EQ(QStringLiteral("500"), column(c, "original_rank"));
    EXPECT_EQ(QStringLiteral("1"), column(c, "parent_folder"));
    EXPECT_EQ(p, column(l, "parent_folder"));
    EXPECT_EQ(QStringLiteral("0"), column(l, "rank"));
    reload();
    EXPECT_EQ(true, G->is_trash_group(c));
    EXPECT_EQ(true, G->update_parent(G->get_group_by_guid(c), p, 500, false));
    EXPECT_EQ(p, column(c, "original_parent"));

    bool done = false;
    G->delete_groups({c}, [&] { done = true; });
    ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    EXPECT_EQ(nullptr, G->get_group_by_guid(c));
}

} // namespace

// A tree read from the store just before the user renamed a group is
// published after the rename: the tree is read again and shows the new name
// (it once kept the old one until the next reload, though the store held
// the new one).
TEST_F(Groups, ARenameDuringALoadIsNotUndoneByIt)
{
    const QString a = folder("New Group");
    reload();
    G->reload_groups();
    // The load starts and reads the store; its tree waits to be published.
    QCoreApplication::sendPostedEvents();
    G->wait_for_loads();
    wm_Groups::set_group_title(G->get_group_by_guid(a), "Travel");
    wm_Groups::set_group_icon(G->get_group_by_guid(a), "star");
    lumra_test::drain_events(); // the older tree is published
    G->wait_for_loads();
    lumra_test::drain_events();
    EXPECT_EQ(QString("Travel"), G->get_group_by_guid(a)->title());
    EXPECT_EQ(QString("star"), G->get_group_by_guid(a)->icon());
    EXPECT_EQ(QString("Travel"), column(a, "title"));
}

// The name popover holds the group of the tree it opened on; a sync's answer
// can publish a new tree before the user presses Return (a new group's
// upload does, right after it is made). The rename reached the older
// group and the store only: the row kept the old name, the next sync found
// the store current and rebuilt nothing, and the old name stayed.
TEST_F(Groups, ARenameThroughAGroupOfAnOlderTreeReachesTheShownTree)
{
    const QString a = folder("New Group");
    reload();
    const wm_GroupPtr held = G->get_group_by_guid(a);
    reload();
    ASSERT_NE(held, G->get_group_by_guid(a)) << "the tree was not built anew";
    wm_Groups::set_group_title(held, "Travel");
    wm_Groups::set_group_icon(held, "star");
    EXPECT_EQ(QString("Travel"), G->get_group_by_guid(a)->title());
    EXPECT_EQ(QString("star"), G->get_group_by_guid(a)->icon());
    EXPECT_EQ(QString("Travel"), column(a, "title"));
    EXPECT_EQ(QString("star"), column(a, "icon"));
}

// New Sheet from the muse page selects the inbox in two steps (every group
// deselected, then the inbox selected). A load of the tree that read the
// store between them found nothing selected and stored the muse page as
// selected: the next load kept the muse page, and the new sheet was made
// where nothing shows it (the keys then went to the sheets list). A load
// now waits for the change to end.
TEST_F(Groups, ALoadNeverReadsASelectionChangeHalfMade)
{
    reload();
    ASSERT_EQ(true, G->get_group_by_guid("musing")->selected());

    G->deselect_all_groups();
    // A load (a server list arriving) starts now, between the two steps; the
    // GUI thread gives it every chance to read before the second step.
    G->load_groups(true, {}, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!wm_Groups::load_waits_for_selection_change() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(true, wm_Groups::load_waits_for_selection_change());
    wm_Groups::set_group_selected(G->get_group_by_guid("0"), true);

    lumra_test::drain_events(); // the change ends with this turn; the load publishes
    reload();
    EXPECT_EQ(true, G->get_group_by_guid("0")->selected());
    EXPECT_EQ(false, G->get_group_by_guid("musing")->selected());
    EXPECT_EQ(QStringLiteral("1"), wm_DBInfo::shared_db()->load_info("sel_inbox"));
    EXPECT_EQ(QStringLiteral("0"), wm_DBInfo::shared_db()->load_info("sel_muse"));
}
