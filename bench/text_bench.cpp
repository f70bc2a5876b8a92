// Keystroke latency of the text views: a sheet of mixed Markdown at 100 KB,
// 1 MB and 10 MB shown in a QTextEdit on wm_TextStorage and wm_LayoutManager,
// against the same text in a stock QPlainTextEdit. One character is typed in
// the middle of the sheet many times; each sample runs from the key event to
// the end of the repaint it causes. So that the sizes differ in size alone,
// the middle of every sheet is the same few screens of text around the same
// typed-in paragraph (otherwise each size would type into, re-render and
// paint different paragraphs: a long one full of links at one size, a short
// list item at another). Also times opening a 1 MB sheet to its
// first paint against a stock QTextEdit given the same text as plain
// paragraphs, and until the whole sheet is stored. Prints every figure and
// ratio.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/text_bench [keystrokes] [part]
// where part limits the run (for profiling) to "100k", "1m", "10m" (that
// keystroke row only; "10m-ours" without the stock editor) or "open" (the
// opening figures only).
#include "app/wm_app_wiring.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "bare_document.h"
#include "format_corpus.h"
#include "keystroke_timing.h"
#include "platform/wm_allocator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using keystroke_timing::kProbe;
using keystroke_timing::sheet_with_probe;
using keystroke_timing::Stats;
using keystroke_timing::stats;
using keystroke_timing::thread_cpu_ms;

// Types n characters at the middle of the text, timing each keystroke until
// its repaint has finished.
template <typename Edit> Stats type_in_middle(Edit &edit, int n)
{
    auto cursor = edit.document()->find(QStringLiteral("The typed-in paragraph"));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    edit.viewport()->repaint();
    QApplication::processEvents();
    std::vector<double> ms, cpu;
    ms.reserve(size_t(n));
    cpu.reserve(size_t(n));
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        t.start();
        const double cpu_start = thread_cpu_ms();
        QTest::keyClick(edit.viewport(), i % 2 ? Qt::Key_Backspace : Qt::Key_A);
        QApplication::processEvents(); // layout and scroll-range updates posted by the edit
        edit.viewport()->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    Stats result = stats(ms);
    result.cpu_median = stats(cpu).median;
    return result;
}

struct OpenTimes
{
    double total = 0, storage = 0, view = 0, whole = 0;
    double bare_write = 0; // the stored document written again into a bare QTextDocument
    double longest_pass = 0; // the longest the event loop was held by one pass (a slice and what it set off)
};

// The whole road from Markdown to the first paint, with its two legs (the
// storage renders and stores the first screens, the view lays out and
// paints them), then on until the event loop has stored the whole sheet.
OpenTimes open_ours(const QString &md)
{
    OpenTimes times;
    QElapsedTimer t;
    t.start();
    auto *storage = new wm_TextStorage;
    storage->set_full_string(md);
    times.storage = double(t.nsecsElapsed()) / 1e6;
    wm_TextView view;
    view.resize(900, 800);
    view.set_text_storage(storage);
    view.show();
    view.viewport()->repaint();
    times.total = double(t.nsecsElapsed()) / 1e6;
    times.view = times.total - times.storage;
    while (storage->is_rendering()) {
        QElapsedTimer pass;
        pass.start();
        QApplication::processEvents();
        times.longest_pass = std::max(times.longest_pass, double(pass.nsecsElapsed()) / 1e6);
    }
    times.whole = double(t.nsecsElapsed()) / 1e6;
    times.bare_write = bare_write_ms(storage->document());
    view.set_text_storage(nullptr);
    delete storage;
    return times;
}

double open_stock(const QString &md)
{
    QElapsedTimer t;
    t.start();
    QTextEdit edit;
    edit.resize(900, 800);
    edit.setPlainText(md);
    edit.show();
    edit.viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    wm_configure_allocator(); // measure with what the app runs with
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    wm_app_wiring::install();
    const int keys = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    const QString part = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    struct Row
    {
        const char *label;
        qsizetype bytes;
        Stats ours, plain;
    };
    std::vector<Row> rows = {{"100 KB", 100 * 1024, {}, {}}, {"1 MB", 1024 * 1024, {}, {}},
                             {"10 MB", 10 * 1024 * 1024, {}, {}}};
    const char *row_parts[] = {"100k", "1m", "10m"};
    for (size_t i = 0; i < rows.size(); ++i) {
        auto &row = rows[i];
        const bool ours_only = part == QLatin1String(row_parts[i]) + QLatin1String("-ours");
        if (!part.isEmpty() && part != QLatin1String(row_parts[i]) && !ours_only)
            continue;
        const QString md = sheet_with_probe(row.bytes);
        {
            wm_TextStorage storage(wm_MarkdownRenderer::shared_renderer()->generate_content(
                md, wm_Range::none(), {}, {}, {}, {}, 40.0));
            QTextEdit edit;
            edit.resize(900, 800);
            edit.setDocument(storage.document());
            edit.show();
            row.ours = type_in_middle(edit, keys);
            edit.setDocument(nullptr);
        }
        if (!ours_only) {
            QPlainTextEdit edit;
            edit.resize(900, 800);
            edit.setPlainText(md);
            edit.show();
            row.plain = type_in_middle(edit, keys);
        }
        std::printf("%-7s ours: median %.2f ms, p95 %.2f ms | QPlainTextEdit: median %.2f ms, p95 %.2f ms | "
                    "ratio median %.2fx, p95 %.2fx | CPU median ours %.2f ms, stock %.2f ms\n",
                    row.label, row.ours.median, row.ours.p95, row.plain.median, row.plain.p95,
                    row.ours.median / row.plain.median, row.ours.p95 / row.plain.p95, row.ours.cpu_median,
                    row.plain.cpu_median);
        std::fflush(stdout);
    }
    if (part.isEmpty())
        std::printf("targets: 1 MB median <= 1.5x stock (%.2fx); ours 10 MB / 100 KB median <= 1.5x (%.2fx); "
                "p95 <= 8 ms (%.2f / %.2f / %.2f ms)\n",
                rows[1].ours.median / rows[1].plain.median, rows[2].ours.median / rows[0].ours.median,
                rows[0].ours.p95, rows[1].ours.p95, rows[2].ours.p95);
    if (part.isEmpty())
        std::printf("by CPU time: 1 MB %.2fx stock; ours 10 MB / 100 KB %.2fx\n",
                    rows[1].ours.cpu_median / rows[1].plain.cpu_median,
                    rows[2].ours.cpu_median / rows[0].ours.cpu_median);

    if (!part.isEmpty() && part != QLatin1String("open"))
        return 0;
    const QString one_mb = format_corpus::sheet_markdown(1024 * 1024);
    // Best of three each: the first run also warms fonts and caches.
    OpenTimes ours;
    double stock = 0;
    for (int i = 0; i < 3; ++i) {
        const OpenTimes o = open_ours(one_mb);
        const double whole = i == 0 ? o.whole : std::min(ours.whole, o.whole);
        const double longest = i == 0 ? o.longest_pass : std::min(ours.longest_pass, o.longest_pass);
        const double bare = i == 0 ? o.bare_write : std::min(ours.bare_write, o.bare_write);
        if (i == 0 || o.total < ours.total)
            ours = o;
        ours.whole = whole;
        ours.longest_pass = longest;
        ours.bare_write = bare;
        const double s = open_stock(one_mb);
        stock = i == 0 ? s : std::min(stock, s);
    }
    std::printf("open 1 MB to first paint: ours %.1f ms (first screens rendered and stored %.1f, view and paint "
                "%.1f), stock QTextEdit %.1f ms, ratio %.2fx (target <= 1.5x); whole sheet stored after %.1f ms, "
                "longest event-loop pass on the way %.1f ms\n",
                ours.total, ours.storage, ours.view, stock, ours.total / stock, ours.whole, ours.longest_pass);
    std::printf("the stored 1 MB document written again into a bare QTextDocument (no view, no undo, one edit block): "
                "%.1f ms; whole sheet stored / that floor %.2fx\n",
                ours.bare_write, ours.whole / ours.bare_write);
    return 0;
}
