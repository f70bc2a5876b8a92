// The store's primitives: info settings written and read, one query that
// materialises 10,000 rows, and the save of a long sheet after a pause in
// typing (a few keys changed in its middle, with and without its previous
// text kept as a version), against one UTF-8 pass over the same text. Runs on
// a fresh library in a temporary data folder.
#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "platform/wm_allocator.h"
#include "format_corpus.h"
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

// A pause after typing into a long sheet (the argument is its size in
// bytes): the text with a few keys changed in the middle is saved a second
// after the one before. Small edits keep no version (the previous text lies
// within a few keys of the newest one kept); the "version" iterations add and
// remove more than 30 characters in turn, which keeps the previous text as a
// version each time (the oldest of 15 goes once there are 15). The store's work runs on
// its own thread: wall time is what it costs.
void save_long_sheet(benchmark::State &state, bool version)
{
    auto db = wm_DBSheets::shared_db();
    const QString text = format_corpus::sheet_markdown(state.range(0));
    const QString guid = db->new_sheet_with_group(QStringLiteral("0"), false, 0, QString(), text, false);
    db->query_sql(QStringLiteral("UPDATE sheets SET need_sync = 0 WHERE guid = ?"), {guid});
    const qsizetype middle = text.size() / 2;
    QDateTime time = QDateTime::currentDateTimeUtc();
    qint64 i = 0;
    for (auto _ : state) {
        ++i;
        QString edited = text;
        if (!version)
            edited.insert(middle, QString::number(i % 1000));
        else if (i % 2)
            edited.insert(middle, QStringLiteral("%1 a longer insertion of more than thirty keys").arg(i));
        time = time.addSecs(1);
        if (!db->save_sheet_content(guid, edited, time))
            state.SkipWithError("the save was refused");
    }
    db->query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ?"), {guid});
    db->query_sql(QStringLiteral("DELETE FROM sheets WHERE guid = ?"), {guid});
}

void BM_SaveLongSheet(benchmark::State &state)
{
    save_long_sheet(state, false);
}
BENCHMARK(BM_SaveLongSheet)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveLongSheetKeepingVersion(benchmark::State &state)
{
    save_long_sheet(state, true);
}
BENCHMARK(BM_SaveLongSheetKeepingVersion)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the long sheet's UTF-8 bytes made once.
void BM_Utf8OfLongSheet(benchmark::State &state)
{
    const QString text = format_corpus::sheet_markdown(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toUtf8());
}
BENCHMARK(BM_Utf8OfLongSheet)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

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
