// What a large table costs the storage that shows it: every cell is a
// paragraph of the document, and what each cell's paragraph holds beyond
// its characters is paid 100,000 times in the largest table a sheet may
// hold.
#include "child_limits.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "platform/wm_paragraph_style.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include <malloc.h>

#include <functional>
#include <string>

namespace {

qint64 heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

QString table_flag(qint64 rows, qint64 cols, const std::function<QString(qint64, qint64)> &cell)
{
    wm_Table table;
    table.set_size(rows, cols);
    for (qint64 r = 0; r < rows; ++r)
        for (qint64 c = 0; c < cols; ++c)
            table.set_cell(r, c, cell(r, c));
    return QStringLiteral("![tbl:") + table.get_table_text() + u']';
}

// The style read back from a stored sheet's text tells every cell's place,
// in every table of the sheet, as its rendering does, and the Markdown
// written back is the sheet's.
void expect_places_read_back()
{
    const QString md = QStringLiteral("Before\n\n") +
                       table_flag(3, 4, [](qint64 r, qint64 c) { return QStringLiteral("r%1c%2").arg(r).arg(c); }) +
                       QStringLiteral("\n\n") +
                       table_flag(2, 2, [](qint64 r, qint64 c) { return r == c ? QString() : QStringLiteral("x"); }) +
                       QStringLiteral("\n\nAfter\n");
    wm_TextStorage storage;
    storage.set_full_string(md);
    storage.finish_rendering();
    const wm_AttributedString text = storage.attributed_string();
    const wm_AttributedString rendered = storage.attributed_string_of_full_string(md);
    ASSERT_EQ(text.string(), rendered.string());
    int cells = 0;
    for (qsizetype pos = 0; pos < text.length(); ++pos) {
        const auto got = text.attribute(WM_ATTR_PARAGRAPH_STYLE, pos).value<wm_ParagraphStyle>();
        const auto want = rendered.attribute(WM_ATTR_PARAGRAPH_STYLE, pos).value<wm_ParagraphStyle>();
        ASSERT_EQ(got.table_id.isEmpty(), want.table_id.isEmpty()) << "at " << pos;
        EXPECT_EQ(got.table_row, want.table_row) << "at " << pos;
        EXPECT_EQ(got.table_col, want.table_col) << "at " << pos;
        EXPECT_EQ(got.table_header, want.table_header) << "at " << pos;
        EXPECT_EQ(got.paragraph_spacing_before, want.paragraph_spacing_before) << "at " << pos;
        EXPECT_EQ(got.paragraph_spacing, want.paragraph_spacing) << "at " << pos;
        if (!got.table_id.isEmpty() && (pos == 0 || text.string().at(pos - 1) == u'\n'))
            ++cells;
    }
    EXPECT_EQ(cells, 3 * 4 + 2 * 2);
    EXPECT_EQ(storage.full_string(), md);
}

} // namespace

// A cell's paragraph format was a format of its own (its place the only
// difference from its neighbours'), with a paragraph style of its own, some
// 550 bytes in the document's list of formats; and storing a sheet whole
// rendered all of a table's rows before writing the first: a table of 1,000
// rows of 100 cells kept 860-940 bytes a cell. The heap
// the stored sheet keeps is counted (malloc's bytes in use, as the process
// sees them), in a child with its address space bound. The place of each
// cell, which its paragraph's format holds apart from its style, still
// reads back.
TEST(TextStorageTables, ALargeTableIsKeptInLittleRoomACell)
{
    expect_places_read_back();
    constexpr qint64 kRows = 1000, kCols = 100;
    const struct
    {
        const char *name;
        std::function<QString(qint64, qint64)> cell;
        double bound; // bytes a cell
    } cases[] = {
        {"empty cells", [](qint64, qint64) { return QString(); }, 420},
        {"words", [](qint64 r, qint64 c) { return QStringLiteral("cell %1 %2").arg(r).arg(c); }, 500},
    };
    for (const auto &c : cases) {
        QString md;
        in_child(
            c.name, 1024, 120,
            [&]() -> std::string {
                const qint64 before = heap_in_use();
                wm_TextStorage storage;
                storage.set_full_string(md);
                storage.finish_rendering();
                const double per_cell = double(heap_in_use() - before) / double(kRows * kCols);
                if (storage.document()->blockCount() < kRows * kCols)
                    return "the table was not stored as its cells";
                if (per_cell > c.bound)
                    return "the stored table keeps " + std::to_string(per_cell) + " bytes a cell";
                return {};
            },
            [&] { md = QStringLiteral("# Table\n\n") + table_flag(kRows, kCols, c.cell) + u'\n'; });
    }
}

