#pragma once

#include "format_corpus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <vector>

// What the keystroke benchmarks share: latency statistics and a sheet of
// about a given size whose middle is always the same text around one probe
// paragraph, so that rows of different sizes differ in size alone (type,
// re-render and paint the same paragraph).
namespace keystroke_timing {

struct Stats
{
    double median = 0, p95 = 0;
    double cpu_median = 0; // the thread's CPU time: steadier on a busy machine
    double cpu_p95 = 0;
};

inline double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Every thread of the process: work handed to background queues counts too.
inline double process_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline Stats stats(std::vector<double> v, std::vector<double> cpu = {})
{
    std::sort(v.begin(), v.end());
    std::sort(cpu.begin(), cpu.end());
    if (v.empty())
        return {};
    const auto p95 = [](const std::vector<double> &sorted) {
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.95))];
    };
    return {v[v.size() / 2], p95(v), cpu.empty() ? 0.0 : cpu[cpu.size() / 2], cpu.empty() ? 0.0 : p95(cpu)};
}

// The paragraph typed into, and the list item after it (re-rendered with it).
inline const QString kProbe =
    QStringLiteral("The typed-in paragraph, with **bold**, *italic* and `code()` words and a link "
                   "https://example.org/probe in it, long enough to wrap once or twice in the view "
                   "of the benchmark.\n- and a list item after it\n");

inline QString sheet_with_probe(qsizetype bytes)
{
    QString md = format_corpus::sheet_markdown(bytes);
    const QString around = format_corpus::sheet_markdown(8 * 1024, 7);
    const qsizetype half = around.indexOf(QLatin1Char('\n'), around.size() / 2) + 1;
    const qsizetype cut = md.indexOf(QLatin1Char('\n'), md.size() / 2) + 1;
    md.insert(cut, around.left(half) + kProbe + around.mid(half));
    return md;
}

// n keys (keys[i % size]) typed into each view, one view after the other
// key by key, each timed from the key event to the end of its repaint: a busy
// machine's load, which comes and goes, falls on all alike (typed one view
// after the other, a ratio moved by a fifth between runs).
inline std::vector<Stats> type_keys_in_turn(const std::vector<QAbstractScrollArea *> &views, int n,
                                            const std::vector<int> &keys)
{
    std::vector<std::vector<double>> ms(views.size()), cpu(views.size());
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        for (size_t v = 0; v < views.size(); ++v) {
            QAbstractScrollArea &view = *views[v];
            t.start();
            const double cpu_start = thread_cpu_ms();
            QTest::keyClick(&view, Qt::Key(keys[size_t(i) % keys.size()]));
            QApplication::processEvents(); // layout and scroll-range updates posted by the edit
            view.viewport()->repaint();
            ms[v].push_back(double(t.nsecsElapsed()) / 1e6);
            cpu[v].push_back(thread_cpu_ms() - cpu_start);
        }
    }
    std::vector<Stats> out;
    for (size_t v = 0; v < views.size(); ++v)
        out.push_back(stats(ms[v], cpu[v]));
    return out;
}

} // namespace keystroke_timing
