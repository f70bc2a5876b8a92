// Time to the main window's first frame on a machine that has never run
// Lumra (first start: no library, no keys, empty caches and settings, so the
// sign-in screen shows) and on the start after it (restart: the library and
// the caches are there), against a yardstick of the same run: a bare
// QMainWindow of the same size (build/bench/start_yardstick --bare) and its
// first frame. Each start is timed from the fork to the "frame" line the
// program prints after its window's first paint (LUMRA_STARTUP_REPORT); each
// round uses fresh XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME folders.
// No server answers (LUMRA_SERVER points at a closed port): what the window
// loads from the network comes after its first frame either way.
//
//   build/bench/first_start_bench [--runs N] [--platform xcb|offscreen]
//
// Run it on a display (xvfb-run -n <number> build/bench/first_start_bench):
// on X11 a window with a web view in it is drawn through OpenGL, which the
// offscreen platform does not show. Other programs on the machine slow all
// three alike; compare the differences to the yardstick, and repeat under
// like load.
#include "start/start_timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Milliseconds from the fork to the "frame" line; -1 when none came. What
// the start does after its first frame (the web engine, the library's
// loading) ends before the quit, as it would for a user.
double frame_ms(const QString &program, const QStringList &args, const QString &home, const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("LUMRA_STARTUP_REPORT", "1");
    env.insert("LUMRA_SERVER", "127.0.0.1:1");
    return start_until_line(program, args, env, "frame\n", 60000, 3000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const StartBenchOptions options = start_bench_options(
        app.arguments(),
        {5, qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen")});
    const int runs = options.runs;
    const QString &platform = options.platform;
    const QDir here(QCoreApplication::applicationDirPath());
    const QString lumra = here.absoluteFilePath("../lumra");
    const QString yardstick = here.absoluteFilePath("start_yardstick");
    std::printf("platform %s, %d rounds\n", qPrintable(platform), runs);

    QList<double> first, restart, bare;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home, bare_home;
        const double f = frame_ms(lumra, {}, home.path(), platform);
        const double r = frame_ms(lumra, {}, home.path(), platform);
        const double y = frame_ms(yardstick, {QStringLiteral("--bare")}, bare_home.path(), platform);
        std::printf("round %d: first start %.1f ms, restart %.1f ms, bare window %.1f ms\n", i + 1, f, r, y);
        std::fflush(stdout);
        if (f > 0)
            first << f;
        if (r > 0)
            restart << r;
        if (y > 0)
            bare << y;
    }
    const double f = start_median(first), r = start_median(restart), y = start_median(bare);
    std::printf("\nmedian time to the first frame: first start %.1f ms, restart %.1f ms, bare window %.1f ms\n", f, r,
                y);
    std::printf("over the bare window: first start +%.1f ms (%.2fx), restart +%.1f ms (%.2fx)\n", f - y,
                y > 0 ? f / y : 0.0, r - y, y > 0 ? r / y : 0.0);
    return first.size() == runs && restart.size() == runs && bare.size() == runs ? 0 : 1;
}
