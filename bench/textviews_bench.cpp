// The secondary text views against stock Qt in the same run:
//   - a stored version of mixed Markdown (100 KB, 1 MB, 10 MB) shown in the
//     read-only view (900 x 800) from set_content to its first paint,
//     against a read-only QTextEdit's setPlainText and paint of the same
//     text (target at 1 MB: <= 1.5x);
//   - a scroll step in the read-only view (one screen down, the decoration
//     pass, a paint): its p95 (target <= 8 ms) and how its median at 10 MB
//     compares with the one at 100 KB (target <= 1.5x);
//   - the HTML paste of a 1 MB web page into the footnote editor and into
//     the chat input: the conversion against gumbo's bare parse of the page
//     (target <= 3x), and the largest gap of the GUI thread before the
//     final insertion (target <= 50 ms).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/textviews_bench
// (TEXTVIEWS_BENCH_MB=n sets the largest sheet's size in MB.)
#include "format_corpus.h"
#include "keystroke_timing.h"
#include "textviews/wm_footnote_editor.h"
#include "textviews/wm_read_only_editor.h"
#include "textviews/wm_small_html_to_markdown.h"
#include "textviews/wm_tiny_editor.h"
#include "widget_bench.h"

#include <gumbo.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double ms_since(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Paints now what a user would see next.
void paint_now(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

// From handing md to a shown 900 x 800 view to its first paint.
template <typename View, typename Fill> double first_paint(const QString &md, Fill fill)
{
    View view;
    view.resize(900, 800);
    view.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    fill(view, md);
    paint_now(view.viewport());
    return ms_since(clock);
}

double show_version(const QString &md)
{
    return first_paint<wm_ReadOnlyEditor>(md, [](wm_ReadOnlyEditor &view, const QString &text) { view.set_content(text); });
}

double stock_show(const QString &md)
{
    return first_paint<QTextEdit>(md, [](QTextEdit &edit, const QString &text) {
        edit.setReadOnly(true);
        edit.setPlainText(text);
    });
}

// One screen down as the history window scrolls, then the paint. Kept out
// of line so that a profiler can be told to measure the step alone.
[[gnu::noinline]] void scroll_step(wm_ReadOnlyEditor &view)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->value() + view.viewport()->height());
    view.refresh_after_scroll();
    paint_now(view.viewport());
}

// Each step timed on the clock and in the GUI thread's CPU time (what the
// step itself costs, whatever else the machine runs).
keystroke_timing::Stats scroll_steps(const QString &md, int steps)
{
    wm_ReadOnlyEditor view;
    view.resize(900, 800);
    view.show();
    view.set_content(md);
    paint_now(view.viewport());
    std::vector<double> times, cpu;
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < steps && bar->value() < bar->maximum(); ++i) {
        QElapsedTimer clock;
        clock.start();
        const double cpu_start = keystroke_timing::thread_cpu_ms();
        scroll_step(view);
        times.push_back(ms_since(clock));
        cpu.push_back(keystroke_timing::thread_cpu_ms() - cpu_start);
    }
    return keystroke_timing::stats(times, cpu);
}

QString web_page(qsizetype bytes)
{
    QString html = QStringLiteral("<html><head><style>p{color:red}</style></head><body>");
    for (int i = 0; html.size() < bytes; ++i)
        html += QStringLiteral("<h2>Section %1</h2><p>Some <b>bold</b> and <i>italic</i> text with a "
                               "<a href=\"https://example.org/page/%1\">link %1</a> and *stars*.</p>"
                               "<ul><li>first item</li><li>second <code>code</code><ul><li>nested</li></ul></li></ul>")
                    .arg(i);
    return html + QStringLiteral("</body></html>");
}

double gumbo_parse(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    QElapsedTimer clock;
    clock.start();
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    const double ms = ms_since(clock);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return ms;
}

double convert(const QString &html, wm_SmallHtmlToMarkdown::Kind kind)
{
    QElapsedTimer clock;
    clock.start();
    const auto result = wm_SmallHtmlToMarkdown(kind, false).convert(html);
    Q_UNUSED(result);
    return ms_since(clock);
}

// The paste of html into editor (a footnote or chat input): the largest gap
// of the GUI thread while the conversion runs, and the whole time.
template <typename Editor> std::pair<double, double> paste(Editor &editor, const QString &html)
{
    auto *mime = new QMimeData;
    mime->setHtml(html);
    QApplication::clipboard()->setMimeData(mime);
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        if (editor.html_pending())
            ticks.push_back(clock.nsecsElapsed());
    });
    clock.start();
    timer.start();
    editor.edit_paste();
    ticks.push_back(clock.nsecsElapsed());
    while (editor.html_pending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double total = ms_since(clock);
    double gap = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        gap = std::max(gap, double(ticks[i] - ticks[i - 1]) / 1e6);
    return {gap, total};
}

} // namespace

int main(int argc, char **argv)
{
    WidgetBenchApp app(argc, argv);
    const qsizetype largest_mb = std::max(1, qEnvironmentVariableIntValue("TEXTVIEWS_BENCH_MB"));
    const qsizetype largest = qEnvironmentVariableIsSet("TEXTVIEWS_BENCH_MB") ? largest_mb * 1024 * 1024
                                                                              : 10 * 1024 * 1024;
    keystroke_timing::Stats small;
    for (const qsizetype size : {qsizetype(100 * 1024), qsizetype(1024 * 1024), largest}) {
        const QString md = format_corpus::sheet_markdown(size);
        const double ours = show_version(md), stock = stock_show(md);
        std::printf("set_content %6lld KB: ours %9.1f ms | read-only QTextEdit %9.1f ms | ratio %.2fx%s\n",
                    qlonglong(size / 1024), ours, stock, ours / stock,
                    size == 1024 * 1024 ? " (target <= 1.5x)" : "");
        const keystroke_timing::Stats s = scroll_steps(md, 40);
        if (size == 100 * 1024)
            small = s;
        std::printf("scroll step %6lld KB: median %.2f ms, p95 %.2f ms (target <= 8 ms); GUI thread CPU median "
                    "%.2f ms, p95 %.2f ms%s\n",
                    qlonglong(size / 1024), s.median, s.p95, s.cpu_median, s.cpu_p95,
                    size == largest ? qPrintable(QStringLiteral(", median %1x the 100 KB one (target <= 1.5x)")
                                                     .arg(small.median > 0 ? s.median / small.median : 0, 0, 'f', 2))
                                    : "");
        std::fflush(stdout);
    }
    const QString html = web_page(1024 * 1024);
    const double bare = gumbo_parse(html);
    for (const auto kind : {wm_SmallHtmlToMarkdown::Footnote, wm_SmallHtmlToMarkdown::Tiny}) {
        const double ms = convert(html, kind);
        std::printf("HTML 1 MB, %-8s converter %8.1f ms | gumbo's bare parse %8.1f ms | ratio %.2fx (target <= 3x)\n",
                    kind == wm_SmallHtmlToMarkdown::Footnote ? "footnote" : "chat", ms, bare, ms / bare);
    }
    {
        wm_FootnoteEditor footnote;
        footnote.resize(400, 300);
        footnote.show();
        const auto [gap, total] = paste(footnote, html);
        std::printf("paste into a footnote: %.1f ms in all, largest GUI gap before the insertion %.1f ms (target <= 50 ms)\n",
                    total, gap);
    }
    {
        wm_TinyEditor tiny;
        tiny.resize(400, 120);
        tiny.show();
        const auto [gap, total] = paste(tiny, html);
        std::printf("paste into the chat input: %.1f ms in all, largest GUI gap before the insertion %.1f ms (target <= 50 ms)\n",
                    total, gap);
    }
    return 0;
}
