// Parsing and counting sheet Markdown against md4c's md_html on the same
// bytes. Targets: render+parse within 3x md_html, and no super-linear step
// (t(10 MB) <= 12 x t(1 MB)).
#include "format/wm_markdown_exporter.h"
#include "format/wm_statistics.h"
#include "format_corpus.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <functional>
#include <map>

namespace {

// Each size's text is generated on first request and kept for the whole run, so the benchmarks and
// the ratio table read the same string. Map nodes don't move when another size is added, so
// callers may hold the returned reference.
const QString &corpus(qsizetype bytes)
{
    static std::map<qsizetype, QString> cache;
    auto it = cache.find(bytes);
    if (it == cache.end())
        it = cache.emplace(bytes, format_corpus::sheet_markdown(bytes)).first;
    return it->second;
}

// md4c hands over its HTML in pieces, which the callback appends to one string; reserving twice
// the input's size keeps most regrowth out of the measured time.
void md4c_html(const QByteArray &utf8)
{
    std::string out;
    out.reserve(size_t(utf8.size()) * 2);
    md_html(utf8.constData(), MD_SIZE(utf8.size()),
            [](const MD_CHAR *text, MD_SIZE size, void *ud) { static_cast<std::string *>(ud)->append(text, size); },
            &out, MD_DIALECT_GITHUB, 0);
    benchmark::DoNotOptimize(out);
}

void BM_Parse(benchmark::State &state)
{
    const QString &md = corpus(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(wm_MarkdownExporter::shared_exporter()->export_for_doc(md));
    // Counts the text's real UTF-8 size, since the corpus runs past the requested size by up to
    // one paragraph. The conversion comes after the loop, so it isn't timed.
    state.SetBytesProcessed(state.iterations() * md.toUtf8().size());
}

void BM_Statistics(benchmark::State &state)
{
    const QString &md = corpus(state.range(0));
    for (auto _ : state) {
        quint64 c = 0, w = 0;
        wm_Statistics::statistics(md, 0, 0, c, w);
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(state.iterations() * md.toUtf8().size());
}

void BM_Md4cHtml(benchmark::State &state)
{
    // Converted before the loop, so the yardstick's time holds no UTF-16 to UTF-8 conversion.
    const QByteArray utf8 = corpus(state.range(0)).toUtf8();
    for (auto _ : state)
        md4c_html(utf8);
    state.SetBytesProcessed(state.iterations() * utf8.size());
}

// Keep these ascending: print_ratios stores the 1 MB time when it meets the second entry and
// divides by it at the third.
constexpr qsizetype kSizes[] = {100 * 1024, 1024 * 1024, 10 * 1024 * 1024};

BENCHMARK(BM_Parse)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Statistics)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md4cHtml)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

// Thread CPU time: the machine is shared, and wall time there mostly
// measures the other loads.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Unlike format_corpus::best_ms, this makes one untimed call first, so fn runs runs + 1 times and
// must be repeatable. With runs at 0 it returns 1e300.
double best_ms(const std::function<void()> &fn, int runs)
{
    double best = 1e300;
    fn(); // warm caches and allocator first
    for (int i = 0; i < runs; ++i) {
        const double t0 = thread_cpu_ms();
        fn();
        best = std::min(best, thread_cpu_ms() - t0);
    }
    return best;
}


void print_ratios()
{
    std::printf("\nsize        md4c ms   parse ms (x md4c)   statistics ms (x md4c)\n");
    double parse_1m = 0;
    for (qsizetype size : kSizes) {
        const QString &md = corpus(size);
        const QByteArray utf8 = md.toUtf8();
        const int runs = size > 2 * 1024 * 1024 ? 3 : 7; // best of several: the machine is shared
        // That is 21 timed passes at 100 KB and 1 MB, and 9 at 10 MB.
        double base = best_ms([&] { md4c_html(utf8); }, 3 * runs); // the yardstick: measured most
        double parse = best_ms([&] { wm_MarkdownExporter::shared_exporter()->export_for_doc(md); }, runs);
        double stats = best_ms([&] {
            quint64 c = 0, w = 0;
            wm_Statistics::statistics(md, 0, 0, c, w);
        }, runs);
        std::printf("%8lld KB %8.1f %10.1f (%5.1fx) %12.1f (%5.1fx)\n", (long long)(size / 1024), base, parse,
                    parse / base, stats, stats / base);
        if (size == kSizes[1])
            parse_1m = parse;
        // Linear parsing gives about 10 here: 30 ms at 1 MB and 330 ms at 10 MB would print 11.0,
        // within the target.
        if (size == kSizes[2])
            std::printf("parse t(10 MB) / t(1 MB) = %.1f (target <= 12)\n", parse / parse_1m);
    }
}

} // namespace

int main(int argc, char **argv)
{
    return run_format_bench(argc, argv, print_ratios);
}
