#pragma once

#include "format_corpus.h"

#include <QString>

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

} // namespace keystroke_timing
