// The groups tree's context menu and commands, against a real store: sort,
// move to the trash, put back, empty the trash, erase and hide, with their
// alerts, store rows and sync requests; the items each target offers.

#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser_fixture.h"
#include "store/wm_db_info.h"

#include <QAction>
#include <QMenu>

using namespace browser_test;

namespace {

class Commands : public TreeLibrary
{
protected:

    // The command's target as a right click leaves it: the row marked, the
    // selection as it was.
    void target(const QString &guid)
    {
        gv->refresh_groups(false);
        gv->set_clicked_row(gv->row_of_guid(guid));
        ASSERT_GE(gv->clicked_row(), 0) << guid.toStdString();
    }

    void wait_reload()
    {
        bool done = false;
        tree()->reload_groups([&] { done = true; });
        ASSERT_TRUE(lumra_test::wait_until([&] { return done; }));
        lumra_test::drain_events();
    }
    QStringList visible_items()
    {
        gv->menu_needs_update(gv->context_menu());
        QStringList out;
        for (QAction *a : gv->context_menu()->actions()) {
            if (a->isVisible() && !a->isSeparator())
                out.append(a->objectName());
        }
        return out;
    }
};

TEST_F(Commands, SortingStoresTheOrderExceptForVirtualAndTrashedEntries)
{
    const quint64 before = group_syncs();
    target(work);
    gv->sort_title();
    EXPECT_EQ(QStringLiteral("1"), col(work, "sort_type"));
    EXPECT_EQ(before + 1, group_syncs());

    for (const QString id : {QStringLiteral("all"), QStringLiteral("fav")}) {
        target(id);
        gv->sort_creation();
        EXPECT_EQ(2, tree()->get_group_by_guid(id)->sort_type()) << id.toStdString();
    }
    EXPECT_EQ(before + 1, group_syncs());
}

TEST_F(Commands, MovingNestedGroupsToTheTrashTakesTheOuterOneAndLeavesLockedOnes)
{
    const QString locked = add_group(QStringLiteral("Secret"), {}, 503);
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {locked});
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(work), true);
    gv->select_guids({work, notes, locked});
    target(work);
    const quint64 before = group_syncs();
    gv->del_group();
    ASSERT_EQ(1, open_alerts());
    ASSERT_TRUE(answer_alert(true));
    ASSERT_TRUE(lumra_test::wait_until([&] { return group_syncs() > before; }));
    EXPECT_EQ(QStringLiteral("1"), col(work, "parent_folder"));
    EXPECT_EQ(work, col(notes, "parent_folder")) << "the subgroup travels inside its parent";
    EXPECT_EQ(QString(), col(locked, "parent_folder"));
    EXPECT_EQ(QString(), col(work, "original_parent"));
}

TEST_F(Commands, CancellingTheAlertChangesNothing)
{
    target(personal);
    gv->del_group();
    ASSERT_TRUE(answer_alert(false));
    lumra_test::drain_events();
    EXPECT_EQ(QString(), col(personal, "parent_folder"));
}

TEST_F(Commands, TheGroupSelectedAfterADeletionIsANeighbourOrTheParent)
{
    const QString n2 = add_group(QStringLiteral("Notes 2"), work, 502);
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(work), true);
    gv->refresh_groups(false);
    // The last of several subgroups: the one before it.
    target(n2);
    EXPECT_EQ(notes, gv->group_to_select_after_delete()->guid());
    // The first: the next one.
    target(notes);
    EXPECT_EQ(n2, gv->group_to_select_after_delete()->guid());
    // The only subgroup: its parent.
    target(notes);
    gv->del_group();
    answer_alert(false);
    db()->query_sql(QStringLiteral("UPDATE groups SET parent_folder = '' WHERE guid = ?"), {n2});
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(work), true);
    target(notes);
    EXPECT_EQ(work, gv->group_to_select_after_delete()->guid());
    // A top-level group: the entry after it; the last one: the one before.
    target(personal);
    EXPECT_EQ(n2, gv->group_to_select_after_delete()->guid());
}

TEST_F(Commands, PuttingBackIntoATrashedParentGoesToTheTopLevel)
{
    tree()->update_parent(tree()->get_group_by_guid(work), QStringLiteral("1"), 600, true);
    tree()->update_parent(tree()->get_group_by_guid(notes), QStringLiteral("1"), 601, true);
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(QStringLiteral("1")), true);
    target(notes);
    const quint64 before = group_syncs();
    gv->put_back();
    EXPECT_EQ(0, open_alerts()) << "no confirmation for putting back";
    ASSERT_TRUE(lumra_test::wait_until([&] { return group_syncs() > before; }));
    EXPECT_EQ(QString(), col(notes, "parent_folder"));
    EXPECT_EQ(QStringLiteral("1"), col(notes, "selected"));
}

TEST_F(Commands, EraseNeedsEveryGroupInTheTrash)
{
    tree()->update_parent(tree()->get_group_by_guid(personal), QStringLiteral("1"), 600, true);
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(QStringLiteral("1")), true);
    gv->refresh_groups(false);
    // A group outside the trash among the targets: no alert, nothing erased.
    gv->erase_groups({tree()->get_group_by_guid(personal), tree()->get_group_by_guid(work)});
    EXPECT_EQ(0, open_alerts());

    target(personal);
    const quint64 before = group_syncs();
    gv->erase();
    ASSERT_TRUE(answer_alert(true));
    ASSERT_TRUE(lumra_test::wait_until([&] { return group_syncs() > before; }));
    EXPECT_TRUE(col(personal, "need_sync") == QStringLiteral("<gone>") || col(personal, "need_sync").toInt() < 0);
}

TEST_F(Commands, EmptyingTheTrashFromItsOwnMenuKeepsTheTrashSelected)
{
    tree()->update_parent(tree()->get_group_by_guid(personal), QStringLiteral("1"), 600, true);
    wait_reload();
    target(QStringLiteral("1"));
    const quint64 before = trash_syncs();
    gv->empty_trash();
    ASSERT_TRUE(answer_alert(true));
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return trash_syncs() > before; }));
    EXPECT_EQ(QStringLiteral("1"), wm_DBInfo::shared_db()->load_info(QStringLiteral("sel_trash")));
}

TEST_F(Commands, HidingTheFavouritesOrTheGuideTurnsTheirSettingOff)
{
    target(QStringLiteral("fav"));
    gv->hide_group();
    EXPECT_FALSE(wm_Options::shared_options()->show_fav());
    EXPECT_TRUE(wm_Options::shared_options()->show_introduction());
    target(QStringLiteral("2"));
    gv->hide_group();
    EXPECT_FALSE(wm_Options::shared_options()->show_introduction());
    // Each change rebuilds the tree in the background: let it finish.
    wait_reload();
}

TEST_F(Commands, ARightClickMarksItsRowAndLeavesTheSelection)
{
    gv->select_guids({work});
    const QRect r = gv->outline()->visualRect(gv->model()->index_of_guid(personal));
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), gv->outline()->viewport()->mapToGlobal(r.center()),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(gv->outline()->viewport(), &press);
    gv->context_menu()->hide();
    EXPECT_EQ(QStringList{work}, gv->selected_guids());
    // The command applies to the marked row alone; the mark outlives the
    // menu's closing until the command ran.
    EXPECT_EQ(gv->row_of_guid(personal), gv->clicked_row());
    ASSERT_EQ(1, gv->get_will_apply_groups(true).size());
    EXPECT_EQ(personal, gv->get_will_apply_groups(true).first()->guid());
    ASSERT_TRUE(lumra_test::wait_until([&] { return gv->clicked_row() < 0; }));
}

// The menu's target is kept as a row number. A sync's answer rebuilt the tree
// while the menu was open, with a group now above the clicked one: the
// command chosen then (Move to Trash, Lock, Export) acted on whichever group
// had moved into that row.
TEST_F(Commands, ARebuildUnderAnOpenMenuKeepsItsTarget)
{
    const QRect r = gv->outline()->visualRect(gv->model()->index_of_guid(personal));
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), gv->outline()->viewport()->mapToGlobal(r.center()),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(gv->outline()->viewport(), &press);
    const int clicked = gv->clicked_row();
    ASSERT_EQ(gv->row_of_guid(personal), clicked);

    add_group(QStringLiteral("Arrived"), {}, 500);
    reload();
    gv->refresh_groups(false);
    ASSERT_NE(clicked, gv->row_of_guid(personal)) << "the rebuild moved no row";
    EXPECT_EQ(gv->row_of_guid(personal), gv->clicked_row());
    ASSERT_EQ(1, gv->get_will_apply_groups(true).size());
    EXPECT_EQ("Personal", gv->get_will_apply_groups(true).first()->title().toStdString());
    gv->context_menu()->hide();
}

TEST_F(Commands, ContextMenuItemsPerTarget)
{
    tree()->update_parent(tree()->get_group_by_guid(notes), QStringLiteral("1"), 600, true);
    wait_reload();
    gv->outline()->setExpanded(gv->model()->index_of_guid(QStringLiteral("1")), true);
    gv->refresh_groups(false);
    struct Case
    {
        QString target;
        QStringList items;
    };
    const QList<Case> cases = {
        {personal,
         {"menu_new_sibling_group", "menu_new_subgroup", "edit_group", "sort_group", "menu_lock_folder",
          "group_statistics", "group_export", "del_group"}},
        {QStringLiteral("0"), {"sort_group", "group_statistics", "group_export"}},
        {QStringLiteral("1"), {"clean_trash"}},
        {notes, {"put_back", "erase"}},
        {QStringLiteral("fav"), {"hide"}},
        {QStringLiteral("all"), {}},
    };
    for (const Case &c : cases) {
        target(c.target);
        EXPECT_EQ(c.items, visible_items()) << c.target.toStdString();
    }
    // No row: a new group or an external folder.
    gv->set_clicked_row(-1);
    EXPECT_EQ((QStringList{"new_group", "menu_add_external_folder"}), visible_items());
    // Every item is named by its title key.
    EXPECT_NE(nullptr, gv->menu_action(QStringLiteral("sort_title")));
    EXPECT_NE(nullptr, gv->menu_action(QStringLiteral("export_to_lumra")));
}

} // namespace
