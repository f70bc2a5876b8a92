// Large texts pasted into the main editor (wm_Editor, 900 x 800, shown) with
// Ctrl+V, as a user pastes them: plain text of short lines, Markdown of
// short lines (read on a worker), one long line of plain words, one long
// line of emphasis markers, the same line copied from a web page (which the
// paste keeps as text: every mark escaped), one long line of link openings
// and line breaks alone, each against the same kind of text at a thousandth of the size
// (the yardstick). Each row reports the GUI thread's longest event-loop pass from the key until
// the text is in and shown, its CPU in all, and how far the process's
// resident memory rose, against the rise for a bare QTextDocument holding
// the same text (what the editor adds to Qt's own cost of its paragraphs);
// then how far it rose again for a key typed at the end of the text and
// its Undo (a long paragraph's per-key step), for the Undo of the paste and
// for its Redo; and the Undo's and the Redo's longest GUI pass and CPU
// against the bare document's removal and insertion of the whole text (a
// Redo written a part at a time from the event loop has passes of a part).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/paste_bench [row] [MB]
// where row limits the run to "plain", "markdown", "words", "markers",
// "escaped", "links" or "breaks", and MB sets the large size (default 15; the long
// lines 2, the breaks 5).
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "format/wm_text_storage.h"
#include "hostile_texts.h"
#include "keystroke_timing.h"
#include "process_memory.h"
#include "widget_bench.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

using keystroke_timing::thread_cpu_ms;
using process_memory::reset_peak;
using process_memory::status_mb;

struct Pasted
{
    double longest_pass_ms = 0, cpu_ms = 0, peak_rise_mb = 0, key_undo_rise_mb = 0, undo_rise_mb = 0, redo_rise_mb = 0;
    double undo_pass_ms = 0, undo_cpu_ms = 0, redo_pass_ms = 0, redo_cpu_ms = 0;
    int passes = 0;
    qsizetype length = 0;
};

// text as plain text, or as_html as the HTML of a web page.
Pasted paste(const QString &text, bool as_html)
{
    Pasted out;
    BoundEditor bound(QStringLiteral("Start\n"));
    wm_Editor &editor = bound.editor;
    editor.setFocus();
    editor.set_selected_range(wm_Range(editor.storage()->length(), 0));
    QApplication::processEvents();
    auto *mime = new QMimeData;
    if (as_html)
        mime->setHtml(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    else
        mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
    // The bare document measured before peaked higher than some pastes.
    reset_peak();
    const double rss = status_mb("VmRSS:");
    const double start = thread_cpu_ms();
    const auto pass = [&](const std::function<void()> &fn) {
        const double before = thread_cpu_ms();
        fn();
        out.longest_pass_ms = std::max(out.longest_pass_ms, thread_cpu_ms() - before);
        ++out.passes;
    };
    pass([&] { QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier); });
    while (editor.markdown_paste_pending() || editor.html_paste_pending() || editor.storage()->is_rendering())
        pass([] {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        });
    for (int i = 0; i < 3; ++i)
        pass([&] {
            editor.viewport()->repaint();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        });
    out.cpu_ms = thread_cpu_ms() - start;
    out.peak_rise_mb = status_mb("VmHWM:") - rss;
    out.length = editor.storage()->length();
    // The longest pass and the CPU from fn until the text is in and shown.
    const auto settle_timed = [&](const std::function<void()> &fn, double *longest_ms, double *cpu_ms) {
        double longest = 0;
        const double from = thread_cpu_ms();
        const auto timed = [&](const std::function<void()> &step) {
            const double before = thread_cpu_ms();
            step();
            longest = std::max(longest, thread_cpu_ms() - before);
        };
        timed(fn);
        timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        while (editor.storage()->is_rendering() || editor.markdown_paste_pending())
            timed([] { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50); });
        timed([&] { editor.viewport()->repaint(); });
        if (longest_ms)
            *longest_ms = longest;
        if (cpu_ms)
            *cpu_ms = thread_cpu_ms() - from;
    };
    const auto settle = [&] { settle_timed([] {}, nullptr, nullptr); };
    reset_peak();
    const double before_key = status_mb("VmRSS:");
    editor.set_selected_range(wm_Range(editor.storage()->length(), 0));
    QTest::keyClick(&editor, Qt::Key_X);
    settle();
    editor.undo();
    settle();
    out.key_undo_rise_mb = status_mb("VmHWM:") - before_key;
    reset_peak();
    const double before_undo = status_mb("VmRSS:");
    settle_timed([&] { editor.undo(); }, &out.undo_pass_ms, &out.undo_cpu_ms);
    out.undo_rise_mb = status_mb("VmHWM:") - before_undo;
    reset_peak();
    const double before_redo = status_mb("VmRSS:");
    settle_timed([&] { editor.redo(); }, &out.redo_pass_ms, &out.redo_cpu_ms);
    out.redo_rise_mb = status_mb("VmHWM:") - before_redo;
    return out;
}

// How far the resident memory rises for a bare QTextDocument holding text
// as plain paragraphs (one block per line, Qt's default formats): what any
// editor built on the document pays for the text, the yardstick of what the
// editor adds per paragraph.
struct Bare
{
    double rise_mb = 0, insert_ms = 0, remove_ms = 0;
};

// Also how long the bare document takes to take the whole text away and
// to take it in again: Qt's own cost of a paragraph, the yardstick of the
// Undo and the Redo.
Bare bare_document(const QString &text)
{
    Bare out;
    malloc_trim(0);
    const double before = status_mb("VmRSS:");
    {
        QTextDocument bare;
        bare.setUndoRedoEnabled(false);
        QTextCursor c(&bare);
        c.insertText(text);
        out.rise_mb = status_mb("VmRSS:") - before;
        c.select(QTextCursor::Document);
        double at = thread_cpu_ms();
        c.removeSelectedText();
        out.remove_ms = thread_cpu_ms() - at;
        at = thread_cpu_ms();
        c.insertText(text);
        out.insert_ms = thread_cpu_ms() - at;
    }
    malloc_trim(0); // what the bare document freed is not counted for the paste
    return out;
}

QString short_lines(qsizetype chars, bool markdown)
{
    QString text;
    text.reserve(chars + 128);
    for (int i = 0; text.size() < chars; ++i)
        text += markdown ? QStringLiteral("- item %1 of a *pasted* list\n").arg(i)
                         : QStringLiteral("Line %1 of a plain text file pasted as it is.\n").arg(i);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const QString only = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const double mb = argc > 2 ? std::max(0.01, atof(argv[2])) : 0;
    struct Row
    {
        const char *name;
        std::function<QString(qsizetype)> make;
        double default_mb;
        bool html = false;
    };
    const Row rows[] = {
        {"plain", [](qsizetype n) { return short_lines(n, false); }, 15},
        {"markdown", [](qsizetype n) { return short_lines(n, true); }, 15},
        {"words",
         [](qsizetype n) { return hostile_texts::repeated(n, QStringLiteral("words of a line that never breaks ")); }, 2},
        {"markers", [](qsizetype n) { return hostile_texts::repeated(n, QStringLiteral("*_`")); }, 2},
        {"escaped", [](qsizetype n) { return hostile_texts::repeated(n, QStringLiteral("*_`")); }, 2, true},
        {"links", [](qsizetype n) { return hostile_texts::repeated(n, QStringLiteral("![lnk:a ")); }, 2},
        {"breaks", [](qsizetype n) { return QString(n, u'\n'); }, 5},
    };
    for (const Row &row : rows) {
        if (!only.isEmpty() && only != QLatin1String(row.name))
            continue;
        const qsizetype large = qsizetype((mb > 0 ? mb : row.default_mb) * 1024 * 1024);
        const Bare bare = bare_document(row.make(large));
        const double bare_mb = bare.rise_mb;
        const Pasted small = paste(row.make(large / 1000), row.html);
        const Pasted big = paste(row.make(large), row.html);
        std::printf(
            "%s, %.2f MB against %.1f KB: longest GUI pass %.1f ms against %.2f ms (%.0fx), GUI CPU %.0f ms "
            "in %d passes, peak memory +%.0f MB against +%.0f MB for a bare document of the text (%.1fx), "
            "%lld characters shown; a key and its Undo then +%.0f MB, the paste's Undo +%.0f MB, its Redo +%.0f MB\n",
            row.name, double(large) / 1048576, double(large) / 1024000, big.longest_pass_ms,
            small.longest_pass_ms, big.longest_pass_ms / std::max(0.01, small.longest_pass_ms), big.cpu_ms,
            big.passes, big.peak_rise_mb, bare_mb, big.peak_rise_mb / std::max(1.0, bare_mb),
            static_cast<long long>(big.length), big.key_undo_rise_mb, big.undo_rise_mb, big.redo_rise_mb);
        std::printf("%s: the paste's Undo: longest GUI pass %.1f ms, GUI CPU %.0f ms, against %.1f ms for the bare "
                    "document's removal of the text (%.1fx); its Redo: longest GUI pass %.1f ms, GUI CPU %.0f ms, "
                    "against %.1f ms for the bare document's insertion of it (%.1fx)\n",
                    row.name, big.undo_pass_ms, big.undo_cpu_ms, bare.remove_ms,
                    big.undo_pass_ms / std::max(0.01, bare.remove_ms), big.redo_pass_ms, big.redo_cpu_ms,
                    bare.insert_ms, big.redo_pass_ms / std::max(0.01, bare.insert_ms));
        std::fflush(stdout);
    }
    return 0;
}
