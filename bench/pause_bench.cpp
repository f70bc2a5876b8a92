// What the whole process does after a pause in typing: Lumra's main window
// as it starts (signed in to the stand-in server, the sync running), a long
// sheet opened from a file, a burst of keys typed in the middle of it, then
// the CPU time of every thread of the process (getrusage) from the last key
// on, second by second, for long enough to see the sync's upload of the
// edit. The threads' own times (/proc/self/task) say which of them worked.
// Yardsticks of the same run: the process CPU of one typed key (median), and
// one read of the whole sheet (its UTF-8 bytes made once).
//
//   QT_QPA_PLATFORM=offscreen build/bench/pause_bench [--sizes B,…] [--keys N] [--seconds S]
//   (sizes 1048576,5242880 by default; 20 keys; 70 s watched after the keys)
#include "app/wm_app_delegate.h"
#include "bench_app.h"
#include "bench_stand_in.h"
#include "editor/wm_editor.h"
#include "keystroke_timing.h"
#include "library/wm_sheets.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_api_scheduler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace bench_stand_in;

double process_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU ms of each thread by its name (threads of one name added up).
QMap<QString, double> thread_cpu()
{
    QMap<QString, double> out;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QString name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        out[name] += (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick;
    }
    return out;
}

// Runs the event loop for ms, sleeping while it has nothing to do (a loop
// of processEvents calls would itself keep a core busy).
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

wm_Editor *main_editor()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        for (wm_Editor *e : w->findChildren<wm_Editor *>())
            if (e->isVisible() && e->window()->isVisible())
                return e;
    return nullptr;
}

bool nothing_to_upload()
{
    const wm_Rows rows = wm_DBCore::shared_db()->query_sql(QStringLiteral(
        "SELECT count(*) FROM sheets WHERE need_sync <> 0 OR need_sync_content IN (1, 2)"));
    return !rows.isEmpty() && rows.first().value(0) == QStringLiteral("0");
}

// Puts the caret at the end of the paragraph that starts with probe.
void caret_at_end_of(wm_Editor &edit, const QString &probe)
{
    auto cursor = edit.document()->find(probe);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    QApplication::processEvents();
}

// One burst of keys and what follows it.
struct Pause
{
    double key_cpu_median = 0;
    std::vector<double> per_second; // process CPU ms in each second after the last key
    QMap<QString, double> pause_threads, later_threads;
    double pause_ms = 0, later_ms = 0;
};

struct Run
{
    double yardstick_read_ms = 0;
    Pause first, later;
};

QMap<QString, double> minus(const QMap<QString, double> &a, const QMap<QString, double> &b)
{
    QMap<QString, double> out;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const double d = it.value() - b.value(it.key());
        if (d >= 5)
            out.insert(it.key(), d);
    }
    return out;
}

Pause burst(wm_Editor &editor, int keys, int seconds)
{
    Pause r;
    std::vector<double> cpu;
    const std::vector<int> typing{Qt::Key_A, Qt::Key_B, Qt::Key_Return, Qt::Key_C, Qt::Key_Backspace};
    for (int i = 0; i < keys; ++i) {
        const double before = process_cpu_ms();
        QTest::keyClick(&editor, Qt::Key(typing[size_t(i) % typing.size()]));
        QApplication::processEvents();
        editor.viewport()->repaint();
        cpu.push_back(process_cpu_ms() - before);
        run_for(60); // a typist's pace: the timers of the edit see keys apart
    }
    std::sort(cpu.begin(), cpu.end());
    r.key_cpu_median = cpu[cpu.size() / 2];

    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // For a profiler's time window (perf record -k CLOCK_MONOTONIC).
    std::fprintf(stderr, "pause_bench: last key at %ld.%06ld\n", long(mono.tv_sec), long(mono.tv_nsec / 1000));
    const QMap<QString, double> at_key = thread_cpu();
    QMap<QString, double> at_pause_end;
    double last = process_cpu_ms();
    const double first = last;
    double pause_end_cpu = 0;
    for (int s = 0; s < seconds; ++s) {
        run_for(1000);
        const double now = process_cpu_ms();
        r.per_second.push_back(now - last);
        last = now;
        if (s == 9) {
            at_pause_end = thread_cpu();
            pause_end_cpu = now;
        }
    }
    r.pause_ms = pause_end_cpu - first;
    r.later_ms = last - pause_end_cpu;
    r.pause_threads = minus(at_pause_end, at_key);
    r.later_threads = minus(thread_cpu(), at_pause_end);
    return r;
}

// Opens a sheet of about bytes from a file, types keys in its middle and
// watches the process for seconds after the last one.
bool measure(wm_AppDelegate &app, const QString &folder, qsizetype bytes, int keys, int seconds, Run &r)
{
    const QString md = keystroke_timing::sheet_with_probe(bytes);
    const QString file = folder + QStringLiteral("/long-%1.md").arg(bytes);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(md.toUtf8()) < 0)
            return false;
    }
    {
        QElapsedTimer t;
        t.start();
        const QByteArray once = md.toUtf8();
        r.yardstick_read_ms = double(t.nsecsElapsed()) / 1e6;
        if (once.isEmpty())
            return false;
    }
    app.handle_open_filenames({file});
    wm_Editor *editor = nullptr;
    process_until(
        [&] {
            editor = main_editor();
            return editor && editor->storage() && !editor->storage()->is_rendering() &&
                   editor->document()->characterCount() > bytes / 2 &&
                   !editor->document()->find(keystroke_timing::kProbe.left(22)).isNull();
        },
        120000);
    if (!editor)
        return false;
    // The opening's own work (import, first save, upload) settles first.
    wm_APIScheduler *sched = wm_APIScheduler::shared_scheduler();
    process_until([&] { return sched->is_idle() && nothing_to_upload(); }, 180000);
    run_for(3000);
    editor->setFocus();
    caret_at_end_of(*editor, keystroke_timing::kProbe.left(22));

    // The first pause after opening, then a later one: the sheet's text was
    // saved (and counted) at the pause before.
    r.first = burst(*editor, keys, 12);
    r.later = burst(*editor, keys, seconds);
    return true;
}

QString threads_text(const QMap<QString, double> &t)
{
    QStringList parts;
    for (auto it = t.cbegin(); it != t.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value(), 0, 'f', 0);
    return parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchWholeApp bench_app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("sizes"), QStringLiteral("sheet sizes in bytes"), QStringLiteral("B,…"),
                        QStringLiteral("1048576,5242880")},
                       {QStringLiteral("keys"), QStringLiteral("keys in the burst"), QStringLiteral("N"),
                        QStringLiteral("20")},
                       {QStringLiteral("seconds"), QStringLiteral("watched after the keys"), QStringLiteral("S"),
                        QStringLiteral("70")}});
    parser.process(bench_app.app());
    const int keys = std::max(5, parser.value(QStringLiteral("keys")).toInt());
    const int seconds = std::max(12, parser.value(QStringLiteral("seconds")).toInt());

    SignedInApp lumra;
    if (!lumra.start(QStringLiteral("pause@example.org")))
        return 1;
    process_until([] { return wm_NaviMgr::shared_mgr()->sheet_list_ready() && main_editor(); }, 60000);

    for (const QString &size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const qsizetype bytes = size.toLongLong();
        Run r;
        if (!measure(*lumra.app, lumra.root.path(), bytes, keys, seconds, r)) {
            std::fprintf(stderr, "the %lld-byte sheet did not open in the editor\n", qlonglong(bytes));
            return 1;
        }
        for (const auto &[label, pause] : {std::pair<const char *, const Pause &>{"first pause after opening", r.first},
                                           std::pair<const char *, const Pause &>{"a later pause", r.later}}) {
            QStringList timeline;
            for (double ms : pause.per_second)
                timeline << QString::number(ms, 'f', 0);
            const int after = int(pause.per_second.size()) - 10;
            std::printf("%.1f MB sheet, %s: a key %.1f ms of process CPU (median of %d); after the last key, the "
                        "first 10 s: %.0f ms (%.0fx a key, %.0fx one read of the sheet, %.1f ms); the %d s after: "
                        "%.0f ms (%.0fx the read)\n  per second: %s\n  threads in the first 10 s: %s\n  threads "
                        "after: %s\n",
                        double(bytes) / 1048576.0, label, pause.key_cpu_median, keys, pause.pause_ms,
                        pause.pause_ms / pause.key_cpu_median, pause.pause_ms / r.yardstick_read_ms,
                        r.yardstick_read_ms, after, pause.later_ms, pause.later_ms / r.yardstick_read_ms,
                        qPrintable(timeline.join(QLatin1Char(' '))), qPrintable(threads_text(pause.pause_threads)),
                        qPrintable(threads_text(pause.later_threads)));
        }
        std::fflush(stdout);
    }
    lumra.end();
    std::_Exit(0); // the windows' teardown is not what is measured
}
