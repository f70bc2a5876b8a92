// The exporter (what word counts, summaries, exports and mind maps read) on
// one long hostile line: unclosed emphases between code spans, open link
// flags, unclosed image brackets, runs of bold and crossed emphasis. Each
// is measured per character against ordinary sheet Markdown of about the
// same length (the yardstick, format_corpus), in the same run (target: at
// most 3x). Lines of runs that never close nest as deep as they are long:
// such a line once cost 35x ordinary text and held up a quit behind the
// sheet counter for seconds. Then the resident memory an export of each
// line adds at its peak, against the same ordinary Markdown: a line of
// markers once took 200 MB, the statistics worker's share of a window
// past 500 MB after a paste of one.
//
// "--passes NAME N": N exports of one line (or "ordinary"), for a profiler
// (valgrind --tool=callgrind --toggle-collect='*counted_passes*').
#include "bench_main.h"
#include "process_memory.h"
#include "format/wm_markdown_exporter.h"
#include "format_corpus.h"

#include <QString>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kChars = 1000 * 1000;

struct Line
{
    const char *name;
    QString text;
};

QString repeated_to(const QString &piece, qsizetype chars)
{
    return piece.repeated(int((chars + piece.size() - 1) / piece.size()));
}

const std::vector<Line> &lines()
{
    static const std::vector<Line> all = {
        {"stars", repeated_to(QStringLiteral("*_`"), kChars)},
        {"lnk", QStringLiteral("![lnk:a ").repeated(200000)},
        {"imgbrack", QStringLiteral("![[]()").repeated(40000)},
        {"bold", repeated_to(QStringLiteral("**a"), kChars)},
        {"crossed", repeated_to(QStringLiteral("_a*b"), kChars)},
        {"open", repeated_to(QStringLiteral("*a _b "), kChars)},
        {"open-kinds", repeated_to(QStringLiteral("**__++~~::*_x"), kChars)},
    };
    return all;
}

// Ordinary Markdown of about chars characters.
QString ordinary(qsizetype chars)
{
    QString md = format_corpus::sheet_markdown(chars + chars / 4);
    md.truncate(chars);
    return md;
}

using format_corpus::best_ms;
using format_corpus::thread_cpu_ms;

size_t export_runs(const QString &md)
{
    return wm_MarkdownExporter::shared_exporter()->export_for_doc(md).runs().size();
}

void BM_export_hostile(benchmark::State &state)
{
    const Line &l = lines()[size_t(state.range(0))];
    state.SetLabel(l.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(export_runs(l.text));
    state.SetBytesProcessed(state.iterations() * l.text.size() * 2);
}
BENCHMARK(BM_export_hostile)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The resident memory fn adds at its peak, in MB.
double peak_rise_mb(const std::function<void()> &fn)
{
    // (Memory earlier exports freed, still resident in the heap, would
    // serve this one unseen.)
    malloc_trim(0);
    process_memory::reset_peak();
    const double before = process_memory::status_mb("VmRSS:");
    fn();
    return process_memory::status_mb("VmHWM:") - before;
}

void print_memory_ratios()
{
    std::printf("\n(resident memory an export adds at its peak; each line against ordinary Markdown of its length)\n"
                "line           chars   peak MB   ordinary MB   x ordinary\n");
    for (const Line &l : lines()) {
        const QString plain = ordinary(l.text.size());
        const double base = peak_rise_mb([&] { export_runs(plain); });
        const double hostile = peak_rise_mb([&] { export_runs(l.text); });
        std::printf("%-11s %9lld %9.1f %13.1f %11.2fx\n", l.name, (long long)l.text.size(), hostile, base,
                    hostile / base);
    }
}

void print_ratios()
{
    std::printf(
        "\n(thread CPU time, best of several rounds; each line against ordinary Markdown of its length)\n"
        "line           chars   runs      ms    ns/char   ordinary ns/char   x ordinary\n");
    for (const Line &l : lines()) {
        const QString plain = ordinary(l.text.size());
        double hostile = 1e300, base = 1e300;
        for (int round = 0; round < 3; ++round) {
            hostile = std::min(hostile, best_ms([&] { export_runs(l.text); }, 1));
            base = std::min(base, best_ms([&] { export_runs(plain); }, 1));
        }
        const double per = 1e6 * hostile / double(l.text.size()),
                     base_per = 1e6 * base / double(plain.size());
        std::printf("%-11s %9lld %6zu %7.1f %10.1f %18.1f %10.2fx (target <= 3)\n", l.name,
                    (long long)l.text.size(), export_runs(l.text), hostile, per, base_per, per / base_per);
    }
    print_memory_ratios();
}

Q_NEVER_INLINE void counted_passes(const QString &md, int n)
{
    for (int i = 0; i < n; ++i)
        benchmark::DoNotOptimize(export_runs(md));
}

bool passes_mode(int argc, char **argv)
{
    if (argc != 4 || std::string(argv[1]) != "--passes")
        return false;
    QString md;
    for (const Line &l : lines())
        if (std::strcmp(l.name, argv[2]) == 0)
            md = l.text;
    if (md.isEmpty())
        md = ordinary(kChars);
    export_runs(md); // the warm-up, before what is counted
    const double t0 = thread_cpu_ms();
    counted_passes(md, std::atoi(argv[3]));
    std::printf("%s: %.1f ms of CPU per pass\n", argv[2], (thread_cpu_ms() - t0) / std::atoi(argv[3]));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return run_format_bench(argc, argv, print_ratios, passes_mode);
}
