// How long the window stops answering while File > Import brings in a long
// text file with the sync running. Lumra's main window as it starts (signed
// in to the stand-in server, the sync's tick every second), the import
// panel answering with the file, and a timer every 5 ms on the GUI thread
// whose late firings are the window's pauses: the longest, and every pause
// over 50 ms added up, from the command to the end of the sheet's upload.
// The import writes the sheet on the store's queue; a sync tick that read
// the store on the GUI thread waited behind those writes (2.6 s for 15 MB).
// Yardstick of the same run: one read of the file (its bytes and their
// UTF-8 decoding). The process's resident memory is shown too: before the
// import, its peak from the command to the end of the upload, and after.
// (The whole window with its web views holds a few hundred megabytes before
// anything is imported.)
//
// Hostile shapes too, each named as a kind "shape.ext": "links" is one line
// of 200,000 flag openings ("![lnk:a ", 1.6 MB whatever --mb says), "marks"
// one line of --mb MB of emphasis marks and backquotes, "lines" --mb MB of
// short lines (a word or two and a number each), "oneline" --mb MB of prose
// on one line, "brackets" one line of 163,840 "![[]()" (960 KB whatever
// --mb says).
//
//   QT_QPA_PLATFORM=offscreen build/bench/import_pause_bench [--mb N]
//   [--kinds txt,md,links.txt,marks.md,lines.txt,oneline.txt,brackets.txt]
//   [--runs R]   (15 MB, .txt and .md of prose, one run each by default)
#include "app/wm_app_delegate.h"
#include "bench_app.h"
#include "app/wm_main_view.h"
#include "bench_stand_in.h"
#include "process_memory.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_core.h"
#include "sync/wm_api_scheduler.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace bench_stand_in;

wm_MainView *main_view()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = w->findChild<wm_MainView *>(); v && w->isVisible())
            return v;
    return nullptr;
}

qint64 scalar(const QString &sql)
{
    return wm_DBCore::int_value(wm_DBCore::shared_db()->query_sql(sql).value(0).value(0));
}

bool nothing_to_upload()
{
    return scalar(QStringLiteral(
               "SELECT count(*) FROM sheets WHERE need_sync <> 0 OR need_sync_content IN (1, 2)")) == 0;
}

// About bytes of prose in paragraphs; Markdown headings every so often for
// the .md kind.
QByteArray text_of(qsizetype bytes, bool markdown)
{
    static const char *const words[] = {"the", "sheet", "imported", "window", "answers", "while", "store",
                                        "writes", "long", "text", "of", "prose", "and", "some", "numbers"};
    QByteArray out;
    out.reserve(bytes + 256);
    int n = 0;
    while (out.size() < bytes) {
        if (markdown && n % 40 == 0)
            out += "## Part " + QByteArray::number(n / 40) + "\n\n";
        for (int w = 0; w < 60; ++w) {
            out += words[(n * 7 + w * 3) % 15];
            out += ' ';
        }
        out += QByteArray::number(n) + ".\n\n";
        ++n;
    }
    return out;
}

// The window's pauses: the gaps between firings of a 5 ms timer, beyond it.
class PauseProbe : public QObject
{
public:
    PauseProbe()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const double gap = double(m_since.nsecsElapsed()) / 1e6 - 5;
            m_since.restart();
            longest = std::max(longest, gap);
            if (gap > 50) {
                over_50_ms += gap;
                ++count_over_50;
            }
        });
    }
    void start()
    {
        longest = over_50_ms = 0;
        count_over_50 = 0;
        m_since.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    double longest = 0;
    double over_50_ms = 0;
    int count_over_50 = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

struct Result
{
    double file_mb = 0;
    double resident_before_mb = 0, resident_peak_mb = 0, resident_after_mb = 0;
    double yardstick_ms = 0;
    double longest_ms = 0;
    double over_50_ms = 0;
    int count_over_50 = 0;
    double stored_s = 0;
    double uploaded_s = 0;
};

// The bytes of a kind: prose of its extension, or a hostile shape.
QByteArray bytes_of(const QString &shape, const QString &ext, qsizetype bytes)
{
    if (shape == QLatin1String("links"))
        return QByteArray("![lnk:a ").repeated(200000);
    if (shape == QLatin1String("marks")) {
        static const QByteArray marks("*_`**__``*`_");
        return marks.repeated(bytes / marks.size());
    }
    if (shape == QLatin1String("brackets"))
        return QByteArray("![[]()").repeated(163840);
    if (shape == QLatin1String("lines")) {
        static const char *const words[] = {"the", "sheet", "imported", "window", "answers", "store"};
        QByteArray out;
        out.reserve(bytes + 64);
        for (int n = 0; out.size() < bytes; ++n) {
            out += words[n % 6];
            if (n % 3 == 0)
                out += QByteArray(" ") + words[(n / 3) % 6];
            out += ' ';
            out += QByteArray::number(n);
            out += '\n';
        }
        return out;
    }
    if (shape == QLatin1String("oneline")) {
        QByteArray out = text_of(bytes, false);
        out.replace("\n\n", "  ");
        return out;
    }
    return text_of(bytes, ext == QLatin1String("md"));
}

bool measure(wm_MainView &view, const QString &folder, const QString &kind, qsizetype bytes, int run, Result &r)
{
    const QString ext = kind.section(QLatin1Char('.'), -1);
    const QString shape = kind.contains(QLatin1Char('.')) ? kind.section(QLatin1Char('.'), 0, 0) : QString();
    const QString file = folder + QStringLiteral("/long-%1-%2.%3").arg(run).arg(shape, ext);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes_of(shape, ext, bytes)) < 0)
            return false;
        r.file_mb = double(f.size()) / 1048576.0;
    }
    {
        QElapsedTimer t;
        t.start();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QString once = QString::fromUtf8(f.readAll());
        r.yardstick_ms = double(t.nsecsElapsed()) / 1e6;
        if (once.isEmpty())
            return false;
    }
    const qint64 before = scalar(QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync >= 0"));
    view.set_open_panel([file](QWidget *, const QStringList &) { return QList<QUrl>{QUrl::fromLocalFile(file)}; });

    r.resident_before_mb = process_memory::status_mb("VmRSS:");
    process_memory::reset_peak();
    PauseProbe probe;
    probe.start();
    QElapsedTimer t;
    t.start();
    // As the menu item does: from the event loop.
    QTimer::singleShot(0, &view, [&view, ext] {
        if (ext == QLatin1String("md"))
            view.import_from_md();
        else
            view.import_from_txt();
    });
    // Watched from a thread of its own: a look at the store from the GUI
    // thread would wait behind the import's writes as the tick did.
    std::atomic<double> stored_s{0};
    std::atomic<bool> done{false}, quit{false};
    std::thread watcher([&] {
        wm_APIScheduler *sched = wm_APIScheduler::shared_scheduler();
        while (!quit.load()) {
            if (stored_s.load() == 0 &&
                scalar(QStringLiteral("SELECT count(*) FROM sheets WHERE need_sync >= 0")) > before)
                stored_s = double(t.elapsed()) / 1e3;
            if ((stored_s.load() > 0 && sched->is_idle() && nothing_to_upload()) || t.elapsed() > 300000) {
                done = true;
                return;
            }
            QThread::msleep(50);
        }
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    quit = true;
    watcher.join();
    r.stored_s = stored_s.load();
    probe.stop();
    r.uploaded_s = double(t.elapsed()) / 1e3;
    r.longest_ms = probe.longest;
    r.over_50_ms = probe.over_50_ms;
    r.count_over_50 = probe.count_over_50;
    r.resident_peak_mb = process_memory::status_mb("VmHWM:");
    r.resident_after_mb = process_memory::status_mb("VmRSS:");
    return r.stored_s > 0;
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchWholeApp bench_app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("mb"), QStringLiteral("size of the file in MB"), QStringLiteral("N"),
                        QStringLiteral("15")},
                       {QStringLiteral("kinds"), QStringLiteral("file kinds imported"), QStringLiteral("txt,md"),
                        QStringLiteral("txt,md")},
                       {QStringLiteral("runs"), QStringLiteral("imports of each kind"), QStringLiteral("R"),
                        QStringLiteral("1")}});
    parser.process(bench_app.app());
    const qsizetype bytes = qsizetype(std::max(1.0, parser.value(QStringLiteral("mb")).toDouble()) * 1048576);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    SignedInApp lumra;
    if (!lumra.start(QStringLiteral("import@example.org")))
        return 1;
    process_until([] { return wm_NaviMgr::shared_mgr()->sheet_list_ready() && main_view(); }, 60000);
    wm_MainView *view = main_view();
    if (!view) {
        std::fprintf(stderr, "no main view\n");
        return 1;
    }
    // The start's own sync settles first.
    process_until([] { return wm_APIScheduler::shared_scheduler()->is_idle() && nothing_to_upload(); }, 120000);

    for (int run = 0; run < runs; ++run) {
        for (const QString &kind : parser.value(QStringLiteral("kinds")).split(QLatin1Char(','))) {
            Result r;
            if (!measure(*view, lumra.root.path(), kind, bytes, run, r)) {
                std::fprintf(stderr, "the %s file made no sheet\n", qPrintable(kind));
                return 1;
            }
            std::printf("%.1f MB %s import: longest pause %.0f ms (%.1fx one read of the file, %.0f ms); pauses "
                        "over 50 ms: %d, %.0f ms in all; stored after %.1f s, uploaded after %.1f s; resident "
                        "%.0f MB before, %.0f MB at most, %.0f MB after\n",
                        r.file_mb, qPrintable(kind), r.longest_ms, r.longest_ms / r.yardstick_ms,
                        r.yardstick_ms, r.count_over_50, r.over_50_ms, r.stored_s, r.uploaded_s,
                        r.resident_before_mb, r.resident_peak_mb, r.resident_after_mb);
            std::fflush(stdout);
        }
    }
    lumra.end();
    std::_Exit(0); // the windows' teardown is not what is measured
}
