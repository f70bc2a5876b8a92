// The tables of the sheet a start shows.

#include "editor/wm_editor.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "lumra_test.h"
#include "running_app.h"

#include <QMainWindow>
#include <gtest/gtest.h>

using namespace lumra_test;

// The sheet a start shows is rendered as soon as the window is made and
// the list selects it; a large table of it was read on the GUI thread
// then, before the window's first paint with the sheet (a fifth of a
// second for 100,000 cells). It is read on a worker while the window is
// being made, and shown exactly as stored.
TEST(StartTables, TheShownSheetsTablesAreReadOffTheGuiThreadWhileTheWindowIsMade)
{
    wm_Table table;
    table.set_size(40, 5);
    for (qint64 r = 0; r < table.row_count(); ++r)
        for (qint64 c = 0; c < table.col_count(); ++c)
            table.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    // Packed without being kept as read, as a stored sheet's table is at a start.
    const QString text = QStringLiteral("# Harbour\n\n![tbl:%1]\nafter the table")
                             .arg(wm_Table::get_table_text(table.generate_json()));
    QString shown;
    const quint64 read_before = wm_Table::texts_read_here();
    running_app::Running app(QString(), [&](wm_DB &db) {
        shown = db.query_sql(QStringLiteral("SELECT guid FROM sheets WHERE content LIKE '# Harbour%'"))
                    .value(0)
                    .value(0);
        db.query_sql(QStringLiteral("UPDATE sheets SET content = ? WHERE guid = ?"), {text, shown});
        db.save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
        db.save_info(shown, QStringLiteral("sheet_inbox"));
    });
    ASSERT_FALSE(shown.isEmpty());
    auto *editor = app.window()->findChild<wm_Editor *>();
    ASSERT_NE(nullptr, editor);
    ASSERT_TRUE(wait_until([&] {
        return editor->sheet() && editor->sheet()->guid() == shown && editor->storage() &&
               editor->storage()->string().contains(QStringLiteral("cell 39 4"));
    })) << "the table's sheet is not shown";
    EXPECT_EQ(read_before, wm_Table::texts_read_here()) << "the GUI thread read the table itself";
    EXPECT_EQ(text, editor->sheet()->content());
}
