// Keystroke latency of the main editor: a sheet of mixed Markdown at
// 100 KB, 1 MB and 10 MB bound in wm_Editor (900 x 800) with everything
// that runs after an edit live (the change guard, the undo registration,
// the re-render, the after-edit pipeline, the overlay pass and gutter, the
// sheet's edit hook and save timer), against the same text in a stock
// QPlainTextEdit. Keys are typed through key events in the middle of the
// sheet (the same few screens around the same paragraph at every size, as
// bench/text_bench.cpp does), key by key in turn into the editor and the
// stock view; each sample runs from the key event to the end of the repaint
// it causes. Rows: a character and Backspace in turn in a text paragraph;
// Return and Backspace in turn at the end of a list item (the list rules);
// a character and Backspace at 1 MB in the editor's host view with the find
// bar open on a word of every other line or so ("sheet"), its matches
// highlighted, typed in turn with the same view with the bar closed (the
// yardstick: target 1.5x) and the stock view; at 5 MB a character, Return
// and Backspace in a paragraph, and the GUI thread's work after the last key
// until the delayed save has run (right after opening and once saved
// before), with the whole process's CPU (every thread) until the save and
// the count are done (bench/pause_bench.cpp measures the same in the whole
// window, the sync included); the first key in a 1 MB sheet still being
// stored in slices; returning to the window with a 5 MB sheet shown; typing
// among 5 M line breaks against the same paragraph among a hundred; taking
// in a 15 MB sheet (short lines, and three lines with no break) against
// 15 KB, by the GUI thread's longest pass until it is stored and shown.
// Prints every figure and ratio.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/editor_bench [keystrokes] [row]
// where row limits the run to "100k", "1m", "10m", "5m", "breaks", "storing",
// "activate", "list", "find", "takein" or "paras".
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"
#include "format/wm_text_storage.h"
#include "format_corpus.h"
#include "keystroke_timing.h"
#include "library/wm_sheet.h"
#include "library/wm_sheet_counter.h"
#include "store/wm_db.h"
#include "store/wm_db_sheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using keystroke_timing::sheet_with_probe;
using keystroke_timing::Stats;
using keystroke_timing::stats;
using keystroke_timing::process_cpu_ms;
using keystroke_timing::thread_cpu_ms;

// Puts the caret at the end of the paragraph that starts with probe.
template <typename Edit> void caret_at_end_of(Edit &edit, const QString &probe)
{
    auto cursor = edit.document()->find(probe);
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    edit.viewport()->repaint();
    QApplication::processEvents();
}

// Types n keys (keys[i % size]) at the caret, timing each until its repaint.
template <typename Edit> Stats type_keys(Edit &edit, int n, const std::vector<int> &keys)
{
    std::vector<double> ms, cpu;
    ms.reserve(size_t(n));
    cpu.reserve(size_t(n));
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        t.start();
        const double cpu_start = thread_cpu_ms();
        QTest::keyClick(&edit, Qt::Key(keys[size_t(i) % keys.size()]));
        QApplication::processEvents(); // layout and scroll-range updates posted by the edit
        edit.viewport()->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    return stats(ms, cpu);
}

// A new sheet holding md, opened in a shown, focused 900-wide editor (its
// storing in slices just begun).
void open_new_sheet(wm_Editor &editor, const QString &md)
{
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    editor.resize(900, 800);
    editor.set_should_width(900);
    editor.show();
    editor.set_sheet(wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid)));
    editor.setFocus();
}

// A new sheet holding md, shown whole in a focused 900-wide editor with the
// caret at the end of probe; fn runs on it, then the editor lets it go.
template <typename F> auto with_editor_at(const QString &md, const QString &probe, F &&fn)
{
    wm_Editor editor;
    open_new_sheet(editor, md);
    editor.storage()->finish_rendering();
    caret_at_end_of(editor, probe);
    auto out = fn(editor);
    editor.set_sheet(nullptr);
    return out;
}

// The editor and the stock view on the same text, typed key by key in turn
// (a busy machine's load, which comes and goes, then falls on both alike).
struct WithStock
{
    Stats ours, stock;
};

WithStock type_in_turn_with_stock(const QString &md, int n, const QString &probe, const std::vector<int> &keys)
{
    return with_editor_at(md, probe, [&](wm_Editor &editor) {
        QPlainTextEdit stock;
        stock.resize(900, 800);
        stock.setPlainText(md);
        stock.show();
        caret_at_end_of(stock, probe);
        const std::vector<Stats> typed = keystroke_timing::type_keys_in_turn({&editor, &stock}, n, keys);
        return WithStock{typed[0], typed[1]};
    });
}

// What the GUI thread does after the last key of a burst in a large sheet:
// from then until the delayed save has run and no event is left, its CPU
// time in all and in the longest single pass of the event loop.
struct AfterTyping
{
    Stats character, paragraph;
    double after_cpu_ms = 0, longest_pass_ms = 0;
    // The whole process (the background save and count included) from the
    // last key until the save and the count are done.
    double after_process_ms = 0;
};

// The rest after keys: events waited for (the save timer's among them)
// until the sheet is saved, each pass timed; the GUI thread's CPU in all
// and in its longest pass. The count the save starts is waited for too.
struct Rest
{
    double cpu_ms = 0, longest_pass_ms = 0;
};

Rest rest_until_saved(wm_Sheet &sheet, qint64 within_ms)
{
    Rest out;
    const double start = thread_cpu_ms();
    QElapsedTimer deadline;
    deadline.start();
    const auto pass = [&](QEventLoop::ProcessEventsFlags flags) {
        const double before = thread_cpu_ms();
        QCoreApplication::processEvents(flags);
        out.longest_pass_ms = std::max(out.longest_pass_ms, thread_cpu_ms() - before);
    };
    while ((sheet.save_pending() || sheet.modified()) && deadline.elapsed() < within_ms)
        pass(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 3; ++i)
        pass(QEventLoop::AllEvents);
    out.cpu_ms = thread_cpu_ms() - start;
    wm_SheetCounter::shared_counter()->wait();
    return out;
}

AfterTyping type_then_rest(const QString &md, int n, const QString &probe, const std::vector<int> &typing,
                           const std::vector<int> &paragraph_keys, bool saved_before)
{
    return with_editor_at(md, probe, [&](wm_Editor &editor) {
        const wm_SheetPtr sheet = editor.sheet();
        AfterTyping out;
        if (saved_before) {
            // An edit saved at once: the sheet's Markdown has been written
            // whole once, as after any earlier pause in typing.
            type_keys(editor, 2, typing);
            sheet->save_content();
        }
        out.character = type_keys(editor, n, typing);
        out.paragraph = type_keys(editor, n, paragraph_keys);
        const double process_start = process_cpu_ms();
        const Rest rest = rest_until_saved(*sheet, 30000);
        out.after_cpu_ms = rest.cpu_ms;
        out.longest_pass_ms = rest.longest_pass_ms;
        out.after_process_ms = process_cpu_ms() - process_start;
        return out;
    });
}

// The host view on a new sheet holding md, the caret at the end of probe,
// and the find bar open on word when word is given, its matches highlighted.
struct HostView
{
    wm_EditorView view{QRect(0, 0, 1100, 800), true};
    HostView(const QString &md, const QString &probe, const QString &word)
    {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        view.show();
        view.set_sheets({wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid))});
        view.editor()->storage()->finish_rendering();
        if (!word.isEmpty()) {
            view.find();
            view.find_bar()->set_find_string(word);
        }
        view.editor()->setFocus();
        caret_at_end_of(*view.editor(), probe);
        if (!word.isEmpty())
            view.find_bar()->refresh_highlights();
    }
    ~HostView() { view.set_sheets({}); }
};

// Typing in the host view with the find bar open on word, against the same
// view with the bar closed (the yardstick) and the stock view, typed key by
// key in turn.
struct FindRow
{
    Stats open, closed, stock;
    qsizetype highlighted = 0;
};

FindRow type_in_host_with_find(const QString &md, int n, const QString &probe, const std::vector<int> &keys,
                               const QString &word)
{
    HostView open(md, probe, word);
    HostView closed(md, probe, QString());
    QPlainTextEdit stock;
    stock.resize(900, 800);
    stock.setPlainText(md);
    stock.show();
    caret_at_end_of(stock, probe);
    const std::vector<Stats> typed =
        keystroke_timing::type_keys_in_turn({open.view.editor(), closed.view.editor(), &stock}, n, keys);
    return {typed[0], typed[1], typed[2], open.view.find_bar()->highlights().size()};
}

// The first key in a 1 MB sheet still being stored in slices, typed where
// the sheet opened with the caret (in the part already stored) once a few
// slices have run: the GUI thread's CPU in the key's own pass, how much of
// the sheet was stored when the key came, and the longest event-loop pass
// from the key until the sheet is whole; against it, the same key typed at
// the same place once the sheet is whole (the yardstick: its own pass).
struct FirstKeyWhileStoring
{
    double key_cpu_ms = 0, stored_share = 0, longest_pass_ms = 0, whole_key_ms = 0;
};

FirstKeyWhileStoring first_key_while_storing(const QString &md)
{
    wm_Editor editor;
    open_new_sheet(editor, md);
    for (int i = 0; i < 5 && editor.storage()->is_rendering(); ++i)
        QCoreApplication::processEvents();
    FirstKeyWhileStoring out;
    out.stored_share = double(editor.document()->characterCount()) / double(md.size());
    const auto timed_pass = [](const std::function<void()> &fn) {
        QElapsedTimer t;
        t.start();
        fn();
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    };
    const double before = thread_cpu_ms();
    out.longest_pass_ms = timed_pass([&] {
        QTest::keyClick(&editor, Qt::Key_A);
        out.key_cpu_ms = thread_cpu_ms() - before;
    });
    while (editor.storage()->is_rendering())
        out.longest_pass_ms = std::max(out.longest_pass_ms, timed_pass([] {}));
    out.whole_key_ms = timed_pass([&] { QTest::keyClick(&editor, Qt::Key_A); });
    editor.set_sheet(nullptr);
    return out;
}

// Typing in a sheet of 5 M line breaks (a paragraph among them, the caret at
// its end) against the same paragraph among a hundred line breaks (the
// yardstick), typed key by key in turn: each key's time to its repaint, and
// then the GUI thread's work after the last key (the delayed save, the
// card's summary, the count) in its longest pass, for each sheet.
struct BreaksRow
{
    Stats character[2], paragraph[2];
    double longest_pass_ms[2] = {0, 0}, after_cpu_ms[2] = {0, 0};
};

BreaksRow type_among_breaks(int n, const std::vector<int> &typing, const std::vector<int> &paragraph_keys)
{
    const QString probe = QStringLiteral("The typed-in paragraph");
    const auto sheet = [&](qsizetype breaks) {
        return QString(breaks / 2, u'\n') + probe + QStringLiteral(", among line breaks.") + QString(breaks / 2, u'\n');
    };
    wm_Editor editors[2];
    for (int i = 0; i < 2; ++i) {
        open_new_sheet(editors[i], sheet(i == 0 ? 5 * 1000 * 1000 : 100));
        editors[i].storage()->finish_rendering();
        caret_at_end_of(editors[i], probe);
    }
    BreaksRow out;
    const std::vector<Stats> chars = keystroke_timing::type_keys_in_turn({&editors[0], &editors[1]}, n, typing);
    const std::vector<Stats> paras = keystroke_timing::type_keys_in_turn({&editors[0], &editors[1]}, n, paragraph_keys);
    for (int i = 0; i < 2; ++i) {
        out.character[i] = chars[size_t(i)];
        out.paragraph[i] = paras[size_t(i)];
    }
    // The rest of each, one sheet at a time: its own save, summary and count.
    for (int i = 0; i < 2; ++i) {
        const Rest rest = rest_until_saved(*editors[i].sheet(), 60000);
        out.after_cpu_ms[i] = rest.cpu_ms;
        out.longest_pass_ms[i] = rest.longest_pass_ms;
    }
    for (wm_Editor &editor : editors)
        editor.set_sheet(nullptr);
    return out;
}

// Taking in a large sheet: a new sheet holding md opened in a shown editor
// (as an imported file is shown), and the event loop run until it is
// stored whole and nothing is left to do: the GUI thread's CPU in its
// longest single pass and in all, and how many passes it took.
struct TakingIn
{
    double longest_pass_ms = 0, cpu_ms = 0;
    int passes = 0;
};

TakingIn take_in(const QString &md)
{
    TakingIn out;
    // The store's write of the new sheet is the import's, not the editor's.
    const wm_SheetPtr sheet = wm_Sheet::init_with_record(
        wm_DBSheets::shared_db()->get_single_sheet(wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false)));
    const double start = thread_cpu_ms();
    wm_Editor editor;
    editor.resize(900, 800);
    editor.set_should_width(900);
    editor.show();
    const auto pass = [&](const std::function<void()> &fn) {
        const double before = thread_cpu_ms();
        fn();
        out.longest_pass_ms = std::max(out.longest_pass_ms, thread_cpu_ms() - before);
        ++out.passes;
    };
    pass([&] {
        editor.set_sheet(sheet);
        editor.setFocus();
    });
    while (editor.storage()->is_rendering())
        pass([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    for (int i = 0; i < 3; ++i)
        pass([&] {
            editor.viewport()->repaint();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        });
    out.cpu_ms = thread_cpu_ms() - start;
    editor.set_sheet(nullptr);
    return out;
}

// A sheet of n empty paragraphs (an imported file of line breaks) opened in
// a shown editor: Ctrl+End pressed once a few slices have run, its own pass
// in GUI thread CPU and how many paragraphs were stored when it returned;
// the wait until the rest is stored; then a character typed at the end and
// Undo, each key's pass and the minor page faults it took (the layout's
// tables grow with the sheet: a key's instructions stay flat while its
// faults do not). The yardstick is a key in a sheet of 100 paragraphs.
struct ParagraphsRow
{
    double end_cpu_ms = 0, rest_ms = 0;
    int stored_at_end = 0, paragraphs = 0;
    Stats key, undo;
    double key_faults = 0, undo_faults = 0;
};

long minor_faults()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis; minflt is the 10th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 7 ? fields[7].toLong() : 0;
}

ParagraphsRow paragraphs_row(qsizetype n, int keys)
{
    wm_Editor editor;
    open_new_sheet(editor, QString(n, u'\n'));
    for (int i = 0; i < 5 && editor.storage()->is_rendering(); ++i)
        QCoreApplication::processEvents();
    ParagraphsRow out;
    double before = thread_cpu_ms();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    out.end_cpu_ms = thread_cpu_ms() - before;
    out.stored_at_end = editor.document()->blockCount();
    QElapsedTimer t;
    t.start();
    while (editor.storage()->is_rendering())
        QCoreApplication::processEvents();
    out.rest_ms = double(t.nsecsElapsed()) / 1e6;
    out.paragraphs = editor.document()->blockCount();
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QApplication::processEvents();
    const auto timed = [&](int key, Qt::KeyboardModifiers mods, double &faults) {
        std::vector<double> ms, cpu;
        long all = 0;
        for (int i = 0; i < keys; ++i) {
            const long f0 = minor_faults();
            QElapsedTimer k;
            k.start();
            const double c = thread_cpu_ms();
            QTest::keyClick(&editor, Qt::Key(key), mods);
            QApplication::processEvents();
            editor.viewport()->repaint();
            ms.push_back(double(k.nsecsElapsed()) / 1e6);
            cpu.push_back(thread_cpu_ms() - c);
            all += minor_faults() - f0;
            if (key == Qt::Key_Z) // each Undo takes back a key typed for it
                QTest::keyClick(&editor, Qt::Key_A);
        }
        faults = double(all) / keys;
        return stats(ms, cpu);
    };
    out.key = timed(Qt::Key_A, Qt::NoModifier, out.key_faults);
    out.undo = timed(Qt::Key_Z, Qt::ControlModifier, out.undo_faults);
    editor.set_sheet(nullptr);
    return out;
}

// Returning to the window with a 5 MB sheet shown: nothing written since the
// last look, and another sheet saved meanwhile (the store's mark moved, the
// shown sheet's row did not). The yardstick is what every return cost before
// the store was asked first: reading the stored text and comparing it with
// the shown one.
struct Activation
{
    Stats unchanged, other_saved, yardstick;
};

Activation measure_activation(const QString &md, int n)
{
    auto *db = wm_DBSheets::shared_db().get();
    const QString guid = db->new_sheet_with_group("0", false, 0, "", md, false);
    const QString other = db->new_sheet_with_group("0", false, 0, "", "another sheet", false);
    wm_SheetPtr sheet = wm_Sheet::init_with_record(db->get_single_sheet(guid));
    wm_EditorView view(QRect(0, 0, 1100, 800), true);
    view.show();
    view.set_sheets({sheet});
    view.editor()->storage()->finish_rendering();
    view.window_active(); // the first look
    auto timed = [n](const std::function<void()> &before, const std::function<void()> &fn) {
        std::vector<double> ms, cpu;
        for (int i = 0; i < n; ++i) {
            before();
            QElapsedTimer t;
            t.start();
            const double c = thread_cpu_ms();
            fn();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(thread_cpu_ms() - c);
        }
        return stats(ms, cpu);
    };
    Activation a;
    a.unchanged = timed([] {}, [&] { view.window_active(); });
    int k = 0;
    a.other_saved = timed(
        [&] { db->update_sheet_content(other, QStringLiteral("another sheet %1").arg(++k), QDateTime::currentDateTime()); },
        [&] { view.window_active(); });
    bool same = true;
    a.yardstick = timed([] {}, [&] {
        same = same && db->get_content_of_sheet(guid) == view.editor()->storage()->full_string();
    });
    view.set_sheets({});
    if (!same)
        std::printf("  (the stored text differs from the shown one)\n");
    return a;
}

void print_row(const char *label, const Stats &ours, const Stats &stock)
{
    std::printf("%-22s ours: median %.2f ms, p95 %.2f ms | QPlainTextEdit: median %.2f ms, p95 %.2f ms | "
                "ratio median %.2fx, p95 %.2fx | CPU median ours %.2f ms, stock %.2f ms\n",
                label, ours.median, ours.p95, stock.median, stock.p95, ours.median / stock.median,
                ours.p95 / stock.p95, ours.cpu_median, stock.cpu_median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const int keys = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    const QString text_probe = QStringLiteral("The typed-in paragraph");
    const QString list_probe = QStringLiteral("- and a list item after it");
    const std::vector<int> typing{Qt::Key_A, Qt::Key_Backspace};
    const std::vector<int> list_keys{Qt::Key_Return, Qt::Key_Backspace};

    struct Row
    {
        const char *label, *name;
        qsizetype bytes;
        Stats ours, stock;
    };
    std::vector<Row> rows = {{"typing 100 KB", "100k", 100 * 1024, {}, {}},
                             {"typing 1 MB", "1m", 1024 * 1024, {}, {}},
                             {"typing 10 MB", "10m", 10 * 1024 * 1024, {}, {}}};
    for (Row &row : rows) {
        if (!only.isEmpty() && only != QLatin1String(row.name))
            continue;
        const QString md = sheet_with_probe(row.bytes);
        const WithStock typed = type_in_turn_with_stock(md, keys, text_probe, typing);
        row.ours = typed.ours;
        row.stock = typed.stock;
        print_row(row.label, row.ours, row.stock);
    }
    if (only.isEmpty() || only == QLatin1String("5m")) {
        // A character, then Return and Backspace in a paragraph, in a 5 MB
        // sheet, and the work after the last key: right after opening, and
        // once a save has written its Markdown.
        const QString md = sheet_with_probe(5 * 1024 * 1024);
        for (const bool saved_before : {false, true}) {
            const AfterTyping r =
                type_then_rest(md, keys, text_probe, typing, {Qt::Key_Return, Qt::Key_Backspace}, saved_before);
            std::printf("5 MB, %s: a character median %.2f ms (CPU %.2f), Return/Backspace in a paragraph median "
                        "%.2f ms (CPU %.2f), ratio %.2fx (target <= 2x); after the last key: GUI thread %.1f ms of "
                        "CPU (target <= 50), longest pass %.1f ms (%.2fx its target, 8 ms); the whole process %.1f ms of CPU "
                        "(%.0fx a character's)\n",
                        saved_before ? "saved before" : "just opened", r.character.median, r.character.cpu_median,
                        r.paragraph.median, r.paragraph.cpu_median, r.paragraph.median / r.character.median,
                        r.after_cpu_ms, r.longest_pass_ms, r.longest_pass_ms / 8.0, r.after_process_ms,
                        r.after_process_ms / r.character.cpu_median);
            std::fflush(stdout);
        }
    }
    if (only.isEmpty() || only == QLatin1String("breaks")) {
        const BreaksRow r = type_among_breaks(keys, typing, {Qt::Key_Return, Qt::Key_Backspace});
        std::printf("5 M line breaks against 100: a character median %.2f / %.2f ms (%.2fx), p95 %.2f / %.2f ms "
                    "(%.2fx), CPU median %.2f / %.2f ms; Return/Backspace median %.2f / %.2f ms (%.2fx), p95 %.2f / "
                    "%.2f ms (%.2fx); target: every key within a frame (16 ms)\n",
                    r.character[0].median, r.character[1].median, r.character[0].median / r.character[1].median,
                    r.character[0].p95, r.character[1].p95, r.character[0].p95 / r.character[1].p95,
                    r.character[0].cpu_median, r.character[1].cpu_median, r.paragraph[0].median,
                    r.paragraph[1].median, r.paragraph[0].median / r.paragraph[1].median, r.paragraph[0].p95,
                    r.paragraph[1].p95, r.paragraph[0].p95 / r.paragraph[1].p95);
        std::printf("  after the last key: GUI thread %.1f / %.1f ms of CPU, longest pass %.1f / %.1f ms (target "
                    "within a frame)\n",
                    r.after_cpu_ms[0], r.after_cpu_ms[1], r.longest_pass_ms[0], r.longest_pass_ms[1]);
        std::fflush(stdout);
    }
    if (only.isEmpty() || only == QLatin1String("paras")) {
        const ParagraphsRow small = paragraphs_row(100, std::min(keys, 50));
        for (const qsizetype n : {qsizetype(1000 * 1000), qsizetype(5 * 1000 * 1000)}) {
            const ParagraphsRow r = paragraphs_row(n, std::min(keys, 50));
            std::printf("%lld empty paragraphs: Ctrl+End while storing %.1f ms of GUI CPU, %d of %d paragraphs "
                        "stored by then, the rest stored in %.0f ms | a key CPU median %.2f ms, p95 %.2f ms, %.0f "
                        "minor faults (%.2fx / %.1fx the key among 100); Undo CPU median %.2f ms, p95 %.2f ms, %.0f "
                        "minor faults (%.2fx)\n",
                        qlonglong(n), r.end_cpu_ms, r.stored_at_end, r.paragraphs, r.rest_ms, r.key.cpu_median,
                        r.key.cpu_p95, r.key_faults, r.key.cpu_median / small.key.cpu_median,
                        r.key_faults / std::max(1.0, small.key_faults), r.undo.cpu_median, r.undo.cpu_p95,
                        r.undo_faults, r.undo.cpu_median / small.undo.cpu_median);
            std::fflush(stdout);
        }
    }
    if (only.isEmpty() || only == QLatin1String("storing")) {
        const QString md = sheet_with_probe(1024 * 1024);
        std::vector<double> cpu, longest, whole;
        double share = 0;
        for (int i = 0; i < 5; ++i) {
            const FirstKeyWhileStoring r = first_key_while_storing(md);
            cpu.push_back(r.key_cpu_ms);
            longest.push_back(r.longest_pass_ms);
            whole.push_back(r.whole_key_ms);
            share = r.stored_share;
        }
        std::sort(cpu.begin(), cpu.end());
        std::sort(longest.begin(), longest.end());
        std::sort(whole.begin(), whole.end());
        std::printf("first key while a 1 MB sheet is stored (%.0f%% stored): the key's pass median %.1f ms of GUI "
                    "thread CPU (of 5; least %.1f, most %.1f); longest event-loop pass from the key until the sheet "
                    "is whole median %.1f ms (most %.1f) | yardstick (the same key once it is whole) median %.1f ms "
                    "| ratio %.2fx\n",
                    share * 100, cpu[2], cpu.front(), cpu.back(), longest[2], longest.back(), whole[2],
                    longest[2] / whole[2]);
        std::fflush(stdout);
    }
    if (only.isEmpty() || only == QLatin1String("takein")) {
        // 15 MB of short lines, and 15 MB in three lines with no break,
        // against 15 KB of the same short lines.
        const auto lines = [](qsizetype bytes) {
            QString md;
            for (int i = 0; md.size() < bytes; ++i)
                md += QStringLiteral("Line %1 of a plain text file taken in as it is.\n").arg(i);
            return md;
        };
        const auto long_lines = [](qsizetype bytes) {
            QString md;
            const QString words = QStringLiteral("words of a line that never breaks ");
            for (int l = 0; l < 3; ++l) {
                QString line;
                while (line.size() < bytes / 3)
                    line += words;
                md += line + QStringLiteral("\n\n");
            }
            return md;
        };
        const TakingIn small = take_in(lines(15 * 1024));
        const TakingIn many = take_in(lines(15 * 1024 * 1024));
        const TakingIn few = take_in(long_lines(15 * 1024 * 1024));
        std::printf("taking in 15 MB (short lines / three long lines) against 15 KB: longest GUI pass %.1f / %.1f / "
                    "%.1f ms (%.1fx / %.1fx; target within a frame, 16 ms), GUI CPU in all %.0f / %.0f / %.0f ms in "
                    "%d / %d / %d passes\n",
                    many.longest_pass_ms, few.longest_pass_ms, small.longest_pass_ms,
                    many.longest_pass_ms / small.longest_pass_ms, few.longest_pass_ms / small.longest_pass_ms,
                    many.cpu_ms, few.cpu_ms, small.cpu_ms, many.passes, few.passes, small.passes);
        std::fflush(stdout);
    }
    if (only.isEmpty() || only == QLatin1String("activate")) {
        const Activation a = measure_activation(sheet_with_probe(5 * 1024 * 1024), 20);
        std::printf("window active, 5 MB sheet shown: nothing changed median %.3f ms (%.4fx the yardstick, target "
                    "<= 5 ms), another sheet saved median %.3f ms (%.4fx) | yardstick (read and compare the "
                    "stored text) median %.1f ms\n",
                    a.unchanged.median, a.unchanged.median / a.yardstick.median, a.other_saved.median,
                    a.other_saved.median / a.yardstick.median, a.yardstick.median);
        std::fflush(stdout);
    }
    if (only.isEmpty() || only == QLatin1String("list")) {
        const QString md = sheet_with_probe(1024 * 1024);
        const WithStock typed = type_in_turn_with_stock(md, keys, list_probe, list_keys);
        print_row("Return in a list, 1 MB", typed.ours, typed.stock);
    }
    if (only.isEmpty() || only == QLatin1String("find")) {
        const QString md = sheet_with_probe(1024 * 1024);
        const FindRow r = type_in_host_with_find(md, keys, text_probe, typing, QStringLiteral("sheet"));
        std::printf("  (find bar: %lld visible matches highlighted)\n", qlonglong(r.highlighted));
        print_row("typing 1 MB, find bar", r.open, r.stock);
        std::printf("%-22s the same view with the find bar closed: median %.2f ms, p95 %.2f ms, CPU median %.2f ms | "
                    "find bar open / closed: median %.2fx, p95 %.2fx, CPU median %.2fx (target <= 1.5x)\n",
                    "", r.closed.median, r.closed.p95, r.closed.cpu_median, r.open.median / r.closed.median,
                    r.open.p95 / r.closed.p95, r.open.cpu_median / r.closed.cpu_median);
        std::fflush(stdout);
    }
    if (only.isEmpty()) {
        const Row &r100k = rows[0], &r1m = rows[1], &r10m = rows[2];
        std::printf("targets: 1 MB median <= 2x stock (%.2fx), 1 MB p95 <= 3x stock (%.2fx), "
                    "ours 10 MB median <= 1.5x ours 100 KB (%.2fx)\n",
                    r1m.ours.median / r1m.stock.median, r1m.ours.p95 / r1m.stock.p95,
                    r10m.ours.median / r100k.ours.median);
        std::printf("by CPU time: 1 MB %.2fx stock; ours 10 MB / 100 KB %.2fx\n",
                    r1m.ours.cpu_median / r1m.stock.cpu_median, r10m.ours.cpu_median / r100k.ours.cpu_median);
    }
    return 0;
}
