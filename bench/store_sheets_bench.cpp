// What the library shows from a library of 10,000 sheets in 200 folders (ten
// of them inside the trash, five locked with a sub-folder each): the list of
// all sheets, the same list while searching, and one folder's list in each
// sort order. Each list builds its sheet objects with their whole content.
#include "bench_library.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"

namespace {

// Seeds one library through the callback given to run_benchmarks_on_library, then times reads from
// it through wm_DBSheets::shared_db(). The listing benchmarks load records and turn them into
// wm_Sheet objects inside the timed loop, so both costs count together, while the folder count
// stops at the store. Folder numbers tie the parts together: the ranges in build_library, kLocked
// and the folder walk must change in step.
constexpr int kSheetCount = 10000;
// Sheets are dealt out by i % kFolderCount, which gives 50 per folder; this must stay above 42,
// the folder that BM_CountOfFolder asks for.
constexpr int kFolderCount = 200;

QString folder_guid(int i)
{
    return QStringLiteral("folder-%1").arg(i);
}

// Folder 0-9 sit in the trash (each below the one before), 10-14 are locked
// and 15-19 are their sub-folders; every 97th sheet mentions "lighthouse".
void build_library(wm_DB &db)
{
    db.run_transaction([](wm_DBTxn &txn) {
        const QString insert_group = QStringLiteral(
            "INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync, locked, can_delete) "
            "VALUES (?, ?, ?, ?, 1, 0, ?, 1)");
        txn.query_sql(insert_group, {QStringLiteral("1"), QString(""), QStringLiteral("Trash"), 0, 0});
        for (int f = 0; f < kFolderCount; ++f) {
            // Folders 20 and up keep this empty parent. The others point to a folder inserted
            // earlier in the loop, for example 17 to folder-12.
            QString parent("");
            if (f < 10)
                parent = f == 0 ? QStringLiteral("1") : folder_guid(f - 1);
            else if (f >= 15 && f < 20)
                parent = folder_guid(f - 5);
            txn.query_sql(insert_group, {folder_guid(f), parent, QStringLiteral("Folder %1").arg(f), f,
                                         f >= 10 && f < 15 ? 1 : 0});
        }
        const QString paragraph =
            QStringLiteral("Notes on the %1th day, written slowly and kept for later. ");
        for (int i = 0; i < kSheetCount; ++i) {
            QString content = QStringLiteral("# Sheet %1\n\n").arg(i) + paragraph.arg(i).repeated(10);
            if (i % 97 == 0)
                content += QStringLiteral("\nThe Lighthouse keeper's log.");
            // Sheet 413 goes to folder-13 with rank 2. The multiplier scrambles update_time
            // against create_time: sheet 13 gets offset 2947, below sheet 1's 7919, so the two
            // time orders differ. As 10 and 50 divide 200, favourites fill whole folders (0, 10,
            // 20 and so on) and pins fill folders 0, 50, 100 and 150.
            txn.query_sql(
                QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                               "create_time, update_time, version, version_content, need_sync, "
                               "need_sync_content, fav, pin) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, ?, 0, ?, ?)"),
                {QStringLiteral("s-%1").arg(i), folder_guid(i % kFolderCount), folder_guid(i % kFolderCount),
                 i / kFolderCount, content, 1650000000000LL + i * 1000LL,
                 1660000000000LL + i * 7919LL % 100000, i % 113 == 0 ? -3 : 0, i % 10 == 0 ? 1 : 0,
                 i % 50 == 0 ? 1 : 0});
        }
        return true;
    });
}

// Must match the folders inserted with locked = 1; their sub-folders 15 to 19 are not listed here.
const QStringList kLocked = {folder_guid(10), folder_guid(11), folder_guid(12), folder_guid(13),
                             folder_guid(14)};

void BM_AllSheets(benchmark::State &state)
{
    auto db = wm_DBSheets::shared_db();
    qint64 listed = 0;
    for (auto _ : state)
        listed =
            wm_Sheet::list_with_records(db->load_all_sheets(false, kLocked, QString(), false, false)).size();
    state.counters["sheets"] = double(listed);
}
BENCHMARK(BM_AllSheets)->Unit(benchmark::kMillisecond);

void BM_AllSheetsSearching(benchmark::State &state)
{
    auto db = wm_DBSheets::shared_db();
    qint64 listed = 0;
    // The seeded text has a capital L, so a case-sensitive match would find nothing and the
    // counter would show 0.
    for (auto _ : state)
        listed = wm_Sheet::list_with_records(
                     db->load_all_sheets(false, kLocked, QStringLiteral("lighthouse"), false, false))
                     .size();
    state.counters["sheets"] = double(listed);
}
BENCHMARK(BM_AllSheetsSearching)->Unit(benchmark::kMillisecond);

void BM_Favourites(benchmark::State &state)
{
    auto db = wm_DBSheets::shared_db();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            wm_Sheet::list_with_records(db->load_all_sheets(false, kLocked, QString(), true, true)));
}
BENCHMARK(BM_Favourites)->Unit(benchmark::kMillisecond);

// Argument: the folder's sort type (0 rank, 1 text, 2 modification, 3 creation).
void BM_SheetsOfFolder(benchmark::State &state)
{
    auto db = wm_DBSheets::shared_db();
    // Starts past the trash, locked and sub-folders, then steps one folder per iteration and wraps
    // from 199 to 20, so the timing is spread over 180 folders.
    int f = 20;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            wm_Sheet::list_with_records(db->load_sheets_of_group(folder_guid(f), state.range(0), true)));
        f = f == kFolderCount - 1 ? 20 : f + 1;
    }
}
BENCHMARK(BM_SheetsOfFolder)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_CountOfFolder(benchmark::State &state)
{
    auto db = wm_DBSheets::shared_db();
    // Folder 42 was given 50 rows, sheets 42, 242 and so on to 9842; one of them, 3842, has
    // need_sync -3.
    for (auto _ : state)
        benchmark::DoNotOptimize(db->get_sheets_count_of_group(folder_guid(42)));
}
BENCHMARK(BM_CountOfFolder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_on_library(argc, argv, build_library);
}
