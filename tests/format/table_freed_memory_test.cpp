// What reading a sheet of large tables leaves resident once its temporaries
// are freed: the heap of the thread that made them keeps them for that
// thread's own next blocks, so a reading done once (a start's tables read
// ahead on a worker, an opening stored in pieces) stays in the process's
// size for the run unless the room goes back to the system.
#include "child_limits.h"
#include "platform/wm_dispatch.h"
#include "format/wm_markdown_chunks.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextDocument>
#include <QThreadPool>

#include <malloc.h>

#include <string>
#include <thread>

namespace {

qint64 heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

qint64 resident_bytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The resident bytes above the heap in use: what the heaps hold freed
// (with the program's code and stacks, which the cases do not change).
qint64 resident_free()
{
    return resident_bytes() - heap_in_use();
}

constexpr qint64 kRows = 1000, kCols = 100;
constexpr int kTables = 4;

QString large_tables_sheet()
{
    wm_Table table;
    table.set_size(kRows, kCols);
    // The tables differ, so each is read on its own.
    QString md = QStringLiteral("# Tables\n\n");
    for (int t = 0; t < kTables; ++t) {
        table.set_cell(0, 0, QStringLiteral("table %1").arg(t));
        // Packed from the JSON, as a stored sheet's text comes: not known read.
        md += QStringLiteral("![tbl:") + wm_Table::get_table_text(table.generate_json()) + QStringLiteral("]\n\n");
    }
    return md;
}

// How far the freed room resident grew over fn, in MB.
template <typename Fn> double freed_resident_mb(Fn fn)
{
    malloc_trim(0);
    const qint64 before = resident_free();
    fn();
    return double(resident_free() - before) / (1024.0 * 1024.0);
}

} // namespace

// A start reads the shown sheet's tables on a worker while its window is
// made, and stores them in pieces: the tables' inflated JSON and each
// piece's rendering were freed into the heaps of the threads that made
// them, which kept the room for their own next blocks. A start showing a
// sheet of eight tables of 100,000 cells stayed some fifty megabytes above
// an import of the same sheet. Counted in a child with its address space
// bound: the resident room the heaps hold free, before and after.
TEST(TableFreedMemory, ReadingASheetsLargeTablesLeavesNoFreedRoomResident)
{
    QString md;
    in_child(
        "tables read ahead on a worker, then stored", 1536, 120,
        [&]() -> std::string {
            // Measured with the stored sheet kept: its document is in use.
            wm_TextStorage storage;
            wm_MarkdownChunks::of(&storage);
            const double freed = freed_resident_mb([&] {
                std::thread worker([&] { wm_Table::read_ahead(md); });
                worker.join();
                storage.set_full_string(md);
                storage.finish_rendering();
                wm_Dispatch::wait_for_pools();
            });
            if (storage.document()->blockCount() < kTables * kRows * kCols)
                return "the tables were not stored as their cells\n";
            // Without handing the room back: 33-35 MB; with it, about 10.
            if (freed > 18)
                return "reading and storing the tables left " + std::to_string(freed) + " MB free resident\n";
            return {};
        },
        [&] { md = large_tables_sheet(); });
}

// The tables read are kept for their next asker within a bound of room,
// which counted each cell as its string's handle and characters: a short
// cell's own block, three times its characters' size, went uncounted, and a
// sheet of eight tables of 100,000 short cells was kept whole for the run,
// some fifty megabytes in the app. Read in a child with its address space bound, each
// table let go at once: the heap the kept tables hold.
TEST(TableFreedMemory, TheTablesReadAreKeptWithinTheirBoundOfRoom)
{
    QStringList texts;
    in_child(
        "tables of short cells read once", 1536, 120,
        [&]() -> std::string {
            const qint64 before = heap_in_use();
            for (const QString &text : texts)
                if (wm_Table(text).row_count() != kRows)
                    return "a table did not read back\n";
            const double kept = double(heap_in_use() - before) / (1024.0 * 1024.0);
            // Counted by handle and characters: 27 MB; by what they hold, 11.
            if (kept > 18)
                return "the tables read keep " + std::to_string(kept) + " MB\n";
            return {};
        },
        [&] {
            wm_Table table;
            table.set_size(kRows, kCols);
            for (qint64 r = 0; r < kRows; ++r)
                for (qint64 c = 0; c < kCols; ++c)
                    table.set_cell(r, c, QString::number(c % 10));
            for (int t = 0; t < 8; ++t) {
                table.set_cell(0, 0, QStringLiteral("table %1").arg(t));
                texts << wm_Table::get_table_text(table.generate_json());
            }
        });
}
