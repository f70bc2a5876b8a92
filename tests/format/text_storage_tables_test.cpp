// What a large table costs the storage that shows it: every cell is a
// paragraph of the document, and what each cell's paragraph holds beyond
// its characters is paid 100,000 times in the largest table a sheet may
// hold.
#include "child_limits.h"
#include "format/wm_markdown_chunks.h"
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

constexpr qint64 kRows = 1000, kCols = 100, kCells = kRows * kCols;

// Stores a sheet of tables of kRows x kCols cells (a heading, then each
// table's flag in a paragraph of its own) whole in a child with its address
// space bound, and answers what check finds: "" when it holds. prepare sees
// the storage before the sheet is given; check is given the heap in use
// before the storage was made.
void store_in_child(const char *name, int tables, const std::function<QString(qint64, qint64)> &cell,
                    const std::function<void(wm_TextStorage &)> &prepare,
                    const std::function<std::string(wm_TextStorage &, const QString &md, qint64 heap_before)> &check)
{
    QString md;
    in_child(
        name, 1024, 120,
        [&]() -> std::string {
            const qint64 before = heap_in_use();
            wm_TextStorage storage;
            if (prepare)
                prepare(storage);
            storage.set_full_string(md);
            storage.finish_rendering();
            if (storage.document()->blockCount() < tables * kCells)
                return "the tables were not stored as their cells";
            return check(storage, md, before);
        },
        [&] {
            md = QStringLiteral("# Tables\n\n");
            const QString flag = table_flag(kRows, kCols, cell);
            for (int t = 0; t < tables; ++t)
                md += flag + QStringLiteral("\n\n");
        });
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
    const struct
    {
        const char *name;
        std::function<QString(qint64, qint64)> cell;
        double bound; // bytes a cell
    } cases[] = {
        {"empty cells", [](qint64, qint64) { return QString(); }, 420},
        {"words", [](qint64 r, qint64 c) { return QStringLiteral("cell %1 %2").arg(r).arg(c); }, 500},
    };
    for (const auto &c : cases)
        store_in_child(c.name, 1, c.cell, {}, [&](wm_TextStorage &, const QString &, qint64 before) -> std::string {
            const double per_cell = double(heap_in_use() - before) / double(kCells);
            if (per_cell > c.bound)
                return "the stored table keeps " + std::to_string(per_cell) + " bytes a cell";
            return {};
        });
}

// Stored in pieces, a large table's rendering was held whole until its last
// piece was written, and then handed whole to the listeners of each stored
// piece (the Markdown kept in chunks, which reads only the table's extent
// and flag): some 360 bytes a cell beside what the document keeps, the
// largest part of an import's peak. The heap is read at every write of the
// document, when a table's pieces are held; the listeners are told a table
// as one run.
TEST(TextStorageTables, ALargeTablesRenderingGoesAsItsPiecesAreWritten)
{
    const struct
    {
        const char *name;
        std::function<QString(qint64, qint64)> cell;
        int tables;
    } cases[] = {
        {"one table of words", [](qint64 r, qint64 c) { return QStringLiteral("cell %1 %2").arg(r).arg(c); }, 1},
        {"two tables of longer words",
         [](qint64 r, qint64 c) { return QStringLiteral("harbour %1 quiet %2 walls").arg(r).arg(c); }, 2},
    };
    for (const auto &c : cases) {
        wm_MarkdownChunks *chunks = nullptr;
        qint64 before = 0, peak = 0;
        size_t most_runs_told = 0;
        const auto prepare = [&](wm_TextStorage &storage) {
            // Every shown sheet's storage has them.
            chunks = wm_MarkdownChunks::of(&storage);
            before = heap_in_use();
            QObject::connect(storage.document(), &QTextDocument::contentsChange,
                             [&] { peak = std::max(peak, heap_in_use() - before); });
            QObject::connect(&storage, &wm_TextStorage::piece_stored,
                             [&](qsizetype, const std::shared_ptr<const wm_AttributedString> &shown) {
                                 most_runs_told = std::max(most_runs_told, shown->runs().size());
                             });
        };
        store_in_child(c.name, c.tables, c.cell, prepare,
                       [&](wm_TextStorage &, const QString &md, qint64) -> std::string {
                           if (chunks->text() != md)
                               return "the Markdown kept differs from the sheet's";
                           // The stored sheet keeps about 400 bytes a cell;
                           // whole, the rendering held came to 675-860.
                           const double per_cell = double(peak) / double(c.tables * kCells);
                           if (per_cell > 600)
                               return "storing held " + std::to_string(per_cell) + " bytes a cell at its peak";
                           if (most_runs_told > 16)
                               return "a piece was told in " + std::to_string(most_runs_told) + " runs";
                           return {};
                       });
    }
}
