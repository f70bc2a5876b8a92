// The cost of inline AI regions in the main editor: the editor benchmark's
// 1 MB and 10 MB sheets (bench/editor_bench.cpp), once as they are and once
// holding 50 AI regions (45 answers waiting to be kept and 5 requests
// waiting for their answer, the animation's timer live), spread through the
// sheet. A character and Backspace are typed in turn in the middle of the
// sheet, into the sheet with regions and the one without key by key, each
// sample from the key event to the end of its repaint. Then, at
// 10 MB with the regions, placing an answer, keeping one and discarding one
// are timed against that sheet's keystroke median. Last, keeping all 200
// answers of a 1 MB sheet at once against rendering that sheet whole
// (set_full_string + finish_rendering, the cost of opening it).
// Targets: with regions the keystroke median and p95 within 1.1x of the
// same sheet without; placing, keeping and discarding each within 3x the
// 10 MB keystroke median; keeping all within 1x the render. Prints every
// figure and ratio.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/ai_bench [keystrokes]
// (AI_BENCH_ONLY=keep_all measures keeping all answers alone, and
// AI_BENCH_ONLY=place placing, keeping and discarding in the 10 MB sheet
// alone, many times over, to profile them.)
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_ai_requests.h"
#include "format/wm_text_storage.h"
#include "keystroke_timing.h"
#include "library/wm_sheet.h"
#include "store/wm_db.h"
#include "store/wm_db_sheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using keystroke_timing::sheet_with_probe;
using keystroke_timing::Stats;
using keystroke_timing::stats;
using keystroke_timing::type_keys_in_turn;

const QString k_probe = QStringLiteral("The typed-in paragraph");

QString key_of(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// The sheet with count regions at line starts spread evenly through it,
// every tenth a waiting request when waiting is set, else all answers.
QString with_regions(const QString &md, int count = 50, bool waiting = true)
{
    QString out;
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        qsizetype at = md.indexOf(QLatin1Char('\n'), md.size() * (i + 1) / (count + 1));
        if (at < 0)
            break;
        ++at;
        out += md.mid(from, at - from);
        from = at;
        const QString answer = QStringLiteral("An answer of the assistant, number %1, waiting to be kept.").arg(i);
        if (waiting && i % 10 == 5) {
            const QString ctx = wm_editor_ai::encode({QVariantMap{{"role", "user"}, {"content", "please"}}});
            out += QStringLiteral("![ait:%1?%2]\n").arg(key_of(i + 1), ctx);
        } else {
            const QString ctx = wm_editor_ai::encode({QVariantMap{{"role", "user"}, {"content", "please"}},
                                                      QVariantMap{{"role", "assistant"}, {"content", answer}}});
            out += QStringLiteral("%1\n![aic:%2?%3]\n").arg(answer, key_of(i + 1), ctx);
        }
    }
    return out + md.mid(from);
}

struct Bound
{
    wm_SheetPtr sheet;
    wm_Editor editor;
    explicit Bound(const QString &md)
    {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor.resize(900, 800);
        editor.set_should_width(900);
        editor.show();
        editor.set_sheet(sheet);
        editor.storage()->finish_rendering();
        editor.setFocus();
        // Answers are placed at once, as after a pause in typing.
        editor.set_ai_clock([] { return 4e9; });
        caret_at_probe();
    }
    ~Bound() { editor.set_sheet(nullptr); }
    void caret_at_probe()
    {
        auto cursor = editor.document()->find(k_probe);
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor.setTextCursor(cursor);
        editor.ensureCursorVisible();
        editor.viewport()->repaint();
        QApplication::processEvents();
    }
};

// Times one operation until its repaint.
template <typename Op> double timed(wm_Editor &edit, Op op)
{
    QElapsedTimer t;
    t.start();
    op();
    QApplication::processEvents();
    edit.viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Ops
{
    Stats place, keep, discard;
};

Ops region_ops(Bound &b, int rounds)
{
    std::vector<double> place, keep, discard;
    wm_Editor &e = b.editor;
    const QVariantList messages{QVariantMap{{"role", "user"}, {"content", "please"}},
                                QVariantMap{{"role", "assistant"}, {"content", "A fresh answer."}}};
    for (int i = 0; i < rounds; ++i) {
        b.caret_at_probe();
        const QString key = e.ai_commit("please", "ai_polish", "editor", QString(), QString(), false);
        QApplication::processEvents();
        place.push_back(timed(e, [&] { e.ai_got_result(key, "A fresh answer.", messages); }));
        e.refresh_editor();
        QString region;
        for (const auto &[k, rec] : e.ai_confirms())
            if (rec->cur_msg == QLatin1String("A fresh answer."))
                region = k;
        if (i % 2 == 0)
            keep.push_back(timed(e, [&] { e.ai_confirm(region, true); }));
        else
            discard.push_back(timed(e, [&] { e.ai_delete(region, true); }));
    }
    return {stats(place), stats(keep), stats(discard)};
}

// Keeping every answer of a 1 MB sheet holding 200 against rendering the
// same sheet whole; the best of a few runs of each.
void keep_all_figures(const QString &md, int runs)
{
    const QString sheet = with_regions(md, 200, false);
    double render = 1e300, keep_all = 1e300;
    std::size_t kept = 0;
    for (int run = 0; run < runs; ++run) {
        Bound b(sheet);
        wm_Editor &e = b.editor;
        QElapsedTimer t;
        t.start();
        e.storage()->set_full_string(sheet);
        e.storage()->finish_rendering();
        render = std::min(render, double(t.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
        e.refresh_editor();
        kept = e.ai_confirms().size();
        keep_all = std::min(keep_all, timed(e, [&] { e.ai_keep_all(); }));
        if (!e.ai_confirms().empty() || e.storage()->full_string().contains(QLatin1String("![aic:")))
            std::fprintf(stderr, "keep all left answers behind\n");
    }
    std::printf("keep all, %zu answers, 1 MB: %.1f ms | render %.1f ms | ratio %.2fx (target <= 1x) %s\n", kept,
                keep_all, render, keep_all / render, keep_all <= render ? "met" : "MISSED");
    std::fflush(stdout);
}

void print_typing(const char *label, const Stats &with, const Stats &without)
{
    std::printf("%-14s with 50 regions: median %.2f ms, p95 %.2f ms | without: median %.2f ms, p95 %.2f ms | "
                "ratio median %.2fx, p95 %.2fx (target <= 1.1x) | CPU median %.2f / %.2f ms (%.2fx)\n",
                label, with.median, with.p95, without.median, without.p95, with.median / without.median,
                with.p95 / without.p95, with.cpu_median, without.cpu_median, with.cpu_median / without.cpu_median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const int keys = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    Stats typing_10m;
    if (qEnvironmentVariable("AI_BENCH_ONLY") == QLatin1String("place")) {
        Bound regions(with_regions(sheet_with_probe(10 * 1024 * 1024)));
        const Ops ops = region_ops(regions, 60);
        std::printf("10 MB with regions: place median %.2f ms, keep median %.2f ms, discard median %.2f ms\n",
                    ops.place.median, ops.keep.median, ops.discard.median);
        return 0;
    }
    for (const auto &[label, bytes] : {std::pair{"typing 1 MB", qsizetype(1024 * 1024)},
                                      std::pair{"typing 10 MB", qsizetype(10 * 1024 * 1024)}}) {
        if (qEnvironmentVariable("AI_BENCH_ONLY") == QLatin1String("keep_all"))
            break;
        const QString md = sheet_with_probe(bytes);
        Stats without, with;
        {
            auto plain = std::make_unique<Bound>(md);
            Bound regions(with_regions(md));
            const std::vector<Stats> typed =
                type_keys_in_turn({&plain->editor, &regions.editor}, keys, {Qt::Key_A, Qt::Key_Backspace});
            without = typed[0];
            with = typed[1];
            // The sheet without regions goes before the regions' own figures,
            // with what its closing leaves to the event loop.
            plain.reset();
            QApplication::processEvents();
            std::printf("  (%zu answers, %zu waiting requests laid out)\n", regions.editor.ai_confirms().size(),
                        regions.editor.ai_thinkings().size());
            if (bytes > 1024 * 1024) {
                typing_10m = with;
                print_typing(label, with, without);
                const Ops ops = region_ops(regions, 10);
                const double m = typing_10m.median;
                std::printf("10 MB with regions: place median %.2f ms (%.2fx keystroke), keep median %.2f ms "
                            "(%.2fx), discard median %.2f ms (%.2fx) (target <= 3x; keystroke median %.2f ms)\n",
                            ops.place.median, ops.place.median / m, ops.keep.median, ops.keep.median / m,
                            ops.discard.median, ops.discard.median / m, m);
                continue;
            }
        }
        print_typing(label, with, without);
    }
    keep_all_figures(sheet_with_probe(1024 * 1024), 3);
    return 0;
}
