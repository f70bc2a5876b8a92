// Idle CPU of the sync scheduler with one sheet's edit that cannot be sent,
// the server down, against the yardstick of the same library idle with the
// server up, at three sheet sizes. The scheduler runs on its real one-second
// timer and the real clock, as in the application; the CPU time of this
// process (every thread, the stand-in server excluded) is read over a window
// of wall time.
//
//   sync_idle_bench [--seconds N] [--sizes B,…]
//   (the window, 65 s by default: two pauses of the upload's wait and the try
//   after each; sizes 100000,1000000,5000000 by default)
//
// Prints CPU ms per second offline (from the edit's first try on) and
// online, their ratio (aim <= 2), and how many upload bodies were handed out
// in the window and how many of them were packed anew.
#include "bench_stand_in.h"
#include "library/wm_sheets.h"
#include "platform/wm_allocator.h"
#include "store/wm_db_sheets.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

using namespace bench_stand_in;

double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the event loop (and with it the scheduler's timer) for seconds.
void run_for(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU ms per second of wall time over the window.
double idle_cpu(double seconds)
{
    const double before = cpu_ms();
    run_for(seconds);
    return (cpu_ms() - before) / seconds;
}

qint64 pending()
{
    return wm_DBCore::int_value(
        wm_DBCore::shared_db()
            ->query_sql(QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync <> 0 OR "
                                       "need_sync_content IN (1, 2)"))
            .value(0)
            .value(0));
}

// A text of about bytes: paragraphs of prose, a heading now and then.
QString text_of_size(qint64 bytes, int variant)
{
    QString out = QStringLiteral("# Sheet %1\n\n").arg(variant);
    int i = 0;
    while (out.size() < bytes) {
        if (i % 20 == 0)
            out += QStringLiteral("## Part %1\n\n").arg(i / 20);
        out += QStringLiteral("Paragraph %1 of version %2: the quick brown fox jumps over the lazy dog, "
                              "and writes a line or two about it before the next one begins.\n\n")
                   .arg(i)
                   .arg(variant);
        ++i;
    }
    return out;
}

struct Figures
{
    double online = 0;
    double offline = 0;
    qint64 served = 0;
    qint64 made = 0;
};

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("seconds"), QStringLiteral("measuring window"), QStringLiteral("N"),
                        QStringLiteral("65")},
                       {QStringLiteral("sizes"), QStringLiteral("sheet sizes in bytes, comma-separated"),
                        QStringLiteral("B,…"), QStringLiteral("100000,1000000,5000000")}});
    parser.process(app);
    const double window = parser.value(QStringLiteral("seconds")).toDouble();
    QList<qint64> sizes;
    for (const QString &s : parser.value(QStringLiteral("sizes")).split(QLatin1Char(',')))
        sizes.append(s.toLongLong());

    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/server");
    QDir().mkpath(data);
    if (!seed(data, QStringLiteral("idle@example.org"), 0, 1, 1)) {
        std::fprintf(stderr, "seeding failed (%s)\n", qPrintable(server_bin()));
        return 1;
    }
    auto server = std::make_unique<QProcess>();
    const QString host = start(*server, data);
    if (host.isEmpty()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    const int port = host.section(QLatin1Char(':'), 1).toInt();
    qputenv("LUMRA_SERVER", host.toUtf8());
    qputenv("LUMRA_SERVER_CA", (data + QStringLiteral("/ca.pem")).toUtf8());

    wm_APIScheduler *sched = wm_APIScheduler::shared_scheduler();
    wm_Sheets::shared_sheets()->use_groups_tree();
    if (!sign_in(root.path() + QStringLiteral("/client"), QStringLiteral("idle@example.org"))) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    sched->start();
    const wm_PreparedUploads &bodies = wm_APICaller::shared_caller()->prepared_uploads();

    std::printf(
        "idle CPU (ms per s, %.0f s windows), an unsent edit with the server down vs idle with it up:\n",
        window);
    int variant = 0;
    for (const qint64 size : sizes) {
        Figures f;
        // Up: the sheet written and sent, then nothing to do.
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(
            QStringLiteral("0"), false, 0, QString(), text_of_size(size, ++variant), false);
        sched->set_need_sync_groups_and_sheets();
        sched->set_need_sync_single_sheet();
        process_until([] { return pending() == 0; }, 120000);
        if (pending() != 0) {
            std::fprintf(stderr, "the sheet of %lld bytes did not sync\n", size);
            return 1;
        }
        run_for(5); // the listing that follows an upload, and its merge
        f.online = idle_cpu(window);

        // Down: an edit of the same size that cannot go, as after the editor
        // lost focus. Measured from its first try on: packing the edit once
        // is work the server being up costs as well.
        server->terminate();
        server->waitForFinished(10000);
        wm_DBSheets::shared_db()->save_sheet_content(guid, text_of_size(size, ++variant),
                                                     QDateTime::currentDateTime());
        sched->set_need_sync_single_sheet();
        process_until([sched] { return sched->uploads_waiting(); }, 60000);
        const qint64 served = bodies.served();
        const qint64 made = bodies.made();
        f.offline = idle_cpu(window);
        f.served = bodies.served() - served;
        f.made = bodies.made() - made;

        std::printf("  %5lld KB: offline %7.2f, online %6.2f, ratio %5.2f (aim <= 2); bodies sent %lld, "
                    "packed %lld\n",
                    size / 1000, f.offline, f.online, f.offline / std::max(f.online, 1e-3), f.served, f.made);
        std::fflush(stdout);

        // Up again on the same port: the edit goes, and the next size starts
        // from an idle library.
        server = std::make_unique<QProcess>();
        if (start(*server, data, port).isEmpty()) {
            std::fprintf(stderr, "the stand-in did not start again\n");
            return 1;
        }
        process_until([] { return pending() == 0; }, 120000);
    }
    server->terminate();
    server->waitForFinished(10000);
    return 0;
}
