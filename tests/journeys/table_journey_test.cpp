// Tables as a user makes them: "/" and Table (or Edit > Insert > Table)
// opens the table editor's web page, cells are typed there, Save puts the
// table into the sheet; find and replace reaching a table cell, and Undo; a
// picture inserted by the menu, then a table made before it.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_edit_table_view_controller.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QWebEnginePage>
#include <QWebEngineView>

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
    editor->web_view()->page()->runJavaScript(script, [&](const QVariant &v) {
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
        const int row = f.intProperty(wm_block_property::table_row);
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
            [&] { return t->is_loaded() && t->web_view()->isVisible() && t->web_view()->hasFocus(); }, 30000))
            << "the table editor's page did not show";
        EXPECT_TRUE(wait_until([&] { return page_answer(t, "document.activeElement.tagName") == "TD"; }, 10000))
            << "no cell of the page has the focus";
        return t;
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
