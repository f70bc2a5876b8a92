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
//
// The count rows (`wide_table_bench count [SHEET]`): the instructions of
// the GUI thread for an action in a sheet of large tables, each counted by
// callgrind in a child process of its own (valgrind --tool=callgrind, the
// action alone collected), against the same action in a sheet of the same
// text without tables (each table row one paragraph of its cells' words:
// the yardstick). Sheets: eight tables of 1,000 rows of 100 columns, and one
// of 100 rows of 1,000 columns (the most cells a table holds), each sheet
// ending with its tables. Actions: the first Ctrl+End once the sheet is
// shown, Page Down ten times from the top (the longest), and a click into a
// cell of the middle of the sheet with three letters typed there (the caret
// goes past the tables), each with the summary and save it sets off (the
// longest). Each row prints the instructions, the blocks laid out, the table cells placed from
// a measure and the cells the editor collected to draw, and the ratio
// tables/text (target: near 1). `wide_table_bench count-case SHEET ACTION
// [text]` runs one case in this process (under callgrind
// --instr-atstart=no --collect-atstart=no it counts the action alone).
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "export/wm_import_markdown.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_chunks.h"
#include "format/wm_text_storage.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"

#include "format/wm_table.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <string>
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

// A sheet of md stored and shown in editor (900 x 800), painted.
void show_sheet(wm_Editor &editor, const QString &md)
{
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    editor.resize(900, 800);
    editor.set_should_width(900);
    editor.show();
    editor.set_sheet(wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid)));
    editor.setFocus();
    editor.storage()->finish_rendering();
    editor.viewport()->repaint();
}

// One run of the keys over md in a fresh editor.
Run run_keys(const QString &md)
{
    Run run;
    wm_Editor editor;
    show_sheet(editor, md);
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

// ---------------------------------------------------------------- count rows

struct Sheet
{
    const char *name;
    int tables, rows, cols;
};
const Sheet kSheets[] = {{"tables8", 8, 1000, 100}, {"wide", 1, 100, 1000}};

// The word of a cell: a few words, so cells alike are many as in real
// tables, with a number now and then.
QString cell_word(int r, int c)
{
    static const char *const kWords[] = {"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white"};
    const int i = (r * 31 + c * 17) % 11;
    return i < 8 ? QString::fromLatin1(kWords[i]) : QString::number(r * 1000 + c);
}

// The sheet's Markdown: a line of text, then the tables one after another
// (or, as text, each of their rows one paragraph of its cells' words), as
// the sheet of eight tables a user imported.
QString sheet_markdown(const Sheet &sheet, bool text)
{
    QString md = QStringLiteral("Tables\n");
    for (int t = 0; t < sheet.tables; ++t) {
        if (text) {
            for (int r = 0; r < sheet.rows; ++r) {
                for (int c = 0; c < sheet.cols; ++c)
                    md += cell_word(r, c) + (c + 1 < sheet.cols ? u' ' : u'\n');
            }
        } else {
            wm_Table table;
            table.set_size(sheet.rows, sheet.cols);
            for (int r = 0; r < sheet.rows; ++r)
                for (int c = 0; c < sheet.cols; ++c)
                    table.set_cell(r, c, cell_word(r, c));
            md += QStringLiteral("![tbl:%1]\n").arg(table.get_table_text());
        }
    }
    return md;
}

const char *const kActions[] = {"ctrl-end", "page-down", "cell-key"};

struct Work
{
    qint64 layouts = 0, measured = 0, collected = 0;
};

// One case here: the sheet shown, then the action with callgrind collecting
// (each Page Down dumped apart, so the longest is known); prints the work.
int run_count_case(const QString &sheet_name, const QString &action, bool text)
{
    const Sheet *sheet = nullptr;
    for (const Sheet &s : kSheets)
        if (sheet_name == QLatin1String(s.name))
            sheet = &s;
    if (!sheet)
        return 2;
    wm_Editor editor;
    show_sheet(editor, sheet_markdown(*sheet, text));
    // What the first screen posts for later (the fonts of other kinds of
    // text readied) runs before the action, as it does while a user reads.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // So do the passes that write the sheet's Markdown ahead of its saves.
    auto *chunks = wm_MarkdownChunks::of(editor.storage());
    for (QElapsedTimer t; t.isValid() ? t.elapsed() < 600'000 : (t.start(), true);) {
        if (chunks->is_warm())
            break;
        chunks->write_for(50);
        QApplication::processEvents();
    }
    auto *layout = editor.storage()->layout_manager();
    Work work;
    auto begin = [&] {
        work.layouts -= layout->layout_count();
        work.measured -= layout->cells_measured();
        work.collected -= editor.drawn_table_cells_collected();
        CALLGRIND_TOGGLE_COLLECT;
    };
    auto end = [&] {
        QApplication::processEvents();
        editor.viewport()->repaint();
        CALLGRIND_TOGGLE_COLLECT;
        work.layouts += layout->layout_count();
        work.measured += layout->cells_measured();
        work.collected += editor.drawn_table_cells_collected();
    };
    CALLGRIND_START_INSTRUMENTATION;
    if (action == QLatin1String("ctrl-end")) {
        begin();
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        end();
    } else if (action == QLatin1String("page-down")) {
        for (int i = 0; i < 10; ++i) {
            begin();
            QTest::keyClick(&editor, Qt::Key_PageDown);
            end();
            CALLGRIND_DUMP_STATS;
        }
    } else if (action == QLatin1String("cell-key")) {
        // The middle of the sheet shown, a click into a cell there.
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        editor.viewport()->repaint();
        QApplication::processEvents();
        const QPoint at(editor.viewport()->width() / 3, editor.viewport()->height() / 2);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
        // Three keys, each with what it sets off (the sheet's summary and
        // save, the timers they wait for idle, not counted) before the next.
        for (const Qt::Key key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_X}) {
            begin();
            QTest::keyClick(&editor, key);
            end();
            CALLGRIND_TOGGLE_COLLECT;
            for (QElapsedTimer t; t.isValid() ? t.elapsed() < 60'000 : (t.start(), true);) {
                if (!editor.sheet() || (!editor.sheet()->save_pending() && !editor.sheet()->abstract_pending()))
                    break;
                QTest::qWait(20);
            }
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS;
        }
    } else {
        return 2;
    }
    std::printf("work %lld %lld %lld\n", qlonglong(work.layouts), qlonglong(work.measured),
                qlonglong(work.collected));
    std::fflush(stdout);
    editor.set_sheet(nullptr);
    return 0;
}

struct Count
{
    std::vector<qint64> instructions; // of each dump
    Work work;
    qint64 total() const
    {
        qint64 sum = 0;
        for (const qint64 i : instructions)
            sum += i;
        return sum;
    }
    qint64 longest() const
    {
        return instructions.empty() ? 0 : *std::max_element(instructions.begin(), instructions.end());
    }
};

// A case in a child under callgrind: the instructions of each of its dumps.
Count count_case(const char *self, const Sheet &sheet, const char *action, bool text)
{
    Count count;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("cg.out"));
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice()); // valgrind's own report
    QStringList args{QStringLiteral("--tool=callgrind"), QStringLiteral("--instr-atstart=no"),
                     QStringLiteral("--collect-atstart=no"), QStringLiteral("--callgrind-out-file=") + out,
                     QString::fromLocal8Bit(self), QStringLiteral("count-case"), QString::fromLatin1(sheet.name),
                     QString::fromLatin1(action)};
    if (text)
        args << QStringLiteral("text");
    child.start(QStringLiteral("valgrind"), args);
    child.waitForFinished(-1);
    const QString said = QString::fromLocal8Bit(child.readAllStandardOutput());
    const qsizetype at = said.indexOf(QStringLiteral("work "));
    if (at >= 0) {
        const QStringList w = said.mid(at + 5).section(u'\n', 0, 0).split(u' ');
        count.work = {w.value(0).toLongLong(), w.value(1).toLongLong(), w.value(2).toLongLong()};
    }
    // Each dump its own file (out.1, out.2, ...), the last the end's.
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("cg.out*")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("totals:") || line.startsWith("summary:")) {
                const qint64 n = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
                if (n > 0)
                    count.instructions.push_back(n);
                break;
            }
    }
    return count;
}

void count_rows(const char *self, const QString &only)
{
    for (const Sheet &sheet : kSheets) {
        if (!only.isEmpty() && only != QLatin1String(sheet.name))
            continue;
        std::printf("\n%s (%d table%s of %d rows of %d columns) against its text, instructions of the GUI thread:\n",
                    sheet.name, sheet.tables, sheet.tables > 1 ? "s" : "", sheet.rows, sheet.cols);
        for (const char *action : kActions) {
            const Count t = count_case(self, sheet, action, false);
            const Count y = count_case(self, sheet, action, true);
            const bool keys = std::string(action) != "ctrl-end";
            const double tm = double(keys ? t.longest() : t.total()) / 1e6;
            const double ym = double(keys ? y.longest() : y.total()) / 1e6;
            std::printf("  %-10s tables %8.1f M%s (%lld blocks laid out, %lld cells measured, %lld cells collected)  "
                        "text %8.1f M (%lld blocks)  ratio %.2f\n",
                        action, tm, keys ? " the longest key" : "", qlonglong(t.work.layouts),
                        qlonglong(t.work.measured), qlonglong(t.work.collected), ym, qlonglong(y.work.layouts),
                        ym > 0 ? tm / ym : 0.0);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    if (argc >= 4 && std::string(argv[1]) == "count-case")
        return run_count_case(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              argc > 4 && std::string(argv[4]) == "text");
    if (argc >= 2 && std::string(argv[1]) == "count") {
        count_rows(argv[0], argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
        return 0;
    }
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
