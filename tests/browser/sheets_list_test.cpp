// The sheets list following the library model: which selection each refresh
// restores and hands to the editor (once), the row changes it applies one by
// one or by one reset, the placeholders and the loading spinner.

#include "browser/wm_empty_sheets_view.h"
#include "browser/wm_locked_sheets_view.h"
#include "lists_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace browser_test;

namespace {

class SheetsList : public Sheets
{
};

} // namespace

TEST_F(SheetsList, ARefreshSelectsWhatItAsksElseKeepsTheSelectionElseTakesTheFirstRow)
{
    open({work});
    // The first list of a group: its first sheet, handed on once.
    ASSERT_EQ(3, view->model()->rowCount());
    EXPECT_EQ(QList<QStringList>({{shown()[0]}}), owner.opened);

    // A reload naming a sheet selects it; one that names none keeps the
    // selection and opens nothing again.
    wait_refresh([&] { sheets()->reload_sheets_with_select(shown()[2]); });
    EXPECT_EQ(QStringList({shown()[2]}), view->selected_guids());
    EXPECT_EQ(2, owner.opened.size());
    wait_refresh([&] { sheets()->reload_sheets(false, QString(), QString(), false); });
    EXPECT_EQ(QStringList({shown()[2]}), view->selected_guids());
    EXPECT_EQ(2, owner.opened.size());

    // A guid no longer listed falls back to the first row.
    wait_refresh([&] { sheets()->reload_sheets_with_select(QStringLiteral("gone")); });
    EXPECT_EQ(QStringList({shown()[0]}), view->selected_guids());

    // Selecting the selected sheet again opens nothing; several sheets go whole.
    const int before = owner.opened.size();
    view->select_guids({shown()[0]});
    EXPECT_EQ(before, owner.opened.size());
    view->select_guids({shown()[0], shown()[1]});
    EXPECT_EQ(QStringList({shown()[0], shown()[1]}), owner.opened.last());
}

TEST_F(SheetsList, ThemeChangesAndResortsKeepTheSelectionWithoutOpeningItAgain)
{
    open({work});
    view->select_guids({shown()[1]});
    const int before = owner.opened.size();
    {
        ThemeScope dark(QStringLiteral("dark"));
        EXPECT_EQ(QStringList({shown()[1]}), view->selected_guids());
    }
    EXPECT_EQ(before, owner.opened.size());
    EXPECT_FALSE(view->no_click_sheet());
}

TEST_F(SheetsList, MusingSelectsNothingAndSearchNeverFocusesTheEditor)
{
    add_sheet(inbox, QStringLiteral("Inbox note"));
    open({QStringLiteral("musing")});
    EXPECT_TRUE(view->selected_guids().isEmpty());
    EXPECT_TRUE(view->cur_selected_sheets().value_or(QStringList()).isEmpty());

    // A new sheet asks for the editor's focus, two hops later...
    open({work});
    wait_refresh([&] { sheets()->reload_sheets(false, shown()[1], QString(), true); });
    ASSERT_TRUE(lumra_test::wait_until([&] { return owner.focus_editor == 1; }));
    // ...but never from search results.
    wm_NaviMgr::shared_mgr()->set_cur_group(QStringLiteral("search"));
    wait_refresh([&] { sheets()->open_groups({QStringLiteral("search")}, false); });
    wait_refresh([&] { sheets()->filter_by_keyword(QStringLiteral("budget")); });
    ASSERT_TRUE(view->for_search());
    ASSERT_EQ(1, view->model()->rowCount());
    wait_refresh([&] { sheets()->reload_sheets(false, QString(), QString(), true); });
    lumra_test::drain_events();
    lumra_test::drain_events();
    EXPECT_EQ(1, owner.focus_editor);
    EXPECT_FALSE(view->focus_editor());
}

// New Sheet right after a click on a group: the group's own load read the
// new sheet already and selected it without the focus; the New Sheet's load
// then found the selection standing and left the keys in the list.
TEST_F(SheetsList, ANewSheetSelectedByAnEarlierLoadStillGetsTheEditorTheKeys)
{
    open({work});
    const QString made = shown()[1];
    wait_refresh([&] { sheets()->reload_sheets(false, made, QString(), false); });
    ASSERT_EQ(QStringList({made}), view->selected_guids());
    lumra_test::drain_events();
    lumra_test::drain_events();
    ASSERT_EQ(0, owner.focus_editor);
    wait_refresh([&] { sheets()->reload_sheets(true, made, QString(), true); });
    EXPECT_TRUE(lumra_test::wait_until([&] { return owner.focus_editor == 1; })) << "the keys stay in the list";
    EXPECT_FALSE(view->focus_editor());
}

TEST_F(SheetsList, ASyncedSelectedSheetIsOpenedAgainAnUnselectedOneIsNot)
{
    open({work});
    const int before = owner.opened.size();
    auto *nc = wm_NotificationCenter::shared_center();
    nc->post(WM_SINGLESHEET_SYNCED_NOTIFICATION, sheets(), {{QStringLiteral("guid"), shown()[2]}});
    EXPECT_EQ(before, owner.opened.size());
    nc->post(WM_SINGLESHEET_SYNCED_NOTIFICATION, sheets(), {{QStringLiteral("guid"), shown()[0]}});
    ASSERT_EQ(before + 1, owner.opened.size());
    EXPECT_EQ(QStringList({shown()[0]}), owner.opened.last());
    // The synced list is used once: the same selection again opens nothing.
    view->table_selection_changed();
    EXPECT_EQ(before + 1, owner.opened.size());
}

TEST_F(SheetsList, RowChangesAreAppliedOneByOneAndAMismatchResetsOnce)
{
    open({work});
    QSignalSpy removed(view->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(view->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(view->model(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(view->model(), &QAbstractItemModel::modelReset);
    // Trashing one sheet removes its row alone.
    const QString gone = shown()[1];
    view->select_guids({gone});
    wait_refresh([&] { sheets()->trash_sheets({sheets()->sheet_by_guid(gone)}); });
    EXPECT_EQ(1, removed.count());
    EXPECT_EQ(0, reset.count());
    EXPECT_FALSE(shown().contains(gone));
    EXPECT_EQ(shown(), sheets()->get_sheet_guid_list());
    // Each row is found where it stands, the first few by a scan, the rest
    // from the rows' map; the row that left is found nowhere.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < shown().size(); ++i)
            EXPECT_EQ(i, view->model()->row_of(shown()[i]));
        EXPECT_EQ(-1, view->model()->row_of(gone));
    }
    // The neighbour is selected and the cards are rebuilt 0.25 s later.
    EXPECT_EQ(1, view->selected_guids().size());
    view->flush_delayed_work();

    // A move reported by the model moves the row.
    const QStringList before = shown();
    wait_refresh([&] { sheets()->move_sheets({before[1]}, qint64(0)); });
    EXPECT_EQ(shown(), sheets()->get_sheet_guid_list());
    EXPECT_EQ(QStringList({before[1], before[0]}), shown());
    EXPECT_EQ(0, reset.count());
    EXPECT_GE(moved.count() + removed.count() + inserted.count(), 2);

    // Index sets that do not fit the rows: one reset, the rows still right.
    wm_NotificationCenter::shared_center()->post(
        WM_SHEETS_REFRESHED_NOTIFICATION, sheets(),
        {{QStringLiteral("del"), QVariant::fromValue(wm_IndexSet{7})}});
    EXPECT_EQ(1, reset.count());
    EXPECT_EQ(shown(), sheets()->get_sheet_guid_list());
    wm_NotificationCenter::shared_center()->post(
        WM_SHEETS_REFRESHED_NOTIFICATION, sheets(),
        {{QStringLiteral("mov"), QVariant::fromValue(QList<wm_SheetChange>{{0, 5}})}});
    EXPECT_EQ(2, reset.count());
}

TEST_F(SheetsList, PlaceholdersForNoRowsLockedGroupsAndLoading)
{
    // A group without sheets: the empty placeholder, nothing handed on.
    const QString empty_group = add_group(QStringLiteral("Empty"), {}, 503);
    reload();
    open({empty_group});
    EXPECT_TRUE(view->empty_view()->isVisible());
    EXPECT_FALSE(view->locked_view()->isVisible());
    EXPECT_EQ(QStringList(), owner.opened.last());

    // Every selected group locked: the lock card, whose click asks to unlock.
    db()->query_sql(QStringLiteral("UPDATE groups SET locked = 1 WHERE guid IN (?, ?)"), {personal, empty_group});
    reload();
    open({personal, empty_group});
    EXPECT_TRUE(view->locked_view()->isVisible());
    EXPECT_FALSE(view->empty_view()->isVisible());
    const QRect card = view->locked_view()->card_rect();
    QTest::mouseClick(view->locked_view(), Qt::LeftButton, {}, card.bottomRight() + QPoint(5, 40));
    EXPECT_TRUE(owner.calls.isEmpty());
    QTest::mouseClick(view->locked_view(), Qt::LeftButton, {}, card.center());
    EXPECT_EQ(QStringList({QStringLiteral("unlock")}), owner.calls);

    // The spinner waits 0.2 s and a list that arrives first cancels it.
    wm_NotificationCenter::shared_center()->post(WM_START_LOADING_SHEETS, sheets());
    EXPECT_TRUE(view->loading_pending());
    EXPECT_FALSE(view->loading_view()->isVisible());
    open({work});
    EXPECT_FALSE(view->loading_pending());
    EXPECT_FALSE(view->loading_view()->isVisible());
}

