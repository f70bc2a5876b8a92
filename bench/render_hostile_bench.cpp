// The line renderer on hostile text: one line made of unmatched and crossed
// markup, open flags, addresses and escapes, at growing sizes, and a sheet
// of deeply nested runs. Time per character must stay flat as the line
// grows (no step may be quadratic in a line's length).
#include "app/wm_app_wiring.h"
#include "bench_main.h"
#include "format/wm_markdown_renderer.h"
#include "platform/wm_allocator.h"

#include <QApplication>
#include <QStringList>

namespace {

QString hostile_line(qsizetype chars)
{
    static const QStringList pieces = {"**", "_",  "`",   "a@b.c ", "http://x.y/z_", "![lnk:", "]",  "word ",
                                       "~~", "::", "\\", "*",      "![img:",        "++",     "@@", "(x) "};
    QString s;
    s.reserve(chars + 16);
    for (qsizetype i = 0; s.size() < chars; ++i)
        s += pieces[(i * 7919) % pieces.size()];
    return s;
}

void BM_render_hostile_line(benchmark::State &state)
{
    const QString text = hostile_line(state.range(0));
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    for (auto _ : state) {
        wm_AttributedString s =
            r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_render_nested_runs(benchmark::State &state)
{
    const QString line = QStringLiteral("**__*_++~~::").repeated(int(state.range(0))) + QStringLiteral("x\n");
    const QString text = line.repeated(64);
    wm_MarkdownRenderer *r = wm_MarkdownRenderer::shared_renderer();
    for (auto _ : state) {
        wm_AttributedString s =
            r->generate_content(text, wm_Range::none(), QString(), QString(), QString(), QString(), 40.0);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

BENCHMARK(BM_render_hostile_line)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_nested_runs)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // fonts are measured
    wm_app_wiring::install();
    return run_registered_benchmarks(argc, argv);
}
