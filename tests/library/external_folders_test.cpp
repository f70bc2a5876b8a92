/*
 * Exercises directories on disk that appear as folders in the group tree: adding, rescanning,
 * removing and renaming them, and keeping their selection, expansion and other state in the
 * external_folders table. The tests make real directories in a temporary place, ask the shared
 * wm_Groups for a change and wait for its answer, which arrives later as a notification. A rescan
 * that changed something posts the groups notification, one that found nothing new posts the
 * external folders notification, and counting both kinds tells the two outcomes apart. Because
 * wm_Groups outlives a test, SetUp begins with a cleared tree and no build pending, and TearDown
 * waits until its background work has ended.
 */
#include "library/wm_external_folder.h"
#include "library/wm_groups.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ExternalFolders : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        G = wm_Groups::shared_groups();
        G->clear();
        wm_Options::shared_options()->set_show_fav(true);
        wm_Options::shared_options()->set_show_introduction(false);
        auto *nc = wm_NotificationCenter::shared_center();
        nc->add_observer(&owner, WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION, [this](const auto &) { ++ext_posts; });
        // An option change above may have queued a build: let it publish
        // before a test counts the answers to its own requests.
        bool done = false;
        G->reload_groups_after_create_new_gropu([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
        // Registered after the wait, so the refresh from that first build is not counted and tests
        // can expect exact numbers, such as one post after the first add_root.
        nc->add_observer(&owner, WM_GROUPS_REFRESHED_NOTIFICATION, [this](const auto &) { ++group_posts; });
    }

    void TearDown() override
    {
        // A rescan or build still running would write into the next test's
        // library: let queued builds publish (which may start a rescan) and
        // rescans end (which may queue a build) until all is quiet.
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(true, lumra_test::wait_until([&] { return !G->external_folders_updating(); }));
            bool done = false;
            G->reload_groups_after_create_new_gropu([&] { done = true; });
            EXPECT_EQ(true, lumra_test::wait_until([&] { return done; }));
            // A finished build that left no rescan running means nothing more will follow. The
            // limit of five rounds keeps a chain of builds and rescans from holding up the test
            // run for good.
            if (!G->external_folders_updating())
                break;
        }
    }

    std::shared_ptr<wm_DBGroups> db() { return wm_DBGroups::shared_db(); }

    // A directory below the disk folder; answers its folder key.
    QString dir(const QString &rel)
    {
        const QString path = disk.path() + QLatin1Char('/') + rel;
        QDir().mkpath(path);
        // The trailing slash belongs to the key: rows are stored as ".../root/" and the guid is
        // that same string behind "ext:". Tests chop it off where they need a plain path.
        return path + QLatin1Char('/');
    }
    static QString id(const QString &key) { return QStringLiteral("ext:") + key; }

    // Runs action and waits for the tree's answer to it: a refresh
    // notification of either kind with no rescan left running.
    void settle(const std::function<void()> &action)
    {
        // Taken before the action runs, so that an answer posted during the action still counts as
        // new.
        const int before = ext_posts + group_posts;
        action();
        // A failed ASSERT leaves just this helper, not the test that called it, so the test goes
        // on and may report further failures caused by this one.
        ASSERT_EQ(true, lumra_test::wait_until(
                            [&] { return ext_posts + group_posts > before && !G->external_folders_updating(); }));
    }
    // Returns once the rescan of the new root is stored and shown, so rows() and child_ids() can
    // be read right after it.
    void add_root(const QString &key)
    {
        settle([&] { ASSERT_EQ(true, G->add_external_folder(key)); });
    }
    void rescan()
    {
        settle([&] { G->refresh_external_folders(); });
    }

    // folder key -> "selected,expanded" as stored.
    QMap<QString, QString> rows()
    {
        // QMap keeps its keys sorted, so keys() lists a folder before those below it, and tests
        // can compare it with a fixed list.
        QMap<QString, QString> out;
        for (const auto &r : db()->query_sql("SELECT folder_key, selected, expanded FROM external_folders"))
            out.insert(r.value(0), r.value(1) + "," + r.value(2));
        return out;
    }
    QString row_value(const QString &key, const QString &col)
    {
        // A column name cannot be bound as a parameter, so col becomes part of the statement and
        // must be a plain column name. A missing row gives an empty string, just as an empty
        // column does.
        return db()->query_sql("SELECT " + col + " FROM external_folders WHERE folder_key = ?", {key})
            .value(0)
            .value(0);
    }
    QStringList top_ids()
    {
        QStringList ids;
        for (const auto &g : G->get_groups())
            ids.append(g->guid());
        return ids;
    }
    // An unknown guid and a group without children both give an empty list, so a test that depends
    // on the difference has to check the group itself too.
    QStringList child_ids(const QString &guid)
    {
        QStringList ids;
        const auto g = G->get_group_by_guid(guid);
        if (g)
            for (const auto &c : g->children())
                ids.append(c->guid());
        return ids;
    }
    // Null when the tree has no entry for the key, so tests in which it may be missing assert the
    // pointer first.
    wm_ExternalFolderPtr ext(const QString &key)
    {
        return std::dynamic_pointer_cast<wm_ExternalFolder>(G->get_group_by_guid(id(key)));
    }
    // Every selected entry of the shown tree, depth first.
    QStringList selected_ids()
    {
        QStringList out;
        // A lambda held in auto could not call itself, hence the std::function that it captures by
        // reference.
        std::function<void(const wm_GroupList &)> walk = [&](const wm_GroupList &list) {
            for (const auto &g : list) {
                if (g->selected())
                    out.append(g->guid());
                walk(g->children());
            }
        };
        walk(G->get_groups());
        return out;
    }

    lumra_test::TempLibrary lib;
    QTemporaryDir disk;
    QObject owner;
    wm_Groups *G = nullptr;
    int ext_posts = 0;
    int group_posts = 0;
};

TEST_F(ExternalFolders, FirstRescanStoresNestedFoldersAndSecondChangesNothing)
{
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString b = dir("root/A/B");
    // A file among the directories must not get a row or an entry in the tree.
    QFile note(a + "note.lumra");
    ASSERT_EQ(true, note.open(QIODevice::WriteOnly));
    note.close();

    add_root(root);
    // The root the user added starts selected and expanded, the folders found below it neither.
    const QMap<QString, QString> expected = {{root, "1,1"}, {a, "0,0"}, {b, "0,0"}};
    EXPECT_EQ(expected, rows());
    // Adding the root and storing its subfolders reach the observers as a single tree change, with
    // no separate post for the rescan.
    EXPECT_EQ(1, group_posts);
    EXPECT_EQ(0, ext_posts);
    EXPECT_EQ(QStringList({id(a)}), child_ids(id(root)));
    EXPECT_EQ(QStringList({id(b)}), child_ids(id(a)));

    rescan();
    // Nothing differs on disk, so the rescan reports through the other notification and leaves the
    // tree's count at 1.
    EXPECT_EQ(1, ext_posts);
    EXPECT_EQ(1, group_posts);
    EXPECT_EQ(expected, rows());
}

TEST_F(ExternalFolders, AddedRootIsTheOnlySelection)
{
    const QString other = dir("other");
    const QString root = dir("root");
    const QString folder = db()->new_group("F", "folder", {}, 500, 0);
    // This selection is kept in the info table, apart from the rows of groups and external
    // folders, and adding a root has to clear it as well.
    wm_DBInfo::shared_db()->save_info("1", "sel_all");
    wm_DBExternalFolders::shared_db()->new_external_folder(other, true, false, true, {});
    // The rows above were written straight to the database, so the tree has to be rebuilt before
    // it knows them.
    settle([&] { G->reload_groups(); });

    add_root(root);
    EXPECT_EQ("1,1", rows().value(root));
    EXPECT_EQ("0,0", rows().value(other));
    EXPECT_EQ("0", db()->query_sql("SELECT selected FROM groups WHERE guid = ?", {folder}).value(0).value(0));
    EXPECT_EQ("0", wm_DBInfo::shared_db()->load_info("sel_all"));
    EXPECT_EQ(QStringList({id(root)}), selected_ids());
    EXPECT_EQ(true, G->get_group_by_guid(id(root))->expanded());
}

TEST_F(ExternalFolders, VanishedSubfolderHandsSelectionToItsParent)
{
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString b = dir("root/A/B");
    const QString c = dir("root/A/B/C");
    add_root(root);
    EXPECT_EQ(QStringList({id(c)}), child_ids(id(b)));
    wm_Groups::set_group_selected(G->get_group_by_guid(id(root)), false);
    wm_Groups::set_group_selected(G->get_group_by_guid(id(c)), true);
    // Collapsed on purpose: when the selection moves up to A, the rescan has to expand the root
    // again so that the selected folder can be seen.
    wm_Groups::set_group_expanded(G->get_group_by_guid(id(root)), false);

    ASSERT_EQ(true, QDir(b).removeRecursively());
    const int groups_before = group_posts;
    rescan();
    EXPECT_EQ(groups_before + 1, group_posts);
    // B and C are both gone, so the selection climbs from C past B to A, the nearest folder that
    // still exists. A takes over the selection but stays collapsed.
    const QMap<QString, QString> expected = {{root, "0,1"}, {a, "1,0"}};
    EXPECT_EQ(expected, rows());
    EXPECT_EQ(QStringList({id(a)}), selected_ids());
    EXPECT_EQ(true, G->get_group_by_guid(id(root))->expanded());

    // Until a rescan removes its row, a vanished directory is left out.
    ASSERT_EQ(true, QDir(a).removeRecursively());
    // This builds the tree from the stored rows without rescanning the disk, which is why the row
    // of A outlives its entry in the tree.
    settle([&] { G->reload_groups_after_create_new_gropu(); });
    EXPECT_EQ(QStringList(), child_ids(id(root)));
    EXPECT_EQ(true, rows().contains(a));
    rescan();
    EXPECT_EQ(QStringList({root}), rows().keys());
}

TEST_F(ExternalFolders, MissingRootIsKeptAsUnavailable)
{
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString b = dir("root/A/B");
    add_root(root);
    wm_Groups::set_group_selected(G->get_group_by_guid(id(root)), false);
    wm_Groups::set_group_selected(G->get_group_by_guid(id(b)), true);
    EXPECT_EQ(true, ext(root)->available());

    // An unmounted disk: the directory is simply not there.
    const QString away = disk.path() + "/away";
    ASSERT_EQ(true, QDir().rename(disk.path() + "/root", away));
    const int groups_before = group_posts;
    rescan();
    EXPECT_EQ(groups_before + 1, group_posts);
    // Unlike a subfolder that vanished from a present root, the folders below a missing root keep
    // their rows. The tree merely stops showing them.
    EXPECT_EQ(QStringList({root, a, b}), rows().keys());
    ASSERT_NE(nullptr, ext(root));
    EXPECT_EQ(false, ext(root)->available());
    EXPECT_EQ(QStringList(), child_ids(id(root)));
    EXPECT_EQ(nullptr, G->get_group_by_guid(id(a)));
    EXPECT_EQ(true, G->has_external_groups());
    // The hidden folder's selection moved to the root the user can still see.
    EXPECT_EQ(QStringList({id(root)}), selected_ids());
    EXPECT_EQ("1,1", rows().value(root));
    EXPECT_EQ("0,0", rows().value(b));

    // Nothing changes while the disk stays away.
    const int ext_before = ext_posts;
    rescan();
    // The first rescan already recorded the root as unavailable, so this one finds no difference
    // and posts the external folders notification.
    EXPECT_EQ(ext_before + 1, ext_posts);

    ASSERT_EQ(true, QDir().rename(away, disk.path() + "/root"));
    rescan();
    EXPECT_EQ(true, ext(root)->available());
    // Once the directory is back, a rescan alone restores the root and its nested folders; the
    // user does not have to add it again.
    EXPECT_EQ(QStringList({id(a)}), child_ids(id(root)));
    EXPECT_EQ(QStringList({id(b)}), child_ids(id(a)));
}

TEST_F(ExternalFolders, RequestsDuringARunCauseExactlyOneMoreRun)
{
    add_root(dir("root"));
    // Drops the posts made while adding the root, so that the counts below belong to the requests
    // alone.
    ext_posts = group_posts = 0;

    G->refresh_external_folders();
    // The flag is set before the request returns, so the three calls that follow are sure to
    // arrive during a run.
    EXPECT_EQ(true, G->external_folders_updating());
    for (int i = 0; i < 3; ++i)
        G->refresh_external_folders();
    ASSERT_EQ(true, lumra_test::wait_until([&] { return ext_posts >= 2 && !G->external_folders_updating(); }));
    // Lets events that are already queued arrive, so a surplus post would show in the exact counts
    // below.
    lumra_test::drain_events();
    // One post for the run in progress and one for the single run that stands for all three later
    // requests.
    EXPECT_EQ(2, ext_posts);
    EXPECT_EQ(0, group_posts);
    EXPECT_EQ(false, G->external_folders_updating());
}

TEST_F(ExternalFolders, RootsAreFoundRemovedAndRenamed)
{
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString second = dir("second");
    add_root(root);
    add_root(second);

    // A is in the tree, but this lookup finds roots alone.
    EXPECT_EQ(nullptr, G->get_external_folder_by_key(a));
    ASSERT_NE(nullptr, G->get_external_folder_by_key(root));
    EXPECT_EQ(id(root), G->get_external_folder_by_key(root)->guid());
    // A key without its trailing slash finds the same object.
    EXPECT_EQ(G->get_external_folder_by_key(root), G->get_external_folder_by_key(root.chopped(1)));
    EXPECT_EQ(true, G->is_external_folder_root(root));
    EXPECT_EQ(false, G->is_external_folder_root(a));

    const auto roots = G->get_all_external_root_folders();
    ASSERT_EQ(2, roots.size());
    EXPECT_EQ(root, roots[0]->key());
    EXPECT_EQ(second, roots[1]->key());
    // The bookmark is the cleaned path as UTF-8, and cleanPath drops the slash that the key ends
    // with.
    EXPECT_EQ(QDir::cleanPath(root).toUtf8(), roots[0]->bookmark_data());

    // A relative path and a directory that does not exist are both refused with false. They are
    // called directly because add_root asserts success.
    EXPECT_EQ(false, G->add_external_folder("relative/path"));
    EXPECT_EQ(false, G->add_external_folder(disk.path() + "/missing"));

    // Removing a root forgets it and everything below it, never the disk.
    settle([&] { G->delete_external_folder(root); });
    EXPECT_EQ(QStringList({second}), rows().keys());
    EXPECT_EQ("1,1", rows().value(second));
    EXPECT_EQ(true, QFileInfo::exists(a));
    EXPECT_EQ(nullptr, G->get_external_folder_by_key(root));

    const QString renamed = disk.path() + "/renamed";
    ASSERT_EQ(true, QDir().rename(second, renamed));
    // The directory is renamed on disk first, then its row gets the new key. The new path is given
    // without a slash, and the answer is the key with one.
    EXPECT_EQ(renamed + "/", G->update_external_folder(second, renamed));
    EXPECT_EQ(QStringList({renamed + "/"}), rows().keys());
}

TEST_F(ExternalFolders, SymbolicLinksAreNeitherListedNorFollowed)
{
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString outside = dir("outside/X");
    // A link back to the root would make a following listing endless.
    ASSERT_EQ(true, QFile::link(root.chopped(1), a + "loop"));
    // This link leads to a real directory outside the root, which would turn up as a folder of the
    // root if links were followed.
    ASSERT_EQ(true, QFile::link(outside.chopped(1), root + "out"));

    add_root(root);
    EXPECT_EQ(QStringList({root, a}), rows().keys());
    EXPECT_EQ(QStringList({id(a)}), child_ids(id(root)));
    EXPECT_EQ(QStringList(), child_ids(id(a)));
}

TEST_F(ExternalFolders, WhatCountsAsAnAvailableDirectory)
{
    const QString real = dir("real");
    const QString link = disk.path() + "/link/";
    // The slash is chopped off because a link cannot be created under a name that ends in one.
    ASSERT_EQ(true, QFile::link(real.chopped(1), link.chopped(1)));
    QFile file(disk.path() + "/file");
    ASSERT_EQ(true, file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        QString path;
        bool available, plain;
    };
    // A directory counts as available when it can be used, even through a link, and as plain when
    // the path is itself a directory. The link's path ends in a slash, which makes the system
    // resolve it, and the plain check must still recognise the link.
    QList<Case> cases = {{real, true, true},
                         {real.chopped(1), true, true},
                         {link, true, false},
                         {disk.path() + "/file", false, false},
                         {disk.path() + "/missing/", false, false}};
    // Permissions do not bind the superuser, so this row needs another user.
    const QString locked = dir("locked");
    if (geteuid() != 0) {
        // Without read and search permission the directory cannot be listed, so it is unavailable,
        // yet it remains a plain directory.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        cases.append({locked, false, true});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(c.available, wm_ExternalFolder::directory_available(c.path));
        EXPECT_EQ(c.plain, wm_ExternalFolder::is_plain_directory(c.path));
    }
    // Gives the owner access again so that the temporary directory can be removed. The loop uses
    // EXPECT, so a failed row does not skip this.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ExternalFolders, TreeShapeAndWriteThrough)
{
    const QString folder = db()->new_group("F", "folder", {}, 500, 0);
    const QString root = dir("root");
    const QString a = dir("root/A");
    const QString b = dir("root/A/B");
    const QString second = dir("second");
    add_root(root);
    add_root(second);
    // Adding second left it selected. The stored state is now set by hand to B selected below a
    // collapsed root, which the next build has to open.
    db()->deselect_all_groups();
    wm_DBExternalFolders::shared_db()->update_external_folder_selected(b, true);
    wm_DBExternalFolders::shared_db()->update_external_folder_expanded(root, false);
    settle([&] { G->reload_groups(); });

    const QStringList top = top_ids();
    ASSERT_GE(top.size(), 4);
    // Just the end of the list is compared, since other entries stand before it. A separator
    // divides the user's own group from the external roots, which follow in the order they were
    // added.
    EXPECT_EQ(QStringList({folder, "-", id(root), id(second)}), top.mid(top.size() - 4));
    EXPECT_EQ(2, top.count("-"));
    // The selected folder's ancestors are expanded, in memory and stored.
    EXPECT_EQ(QStringList({id(b)}), selected_ids());
    EXPECT_EQ("0,1", rows().value(root));
    EXPECT_EQ("0,1", rows().value(a));
    EXPECT_EQ(true, G->get_group_by_guid(id(a))->expanded());

    const auto node = G->get_group_by_guid(id(a));
    EXPECT_EQ(QString("A"), node->title());
    EXPECT_EQ(QString("group_ext"), node->icon());
    EXPECT_EQ(QString("group_ext"), node->icon_name());
    EXPECT_EQ(false, node->can_delete());
    EXPECT_EQ(false, node->locked());
    // A sits below the root in the tree, but parent_guid() stays empty, so it cannot be used to
    // find an external folder's parent.
    EXPECT_EQ(QString(), node->parent_guid());

    // Sort type and current sheet are written through to the row. Title and icon are not taken
    // over, as the title is the directory's name, and the rank of second still reads 2 after 7 was
    // set.
    wm_Groups::set_group_sort_type(node, 3);
    wm_Groups::set_group_cur_sheet(node, id(a + "x.lumra"));
    wm_Groups::set_group_title(node, "renamed");
    wm_Groups::set_group_rank(G->get_group_by_guid(id(second)), 7);
    wm_Groups::set_group_icon(node, "star");
    EXPECT_EQ("3", row_value(a, "sort_type"));
    EXPECT_EQ(id(a + "x.lumra"), row_value(a, "sel_file"));
    EXPECT_EQ(QString("A"), node->title());
    EXPECT_EQ(QString("group_ext"), node->icon());
    EXPECT_EQ("2", row_value(second, "rank"));
}

TEST_F(ExternalFolders, GroupOperationsLeaveExternalFoldersAlone)
{
    const QString folder = db()->new_group("F", "folder", {}, 500, 0);
    const QString root = dir("root");
    const QString a = dir("root/A");
    add_root(root);
    const auto node_a = G->get_group_by_guid(id(a));
    const auto node_f = G->get_group_by_guid(folder);
    ASSERT_NE(nullptr, node_a);
    ASSERT_NE(nullptr, node_f);
    auto parent_of = [&](const QString &guid) {
        return db()->query_sql("SELECT parent_folder FROM groups WHERE guid = ?", {guid}).value(0).value(0);
    };

    bool reported = false;
    G->move_groups({folder}, node_a, 0, [&](const auto &) { reported = true; });
    EXPECT_EQ(false, reported);
    EXPECT_EQ(QString(), parent_of(folder));
    // Refused both ways: a group cannot move into an external folder, nor an external folder into
    // a group.
    EXPECT_EQ(false, G->update_parent(node_f, id(a), 1, false));
    EXPECT_EQ(false, G->update_parent(node_a, folder, 1, false));
    EXPECT_EQ(false, G->group_real_locked(id(a)));

    QString made;
    // An external folder cannot be the parent of a stored group, so the new group is made at the
    // top level instead.
    settle([&] { made = G->new_group("N", id(root), "folder"); });
    EXPECT_EQ(QString(), parent_of(made));
    // The request is still answered with a refresh, but both rows stay: external roots are removed
    // through delete_external_folder.
    settle([&] { G->delete_groups({id(root), id(a)}); });
    EXPECT_EQ(QStringList({root, a}), rows().keys());
    EXPECT_NE(QString("1"), wm_DBInfo::shared_db()->load_info("sel_trash"));
}

} // namespace
