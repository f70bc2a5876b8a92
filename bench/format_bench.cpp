// Rendering speed of sheet Markdown against md4c's md_html on the same bytes,
// at 100 KB, 1 MB and 10 MB of mixed dialect text, and the cost of
// re-rendering one edited paragraph in a small and a large sheet.
#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_renderer.h"
#include "format_corpus.h"

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

const qint64 kSizes[] = {100 * 1024, 1024 * 1024, 10 * 1024 * 1024};

const QString &corpus(qint64 bytes)
{
    static std::map<qint64, QString> cache;
    auto it = cache.find(bytes);
    if (it == cache.end())
        it = cache.emplace(bytes, format_corpus::sheet_markdown(bytes)).first;
    return it->second;
}

void BM_render(benchmark::State &state)
{
    const QString &text = corpus(state.range(0));
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    for (auto _ : state) {
        wm_AttributedString s =
            r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void md_out(const MD_CHAR *text, MD_SIZE size, void *user)
{
    static_cast<std::string *>(user)->append(text, size);
}

void BM_md4c_html(benchmark::State &state)
{
    const QByteArray utf8 = corpus(state.range(0)).toUtf8();
    for (auto _ : state) {
        std::string html;
        html.reserve(size_t(utf8.size()) * 2);
        md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &html, 0, 0);
        benchmark::DoNotOptimize(html.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One paragraph edited in the middle of a rendered sheet: take its Markdown
// back from the displayed text and render it again, as the text storage does.
void BM_rerender_paragraph(benchmark::State &state)
{
    const QString &text = corpus(state.range(0));
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    const wm_AttributedString shown =
        r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
    const QString &s = shown.string();
    // The corpus of one seed starts the same at every size, so this is the
    // same paragraph in the small and the large sheet.
    qsizetype start = s.indexOf(u'\n', 50000) + 1;
    qsizetype end = s.indexOf(u'\n', start) + 1;
    qsizetype prior_start = s.lastIndexOf(u'\n', start - 2) + 1;
    for (auto _ : state) {
        const QString md = wm_MarkdownRenderer::full_string(shown, wm_Range(start, end - start));
        const QString prior = wm_MarkdownRenderer::full_string(shown, wm_Range(prior_start, start - prior_start));
        const QString para_id = shown.attribute(WM_ATTR_PARA_ID, start).toString();
        wm_AttributedString p = r->generate_content(md, wm_Range::none(), para_id, QString(), QString(), prior, 40.0);
        benchmark::DoNotOptimize(p.length());
    }
}

BENCHMARK(BM_render)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md4c_html)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rerender_paragraph)->Arg(kSizes[0])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond);

// Best of a few runs, in milliseconds: the machine is shared, so the
// fastest run is the steadiest measure.
double best_ms(const std::function<void()> &fn, int runs)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void print_ratios()
{
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    std::printf("\nsize        md4c ms  render ms (x md4c)  render+parse ms (x md4c)\n");
    double render_1m = 0;
    for (qint64 size : kSizes) {
        const QString &md = corpus(size);
        const QByteArray utf8 = md.toUtf8();
        const int runs = size > 2 * 1024 * 1024 ? 2 : 5;
        double base = best_ms([&] {
            std::string html;
            md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &html, 0, 0);
        }, runs);
        double render = best_ms([&] {
            r->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        }, runs);
        double parse = best_ms([&] { wm_MarkdownExporter::shared_exporter()->export_for_doc(md); }, runs);
        std::printf("%8lld KB %8.1f %9.1f (%5.1fx) %12.1f (%5.1fx)\n", (long long)(size / 1024), base, render,
                    render / base, render + parse, (render + parse) / base);
        if (size == kSizes[1])
            render_1m = render;
        if (size == kSizes[2])
            std::printf("render t(10 MB) / t(1 MB) = %.1f (target <= 12)\n", render / render_1m);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // fonts are measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
