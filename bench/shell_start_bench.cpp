// Cold start of Lumra on a library of 10,000 sheets (0.5-4 KB of Markdown
// each, all in the inbox, which is the group shown at start, its newest
// sheet selected) against a
// yardstick: a bare QMainWindow that opens the same encrypted file with the
// same key and lists the 10,000 titles newest first in a QListView (built as
// build/bench/start_yardstick). Starts alternate; each is timed from the
// fork to the first paint with the rows listed (Lumra: with the selected
// sheet in the editor), reported by the program on stdout. Both run with a
// preloaded counter of key derivations (PBKDF2 rounds of SQLCipher; Lumra
// derives its key itself beside the window and hands it to the cipher, which
// then derives none: a start that makes the cipher derive one derived twice). The
// library is signed in, so Lumra starts on its three panes; no server
// answers (LUMRA_SERVER points at a closed port). The size of the library's
// write-ahead log is printed after the build and after each start: a start
// leaves it no larger than a few megabytes.
//
//   build/bench/shell_start_bench [--runs N] [--platform offscreen|xcb] [--settle S] [--library DIR]
//                                 [--lumra PATH]...
//
// With --library, the library is made in DIR and kept there (a library
// already in DIR is used as it is), so a profiler can start Lumra on it by
// hand: XDG_DATA_HOME=DIR LUMRA_SERVER=127.0.0.1:1 build/lumra.
//
// Each --lumra names a build of the program to time (the default is the
// one beside this bench); with two (this build and main's), each run starts
// each of them, every start followed by one of the yardstick, the pair's
// ratio kept for that build: the machine's load falls on both alike.
//
// With --settle, the first start runs S seconds past "ready" before it
// quits, the log watched all along (the background work of a first start on
// the library: its counts, the sync's retries).
//
// Other programs building on the machine slow both sides alike; compare the
// ratio, and repeat under like load.
#include "store/wm_db.h"
#include "start/start_timing.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <cstdio>

namespace {

constexpr int kSheetCount = 10000;

const QStringList kWords = {
    "morning", "river",   "quiet",  "letters", "garden",  "winter", "harbour", "notes",  "window", "evening",
    "travel",  "kitchen", "draft",  "reading", "market",  "summer", "light",   "paper",  "forest", "chapter",
    "coffee",  "station", "friend", "promise", "machine", "island", "story",   "sketch", "bridge", "question",
    "the",     "a",       "and",    "of",      "with",    "under",  "before",  "after",  "while",  "because",
};

QString words(QRandomGenerator &rng, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << kWords.at(rng.bounded(int(kWords.size())));
    return out.join(QLatin1Char(' '));
}

// A sheet of about target bytes: a title, paragraphs with inline markup and
// links, a list, sometimes a quote or a second heading.
QString sheet_markdown(QRandomGenerator &rng, int target)
{
    QString md = QStringLiteral("# ") + words(rng, 2 + rng.bounded(4)) + QStringLiteral("\n\n");
    while (md.size() < target) {
        switch (rng.bounded(6)) {
        case 0:
            md += QStringLiteral("## ") + words(rng, 3) + QStringLiteral("\n\n");
            break;
        case 1:
            for (int i = 0; i < 3 + rng.bounded(4); ++i)
                md += QStringLiteral("- ") + words(rng, 4 + rng.bounded(8)) + QLatin1Char('\n');
            md += QLatin1Char('\n');
            break;
        case 2:
            md += QStringLiteral("> ") + words(rng, 12) + QStringLiteral("\n\n");
            break;
        default:
            md += words(rng, 8) + QStringLiteral(" **") + words(rng, 2) + QStringLiteral("** ") + words(rng, 10) +
                  QStringLiteral(" *") + words(rng, 2) + QStringLiteral("* ") + words(rng, 6) +
                  QStringLiteral(" `code` ") + words(rng, 12) + QStringLiteral(".\n\n");
        }
    }
    return md;
}

void build_library(wm_DB &db)
{
    QRandomGenerator rng(20240518);
    db.run_transaction([&rng](wm_DBTxn &txn) {
        for (int i = 0; i < kSheetCount; ++i) {
            txn.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                                         "create_time, update_time, version, version_content, need_sync, "
                                         "need_sync_content, fav, pin) VALUES (?, '0', '0', ?, ?, ?, ?, 1, 1, 0, "
                                         "0, 0, 0)"),
                          {QStringLiteral("bench-%1").arg(i), i, sheet_markdown(rng, 500 + rng.bounded(3500)),
                           1650000000000LL + i * 1000LL, 1660000000000LL + i * 60000LL});
        }
        return true;
    });
}

struct Start
{
    double ms = -1;
    int derivations = -1;
    qint64 wal_bytes = -1;    // the write-ahead log once the program ended
    qint64 largest_wal = -1;  // and the largest it was while it ran
};

qint64 wal_bytes(const QString &home)
{
    const QFileInfo wal(home + QStringLiteral("/lumra/lumra.data-wal"));
    return wal.exists() ? wal.size() : 0;
}

Start start_once(const QString &program, const QString &home, const QString &platform, const QString &counter,
                 const QString &count_file, int settle_ms = 0)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home);
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("LUMRA_SERVER", "127.0.0.1:1");
    env.insert("LUMRA_STARTUP_REPORT", "1");
    env.insert("LD_PRELOAD", counter);
    env.insert("LUMRA_PBKDF2_COUNT_FILE", count_file);
    QFile::remove(count_file);
    Start s;
    // The log is looked at every few milliseconds while the program runs.
    std::atomic<bool> running{true};
    std::atomic<qint64> largest{0};
    std::thread watch([&] {
        while (running.load()) {
            largest = std::max(largest.load(), wal_bytes(home));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    s.ms = start_until_line(program, {}, env, "ready\n", 120000, settle_ms);
    running = false;
    watch.join();
    s.largest_wal = largest.load();
    QFile f(count_file);
    if (f.open(QIODevice::ReadOnly))
        s.derivations = f.readAll().split(' ').value(0).trimmed().toInt();
    s.wal_bytes = wal_bytes(home);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const StartBenchOptions options = start_bench_options(app.arguments(), {7, QStringLiteral("offscreen")});
    const int runs = options.runs;
    const QString &platform = options.platform;
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList lumras = start_bench_lumras(app.arguments(), here.absoluteFilePath("../lumra"));
    const QString yardstick = here.absoluteFilePath("start_yardstick");
    const QString counter = here.absoluteFilePath("libpbkdf2_count.so");

    const int library_at = app.arguments().indexOf(QStringLiteral("--library"));
    const QString kept = library_at > 0 ? app.arguments().value(library_at + 1) : QString();
    QTemporaryDir made;
    struct
    {
        QString dir;
        QString path() const { return dir; }
        QString filePath(const QString &name) const { return dir + QLatin1Char('/') + name; }
    } home{kept.isEmpty() ? made.path() : QDir(kept).absolutePath()};
    QDir().mkpath(home.path());
    const bool reuse = !kept.isEmpty() && QFile::exists(home.filePath(QStringLiteral("lumra/lumra.data")));
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    if (reuse) {
        std::printf("using the library in %s\n", qPrintable(home.path()));
        wm_DB::recreate_db();
    } else {
        std::printf("building a library of %d sheets...\n", kSheetCount);
        std::fflush(stdout);
        build_library(*wm_DB::recreate_db());
    }
    // The inbox is the group shown, its newest sheet (first in the list) the
    // one selected: the start shows it in the editor.
    wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
    wm_DBInfo::shared_db()->save_info(QStringLiteral("bench-%1").arg(kSheetCount - 1), QStringLiteral("sheet_inbox"));
    // Signed in, as a user who uses the library is: signed out, Lumra starts
    // on the sign-in screen and lists nothing. No server answers; the sync
    // requests fail off the GUI thread.
    wm_UserMgr::shared_mgr()->reload();
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("bench-token"), QStringLiteral("bench-user"));
    const QString count_file = home.filePath("pbkdf2-count");
    // The bench lets go of the library: Lumra is its only user while it
    // runs, as for a user, and the last to close it checkpoints its log.
    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", scratch.path().toUtf8());
    wm_DB::recreate_db();
    std::printf("write-ahead log after the build: %.1f MB\n", double(wal_bytes(home.path())) / 1e6);

    // One start of each first: the library's first start makes its fixed
    // groups; the file cache is warm for both afterwards.
    const int settle_s = app.arguments().contains(QStringLiteral("--settle"))
                             ? app.arguments().value(app.arguments().indexOf(QStringLiteral("--settle")) + 1).toInt()
                             : 0;
    // Each build's first start (a build may add to the library when it
    // first opens it), then the yardstick's.
    qint64 largest_wal = 0;
    for (const QString &lumra : lumras) {
        const Start first = start_once(lumra, home.path(), platform, counter, count_file, settle_s * 1000);
        std::printf("first start of %s: %.1f ms, write-ahead log at most %.1f MB, %.1f MB after it\n",
                    qPrintable(lumra), first.ms, double(first.largest_wal) / 1e6,
                    double(first.wal_bytes) / 1e6);
        largest_wal = std::max(largest_wal, first.largest_wal);
    }
    start_once(yardstick, home.path(), platform, counter, count_file);

    struct Side
    {
        QList<double> ms, yard_ms, ratios;
        QList<int> kdf, yard_kdf;
    };
    QList<Side> sides(lumras.size());
    for (int i = 0; i < runs; ++i) {
        for (qsizetype k = 0; k < lumras.size(); ++k) {
            Side &side = sides[k];
            const Start l = start_once(lumras.at(k), home.path(), platform, counter, count_file);
            const Start y = start_once(yardstick, home.path(), platform, counter, count_file);
            std::printf(
                "run %d, %s: lumra %.1f ms (%d key derivations, write-ahead log at most %.1f MB, %.1f MB "
                "after), yardstick %.1f ms (%d)\n",
                i + 1, qPrintable(lumras.at(k)), l.ms, l.derivations, double(l.largest_wal) / 1e6,
                double(l.wal_bytes) / 1e6, y.ms, y.derivations);
            largest_wal = std::max(largest_wal, l.largest_wal);
            std::fflush(stdout);
            if (l.ms > 0)
                side.ms << l.ms;
            if (y.ms > 0)
                side.yard_ms << y.ms;
            if (l.ms > 0 && y.ms > 0)
                side.ratios << l.ms / y.ms;
            side.kdf << l.derivations;
            side.yard_kdf << y.derivations;
        }
    }
    // The yardstick alone varies by a third from run to run on a busy
    // machine: the spreads, and the ratio of each back-to-back pair, tell a
    // real change from that.
    const auto spread = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? std::pair(-1.0, -1.0) : std::pair(v.front(), v.back());
    };
    bool all_ok = true;
    for (qsizetype k = 0; k < lumras.size(); ++k) {
        const Side &side = sides.at(k);
        const double lm = start_median(side.ms), ym = start_median(side.yard_ms);
        std::printf("\n%s:\n", qPrintable(lumras.at(k)));
        std::printf(
            "median cold start to first paint: lumra %.1f ms, yardstick %.1f ms, ratio %.2fx (target <= "
            "1.5x)\n",
            lm, ym, ym > 0 ? lm / ym : 0.0);
        const auto [l_lo, l_hi] = spread(side.ms);
        const auto [y_lo, y_hi] = spread(side.yard_ms);
        const auto [r_lo, r_hi] = spread(side.ratios);
        std::printf(
            "spread: lumra %.1f-%.1f ms, yardstick %.1f-%.1f ms; ratio of each pair %.2f-%.2fx, median "
            "%.2fx\n",
            l_lo, l_hi, y_lo, y_hi, r_lo, r_hi, start_median(side.ratios));
        // This build derives the key itself beside the window, so the cipher
        // derives none; an older build (compared with --lumra) leaves it one.
        // Two would mean the key was derived twice.
        const int first_kdf = side.kdf.value(0, -1);
        const bool one_each = first_kdf >= 0 && first_kdf <= 1 &&
                              std::all_of(side.kdf.begin(), side.kdf.end(), [&](int n) { return n == first_kdf; });
        std::printf("key derivations by the cipher per start: lumra %s, yardstick %d\n",
                    one_each ? (first_kdf == 0 ? "0 in every run (its own one beside the window)" : "1 in every run")
                             : "NOT the same 0 or 1 in every run",
                    side.yard_kdf.value(0));
        all_ok = all_ok && side.ms.size() == runs && one_each;
    }
    std::printf("largest write-ahead log while Lumra ran: %.1f MB\n", double(largest_wal) / 1e6);
    return all_ok ? 0 : 1;
}
