// Clicks into the tables of a sheet, in the editor as a user meets it.

#include "editor_fixture.h"
#include "table_flag.h"

#include "format/wm_layout_manager.h"

#include <QScrollBar>

using lumra_test::table_flag;

// A click into a cell of a sheet of large tables moved the caret off the
// table, past its last row and past every table after it with no line
// between them, as the caret never stands inside a table; the view went
// after it, away from the cell clicked, and laid out every row of the
// tables above the caret before the click's call returned (a minute for
// the eight tables of 100,000 cells). The caret still goes past the tables;
// the view stays where it was, the click lays out no more than a screen,
// and typing there leaves every cell as it was.
TEST_F(EditorFixture, AClickIntoACellOfLargeTablesMovesTheCaretOffThemAndNotTheView)
{
    constexpr int kRows = 300, kCols = 10;
    const QString flag = table_flag(kRows, kCols);
    bind(QStringLiteral("Tables\n%1\n%1\n%1\nthe end").arg(flag));
    lumra_test::drain_events();
    auto *lm = editor->storage()->layout_manager();
    const QString shown = editor->storage()->string();
    const qsizetype past_tables = shown.indexOf(QStringLiteral("the end"));
    ASSERT_GT(past_tables, 0);
    struct Case
    {
        int row, col;
    };
    for (const Case c : {Case{3, 2}, Case{0, 0}, Case{1, 9}}) {
        const QString text = QStringLiteral("cell %1 %2").arg(c.row).arg(c.col);
        const qsizetype at = shown.indexOf(text) + 2;
        ASSERT_GE(at, 2) << text.toStdString();
        editor->set_selected_range(wm_Range(0, 0));
        editor->verticalScrollBar()->setValue(0);
        lumra_test::drain_events();
        QTextCursor cursor(editor->document());
        cursor.setPosition(int(at));
        const QPoint point = editor->cursorRect(cursor).center();
        ASSERT_TRUE(editor->viewport()->rect().contains(point)) << text.toStdString();
        const int scroll = editor->verticalScrollBar()->value();
        const qint64 before = lm->layout_count();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        lumra_test::drain_events();
        const wm_Range caret = editor->selected_range();
        EXPECT_EQ(caret, wm_Range(past_tables, 0)) << text.toStdString();
        EXPECT_FALSE(editor->is_in_table(caret.location)) << text.toStdString();
        EXPECT_EQ(editor->verticalScrollBar()->value(), scroll) << text.toStdString();
        EXPECT_LT(lm->layout_count() - before, kRows * kCols / 4)
            << text.toStdString() << ": blocks laid out for the click";
        // A key typed after the click lands past the tables, in no cell.
        type(QStringLiteral("z"));
        lumra_test::drain_events();
        EXPECT_EQ(editor->storage()->string(), shown.left(past_tables) + u'z' + shown.mid(past_tables))
            << text.toStdString();
        editor->undo();
        lumra_test::drain_events();
        ASSERT_EQ(editor->storage()->string(), shown) << text.toStdString();
    }
}
