// Quitting and starting again: nothing of the user's work is lost.

#include "journey.h"

#include "address_space_cap.h"

#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "editor/wm_editor.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "store/wm_db_core.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTableView>

#include <csignal>
#include <cstring>
#include <utility>

namespace {

bool tree_has(wm_GroupsTreeModel *model, const QString &title, const QModelIndex &parent = QModelIndex())
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        if (model->data(i, Qt::DisplayRole).toString() == title || tree_has(model, title, i))
            return true;
    }
    return false;
}

// Every stored group's title, for a failure's message.
QStringList stored_titles()
{
    QStringList titles;
    for (const auto &row : wm_DBCore::shared_db()->query_sql(QStringLiteral("SELECT title FROM groups")))
        titles << row.value(0);
    return titles;
}

} // namespace

// After Quit and a new start the group and the sheet are there, the sheet
// shown as it was left; the undo history starts afresh (it belongs to the
// run), and Undo works on what is typed after the start.
TEST_F(Journey, QuitAndRestartKeepTheTextAndTheGroups)
{
    // The name field opens once the new group is in the tree.
    choose({QStringLiteral("File"), QStringLiteral("New Group")});
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()); })) << "no name field";
    type("Travel\n");
    auto groups = [this] { return main_window()->findChild<wm_GroupsView *>()->model(); };
    ASSERT_TRUE(wait_until([&] { return tree_has(groups(), QStringLiteral("Travel")); }, 15000))
        << "no group Travel; stored: " << stored_titles().join(", ").toStdString();

    click_group(QStringLiteral("Inbox"));
    const QString sheet = new_sheet();
    const QString text = QStringLiteral("Kept across a restart\n- first item");
    type(text);
    ASSERT_EQ(text, editor_markdown());

    restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(wait_until([&] { return tree_has(groups(), QStringLiteral("Travel")); }))
        << "the group Travel is gone after the restart";
    EXPECT_EQ(text, stored_text(sheet));
    if (shown_sheet() != sheet) {
        click_group(QStringLiteral("Inbox"));
        click_sheet(sheet);
    }
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == sheet; })) << "the sheet is not shown again";
    EXPECT_EQ(text, editor_markdown());
    EXPECT_EQ(QStringLiteral("Kept across a restart\nfirst item"), shown_text());
    snapshot(QStringLiteral("restart_journey.png"));

    click(editor()->viewport());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(text, editor_markdown()) << "Undo reached back before the start";
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("!");
    EXPECT_EQ(text + QStringLiteral("!"), editor_markdown());
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(text, editor_markdown());
    EXPECT_TRUE(wait_stored(text, sheet)) << stored_text(sheet).toStdString();
}

// A table flag of a few hundred bytes spelling 5,000 x 5,000 cells, pasted
// into a sheet, grew Lumra to 6 GB and aborted; as the sheet was stored,
// every later start hung drawing it. Past the table bounds the flag is a
// line of text, as pasted and at the next start.
TEST_F(Journey, ATableFlagPastTheBoundsIsALineOfTextAtEveryStart)
{
    QString row = QStringLiteral("{\"content\":[") + QStringLiteral("{},").repeated(5000);
    row.chop(1);
    const QString flag = QStringLiteral("![tbl:%1]").arg(wm_Table::get_table_text(
        QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[") + row + QStringLiteral("]}") +
        QStringLiteral(",{}").repeated(4999) + QStringLiteral("]}]}")));
    ASSERT_LT(flag.size(), 2000);
    const QString text = QStringLiteral("Numbers\n") + flag + QStringLiteral("\nafter");
    // A regression fails to allocate instead of taking the machine's memory.
    const AddressSpaceCap cap(4LL << 30);

    const QString sheet = new_sheet();
    ASSERT_TRUE(paste_and_wait_stored(text, 10000)) << stored_text(sheet).left(80).toStdString();
    const auto shown_as_text = [&] {
        return shown_sheet() == sheet && shown_text() == text && !editor()->storage()->string().contains(QChar(0xFFFC));
    };
    EXPECT_TRUE(wait_until(shown_as_text)) << shown_text().left(80).toStdString();
    snapshot(QStringLiteral("table_past_bounds_journey.png"));

    restart();
    ASSERT_FALSE(HasFatalFailure());
    if (shown_sheet() != sheet) {
        click_group(QStringLiteral("Inbox"));
        click_sheet(sheet);
    }
    EXPECT_TRUE(wait_until(shown_as_text)) << shown_text().left(80).toStdString();
    EXPECT_EQ(text, editor_markdown());
    EXPECT_EQ(text, stored_text(sheet));
}

// The session ends (or kill, or Ctrl+C in the terminal) right after typing:
// the quit signal quits as Quit does, so the last words typed are in the
// library the next start reads, not only after the minute's save.
TEST_F(Journey, AQuitSignalRightAfterTypingKeepsTheText)
{
    for (const auto &[signal, words] : {std::pair{SIGTERM, "the session ends"}, std::pair{SIGINT, "Ctrl+C"},
                                        std::pair{SIGHUP, "the terminal closes"}}) {
        click_group(QStringLiteral("Inbox"));
        const QString sheet = new_sheet();
        const QString text = QStringLiteral("Typed until %1").arg(QLatin1String(words));
        type(text);
        quit_by_signal(signal);
        ASSERT_FALSE(HasFatalFailure());
        start();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(text, stored_text(sheet)) << strsignal(signal);
    }
}

// The Inbox's sheets sorted by title while the server has not yet sent the
// library's folders (a first start, or away at once): the choice was kept
// nowhere, and the next start listed them in the manual order.
TEST_F(Journey, TheInboxSortChosenBeforeTheFirstSyncOutlastsRestartsAndTheSync)
{
    stop_server();
    QStringList by_title(3);
    for (const auto &[at, text] : {std::pair{2, "Zebra"}, std::pair{0, "Apple"}, std::pair{1, "Mango"}}) {
        by_title[at] = new_sheet();
        type(QString::fromLatin1(text));
        ASSERT_TRUE(wait_stored(QString::fromLatin1(text), by_title[at]));
    }
    const auto listed = [this] {
        const auto *table = main_window()->findChild<wm_SheetsView *>()->table();
        return qobject_cast<wm_SheetsListModel *>(table->model())->shown_guids();
    };
    // The list as the user reads it, for a failure's message.
    const auto titles = [&] {
        QStringList shown;
        for (const QString &guid : listed())
            shown << stored_text(guid).trimmed();
        return shown.join(QStringLiteral(", ")).toStdString();
    };
    const auto listed_by_title = [&] {
        click_group(QStringLiteral("Inbox"));
        return wait_until([&] { return listed() == by_title; }, 3000);
    };
    right_click_group_titled(QStringLiteral("Inbox"));
    choose_in_popup({QStringLiteral("Sort Sheets"), QStringLiteral("By Title")});
    ASSERT_TRUE(listed_by_title()) << titles();

    restart();
    EXPECT_TRUE(listed_by_title()) << "after a start without the server: " << titles();

    ASSERT_TRUE(start_server());
    const auto inbox_in_sync = [] {
        return wm_DBCore::shared_db()
                   ->query_sql(QStringLiteral("SELECT need_sync FROM groups WHERE guid = '0'"))
                   .value(0) == QStringList{QStringLiteral("0")};
    };
    ASSERT_TRUE(wait_until(inbox_in_sync, 15000)) << "the folders never came from the server";
    EXPECT_TRUE(listed_by_title()) << "after the sync: " << titles();
    restart();
    EXPECT_TRUE(listed_by_title()) << "after the sync and a start: " << titles();
}

// A main window left maximised came back unmaximised: only an unmaximised
// frame was kept. It comes back maximised, and unmaximising it then gives
// the frame it had before it was maximised.
TEST_F(Journey, AMaximisedMainWindowComesBackMaximised)
{
    const QRect screen = main_window()->screen()->availableGeometry();
    const QRect normal(screen.topLeft() + QPoint(40, 30), QSize(1000, 700));
    main_window()->setGeometry(normal);
    ASSERT_TRUE(wait_until([&] { return main_window()->geometry() == normal; }));
    choose({QStringLiteral("Window"), QStringLiteral("Zoom")});
    ASSERT_TRUE(wait_until([&] { return main_window()->isMaximized(); }));

    restart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(wait_until([&] { return main_window()->isMaximized(); })) << "the window came back unmaximised";
    choose({QStringLiteral("Window"), QStringLiteral("Zoom")});
    ASSERT_TRUE(wait_until([&] { return !main_window()->isMaximized(); }));
    EXPECT_TRUE(wait_until([&] { return main_window()->geometry() == normal; }))
        << main_window()->geometry().x() << "," << main_window()->geometry().y() << " "
        << main_window()->geometry().width() << "x" << main_window()->geometry().height();

    // Unmaximised, it stays so.
    restart();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    EXPECT_FALSE(main_window()->isMaximized());
}

// A long Markdown text pasted by Edit > Paste after Quit and a new start in
// the same process is read whole, as before the quit: the quit's word to
// long readings to stop outlived it, and every later paste of more than a
// few screens came in cut, its marks escaped as plain text.
TEST_F(Journey, ALongMarkdownPasteAfterARestartIsReadWhole)
{
    restart();
    if (HasFatalFailure())
        return;
    new_sheet();
    QString text = QStringLiteral("## Rivers\n\n");
    // Long enough to be read off the window's thread.
    for (int i = 0; i < 1500; ++i)
        text += QStringLiteral("The *river* number %1 flows north.\n\n").arg(i);
    QApplication::clipboard()->setText(text);
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    ASSERT_TRUE(wait_until([&] { return !editor()->markdown_paste_pending(); }));
    const QString markdown = editor_markdown();
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("## Rivers\n\nThe *river* number 0 flows north.")))
        << markdown.left(80).toStdString();
    EXPECT_TRUE(markdown.endsWith(QStringLiteral("The *river* number 1499 flows north.\n")))
        << markdown.right(80).toStdString();
}
