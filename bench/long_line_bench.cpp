// One very long paragraph opened in the editor's storage and layout, against
// the same characters in short paragraphs (lines of 80 characters): the
// sheet stored and its top shown (its first screen laid out and painted: the
// long paragraph is laid out whole, the short ones only as far as shown). Each
// case runs in a child process of its own, so its memory is its own; the
// row prints the memory at the peak and after (above the child's memory
// before it began), in bytes a character, the time, in ns a character, and
// the time of painting the first screen again, in ms, and the ratios of the long paragraph to the short ones (target: at most
// 2x each).
//
// Shapes: words (a plain text of one line), and `*`, `_` and backquotes
// each escaped (a Markdown line kept as plain text: every character has a
// hidden marker and a format of its own). Qt kept a laid-out block's
// glyphs and each character's break rules for as long as the block was
// shown; the peak, while a long paragraph is laid out whole, is still
// above the short paragraphs' (its every character shaped at once).
//
// `long_line_bench SHAPE CHARS` runs the long paragraph of one case in this
// process (for valgrind --tool=massif or callgrind).
//
// The key rows: a letter typed at the end and in the middle of the long
// paragraph in the main editor (900 x 800, shown), each taken back with
// Edit > Undo, against the same keys in the same text cut into lines of 80
// characters (the yardstick). Shapes: words (1 MB), prose (1 MB: words
// with bold, slanted, code and links), formatted prose (1 MB: a word in
// three bold, the next slanted), the escapes above, and a line of `*_``
// marks as pasted. Each row prints
// the GUI thread's CPU of a key and of its Undo, and how many blocks each
// laid out, and how many characters the storage handed out an action (the
// paragraph read once: about as many as it holds). `long_line_bench key
// [SHAPE [CHARS]]` runs the key rows alone,
// `long_line_bench key-case SHAPE CHARS [short]` one case here (for perf,
// or valgrind --tool=callgrind --collect-atstart=no, which counts the keys
// and Undos alone).
//
// The show rows: a sheet of one long paragraph bound in the main editor
// (900 x 800, shown) and its first screen painted, against the same
// characters in lines of 80 or so (the yardstick). Shapes: `![lnk:a `
// 200,000 times (1.6 MB the renderer keeps as plain text), `![[]()` 160,000
// times (960 KB) and 2 MB of plain words. Each row prints the GUI thread's
// CPU of the show (what holds the window before control returns to it) and
// the heap it kept a character once its lines are all set, and their
// ratios; then the CPU of the steps that set the rest of the paragraph's
// lines after, all of them and the longest one (each a hold of the window).
// `long_line_bench show [SHAPE]` runs them alone, `long_line_bench
// show-case SHAPE [short]` one case here (for callgrind or perf).
//
// The sheet rows: a sheet of N empty paragraphs (N line breaks, 1 M and
// 5 M) bound in the main editor (900 x 800, shown), a line break typed
// (Return, the first change there), a letter typed, taken back with
// Backspace, the line break taken back and another taken with Backspaces,
// at the end of the sheet and in its middle, against the same in a sheet of
// N / 1000 (the yardstick). Each row prints the GUI thread's CPU of each
// key, the blocks they laid out and the characters the storage handed out,
// and the ratios, and the ratios of the keys among 5 M to those among 1 M
// (target: about 1). `long_line_bench sheet [N]` runs them alone,
// `long_line_bench sheet-case N` one case here (for perf, or valgrind
// --tool=callgrind --instr-atstart=no --collect-atstart=no, which counts
// the keys alone). `XDG_DATA_HOME=DIR long_line_bench library N` writes a
// sheet of N line breaks into the app's library there, to measure the app
// on it.
//
// The relay rows: a letter typed in the middle of a paragraph of a million
// characters (words, or a run of marks with no break), its lines found from
// those it had (wm_LayoutManager::relaid_lines()) against a layout of the
// whole paragraph (the yardstick). `long_line_bench relay [CHARS [SHAPE]]` runs them
// alone (under callgrind --collect-atstart=no, the relays alone are counted).
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "keystroke_timing.h"
#include "widget_bench.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <functional>
#include <string>

#include <malloc.h>
#include <valgrind/callgrind.h>

namespace {

// The resident memory now and at its peak, in bytes.
struct Resident
{
    qint64 now = 0, peak = 0;
};

Resident resident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    Resident r;
    if (!status.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kb = [&line](const char *key) {
            return line.startsWith(key) ? line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024
                                        : -1;
        };
        if (const qint64 v = kb("VmRSS:"); v >= 0)
            r.now = v;
        if (const qint64 v = kb("VmHWM:"); v >= 0)
            r.peak = v;
    }
    return r;
}

// The word i of formatted prose: one in three bold, the next slanted, the
// next plain (a writer's marks every few words); its characters shown
// counted into shown.
QString formatted_word(quint32 seed, qsizetype i, qsizetype &shown)
{
    static const char *const words[] = {"river", "quiet", "light", "harbour", "town"};
    const QString w = QString::fromLatin1(words[(seed >> 16) % 5]);
    shown += w.size() + 1;
    if (i % 3 == 0)
        return QStringLiteral("**") + w + QStringLiteral("** ");
    if (i % 3 == 1)
        return u'*' + w + QStringLiteral("* ");
    return w + u' ';
}

// The Markdown of chars displayed characters of shape, in one line or in
// lines of 80 characters.
QString markdown(const QString &shape, qsizetype chars, bool short_lines)
{
    QString md;
    md.reserve(chars * 2 + chars / 40);
    quint32 seed = 12345;
    qsizetype shown = 0, words_made = 0;
    while (shown < chars) {
        seed = seed * 1103515245u + 12345u;
        if (shape == QStringLiteral("words")) {
            static const char *const words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet ", "elit ", "sed ", "do "};
            const QString w = QString::fromLatin1(words[(seed >> 16) % 8]);
            md += w;
            shown += w.size();
        } else if (shape == QStringLiteral("prose")) {
            static const char *const words[] = {"lorem ", "**ipsum** ", "dolor ", "*sit* ", "`amet` ", "elit ",
                                                "[sed](https://example.org) ", "do "};
            const QString w = QString::fromLatin1(words[(seed >> 16) % 8]);
            md += w;
            shown += w.size();
        } else if (shape == QStringLiteral("formatted")) {
            md += formatted_word(seed, words_made++, shown);
        } else if (shape == QStringLiteral("stars")) {
            md += QStringLiteral("*_`").at(int(shown % 3));
            ++shown;
        } else {
            md += u'\\';
            md += QStringLiteral("*_`").at(int((seed >> 16) % 3));
            ++shown;
        }
        if (short_lines && shown / 80 != (shown - 1) / 80 && shown < chars) {
            md += u'\n';
            ++shown;
        }
    }
    return md;
}

void ask_size(wm_LayoutManager *layout)
{
    const QSizeF size = layout->documentSize();
    if (size.isEmpty())
        std::fprintf(stderr, "the sheet takes no space\n");
}

// One case in this process: prints "ns bytes-at-peak bytes-after" a character.
int run_case(const QString &shape, qsizetype chars, bool short_lines)
{
    const QString md = markdown(shape, chars, short_lines);
    const Resident before = resident();
    QElapsedTimer clock;
    clock.start();
    {
        wm_TextStorage storage;
        storage.document()->setTextWidth(700);
        storage.set_full_string(md);
        storage.finish_rendering();
        // As a view shows the sheet's top: its size asked for, its first
        // screen laid out and painted (a long paragraph is laid out whole).
        ask_size(storage.layout_manager());
        QImage image(700, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, 0, 700, 800);
        storage.layout_manager()->draw(&painter, context);
        painter.end();
        const double ns = double(clock.nsecsElapsed());
        const Resident after = resident();
        // The first screen painted again (a scroll, a blink of the caret).
        clock.restart();
        QPainter again(&image);
        storage.layout_manager()->draw(&again, context);
        again.end();
        const double repaint_ms = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%.1f %.1f %.1f %.2f\n", ns / double(chars), double(after.peak - before.now) / double(chars),
                    double(after.now - before.now) / double(chars), repaint_ms);
    }
    return 0;
}

struct Figures
{
    double ns = 0, peak = 0, after = 0, repaint_ms = 0;
};

Figures child(const char *self, const QString &shape, qsizetype chars, bool short_lines)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self),
            {shape, QString::number(chars), short_lines ? QStringLiteral("short") : QStringLiteral("long")});
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4) {
        std::printf("the case %s %lld did not finish: %s\n", qPrintable(shape), static_cast<long long>(chars),
                    p.readAllStandardError().constData());
        return {};
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()};
}

// The long Markdown of shape cut into lines of 80 characters or so: after
// a space in words and prose, between two escapes, anywhere in marks.
QString cut_lines(const QString &md, const QString &shape)
{
    QString out;
    out.reserve(md.size() + md.size() / 64);
    qsizetype line = 0;
    for (qsizetype i = 0; i < md.size(); ++i) {
        out += md.at(i);
        ++line;
        const bool cut_here = shape == QStringLiteral("escaped")                                     ? (i % 2 == 1)
                              : shape == QStringLiteral("stars") || shape == QStringLiteral("brackets") ? true
                                                                                                         : md.at(i) == u' ';
        if (line >= 80 && cut_here && i + 1 < md.size()) {
            out += u'\n';
            line = 0;
        }
    }
    return out;
}

// One key case in this process: a letter typed at the end and in the
// middle of the text, each undone; prints the GUI thread's CPU of each key
// and Undo in ms ("end-key end-undo middle-key middle-undo") and the blocks
// laid out by the four of them.
int run_key_case(const QString &shape, qsizetype chars, bool short_lines)
{
    wm_BenchLibrary library;
    QString md = markdown(shape, chars, false);
    if (short_lines)
        md = cut_lines(md, shape);
    BoundEditor bound(md);
    wm_Editor &editor = bound.editor;
    editor.setFocus();
    QApplication::processEvents();
    editor.viewport()->repaint();
    wm_TextStorage *storage = editor.storage();
    const QString before = storage->full_string();
    const qsizetype len = storage->length();
    // In the middle, between two escapes (an even place), not inside one.
    const qsizetype places[] = {len, (len / 2) & ~qsizetype(1)};
    const qint64 layouts = storage->layout_manager()->layout_count();
    qint64 read = 0; // by the actions alone, not the check of the text after them
    double ms[4] = {};
    int i = 0;
    for (const qsizetype at : places) {
        editor.set_selected_range(wm_Range(at, 0));
        editor.break_undo_coalescing();
        QApplication::processEvents();
        editor.viewport()->repaint();
        for (const bool undo : {false, true}) {
            const double start = keystroke_timing::thread_cpu_ms();
            const qint64 read_before = storage->chars_read();
            CALLGRIND_TOGGLE_COLLECT;
            if (undo)
                editor.edit_undo();
            else
                QTest::keyClick(&editor, Qt::Key_X);
            QApplication::processEvents();
            editor.viewport()->repaint();
            CALLGRIND_TOGGLE_COLLECT;
            ms[i++] = keystroke_timing::thread_cpu_ms() - start;
            read += storage->chars_read() - read_before;
        }
        if (storage->full_string() != before)
            std::fprintf(stderr, "the Undo at %lld did not give the text back\n", static_cast<long long>(at));
    }
    std::printf("%.1f %.1f %.1f %.1f %lld %lld\n", ms[0], ms[1], ms[2], ms[3],
                static_cast<long long>(storage->layout_manager()->layout_count() - layouts),
                static_cast<long long>(read / 4));
    return 0;
}

struct KeyFigures
{
    double ms[4] = {};
    qint64 layouts = 0;
    qint64 read = 0; // characters the storage handed out, a key or Undo
    bool ok = false;
};

// Runs this program with args in a child and answers the figures it
// printed, empty (the failure told) unless there are count of them; what
// the child told on its error output containing warning is passed on.
QList<QByteArray> child_figures(const char *self, const QStringList &args, qsizetype count, const char *warning)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self), args);
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    const QByteArray err = p.readAllStandardError();
    if (f.size() != count) {
        std::printf("the case %s did not finish: %s\n", qPrintable(args.join(u' ')), err.constData());
        return {};
    }
    if (err.contains(warning))
        std::printf("%s", err.constData());
    return f;
}

KeyFigures key_child(const char *self, const QString &shape, qsizetype chars, bool short_lines)
{
    QStringList args{QStringLiteral("key-case"), shape, QString::number(chars)};
    if (short_lines)
        args << QStringLiteral("short");
    const QList<QByteArray> f = child_figures(self, args, 6, "did not give");
    KeyFigures out;
    if (f.isEmpty())
        return out;
    for (int i = 0; i < 4; ++i)
        out.ms[i] = f[i].toDouble();
    out.layouts = f[4].toLongLong();
    out.read = f[5].toLongLong();
    out.ok = true;
    return out;
}

void key_rows(const char *self, const QString &only, qsizetype chars)
{
    for (const char *shape : {"words", "prose", "formatted", "escaped", "stars"}) {
        if (!only.isEmpty() && only != QLatin1String(shape))
            continue;
        const KeyFigures l = key_child(self, QString::fromLatin1(shape), chars, false);
        const KeyFigures s = key_child(self, QString::fromLatin1(shape), chars, true);
        if (!l.ok || !s.ok)
            continue;
        const auto ratio = [](double a, double b) { return a / std::max(0.1, b); };
        std::printf("key, %s, %lld characters in one paragraph: end key %.0f ms, Undo %.0f ms, middle key %.0f ms, "
                    "Undo %.0f ms, %lld blocks laid out, %lld characters read an action; in lines of 80: %.1f, "
                    "%.1f, %.1f, %.1f ms, %lld blocks, %lld characters; ratios %.0f %.0f %.0f %.0f; characters read "
                    "%.2f a character of the paragraph (target <= 1)\n",
                    shape, static_cast<long long>(chars), l.ms[0], l.ms[1], l.ms[2], l.ms[3],
                    static_cast<long long>(l.layouts), static_cast<long long>(l.read), s.ms[0], s.ms[1], s.ms[2],
                    s.ms[3], static_cast<long long>(s.layouts), static_cast<long long>(s.read),
                    ratio(l.ms[0], s.ms[0]), ratio(l.ms[1], s.ms[1]), ratio(l.ms[2], s.ms[2]),
                    ratio(l.ms[3], s.ms[3]), double(l.read) / double(std::max<qsizetype>(1, chars)));
        std::fflush(stdout);
    }
}

// One sheet case in this process: prints the GUI thread's CPU in ms of the
// Return, the letter and the three Backspaces at the end, then the same in
// the middle, and the blocks laid out and characters read by all ten.
constexpr int kSheetKeys = 5;

int run_sheet_case(qsizetype breaks)
{
    wm_BenchLibrary library;
    BoundEditor bound(QString(breaks, u'\n'));
    wm_Editor &editor = bound.editor;
    editor.setFocus();
    QApplication::processEvents();
    editor.viewport()->repaint();
    wm_TextStorage *storage = editor.storage();
    const qsizetype len = storage->length();
    const qint64 layouts = storage->layout_manager()->layout_count();
    const qint64 read = storage->chars_read();
    double ms[2 * kSheetKeys] = {};
    int i = 0;
    // Under valgrind --instr-atstart=no the sheet is made at full speed
    // (instrumented, making a million paragraphs took many minutes).
    CALLGRIND_START_INSTRUMENTATION;
    for (const qsizetype at : {len, len / 2}) {
        editor.set_selected_range(wm_Range(at, 0));
        editor.break_undo_coalescing();
        QApplication::processEvents();
        editor.viewport()->repaint();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_X, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace}) {
            const double start = keystroke_timing::thread_cpu_ms();
            CALLGRIND_TOGGLE_COLLECT;
            QTest::keyClick(&editor, key);
            QApplication::processEvents();
            editor.viewport()->repaint();
            CALLGRIND_TOGGLE_COLLECT;
            ms[i++] = keystroke_timing::thread_cpu_ms() - start;
        }
    }
    if (storage->length() != len - 2)
        std::fprintf(stderr, "the sheet holds %lld characters, not %lld\n", static_cast<long long>(storage->length()),
                     static_cast<long long>(len - 2));
    for (const double m : ms)
        std::printf("%.2f ", m);
    std::printf("%lld %lld\n", static_cast<long long>(storage->layout_manager()->layout_count() - layouts),
                static_cast<long long>(storage->chars_read() - read));
    return 0;
}

struct SheetFigures
{
    double ms[2 * kSheetKeys] = {};
    qint64 layouts = 0, read = 0;
    bool ok = false;
};

SheetFigures sheet_child(const char *self, qsizetype breaks)
{
    const QList<QByteArray> f = child_figures(self, {QStringLiteral("sheet-case"), QString::number(breaks)},
                                              2 * kSheetKeys + 2, "the sheet holds");
    SheetFigures out;
    if (f.isEmpty())
        return out;
    for (int i = 0; i < 2 * kSheetKeys; ++i)
        out.ms[i] = f[i].toDouble();
    out.layouts = f[2 * kSheetKeys].toLongLong();
    out.read = f[2 * kSheetKeys + 1].toLongLong();
    out.ok = true;
    return out;
}

void sheet_rows(const char *self, qsizetype only)
{
    // The keys among 1 M paragraphs, for the ratios of those among 5 M
    // (target: flat, about 1).
    SheetFigures million;
    for (const qsizetype breaks : {qsizetype(1'000'000), qsizetype(5'000'000)}) {
        if (only > 0 && only != breaks)
            continue;
        const SheetFigures l = sheet_child(self, breaks);
        const SheetFigures s = sheet_child(self, breaks / 1000);
        if (breaks == 1'000'000)
            million = l;
        if (!l.ok || !s.ok)
            continue;
        const auto ratio = [](double a, double b) { return a / std::max(0.1, b); };
        const auto keys = [](const double *ms) {
            QByteArray out;
            for (int k = 0; k < kSheetKeys; ++k)
                out += QByteArray::number(ms[k], 'f', 2) + (k + 1 < kSheetKeys ? ", " : "");
            return out;
        };
        QByteArray ratios;
        for (int k = 0; k < 2 * kSheetKeys; ++k)
            ratios += ' ' + QByteArray::number(ratio(l.ms[k], s.ms[k]), 'f', 1);
        std::printf("sheet, %lld empty paragraphs (Return, a letter, Backspace, Backspace (the line break), "
                    "Backspace (a line break)): at the end %s ms; in the middle %s ms; %lld blocks laid out, %lld "
                    "characters read; among %lld: %s; %s ms, %lld blocks, %lld characters; ratios%s\n",
                    static_cast<long long>(breaks), keys(l.ms).constData(), keys(l.ms + kSheetKeys).constData(),
                    static_cast<long long>(l.layouts), static_cast<long long>(l.read),
                    static_cast<long long>(breaks / 1000), keys(s.ms).constData(),
                    keys(s.ms + kSheetKeys).constData(), static_cast<long long>(s.layouts),
                    static_cast<long long>(s.read), ratios.constData());
        if (breaks == 5'000'000 && million.ok) {
            QByteArray growth;
            for (int k = 0; k < 2 * kSheetKeys; ++k)
                growth += ' ' + QByteArray::number(ratio(l.ms[k], million.ms[k]), 'f', 1);
            std::printf("sheet, the same keys among 5 M paragraphs against 1 M: ratios%s (target: about 1)\n",
                        growth.constData());
        }
        std::fflush(stdout);
    }
}

// The move rows: in a paragraph of a million characters of words in the
// main editor (900 x 800, shown), a letter typed in its middle (after it
// the paragraph keeps its own lines), then the caret moved, each move
// right after a letter typed: a click three lines above, Down, Right, and
// Edit > Undo taking the caret back from 700 characters on; against a letter typed in the middle of the same words in
// lines of 80 (the yardstick, a key within a frame). Each row prints the
// GUI thread's CPU of each move, the times the kept lines were given up
// and the blocks laid out by the moves and keys, and the moves' ratios to the
// yardstick's key. `long_line_bench move [CHARS]` runs them alone,
// `long_line_bench move-case CHARS [short]` one case here (for perf, or
// valgrind --tool=callgrind --collect-atstart=no, which counts the moves).
constexpr int kMoves = 4;

int run_move_case(qsizetype chars, bool short_lines)
{
    wm_BenchLibrary library;
    QString md = markdown(QStringLiteral("words"), chars, false);
    if (short_lines)
        md = cut_lines(md, QStringLiteral("words"));
    BoundEditor bound(md);
    wm_Editor &editor = bound.editor;
    editor.setFocus();
    QApplication::processEvents();
    wm_LayoutManager *layout = editor.storage()->layout_manager();
    layout->finish_layout_steps();
    const qsizetype middle = editor.storage()->length() / 2;
    editor.set_selected_range(wm_Range(middle, 0));
    QApplication::processEvents();
    editor.viewport()->repaint();
    const auto timed = [&](const std::function<void()> &action) {
        const double start = keystroke_timing::thread_cpu_ms();
        CALLGRIND_TOGGLE_COLLECT;
        action();
        QApplication::processEvents();
        editor.viewport()->repaint();
        CALLGRIND_TOGGLE_COLLECT;
        return keystroke_timing::thread_cpu_ms() - start;
    };
    const double key_ms = timed([&] { QTest::keyClick(&editor, Qt::Key_X); });
    const qint64 given_up = layout->kept_lines_given_up(), layouts = layout->layout_count();
    // Each move comes right after a letter typed (not timed): the
    // paragraph keeps its lines then.
    const auto after_a_key = [&] {
        layout->finish_layout_steps();
        editor.break_undo_coalescing();
        QTest::keyClick(&editor, Qt::Key_X);
        QApplication::processEvents();
        editor.viewport()->repaint();
    };
    double ms[kMoves] = {};
    after_a_key();
    ms[0] = timed([&] {
        const QRectF caret = editor.platform_caret_rect();
        const QPointF at = editor.content_to_viewport(caret.center() - QPointF(0, 3 * caret.height()));
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, at.toPoint());
    });
    after_a_key();
    ms[1] = timed([&] { QTest::keyClick(&editor, Qt::Key_Down); });
    after_a_key();
    ms[2] = timed([&] { QTest::keyClick(&editor, Qt::Key_Right); });
    after_a_key();
    const qsizetype typed = editor.selected_range().location - 1;
    editor.set_selected_range(wm_Range(typed + 700, 0));
    QApplication::processEvents();
    ms[3] = timed([&] { editor.edit_undo(); });
    if (editor.selected_range().location != typed)
        std::fprintf(stderr, "the Undo left the caret at %lld, not %lld\n",
                     static_cast<long long>(editor.selected_range().location), static_cast<long long>(typed));
    std::printf("%.2f %.2f %.2f %.2f %.2f %lld %lld\n", key_ms, ms[0], ms[1], ms[2], ms[3],
                static_cast<long long>(layout->kept_lines_given_up() - given_up),
                static_cast<long long>(layout->layout_count() - layouts));
    return 0;
}

void move_rows(const char *self, qsizetype chars)
{
    QStringList args{QStringLiteral("move-case"), QString::number(chars)};
    const QList<QByteArray> l = child_figures(self, args, kMoves + 3, "the Undo left");
    const QList<QByteArray> s = child_figures(self, args << QStringLiteral("short"), kMoves + 3, "the Undo left");
    if (l.isEmpty() || s.isEmpty())
        return;
    const double yardstick = std::max(0.1, s[0].toDouble());
    std::printf("move, words, %lld characters in one paragraph just typed in: click %.1f ms, Down %.1f ms, Right "
                "%.1f ms, Undo taking the caret back %.1f ms; kept lines given up %lld times, %lld blocks laid out; "
                "a key in lines of 80: %.1f ms; ratios %.1f %.1f %.1f %.1f (target: about 1)\n",
                static_cast<long long>(chars), l[1].toDouble(), l[2].toDouble(), l[3].toDouble(), l[4].toDouble(),
                l[5].toLongLong(), l[6].toLongLong(), s[0].toDouble(), l[1].toDouble() / yardstick,
                l[2].toDouble() / yardstick, l[3].toDouble() / yardstick, l[4].toDouble() / yardstick);
    std::fflush(stdout);
}

// The Markdown of a show row's shape: a one-line sheet as imported.
QString show_markdown(const QString &shape)
{
    if (shape == QStringLiteral("links"))
        return QStringLiteral("![lnk:a ").repeated(200'000);
    if (shape == QStringLiteral("brackets"))
        return QStringLiteral("![[]()").repeated(160'000);
    static const char *const words[] = {"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white"};
    QString md;
    md.reserve(2'100'000);
    quint32 seed = 1;
    while (md.size() < 2'000'000) {
        seed = seed * 1103515245u + 12345u;
        if (!md.isEmpty())
            md += u' ';
        md += QLatin1String(words[(seed >> 16) % 8]);
    }
    return md;
}

// Bytes the heap hands out now, those of blocks of their own (a paragraph's
// glyphs) with them.
qint64 heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// One show case in this process: the sheet bound in a shown editor and its
// first screen painted; prints the GUI thread's CPU in ms and the heap kept
// after, in bytes a character.
int run_show_case(const QString &shape, bool short_lines)
{
    wm_BenchLibrary library;
    QString md = show_markdown(shape);
    if (short_lines)
        md = cut_lines(md, shape);
    const QString guid = wm_DB::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    const wm_SheetPtr sheet = wm_Sheet::init_with_record(wm_DB::shared_db()->get_single_sheet(guid));
    wm_Editor editor;
    editor.resize(900, 800);
    editor.set_should_width(900);
    editor.show();
    editor.setFocus();
    QApplication::processEvents();
    const qint64 heap = heap_in_use();
    const double start = keystroke_timing::thread_cpu_ms();
    editor.set_sheet(sheet);
    editor.storage()->finish_rendering();
    QApplication::processEvents();
    editor.viewport()->repaint();
    const double ms = keystroke_timing::thread_cpu_ms() - start;
    // The rest of the lines, a step at a time as the event loop runs them.
    wm_LayoutManager *layout = editor.storage()->layout_manager();
    double steps_ms = 0, longest_ms = 0;
    while (layout->layout_steps_pending()) {
        const double step_start = keystroke_timing::thread_cpu_ms();
        layout->run_layout_step();
        const double step = keystroke_timing::thread_cpu_ms() - step_start;
        steps_ms += step;
        longest_ms = std::max(longest_ms, step);
    }
    const double kept = double(heap_in_use() - heap) / double(md.size());
    std::printf("%.1f %.1f %.1f %.1f\n", ms, kept, steps_ms, longest_ms);
    std::fflush(stdout);
    editor.set_sheet(nullptr);
    return 0;
}

struct ShowFigures
{
    double ms = 0, kept = 0, steps_ms = 0, longest_ms = 0;
    bool ok = false;
};

ShowFigures show_child(const char *self, const QString &shape, bool short_lines)
{
    QProcess p;
    QStringList args{QStringLiteral("show-case"), shape};
    if (short_lines)
        args << QStringLiteral("short");
    p.start(QString::fromLocal8Bit(self), args);
    p.waitForFinished(-1);
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4) {
        std::printf("the show case %s did not finish: %s\n", qPrintable(shape), p.readAllStandardError().constData());
        return {};
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), true};
}

void show_rows(const char *self, const QString &only)
{
    for (const char *shape : {"links", "brackets", "words"}) {
        if (!only.isEmpty() && only != QLatin1String(shape))
            continue;
        const ShowFigures l = show_child(self, QString::fromLatin1(shape), false);
        const ShowFigures s = show_child(self, QString::fromLatin1(shape), true);
        if (!l.ok || !s.ok)
            continue;
        std::printf("show, %s in one paragraph: %.0f ms, %.1f B kept a character; in lines of 80: %.0f ms, %.1f B; "
                    "ratios %.2f %.2f; then steps of %.0f ms in all, the longest %.1f ms (ratio %.2f)\n",
                    shape, l.ms, l.kept, s.ms, s.kept, l.ms / std::max(0.1, s.ms), l.kept / std::max(0.1, s.kept),
                    l.steps_ms, l.longest_ms, l.longest_ms / std::max(0.1, s.ms));
        std::fflush(stdout);
    }
}

// One relay row: a paragraph of chars characters of shape (words, or a
// run of `*_`` marks with no break) in a document of its own, 900 wide,
// laid out whole; then a letter typed at each of kRelayKeys places in its
// middle, the layout deferred (the edit only estimates), and its lines
// found twice: from those it had (relaid_lines()) and by a layout of the
// whole paragraph (the yardstick: what a key lays out today). Prints the
// CPU of each, the characters each laid out, and their ratios.
constexpr int kRelayKeys = 5;

void relay_row(const char *shape, qsizetype chars)
{
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    auto *lm = new wm_LayoutManager(&doc);
    doc.setDocumentLayout(lm);
    doc.setTextWidth(900);
    QString text;
    text.reserve(chars + 16);
    if (std::string(shape) == "words") {
        const char *words[] = {"harbour", "quiet", "walls", "river", "town", "morning", "squares", "white"};
        quint32 seed = 1;
        while (text.size() < chars) {
            seed = seed * 1103515245u + 12345u;
            text += QLatin1String(words[(seed >> 16) % 8]) + u' ';
        }
    } else {
        while (text.size() < chars)
            text += QStringLiteral("*_`");
    }
    QTextCursor(&doc).insertText(text);
    const QTextBlock block = doc.firstBlock();
    wm_LayoutManager::ParagraphLines lines = lm->lines_of(block);
    // The edit only estimates the paragraph: no layout of it, nor Qt's
    // placing of the cursor through one.
    lm->set_layout_deferred(true);
    lm->set_long_blocks_unasked(true);
    double relay_ms = 0, whole_ms = 0;
    qint64 relay_chars = 0, whole_chars = 0, mismatches = 0;
    for (int k = 0; k < kRelayKeys; ++k) {
        const int at = int(text.size() / 2) + 997 * k;
        QTextCursor c(&doc);
        c.setPosition(at);
        c.insertText(QStringLiteral("x"));
        const qint64 laid = lm->relaid_chars();
        double start = keystroke_timing::thread_cpu_ms();
        CALLGRIND_TOGGLE_COLLECT;
        const auto relaid = lm->relaid_lines(block, lines, at, 0, 1);
        CALLGRIND_TOGGLE_COLLECT;
        relay_ms += keystroke_timing::thread_cpu_ms() - start;
        relay_chars += lm->relaid_chars() - laid;
        start = keystroke_timing::thread_cpu_ms();
        lines = lm->lines_of(block);
        whole_ms += keystroke_timing::thread_cpu_ms() - start;
        whole_chars += block.length() - 1;
        if (!relaid || relaid->starts != lines.starts)
            ++mismatches;
    }
    std::printf(
        "relay, %s, %lld characters in one paragraph, a letter typed in its middle: lines found from "
        "those before %.2f ms and %lld characters laid out a key; the paragraph laid out whole %.1f ms "
        "and %lld characters; ratios %.4f %.5f; %lld of %d keys found other lines than the whole "
        "layout\n",
        shape, static_cast<long long>(chars), relay_ms / kRelayKeys,
        static_cast<long long>(relay_chars / kRelayKeys), whole_ms / kRelayKeys,
        static_cast<long long>(whole_chars / kRelayKeys), relay_ms / std::max(0.001, whole_ms),
        double(relay_chars) / double(std::max<qint64>(1, whole_chars)), static_cast<long long>(mismatches),
        kRelayKeys);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv); // fonts are measured
    const bool key = argc > 1 && std::string(argv[1]) == "key";
    if (argc >= 3 && std::string(argv[1]) == "show-case")
        return run_show_case(QString::fromLocal8Bit(argv[2]), argc > 3 && std::string(argv[3]) == "short");
    if (argc > 1 && std::string(argv[1]) == "show") {
        // `long_line_bench show [SHAPE]`: the show rows alone.
        show_rows(argv[0], argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "key-case")
        return run_key_case(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong(),
                            argc > 4 && std::string(argv[4]) == "short");
    if (argc > 1 && std::string(argv[1]) == "relay") {
        // `long_line_bench relay [CHARS [SHAPE]]`: the relay rows alone (for
        // callgrind --collect-atstart=no: the relays alone are counted).
        for (const char *shape : {"words", "run"})
            if (argc <= 3 || std::string(argv[3]) == shape)
                relay_row(shape, argc > 2 ? QByteArray(argv[2]).toLongLong() : qsizetype(1'000'000));
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "move-case")
        return run_move_case(QByteArray(argv[2]).toLongLong(), argc > 3 && std::string(argv[3]) == "short");
    if (argc > 1 && std::string(argv[1]) == "move") {
        // `long_line_bench move [CHARS]`: the move rows alone.
        move_rows(argv[0], argc > 2 ? QByteArray(argv[2]).toLongLong() : qsizetype(1'000'000));
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "sheet-case")
        return run_sheet_case(QByteArray(argv[2]).toLongLong());
    if (argc >= 3 && std::string(argv[1]) == "library") {
        // `XDG_DATA_HOME=DIR long_line_bench library N`: a sheet of N line
        // breaks written into the app's library there, as one synced from
        // another device (an import stops at wm_Import::kMaxLines), to
        // measure the app on it.
        QCoreApplication::setApplicationName(QStringLiteral("Lumra"));
        QCoreApplication::setOrganizationName(QStringLiteral("lumra"));
        const QString guid = wm_DB::shared_db()->new_sheet_with_group(
            "0", false, 0, "", QString(QByteArray(argv[2]).toLongLong(), u'\n'), false);
        std::printf("%s\n", qPrintable(guid));
        return guid.isEmpty() ? 1 : 0;
    }
    if (argc > 1 && std::string(argv[1]) == "sheet") {
        // `long_line_bench sheet [N]`: the sheet rows alone.
        sheet_rows(argv[0], argc > 2 ? QByteArray(argv[2]).toLongLong() : 0);
        return 0;
    }
    if (key) {
        // `long_line_bench key [SHAPE [CHARS]]`: the key rows alone.
        key_rows(argv[0], argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(),
                 argc > 3 ? QByteArray(argv[3]).toLongLong() : qsizetype(1'000'000));
        return 0;
    }
    if (argc >= 3)
        return run_case(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toLongLong(),
                        argc > 3 && std::string(argv[3]) == "short");
    for (const char *shape : {"words", "escaped"}) {
        for (const qsizetype chars : {qsizetype(200'000), qsizetype(2'000'000)}) {
            const Figures l = child(argv[0], QString::fromLatin1(shape), chars, false);
            const Figures s = child(argv[0], QString::fromLatin1(shape), chars, true);
            std::printf("%s, %lld characters in one paragraph: %.0f ns, %.0f B at the peak, %.0f B after a character, "
                        "painted again in %.1f ms; in lines of 80: %.0f ns, %.0f B, %.0f B, %.1f ms; ratios %.2f %.2f "
                        "%.2f %.2f (target <= 2)\n",
                        shape, static_cast<long long>(chars), l.ns, l.peak, l.after, l.repaint_ms, s.ns, s.peak,
                        s.after, s.repaint_ms, l.ns / s.ns, l.peak / s.peak, l.after / s.after,
                        l.repaint_ms / s.repaint_ms);
            std::fflush(stdout);
        }
    }
    key_rows(argv[0], QString(), 1'000'000);
    move_rows(argv[0], 1'000'000);
    show_rows(argv[0], QString());
    sheet_rows(argv[0], 0);
    for (const char *shape : {"words", "run"})
        relay_row(shape, 1'000'000);
    return 0;
}
