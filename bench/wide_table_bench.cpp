// Moving through a table of 1,000 columns in the main editor (900 x 800)
// against the same moves in the same sheet with a table of 10 columns (the
// yardstick): each sheet is the import of a pipe table file of a header
// row and 98 one-word lines, the largest such table (a 1,000-column header
// over more lines is read as text: its cells would pass the reading's
// bound), with one-letter headers and words, or numbered ones; stored
// whole and shown with the caret at its start. The keys, in turn: Ctrl+End, Ctrl+Home, PageDown
// three times, Ctrl+End; each timed from the key event to the end of the
// repaint it causes. Rows: each key's time (the median of the runs), the
// longest, and the blocks laid out and overlay passes made for it; ratios wide/narrow (target:
// the longest pass of the window under 100 ms, ratio near 1).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/wide_table_bench [runs]
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "export/wm_import_markdown.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The pipe table file: a header of cols cells (numbered ones when
// numbered) and kLines lines of one word.
constexpr int kLines = 98;
QString pipe_file(int cols, bool numbered)
{
    QString md = QStringLiteral("|");
    for (int c = 0; c < cols; ++c)
        md += (numbered ? QStringLiteral("c%1").arg(c) : QStringLiteral("a")) + u'|';
    md += QStringLiteral("\n|");
    for (int c = 0; c < cols; ++c)
        md += numbered ? QStringLiteral("---|") : QStringLiteral("-|");
    md += u'\n';
    for (int i = 0; i < kLines; ++i)
        md += (numbered ? QStringLiteral("word%1").arg(i) : QStringLiteral("w")) + u'\n';
    return md;
}

QString imported(const QString &file)
{
    wm_ImportMarkdown im;
    im.init_with_text(file);
    QString out;
    im.import([&](bool ok, bool, const QStringList &contents) {
        if (ok)
            out = contents.value(0);
    });
    return out;
}

struct Key
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
};
const Key kKeys[] = {{"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
                     {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
                     {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
                     {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
                     {"PageDown", Qt::Key_PageDown, Qt::NoModifier},
                     {"Ctrl+End", Qt::Key_End, Qt::ControlModifier}};
constexpr int kKeyCount = int(std::size(kKeys));

struct Run
{
    double ms[kKeyCount] = {};
    qint64 layouts[kKeyCount] = {};
    qint64 passes[kKeyCount] = {};
};

// One run of the keys over md in a fresh editor.
Run run_keys(const QString &md)
{
    Run run;
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    wm_Editor editor;
    editor.resize(900, 800);
    editor.set_should_width(900);
    editor.show();
    editor.set_sheet(wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid)));
    editor.setFocus();
    editor.storage()->finish_rendering();
    editor.viewport()->repaint();
    QApplication::processEvents();
    auto *layout = editor.storage()->layout_manager();
    QElapsedTimer t;
    for (int i = 0; i < kKeyCount; ++i) {
        const qint64 before = layout->layout_count();
        const qint64 passes_before = editor.overlay_passes();
        t.start();
        QTest::keyClick(&editor, kKeys[i].key, kKeys[i].mods);
        QApplication::processEvents();
        editor.viewport()->repaint();
        run.ms[i] = double(t.nsecsElapsed()) / 1e6;
        run.layouts[i] = layout->layout_count() - before;
        run.passes[i] = editor.overlay_passes() - passes_before;
    }
    editor.set_sheet(nullptr);
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    for (const bool numbered : {false, true}) {
        const QString wide = imported(pipe_file(1000, numbered));
        const QString narrow = imported(pipe_file(10, numbered));
        std::printf("\n%s (%lld bytes as a file, %lld characters as a sheet), 1,000 columns against 10:\n",
                    numbered ? "numbered cells" : "one-letter cells",
                    qlonglong(pipe_file(1000, numbered).toUtf8().size()), qlonglong(wide.size()));
        std::vector<double> ms[2][kKeyCount];
        qint64 layouts[2][kKeyCount] = {}, passes[2][kKeyCount] = {};
        for (int r = 0; r < runs; ++r) {
            // In turn: a busy machine's load falls on both alike.
            for (int which = 0; which < 2; ++which) {
                const Run run = run_keys(which == 0 ? wide : narrow);
                for (int i = 0; i < kKeyCount; ++i) {
                    ms[which][i].push_back(run.ms[i]);
                    layouts[which][i] = run.layouts[i];
                    passes[which][i] = run.passes[i];
                }
            }
        }
        double longest[2] = {0, 0};
        for (int i = 0; i < kKeyCount; ++i) {
            const double w = median(ms[0][i]), n = median(ms[1][i]);
            longest[0] = std::max(longest[0], w);
            longest[1] = std::max(longest[1], n);
            std::printf("  %-10s wide %8.1f ms (%6lld blocks laid out, %lld overlay passes)  narrow %8.1f ms (%5lld, "
                        "%lld)  ratio %.2f\n",
                        kKeys[i].name, w, qlonglong(layouts[0][i]), qlonglong(passes[0][i]), n,
                        qlonglong(layouts[1][i]), qlonglong(passes[1][i]), n > 0 ? w / n : 0.0);
        }
        std::printf("  %-10s wide %8.1f ms  narrow %8.1f ms  ratio %.2f (target: wide under 100 ms)\n", "longest",
                    longest[0], longest[1], longest[1] > 0 ? longest[0] / longest[1] : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
