// Cold start of Lumra on a library of 10,000 sheets (0.5-4 KB of Markdown
// each, all in the inbox, which is the group shown at start) against a
// yardstick: a bare QMainWindow that opens the same encrypted file with the
// same key and lists the 10,000 titles newest first in a QListView (built as
// build/bench/start_yardstick). Starts alternate; each is timed from the
// fork to the first paint with the rows listed (Lumra: with the selected
// sheet in the editor), reported by the program on stdout. Both run with a
// preloaded counter of key derivations (PBKDF2 rounds of SQLCipher). The
// library is signed in, so Lumra starts on its three panes.
//
//   build/bench/shell_start_bench [--runs N] [--platform offscreen|xcb]
//
// Other programs building on the machine slow both sides alike; compare the
// ratio, and repeat under like load.
#include "store/wm_db.h"
#include "start/start_timing.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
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
};

Start start_once(const QString &program, const QString &home, const QString &platform, const QString &counter,
                 const QString &count_file)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home);
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("LUMRA_STARTUP_REPORT", "1");
    env.insert("LD_PRELOAD", counter);
    env.insert("LUMRA_PBKDF2_COUNT_FILE", count_file);
    QFile::remove(count_file);
    Start s;
    s.ms = start_until_line(program, {}, env, "ready\n", 120000);
    QFile f(count_file);
    if (f.open(QIODevice::ReadOnly))
        s.derivations = f.readAll().split(' ').value(0).trimmed().toInt();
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
    const QString lumra = here.absoluteFilePath("../lumra");
    const QString yardstick = here.absoluteFilePath("start_yardstick");
    const QString counter = here.absoluteFilePath("libpbkdf2_count.so");

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    std::printf("building a library of %d sheets...\n", kSheetCount);
    std::fflush(stdout);
    build_library(*wm_DB::recreate_db());
    // Signed in, as a user who uses the library is: signed out, Lumra starts
    // on the sign-in screen and lists nothing. No server answers; the sync
    // requests fail off the GUI thread.
    wm_UserMgr::shared_mgr()->reload();
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("bench-token"), QStringLiteral("bench-user"));
    const QString count_file = home.filePath("pbkdf2-count");

    // One start of each first: the library's first start makes its fixed
    // groups; the file cache is warm for both afterwards.
    start_once(lumra, home.path(), platform, counter, count_file);
    start_once(yardstick, home.path(), platform, counter, count_file);

    QList<double> lumra_ms, yard_ms;
    QList<int> lumra_kdf, yard_kdf;
    for (int i = 0; i < runs; ++i) {
        const Start l = start_once(lumra, home.path(), platform, counter, count_file);
        const Start y = start_once(yardstick, home.path(), platform, counter, count_file);
        std::printf("run %d: lumra %.1f ms (%d key derivations), yardstick %.1f ms (%d)\n", i + 1, l.ms,
                    l.derivations, y.ms, y.derivations);
        std::fflush(stdout);
        if (l.ms > 0)
            lumra_ms << l.ms;
        if (y.ms > 0)
            yard_ms << y.ms;
        lumra_kdf << l.derivations;
        yard_kdf << y.derivations;
    }
    const double lm = start_median(lumra_ms), ym = start_median(yard_ms);
    std::printf("\nmedian cold start to first paint: lumra %.1f ms, yardstick %.1f ms, ratio %.2fx (target <= 1.5x)\n",
                lm, ym, ym > 0 ? lm / ym : 0.0);
    const bool one_each = std::all_of(lumra_kdf.begin(), lumra_kdf.end(), [](int n) { return n == 1; });
    std::printf("key derivations per start: lumra %s, yardstick %d\n",
                one_each ? "1 in every run" : "NOT 1 in every run", yard_kdf.value(0));
    return lumra_ms.size() == runs && one_each ? 0 : 1;
}
