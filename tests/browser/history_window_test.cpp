// The version-history window: its rows (the current text first, then the
// stored versions newest first), which rows its buttons act on, restoring
// through the delegate (and staying open when that fails), and saving a
// version as a new sheet.

#include "textviews/wm_read_only_editor.h"
#include "browser/wm_sheet_history_view_controller.h"
#include "lists_fixture.h"
#include "ui/controls/wm_label.h"

#include <QListView>
#include <QUuid>
#include <QPushButton>

using namespace browser_test;

namespace {

class Restorer : public wm_SheetHistoryViewControllerDelegate
{
public:
    bool apply = true;
    QList<wm_SheetHistoryPtr> asked;
    bool sheet_history_view_controller_restore(const wm_SheetHistoryPtr &version) override
    {
        asked.append(version);
        return apply;
    }
};

class HistoryWindow : public Sheets
{
protected:
    void add_version(const QString &sheet, const QString &content, qint64 words, qint64 ms)
    {
        db()->query_sql(QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                                       "VALUES (?, ?, ?, ?, ?)"),
                        {QUuid::createUuid().toString(QUuid::WithoutBraces), sheet, content, words, ms});
    }
    // A window for sheet, shown and laid out with row 0 selected when it has rows.
    QPointer<wm_SheetHistoryViewController> open_window(const QString &sheet)
    {
        QPointer<wm_SheetHistoryViewController> w = new wm_SheetHistoryViewController;
        w->set_sheet_guid(sheet);
        w->set_action_delegate(&restorer);
        w->show();
        lumra_test::drain_events();
        lumra_test::drain_events();
        return w;
    }
    Restorer restorer;
};

} // namespace

TEST_F(HistoryWindow, RowsButtonsAndThePreview)
{
    const QString sheet = work_sheets[0];
    // No stored version: the hint alone, although the sheet has text.
    {
        auto w = open_window(sheet);
        EXPECT_TRUE(w->history_list().isEmpty());
        EXPECT_TRUE(w->lbl_no_history()->isVisible());
        EXPECT_FALSE(w->scroll_view()->isVisible());
        EXPECT_FALSE(w->btn_restore()->isEnabled());
        EXPECT_FALSE(w->btn_saveas()->isEnabled());
        w->close();
    }
    add_version(sheet, QStringLiteral("one"), 1, 1700000300000);
    add_version(sheet, QStringLiteral("oldest text"), 2, 1700000100000);
    add_version(sheet, QStringLiteral("middle text here"), 3, 1700000200000);
    auto w = open_window(sheet);
    ASSERT_EQ(4, w->history_list().size());
    // Row 0 is the current text, selected first, restorable by neither button.
    EXPECT_FALSE(w->history_list()[0]->can_be_restored());
    EXPECT_EQ(0, w->selected_row());
    EXPECT_FALSE(w->btn_restore()->isEnabled());
    EXPECT_EQ(sheets()->get_sheets_content({sheet}), w->editor()->content());
    const QModelIndex current = w->table_view()->model()->index(0, 0);
    EXPECT_EQ(QStringLiteral("Current version"), current.data().toString());
    // Newest first; a word count of one reads in the singular.
    EXPECT_EQ(QStringLiteral("one"), w->history_list()[1]->content());
    EXPECT_EQ(QStringLiteral("1 word"), wm_SheetHistoryItemView::word_count_text(1));
    EXPECT_EQ(QStringLiteral("3 words"), wm_SheetHistoryItemView::word_count_text(3));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(1700000300000).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
              w->table_view()->model()->index(1, 0).data().toString());
    w->select_row(2);
    EXPECT_TRUE(w->btn_restore()->isEnabled());
    EXPECT_TRUE(w->btn_saveas()->isEnabled());
    EXPECT_EQ(QStringLiteral("middle text here"), w->editor()->content());
    // The window is as tall as its contents: 15 below the buttons.
    EXPECT_EQ(w->btn_restore()->geometry().bottom() + 1 + 15, w->height());
    w->close();
}

TEST_F(HistoryWindow, RestoringGoesThroughTheDelegateAndStaysOpenWhenNotApplied)
{
    const QString sheet = work_sheets[0];
    add_version(sheet, QStringLiteral("restore me"), 2, 1700000300000);
    auto w = open_window(sheet);
    w->select_row(1);
    // Cancel: nothing asked, the window stays.
    w->restore_sheet();
    EXPECT_EQ(QStringList({QStringLiteral("restore_sheet")}), alert_keys());
    close_alerts(false);
    EXPECT_TRUE(restorer.asked.isEmpty());
    // Not applied: the window stays and says so.
    restorer.apply = false;
    w->restore_sheet();
    close_alerts(true, 1);
    ASSERT_EQ(1, restorer.asked.size());
    EXPECT_EQ(QStringLiteral("restore me"), restorer.asked.first()->content());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(lumra_test::wait_until([&] {
        for (QWidget *x : QApplication::allWidgets())
            if (x->objectName() == QStringLiteral("restore_failed_alert") && x->isVisible())
                return true;
        return false;
    }));
    close_alerts(true);
    // Applied: the window closes.
    restorer.apply = true;
    w->restore_sheet();
    close_alerts(true);
    EXPECT_TRUE(lumra_test::wait_until([&] { return !w; }));
}

TEST_F(HistoryWindow, SavingAsANewSheetAddsTheVersionsTextWithAFinalLineFeed)
{
    open({work});
    const QString sheet = work_sheets[0];
    add_version(sheet, QStringLiteral("kept text"), 2, 1700000300000);
    auto w = open_window(sheet);
    w->select_row(1);
    const int rows = view->model()->rowCount();
    w->save_new_sheet();
    EXPECT_EQ(QStringList({QStringLiteral("save_new_sheet")}), alert_keys());
    wait_refresh([&] { close_alerts(true); });
    ASSERT_TRUE(lumra_test::wait_until([&] { return view->model()->rowCount() == rows + 1 && !w; }));
    const QString created = view->selected_guids().value(0);
    EXPECT_EQ(QStringLiteral("kept text\n"), sheet_col(created, "content"));
    EXPECT_EQ(work, sheet_col(created, "folder"));
}
