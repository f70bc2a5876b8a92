// The memory a large table sheet holds once stored in a sheet's text
// storage (wm_TextStorage::set_full_string + finish_rendering, as an open
// does), in bytes a cell, against the yardstick of the same cells' text in a
// bare QTextDocument, one block of plain text a cell (the least a document
// that shows each cell as a paragraph can hold). Sheets: a table of 1,000
// rows of 100 cells ("cell R C" in each) and eight tables of 1,000 x 100
// empty cells (what an imported archive of eight such tables holds). The
// storage has the Markdown kept in chunks listening, as a shown sheet's
// does (they are told of every piece it stores). Each
// case runs in a child process of its own; the row prints the heap the
// storage keeps a cell (malloc's count of bytes in use, not load-bound),
// the resident peak above the child's start a cell, what stays resident
// once the workers are through (the heaps' freed room counts), and the ratio of the
// kept heap to the yardstick's (target: 2 or less).
//
//   QT_QPA_PLATFORM=offscreen build/bench/table_memory_bench
//   build/bench/table_memory_bench CASE    (one case here: storage-one,
//       storage-eight, plain-one, plain-eight; for valgrind --tool=massif)
#include "format/wm_markdown_chunks.h"
#include "platform/wm_dispatch.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "process_memory.h"

#include <QApplication>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr qint64 kRows = 1000;
constexpr qint64 kCols = 100;

qint64 heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

QString cell_text(bool filled, qint64 r, qint64 c)
{
    return filled ? QStringLiteral("cell %1 %2").arg(r).arg(c) : QString();
}

// The sheet's Markdown: tables of kRows x kCols, each cell filled or empty.
QString table_sheet(int tables, bool filled)
{
    wm_Table table;
    table.set_size(kRows, kCols);
    for (qint64 r = 0; r < kRows; ++r)
        for (qint64 c = 0; c < kCols; ++c)
            table.set_cell(r, c, cell_text(filled, r, c));
    const QString flag = QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]\n");
    QString md = QStringLiteral("# Large tables\n\n");
    for (int t = 0; t < tables; ++t)
        md += flag + u'\n';
    return md;
}

// One case here; prints "kept-bytes-a-cell peak-bytes-a-cell".
int run_case(const QString &name)
{
    const bool eight = name.endsWith(QStringLiteral("eight"));
    const int tables = eight ? 8 : 1;
    const bool filled = !eight;
    const qint64 cells = tables * kRows * kCols;
    const QString md = table_sheet(tables, filled);
    // The text's own making is the case's input, not what it holds.
    malloc_trim(0);
    const qint64 heap_before = heap_in_use();
    const double resident_before_mb = process_memory::status_mb("VmRSS:");
    qint64 kept = 0;
    if (name.startsWith(QStringLiteral("storage"))) {
        wm_TextStorage storage;
        wm_MarkdownChunks::of(&storage);
        storage.document()->setTextWidth(700);
        storage.set_full_string(md);
        storage.finish_rendering();
        if (storage.document()->blockCount() < cells)
            std::fprintf(stderr, "the tables were not stored as cells: %d blocks\n", storage.document()->blockCount());
        // Measured once the workers are through: a piece's check lets its
        // rendering go there.
        wm_Dispatch::wait_for_pools();
        kept = heap_in_use() - heap_before;
    } else {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        QTextCursor cursor(&doc);
        // One edit, as the storage writes: a cursor that ends an edit
        // outside of one lays its block out to find its place.
        cursor.beginEditBlock();
        for (int t = 0; t < tables; ++t)
            for (qint64 r = 0; r < kRows; ++r)
                for (qint64 c = 0; c < kCols; ++c) {
                    cursor.insertText(cell_text(filled, r, c));
                    cursor.insertBlock();
                }
        cursor.endEditBlock();
        kept = heap_in_use() - heap_before;
    }
    // Resident once the work is through: what the heaps hold freed counts.
    const double resident_mb = process_memory::status_mb("VmRSS:") - resident_before_mb;
    std::printf("%.1f %.1f %.1f\n", double(kept) / double(cells),
                (process_memory::status_mb("VmHWM:") - resident_before_mb) * 1048576.0 / double(cells),
                resident_mb * 1048576.0 / double(cells));
    return 0;
}

struct Figures
{
    double kept = 0, peak = 0, resident = 0;
};

Figures child(const char *self, const QString &name)
{
    const std::vector<double> f = process_memory::figures_of_child(self, {name}, 3);
    if (f.empty())
        return {};
    return {f[0], f[1], f[2]};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        return run_case(QString::fromLocal8Bit(argv[1]));
    std::printf("%-34s %12s %12s %12s %12s %12s %8s\n", "sheet", "kept B/cell", "peak B/cell", "resident", "plain kept",
                "plain peak", "ratio");
    for (const char *sheet : {"one", "eight"}) {
        const Figures storage = child(argv[0], QStringLiteral("storage-") + QLatin1String(sheet));
        const Figures plain = child(argv[0], QStringLiteral("plain-") + QLatin1String(sheet));
        std::printf("%-34s %12.1f %12.1f %12.1f %12.1f %12.1f %8.2f\n",
                    qstrcmp(sheet, "one") == 0 ? "1 table 1,000 x 100, filled cells" : "8 tables 1,000 x 100, empty",
                    storage.kept, storage.peak, storage.resident, plain.kept, plain.peak,
                    plain.kept > 0 ? storage.kept / plain.kept : 0);
    }
    return 0;
}
