// Tables as a user makes them: "/" and Table (or Edit > Insert > Table)
// opens the table editor's web page, cells are typed there, Save puts the
// table into the sheet; find and replace reaching a table cell, and Undo; a
// picture inserted by the menu, then a table made before it; a table pasted
// from a web page, its cell text selected with the mouse and the cell and
// the table copied from the right-click menu.

#include "journey.h"

#include "ai_journey_support.h"

#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_cell_place.h"
#include "format/wm_edit_table_view_controller.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "platform/wm_web.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QUrl>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>
#include <utility>
#include <vector>

namespace {

// The table editor window that is open, or null.
wm_EditTableViewController *table_editor()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<wm_EditTableViewController *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// What the page's script answers (empty while it has not answered).
QString page_answer(wm_EditTableViewController *editor, const QString &script)
{
    QString answer;
    bool done = false;
    editor->web_view()->run_script(script, [&](const QVariant &v) {
        answer = v.toString();
        done = true;
    });
    lumra_test::wait_until([&] { return done; }, 10000);
    return answer;
}

// The cells of the sheet's tables, row by row, each table after the other:
// as the editor shows them, and as the Markdown stores them.
QList<QStringList> shown_cells(wm_Editor *e)
{
    QList<QStringList> rows;
    int last_row = -1;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        if (!f.hasProperty(wm_block_property::table_id)) {
            last_row = -1;
            continue;
        }
        const int row = wm_CellPlace::of(b).row;
        if (row != last_row)
            rows.append(QStringList());
        last_row = row;
        rows.last().append(b.text().remove(QChar(0x200B)));
    }
    return rows;
}

QList<QStringList> stored_cells(const QString &markdown)
{
    QList<QStringList> rows;
    for (qsizetype at = markdown.indexOf("![tbl:"); at >= 0; at = markdown.indexOf("![tbl:", at + 1)) {
        const wm_Table t(markdown.mid(at + 6, markdown.indexOf(']', at) - at - 6));
        for (qint64 r = 0; r < t.row_count(); ++r) {
            rows.append(QStringList());
            for (qint64 c = 0; c < t.col_count(); ++c)
                rows.last().append(t.get_cell(r, c));
        }
    }
    return rows;
}

// The table cell of the editor showing text, or an invalid block.
QTextBlock cell_showing(wm_Editor *e, const QString &text)
{
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().hasProperty(wm_block_property::table_id) && b.text() == text)
            return b;
    return QTextBlock();
}

// Where the caret would stand at a position, in the editor's viewport.
QPoint at_position(wm_Editor *e, int position)
{
    QTextCursor c(e->document());
    c.setPosition(position);
    return e->cursorRect(c).center();
}

} // namespace

class TableJourney : public Journey
{
  protected:
    // Waits for the open table editor's page and its focused cell.
    wm_EditTableViewController *wait_for_table_editor()
    {
        wm_EditTableViewController *t = nullptr;
        EXPECT_TRUE(wait_until([&] { return (t = table_editor()) != nullptr; })) << "no table editor opened";
        if (!t)
            return nullptr;
        EXPECT_TRUE(wait_until(
            [&] { return t->is_loaded() && t->web_view()->widget()->isVisible() && t->web_view()->widget()->hasFocus(); }, 30000))
            << "the table editor's page did not show";
        EXPECT_TRUE(wait_until([&] { return page_answer(t, "document.activeElement.tagName") == "TD"; }, 10000))
            << "no cell of the page has the focus";
        return t;
    }

    // The button beside the sheet's table, clicked: the table editor opens
    // on it (null when it did not).
    wm_EditTableViewController *open_by_table_button()
    {
        wm_TableButton *button = nullptr;
        EXPECT_TRUE(wait_until([&] { return (button = main_window()->findChild<wm_TableButton *>()) && button->isVisible(); }))
            << "no button beside the table";
        if (!button)
            return nullptr;
        click(button);
        return wait_for_table_editor();
    }

    // A click on one of the table editor page's buttons (+ Row and so on).
    void click_page_button(wm_EditTableViewController *t, const char *id)
    {
        const QString centre = page_answer(t, QStringLiteral("(r => Math.round(r.x + r.width / 2) + ',' + "
                                                             "Math.round(r.y + r.height / 2))"
                                                             "(document.getElementById('%1').getBoundingClientRect())")
                                                  .arg(QLatin1String(id)));
        click(t->web_view()->widget()->focusProxy(), QPoint(centre.section(',', 0, 0).toInt(), centre.section(',', 1, 1).toInt()));
    }

    // With the table editor open: waits for its page, types keys into it as
    // the user does (Tab moves to the next cell), and clicks Save.
    void fill_table_and_save(const QString &keys, const QString &first_cell)
    {
        wm_EditTableViewController *t = wait_for_table_editor();
        ASSERT_TRUE(t && !HasFailure());
        const QStringList cells = keys.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                key(QKeySequence(Qt::Key_Tab));
            type(cells[i]);
        }
        ASSERT_TRUE(wait_until([&] { return first_cell_text(t) == first_cell; })) << "the typing did not reach the page";
        save_table(t);
    }

    static QString first_cell_text(wm_EditTableViewController *t)
    {
        return page_answer(t, "document.getElementById('grid').rows[0].cells[0].innerText");
    }

    // Save in the open table editor: it closes and the editor has the keys.
    void save_table(wm_EditTableViewController *t)
    {
        click(t->save_button());
        ASSERT_TRUE(wait_until([] { return table_editor() == nullptr; })) << "Save did not close the table editor";
        ASSERT_TRUE(wait_until([&] { return focus_window() == main_window()->windowHandle() && editor()->hasFocus(); }))
            << "the editor did not get the keys back; they go to "
            << (focus_widget() ? focus_widget()->metaObject()->className() : "nothing");
    }

    // "/" in the focused editor, then Table from the popup by the keys: the
    // highlight goes to the last insert command (Date), then up to Table.
    void choose_table_from_popup()
    {
        type("/");
        key(QKeySequence(Qt::Key_End));
        key(QKeySequence(Qt::Key_Up));
        key(QKeySequence(Qt::Key_Up));
        key(QKeySequence(Qt::Key_Return));
    }

    // A new sheet of a line and a table below it, its cells typed as keys
    // (Tab between cells); waits until the sheet stores cells.
    void make_sheet_with_table(const QString &line, const QString &keys, const QList<QStringList> &cells)
    {
        new_sheet();
        type(line + QLatin1Char('\n'));
        choose_table_from_popup();
        fill_table_and_save(keys, keys.section(QLatin1Char('\t'), 0, 0));
        ASSERT_TRUE(wait_until([&] { return stored_cells(stored_text()) == cells; })) << stored_text().toStdString();
    }

    // The sheet stores these cells and the editor shows them.
    void expect_cells(const QList<QStringList> &cells)
    {
        EXPECT_TRUE(wait_until([&] { return stored_cells(stored_text()) == cells; })) << stored_text().toStdString();
        EXPECT_EQ(cells, shown_cells(editor()));
    }

    // A new sheet with a page pasted as a browser offers it (HTML only):
    // a line, a table and a line.
    void paste_page_with_table()
    {
        new_sheet();
        auto *page = new QMimeData;
        page->setHtml(QStringLiteral("<p>Trip</p><table><tr><th>Day</th><th>Place</th><th>Note</th></tr>"
                                     "<tr><td>Mon</td><td>Harbour and the old town by the sea</td><td>early</td></tr>"
                                     "<tr><td>Wed</td><td>Hills</td><td>late</td></tr></table><p>After</p>"));
        QApplication::clipboard()->setMimeData(page);
        key(QKeySequence(Qt::CTRL | Qt::Key_V));
        ASSERT_TRUE(wait_until([&] { return cell_showing(editor(), QStringLiteral("Hills")).isValid(); }))
            << editor_markdown().toStdString();
    }

    // Selects the text of a cell by dragging across it.
    void drag_across_cell(const QString &text)
    {
        const QTextBlock cell = cell_showing(editor(), text);
        ASSERT_TRUE(cell.isValid()) << text.toStdString();
        drag(editor()->viewport(), at_position(editor(), cell.position()),
             at_position(editor(), cell.position() + int(text.size())));
    }

    QString selected_text() const
    {
        const wm_Range sel = editor()->selected_range();
        return editor()->document()->toPlainText().mid(sel.location, sel.length);
    }

    // The right-click menu on a cell's text, and a choice from it.
    void choose_on_cell(const QString &text, const QString &item)
    {
        right_click(editor()->viewport(), at_position(editor(), cell_showing(editor(), text).position() + 1));
        ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
        choose_in_popup({item});
        // The menu gives the keys back to the window it opened over.
        activate(main_window());
    }
};

// "/" and Table, a cell typed in the page, Save: the sheet stores the table
// and the editor shows its grid; the same by Edit > Insert > Table.
TEST_F(TableJourney, MakeATableAndEditACell)
{
    new_sheet();
    type("Trip\n");
    choose_table_from_popup();
    fill_table_and_save(QStringLiteral("Item\tCost\t\tTrain\t42"), QStringLiteral("Item"));
    const QList<QStringList> first{{"Item", "Cost", ""}, {"Train", "42", ""}, {"", "", ""}};
    expect_cells(first);
    EXPECT_TRUE(stored_text().startsWith("Trip\n![tbl:")) << stored_text().toStdString();
    EXPECT_FALSE(stored_text().contains('/')) << "the \"/\" that opened the popup stays behind";
    snapshot(QStringLiteral("table_made.png"));

    // Below the table, the menu makes a second one.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    // Edit > Delete deletes in the focused cell as its Delete key does.
    choose({"Edit", "Insert", "Table"});
    wm_EditTableViewController *t = wait_for_table_editor();
    ASSERT_TRUE(t);
    type("Teas");
    ASSERT_TRUE(wait_until([&] { return first_cell_text(t) == "Teas"; }));
    key(QKeySequence(Qt::Key_Left));
    // The page takes keys on its own time: Delete waits until the caret
    // stands before the "s".
    ASSERT_TRUE(wait_until([&] { return page_answer(t, "String(window.getSelection().anchorOffset)") == "3"; }))
        << "the caret did not move left";
    choose({"Edit", "Delete"});
    ASSERT_TRUE(wait_until([&] { return first_cell_text(t) == "Tea"; }))
        << "Edit > Delete left " << first_cell_text(t).toStdString();
    save_table(t);
    QList<QStringList> both = first;
    both << QStringList{"Tea", "", ""} << QStringList{"", "", ""} << QStringList{"", "", ""};
    expect_cells(both);

    // Undo takes the second table away again, in the editor and the store.
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    expect_cells(first);
}

// Replace All of "i" with nothing reaches a table cell; Undo brings the "i"
// back on screen and in the stored table alike, Redo takes it again.
TEST_F(TableJourney, ReplaceAllInATableCellThenUndoAndRedo)
{
    const QList<QStringList> cells{{"hi", "mix", ""}, {"", "", ""}, {"", "", ""}};
    make_sheet_with_table("pick it", QStringLiteral("hi\tmix"), cells);
    ASSERT_FALSE(HasFatalFailure());

    click(editor()->viewport(), QPoint(40, 20));
    key(QKeySequence(Qt::CTRL | Qt::Key_H));
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_TRUE(bar && wait_until([&] { return focus_widget() == bar->find_field(); }));
    type("i");
    click(bar->replace_field());
    click(bar->replace_all_button());
    const QList<QStringList> replaced{{"h", "mx", ""}, {"", "", ""}, {"", "", ""}};
    expect_cells(replaced);
    EXPECT_TRUE(stored_text().startsWith("pck t\n")) << stored_text().toStdString();

    click(editor()->viewport(), QPoint(40, 20));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    expect_cells(cells);
    EXPECT_TRUE(stored_text().startsWith("pick it\n")) << stored_text().toStdString();

    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    expect_cells(replaced);
}

// The button beside a table opens it in the table editor; Escape closes it
// unchanged at once, and after a cell was typed in it asks first: Discard
// drops the typing. The sheet keeps its table and the editor the keys.
TEST_F(TableJourney, OpenATableByItsButtonAndCancelWithEscape)
{
    const QList<QStringList> cells{{"Soup", "", ""}, {"", "", ""}, {"", "", ""}};
    make_sheet_with_table("Menu", QStringLiteral("Soup"), cells);
    ASSERT_FALSE(HasFatalFailure());
    const QString stored = stored_text();

    wm_TableButton *button = nullptr;
    ASSERT_TRUE(wait_until([&] {
        button = main_window()->findChild<wm_TableButton *>();
        return button && button->isVisible();
    })) << "no button beside the table";
    click(button);
    wm_EditTableViewController *t = wait_for_table_editor();
    ASSERT_TRUE(t);
    EXPECT_EQ(page_answer(t, "document.getElementById('grid').rows[0].cells[0].innerText"), "Soup");
    key(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(wait_until([] { return table_editor() == nullptr; })) << "Escape did not close the table editor";
    EXPECT_EQ(alert(), nullptr) << "nothing changed, nothing to ask";

    click(button);
    ASSERT_TRUE(t = wait_for_table_editor());
    type("Bread");
    ASSERT_TRUE(wait_until(
        [&] { return page_answer(t, "document.getElementById('grid').rows[0].cells[0].innerText").contains("Bread"); }));
    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; })) << "typing was dropped unasked";
    snapshot(QStringLiteral("table_cancel_asks.png"), t);
    click_alert_button(QStringLiteral("Discard"));
    EXPECT_TRUE(wait_until([] { return table_editor() == nullptr; }));
    EXPECT_TRUE(wait_until([&] { return focus_window() == main_window()->windowHandle() && editor()->hasFocus(); }))
        << "the editor did not get the keys back";
    settle();
    EXPECT_EQ(stored_text(), stored);
    EXPECT_EQ(shown_cells(editor()), cells);
}

// Edit > Insert > Image and its file chooser put a stored picture into the
// sheet; a click selects it, and Edit > Insert > Table puts a table on a line
// of its own before it, the picture kept as it was; Undo takes the table
// away again.
TEST_F(TableJourney, InsertAPictureThenATableBeforeIt)
{
    ASSERT_FALSE(choose_picture_in_panel().isEmpty());

    new_sheet();
    type("Photo ");
    choose({"Edit", "Insert", "Image"});
    EXPECT_TRUE(offered_picture_kinds().contains("png")) << offered_picture_kinds().join(' ').toStdString();
    static const QRegularExpression flag(R"(!\[img:([0-9a-f]+\.png)\?[^?\]]*\?120x80\?[a-z+]+\])");
    ASSERT_TRUE(wait_until([&] { return flag.match(stored_text()).hasMatch(); })) << stored_text().toStdString();
    const QString picture_flag = flag.match(stored_text()).captured(0);
    EXPECT_EQ("Photo " + picture_flag, stored_text());
    EXPECT_EQ(QImage(wm_Attachments::shared_attachments()->get_attachment_file(flag.match(picture_flag).captured(1), false))
                  .size(),
              QSize(120, 80))
        << "the library stores the picture";
    EXPECT_EQ(QStringLiteral("Photo \uFFFC"), shown_text());
    const QString with_picture = stored_text();

    wm_Editor *ed = editor();
    const qsizetype at = ed->storage()->string().indexOf(QChar(0xFFFC));
    const QRectF drawn = ed->attachment_drawn_rect(at);
    ASSERT_FALSE(drawn.isEmpty()) << "the picture is not drawn";
    click(ed->viewport(), ed->content_to_viewport(drawn.center()).toPoint());
    ASSERT_TRUE(wait_until([&] { return ed->selected_image() != nullptr; })) << "the click did not select the picture";
    snapshot(QStringLiteral("picture_selected.png"));

    choose({"Edit", "Insert", "Table"});
    wm_EditTableViewController *t = wait_for_table_editor();
    ASSERT_TRUE(t);
    type("Cap");
    ASSERT_TRUE(wait_until([&] { return first_cell_text(t) == "Cap"; }));
    save_table(t);
    const QList<QStringList> cells{{"Cap", "", ""}, {"", "", ""}, {"", "", ""}};
    expect_cells(cells);
    EXPECT_TRUE(stored_text().startsWith("Photo \n![tbl:")) << stored_text().toStdString();
    EXPECT_TRUE(stored_text().endsWith("]\n" + picture_flag)) << stored_text().toStdString();
    snapshot(QStringLiteral("table_before_picture.png"));

    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(wait_stored(with_picture)) << stored_text().toStdString();
}

// Dragging across the text of a cell selects that text (the caret rule moves
// a click's caret off the table, and the drag used to select from there to
// the end of the table); the right-click menu then offers Copy Cell.
TEST_F(TableJourney, DraggingAcrossACellSelectsItsTextAndCopyCellCopiesIt)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    for (const QString &text : {QStringLiteral("Mon"), QStringLiteral("Hills"), QStringLiteral("late")}) {
        drag_across_cell(text);
        EXPECT_EQ(text, selected_text());
    }

    drag_across_cell(QStringLiteral("Mon"));
    right_click(editor()->viewport(), at_position(editor(), cell_showing(editor(), QStringLiteral("Mon")).position() + 1));
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    snapshot(QStringLiteral("table_cell_menu.png"), popup_menu());
    QApplication::clipboard()->clear();
    choose_in_popup({QStringLiteral("Copy Cell")});
    EXPECT_EQ(QStringLiteral("Mon"), QApplication::clipboard()->text());
}

// Copy Table selects the whole table; Ctrl+V over it puts the same table
// back and the empty line after it stays (the pasted table took that line
// as its last row's end, so the sheet showed a line fewer than it held), and
// one Undo takes the paste back. In a new sheet the same table arrives.
TEST_F(TableJourney, CopyTableThenPasteItOverItselfAndIntoANewSheet)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    const QString markdown = editor_markdown();
    const QString shown = shown_text();
    ASSERT_TRUE(markdown.contains("]\n\nAfter")) << markdown.toStdString();
    const QList<QStringList> cells = stored_cells(markdown);

    drag_across_cell(QStringLiteral("Hills"));
    choose_on_cell(QStringLiteral("Hills"), QStringLiteral("Copy Table"));
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_TRUE(wait_until([&] { return shown_text() == shown; })) << shown_text().toStdString();
    EXPECT_EQ(markdown, editor_markdown());
    EXPECT_EQ(cells, shown_cells(editor()));
    snapshot(QStringLiteral("table_pasted_over_itself.png"));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(shown, shown_text());
    EXPECT_EQ(markdown, editor_markdown());

    new_sheet();
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_TRUE(wait_until([&] { return shown_cells(editor()) == cells; }));
    EXPECT_TRUE(wait_until([&] { return stored_cells(stored_text()) == cells; })) << stored_text().toStdString();
}

// A click into a cell of a table longer than the window leaves the view
// where it is (it went after the caret, which the click moves past the
// table); typing then changes no cell.
TEST_F(TableJourney, AClickIntoACellOfALongTableKeepsTheView)
{
    new_sheet();
    QString html = QStringLiteral("<p>Trip</p><table><tr><th>Day</th><th>Place</th></tr>");
    for (int r = 0; r < 120; ++r)
        html += QStringLiteral("<tr><td>day %1</td><td>place %1</td></tr>").arg(r);
    auto *page = new QMimeData;
    page->setHtml(html + QStringLiteral("</table><p>After</p>"));
    QApplication::clipboard()->setMimeData(page);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return cell_showing(editor(), QStringLiteral("place 119")).isValid(); }))
        << editor_markdown().toStdString();
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    ASSERT_TRUE(wait_until([&] { return editor()->verticalScrollBar()->value() == 0; }));
    settle();
    const QList<QStringList> cells = stored_cells(editor_markdown());
    ASSERT_FALSE(cells.isEmpty()) << editor_markdown().toStdString();
    const int scroll = editor()->verticalScrollBar()->value();
    const int at = cell_showing(editor(), QStringLiteral("place 2")).position() + 2;
    click(editor()->viewport(), at_position(editor(), at));
    ASSERT_TRUE(wait_until([&] { return editor()->selected_range().location > at; }))
        << editor()->selected_range().location << " for " << at;
    settle();
    EXPECT_FALSE(editor()->is_in_table(editor()->selected_range().location));
    EXPECT_EQ(editor()->verticalScrollBar()->value(), scroll);
    type(QStringLiteral("z"));
    EXPECT_TRUE(wait_until([&] { return editor_markdown().contains(u'z'); })) << editor_markdown().toStdString();
    EXPECT_EQ(stored_cells(editor_markdown()), cells);
}

// A right click on a word of a cell selects that word, so the menu offers
// the table's commands (it offered only the text's while the caret stood
// after the table); Copy Cell copies the whole cell.
TEST_F(TableJourney, RightClickOnACellOffersTheTableCommands)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    const QString cell = QStringLiteral("Harbour and the old town by the sea");
    const int word_at = int(cell.indexOf(QStringLiteral("old"))) + 1;
    right_click(editor()->viewport(), at_position(editor(), cell_showing(editor(), cell).position() + word_at));
    ASSERT_TRUE(wait_until([&] { return popup_menu() != nullptr; }));
    EXPECT_EQ(QStringLiteral("old"), selected_text());
    snapshot(QStringLiteral("table_right_click_menu.png"), popup_menu());
    QApplication::clipboard()->clear();
    choose_in_popup({QStringLiteral("Copy Cell")});
    EXPECT_EQ(cell, QApplication::clipboard()->text());
}

// In the table editor a row added by its button, then typing in a cell, are
// taken back one step at a time by Ctrl+Z and Edit > Undo and brought back
// by Ctrl+Shift+Z and Edit > Redo (the row could not be undone at all: the
// page rebuilt its grid and the browser's own history was left empty).
TEST_F(TableJourney, TheTableEditorUndoesARowAndTypingStepByStep)
{
    const QList<QStringList> cells{{"Soup", "", ""}, {"", "", ""}, {"", "", ""}};
    make_sheet_with_table("Menu", QStringLiteral("Soup"), cells);
    ASSERT_FALSE(HasFatalFailure());
    wm_EditTableViewController *t = open_by_table_button();
    ASSERT_TRUE(t);

    // The page as it stands: its rows, and its first cell.
    auto page = [&] {
        return page_answer(t, "(g => g.rows.length + ':' + g.rows[0].cells[0].innerText)(document.getElementById('grid'))");
    };
    click_page_button(t, "add_row");
    ASSERT_TRUE(wait_until([&] { return page() == "4:Soup"; })) << page().toStdString();
    ASSERT_TRUE(wait_until([&] { return page_answer(t, "document.activeElement.tagName") == "TD"; }));
    key(QKeySequence(Qt::Key_End));
    type(" hot");
    ASSERT_TRUE(wait_until([&] { return page() == "4:Soup hot"; })) << page().toStdString();

    const std::vector<std::pair<std::function<void()>, QString>> steps{
        {[&] { key(QKeySequence(Qt::CTRL | Qt::Key_Z)); }, "4:Soup"},
        {[&] { choose({QStringLiteral("Edit"), QStringLiteral("Undo")}); }, "3:Soup"},
        {[&] { key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)); }, "4:Soup"},
        {[&] { choose({QStringLiteral("Edit"), QStringLiteral("Redo")}); }, "4:Soup hot"},
    };
    for (const auto &[act, expected] : steps) {
        act();
        EXPECT_TRUE(wait_until([&] { return page() == expected; })) << page().toStdString() << " for " << expected.toStdString();
    }
    save_table(t);
    QList<QStringList> saved{{"Soup hot", "", ""}, {"", "", ""}, {"", "", ""}, {"", "", ""}};
    expect_cells(saved);
}

// In the table editor Tab and Shift+Tab select the text of the cell they
// reach, so typing replaces it (the caret went to the start of the text and
// typing landed before it); after + Column the caret stands after the
// current cell's text, so typing adds to it.
TEST_F(TableJourney, TabInTheTableEditorSelectsTheNextCellsText)
{
    make_sheet_with_table("Menu", QStringLiteral("Soup\tBread"), {{"Soup", "Bread", ""}, {"", "", ""}, {"", "", ""}});
    ASSERT_FALSE(HasFatalFailure());
    wm_EditTableViewController *t = open_by_table_button();
    ASSERT_TRUE(t);
    auto first_row = [&] {
        return page_answer(t, "Array.from(document.getElementById('grid').rows[0].cells, c => c.innerText).join('|')");
    };
    ASSERT_EQ(QStringLiteral("Soup"), page_answer(t, "document.activeElement.innerText"));

    const std::vector<std::pair<std::function<void()>, QString>> steps{
        {[&] {
             key(QKeySequence(Qt::Key_Tab));
             EXPECT_TRUE(wait_until([&] { return page_answer(t, "String(window.getSelection())") == "Bread"; }));
             type("Rice");
         },
         "Soup|Rice|"},
        {[&] { key(QKeySequence(Qt::SHIFT | Qt::Key_Tab)); type("Stew"); }, "Stew|Rice|"},
        {[&] {
             click_page_button(t, "add_col");
             ASSERT_TRUE(wait_until([&] { return first_row() == "Stew||Rice|"; })) << first_row().toStdString();
             type("s");
         },
         "Stews||Rice|"},
    };
    for (const auto &[act, expected] : steps) {
        act();
        EXPECT_TRUE(wait_until([&] { return first_row() == expected; }))
            << first_row().toStdString() << " for " << expected.toStdString();
    }
    save_table(t);
    expect_cells({{"Stews", "", "Rice", ""}, {"", "", "", ""}, {"", "", "", ""}});
}

// The right-click menu on an empty cell offers no Copy Cell, Copy or Delete
// (the cell shows only an invisible character, which the right click
// selects, and they acted on nothing), nor does the Edit menu while it is
// selected; the table's own commands stay, and a cell with text still
// offers the copies.
TEST_F(TableJourney, AnEmptyCellOffersNoCopyCellCopyOrDelete)
{
    make_sheet_with_table("Menu", QStringLiteral("Soup"), {{"Soup", "", ""}, {"", "", ""}, {"", "", ""}});
    ASSERT_FALSE(HasFatalFailure());
    const QTextBlock empty = cell_showing(editor(), QString(QChar(0x200B)));
    ASSERT_TRUE(empty.isValid()) << "no empty cell shown";
    const QList<std::pair<int, bool>> cases{{cell_showing(editor(), QStringLiteral("Soup")).position() + 1, true},
                                            {empty.position() + 1, false}};
    for (const auto &[at, offered] : cases) {
        right_click(editor()->viewport(), at_position(editor(), at));
        QMenu *menu = nullptr;
        ASSERT_TRUE(wait_until([&] { return (menu = popup_menu()) != nullptr; }));
        QStringList titles;
        for (QAction *a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                titles << a->text();
        for (const char *item : {"Copy Cell", "Copy"})
            EXPECT_EQ(offered, titles.contains(QLatin1String(item)))
                << item << ": " << titles.join(", ").toStdString();
        // A cell's text is changed in the table editor only.
        EXPECT_FALSE(titles.contains(QStringLiteral("Delete"))) << titles.join(", ").toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("Copy Table"))) << titles.join(", ").toStdString();
        if (offered) {
            QApplication::clipboard()->clear();
            choose_in_popup({QStringLiteral("Copy Cell")});
            EXPECT_EQ(QStringLiteral("Soup"), QApplication::clipboard()->text());
        } else {
            snapshot(QStringLiteral("table_empty_cell_menu.png"), menu);
            menu->close();
        }
        ASSERT_TRUE(wait_until([&] { return popup_menu() == nullptr; }));
        activate(main_window());
        if (!offered)
            for (const char *item : {"Cut", "Copy", "Delete"}) {
                QAction *a = menu_item({QStringLiteral("Edit"), QLatin1String(item)});
                ASSERT_NE(nullptr, a);
                EXPECT_FALSE(a->isEnabled()) << "Edit > " << item << " is on for an empty cell";
                Q_EMIT menu_item({QStringLiteral("Edit")})->menu()->aboutToHide();
            }
    }
}

// A sheet that ends with a table: Ctrl+End puts the caret after it, and
// Backspace there takes the whole table, as it does on a line after one; one
// Undo brings it back. The end of the text counted as inside the table, so
// Backspace did nothing there.
TEST_F(TableJourney, BackspaceAtTheEndOfASheetEndingWithATableTakesTheTable)
{
    new_sheet();
    type("Trip\n");
    choose({"Edit", "Insert", "Table"});
    fill_table_and_save(QStringLiteral("Item"), QStringLiteral("Item"));
    const QString with_table = editor_markdown();
    ASSERT_TRUE(with_table.startsWith("Trip\n![tbl:")) << with_table.toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    EXPECT_FALSE(editor()->is_in_table(editor()->selected_range().location));
    key(QKeySequence(Qt::Key_Backspace));
    EXPECT_TRUE(wait_until([&] { return !editor_markdown().contains("![tbl:"); })) << editor_markdown().toStdString();
    EXPECT_TRUE(editor_markdown().startsWith("Trip")) << editor_markdown().toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == with_table; })) << editor_markdown().toStdString();
}

// Cut Table from the right-click menu, Ctrl+V at the end of the sheet, then
// typing: the typed line comes below the table. The pasted table lost the
// line break after it, so the text typed there joined its last cell on
// screen, while the sheet stored it on a line of its own.
TEST_F(TableJourney, TextTypedAfterATablePastedAtTheEndStaysOutOfItsLastCell)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    const QList<QStringList> cells = shown_cells(editor());
    drag_across_cell(QStringLiteral("Hills"));
    choose_on_cell(QStringLiteral("Hills"), QStringLiteral("Cut Table"));
    ASSERT_TRUE(wait_until([&] { return !editor_markdown().contains("![tbl:"); })) << editor_markdown().toStdString();

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type("\n");
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return shown_cells(editor()) == cells; }));
    type("Home");
    EXPECT_EQ(cells, shown_cells(editor()));
    EXPECT_TRUE(shown_text().endsWith("\nlate\nHome")) << shown_text().toStdString();
    EXPECT_TRUE(wait_until([&] { return stored_text().endsWith("]\nHome"); })) << stored_text().toStdString();
    snapshot(QStringLiteral("typed_after_pasted_table.png"));
}

// View > Appearance > Dark, then Edit > Insert > Table: the table editor's
// page is dark all the way down. Only the part holding the grid was: below
// it the page showed a white band.
TEST_F(TableJourney, TheTableEditorIsDarkBelowItsGridInTheDarkAppearance)
{
    choose({"View", "Appearance", "Dark"});
    new_sheet();
    choose({"Edit", "Insert", "Table"});
    wm_EditTableViewController *t = wait_for_table_editor();
    ASSERT_TRUE(t);
    // The colour the page paints near its bottom, below the grid: that of
    // the element there, or, where none has one, the page's own, which is
    // the root's background or else the body's.
    const QString below = page_answer(t, QStringLiteral(R"((() => {
        const clear = c => c === 'rgba(0, 0, 0, 0)' || c === 'transparent';
        const bg = e => getComputedStyle(e).backgroundColor;
        for (let e = document.elementFromPoint(8, innerHeight - 8); e && e !== document.documentElement; e = e.parentElement)
            if (!clear(bg(e))) return bg(e);
        const root = bg(document.documentElement);
        return clear(root) ? bg(document.body) : root;
    })())"));
    const QStringList rgb = QString(below).remove(QRegularExpression("[^0-9,]")).split(',');
    ASSERT_GE(rgb.size(), 3) << below.toStdString();
    EXPECT_LT(QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()).lightness(), 128) << below.toStdString();
}

// A word of a cell selected by a right click: the menu offers no Cut,
// Delete or Paste, nor does the Edit menu, and Ctrl+X leaves the cell as it
// was; Copy stays. Cut copied the word and left it in the cell, Delete and
// the pastes did nothing: the sheet refuses edits inside a table, which its
// table editor makes.
TEST_F(TableJourney, TextInACellOffersNoCutDeleteOrPaste)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const QString markdown = editor_markdown();
    right_click(editor()->viewport(), at_position(editor(), cell_showing(editor(), QStringLiteral("Hills")).position() + 1));
    QMenu *menu = nullptr;
    ASSERT_TRUE(wait_until([&] { return (menu = popup_menu()) != nullptr; }));
    ASSERT_EQ(QStringLiteral("Hills"), selected_text());
    QStringList titles;
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->isEnabled() && !a->isSeparator())
            titles << a->text();
    for (const char *item : {"Cut", "Delete", "Paste"})
        EXPECT_FALSE(titles.contains(QLatin1String(item))) << item << ": " << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Copy"))) << titles.join(", ").toStdString();
    menu->close();
    ASSERT_TRUE(wait_until([&] { return popup_menu() == nullptr; }));
    activate(main_window());

    for (const auto &[item, on] : {std::pair{"Cut", false}, {"Delete", false}, {"Paste", false},
                                   {"Paste as Plain Text", false}, {"Copy", true}}) {
        QAction *a = menu_item({QStringLiteral("Edit"), QLatin1String(item)});
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(on, a->isEnabled()) << "Edit > " << item;
        Q_EMIT menu_item({QStringLiteral("Edit")})->menu()->aboutToHide();
    }
    key(QKeySequence(Qt::CTRL | Qt::Key_X));
    settle();
    EXPECT_EQ(QStringLiteral("before"), QApplication::clipboard()->text()) << "Ctrl+X copied what it could not cut";
    EXPECT_EQ(markdown, editor_markdown());
}

// Copy Table from the right-click menu selects the table; dragged to the end
// of the last line it lands on a line of its own below that line, whole, and
// one Undo puts it back. It went onto the line itself: the line's text and
// the table's first cell showed as one line, the cell missing from the grid.
// (The offscreen platform carries no drag between windows: the editor's own
// drag is started as a press and move on the highlight start it, and dropped
// as the window delivers a drop.)
TEST_F(TableJourney, ATableDraggedToTheEndOfALineLandsOnALineOfItsOwn)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    const QString markdown = editor_markdown();
    const QList<QStringList> cells = shown_cells(editor());
    choose_on_cell(QStringLiteral("Hills"), QStringLiteral("Copy Table"));
    ASSERT_TRUE(editor()->is_selected_full_table(editor()->selected_range()));

    std::unique_ptr<QMimeData> dragged(editor()->begin_drag());
    ASSERT_TRUE(dragged);
    const int end = int(editor()->storage()->length());
    drop_from_outside(editor()->viewport(), at_position(editor(), end), *dragged);
    EXPECT_EQ(cells, shown_cells(editor()));
    EXPECT_TRUE(shown_text().contains(QStringLiteral("\nAfter\nDay\n"))) << shown_text().toStdString();
    EXPECT_TRUE(editor_markdown().contains(QStringLiteral("\nAfter\n![tbl:"))) << editor_markdown().toStdString();
    EXPECT_TRUE(wait_until([&] { return stored_text() == editor_markdown(); })) << stored_text().toStdString();
    snapshot(QStringLiteral("table_dragged_to_line_end.png"));

    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(markdown, editor_markdown());
    EXPECT_EQ(cells, shown_cells(editor()));
}

// A word of a cell selected: Edit > Insert offers no Link, Footnote or Date,
// and their shortcuts leave the selection and the sheet alone. The sheet
// refuses them inside a table, and they shrank the selection to one
// character and did nothing else.
TEST_F(TableJourney, TextInACellOffersNoLinkFootnoteOrDate)
{
    paste_page_with_table();
    ASSERT_FALSE(HasFatalFailure());
    const QString markdown = editor_markdown();
    const struct
    {
        const char *item;
        QKeySequence keys;
    } cases[] = {{"Link", QKeySequence(Qt::CTRL | Qt::Key_K)},
                 {"Footnote", QKeySequence()},
                 {"Date", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        activate(main_window());
        drag_across_cell(QStringLiteral("Hills"));
        ASSERT_EQ(QStringLiteral("Hills"), selected_text());
        QAction *a = menu_item({QStringLiteral("Edit"), QStringLiteral("Insert"), QLatin1String(c.item)});
        ASSERT_NE(nullptr, a);
        EXPECT_FALSE(a->isEnabled()) << "Edit > Insert > " << c.item << " is on in a cell";
        Q_EMIT menu_item({QStringLiteral("Edit")})->menu()->aboutToHide();
        if (c.keys.isEmpty())
            continue;
        key(c.keys);
        settle();
        EXPECT_EQ(QStringLiteral("Hills"), selected_text()) << "the shortcut changed the selection";
        EXPECT_EQ(nullptr, popup_menu()) << "the shortcut offered a menu";
        EXPECT_FALSE(editor()->edit_attachment_popover()) << "the shortcut opened a popover";
        if (QMenu *menu = popup_menu())
            menu->close();
        EXPECT_EQ(markdown, editor_markdown());
    }
}

// A table made by Edit > Insert > Table has no header row. AI > Polish >
// Light Polish on the whole sheet, then Keep: the answer's table came back
// with an extra empty row on top (the empty header line the table goes to
// the AI under was read back as a row), and Keep stored it. The stand-in
// server echoes the text, so the answer's table is the sheet's own.
TEST_F(TableJourney, AWholeSheetAnswerGivesBackAHeaderlessTableWithItsRows)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138061")));
    new_sheet();
    type("Trip\n");
    choose({"Edit", "Insert", "Table"});
    fill_table_and_save(QStringLiteral("a\tb\tc\td\te\tf\tg\th\ti"), QStringLiteral("a"));
    const QList<QStringList> cells{{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    expect_cells(cells);
    const QString made = stored_text();
    const wm_Table table(made.mid(made.indexOf("![tbl:") + 6, made.indexOf(']') - made.indexOf("![tbl:") - 6));
    ASSERT_FALSE(table.has_row_header()) << made.toStdString();

    // No selection: the whole sheet goes, and the answer stands after it.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    choose({"AI", "Polish", "Light Polish"});
    const auto keep_button = [&]() -> wm_AIConfirmButton * {
        for (wm_AIConfirmButton *b : editor()->ai_buttons())
            if (b->type() == 2 && b->isVisible())
                return b;
        return nullptr;
    };
    ASSERT_TRUE(wait_until([&] { return keep_button() != nullptr; }, 30000))
        << "no answer arrived: " << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_answer_with_table.png"));
    click(keep_button());
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();

    // The sheet's table and the kept answer's: the same rows, no header.
    expect_cells(cells + cells);
    const QString kept = stored_text();
    EXPECT_FALSE(kept.contains(QStringLiteral("![aic:"))) << kept.toStdString();
    const qsizetype second = kept.indexOf("![tbl:", kept.indexOf("![tbl:") + 1);
    ASSERT_GT(second, 0) << kept.toStdString();
    EXPECT_TRUE(table == wm_Table(kept.mid(second + 6, kept.indexOf(']', second) - second - 6))) << kept.toStdString();
    snapshot(QStringLiteral("ai_kept_table.png"));
}

// A Markdown table copied from a file, a link in a cell: the cell showed the
// raw text of the link's flag. It shows the link, whose right-click menu
// opens its address; Edit... changes it in its cell (the change was
// refused as an edit inside the table), and Edit > Undo gives it back.
TEST_F(TableJourney, ALinkInAPastedTableCellOpensAndIsEdited)
{
    new_sheet();
    QApplication::clipboard()->setText(
        QStringLiteral("| Site | Notes |\n| --- | --- |\n| [Example](https://example.org) | main |\n"));
    choose({QStringLiteral("Edit"), QStringLiteral("Paste")});
    const QString pasted = editor_markdown();
    const auto link_of = [](const char *words) {
        return QStringLiteral("![lnk:%1?").arg(QString::fromLatin1(QByteArray(words).toBase64()));
    };
    ASSERT_TRUE(stored_cells(pasted).value(1).value(0).startsWith(link_of("Example"))) << pasted.toStdString();
    wm_Editor *ed = editor();
    const qsizetype link = ed->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(link, 0) << "the cell shows no link";
    EXPECT_FALSE(ed->storage()->string().contains(QStringLiteral("![lnk:")));
    snapshot(QStringLiteral("table_cell_link.png"));

    QList<QUrl> opened;
    wm_Editor::set_url_opener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    const auto link_menu = [&] {
        right_click(ed->viewport(), ed->content_to_viewport(ed->attachment_drawn_rect(link).center()).toPoint());
        return wait_until([&] { return popup_menu() != nullptr; });
    };
    ASSERT_TRUE(link_menu());
    choose_in_popup({QStringLiteral("Open Link: https://example.org/...")});
    wm_Editor::set_url_opener(nullptr);
    ASSERT_EQ(1, opened.size());
    EXPECT_EQ(QUrl(QStringLiteral("https://example.org")), opened.last());

    activate(main_window());
    ASSERT_TRUE(link_menu());
    choose_in_popup({QStringLiteral("Edit...")});
    ASSERT_TRUE(wait_until([&] { return qobject_cast<QLineEdit *>(focus_widget()) != nullptr; }));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type("Mirror\n");
    ASSERT_TRUE(wait_until([&] { return !ed->edit_attachment_popover(); }));
    const QString cell = stored_cells(editor_markdown()).value(1).value(0);
    EXPECT_TRUE(cell.startsWith(link_of("Mirror"))) << cell.toStdString();
    EXPECT_EQ(QStringLiteral("main"), stored_cells(editor_markdown()).value(1).value(1));
    EXPECT_TRUE(wait_stored(editor_markdown())) << stored_text().toStdString();
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    EXPECT_EQ(pasted, editor_markdown());
}
