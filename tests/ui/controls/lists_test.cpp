/*
 * Checks the plain list and the list with check boxes: which rows exist, which are selected or
 * ticked, and what the delegates hear. update_items() fills a list, and rows are 22 pixels high,
 * so the tests turn a row number into a y position by multiplying. Ticks and selection are
 * separate states: checked_items() reads the boxes, selected_row() the selection. Selection
 * reports go out on a change to another row, not on a repeated choice.
 */
#include "controls_test_support.h"
#include "ui/controls/wm_check_table_view.h"
#include "ui/controls/wm_simple_table_scroll_view.h"
#include "ui/controls/wm_simple_table_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls_test;

namespace {

struct ListSpy : wm_SimpleTableViewDelegate, wm_CheckTableViewDelegate
{
    // Kept in order and with repeats, so a selection reported twice appears as an extra entry.
    QList<QPair<qint64, QString>> selected;
    int changes = 0;
    void simple_table_view_item_selected(qint64 index, const QString &item) override
    {
        selected.append({index, item});
    }
    void check_table_view_checked_items_changed() override { ++changes; }
};

} // namespace

TEST(CheckList, CheckedItemsFollowTheBoxes)
{
    wm_CheckTableView list;
    list.resize(200, 100);
    ListSpy spy;
    list.set_action_delegate(&spy);
    // The second list names the texts to tick. "X" matches no row and is dropped.
    list.update_items({"A", "B", "C"}, {"C", "X"});
    EXPECT_EQ(list.numberOfRows(), 3);
    EXPECT_EQ(list.checked_items(), QStringList({"C"}));
    EXPECT_EQ(list.item_view(2)->check_button()->isChecked(), true);

    list.item_view(1)->toggle_checked();
    EXPECT_EQ(spy.changes, 1);
    // Row order, not ticking order: "C" was ticked first but comes last.
    EXPECT_EQ(list.checked_items(), QStringList({"B", "C"}));

    // Clicking a box draws its row selected; the list's selection stays.
    list.select_row(0);
    QTest::mouseClick(list.item_view(2)->check_button(), Qt::LeftButton, {}, {5, 8});
    EXPECT_EQ(spy.changes, 2);
    EXPECT_EQ(list.checked_items(), QStringList({"B"}));
    EXPECT_EQ(list.row_view(2)->selected(), true);
    // Row 0 is no longer drawn as selected, yet selected_row() below still answers 0.
    EXPECT_EQ(list.row_view(0)->selected(), false);
    EXPECT_EQ(list.selected_row(), 0);

    // Duplicate texts are duplicate rows.
    list.update_items({"D", "D"}, {"D"});
    // Ticks are matched by text, so the single "D" in the second list ticks both rows.
    EXPECT_EQ(list.checked_items(), QStringList({"D", "D"}));
}

TEST(CheckList, MakeItemSelectedScrollsTheRowIntoView)
{
    wm_SimpleTableScrollView sv;
    // Three rows high, while the thirty rows below need 660 pixels.
    sv.resize(200, 66);
    auto *list = new wm_CheckTableView;
    // The scroll view takes ownership of the list.
    sv.setWidget(list);
    QStringList items;
    for (int i = 0; i < 30; ++i)
        items << QStringLiteral("item %1").arg(i);
    list->update_items(items, {});
    sv.show();

    // An unknown text selects nothing and does not scroll.
    list->make_item_selected("nothing");
    EXPECT_EQ(list->selected_row(), -1);
    EXPECT_EQ(sv.verticalScrollBar()->value(), 0);

    list->make_item_selected("item 20");
    EXPECT_EQ(list->selected_row(), 20);
    list->make_selected_item_visible(false);
    // Row 20 ends at 21 * 22 = 462. Subtracting the viewport height scrolls just far enough to put
    // that row on the lower edge; with a viewport of 66 that is 396.
    EXPECT_EQ(sv.verticalScrollBar()->value(), 21 * 22 - sv.viewport()->height());
}

TEST(SimpleList, SelectionReportsIndexAndString)
{
    wm_SimpleTableView list;
    list.resize(150, 200);
    ListSpy spy;
    list.set_action_delegate(&spy);
    list.update_items({"alpha", "beta", "gamma", "a string much too long to fit into this narrow list"});
    list.show();
    for (int i = 0; i < list.numberOfRows(); ++i) {
        EXPECT_EQ(list.row_view(i)->geometry(), QRect(0, i * 22, 150, 22));
    }

    // y is 49, five pixels into row 2, which covers 44 to 65.
    QTest::mouseClick(&list, Qt::LeftButton, {}, {20, 2 * 22 + 5});
    EXPECT_EQ(spy.selected, (QList<QPair<qint64, QString>>{{2, "gamma"}}));
    EXPECT_EQ(list.row_view(2)->selected(), true);
    auto *cell = static_cast<wm_SimpleItemView *>(list.row_view(2)->item_view());
    EXPECT_EQ(cell->text_field()->palette().color(QPalette::WindowText),
              wm_Colors::shared_color()->sheet_card_selected_focused_text());

    // Clicking below the rows clears the selection and says nothing.
    QTest::mouseClick(&list, Qt::LeftButton, {}, {20, 190});
    EXPECT_EQ(list.selected_row(), -1);
    EXPECT_EQ(spy.selected.size(), 1);

    auto *long_cell = static_cast<wm_SimpleItemView *>(list.row_view(3)->item_view());
    // U+2026 is the ellipsis that ends a text cut to the width of the cell.
    EXPECT_TRUE(long_cell->shown_text().endsWith(QChar(0x2026))) << long_cell->shown_text().toStdString();
}

// Clicking the row that is already selected reported the same selection
// again, so a dialog acted on it twice.
TEST(SimpleList, AnUnchangedSelectionIsNotReportedAgain)
{
    wm_SimpleTableView list;
    list.resize(150, 200);
    ListSpy spy;
    list.set_action_delegate(&spy);
    list.update_items({"alpha", "beta"});
    list.show();
    QTest::mouseClick(&list, Qt::LeftButton, {}, {20, 22 + 5});
    QTest::mouseClick(&list, Qt::LeftButton, {}, {20, 22 + 5});
    QTest::keyClick(&list, Qt::Key_Down); // already the last row
    list.select_row(1);
    // Two clicks, a Down key and a select_row(), all ending on row 1, give a single report.
    EXPECT_EQ(spy.selected, (QList<QPair<qint64, QString>>{{1, "beta"}}));
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(spy.selected, (QList<QPair<qint64, QString>>{{1, "beta"}, {0, "alpha"}}));
}

TEST(CheckList, OwnerMayReloadFromInsideABoxReport)
{
    wm_CheckTableView list;
    list.resize(200, 100);
    list.show();
    struct Reloader : wm_CheckTableViewDelegate
    {
        wm_CheckTableView *list = nullptr;
        void check_table_view_checked_items_changed() override
        {
            // Runs while the clicked box is still handling its click, so the old rows must not be
            // destroyed on the spot. The new tick has to be in checked_items() already, and
            // update_items() must not report a change itself, or this would call itself without
            // end.
            list->update_items({"A", "B"}, list->checked_items());
        }
    } reloader;
    reloader.list = &list;
    list.set_action_delegate(&reloader);
    list.update_items({"A", "B"}, {});
    QTest::mouseClick(list.item_view(0)->check_button(), Qt::LeftButton, {}, {5, 8});
    // No event loop runs here, so row views put off for deletion are deleted now, before the list
    // is read again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.checked_items(), QStringList({"A"}));
    EXPECT_EQ(list.item_view(0)->check_button()->isChecked(), true);
}
