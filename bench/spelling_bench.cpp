// The spelling marks of the shown text, drawn again (what runs a moment
// after each key with Check Spelling While Typing on), in one paragraph of
// about 2 MB of plain words against the same words in lines of 80 or so
// characters (the yardstick): the paragraph's shown part is read, not all
// of it (the whole paragraph was read and every misspelt word in it marked,
// holding the window for seconds after each key). Each row prints the GUI
// thread's CPU of a redraw of the marks, best of a few, the marks made and
// the ratio (target: at most 2x). The words: a British sheet read with the
// American dictionary, so one word in eight is marked.
//
// `spelling_bench WORDS` sets the paragraph's size in words (300000).

#include "widget_bench.h"

#include "editor/wm_spell_checker.h"
#include "format_corpus.h"
#include "store/wm_options.h"

#include <QRandomGenerator>

#include <cstdio>

namespace {

QString words(int count, bool lines)
{
    static const QStringList kWords = {"harbour", "quiet",   "walls",   "river",
                                       "town",    "morning", "squares", "white"};
    QRandomGenerator random(1);
    QString out;
    qsizetype line = 0;
    for (int i = 0; i < count; ++i) {
        const QString &w = kWords.at(int(random.bounded(quint32(kWords.size()))));
        if (i > 0) {
            const bool cut = lines && line + w.size() + 1 > 80;
            out += cut ? u'\n' : u' ';
            line = cut ? 0 : line + 1;
        }
        out += w;
        line += w.size();
    }
    return out;
}

struct Row
{
    double ms = 0;
    qsizetype marks = 0;
};

Row redraw(const QString &md)
{
    BoundEditor bound(md);
    wm_Editor &editor = bound.editor;
    editor.set_continuous_spell_checking(true);
    Row row;
    row.ms = format_corpus::best_ms([&] { editor.refresh_spelling(); }, 3);
    row.marks = editor.misspelt().size();
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    WidgetBenchApp app(argc, argv);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 300000;
    wm_Options::shared_options()->set_spelling_language(QStringLiteral("en_US"));
    if (!wm_SpellChecker::shared_checker()->available()) {
        std::printf("no American English dictionary installed (hunspell-en-us)\n");
        return 1;
    }
    const QString long_para = words(count, false), short_lines = words(count, true);
    const Row one = redraw(long_para), lines = redraw(short_lines);
    std::printf(
        "spelling marks of the shown text, %d words (%.1f MB): one paragraph %.1f ms, %lld marks | lines of "
        "80 %.1f ms, %lld marks | ratio %.2fx (target <= 2x)\n",
        count, double(long_para.size()) / 1e6, one.ms, static_cast<long long>(one.marks), lines.ms,
        static_cast<long long>(lines.marks), one.ms / lines.ms);
    return 0;
}
