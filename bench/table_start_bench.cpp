// Starts of Lumra with a large table sheet shown against starts of the same
// library with a small sheet shown: the library holds 200 small sheets and
// the table's sheet, and the two differ only in which sheet is the newest
// (the one shown at start). The table sheets, each a row of its own:
//
//   largest   the largest table a sheet may hold (1,000 rows of 100 cells);
//   long-cell a table of one cell of 20 M characters (a flag of a few tens
//             of kilobytes: it packs into a kilobyte's archive);
//   spelled   eight tables of 1,000 x 100 empty cells in another spelling of
//             the table JSON than Lumra writes (no kinds on rows and cells,
//             no attributes, no paragraphs), which the reader accepts too:
//             their flags, a few kilobytes each, fit one piece of a sheet
//             stored in slices together.
//
// Starts alternate. Each is watched from the fork for a while and reports:
//
//   ready   the first paint with the rows listed and the shown sheet's
//           first lines in the editor (the program's "ready" line);
//   answer  when a call posted to the GUI thread at "ready" has run: the
//           window answers a key from then on;
//   pause   the longest the GUI thread took to run such a call in the
//           first seconds after "ready" (the rest of the sheet stored);
//   cpu     the process's CPU over the whole watch (the start and what it
//           leaves to do afterwards), and when it last was busy;
//   memory  the process's largest resident size in the watch.
//
// The calls are posted by a probe preloaded into lumra (build/bench/
// libgui_pause_probe.so), every millisecond from a thread of its own.
// Ratios table/small are printed; the target is 1 for each (a start with
// the table shown is as quick as one without it).
//
//   build/bench/table_start_bench [--runs N] [--platform offscreen|xcb] [--keep DIR] [--lumra PATH]
//                                 [--sheet largest|long-cell|spelled]
//
// With --keep the libraries are made in DIR/<sheet> and DIR/small and left
// there (for starting Lumra on them by hand: XDG_DATA_HOME=DIR/largest).
// --lumra starts another build of the program (an earlier one, to compare);
// --sheet measures one table sheet only.
#include "format/wm_table.h"
#include "start/start_timing.h"
#include "store/wm_db.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSmallSheets = 200;
constexpr qint64 kCols = wm_Table::kMaxCols / 10;
constexpr qint64 kRows = wm_Table::kMaxCells / kCols;
// Watched this long from the fork; the pauses are looked for this long
// after "ready".
constexpr int kWatchMs = 9000;
constexpr qint64 kPauseWindowMs = 4000;

qint64 now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QString table_sheet()
{
    wm_Table table;
    table.set_size(kRows, kCols);
    for (qint64 r = 0; r < kRows; ++r)
        for (qint64 c = 0; c < kCols; ++c)
            table.set_cell(r, c, QStringLiteral("cell %1 %2").arg(r).arg(c));
    return QStringLiteral("# A large table\n\n![tbl:") + table.get_table_text() + QStringLiteral("]\n");
}

// The flag of a table's JSON as it came, whatever its shape.
QString flag_of_json(const QString &json)
{
    return QStringLiteral("![tbl:") + wm_Table::get_table_text(json) + QStringLiteral("]");
}

QString long_cell_sheet()
{
    const QString json = QStringLiteral("{\"type\":\"doc\",\"content\":[{\"type\":\"table\",\"content\":[{\"type\":"
                                        "\"row\",\"content\":[{\"type\":\"cell\",\"attrs\":{\"colspan\":1,\"rowspan\":1,"
                                        "\"colwidth\":null,\"background\":null},\"content\":[{\"type\":\"paragraph\","
                                        "\"content\":[{\"type\":\"text\",\"text\":\"") +
                         QString(20 * 1000 * 1000, u'x') + QStringLiteral("\"}]}]}]}]}]}");
    return QStringLiteral("# A long cell\n\n") + flag_of_json(json) + QStringLiteral("\n");
}

QString spelled_sheet()
{
    // Cells without paragraphs: the flag of each table is a few kilobytes.
    const QString cell = QStringLiteral("{\"content\":[]}");
    QStringList cells(kCols, cell);
    const QString row = QStringLiteral("{\"content\":[") + cells.join(u',') + QStringLiteral("]}");
    QStringList rows(kRows, row);
    const QString flag = flag_of_json(QStringLiteral("{\"content\":[{\"type\":\"table\",\"content\":[") + rows.join(u',') +
                                      QStringLiteral("]}]}"));
    QString md = QStringLiteral("# Eight tables\n\n");
    for (int i = 0; i < 8; ++i)
        md += flag + u'\n';
    return md;
}

QString small_sheet(int i)
{
    return QStringLiteral("# Notes %1\n\nA paragraph of **notes** on the day, with a [link](https://example.com) "
                          "and some *words*.\n\n- one\n- two\n- three\n")
        .arg(i);
}

// The library of home; the table's sheet is the newest when table_shown.
void build_library(const QString &home, bool table_shown, const QString &table)
{
    qputenv("XDG_DATA_HOME", home.toUtf8());
    std::shared_ptr<wm_DB> db = wm_DB::recreate_db();
    db->run_transaction([&](wm_DBTxn &txn) {
        auto insert = [&txn](const QString &guid, const QString &content, qint64 updated) {
            txn.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                                         "create_time, update_time, version, version_content, need_sync, "
                                         "need_sync_content, fav, pin) VALUES (?, '0', '0', 0, ?, ?, ?, 1, 1, 0, "
                                         "0, 0, 0)"),
                          {guid, content, 1650000000000LL, updated});
        };
        for (int i = 0; i < kSmallSheets; ++i)
            insert(QStringLiteral("small-%1").arg(i), small_sheet(i), 1660000000000LL + i * 60000LL);
        insert(QStringLiteral("table"), table,
               table_shown ? 1670000000000LL : 1660000000000LL - 60000LL);
        return true;
    });
    // The inbox is the group shown, with the newest sheet selected in it.
    db->save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
    db->save_info(table_shown ? QStringLiteral("table") : QStringLiteral("small-%1").arg(kSmallSheets - 1),
                  QStringLiteral("sheet_inbox"));
    // Signed in, as a user who uses the library is: Lumra starts on its
    // three panes. No server answers; the sync requests fail off the GUI
    // thread.
    wm_UserMgr::shared_mgr()->reload();
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("bench-token"), QStringLiteral("bench-user"));
}

struct Watch
{
    double ready_ms = -1, answer_ms = -1, pause_ms = -1, pause_at_ms = -1, cpu_ms = -1, busy_until_ms = -1;
    double rss_mb = -1;
};

double process_cpu_ms(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis: utime is the 12th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double process_rss_mb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return double(f.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Watch watch_start(const QString &program, const QString &home, const QString &platform, const QString &probe)
{
    const QString probe_file = QDir(home).filePath(QStringLiteral("pauses"));
    QFile::remove(probe_file);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home);
    env.insert("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral("config")));
    env.insert("XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral("cache")));
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("LUMRA_STARTUP_REPORT", "1");
    env.insert("LD_PRELOAD", probe);
    env.insert("LUMRA_PAUSE_PROBE_FILE", probe_file);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Watch w;
    const qint64 forked = now_ns();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return w;
    const qint64 pid = p.processId();
    qint64 ready = 0;
    QByteArray out;
    // CPU sampled every 100 ms: busy until the last sample that grew by
    // more than a quarter of a core.
    double last_cpu = 0;
    while (p.state() == QProcess::Running && now_ns() - forked < qint64(kWatchMs) * 1000000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        if (!ready && out.contains("ready\n"))
            ready = now_ns();
        const double cpu = process_cpu_ms(pid);
        if (cpu - last_cpu > 25)
            w.busy_until_ms = double(now_ns() - forked) / 1e6;
        last_cpu = std::max(last_cpu, cpu);
        w.rss_mb = std::max(w.rss_mb, process_rss_mb(pid));
    }
    w.cpu_ms = last_cpu;
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    if (!ready)
        return w;
    w.ready_ms = double(ready - forked) / 1e6;
    QFile samples(probe_file);
    if (!samples.open(QIODevice::ReadOnly))
        return w;
    w.pause_ms = 0;
    for (const QByteArray &line : samples.readAll().split('\n')) {
        const QList<QByteArray> pair = line.split(' ');
        if (pair.size() != 2)
            continue;
        const qint64 posted = pair.at(0).toLongLong(), ran = pair.at(1).toLongLong();
        if (posted < ready || posted > ready + kPauseWindowMs * 1000000)
            continue;
        if (w.answer_ms < 0)
            w.answer_ms = double(ran - forked) / 1e6;
        if (double(ran - posted) / 1e6 > w.pause_ms) {
            w.pause_ms = double(ran - posted) / 1e6;
            w.pause_at_ms = double(posted - forked) / 1e6;
        }
    }
    return w;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const StartBenchOptions options = start_bench_options(app.arguments(), {5, QStringLiteral("offscreen")});
    const QDir here(QCoreApplication::applicationDirPath());
    const qsizetype other = app.arguments().indexOf(QStringLiteral("--lumra"));
    const QString lumra = other > 0 ? app.arguments().value(other + 1) : here.absoluteFilePath("../lumra");
    const QString probe = here.absoluteFilePath("libgui_pause_probe.so");

    QTemporaryDir temp;
    const qsizetype keep = app.arguments().indexOf(QStringLiteral("--keep"));
    const QDir libraries(keep > 0 ? app.arguments().value(keep + 1) : temp.path());
    const qsizetype only = app.arguments().indexOf(QStringLiteral("--sheet"));
    const QString only_sheet = only > 0 ? app.arguments().value(only + 1) : QString();
    const struct
    {
        const char *name, *what;
        QString (*make)();
    } kinds[] = {{"largest", "the largest table (1,000 x 100 cells)", table_sheet},
                 {"long-cell", "a table of one cell of 20 M characters", long_cell_sheet},
                 {"spelled", "eight tables of 1,000 x 100 cells in another JSON spelling", spelled_sheet}};
    int failed = 0;
    for (const auto &kind : kinds) {
        if (!only_sheet.isEmpty() && only_sheet != QLatin1String(kind.name))
            continue;
        const QString name = QString::fromLatin1(kind.name), small_name = name + QStringLiteral("-small");
        // Made afresh: a library left by an earlier run would gain its sheets again.
        for (const QString &dir : {name, small_name}) {
            QDir(libraries.absoluteFilePath(dir)).removeRecursively();
            libraries.mkpath(dir);
        }
        const QString table_home = libraries.absoluteFilePath(name);
        const QString small_home = libraries.absoluteFilePath(small_name);
        std::printf("\n%s: building two libraries of %d sheets with %s...\n", kind.name, kSmallSheets + 1, kind.what);
        std::fflush(stdout);
        const QString table = kind.make();
        build_library(table_home, true, table);
        build_library(small_home, false, table);

        // One start of each first: the library's first start makes its fixed
        // groups; the file cache is warm for both afterwards.
        watch_start(lumra, table_home, options.platform, probe);
        watch_start(lumra, small_home, options.platform, probe);

        QList<double> ready[2], answer[2], pause[2], cpu[2], busy[2], rss[2];
        for (int i = 0; i < options.runs; ++i) {
            for (int shown = 0; shown < 2; ++shown) {
                const Watch w = watch_start(lumra, shown == 0 ? table_home : small_home, options.platform, probe);
                std::printf("run %d, %s shown: ready %.0f ms, answers %.0f ms, longest pause %.1f ms (at %.0f ms), CPU "
                            "%.0f ms, busy until %.0f ms, memory %.0f MB\n",
                            i + 1, shown == 0 ? kind.name : "small sheet", w.ready_ms, w.answer_ms, w.pause_ms,
                            w.pause_at_ms, w.cpu_ms, w.busy_until_ms, w.rss_mb);
                std::fflush(stdout);
                ready[shown] << w.ready_ms;
                answer[shown] << w.answer_ms;
                pause[shown] << w.pause_ms;
                cpu[shown] << w.cpu_ms;
                busy[shown] << w.busy_until_ms;
                rss[shown] << w.rss_mb;
                failed += w.ready_ms < 0;
            }
        }
        std::printf("medians, %s shown against a small sheet shown (target: ratio 1):\n", kind.name);
        const struct
        {
            const char *what;
            QList<double> *values;
        } rows[] = {{"first paint with the sheet (ms)", ready},
                    {"window answers (ms)", answer},
                    {"longest GUI pause after it (ms)", pause},
                    {"CPU in the watch (ms)", cpu},
                    {"busy until (ms)", busy},
                    {"largest memory (MB)", rss}};
        for (const auto &row : rows) {
            const double t = start_median(row.values[0]), sm = start_median(row.values[1]);
            std::printf("  %-34s %-9s %8.1f  small %8.1f  ratio %.2f\n", row.what, kind.name, t, sm, ratio(t, sm));
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
