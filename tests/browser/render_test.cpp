// The library pane drawn in a light and a dark theme: the tree, the cards
// in each state, the placeholders, the name popover and the statistics
// window, saved as PNG files to look at.

#include "browser/wm_empty_sheets_view.h"
#include "browser/wm_group_icons_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_library_view.h"
#include "browser/wm_new_group_input_view.h"
#include "browser/wm_sheet_view.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_statistics_view_controller.h"
#include "browser_fixture.h"

#include <QPainter>

using namespace browser_test;

namespace {

// Builds the library pane and its parts anew in each theme and saves them as pictures; beyond the
// saving, little more than the number of loaded cards is checked. Selecting a group fills the
// shared sheet list, and card_sheet() then paints from that list through the view's own delegate.
// The selection therefore has to finish loading before the cards are drawn.
class Render : public Library
{
};

// Every card state side by side: plain, hover, selected, selected in the
// focused list, focused list, grown, empty, not downloaded, pinned and
// favourite.
QImage card_sheet(wm_SheetsView *view)
{
    wm_SheetView *d = view->card_delegate();
    // The loaded list must hold at least one sheet with text and one without, since both are
    // dereferenced below. The first of each kind is taken.
    const wm_SheetList &list = wm_Sheets::shared_sheets()->get_sheet_list();
    wm_SheetPtr text, empty;
    for (const wm_SheetPtr &s : list) {
        if (s->empty() && !empty)
            empty = s;
        if (!s->empty() && !text)
            text = s;
    }
    // Separate sheets made from the text one, so the flags set on them do not show in the plain
    // cells, which draw the original.
    const wm_SheetPtr cloud = wm_Sheet::init_with_sheet(*text, false);
    cloud->set_content_ready(false);
    const wm_SheetPtr flagged = wm_Sheet::init_with_sheet(*text, false);
    flagged->set_pin(true);
    flagged->set_fav(true);
    struct Cell
    {
        wm_SheetPtr sheet;
        wm_SheetCardState state;
    };
    // The three flags of a state are, in order, selected, list focused and hovered.
    const QList<Cell> cells = {
        {text, {false, false, false, 0}}, {text, {false, false, true, 1}},  {text, {true, false, false, 0}},
        {text, {true, true, false, 0}},   {text, {false, true, false, 0}},  {text, {true, true, true, 1}},
        {empty, {false, false, false, 0}}, {empty, {true, true, false, 0}}, {cloud, {false, false, false, 0}},
        {flagged, {false, false, false, 0}}, {flagged, {true, true, false, 0}}, {flagged, {false, false, true, 0}},
    };
    const int cols = 4;
    // The number of rows is rounded up: 12 cells in 4 columns give (12 + 3) / 4 = 3 rows and an
    // image of 1040 x 408, and a thirteenth cell would add a row.
    QImage out(QSize(cols * 260, ((cells.size() + cols - 1) / cols) * 136), QImage::Format_ARGB32);
    out.fill(wm_Colors::shared_color()->library_app_got_focus_background());
    QPainter p(&out);
    // Cells fill the rows from left to right. Cell 5 falls in column 1 of row 1 and is drawn at
    // (263, 139).
    for (int i = 0; i < cells.size(); ++i)
        d->paint_card(p, QPoint((i % cols) * 260 + 3, (i / cols) * 136 + 3), *cells[i].sheet, cells[i].state);
    return out;
}

} // namespace

TEST_F(Render, PaneInLightAndDark)
{
    QTemporaryDir tmp;
    const QString dir = render_dir(tmp);
    // Pinned flag shown in a group's own list.
    wm_Sheets::shared_sheets()->sheet_by_guid(work_sheets[0]);
    // Written to the store ahead of the loop, so that the cards show the flags in both themes.
    db()->query_sql(QStringLiteral("UPDATE sheets SET pin = 1, fav = 1 WHERE guid = ?"), {work_sheets[1]});
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        ThemeScope scope(theme);
        wm_LibraryView pane;
        pane.resize(560, 620);
        pane.show();
        lumra_test::drain_events();
        // Select "Work" as a user would and wait for its cards.
        wm_GroupsView *gv = pane.groups_view();
        bool loaded = false;
        QObject owner;
        wm_NotificationCenter::shared_center()->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                             [&](const wm_Notification &) { loaded = true; });
        gv->select_guids({personal});
        ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }));
        // Has to be cleared before the next selection. Left true by the first group, it would end
        // the second wait at once, and the rows could be counted before the cards of work are
        // there.
        loaded = false;
        gv->outline()->setExpanded(gv->model()->index_of_guid(work), true);
        gv->select_guids({work});
        ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }));
        lumra_test::drain_events();
        EXPECT_EQ(3, pane.sheets_view()->model()->rowCount());
        // The downloading state is put on for this one picture and ended right after it is saved.
        gv->nc_downloading_start();
        lumra_test::drain_events();
        EXPECT_TRUE(lumra_test::save_render(&pane, dir, QStringLiteral("pane_%1.png").arg(theme)));
        gv->nc_downloading_end();

        const QImage cards = card_sheet(pane.sheets_view());
        EXPECT_TRUE(cards.save(dir + QStringLiteral("/cards_%1.png").arg(theme)));

        // Placeholders: the plus card, no group, several groups, no matches, loading.
        wm_EmptySheetsView empty;
        // Each placeholder is 261 wide in a column of 270, which leaves a gap of 9 between
        // neighbours.
        empty.resize(261, 300);
        QImage ph(QSize(4 * 270, 300), QImage::Format_ARGB32);
        ph.fill(wm_Colors::shared_color()->library_app_got_focus_background());
        QPainter p(&ph);
        const QList<QPair<qint64, bool>> states = {{1, false}, {0, false}, {2, false}, {1, true}};
        for (int i = 0; i < states.size(); ++i) {
            // One widget is set to each state in turn and drawn into the next column. The flag
            // tells no matches from the plus card, as both have a count of 1.
            empty.set_groups_count(states[i].first, states[i].second);
            empty.render(&p, QPoint(i * 270, 0));
        }
        // Painting has to end before the image is saved.
        p.end();
        EXPECT_TRUE(ph.save(dir + QStringLiteral("/placeholders_%1.png").arg(theme)));

        wm_LoadingSheetsView loading;
        loading.resize(261, 200);
        loading.start_loading();
        EXPECT_TRUE(lumra_test::save_render(&loading, dir, QStringLiteral("loading_%1.png").arg(theme)));

        // The name popover's content and the icon picker.
        wm_NewGroupInputView input;
        input.set_group(tree()->get_group_by_guid(work));
        EXPECT_TRUE(lumra_test::save_render(&input, dir, QStringLiteral("popover_%1.png").arg(theme)));
        wm_GroupIconsView icons;
        EXPECT_TRUE(lumra_test::save_render(&icons, dir, QStringLiteral("icons_%1.png").arg(theme)));

        // The statistics window.
        auto *stats = new wm_StatisticsViewController(work_sheets);
        // A fixed clock, set before the window is shown and the texts are counted, keeps the real
        // time out of the picture.
        stats->set_clock([] { return 1e12; });
        stats->show();
        stats->count(wm_Sheets::shared_sheets()->get_sheets_content(work_sheets), false);
        // The size is asked for after the count, when the window has its figures.
        stats->resize(stats->should_size());
        lumra_test::drain_events();
        EXPECT_TRUE(lumra_test::save_render(stats, dir, QStringLiteral("statistics_%1.png").arg(theme)));
        stats->close();
        lumra_test::drain_events();
    }
}
