#pragma once

#include "mindmap/wm_mindmap_scroll_view.h"
#include "mindmap/wm_mindmap_view.h"
#include "mindmap/wm_mindmap_view_controller.h"
#include "ui/controls/wm_button.h"

#include <QScrollBar>
#include <QString>

#include <algorithm>

namespace lumra_test {

// What is wrong with how a map window shows its map after a new layout, or
// "" when nothing is: the map is seen only below the toolbar's buttons, and
// the whole map is in sight with a margin where it fits, else the root and
// the selected topic, else the root.
inline QString map_window_sight_fault(wm_MindMapViewController *win)
{
    QWidget *vp = win->scroll_view()->viewport();
    const QRect shown(vp->mapTo(win, QPoint(0, 0)), vp->size());
    int toolbar_bottom = 0;
    for (auto *b : win->base_view()->findChildren<wm_Button *>())
        if (b->isVisible() && b->y() < win->height() / 2)
            toolbar_bottom = std::max(toolbar_bottom, b->mapTo(win, QPoint(0, b->height())).y());
    if (shown.top() < toolbar_bottom)
        return QStringLiteral("the map is shown under the toolbar, down to %1").arg(toolbar_bottom);
    wm_MindMapView *v = win->map_view();
    const QPoint at = v->mapTo(win, QPoint(0, 0));
    auto in_window = [&](const QRectF &frame) {
        return frame.translated(at.x() + wm_MindMapView::kMargin, at.y() + wm_MindMapView::kMargin).toAlignedRect();
    };
    const QRect map = in_window(QRectF(QPointF(0, 0), v->root()->full_size));
    const QRect root = in_window(v->root()->frame);
    const QRect keep = v->sel_node() ? root | in_window(v->sel_node()->frame) : root;
    // Fits with 20 on each side; shown with at least 10.
    const QRect room = shown.adjusted(20, 20, -20, -20), sight = shown.adjusted(10, 10, -10, -10);
    auto where = [](const QRect &r) {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (const auto &[r, what] : {std::pair{map, "the map"}, std::pair{keep, "the root and the selected topic"},
                                  std::pair{root, "the root"}})
        if (r.width() <= room.width() && r.height() <= room.height())
            return sight.contains(r) ? QString()
                                     : QStringLiteral("%1 %2 is not in sight %3").arg(what, where(r), where(sight));
    return QString();
}

} // namespace lumra_test
