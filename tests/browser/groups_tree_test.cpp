// The groups tree: rows and selection kinds, collapse, reload with the saved
// scroll position, the rescan rule, theme reloads, the search row, the sync
// mark, layout and the group cells.

#include "browser/wm_external_root_folder_row.h"
#include "browser/wm_group_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser_fixture.h"
#include "platform/wm_app_lifecycle.h"
#include "store/wm_db_info.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/controls/wm_scroll_view.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

using namespace browser_test;

namespace {

class Selections : public QObject, public wm_GroupsViewDelegate
{
public:
    QList<QStringList> calls;
    void groups_view_selected_groups(const QStringList &ids, bool) override { calls.append(ids); }
};

class Tree : public TreeLibrary
{
protected:
    void SetUp() override
    {
        TreeLibrary::SetUp();
        gv->set_action_delegate(&sel);
    }

    QModelIndex row(const QString &guid) { return gv->model()->index_of_guid(guid); }
    void click(const QString &guid, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QRect r = gv->outline()->visualRect(row(guid));
        ASSERT_TRUE(r.isValid()) << guid.toStdString();
        QTest::mouseClick(gv->outline()->viewport(), Qt::LeftButton, mods, r.center());
        lumra_test::drain_events();
    }
    QStringList top_ids()
    {
        QStringList ids;
        for (const wm_GroupPtr &g : gv->model()->top_groups())
            ids.append(g->guid());
        return ids;
    }

    Selections sel;
};

TEST_F(Tree, TopLevelRowsInTheModelsOrderWithSeparatorRowsThatCannotBeSelected)
{
    EXPECT_EQ((QStringList{"search", "all", "musing", "fav", "2", "1", "-", "0", work, personal}), top_ids());
    const QModelIndex sep = row(QStringLiteral("-"));
    EXPECT_EQ(wm_GroupView::kSeparatorHeight, gv->outline()->visualRect(sep).height());
    EXPECT_EQ(wm_GroupView::kRowHeight, gv->outline()->visualRect(row(work)).height());
    EXPECT_FALSE(gv->model()->flags(sep) & Qt::ItemIsSelectable);
    const QStringList before = gv->selected_guids();
    click(QStringLiteral("-"));
    EXPECT_EQ(before, gv->selected_guids());
}

TEST_F(Tree, SingleSelectionEntriesStandAloneAndUserGroupsGoTogether)
{
    click(work);
    click(personal, Qt::ControlModifier);
    EXPECT_EQ((QStringList{work, personal}), gv->selected_guids());

    click(QStringLiteral("all"));
    EXPECT_EQ(QStringList{"all"}, gv->selected_guids());

    click(personal, Qt::ControlModifier);
    EXPECT_EQ(QStringList{personal}, gv->selected_guids());
    // The selection is what the pane hears, and what the model stores.
    EXPECT_EQ(QStringList{personal}, sel.calls.last());
    EXPECT_EQ(QStringLiteral("1"), col(personal, "selected"));
    EXPECT_EQ(QStringLiteral("0"), wm_DBInfo::shared_db()->load_info(QStringLiteral("sel_all")));
}

TEST_F(Tree, CollapsingForgetsTheSelectionOfHiddenDescendants)
{
    gv->outline()->setExpanded(row(work), true);
    click(notes);
    EXPECT_EQ(QStringLiteral("1"), col(notes, "selected"));
    gv->outline()->setExpanded(row(work), false);
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("0"), col(notes, "selected"));
    EXPECT_EQ(QStringLiteral("0"), col(work, "expanded"));
    EXPECT_TRUE(gv->selected_guids().isEmpty());
}

TEST_F(Tree, AReloadAppliesTheSavedScrollPositionOnlyWhenItFits)
{
    // Enough groups to scroll.
    for (int i = 0; i < 40; ++i)
        add_group(QStringLiteral("G%1").arg(i), {}, 600 + i);
    reload();
    // Nothing selected, so the reload scrolls no selection into view.
    for (const wm_GroupPtr &g : gv->model()->top_groups())
        g->set_selected(false);
    const double height = gv->scrollview()->document_height();
    ASSERT_GT(height, 500);
    struct Case
    {
        QString stored;
        int expect;
    };
    const QList<Case> cases = {
        {wm_ScrollView::point_text(120, height), 120},
        {wm_ScrollView::point_text(300, height + 1), 0},
        {QString(), 0},
    };
    for (const Case &c : cases) {
        gv->outline()->verticalScrollBar()->setValue(0);
        wm_DBInfo::shared_db()->save_info(c.stored, QStringLiteral("groups_scroll_pos"));
        gv->refresh_groups(false);
        EXPECT_EQ(c.expect, gv->outline()->verticalScrollBar()->value()) << c.stored.toStdString();
    }
}

TEST_F(Tree, ARescanLeavesAnUndisturbedTreeAloneAndAnEmptySelectionIsReported)
{
    click(work);
    const qsizetype calls = sel.calls.size();
    gv->refresh_groups(true);
    EXPECT_EQ(calls, sel.calls.size());
    EXPECT_EQ(QStringList{work}, gv->selected_guids());

    // A reload that finds nothing selected tells the pane: an empty list.
    for (const wm_GroupPtr &g : gv->model()->top_groups())
        g->set_selected(false);
    gv->refresh_groups(false);
    EXPECT_EQ(QStringList{}, sel.calls.last());
}

TEST_F(Tree, AThemeChangeRebuildsRowsWithoutReopeningSheets)
{
    click(work);
    const qsizetype calls = sel.calls.size();
    {
        ThemeScope dark(QStringLiteral("dark"));
        EXPECT_EQ(calls, sel.calls.size());
        EXPECT_EQ(QStringList{work}, gv->selected_guids());
    }
}

// The list follows a reload of the tree that comes while the window is
// frozen (a long paste) once it thaws: a group locked meanwhile hides its
// sheets then, not when another group is chosen.
TEST_F(Tree, ALockArrivingWhileFrozenReachesTheListWhenItThaws)
{
    click(work);
    const qsizetype calls = sel.calls.size();
    gv->freeze(true);
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid = ?"), {work});
    reload();
    gv->refresh_groups(false);
    EXPECT_EQ(calls, sel.calls.size()) << "nothing is listed while frozen";
    gv->freeze(false);
    ASSERT_EQ(calls + 1, sel.calls.size());
    EXPECT_EQ(QStringList{work}, sel.calls.last());
    gv->freeze(true);
    gv->freeze(false);
    EXPECT_EQ(calls + 1, sel.calls.size()) << "a thaw with nothing missed lists nothing";
}

// A reload that moves the shown group to another row (a group added above
// it, as a sync's answer brings one) leaves the list alone: it listed the
// group again, which selected the group's stored sheet over the one just made
// and took the editor back to it.
TEST_F(Tree, AReloadThatOnlyMovesTheShownGroupsRowDoesNotListItAgain)
{
    click(work);
    const qsizetype calls = sel.calls.size();
    const int was = gv->row_of_guid(work);
    add_group(QStringLiteral("Archive"), {}, 1, QStringLiteral("icon-02"));
    // Made here, a group takes the selection; one a sync brings does not.
    db()->query_sql(QStringLiteral("UPDATE groups SET selected = (guid = ?)"), {work});
    reload();
    ASSERT_EQ(was + 1, gv->row_of_guid(work)) << "the row above was not added";
    EXPECT_EQ(QStringList{work}, gv->selected_guids());
    EXPECT_EQ(calls, sel.calls.size());
}

TEST_F(Tree, SearchRowShowsTheBoxAndEscapeOrQuitRestoresTheFormerSelection)
{
    click(work);
    gv->show_search();
    lumra_test::drain_events();
    EXPECT_TRUE(gv->searching());
    EXPECT_EQ(QStringList{"search"}, gv->selected_guids());
    gv->search_view()->search_field()->setText(QStringLiteral("plan"));
    gv->search_view()->search_text();
    EXPECT_EQ(QStringLiteral("plan"), sheets()->cur_keyword());
    // A reload of the tree (a sync's list arriving) keeps the search, the
    // list untouched.
    const qsizetype calls = sel.calls.size();
    reload();
    EXPECT_TRUE(gv->searching());
    EXPECT_EQ(QStringList{"search"}, gv->selected_guids());
    EXPECT_EQ(calls, sel.calls.size());

    // Quitting during a search stores the selection from before it.
    wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION);
    EXPECT_EQ(QStringLiteral("1"), col(work, "selected"));

    gv->show_search();
    gv->close_search();
    EXPECT_EQ(QStringList{work}, gv->selected_guids());
    EXPECT_FALSE(gv->searching());
    EXPECT_EQ(QString(), gv->search_view()->search_field()->text());
}

TEST_F(Tree, SyncMarkFollowsTransfersAndAFailureStaysUntilAGoodResult)
{
    auto *navi = wm_NaviMgr::shared_mgr();
    auto mark = [&] { return gv->cloud_view() != nullptr; };
    gv->nc_downloading_start();
    EXPECT_TRUE(mark());
    gv->nc_uploading_start();
    gv->nc_downloading_end();
    EXPECT_TRUE(mark());
    gv->nc_uploading_end();
    EXPECT_FALSE(mark());

    navi->set_api_last_err(true);
    gv->nc_sync_result_updated();
    EXPECT_TRUE(mark());
    gv->nc_downloading_start();
    gv->nc_downloading_end();
    EXPECT_TRUE(mark()) << "a failure mark stays through transfers";
    navi->set_api_last_err(false);
    gv->nc_sync_result_updated();
    EXPECT_FALSE(mark());

    // The mark sits beside the second row, 40 points inside the right edge.
    gv->nc_uploading_start();
    const QRect second = gv->outline()->visualRect(gv->model()->index(1, 0));
    EXPECT_EQ(gv->width() - 40, gv->cloud_view()->x());
    EXPECT_EQ(second.y() + (second.height() - 15) / 2, gv->cloud_view()->y());
}

TEST_F(Tree, LayoutWaitsForTheViewToBeShownInsteadOfPolling)
{
    wm_GroupsView hidden;
    hidden.resize(300, 400);
    hidden.refresh_groups(false);
    hidden.place_controls();
    EXPECT_TRUE(hidden.layout_pending_show());
    hidden.show();
    lumra_test::drain_events();
    EXPECT_FALSE(hidden.layout_pending_show());
    EXPECT_EQ(QRect(5, 40, 300 - 12, 25), hidden.btn_new()->geometry());
    EXPECT_EQ(300 - 5, hidden.scrollview()->width());
    // The search box lies over the first row once shown.
    hidden.show_search();
    const QRect row0 = hidden.outline()->visualRect(hidden.model()->index(0, 0));
    EXPECT_EQ(row0.y() + 1, hidden.search_view()->y());
}

TEST_F(Tree, CellsPlaceIconAndTitleAndCutLongTitles)
{
    wm_GroupView *d = gv->row_delegate();
    d->place_controls_with_width(300);
    const wm_GroupPtr plain = wm_Group::init_with_guid("g", "A title", {}, {}, 1, 0, true, false, false, {}, 0, {},
                                                       false);
    const auto l = d->layout_for(*plain, 14, 0, 27);
    EXPECT_EQ(QRectF(14 + 24, 4, 300 - 25 - 14 - 5, 20), l.title) << "no icon: the title at 24, the cell's width less 5";
    const wm_GroupPtr with_icon = wm_Group::init_with_guid("h", "A title", {}, {}, 1, 0, true, false, false,
                                                           "icon-01", 0, {}, false);
    const auto li = d->layout_for(*with_icon, 14, 0, 27);
    EXPECT_EQ(QRectF(14 + 6, 6, 16, 16), li.icon);
    EXPECT_EQ(300 - 25 - 14 - 16 - 5, li.title.width());

    // The title's rectangle starts 23 points into the cell.
    const QRect r = gv->get_group_text_rect(tree()->get_group_by_guid(work));
    EXPECT_EQ(gv->outline()->visualRect(row(work)).x() + 23, r.x());
    EXPECT_TRUE(gv->get_group_text_rect(wm_Group::init_with_guid("nope", "x", {}, {}, 1, 0, true, false, false, {}, 0,
                                                                 {}, false))
                    .isNull());
}

} // namespace

namespace {

TEST(ExternalRootFolderRow, SelectionColoursTheRowAndMarksItsFolderViews)
{
    wm_ExternalRootFolderRow row;
    auto *folder = new wm_ExternalRootFolderView(&row);
    row.set_selected(true);
    row.set_emphasized(true);
    EXPECT_TRUE(folder->selected());
    EXPECT_TRUE(folder->emphasized());
    EXPECT_EQ(wm_Colors::shared_color()->sheet_card_selected_focused_background(), row.background_color());
    row.set_selected(false);
    EXPECT_FALSE(folder->selected());
    EXPECT_EQ(QColor(Qt::transparent), row.background_color());
}

} // namespace

// A tree read from the store before a click on another group, and shown
// after it (a sync's reload on its way), took the selection back to the
// group chosen before and listed that one again.
TEST_F(Tree, ATreeReadBeforeAClickOnAnotherGroupKeepsTheClickedOne)
{
    click(work);
    tree()->load_groups(true, {}, false);
    // Its publication waits on this thread while the user clicks.
    tree()->wait_for_loads();
    click(personal);
    for (int round = 0; round < 2; ++round) {
        tree()->wait_for_loads();
        lumra_test::drain_events();
    }
    EXPECT_EQ(QStringList{personal}, gv->selected_guids());
    EXPECT_EQ(QStringList{personal}, sel.calls.last());
}
