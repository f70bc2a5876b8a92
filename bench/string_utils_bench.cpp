// The shared text helpers on whole-sheet sizes: the bounded edit distance
// that the history rule runs on every save must stay linear in the text
// length, and the gzip wire form of sheet contents; a card's summary
// measured as it grows stays linear in the lines it takes (measured whole
// after every line, it grew with their square), against laying the
// finished summary out once (the yardstick).
#include "bench_main.h"
#include "format/wm_markdown_export_summary.h"
#include "platform/wm_allocator.h"
#include "store/wm_string_utils.h"

#include <QGuiApplication>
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

// A head of short lines under a heading, in a card tall enough for all.
QString short_lines(qsizetype lines)
{
    QString md = QStringLiteral("# Notes\n");
    for (qsizetype i = 0; i < lines; ++i)
        md += QStringLiteral("ab cd\n");
    return md;
}

void BM_SummaryOfShortLines(benchmark::State &state)
{
    const QString md = short_lines(state.range(0));
    for (auto _ : state) {
        wm_MarkdownExportSummary summary(13, 1e6, 216);
        benchmark::DoNotOptimize(summary.export_content(md, true));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SummaryOfShortLines)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN);

void BM_SummaryLaidOutOnce(benchmark::State &state)
{
    wm_MarkdownExportSummary summary(13, 1e6, 216);
    const wm_AttributedString text = summary.export_content(short_lines(state.range(0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(wm_StringUtils::laid_out_size_for_width(216, text, nullptr, false));
}
BENCHMARK(BM_SummaryLaidOutOnce)->RangeMultiplier(4)->Range(16, 1024);

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator(); // measure with what the app runs with
    // Fonts for the summary's measuring.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run_registered_benchmarks(argc, argv);
}
