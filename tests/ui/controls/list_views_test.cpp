/*
 * Checks how the list views treat trackpad and mouse input. The swipe tracker is fed hand-made
 * gesture steps and answers, step by step, whether the event should go on as a scroll and whether
 * the library should be shown or hidden. The table and the outline get synthetic clicks on their
 * viewports, since that is the widget that receives mouse events in a Qt item view. The outline
 * test also replaces the application-wide answer to whether the program is in front, and has to
 * clear it again.
 */
#include "controls_test_support.h"
#include "platform/wm_app_state.h"
#include "ui/controls/wm_list_mouse.h"
#include "ui/controls/wm_outline_view.h"
#include "ui/controls/wm_swipe_tracker.h"
#include "ui/controls/wm_table_view.h"

#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using P = wm_SwipeTracker::Phase;

TEST(Swipe, HorizontalGesturesAskToShowOrHideTheLibrary)
{
    struct Step
    {
        P phase;
        // Movement since the previous step, not a running total.
        double dx, dy;
    };
    struct Case
    {
        const char *name;
        QList<Step> steps;
        // Empty means no request, true asks to show the library and false to hide it.
        std::optional<bool> request;
        bool last_change_scrolls;
    };
    // The limit is 100 and includes it: 60 + 40 asks, 99 does not, -100 asks to hide. The
    // direction is settled early: 10 against 50 makes a scroll, so the later total of 100 sideways
    // asks for nothing, while the tie of 30 against 30 already counts as sideways and 30 + 80 =
    // 110 asks.
    const QList<Case> cases = {
        {"right 100", {{P::Began, 0, 0}, {P::Changed, 60, 0}, {P::Changed, 40, 0}, {P::Ended, 0, 0}}, true, false},
        {"right 99", {{P::Began, 0, 0}, {P::Changed, 99, 0}, {P::Ended, 0, 0}}, std::nullopt, false},
        {"left 100", {{P::Began, 0, 0}, {P::Changed, -100, 0}, {P::Ended, 0, 0}}, false, false},
        // Starts vertical: stays a scroll even when the sideways part grows.
        {"vertical first",
         {{P::Began, 0, 0}, {P::Changed, 10, 50}, {P::Changed, 90, 70}, {P::Ended, 0, 0}},
         std::nullopt,
         true},
        // Turned horizontal: stays a swipe when the vertical part grows.
        {"swipe then vertical",
         {{P::Began, 0, 0}, {P::Changed, 30, 30}, {P::Changed, 80, 400}, {P::Ended, 0, 0}},
         true,
         false},
        {"cancelled", {{P::Began, 0, 0}, {P::Changed, 150, 0}, {P::Cancelled, 0, 0}, {P::Ended, 0, 0}}, std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        wm_SwipeTracker t;
        std::optional<bool> request;
        // Starts at true, so an expected false proves that a Changed step really held the event
        // back.
        bool scrolls = true;
        for (const Step &s : c.steps) {
            const auto r = t.feed(s.phase, s.dx, s.dy);
            if (s.phase == P::Changed)
                scrolls = r.pass_on;
            // Tests whether there is an answer, not what it is; a request to hide holds false and
            // must be kept too.
            if (r.show_library)
                request = r.show_library;
        }
        EXPECT_EQ(request, c.request) << c.name;
        EXPECT_EQ(scrolls, c.last_change_scrolls) << c.name;
        // A sum left over from one gesture would count towards the next.
        EXPECT_EQ(t.cur_sum(), 0.0) << c.name;
    }
}

namespace {

struct TableSpy : wm_TableViewDelegate
{
    int doubles = 0;
    QList<bool> requests;
    void table_view_double_clicked(wm_TableView *) override { ++doubles; }
    void table_view_show_hide_library(bool show) override { requests.append(show); }
};

} // namespace

TEST(TableView, ClicksOutsideRowsKeepTheSelectionAndDoubleClicksReportOnce)
{
    QStandardItemModel model(3, 1);
    wm_TableView view;
    view.setModel(&model);
    view.resize(200, 300);
    TableSpy spy;
    view.set_action_delegate(&spy);
    view.show();
    view.selectRow(1);
    const QPoint below(20, view.viewport()->height() - 5);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, below);
    // With nothing selected, value(0) yields an invalid index whose row is -1, so a lost selection
    // fails the check instead of crashing.
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 1);

    const QPoint row0 = view.visualRect(model.index(0, 0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row0);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 0);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, row0);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, row0);
    // Read after the release, so a second report made on release would be caught.
    EXPECT_EQ(spy.doubles, 1);
    // A third click is a plain press again.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row0);
    EXPECT_EQ(spy.doubles, 1);
}

// A right click opens the list's menu (on a row, that row selected first);
// while another application is in front it does nothing at all.
TEST(OutlineView, RightClickOpensTheMenuOnlyWithLumraInFront)
{
    QStandardItemModel model(2, 1);
    wm_OutlineView view;
    view.setModel(&model);
    view.resize(200, 300);
    QMenu menu;
    menu.addAction("New group");
    view.set_menu(&menu);
    view.show();
    const QPoint row1 = view.visualRect(model.index(1, 0)).center();
    const struct
    {
        const char *name;
        bool in_front;
        QPoint at;
        // -1 when the click hit no row. A row hit in the background is still the clicked row, 1,
        // while the selection stays at 0 and no menu opens.
        int clicked_row;
        int selected_row;
    } cases[] = {
        {"empty space, in front", true, {20, 250}, -1, 0},
        {"a row, in front", true, row1, 1, 1},
        {"empty space, in the background", false, {20, 250}, -1, 0},
        {"a row, in the background", false, row1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to row 0 each time, so a selected row 1 can only come from this turn's click.
        view.setCurrentIndex(model.index(0, 0));
        wm_AppState::set_active_answer([&] { return c.in_front; });
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, c.at);
        // The lambda refers to this turn's c, so it must not stay installed once the turn is over.
        wm_AppState::set_active_answer({});
        EXPECT_EQ(c.clicked_row, view.clicked_row());
        EXPECT_EQ(c.selected_row, view.currentIndex().row());
        EXPECT_EQ(c.in_front, menu.isVisible());
        // A menu left open would make the next case's visibility check meaningless.
        menu.close();
    }
}
