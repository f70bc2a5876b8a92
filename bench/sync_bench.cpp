// Sync against the stand-in server, seeded directly: the first sync of an
// account into an empty library (all rows, then all contents), and one
// incremental cycle (an edit uploaded, then the listing and its merge) at two
// library sizes. The yardstick of the first sync is the same number of bare
// HTTPS fetches of the stored sheets (the network and the server alone); the
// incremental cycle is measured against itself at a tenth of the size.
//
//   sync_bench [--sheets N] [--folders M] [--size BYTES] [--small N]
//
// Ticks are driven back to back on a fake clock, so what is measured is the
// work, not the scheduler's pacing. Prints every figure and ratio.
#include "app/wm_app_wiring.h"
#include "bench_stand_in.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_allocator.h"
#include "store/wm_db.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_json_writer.h"
#include "sync/wm_network.h"
#include "sync/wm_sheet_version_list.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

using namespace bench_stand_in;

std::shared_ptr<std::atomic<double>> g_clock = std::make_shared<std::atomic<double>>(0);

void tick()
{
    wm_APIScheduler *sched = wm_APIScheduler::shared_scheduler();
    // One second a tick, as the timer: the busy cycles run at every tick,
    // the idle intervals pass as they would.
    *g_clock = g_clock->load() + 1;
    sched->check_tasks();
    for (int round = 0; round < 2; ++round) {
        process_until([sched] { return sched->is_idle(); });
        wm_Sheets::shared_sheets()->wait_for_loads();
        QCoreApplication::processEvents();
    }
}

qint64 count(const QString &sql)
{
    return wm_DBCore::int_value(wm_DBCore::shared_db()->query_sql(sql).value(0).value(0));
}

struct FirstSync
{
    double rows_s = 0;
    double contents_s = 0;
    int ticks = 0;
};

FirstSync first_sync(qint64 sheets)
{
    FirstSync r;
    QElapsedTimer t;
    t.start();
    while (count(QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync >= 0 AND guid LIKE 'seed-%'")) < sheets &&
           r.ticks < 100) {
        tick();
        ++r.ticks;
    }
    r.rows_s = t.nsecsElapsed() / 1e9;
    while (wm_DBSheets::shared_db()->has_unsynced_need_content() && r.ticks < 100000) {
        tick();
        ++r.ticks;
    }
    r.contents_s = t.nsecsElapsed() / 1e9;
    return r;
}

// The rows as the sync state shows them, to see which ones a cycle wrote.
QHash<QString, QString> snapshot()
{
    QHash<QString, QString> out;
    for (const QStringList &r : wm_DBCore::shared_db()->query_sql(QStringLiteral(
             "SELECT guid, folder, rank, version, version_content, need_sync, need_sync_content, "
             "update_time, fav, pin, length(content) FROM sheets")))
        out.insert(r.value(0), r.join(QLatin1Char('|')));
    return out;
}

struct Incremental
{
    double seconds = 0;
    int rows_written = 0;
};

// One edit, uploaded; then the listing and its merge. The median of runs.
// The rows written are counted in one more cycle of their own: reading every
// row before and after a cycle fills the store's page cache with sheet texts,
// which would slow the cycle it surrounds and measure the counting instead.
Incremental incremental(int runs)
{
    const QString guid = wm_DBCore::shared_db()
                             ->query_sql(QStringLiteral("SELECT guid FROM sheets WHERE guid LIKE 'seed-%' "
                                                        "ORDER BY guid LIMIT 1"))
                             .value(0)
                             .value(0);
    QList<double> times;
    Incremental out;
    for (int i = 0; i <= runs; ++i) {
        const bool count_rows = i == runs;
        tick(); // nothing pending before the edit
        wm_DBSheets::shared_db()->save_sheet_content(guid, QStringLiteral("# Edited %1\n\nnew text").arg(i),
                                                     QDateTime::currentDateTime());
        const QHash<QString, QString> before = count_rows ? snapshot() : QHash<QString, QString>();
        wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
        QElapsedTimer t;
        t.start();
        // The upload, then a listing with the sheet list (it waits while a
        // content job is in flight), then its merge.
        for (int k = 0; k < 3; ++k) {
            // The listing of the first tick fetched the folders only (the
            // upload was out); the edit's own request for a sheet list.
            if (k == 1)
                wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
            tick();
        }
        if (!count_rows) {
            times.append(t.nsecsElapsed() / 1e9);
            continue;
        }
        const QHash<QString, QString> after = snapshot();
        int written = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            written += before.value(it.key()) != it.value() ? 1 : 0;
        out.rows_written = written;
    }
    std::sort(times.begin(), times.end());
    out.seconds = times.at(times.size() / 2);
    return out;
}

// The listing request alone, its body made beforehand: what the stand-in and
// the network take of an incremental cycle. The median of five.
double bare_listing(const QString &host)
{
    const QString gz = wm_StringUtils::gzip_content(QString::fromUtf8(
        wm_JsonWriter::pretty(wm_DBSheets::shared_db()->get_all_local_sheets_and_version())));
    wm_NetRequest r;
    r.url = QUrl(QStringLiteral("https://%1/api/v1/alldata/article").arg(host));
    r.method = "POST";
    r.body = "zip_data=" + wm_StringUtils::url_encode(gz).toUtf8();
    r.add_header("Authorization", "Bearer " + wm_UserMgr::shared_mgr()->token().toUtf8());
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        std::atomic<bool> done{false};
        QElapsedTimer t;
        t.start();
        wm_Network::shared_network()->send(r, [&](const wm_NetReply &) { done = true; });
        process_until([&] { return done.load(); });
        times.append(t.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times.at(2);
}

// Where a listing's time goes, each step alone (median of five, in ms): the
// local list read whole from the store and packed (as at the first listing),
// the same list brought up to date after one edit (as at every later one),
// the request with that body (the network and the stand-in), the folder
// list merged again unchanged, and a whole listing pass as a tick makes it
// (folders, sheets, merge).
struct Breakdown
{
    double whole = 0, kept = 0, request = 0, pass = 0, folders = 0;
};

template <typename F> double median_ms(int n, F &&f)
{
    QList<double> times;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(n / 2);
}

Breakdown breakdown(const QString &host)
{
    Breakdown b;
    const auto db = wm_DB::shared_db();
    const QString guid = db->query_sql(QStringLiteral("SELECT guid FROM sheets WHERE guid LIKE 'seed-%' "
                                                      "ORDER BY guid LIMIT 1"))
                             .value(0)
                             .value(0);
    wm_SheetVersionList::Listing listing;
    b.whole = median_ms(5, [&] {
        wm_SheetVersionList fresh;
        listing = fresh.listing(db);
    });
    wm_SheetVersionList kept;
    kept.listing(db);
    const QString version =
        db->query_sql(QStringLiteral("SELECT version_content FROM sheets WHERE guid = ?"), {guid})
            .value(0)
            .value(0);
    int edit = 0;
    b.kept = median_ms(5, [&] {
        db->query_sql(QStringLiteral("UPDATE sheets set version_content = ? where guid = ?"), {++edit, guid});
        listing = kept.listing(db);
    });
    db->query_sql(QStringLiteral("UPDATE sheets set version_content = ? where guid = ?"), {version, guid});
    const QString form = QStringLiteral("zip_data=") +
                         wm_StringUtils::url_encode(QString::fromLatin1(listing.gzip.toBase64()));
    wm_NetRequest r;
    r.url = QUrl(QStringLiteral("https://%1/api/v1/alldata/article").arg(host));
    r.method = "POST";
    r.body = form.toUtf8();
    r.add_header("Authorization", "Bearer " + wm_UserMgr::shared_mgr()->token().toUtf8());
    b.request = median_ms(5, [&] {
        std::atomic<bool> done{false};
        wm_Network::shared_network()->send(r, [&](const wm_NetReply &) { done = true; });
        process_until([&] { return done.load(); });
    });
    // The folder list merged again, unchanged.
    std::mutex lock;
    std::optional<QVariantList> folders;
    wm_APICaller::shared_caller()->get_directory([&](bool ok, const QVariantList &list) {
        std::lock_guard<std::mutex> g(lock);
        folders = ok ? list : QVariantList();
    });
    process_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return folders.has_value();
    });
    b.folders = median_ms(5, [&] { db->sync_groups(*folders); });
    b.pass = median_ms(5, [&] {
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        tick();
    });
    return b;
}

void print_breakdown(int sheets, const Breakdown &b)
{
    std::printf("  %6d sheets: list read whole %.1f, list kept up to date %.1f, request %.1f, folder merge %.1f, "
                "listing pass %.1f\n",
                sheets, b.whole, b.kept, b.request, b.folders, b.pass);
}

// The yardstick: n bare fetches of stored sheet objects, three at a time.
double bare_fetches(const QString &host, const QString &user_id, const QStringList &guids)
{
    std::atomic<int> done{0};
    std::atomic<int> next{0};
    const QString token = wm_UserMgr::shared_mgr()->token();
    std::function<void()> fetch_one;
    fetch_one = [&] {
        const int i = next++;
        if (i >= guids.size())
            return;
        wm_NetRequest r;
        r.url = QUrl(QStringLiteral("https://%1/data_v2/%2-%3.json").arg(host, user_id, guids.at(i)));
        r.add_header("Authorization", "Bearer " + token.toUtf8());
        wm_Network::shared_network()->send(r, [&](const wm_NetReply &) {
            ++done;
            fetch_one();
        });
    };
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 3; ++k)
        fetch_one();
    process_until([&] { return done.load() >= guids.size(); });
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    wm_app_wiring::install();
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("sheets"), QStringLiteral("sheets of the large account"), QStringLiteral("N"),
                        QStringLiteral("10000")},
                       {QStringLiteral("folders"), QStringLiteral("folders"), QStringLiteral("M"), QStringLiteral("200")},
                       {QStringLiteral("size"), QStringLiteral("bytes per sheet"), QStringLiteral("B"),
                        QStringLiteral("2048")},
                       {QStringLiteral("small"), QStringLiteral("sheets of the small account"), QStringLiteral("N"),
                        QStringLiteral("1000")}});
    parser.process(app);
    const int sheets = parser.value(QStringLiteral("sheets")).toInt();
    const int folders = parser.value(QStringLiteral("folders")).toInt();
    const int size = parser.value(QStringLiteral("size")).toInt();
    const int small = parser.value(QStringLiteral("small")).toInt();

    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/server");
    QDir().mkpath(data);
    std::printf("seeding %d + %d sheets of %d bytes in %d folders…\n", sheets, small, size, folders);
    if (!seed(data, QStringLiteral("large@example.org"), sheets, folders, size) ||
        !seed(data, QStringLiteral("small@example.org"), small, std::max(1, folders / 10), size)) {
        std::fprintf(stderr, "seeding failed (%s)\n", qPrintable(server_bin()));
        return 1;
    }
    QProcess server;
    const QString host = bench_stand_in::start(server, data);
    if (host.isEmpty()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    qputenv("LUMRA_SERVER", host.toUtf8());
    qputenv("LUMRA_SERVER_CA", (data + QStringLiteral("/ca.pem")).toUtf8());

    *g_clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    wm_APISchedulerEnv env = wm_APISchedulerEnv::standard();
    auto clock = g_clock;
    env.now = [clock] { return clock->load(); };
    env.sleep = [clock](double s) { *clock = clock->load() + s; };
    wm_APIScheduler::shared_scheduler()->set_env(env);
    wm_Sheets::shared_sheets()->use_groups_tree();

    // The small account first: its first sync is not timed.
    if (!sign_in(root.path() + QStringLiteral("/small"), QStringLiteral("small@example.org"))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    first_sync(small);
    const Incremental inc_small = incremental(5);
    const double listing_small = bare_listing(host);
    const Breakdown parts_small = breakdown(host);

    if (!sign_in(root.path() + QStringLiteral("/large"), QStringLiteral("large@example.org"))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // The yardstick first: the stand-in builds each stored object's container
    // at its first fetch, which a real server has long done for an account.
    QStringList guids;
    for (int i = 1; i <= sheets; ++i)
        guids << QStringLiteral("seed-sheet-%1").arg(i);
    const double yardstick = bare_fetches(host, wm_UserMgr::shared_mgr()->user_id(), guids);
    const FirstSync first = first_sync(sheets);
    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM sheets WHERE guid LIKE 'seed-%'"));
    const Incremental inc_large = incremental(5);
    const double listing_large = bare_listing(host);
    const Breakdown parts_large = breakdown(host);

    std::printf("first sync of %lld sheets (%d ticks):\n", rows, first.ticks);
    std::printf("  all rows      %8.2f s   (aim <= 5 s)\n", first.rows_s);
    std::printf("  all contents  %8.2f s   (aim <= 60 s)  %.0f sheets/s\n", first.contents_s,
                rows / std::max(first.contents_s, 1e-9));
    std::printf("  yardstick: %lld bare fetches of the stored sheets %.2f s; ratio %.2f\n", qint64(guids.size()),
                yardstick, first.contents_s / std::max(yardstick, 1e-9));
    std::printf("incremental cycle (edit uploaded, listing, merge), median of 5:\n");
    std::printf("  %6d sheets %8.1f ms, rows written %d; of which the stand-in's listing alone %.1f ms\n", small,
                inc_small.seconds * 1000, inc_small.rows_written, listing_small * 1000);
    std::printf("  %6d sheets %8.1f ms, rows written %d; of which the stand-in's listing alone %.1f ms\n", sheets,
                inc_large.seconds * 1000, inc_large.rows_written, listing_large * 1000);
    std::printf("  ratio %.2f (aim <= 3)\n", inc_large.seconds / std::max(inc_small.seconds, 1e-9));
    std::printf("where a listing's time goes (ms, median of 5):\n");
    print_breakdown(small, parts_small);
    print_breakdown(sheets, parts_large);

    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
