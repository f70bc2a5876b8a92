// Clicks into the tables of a sheet, in the editor as a user meets it.

#include "editor_fixture.h"

#include "format/wm_layout_manager.h"

#include <QScrollBar>

namespace {

// A table of rows x cols cells "cell <row> <col>", as its flag.
QString table_flag(int rows, int cols)
{
    wm_Table t;
    t.set_size(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            t.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

} // namespace

// A click into a cell of a sheet of large tables moved the caret off the
// table, past its last row and past every table after it with no line
// between them; the view followed it there and laid out every row of the
// table above the caret before the click's call returned (a minute for the
// eight tables of 100,000 cells). The caret stays in the cell clicked now,
// the view stays where it was, and the click lays out no more than a screen.
TEST_F(EditorFixture, AClickIntoACellOfLargeTablesPutsTheCaretInThatCell)
{
    constexpr int kRows = 300, kCols = 10;
    const QString flag = table_flag(kRows, kCols);
    bind(QStringLiteral("Tables\n%1\n%1\n%1\nthe end").arg(flag));
    lumra_test::drain_events();
    auto *lm = editor->storage()->layout_manager();
    const QString shown = editor->storage()->string();
    struct Case
    {
        int row, col;
    };
    for (const Case c : {Case{3, 2}, Case{0, 0}, Case{12, 9}}) {
        const QString text = QStringLiteral("cell %1 %2").arg(c.row).arg(c.col);
        const qsizetype at = shown.indexOf(text) + 2;
        ASSERT_GE(at, 2) << text.toStdString();
        QTextCursor cursor(editor->document());
        cursor.setPosition(int(at));
        const QPoint point = editor->cursorRect(cursor).center();
        const int scroll = editor->verticalScrollBar()->value();
        const qint64 before = lm->layout_count();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        lumra_test::drain_events();
        EXPECT_EQ(editor->selected_range(), wm_Range(at, 0)) << text.toStdString();
        qint64 row = -1, col = -1;
        EXPECT_TRUE(editor->get_table_by_char_pos(editor->selected_range().location, nullptr, &row, &col));
        EXPECT_EQ(row, c.row) << text.toStdString();
        EXPECT_EQ(col, c.col) << text.toStdString();
        EXPECT_EQ(editor->verticalScrollBar()->value(), scroll) << text.toStdString();
        EXPECT_LT(lm->layout_count() - before, kRows * kCols / 4)
            << text.toStdString() << ": blocks laid out for the click";
        // The cell's text is not typed over from there.
        for (const int k : {int(Qt::Key_Z), int(Qt::Key_Return), int(Qt::Key_Backspace), int(Qt::Key_Delete),
                            int(Qt::Key_Tab), int(Qt::Key_Space)}) {
            ASSERT_EQ(editor->selected_range(), wm_Range(at, 0)) << text.toStdString() << ", key " << k;
            key(k);
            lumra_test::drain_events();
            EXPECT_EQ(editor->storage()->string(), shown) << text.toStdString() << ", key " << k;
            editor->set_selected_range(wm_Range(at, 0));
        }
    }
}
