// Time to the main window's first frame on a machine that has never run
// Lumra (first start: no library, no keys, empty caches and settings, so the
// sign-in screen shows) and on the start after it (restart: the library and
// the caches are there), against a yardstick of the same run: a bare
// QMainWindow of the same size in a program linked against Qt Widgets alone
// (build/bench/widgets_yardstick), the floor of any Qt Widgets window, and
// its first frame. A second row sets the starts against the same window in a
// program linked as Lumra is (build/bench/start_yardstick --bare), which loads
// the same libraries (the web engine not among them: Lumra opens its web
// module when a page is first needed) and puts the shared GL context off as
// Lumra does: the difference between the two bare windows
// is what loading the libraries costs before any of Lumra's code runs. Each
// start is timed from the fork to the "frame" line the
// program prints after its window's first paint (LUMRA_STARTUP_REPORT); each
// round uses fresh XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME folders.
// No server answers (LUMRA_SERVER points at a closed port): what the window
// loads from the network comes after its first frame either way.
//
// A third start opens a Markdown file of 100 KB (`lumra FILE`) on a library
// signed in (the file becomes a sheet and is shown), timed to the first
// paint that shows the file's opening words (the "file" line), against the
// same file shown in a QPlainTextEdit by a program linked against Qt Widgets
// alone (widgets_yardstick --file), as a peer Qt text editor without a
// preview opens it. (Shown by the program linked as Lumra, the editor waited
// for the web engine's GL context, made as that application is made, and
// took longer than Lumra itself.)
//
//   build/bench/first_start_bench [--runs N] [--platform xcb|offscreen] [--lumra PATH]...
//   build/bench/first_start_bench --prepare DIR
//
// --prepare makes the third start's signed-in library (DIR/data, DIR/config,
// DIR/cache) and file (DIR/long-walk.md) and quits, for a start to be
// traced or profiled by hand:
//   XDG_DATA_HOME=DIR/data XDG_CONFIG_HOME=DIR/config XDG_CACHE_HOME=DIR/cache \
//       LUMRA_SERVER=127.0.0.1:1 build/lumra DIR/long-walk.md
// (the library takes the file in: prepare it again for the next start).
//
// Each --lumra names a build of the program to time (the default is the
// one beside this bench); with two (this build and main's), their starts
// alternate in every round, so the machine's load falls on both alike. A
// build that does not report the file's first paint is timed without it.
//
// Run it on a display (xvfb-run -n <number> build/bench/first_start_bench):
// on X11 a window with a web view in it is drawn through OpenGL, which the
// offscreen platform does not show. Other programs on the machine slow all
// alike; compare the ratios to the yardsticks, and repeat under like load.
#include "start/start_timing.h"
#include "store/wm_db.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Milliseconds from the fork to the "frame" line; -1 when none came. What
// the start does after its first frame (the web engine, the library's
// loading) ends before the quit, as it would for a user.
double until_line_ms(const QString &program, const QStringList &args, const QString &home, const QString &platform,
                     const QByteArray &line)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("LUMRA_STARTUP_REPORT", "1");
    env.insert("LUMRA_SERVER", "127.0.0.1:1");
    return start_until_line(program, args, env, line, 60000, 3000);
}

double frame_ms(const QString &program, const QStringList &args, const QString &home, const QString &platform)
{
    return until_line_ms(program, args, home, platform, "frame\n");
}

// About 100 KB of the Markdown a writer keeps: headings, paragraphs with
// emphasis and links, lists and quotes.
QByteArray hundred_kb_markdown()
{
    QByteArray md = "# Notes from the long walk\n\n";
    for (int i = 0; md.size() < 100 * 1024; ++i) {
        md += "## Day " + QByteArray::number(i + 1) + "\n\nThe road left the river at the old mill, and we "
              "followed it *up the hill* past the orchards, where the **farmers** were already at work. A "
              "[map of the valley](https://example.com/valley) showed the path we meant to take.\n\n"
              "- bread, cheese and apples\n- a flask of water\n- the notebook\n\n> The light changes "
              "every hour up here.\n\n";
    }
    return md;
}

// A library signed in, with a few sheets, as a user's is: `lumra FILE`
// adds the file to it and shows it.
void make_signed_in_library(const QString &home)
{
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    std::shared_ptr<wm_DB> db = wm_DB::recreate_db();
    db->run_transaction([](wm_DBTxn &txn) {
        for (int i = 0; i < 20; ++i)
            txn.query_sql(QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, content, "
                                         "create_time, update_time, version, version_content, need_sync, "
                                         "need_sync_content, fav, pin) VALUES (?, '0', '0', 0, ?, ?, ?, 1, 1, 0, "
                                         "0, 0, 0)"),
                          {QStringLiteral("sheet-%1").arg(i), QStringLiteral("# Sheet %1\n\nA line.\n").arg(i),
                           1650000000000LL, 1660000000000LL + i * 60000LL});
        return true;
    });
    wm_UserMgr::shared_mgr()->reload();
    wm_UserMgr::shared_mgr()->save_token(QStringLiteral("bench-token"), QStringLiteral("bench-user"));
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--prepare")); at > 0) {
        const QString dir = app.arguments().value(at + 1);
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return 2;
        QFile out(QDir(dir).filePath(QStringLiteral("long-walk.md")));
        if (!out.open(QIODevice::WriteOnly) || out.write(hundred_kb_markdown()) < 0)
            return 1;
        make_signed_in_library(QDir(dir).absolutePath());
        return 0;
    }
    const StartBenchOptions options = start_bench_options(
        app.arguments(),
        {5, qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen")});
    const int runs = options.runs;
    const QString &platform = options.platform;
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList lumras = start_bench_lumras(app.arguments(), here.absoluteFilePath("../lumra"));
    const QString yardstick = here.absoluteFilePath("start_yardstick");
    const QString widgets_only = here.absoluteFilePath("widgets_yardstick");
    std::printf("platform %s, %d rounds\n", qPrintable(platform), runs);

    QTemporaryDir work;
    const QString file = work.filePath("long-walk.md");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(hundred_kb_markdown()) < 0)
            return 1;
    }
    struct Starts
    {
        QList<double> first, restart, file;
    };
    QList<Starts> starts(lumras.size());
    QList<double> bare, widgets_bare, plain_file;
    int failed = 0;
    auto keep = [&failed](QList<double> &into, double ms) {
        if (ms > 0)
            into << ms;
        else
            ++failed;
    };
    for (int i = 0; i < runs; ++i) {
        for (qsizetype k = 0; k < lumras.size(); ++k) {
            QTemporaryDir home, file_home;
            make_signed_in_library(file_home.path());
            const double f = frame_ms(lumras.at(k), {}, home.path(), platform);
            const double r = frame_ms(lumras.at(k), {}, home.path(), platform);
            // A build older than the "file" report never says it: asked once.
            const bool asks_file = i == 0 || !starts[k].file.isEmpty();
            const double o =
                asks_file ? until_line_ms(lumras.at(k), {file}, file_home.path(), platform, "file\n") : -1;
            std::printf("round %d, %s: first start %.1f ms, restart %.1f ms, lumra FILE %.1f ms\n", i + 1,
                        qPrintable(lumras.at(k)), f, r, o);
            keep(starts[k].first, f);
            keep(starts[k].restart, r);
            if (o > 0)
                starts[k].file << o;
        }
        QTemporaryDir bare_home;
        const double y = frame_ms(yardstick, {QStringLiteral("--bare")}, bare_home.path(), platform);
        const double w = frame_ms(widgets_only, {}, bare_home.path(), platform);
        const double p =
            until_line_ms(widgets_only, {QStringLiteral("--file"), file}, bare_home.path(), platform, "file\n");
        std::printf("round %d: bare window %.1f ms, linked as Lumra %.1f ms, the file in a QPlainTextEdit %.1f ms\n",
                    i + 1, w, y, p);
        std::fflush(stdout);
        keep(bare, y);
        keep(widgets_bare, w);
        keep(plain_file, p);
    }
    const double y = start_median(bare), w = start_median(widgets_bare), p = start_median(plain_file);
    std::printf("\nmedians: bare window %.1f ms (linked against Qt Widgets alone), the same window linked as Lumra "
                "%.1f ms (the libraries' load: %.1f ms), the file in a QPlainTextEdit %.1f ms\n",
                w, y, y - w, p);
    for (qsizetype k = 0; k < lumras.size(); ++k) {
        const double f = start_median(starts[k].first), r = start_median(starts[k].restart),
                     o = start_median(starts[k].file);
        std::printf("%s:\n", qPrintable(lumras.at(k)));
        std::printf("  first start %.1f ms, %.2fx the bare window (goal 1.2x)\n", f, ratio(f, w));
        std::printf("  restart     %.1f ms, %.2fx the bare window (goal 1.2x)\n", r, ratio(r, w));
        std::printf("  lumra FILE  %.1f ms, %.2fx the plain editor (goal 1.2x)\n", o, ratio(o, p));
        std::printf("  against the bare window linked as Lumra: first start %.2fx, restart %.2fx\n", ratio(f, y),
                    ratio(r, y));
    }
    return failed == 0 && !starts.first().file.isEmpty() ? 0 : 1;
}
