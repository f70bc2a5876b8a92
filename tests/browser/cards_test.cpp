// Sheet cards and the list's placeholders: summary marks and lines, flags
// and hover offers by place, colours by state, the hover growth, the list
// model, the empty and loading views.

#include "browser/wm_empty_sheets_view.h"
#include "browser/wm_sheet_action_menu_view.h"
#include "browser/wm_sheet_view.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "browser_fixture.h"
#include "library/wm_external_sheet.h"

#include <QTest>

#include <cmath>

using namespace browser_test;

namespace {

// Each mark is a pair of start and length counted in characters of the searched text, so "PLAN"
// after "Plan, and " is {10, 4}. The case of the text and of the searched word makes no
// difference.
TEST(SummaryMarks, CaseAndWidthInsensitiveAndEveryOccurrence)
{
    using M = QList<QPair<int, int>>;
    EXPECT_EQ((M{{0, 4}, {10, 4}}), wm_SheetSummaryLayout::find_marks("Plan, and PLAN", "plan"));
    // Full-width letters count as their plain forms.
    EXPECT_EQ((M{{3, 4}}), wm_SheetSummaryLayout::find_marks(QString::fromUtf16(u"go \uFF30\uFF4C\uFF41\uFF4E!"), "plan"));
    // Marks do not overlap: the search goes on behind the last hit, so "aaaa" gives starts 0 and
    // 2, not 0, 1 and 2.
    EXPECT_EQ((M{{0, 2}, {2, 2}}), wm_SheetSummaryLayout::find_marks("aaaa", "AA"));
    // An empty search word gives no marks at all, instead of a match at every position.
    EXPECT_TRUE(wm_SheetSummaryLayout::find_marks("text", "").isEmpty());
}

// The limit counts laid out lines. A text over it is cut and marked as elided, one under it is
// left whole.
TEST(SummaryLayout, AtMostFiveLinesAndTheLastCutWithAnEllipsis)
{
    QString text;
    // Twelve short lines, each ended by a line break, exceed the limit of five whether or not any
    // of them wraps.
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("Line number %1 of a long summary\n").arg(i);
    const wm_SheetSummaryLayout layout{wm_AttributedString(text)};
    EXPECT_EQ(5, layout.line_count());
    EXPECT_TRUE(layout.elided());
    EXPECT_TRUE(layout.text().endsWith(QChar(0x2026)));

    // Two lines are below the limit, so nothing is cut and the count is the text's own.
    const wm_SheetSummaryLayout short_one{wm_AttributedString(QStringLiteral("Two\nlines"))};
    EXPECT_EQ(2, short_one.line_count());
    EXPECT_FALSE(short_one.elided());
}

// Fixture for the card tests: a shown list view over the test library. Tests load groups through
// open() and aim the pointer through centre_of().
class Cards : public Library
{
protected:
    // The library is set up before the view that reads it. The view is shown and the pending
    // events are handled, because the tests need real card positions.
    void SetUp() override
    {
        Library::SetUp();
        view = std::make_unique<wm_SheetsView>();
        view->resize(261, 600);
        view->show();
        lumra_test::drain_events();
    }
    // The reverse of the set-up: the view goes while the library still stands. The current group
    // lives in a shared manager, so it is cleared to keep it out of the next test.
    void TearDown() override
    {
        view.reset();
        wm_NaviMgr::shared_mgr()->set_cur_group(QString());
        Library::TearDown();
    }
    // Opens the groups and returns once the list has been refreshed and the queued events are
    // handled, so callers can read the model at once. A failed wait ends only this helper, not the
    // calling test.
    void open(const QStringList &ids)
    {
        // The counter keeps growing through a test, so the wait compares with its value before
        // this call. Otherwise the refresh of an earlier open would end the wait too soon.
        const int before = refreshes;
        QObject o;
        wm_NotificationCenter::shared_center()->add_observer(&o, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                             [&](const wm_Notification &) { ++refreshes; });
        // Only a single group becomes the current one. With several ids the manager keeps the
        // group it had.
        if (ids.size() == 1)
            wm_NaviMgr::shared_mgr()->set_cur_group(ids.first());
        sheets()->open_groups(ids, false);
        ASSERT_TRUE(lumra_test::wait_until([&] { return refreshes > before; }));
        lumra_test::drain_events();
    }
    // Goes from guid to row to index to rectangle. The point is in the viewport's coordinates,
    // which is why mouse events built from it are sent to the viewport and not to the view.
    QPoint centre_of(const QString &guid)
    {
        return view->table()->visualRect(view->model()->index(view->model()->row_of(guid))).center();
    }

    // Never reset within a test; open() looks only at the increase.
    int refreshes = 0;
    std::unique_ptr<wm_SheetsView> view;
};

TEST_F(Cards, TheModelFollowsTheLibraryModelsListAndSelectsWhatTheLoadAsks)
{
    open({work});
    EXPECT_EQ(3, view->model()->rowCount());
    EXPECT_FALSE(view->empty_view()->isVisible());
    EXPECT_FALSE(view->loading_view()->isVisible());
    // The test selects nothing itself: the one selected sheet comes from the load.
    EXPECT_EQ(1, view->selected_guids().size());
    open({personal});
    EXPECT_EQ(1, view->model()->rowCount());
    // Compared row by row, so the model has to keep the library list's order as well as its
    // sheets.
    for (int r = 0; r < view->model()->rowCount(); ++r)
        EXPECT_EQ(view->model()->guid(r), sheets()->get_sheet_list().at(r)->guid());
}

TEST_F(Cards, FlagsByPlaceAndHoverAndTheMenusOffers)
{
    // Written to the database before the group is opened, so that the load picks the flags up.
    db()->query_sql(QStringLiteral("UPDATE sheets SET pin = 1, fav = 1 WHERE guid = ?"), {work_sheets[0]});
    open({work});
    const wm_SheetPtr s = sheets()->sheet_by_guid(work_sheets[0]);
    ASSERT_TRUE(s && s->pin() && s->fav());
    wm_SheetCardState idle, hover;
    hover.mouse_over = true;
    EXPECT_TRUE(wm_SheetView::shows_pin_flag(*s, idle));
    EXPECT_TRUE(wm_SheetView::shows_fav_flag(*s, idle));
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below it:
    // the fav flag follows the pin flag without a gap. Without a pin flag it stands at y 7.
    EXPECT_EQ(wm_SheetView::pin_flag_rect().bottom() + 1, wm_SheetView::fav_flag_rect(true).top());
    EXPECT_EQ(QRect(227, 7, 12, 12), wm_SheetView::fav_flag_rect(false));
    // Under the pointer the hover menu shows them instead, unless it is off.
    EXPECT_FALSE(wm_SheetView::shows_pin_flag(*s, hover));
    EXPECT_FALSE(wm_SheetView::shows_fav_flag(*s, hover));
    // The options are shared by the whole process, so the setting is put back right after the
    // check.
    wm_Options::shared_options()->set_show_card_buttons(false);
    EXPECT_TRUE(wm_SheetView::shows_fav_flag(*s, hover));
    wm_Options::shared_options()->set_show_card_buttons(true);
    // "all" and "search" show no pin flag and offer no pin.
    for (const QString g : {QStringLiteral("all"), QStringLiteral("search")}) {
        // The place is read from the current group. The sheet stays the same throughout, so a
        // changed answer comes from the place alone.
        wm_NaviMgr::shared_mgr()->set_cur_group(g);
        EXPECT_FALSE(wm_SheetView::shows_pin_flag(*s, idle)) << g.toStdString();
        EXPECT_TRUE(wm_SheetView::shows_fav_flag(*s, idle)) << g.toStdString();
        EXPECT_FALSE(wm_SheetView::offers_pin(*s));
        EXPECT_TRUE(wm_SheetView::offers_fav(*s));
    }
    wm_NaviMgr::shared_mgr()->set_cur_group(work);
    EXPECT_TRUE(wm_SheetView::offers_pin(*s));
    // Trashed sheets offer neither.
    s->set_group(QStringLiteral("1"));
    // The current group is still the work group here, so the refusal comes from the sheet's own
    // group, "1".
    EXPECT_FALSE(wm_SheetView::offers_fav(*s));
    EXPECT_FALSE(wm_SheetView::offers_pin(*s));
}

// Expected colours are taken from the shared palette, not written as numbers, so the table checks
// which role is chosen. For a sheet without text the hover makes no difference: unselected it has
// the empty colour, selected the normal text colour of its state.
TEST_F(Cards, ColoursByStateAndEmptySheetsFollowSelectionOnly)
{
    auto *c = wm_Colors::shared_color();
    struct Case
    {
        bool emph, sel, over;
        QColor cover, text, empty_text;
    };
    const QList<Case> cases = {
        {false, false, false, c->sheet_card_background(), c->sheet_card_focused_text(), c->sheet_card_empty_sheet_text()},
        {false, false, true, c->sheet_card_hover_background(), c->sheet_card_hover_text(), c->sheet_card_empty_sheet_text()},
        {false, true, false, c->sheet_card_selected_background(), c->sheet_card_selected_text(), c->sheet_card_selected_text()},
        {false, true, true, c->sheet_card_selected_hover_background(), c->sheet_card_selected_text(), c->sheet_card_selected_text()},
        {true, false, false, c->sheet_card_focused_background(), c->sheet_card_focused_text(), c->sheet_card_empty_sheet_text()},
        {true, false, true, c->sheet_card_hover_background(), c->sheet_card_focused_text(), c->sheet_card_empty_sheet_text()},
        {true, true, true, c->sheet_card_selected_focused_background(), c->sheet_card_selected_focused_text(),
         c->sheet_card_selected_focused_text()},
    };
    for (const Case &k : cases) {
        // The state takes selected before emphasised, the table has them the other way round. Both
        // are bools, so a swap would compile unnoticed.
        const wm_SheetCardState s{k.sel, k.emph, k.over, 0};
        // Names the failing row, for example "e1 s0 o1" for an emphasised, unselected card under
        // the pointer.
        const std::string at = QStringLiteral("e%1 s%2 o%3").arg(k.emph).arg(k.sel).arg(k.over).toStdString();
        EXPECT_EQ(k.cover, wm_SheetView::cover_color(s)) << at;
        EXPECT_EQ(k.text, wm_SheetView::text_color(s, false)) << at;
        EXPECT_EQ(k.empty_text, wm_SheetView::text_color(s, true)) << at;
    }
    EXPECT_EQ(QRect(112, 54, 20, 20), wm_SheetView::cloud_rect());
}

TEST_F(Cards, HoverGrowsThePressShrinksAndADragDoesNotGrow)
{
    open({work});
    auto *vp = view->table()->viewport();
    const QString first = view->model()->guid(0), second = view->model()->guid(1);
    // The second argument tells whether a button is held; false is a plain hover.
    view->pointer_at(centre_of(first), false);
    EXPECT_EQ(first, view->hover_guid());
    EXPECT_TRUE(view->growing(first));
    ASSERT_TRUE(view->action_view());
    EXPECT_TRUE(view->action_view()->isVisible());
    // The growth is read only after the animation has ended, as it has its final value only then.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->growing(first); }));
    EXPECT_DOUBLE_EQ(1.0, view->growth(first));

    // A press shrinks the card; the release over it grows it again.
    QTest::mousePress(vp, Qt::LeftButton, {}, centre_of(first));
    // growing() is true for a running animation in either direction, so it also reports the
    // shrinking.
    EXPECT_TRUE(view->growing(first));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centre_of(first));
    // Both conditions are needed: a finished shrink is not growing either, but its growth is not
    // 1.0.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->growing(first) && view->growth(first) == 1.0; }));

    // Entering another card with a button held (a drag) grows nothing.
    view->pointer_at(centre_of(second), true);
    EXPECT_EQ(QString(), view->hover_guid());
    EXPECT_FALSE(view->growing(second));
    EXPECT_FALSE(view->action_view()->isVisible());
    // The card left behind animates back to its normal size, hence the wait.
    ASSERT_TRUE(lumra_test::wait_until([&] { return view->growth(first) == 0.0; }));
}

// The list changes under a resting pointer. The new card takes the hover at once but stays at
// growth 0 until the next pointer event, which sets it to 1 in one step.
TEST_F(Cards, ACardShownUnderThePointerHoversAtOnceAndGrowsWithoutAnimation)
{
    open({work});
    // Taken from the first list and used again for the second, where row 0 lies at the same place.
    const QPoint at = centre_of(view->model()->guid(0));
    view->pointer_at(at, false);
    open({personal});
    const QString shown = view->model()->guid(0);
    EXPECT_EQ(shown, view->hover_guid());
    EXPECT_DOUBLE_EQ(0.0, view->growth(shown));
    view->pointer_at(at, false);
    EXPECT_DOUBLE_EQ(1.0, view->growth(shown));
    EXPECT_FALSE(view->growing(shown));
}

TEST_F(Cards, TheHoverMenusButtonsReachTheSheet)
{
    open({work});
    const QString first = view->model()->guid(0);
    view->pointer_at(centre_of(first), false);
    wm_SheetActionMenuView *menu = view->action_view();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->fav_btn()->isHidden());
    EXPECT_EQ(QRect(191, 4, 22, 22), menu->fav_btn()->geometry());
    EXPECT_EQ(QRect(217, 96, 22, 22), menu->info_btn()->geometry());
    bool changed = false;
    QObject o;
    // Observed before the click, so the refresh that follows it cannot be missed.
    wm_NotificationCenter::shared_center()->add_observer(&o, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                         [&](const wm_Notification &) { changed = true; });
    menu->image_btn_click(menu->fav_btn());
    ASSERT_TRUE(lumra_test::wait_until([&] { return changed; }));
    // Read from the database, to show that the click was stored and did not just change the card.
    const auto rows = db()->query_sql("SELECT fav FROM sheets WHERE guid = ?", {first});
    EXPECT_EQ(QStringLiteral("1"), rows.value(0).value(0));
}

// ---------------------------------------------------------------- placeholders

class NewSheetAsk : public QObject, public wm_EmptySheetsViewDelegate
{
public:
    // A count and not a flag, so that a click asking twice would be noticed.
    int asked = 0;
    void empty_sheets_view_new_sheet() override { ++asked; }
};

// One group gives the card, or the no matches text during a search. With no group or several, the
// search makes no difference.
TEST(EmptyList, TextsByGroupsAndSearch)
{
    wm_EmptySheetsView v;
    v.resize(261, 400);
    struct Case
    {
        qint64 count;
        bool search;
        QString text;
        bool card;
    };
    const QList<Case> cases = {
        {1, false, QString(), true},
        {1, true, wm_localized("no_matches_found"), false},
        {0, false, wm_localized("no_group_sel"), false},
        {0, true, wm_localized("no_group_sel"), false},
        {3, false, wm_localized("multiple_groups_sel"), false},
    };
    for (const Case &c : cases) {
        // One view serves all rows, so each row also checks that the state of the row before is
        // undone.
        v.set_groups_count(c.count, c.search);
        EXPECT_EQ(c.text, v.textview()->text()) << c.count << c.search;
        EXPECT_EQ(c.card, v.shows_card());
        // The view is never shown, so isVisible() would be false throughout; isHidden() tells what
        // was asked of the label itself.
        EXPECT_EQ(!c.text.isEmpty(), !v.textview()->isHidden());
    }
    v.place_controls();
    // 400 high with a label of 30 leaves 370, so the label starts at 185.
    EXPECT_EQ(QRect(3, (400 - 30) / 2, 243, 30), v.textview()->geometry());
}

// The empty group's plus was drawn blended into its card at 15 %: (226, 227,
// 229) on (228, 228, 230), invisible. In the card's text colour it stands
// out in every theme, as a large symbol must (a contrast of 2.5 at least).
TEST(EmptyList, ThePlusStandsOutFromItsCard)
{
    // Relative luminance: each channel is made linear, then weighted, giving 0 for black and 1 for
    // white.
    const auto luminance = [](QColor c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        ThemeScope scope(theme);
        wm_EmptySheetsView v;
        v.resize(261, 300);
        v.set_groups_count(1, false);
        QImage shot(v.size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is cleared before the view paints on it.
        shot.fill(Qt::transparent);
        v.render(&shot);
        const QPoint centre = wm_EmptySheetsView::card_rect().center();
        // A point a little inside the corner shows the plain card, the centre shows the plus.
        const QColor card = shot.pixelColor(wm_EmptySheetsView::card_rect().topLeft() + QPoint(8, 8));
        const QColor plus = shot.pixelColor(centre);
        const double a = luminance(card), b = luminance(plus);
        // The lighter colour goes on top, so the ratio is at least 1 whether the plus is lighter
        // or darker than its card. Equal colours give exactly 1.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 2.5)
            << theme.toStdString() << ": " << plus.name().toStdString() << " on " << card.name().toStdString();
    }
}

TEST(EmptyList, ThePlusCardAsksForASheetOnReleaseInsideIt)
{
    wm_EmptySheetsView v;
    NewSheetAsk ask;
    v.set_action_delegate(&ask);
    v.resize(261, 400);
    v.show();
    // One group without a search is the state that shows the plus card.
    v.set_groups_count(1, false);
    const double idle = v.plus_alpha();
    QTest::mouseMove(&v, QPoint(100, 50));
    const double over = v.plus_alpha();
    EXPECT_GT(over, idle) << "the plus stands out under the pointer";
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_GT(v.plus_alpha(), over) << "and more while pressed";
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(1, ask.asked);
    // Released outside the card: nothing.
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(100, 300));
    // Still the one request of the first click.
    EXPECT_EQ(1, ask.asked);
}

TEST(LoadingCover, IndicatorStaysCentredAndSpinsWhileLoading)
{
    wm_LoadingSheetsView v;
    // When the space left over is odd the half is rounded: an indicator 20 wide in 261 would leave
    // 120.5 and start at 121.
    for (const QSize s : {QSize(261, 600), QSize(100, 51)}) {
        v.resize(s);
        v.place_controls();
        const QRect r = v.loading_view()->geometry();
        EXPECT_EQ(qRound((s.width() - r.width()) / 2.0), r.x());
        EXPECT_EQ(qRound((s.height() - r.height()) / 2.0), r.y());
    }
    v.start_loading();
    EXPECT_TRUE(v.spinning());
    // start_loading() shows the cover itself and end_loading() hides it; the caller does neither.
    EXPECT_FALSE(v.isHidden());
    v.end_loading();
    EXPECT_FALSE(v.spinning());
    EXPECT_TRUE(v.isHidden());
}

} // namespace
