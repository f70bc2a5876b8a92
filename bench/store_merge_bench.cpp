// Merging what the server reports into a library of 10,000 sheets in 200
// groups: an incremental sheet list of 1,000 entries (metadata, newer
// contents, new sheets and deletions), one downloaded sheet, and the full
// folder list. Runs on a fresh library in a temporary data folder; the work
// happens on the store's queue, so the times are wall-clock times.
#include "bench_library.h"
#include "store/wm_db_sync.h"

namespace {

constexpr int kSheets = 10000;
constexpr int kGroups = 200;

void fill_library(wm_DB &db)
{
    db.run_transaction([](wm_DBTxn &t) {
        for (int g = 0; g < kGroups; ++g)
            t.query_sql(
                QStringLiteral("INSERT INTO groups (guid, parent_folder, title, rank, usn, need_sync) "
                               "VALUES (?, '', ?, ?, 1, 0)"),
                {QStringLiteral("group-%1").arg(g), QStringLiteral("Group %1").arg(g), g});
        for (int i = 0; i < kSheets; ++i)
            t.query_sql(
                QStringLiteral("INSERT INTO sheets (guid, folder, rank, content, create_time, update_time, "
                               "version, version_content, need_sync, need_sync_content) "
                               "VALUES (?, ?, ?, ?, ?, ?, 1, 1, 0, ?)"),
                {QStringLiteral("sheet-%1").arg(i), QStringLiteral("group-%1").arg(i % kGroups), i / kGroups,
                 QStringLiteral("# Sheet %1\n\nSome text of the sheet, long enough to matter. ")
                     .repeated(8)
                     .arg(i),
                 1600000000000LL + i, 1600000000000LL + i, i % 50 == 0 ? 1 : 0});
        return true;
    });
}

QVariantMap entry(const QString &guid, qint64 usn, qint64 content_usn, int folder)
{
    return {{QStringLiteral("local_id"), guid},
            {QStringLiteral("usn"), usn},
            {QStringLiteral("content_usn"), content_usn},
            {QStringLiteral("directory_local_id"), QStringLiteral("group-%1").arg(folder)},
            {QStringLiteral("sort"), usn % 100},
            {QStringLiteral("created_at"), QStringLiteral("2024-01-02 03:04:05:000000")},
            {QStringLiteral("modified_at"), QStringLiteral("2024-02-03 04:05:06:000000")},
            {QStringLiteral("fav"), usn % 2 ? QStringLiteral("1") : QStringLiteral("0")}};
}

// 1,000 entries per merge: 700 metadata changes, 200 newer contents (some on
// sheets with unsent edits, so conflict copies are made), 100 new sheets; the
// deleted list removes the 100 sheets the previous merge added.
void BM_IncrementalMerge1000(benchmark::State &state)
{
    auto db = wm_DBSync::shared_db();
    qint64 round = 1;
    QVariantList deleted;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QVariantList list;
        const int offset = int(round * 37 % (kSheets - 1000));
        for (int i = 0; i < 700; ++i)
            list.append(
                entry(QStringLiteral("sheet-%1").arg(offset + i), round, 1, (offset + i + 1) % kGroups));
        for (int i = 700; i < 900; ++i)
            list.append(entry(QStringLiteral("sheet-%1").arg(offset + i), 1, round, (offset + i) % kGroups));
        QVariantList added;
        for (int i = 0; i < 100; ++i) {
            const QString guid = QStringLiteral("new-%1-%2").arg(round).arg(i);
            list.append(entry(guid, round, round, i % kGroups));
            added.append(QVariantMap{{QStringLiteral("local_id"), guid}});
        }
        state.ResumeTiming();

        benchmark::DoNotOptimize(db->sync_sheets(list, deleted));

        state.PauseTiming();
        deleted = added;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IncrementalMerge1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listing a first sync merges: 10,000 sheets the library lacks, each
// inserted waiting for its text. Taken out again between rounds.
void BM_FirstListing10000(benchmark::State &state)
{
    auto db = wm_DBSync::shared_db();
    qint64 round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QVariantList list;
        list.reserve(kSheets);
        for (int i = 0; i < kSheets; ++i) {
            QVariantMap e = entry(QStringLiteral("first-%1-%2").arg(round).arg(i), 3, 2, i % kGroups);
            // Every sheet its own time, as a real library's.
            e.insert(QStringLiteral("modified_at"),
                     wm_DBCore::server_time_from_ms(1700000000000LL + round * kSheets + i));
            list.append(e);
        }
        state.ResumeTiming();

        benchmark::DoNotOptimize(db->sync_sheets(list, {}));

        state.PauseTiming();
        db->query_sql(QStringLiteral("DELETE FROM sheets WHERE guid LIKE 'first-%'"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(BM_FirstListing10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadedSheet(benchmark::State &state)
{
    auto db = wm_DBSync::shared_db();
    qint64 round = 1000;
    const QString content =
        QStringLiteral("# Downloaded\n\n") + QStringLiteral("A line of text. ").repeated(200);
    for (auto _ : state) {
        ++round;
        benchmark::DoNotOptimize(
            db->sync_sheet({{QStringLiteral("local_id"), QStringLiteral("sheet-%1").arg(round % kSheets)},
                            {QStringLiteral("content_usn"), round},
                            {QStringLiteral("content"), content}}));
    }
}
BENCHMARK(BM_DownloadedSheet)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A slice of a first sync: 64 downloaded texts of 2 KB stored in one
// transaction, each over a row that waited for its text.
void BM_DownloadedSlice64(benchmark::State &state)
{
    auto db = wm_DBSync::shared_db();
    qint64 round = 1000;
    const QString content = QStringLiteral("# Downloaded\n\n") + QStringLiteral("A line of text. ").repeated(128);
    for (auto _ : state) {
        ++round;
        QList<QVariantMap> slice;
        for (int i = 0; i < 64; ++i)
            slice.append({{QStringLiteral("local_id"), QStringLiteral("sheet-%1").arg((round * 64 + i) % kSheets)},
                          {QStringLiteral("content_usn"), round},
                          {QStringLiteral("content"), content}});
        benchmark::DoNotOptimize(db->merge_downloaded_sheets(slice));
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DownloadedSlice64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FolderMerge200(benchmark::State &state)
{
    auto db = wm_DBSync::shared_db();
    qint64 round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QVariantList list;
        for (int g = 0; g < kGroups; ++g)
            list.append(QVariantMap{{QStringLiteral("local_id"), QStringLiteral("group-%1").arg(g)},
                                    {QStringLiteral("name"), QStringLiteral("Group %1").arg(g)},
                                    {QStringLiteral("primary_directory_local_id"), QString("")},
                                    {QStringLiteral("sort"), g},
                                    // A tenth of the folders changed since the last list.
                                    {QStringLiteral("usn"), g % 10 == 0 ? round : 1}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->sync_groups(list));
    }
}
BENCHMARK(BM_FolderMerge200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return run_benchmarks_on_library(argc, argv, fill_library);
}
