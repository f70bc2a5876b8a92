// The mind map of a 1 MB sheet (a heading and 2,000 items at levels 0 to 3
// with inline markup) in a 1200 x 800 window, in each of the five styles:
// opening to the first paint; an edit's round trip (a node's text through
// the editor until the map is repainted), median and p95; one zoom step.
// Yardstick: the same tree as QGraphicsRectItems and
// QGraphicsSimpleTextItems laid out by a plain recursion, in a QGraphicsView
// of the same size, built to its first paint. Prints every figure and ratio.
//
// Targets: open <= 2x the yardstick; round trip median <= 1x the
// yardstick's build, p95 <= 100 ms.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/mindmap_bench [edits] [style]
// (a style number 0-4 runs that style alone, for profiling). With
// MINDMAP_BENCH_COLD set, the first map opens without what the app
// measures ahead once it has started.
#include "bench_app.h"
#include "editor/wm_editor.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "keystroke_timing.h"
#include "library/wm_sheet.h"
#include "mindmap/wm_mindmap_scroll_view.h"
#include "mindmap/wm_mindmap_view.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QTextBlock>
#include <QSemaphore>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using keystroke_timing::Stats;
using keystroke_timing::stats;

const char *kStyles[] = {"logical", "standard", "timeline", "tree organisation", "organisation chart"};

QString sheet_markdown()
{
    QString md = QStringLiteral("# A map of the whole year\n\n");
    const char *marks[] = {"**%1**", "*%1*", "`%1`", "~~%1~~", "%1"};
    int level = 0;
    for (int i = 0; md.size() < 1024 * 1024 - 600; ++i) {
        // Levels 0..3, each item at most one deeper than the one before.
        level = i % 7 == 0 ? 0 : std::min(3, (i * 5 + 3) % 4 <= level + 1 ? (i * 5 + 3) % 4 : level + 1);
        QString text = QStringLiteral("Item %1 about ").arg(i) + QString::fromLatin1(marks[i % 5]).arg("things");
        while (text.size() < 480)
            text += QStringLiteral(" and more words to read");
        md += QString(level, u'\t') + QStringLiteral("- ") + text + QLatin1Char('\n');
    }
    return md;
}

// The yardstick: rectangles and plain texts, each subtree a column to the
// right of its parent.
struct PlainNode
{
    QString text;
    std::vector<PlainNode> children;
};

PlainNode plain_tree(const QString &md)
{
    PlainNode root{QStringLiteral("A map of the whole year"), {}};
    std::vector<PlainNode *> stack{&root};
    for (const QString &line : md.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("- ")))
            continue;
        const int level = int(line.indexOf(QLatin1String("- ")));
        while (int(stack.size()) > level + 1)
            stack.pop_back();
        stack.back()->children.push_back({line.mid(level + 2), {}});
        stack.push_back(&stack.back()->children.back());
    }
    return root;
}

double plain_layout(QGraphicsScene &scene, const PlainNode &n, double x, double y)
{
    auto *text = new QGraphicsSimpleTextItem(n.text.left(60));
    const QRectF r = text->boundingRect().adjusted(-10, -10, 10, 10);
    double h = 0;
    for (const PlainNode &c : n.children)
        h += plain_layout(scene, c, x + r.width() + 40, y + h);
    h = std::max(h, r.height() + 20);
    auto *box = new QGraphicsRectItem(QRectF(x, y + (h - r.height()) / 2, r.width(), r.height()));
    scene.addItem(box);
    text->setPos(x + 10, y + (h - r.height()) / 2 + 10);
    scene.addItem(text);
    return h;
}

// The build's wall time; its CPU time of this thread into *cpu.
double yardstick_build_ms(const QString &md, double *cpu)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = keystroke_timing::thread_cpu_ms();
    QGraphicsScene scene;
    plain_layout(scene, plain_tree(md), 0, 0);
    QGraphicsView view(&scene);
    view.resize(1200, 800);
    view.show();
    view.viewport()->repaint();
    *cpu = keystroke_timing::thread_cpu_ms() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

// The map window's parts without the window: the map in its scroll view.
struct Map
{
    wm_MindMapScrollView scroll;
    wm_MindMapView *view;
    Map(wm_TextStorage *ts, int style)
    {
        scroll.resize(1200, 800);
        view = new wm_MindMapView(std::make_unique<wm_MindMap>(ts, id_at(ts, 0), 0, QSet<QString>(), QSet<QString>(),
                                                               false),
                                  nullptr, nullptr, style);
        scroll.setWidget(view);
        view->apply_theme_colors();
        scroll.show();
        scroll.viewport()->repaint();
    }
    static QString id_at(wm_TextStorage *ts, qsizetype pos)
    {
        return wm_TextStorage::para_id(ts->document()->findBlock(int(pos)));
    }
};

} // namespace

int main(int argc, char **argv)
{
    wm_BenchApp app(argc, argv);
    wm_BenchLibrary library;
    const int edits = argc > 1 ? std::max(10, atoi(argv[1])) : 40;

    const QString md = sheet_markdown();
    const QString guid = wm_DB::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    wm_SheetPtr sheet = wm_Sheet::init_with_record(wm_DB::shared_db()->get_single_sheet(guid));
    wm_Editor editor;
    editor.resize(900, 800);
    editor.show();
    editor.set_sheet(sheet);
    wm_TextStorage *ts = editor.storage();
    ts->finish_rendering();
    std::printf("mind map of %.2f MB, %lld paragraphs, 1200 x 800\n", double(md.toUtf8().size()) / 1048576.0,
                qlonglong(ts->document()->blockCount()));

    // A map opens from the main window, which read the user's theme (and
    // with it the signed-in user) as it started: so does this run, before
    // anything is timed.
    wm_Colors::shared_color()->get_cur_theme();
    // After starting, the app readies the measuring of maps off the main
    // thread (a map is opened later than that takes): so does this run.
    if (!qEnvironmentVariableIsSet("MINDMAP_BENCH_COLD")) {
        QSemaphore measured;
        wm_MindMap::measure_ahead_of_first_map([&measured] { measured.release(); });
        measured.acquire();
    }

    // The yardstick, best of three (it is short).
    // On a busy machine the wall times wait for a processor too: the CPU
    // times of this thread are printed beside them.
    double yard = 1e9, yard_cpu = 1e9;
    for (int i = 0; i < 3; ++i) {
        double cpu = 0;
        yard = std::min(yard, yardstick_build_ms(md, &cpu));
        yard_cpu = std::min(yard_cpu, cpu);
    }
    std::printf("yardstick (QGraphicsView build to first paint): %.1f ms (CPU %.1f ms)\n", yard, yard_cpu);

    // The item whose text the round trip changes: the third paragraph.
    const QTextBlock item = ts->document()->findBlockByNumber(2);
    const int only_style = argc > 2 ? std::clamp(atoi(argv[2]), 0, 4) : -1;
    for (int style = 0; style < 5; ++style) {
        if (only_style >= 0 && style != only_style)
            continue;
        QElapsedTimer t;
        t.start();
        const double cpu0 = keystroke_timing::thread_cpu_ms();
        Map map(ts, style);
        const double open = double(t.nsecsElapsed()) / 1e6;
        const double open_cpu = keystroke_timing::thread_cpu_ms() - cpu0;

        // A round trip: the node's text through the editor, the sheet's
        // notification to the map, the rebuild and the repaint.
        QObject owner;
        wm_NotificationCenter::shared_center()->add_observer(
            &owner, WM_SINGLESHEET_CONTENT_EDITED_NOTIFICATION, [&](const wm_Notification &n) {
                map.view->update_para_range(n.user_info.value(QStringLiteral("replace_range")).value<wm_Range>(),
                                            n.user_info.value(QStringLiteral("delta_length")).toLongLong());
            });
        std::vector<double> ms, cpu_ms;
        for (int i = 0; i < edits; ++i) {
            const QString id = Map::id_at(ts, item.position());
            const wm_Range range(item.position(), item.length());
            const QString text = editor.get_node_text_for_para_id(id, range);
            t.start();
            const double c0 = keystroke_timing::thread_cpu_ms();
            editor.apply_mindmap_node_text(i % 2 ? text.chopped(1) : text + QLatin1Char('x'), id, range);
            QApplication::processEvents();
            map.scroll.viewport()->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu_ms.push_back(keystroke_timing::thread_cpu_ms() - c0);
        }
        const Stats trip = stats(ms);
        const Stats trip_cpu = stats(cpu_ms);
        t.start();
        map.view->set_scale(1.25, QPointF(0, 0));
        map.scroll.viewport()->repaint();
        const double zoom = double(t.nsecsElapsed()) / 1e6;
        std::printf("%-19s open %7.1f ms (%.2fx, target <= 2x) | round trip median %6.1f ms (%.2fx of the "
                    "yardstick build, target <= 1x), p95 %6.1f ms (target <= 100) | zoom step %6.1f ms\n",
                    kStyles[style], open, open / yard, trip.median, trip.median / yard, trip.p95, zoom);
        std::printf("%-19s CPU: open %7.1f ms (%.2fx) | round trip median %6.1f ms (%.2fx), p95 %6.1f ms\n", "",
                    open_cpu, open_cpu / yard_cpu, trip_cpu.median, trip_cpu.median / yard_cpu, trip_cpu.p95);
    }
    editor.set_sheet(nullptr);
    return 0;
}
