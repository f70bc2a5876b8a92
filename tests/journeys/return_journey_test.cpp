// Return pressed in the window at the start of a line that stands below a
// table once a long run of empty lines above it is passed over: a line
// opens above it, as right below a table, and one Ctrl+Z takes it back.
// Each of the empty lines was visited on the way back to the table: in a
// sheet of millions of them, the key held the window for a second.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_empty_paragraph_runs.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"

#include <bit>

TEST_F(Journey, ReturnBelowATableAndARunOfEmptyLinesOpensALineAboveIt)
{
    wm_Table table;
    table.set_size(2, 2);
    table.set_has_row_header(true);
    table.set_cell(0, 0, QStringLiteral("item"));
    table.set_cell(0, 1, QStringLiteral("count"));
    table.set_cell(1, 0, QStringLiteral("pens"));
    table.set_cell(1, 1, QStringLiteral("4"));
    constexpr qsizetype kEmpty = 20000;
    const QString head = QStringLiteral("Stock\n![tbl:%1]").arg(table.get_table_text());
    const QString text = head + QString(kEmpty + 1, u'\n') + QStringLiteral("after");
    const QString sheet = new_sheet();
    ASSERT_TRUE(paste_and_wait_stored(text, 20000)) << stored_text(sheet).left(80).toStdString();
    wm_Editor *e = editor();
    const qsizetype after = e->storage()->length() - 5;
    // The table's last cell holds "4", just before the empty lines.
    ASSERT_TRUE(wait_until([&] { return e->is_in_table(after - kEmpty - 2); }))
        << "the pasted table is not shown as a table";

    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::Key_Home));
    ASSERT_EQ(after, e->selected_range().location);
    const qint64 looked_up = wm_EmptyParagraphRuns::blocks_looked_up();
    key(QKeySequence(Qt::Key_Return));
    EXPECT_LE(wm_EmptyParagraphRuns::blocks_looked_up() - looked_up, 2 * std::bit_width(quint64(kEmpty)) + 4);
    EXPECT_EQ(head + QString(kEmpty + 2, u'\n') + QStringLiteral("after"), editor_markdown());
    EXPECT_EQ(QStringLiteral("UNDO_ENTER_TABLE_BOUNDARY"), e->undo_manager()->undo_action_name());
    EXPECT_EQ(after + 1, e->selected_range().location);
    snapshot(QStringLiteral("return_below_table_and_empty_lines.png"));

    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(wait_until([&] { return editor_markdown() == text; }));
    EXPECT_TRUE(wait_stored(text, sheet)) << stored_text(sheet).right(80).toStdString();
}
