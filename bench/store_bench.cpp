// The store's primitives: info settings written and read, and one query that
// materialises 10,000 rows. Runs on a fresh library in a temporary data folder.
#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "platform/wm_allocator.h"
#include "store/wm_db.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_InfoSave(benchmark::State &state)
{
    auto db = wm_DBInfo::shared_db();
    qint64 i = 0;
    for (auto _ : state)
        db->save_info(QString::number(++i), QStringLiteral("bench_key_%1").arg(i % 64));
}
BENCHMARK(BM_InfoSave);

void BM_InfoLoad(benchmark::State &state)
{
    auto db = wm_DBInfo::shared_db();
    db->save_info(QStringLiteral("a setting value"), QStringLiteral("bench_load"));
    for (auto _ : state)
        benchmark::DoNotOptimize(db->load_info(QStringLiteral("bench_load")));
}
BENCHMARK(BM_InfoLoad);

void BM_InfoArrayRoundTrip(benchmark::State &state)
{
    auto db = wm_DBInfo::shared_db();
    QVariantList list;
    for (int i = 0; i < 50; ++i)
        list.append(QVariantMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("n"), i}});
    for (auto _ : state) {
        db->save_info_array(list, QStringLiteral("bench_array"));
        benchmark::DoNotOptimize(db->load_info_array(QStringLiteral("bench_array")));
    }
}
BENCHMARK(BM_InfoArrayRoundTrip);

void BM_Query10000Rows(benchmark::State &state)
{
    auto db = wm_DBCore::shared_db();
    if (db->query_sql(QStringLiteral("SELECT count(*) FROM sheets")).value(0).value(0) != QStringLiteral("10000")) {
        db->run_transaction([](wm_DBTxn &t) {
            for (int i = 0; i < 10000; ++i)
                t.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, content, update_time, need_sync) "
                                           "VALUES (?, ?, ?, ?, 0)"),
                            {QStringLiteral("guid-%1").arg(i), QStringLiteral("group-%1").arg(i % 200),
                             QStringLiteral("# Sheet %1\nSome text of the sheet.").arg(i), i});
            return true;
        });
    }
    for (auto _ : state) {
        auto rows = db->query_sql(QStringLiteral("SELECT guid, folder, content, update_time FROM sheets"));
        if (rows.size() != 10000)
            state.SkipWithError("expected 10,000 rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Query10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator(); // measure with what the app runs with
    QCoreApplication app(argc, argv);
    wm_app_wiring::install();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    wm_DB::recreate_db();
    return run_registered_benchmarks(argc, argv);
}
