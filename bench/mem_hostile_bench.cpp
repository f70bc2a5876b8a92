// What the main editor (wm_Editor, 900 x 800, shown) keeps resident once a
// hostile text has gone in and everything settled, each case in a child
// process of its own: 16 MB of short lines pasted with Ctrl+V, one line of
// 1 MB of emphasis and code markers pasted, one of 1.6 MB of link openings,
// one of 960 KB of picture brackets, one paragraph of 2 MB of words
// pasted and then Ctrl+End, and a sheet of eight tables of 1,000 x 100
// cells opened from the library. Each row prints the resident size settled
// (once the text is saved and counted for the overview, as the app does
// after a pause, the workers through and the event loop idle) and the heap
// in use then, above a bare editor holding a one-line sheet measured in the
// same run (the yardstick, also printed), and the rise against the text's
// own size in memory (its UTF-16 bytes: the least any editor holds).
//
//   QT_QPA_PLATFORM=offscreen build/bench/mem_hostile_bench [case]
//   build/bench/mem_hostile_bench run CASE   (one case in this process; for
//       valgrind --tool=massif; MEM_BENCH_LINES_MB=N pastes N MB of lines;
//       MEM_BENCH_COUNT=1 first prints the resident peak of a count of the
//       case's text, MEM_BENCH_COUNT=2 only that)
// Cases: bare, paste16m, stars1m, lnk200k, imgbrack960k, words2m, tables8.
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "format/wm_statistics.h"
#include "format/wm_table.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "library/wm_sheet_counter.h"
#include "hostile_texts.h"
#include "process_memory.h"
#include "widget_bench.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>

namespace {

QString eight_tables()
{
    wm_Table table;
    table.set_size(1000, 100);
    const QString flag = QStringLiteral("![tbl:") + table.get_table_text() + QStringLiteral("]\n");
    QString md = QStringLiteral("# Large tables\n\n");
    for (int t = 0; t < 8; ++t)
        md += flag + u'\n';
    return md;
}

// Waits until the editor has nothing left to do: the paste read and
// written, the workers through, the event loop idle a few turns.
void settle(wm_Editor &editor)
{
    for (int quiet = 0; quiet < 20;) {
        const bool busy =
            editor.markdown_paste_pending() || editor.html_paste_pending() || editor.storage()->is_rendering();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        editor.viewport()->repaint();
        QThreadPool::globalInstance()->waitForDone();
        quiet = busy ? 0 : quiet + 1;
    }
}

void paste(wm_Editor &editor, const QString &text)
{
    editor.setFocus();
    editor.set_selected_range(wm_Range(editor.storage()->length(), 0));
    QApplication::processEvents();
    auto *mime = new QMimeData;
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    settle(editor);
    // What a user does next: the clipboard goes on to hold something else.
    QApplication::clipboard()->clear();
    settle(editor);
}

// Runs one case here; prints "resident-MB heap-MB text-MB".
int run_case(const QString &name)
{
    QString text;
    if (name == QLatin1String("paste16m"))
        text = hostile_texts::random_words(qsizetype(qEnvironmentVariableIntValue("MEM_BENCH_LINES_MB") > 0
                                         ? qEnvironmentVariableIntValue("MEM_BENCH_LINES_MB") * 1000 * 1000
                                         : 16 * 1000 * 1000 - 200),
                                     10, 2);
    else if (name == QLatin1String("stars1m"))
        text = hostile_texts::repeated(999000, QStringLiteral("*_`"));
    else if (name == QLatin1String("lnk200k"))
        text = hostile_texts::repeated(1600000, QStringLiteral("![lnk:a "));
    else if (name == QLatin1String("imgbrack960k"))
        text = hostile_texts::repeated(960000, QStringLiteral("![[]()"));
    else if (name == QLatin1String("words2m"))
        text = hostile_texts::random_words(1986969, 0, 1);
    else if (name == QLatin1String("tables8"))
        text = eight_tables();
    const double text_mb = double(text.size()) * 2 / 1048576;
    if (qEnvironmentVariableIsSet("MEM_BENCH_COUNT")) {
        malloc_trim(0);
        process_memory::reset_peak();
        const double before = process_memory::status_mb("VmRSS:");
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(text, 0, 0, chars, words);
        std::fprintf(stderr, "counted %llu chars %llu words: peak +%.1f MB\n", (unsigned long long)chars,
                     (unsigned long long)words, process_memory::status_mb("VmHWM:") - before);
        if (qEnvironmentVariableIntValue("MEM_BENCH_COUNT") > 1)
            return 0;
    }
    {
        BoundEditor bound(name == QLatin1String("tables8") ? text : QStringLiteral("Start\n"));
        wm_Editor &editor = bound.editor;
        settle(editor);
        if (name != QLatin1String("tables8") && name != QLatin1String("bare")) {
            const QString pasted = text;
            text.clear();
            paste(editor, pasted);
        }
        text.clear();
        if (name == QLatin1String("words2m")) {
            QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
            settle(editor);
        }
        // As in the app, the text is saved and counted after the pause.
        while (bound.sheet->save_pending())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        wm_SheetCounter::shared_counter()->wait();
        settle(editor);
        std::printf("%.1f %.1f %.1f\n", process_memory::status_mb("VmRSS:"),
                    double(mallinfo2().uordblks + mallinfo2().hblkhd) / 1048576, text_mb);
        std::fflush(stdout);
    }
    return 0;
}

struct Figures
{
    double resident = 0, heap = 0, text = 0;
};

Figures child(const char *self, const QString &name)
{
    const std::vector<double> f = process_memory::figures_of_child(self, {QStringLiteral("run"), name}, 3);
    if (f.empty())
        return {};
    return {f[0], f[1], f[2]};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "run") == 0) {
        wm_BenchApp app(argc, argv);
        wm_BenchLibrary library;
        return run_case(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const Figures bare = child(argv[0], QStringLiteral("bare"));
    std::printf("a bare editor (the yardstick): %.0f MB resident, %.0f MB of heap\n", bare.resident, bare.heap);
    for (const char *name : {"paste16m", "stars1m", "lnk200k", "imgbrack960k", "words2m", "tables8"}) {
        if (!only.isEmpty() && only != QLatin1String(name))
            continue;
        const Figures f = child(argv[0], QString::fromLatin1(name));
        const double rise = f.resident - bare.resident;
        std::printf("%-9s settled %.0f MB resident (+%.0f MB over the bare editor, %.1fx its own %.1f MB "
                    "of text), heap %.0f MB (+%.0f MB)\n",
                    name, f.resident, rise, rise / std::max(0.1, f.text), f.text, f.heap, f.heap - bare.heap);
        std::fflush(stdout);
    }
    return 0;
}
