// Rendering speed of sheet Markdown against md4c's md_html on the same bytes,
// at 100 KB, 1 MB and 10 MB of mixed dialect text, and the cost of
// re-rendering one edited paragraph in a small and a large sheet.
#include "format/wm_markdown_exporter.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_statistics.h"

#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <QApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <map>
#include <string>

namespace {

const qint64 kSizes[] = {100 * 1024, 1024 * 1024, 10 * 1024 * 1024};

// Paragraphs of a plausible sheet in the dialect, picked at random.
QString make_corpus(qint64 bytes)
{
    static const QStringList paras = {
        QStringLiteral("# Weekly review of the project"),
        QStringLiteral("## Notes from the meeting with **the design team**"),
        QStringLiteral("Plain paragraph text that goes on for a while, with a *little* emphasis, some __strong__ words, "
                       "a `code span` and a link to https://example.com/docs/page_one?x=1 in the middle of it."),
        QStringLiteral("- first item with ::marked:: text"),
        QStringLiteral("- second item ~~struck~~ and ++commented++"),
        QStringLiteral("    - nested item mailing someone@example.org about it"),
        QStringLiteral("1. ordered step one"),
        QStringLiteral("2. ordered step two with \\*escaped\\* stars"),
        QStringLiteral("> A quotation that spans a longer line of text, as quotations in notes tend to do."),
        QStringLiteral("`` for (int i = 0; i < n; ++i) { total += values[i]; }"),
        QStringLiteral("%% a comment block line"),
        QStringLiteral("See the picture ![img:3f2a9c0d4b1e4f6a8d7c5b3a1e0f9d8c.png?photo.png?800x600?medium] "
                       "and the note![fnt:MkFEMDFFRDJCODI1NDc2ODhBQTlGQ0U1QzNBRDE0NzI6bm90ZQ==]."),
        QStringLiteral("A link flag ![lnk:ZG9jcw==?aHR0cHM6Ly9leGFtcGxlLmNvbQ==?] inside **bold *and italic* text**."),
        QStringLiteral("---"),
        QString(),
    };
    QRandomGenerator rng(42);
    QString out;
    out.reserve(bytes + 512);
    qint64 size = 0;
    while (size < bytes) {
        const QString &p = paras[rng.bounded(int(paras.size()))];
        out += p;
        out += u'\n';
        size += p.size() + 1; // the corpus is ASCII: characters are bytes
    }
    return out;
}

const QString &corpus(qint64 bytes)
{
    static std::map<qint64, QString> cache;
    auto it = cache.find(bytes);
    if (it == cache.end())
        it = cache.emplace(bytes, make_corpus(bytes)).first;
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

// The structure parser's document form of the whole sheet, as every writer
// and counter gets it.
void BM_parse(benchmark::State &state)
{
    const QString &text = corpus(state.range(0));
    for (auto _ : state) {
        wm_AttributedString doc = wm_MarkdownExporter::shared_exporter()->export_for_doc(text);
        benchmark::DoNotOptimize(doc.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_statistics(benchmark::State &state)
{
    const QString &text = corpus(state.range(0));
    for (auto _ : state) {
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(text, 0, 0, chars, words);
        benchmark::DoNotOptimize(words);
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
    qsizetype start = s.indexOf(QLatin1String("\nPlain paragraph"), s.size() / 2) + 1;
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

BENCHMARK(BM_render)->Arg(kSizes[0])->Arg(200 * 1024)->Arg(400 * 1024)->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_statistics)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md4c_html)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rerender_paragraph)->Arg(kSizes[0])->Arg(kSizes[2])->Unit(benchmark::kMicrosecond);

// Keeps every run's real time so main() can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // name -> CPU time per iteration in seconds (the machine is shared, so
    // CPU time is the steadier measure)
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime() /
                                              benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // fonts are measured
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto t = [&](const char *name, qint64 size) {
        auto it = reporter.times.find(std::string(name) + "/" + std::to_string(size));
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\nRatios to md4c md_html on the same bytes (target <= 3):\n");
    for (qint64 size : kSizes) {
        double md = t("BM_md4c_html", size);
        if (md > 0 && t("BM_render", size) > 0)
            std::printf("  render %8lld bytes: %.2fx md_html\n", (long long)size, t("BM_render", size) / md);
    }
    for (qint64 size : kSizes) {
        double md = t("BM_md4c_html", size);
        if (md > 0 && t("BM_parse", size) > 0)
            std::printf("  parse %8lld bytes: %.2fx md_html, render+parse %.2fx, statistics %.2fx\n",
                        (long long)size, t("BM_parse", size) / md,
                        (t("BM_render", size) + t("BM_parse", size)) / md, t("BM_statistics", size) / md);
    }
    if (t("BM_parse", kSizes[1]) > 0)
        std::printf("Scaling parse t(10 MB) / t(1 MB) = %.2f, statistics %.2f (target <= 12)\n",
                    t("BM_parse", kSizes[2]) / t("BM_parse", kSizes[1]),
                    t("BM_statistics", kSizes[2]) / t("BM_statistics", kSizes[1]));
    if (t("BM_render", kSizes[1]) > 0)
        std::printf("Scaling render t(10 MB) / t(1 MB) = %.2f (target <= 12)\n",
                    t("BM_render", kSizes[2]) / t("BM_render", kSizes[1]));
    if (t("BM_rerender_paragraph", kSizes[0]) > 0)
        std::printf("One edited paragraph: %.1f us at 100 KB, %.1f us at 10 MB\n",
                    t("BM_rerender_paragraph", kSizes[0]) * 1e6, t("BM_rerender_paragraph", kSizes[2]) * 1e6);
    benchmark::Shutdown();
    return 0;
}
