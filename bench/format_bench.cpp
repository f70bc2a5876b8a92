// Rendering speed of sheet Markdown against md4c's md_html on the same bytes,
// at 100 KB, 1 MB and 10 MB of mixed dialect text, and the cost of
// re-rendering one edited paragraph in a small and a large sheet.
#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_renderer.h"
#include "format_corpus.h"

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

void BM_parse(benchmark::State &state)
{
    const QString &text = corpus(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(wm_MarkdownExporter::shared_exporter()->export_for_doc(text).length());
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
struct ParagraphEdit
{
    wm_AttributedString shown;
    qsizetype start = 0, end = 0, prior_start = 0;

    explicit ParagraphEdit(const QString &text)
        : shown(wm_MarkdownRenderer::shared_renderer()->generate_content(text, wm_Range::none(), QString(),
                                                                          QString(), QString(), QString(), 40.0))
    {
        const QString &s = shown.string();
        // The corpus of one seed starts the same at every size, so this is
        // the same paragraph in the small and the large sheet.
        start = s.indexOf(u'\n', 50000) + 1;
        end = s.indexOf(u'\n', start) + 1;
        prior_start = s.lastIndexOf(u'\n', start - 2) + 1;
    }

    qsizetype rerender() const
    {
        const QString md = wm_MarkdownRenderer::full_string(shown, wm_Range(start, end - start));
        const QString prior = wm_MarkdownRenderer::full_string(shown, wm_Range(prior_start, start - prior_start));
        const QString para_id = shown.attribute(WM_ATTR_PARA_ID, start).toString();
        return wm_MarkdownRenderer::shared_renderer()
            ->generate_content(md, wm_Range::none(), para_id, QString(), QString(), prior, 40.0)
            .length();
    }
};

void BM_rerender_paragraph(benchmark::State &state)
{
    const ParagraphEdit edit(corpus(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit.rerender());
}

BENCHMARK(BM_render)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md4c_html)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rerender_paragraph)->Arg(kSizes[0])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond);

using format_corpus::best_ms;
using format_corpus::thread_cpu_ms;

// Re-rendering one paragraph as BM_rerender_paragraph does, in microseconds.
double rerender_us(const QString &text)
{
    const ParagraphEdit edit(text);
    const int reps = 2000;
    return 1000.0 * best_ms([&] {
        for (int i = 0; i < reps; ++i)
            benchmark::DoNotOptimize(edit.rerender());
    }, 3) / reps;
}

void print_ratios()
{
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    std::printf("\n(thread CPU time, best of several runs)\n"
                "size        md4c ms   render ms (x md4c)   parse ms (x md4c)   render+parse ms (x md4c)\n");
    double render_1m = 0, both_1m = 0, md4c_1m = 1;
    for (qint64 size : kSizes) {
        const QString &md = corpus(size);
        const QByteArray utf8 = md.toUtf8();
        // Rounds of all three in turn, so that each sees the same load of
        // the shared machine; the best round of each counts.
        const int rounds = size > 2 * 1024 * 1024 ? 3 : 7;
        double base = 1e300, render = 1e300, parse = 1e300;
        for (int i = 0; i < rounds; ++i) {
            base = std::min(base, best_ms([&] {
                std::string html;
                md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &html, 0, 0);
            }, 3));
            render = std::min(render, best_ms([&] {
                r->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
            }, 1));
            parse = std::min(parse,
                             best_ms([&] { wm_MarkdownExporter::shared_exporter()->export_for_doc(md); }, 1));
        }
        if (size == kSizes[1]) {
            const auto shown =
                r->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
            const auto doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(md);
            std::printf("(1 MB: %lld characters; %zu displayed runs, %zu parsed runs)\n", (long long)md.size(),
                        shown.runs().size(), doc.runs().size());
        }
        std::printf("%8lld KB %8.1f %10.1f (%5.1fx) %9.1f (%5.1fx) %12.1f (%5.1fx)\n", (long long)(size / 1024),
                    base, render, render / base, parse, parse / base, render + parse, (render + parse) / base);
        if (size == kSizes[1]) {
            render_1m = render;
            both_1m = render + parse;
            md4c_1m = base;
        }
        if (size == kSizes[2])
            std::printf("t(10 MB) / t(1 MB): render %.1f, render+parse %.1f (target <= 12)\n", render / render_1m,
                        (render + parse) / both_1m);
    }
    std::printf("render+parse at 1 MB: %.1fx md4c (target <= 3)\n", both_1m / md4c_1m);
    const double small = rerender_us(corpus(kSizes[0])), large = rerender_us(corpus(kSizes[2]));
    std::printf("one paragraph re-rendered: %.1f us at 100 KB, %.1f us at 10 MB (%.2fx)\n", small, large,
                large / small);
}

// One pass of a kind ("render", "parse" or "md4c") over md; the runs (or
// bytes of HTML) it made.
size_t one_pass(const char *kind, const QString &md, const QByteArray &utf8)
{
    if (std::strcmp(kind, "render") == 0)
        return wm_MarkdownRenderer::shared_renderer()
            ->generate_content(md, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0)
            .runs()
            .size();
    if (std::strcmp(kind, "parse") == 0)
        return wm_MarkdownExporter::shared_exporter()->export_for_doc(md).runs().size();
    std::string html;
    md_html(utf8.constData(), MD_SIZE(utf8.size()), md_out, &html, 0, 0);
    return html.size();
}

// n passes, for a profiler: the setup (the corpus, the fonts, a first pass
// that fills the renderer's tables) is done before this starts, so a
// profiler can count it alone
// (valgrind --tool=callgrind --toggle-collect='*counted_passes*').
Q_NEVER_INLINE void counted_passes(const char *kind, const QString &md, const QByteArray &utf8, int n)
{
    for (int i = 0; i < n; ++i)
        benchmark::DoNotOptimize(one_pass(kind, md, utf8));
}

// "--passes render|parse|md4c BYTES N": N passes of one kind over the
// corpus of about BYTES.
bool passes_mode(int argc, char **argv)
{
    if (argc != 5 || std::string(argv[1]) != "--passes")
        return false;
    const char *kind = argv[2];
    const QString &md = corpus(std::atoll(argv[3]));
    const QByteArray utf8 = md.toUtf8();
    const size_t made = one_pass(kind, md, utf8); // the warm-up, before what is counted
    const double t0 = thread_cpu_ms();
    counted_passes(kind, md, utf8, std::atoi(argv[4]));
    std::printf("%s: %.1f ms of CPU per pass (%zu %s)\n", kind, (thread_cpu_ms() - t0) / std::atoi(argv[4]), made,
                std::strcmp(kind, "md4c") == 0 ? "bytes of HTML" : "runs");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    return run_format_bench(argc, argv, print_ratios, passes_mode);
}
