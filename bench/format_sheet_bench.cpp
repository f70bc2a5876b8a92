// The editor's whole-sheet operations against rendering the same sheet whole
// (wm_TextStorage::set_full_string + finish_rendering, the cost of opening
// it): tidying a 100 KB and a 1 MB sheet of mixed Chinese and Latin text with
// all six formatting rules, and undoing it, in a bound wm_Editor (900 x 800)
// with everything that runs after an edit live. Goal: each at most 3 times
// the render. Prints every figure and ratio; each figure is the best of a
// few runs.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/format_sheet_bench [runs]
// (FORMAT_SHEET_BENCH_KB=n measures one sheet of n KB alone, to profile it:
// valgrind --tool=callgrind --toggle-collect='*render_whole*'
// --toggle-collect='wm_Editor::format_sheet*' --toggle-collect='wm_Editor::undo()'
// counts the three steps alone.)
#include "widget_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// Paragraphs of Chinese sentences with Latin words, ASCII punctuation, stray
// spaces and empty lines, with headings, lists and quotes among them: text
// every rule has work in.
QString mixed_sheet(qsizetype bytes)
{
    QRandomGenerator rng(7);
    static const QStringList chinese = {"我们", "今天", "写作", "文档", "整理", "格式", "中文", "段落", "标点", "空格"};
    static const QStringList latin = {"Lumra", "sheet", "Markdown", "draft", "note", "plan", "idea", "v1.2", "3.14"};
    static const QStringList marks = {",", ".", "!", "?", ":", ";", "(x)", "\"q\"", "...", "--"};
    QString md;
    qsizetype utf8_size = 0; // counted line by line: converting the whole text each time is quadratic
    while (utf8_size < bytes) {
        const int kind = int(rng.bounded(10));
        QString line = kind == 0 ? QStringLiteral("# ") : kind == 1 ? QStringLiteral("- ")
                                                       : kind == 2 ? QStringLiteral("> ")
                                                                   : QString();
        const int words = 8 + int(rng.bounded(24));
        for (int i = 0; i < words; ++i) {
            const int pick = int(rng.bounded(10));
            if (pick < 5)
                line += chinese.at(rng.bounded(chinese.size()));
            else if (pick < 8)
                line += latin.at(rng.bounded(latin.size()));
            else
                line += marks.at(rng.bounded(marks.size()));
            if (rng.bounded(3) == 0)
                line += rng.bounded(4) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        }
        md += line + u'\n';
        utf8_size += line.toUtf8().size() + 1;
        if (rng.bounded(3) == 0) {
            const QString gap = rng.bounded(2) == 0 ? QStringLiteral("\n") : QStringLiteral("\n\n\n");
            md += gap;
            utf8_size += gap.size();
        }
    }
    return md;
}

// The GUI thread's CPU time: on a loaded machine the wall clock counts the
// time other programs ran, which the CPU time does not.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall and CPU time of one measured stretch.
struct Clock
{
    QElapsedTimer wall;
    double cpu0 = 0;
    void start()
    {
        cpu0 = cpu_ms();
        wall.start();
    }
    double ms() const { return double(wall.nsecsElapsed()) / 1e6; }
    double cpu() const { return cpu_ms() - cpu0; }
};

struct Figures
{
    double render = 1e300, format = 1e300, undo = 1e300;
    double render_cpu = 1e300, format_cpu = 1e300, undo_cpu = 1e300;
};

// A function of its own so that a profiler can be told to count it alone
// (as format_sheet and undo are).
[[gnu::noinline]] void render_whole(wm_Editor &editor, const QString &md)
{
    editor.storage()->set_full_string(md);
    editor.storage()->finish_rendering();
}

Figures measure(const QString &md, int runs)
{
    Figures f;
    for (int run = 0; run < runs; ++run) {
        BoundEditor bound(md);
        wm_Editor &editor = bound.editor;
        QApplication::processEvents();

        // The yardstick: the same sheet rendered whole in the same storage.
        Clock t;
        t.start();
        render_whole(editor, md);
        f.render = std::min(f.render, t.ms());
        f.render_cpu = std::min(f.render_cpu, t.cpu());
        QApplication::processEvents();

        t.start();
        editor.format_sheet(true, true, true, true, true, true);
        f.format = std::min(f.format, t.ms());
        f.format_cpu = std::min(f.format_cpu, t.cpu());
        QApplication::processEvents();

        t.start();
        editor.undo();
        f.undo = std::min(f.undo, t.ms());
        f.undo_cpu = std::min(f.undo_cpu, t.cpu());
        if (editor.storage()->full_string() != md)
            std::fprintf(stderr, "undo did not restore the sheet\n");
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    WidgetBenchApp app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("%-28s %12s %12s %8s %s   (the same in CPU time of the GUI thread)\n", "", "ms", "render ms",
                "ratio", "goal");
    std::vector<std::pair<QByteArray, qsizetype>> sizes = {{"100 KB", 100 * 1024}, {"1 MB", 1024 * 1024}};
    if (const int kb = qEnvironmentVariableIntValue("FORMAT_SHEET_BENCH_KB"); kb > 0)
        sizes = {{QByteArray::number(kb) + " KB", qsizetype(kb) * 1024}};
    for (const auto &[name, bytes] : sizes) {
        const char *label = name.constData();
        const QString md = mixed_sheet(bytes);
        const Figures f = measure(md, runs);
        const double fr = f.format / f.render, ur = f.undo / f.render;
        const double frc = f.format_cpu / f.render_cpu, urc = f.undo_cpu / f.render_cpu;
        std::printf("format_sheet, six rules, %-6s %9.1f %12.1f %8.2f <= 3 %-6s | cpu %9.1f %9.1f %8.2f %s\n", label,
                    f.format, f.render, fr, fr <= 3 ? "met" : "MISSED", f.format_cpu, f.render_cpu, frc,
                    frc <= 3 ? "met" : "MISSED");
        std::printf("its Undo, %-18s %9.1f %12.1f %8.2f <= 3 %-6s | cpu %9.1f %9.1f %8.2f %s\n", label, f.undo,
                    f.render, ur, ur <= 3 ? "met" : "MISSED", f.undo_cpu, f.render_cpu, urc,
                    urc <= 3 ? "met" : "MISSED");
    }
    return 0;
}
