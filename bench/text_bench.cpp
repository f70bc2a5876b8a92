// Keystroke latency of the text views: a sheet of mixed Markdown at 100 KB,
// 1 MB and 10 MB shown in a QTextEdit on wm_TextStorage and wm_LayoutManager,
// against the same text in a stock QPlainTextEdit. One character is typed in
// the middle of the sheet many times; each sample runs from the key event to
// the end of the repaint it causes. Also times opening a 1 MB sheet to its
// first paint against a stock QTextEdit given the same text as plain
// paragraphs. Prints every figure and ratio.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/text_bench [keystrokes] [part]
// where part limits the run (for profiling) to "100k", "1m", "10m" (that
// keystroke row only; "10m-ours" without the stock editor) or "open" (the
// opening figures only).
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "format_corpus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Stats
{
    double median = 0, p95 = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))]};
}

// Types n characters at the middle of the text, timing each keystroke until
// its repaint has finished.
template <typename Edit> Stats type_in_middle(Edit &edit, int n)
{
    auto cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() / 2);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    edit.viewport()->repaint();
    QApplication::processEvents();
    std::vector<double> ms;
    ms.reserve(size_t(n));
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        t.start();
        QTest::keyClick(edit.viewport(), i % 2 ? Qt::Key_Backspace : Qt::Key_A);
        QApplication::processEvents(); // layout and scroll-range updates posted by the edit
        edit.viewport()->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return stats(ms);
}

double open_ours(const QString &md)
{
    QElapsedTimer t;
    t.start();
    auto *storage = new wm_TextStorage(wm_MarkdownRenderer::shared_renderer()->generate_content(
        md, wm_Range::none(), {}, {}, {}, {}, 40.0));
    QTextEdit edit;
    edit.resize(900, 800);
    edit.setDocument(storage->document());
    edit.show();
    edit.viewport()->repaint();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    edit.setDocument(nullptr);
    delete storage;
    return ms;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
        const QString md = format_corpus::sheet_markdown(row.bytes);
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
                    "ratio median %.2fx, p95 %.2fx\n",
                    row.label, row.ours.median, row.ours.p95, row.plain.median, row.plain.p95,
                    row.ours.median / row.plain.median, row.ours.p95 / row.plain.p95);
        std::fflush(stdout);
    }
    if (part.isEmpty())
        std::printf("targets: 1 MB median <= 1.5x stock (%.2fx); ours 10 MB / 100 KB median <= 1.5x (%.2fx); "
                "p95 <= 8 ms (%.2f / %.2f / %.2f ms)\n",
                rows[1].ours.median / rows[1].plain.median, rows[2].ours.median / rows[0].ours.median,
                rows[0].ours.p95, rows[1].ours.p95, rows[2].ours.p95);

    if (!part.isEmpty() && part != QLatin1String("open"))
        return 0;
    const QString one_mb = format_corpus::sheet_markdown(1024 * 1024);
    const double ours = open_ours(one_mb);
    const double stock = open_stock(one_mb);
    std::printf("open 1 MB to first paint: ours %.1f ms, stock QTextEdit %.1f ms, ratio %.2fx (target <= 1.5x)\n",
                ours, stock, ours / stock);
    return 0;
}
