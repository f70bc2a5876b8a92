// The shared text helpers on whole-sheet sizes: the bounded edit distance
// that the history rule runs on every save must stay linear in the text
// length, and the gzip wire form of sheet contents.
#include "bench_main.h"
#include "platform/wm_allocator.h"
#include "store/wm_string_utils.h"

#include <benchmark/benchmark.h>

namespace {

QString sheet_text(qsizetype chars)
{
    QString s;
    s.reserve(chars);
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    while (s.size() < chars)
        s += words;
    s.truncate(chars);
    return s;
}

// Edits scattered through the text, so prefix and suffix skipping leaves
// almost all of it to the band.
void BM_LevenshteinBand(benchmark::State &state)
{
    const QString a = sheet_text(state.range(0));
    QString b = a;
    b[10] = QLatin1Char('#');
    b[b.size() - 10] = QLatin1Char('#');
    for (auto _ : state)
        benchmark::DoNotOptimize(wm_StringUtils::get_levenshtein_distance(a, b, 100));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LevenshteinBand)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_GzipRoundTrip(benchmark::State &state)
{
    const QString text = sheet_text(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(wm_StringUtils::gunzip_content(wm_StringUtils::gzip_content(text)));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_GzipRoundTrip)->Arg(1 << 12)->Arg(1 << 18);

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator(); // measure with what the app runs with
    return run_registered_benchmarks(argc, argv);
}
