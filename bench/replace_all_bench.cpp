// Replace All in one long paragraph, then its Undo and Redo, in the editor's
// host view (900 x 800, shown) with the find bar open: a single line of
// words (65,000 characters by default, as pasted) where "i" is replaced by
// "X" some 7,000 times. The yardstick, measured in the same run, is one edit
// of that paragraph: the first match alone replaced (and taken back) from
// the bar's own Replace, which renders the paragraph once. Each row prints
// the GUI thread's time and CPU, how many times the document changed, and
// the ratio to the yardstick.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/replace_all_bench [CHARS] [matchwise|styled]
// "matchwise" replaces match by match, as the find bar does for a view that
// offers no replacement of many ranges at once (slow: minutes at 65,000
// characters; try 8000); "styled" makes every other word bold (a paragraph
// of thousands of looks, which the characters' attributes are read from).
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"
#include "format/wm_text_storage.h"
#include "keystroke_timing.h"
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextDocument>

#include <cstdio>
#include <functional>

namespace {

using keystroke_timing::thread_cpu_ms;

struct Timed
{
    double ms = 0, cpu = 0;
    int changes = 0;
};

Timed timed(QTextDocument *doc, const std::function<void()> &step)
{
    int changes = 0;
    const auto counting = QObject::connect(doc, &QTextDocument::contentsChange, [&] { ++changes; });
    QElapsedTimer t;
    t.start();
    const double cpu = thread_cpu_ms();
    step();
    QApplication::processEvents();
    Timed out{double(t.nsecsElapsed()) / 1e6, thread_cpu_ms() - cpu, changes};
    QObject::disconnect(counting);
    return out;
}

QString words_line(qsizetype chars, bool styled)
{
    static const char *const words[] = {"river", "quiet", "light", "inside", "is", "in"};
    QRandomGenerator rng(1);
    QString line;
    for (int i = 0; line.size() < chars; ++i) {
        const QString word = QLatin1String(words[rng.bounded(6)]);
        line += (styled && i % 2 ? "**" + word + "**" : word) + QLatin1Char(' ');
    }
    line.chop(1);
    return line;
}

void print(const char *label, const Timed &t, const Timed &yardstick)
{
    std::printf("%-12s %9.1f ms (CPU %9.1f ms), %5d document changes | ratio %7.1fx the yardstick\n", label, t.ms,
                t.cpu, t.changes, t.ms / yardstick.ms);
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const qsizetype chars = argc > 1 ? std::max(1000, atoi(argv[1])) : 65000;
    const bool matchwise = argc > 2 && QLatin1String(argv[2]) == QLatin1String("matchwise");
    const bool styled = argc > 2 && QLatin1String(argv[2]) == QLatin1String("styled");
    const QString line = words_line(chars, styled);

    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", line, false);
    wm_EditorView view(QRect(0, 0, 900, 800), true);
    view.place_controls();
    view.show();
    view.set_sheets({wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid))});
    wm_Editor *e = view.editor();
    e->storage()->finish_rendering();
    e->set_selected_range({0, 0});
    e->setFocus();
    view.find();
    wm_FindBar *bar = view.find_bar();
    bar->set_replace_shown(true);
    QTest::keyClicks(bar->find_field(), QStringLiteral("i"));
    QTest::keyClicks(bar->replace_field(), QStringLiteral("X"));
    if (matchwise)
        bar->set_hooks({[e](const QList<wm_Range> &r, const QStringList &t) {
                            return e->should_replace_characters_in_ranges(r, t);
                        },
                        [e](wm_Range r, const QString &t) { e->replace_characters_in_range(r, t); },
                        [e](wm_Range r) { return e->is_range_shown(r); }});
    QApplication::processEvents();
    QTextDocument *doc = e->document();

    // The yardstick: one match replaced and given back.
    e->set_selected_range({0, 0});
    bar->find_next();
    const Timed one = timed(doc, [&] { bar->replace(); });
    view.undo();
    QApplication::processEvents();

    int replaced = 0;
    const Timed all = timed(doc, [&] { replaced = bar->replace_all(); });
    const Timed undo = timed(doc, [&] { view.undo(); });
    const bool given_back = e->storage()->full_string() == line;
    const Timed redo = timed(doc, [&] { view.redo(); });
    const bool made_again = !e->storage()->full_string().contains(QLatin1Char('i'));

    std::printf("one paragraph of %lld characters, %d matches of \"i\" replaced by \"X\"%s\n", (long long)line.size(),
                replaced, matchwise ? " match by match" : styled ? ", every other word bold" : "");
    print("yardstick", one, one);
    print("Replace All", all, one);
    print("Undo", undo, one);
    print("Redo", redo, one);
    std::printf("Undo gave the text back: %s; Redo replaced again: %s\n", given_back ? "yes" : "NO",
                made_again ? "yes" : "NO");
    view.editor()->set_sheet(nullptr);
    return given_back && made_again ? 0 : 1;
}
