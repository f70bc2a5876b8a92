// Replace All in one long paragraph, then its Undo and Redo, in the editor's
// host view (900 x 800, shown) with the find bar open: a single line of
// words (65,000 characters by default, as pasted) where "i" is replaced by
// "X" some 10,000 times. The yardstick, measured in the same run, is one edit
// of that paragraph: the first match alone replaced (and taken back) from
// the bar's own Replace, which renders the paragraph once. Each row prints
// the GUI thread's time and CPU, how many times the document changed, and
// the ratio to the yardstick. Then the same in a paragraph of as many
// characters with every other word bold (thousands of looks and hidden
// markers, which the matches' attributes are read from), each of its rows
// compared with the plain paragraph's (the goal: at most 2x).
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/replace_all_bench [CHARS] [matchwise]
// "matchwise" replaces match by match, as the find bar does for a view that
// offers no replacement of many ranges at once (slow: minutes at 65,000
// characters; try 8000).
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

void print(const char *label, const Timed &t, const Timed &yardstick, const char *against = "the yardstick")
{
    std::printf("%-12s %9.1f ms (CPU %9.1f ms), %5d document changes | ratio %7.1fx %s\n", label, t.ms, t.cpu,
                t.changes, t.ms / yardstick.ms, against);
}

struct Rows
{
    Timed one, all, undo, redo;
    int replaced = 0;
    bool given_back = false, made_again = false;
};

Rows replace_in(const QString &line, bool matchwise)
{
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
    bar->set_find_string(QString());
    bar->set_replace_string(QString());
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

    Rows rows;
    // The yardstick: one match replaced and given back.
    e->set_selected_range({0, 0});
    bar->find_next();
    rows.one = timed(doc, [&] { bar->replace(); });
    view.undo();
    QApplication::processEvents();

    rows.all = timed(doc, [&] { rows.replaced = bar->replace_all(); });
    rows.undo = timed(doc, [&] { view.undo(); });
    rows.given_back = e->storage()->full_string() == line;
    rows.redo = timed(doc, [&] { view.redo(); });
    rows.made_again = !e->storage()->full_string().contains(QLatin1Char('i'));
    view.close_find_bar();
    view.editor()->set_sheet(nullptr);
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const qsizetype chars = argc > 1 ? std::max(1000, atoi(argv[1])) : 65000;
    const bool matchwise = argc > 2 && QLatin1String(argv[2]) == QLatin1String("matchwise");

    const QString plain_line = words_line(chars, false);
    const Rows plain = replace_in(plain_line, matchwise);
    std::printf("one paragraph of %lld characters, %d matches of \"i\" replaced by \"X\"%s\n",
                (long long)plain_line.size(), plain.replaced, matchwise ? " match by match" : "");
    print("yardstick", plain.one, plain.one);
    print("Replace All", plain.all, plain.one);
    print("Undo", plain.undo, plain.one);
    print("Redo", plain.redo, plain.one);
    std::printf("Undo gave the text back: %s; Redo replaced again: %s\n", plain.given_back ? "yes" : "NO",
                plain.made_again ? "yes" : "NO");
    if (matchwise)
        return plain.given_back && plain.made_again ? 0 : 1;

    const QString styled_line = words_line(chars, true);
    const Rows styled = replace_in(styled_line, false);
    std::printf("\none paragraph of %lld characters, every other word bold: %d matches replaced (those in bold too)\n",
                (long long)styled_line.size(), styled.replaced);
    // How much more one edit of it costs than one of plain prose: each
    // stretch Replace All writes renders the paragraph again.
    print("yardstick", styled.one, plain.one, "plain prose's");
    print("Replace All", styled.all, plain.all, "plain prose's");
    print("Undo", styled.undo, plain.undo, "plain prose's");
    print("Redo", styled.redo, plain.redo, "plain prose's");
    std::printf("Undo gave the text back: %s; Redo replaced again: %s\n", styled.given_back ? "yes" : "NO",
                styled.made_again ? "yes" : "NO");
    return plain.given_back && plain.made_again && styled.given_back && styled.made_again ? 0 : 1;
}
