/*
 * Holds what the layout styles share: choosing the layout object for a style, setting the scaled
 * distances before a style's own passes run, moving subtrees, and drawing connectors. The
 * distances are zero until generate_layout() sets them, so passes that use them must run through
 * it. The connector functions append to a path whose current point is already at the start of the
 * line.
 */
#include "mindmap/wm_mindmap_style_render.h"

#include "mindmap/wm_mindmap_logical.h"
#include "mindmap/wm_mindmap_organizational.h"
#include "mindmap/wm_mindmap_standard.h"
#include "mindmap/wm_mindmap_timeline.h"
#include "mindmap/wm_mindmap_tree_organizational.h"

#include <cmath>

std::unique_ptr<wm_MindMapStyleRender> wm_MindMapStyleRender::create_style(int style, double scale)
{
    switch (style) {
    case 1: return std::make_unique<wm_MindMapStandard>(scale);
    case 2: return std::make_unique<wm_MindMapTimeLine>(scale);
    case 3: return std::make_unique<wm_MindMapTreeOrganizational>(scale);
    case 4: return std::make_unique<wm_MindMapOrganizational>(scale);
    default: return std::make_unique<wm_MindMapLogical>(scale);
    }
}

int wm_MindMapStyleRender::get_style_by_id(qint64 style)
{
    // The range is checked on the 64-bit value before it is narrowed, so a huge id cannot wrap
    // round into 1..4.
    return style >= 1 && style <= 4 ? int(style) : 0;
}

void wm_MindMapStyleRender::generate_layout(wm_MindMapNode *root)
{
    const double s = m_scale;
    m_x0 = 65 * s;
    m_y0 = 90 * s;
    m_x1 = 40 * s;
    m_y1 = 30 * s;
    m_x2 = 40 * s;
    m_y2 = 30 * s;
    if (root)
        _do_generate_layout(root);
}

QSizeF wm_MindMapStyleRender::adjust_node_full_size(const wm_MindMapNode *node)
{
    // Reads the stored full_size, so callers assign the plain size first and then this result.
    // Applying it twice to one node would add the 56 twice.
    QSizeF size = node->full_size;
    if (node->holds_ai_answer())
        size.setWidth(size.width() + 56);
    return size;
}

void wm_MindMapStyleRender::shift_y(wm_MindMapNode *node, double dy)
{
    if (dy == 0)
        return;
    // Only frames move; full_size and child_size are extents and stay valid.
    node->for_each([dy](wm_MindMapNode *n) { n->frame.translate(0, dy); });
}

void wm_MindMapStyleRender::shift_x(wm_MindMapNode *node, double dx)
{
    if (dx == 0)
        return;
    node->for_each([dx](wm_MindMapNode *n) { n->frame.translate(dx, 0); });
}

namespace wm_mm_connector {

// From (0, 0) to (40, 50) the line turns at x 20, runs down to (20, 42), rounds the corner to (28,
// 50) and goes on to the end.
void elbow(wm_BezierPath &path, const QPointF &p, const QPointF &e)
{
    const double m = wm_mm_round(p.x() + (e.x() - p.x()) / 2);
    const double py = wm_mm_round(p.y());
    // With less than a corner's height between the ends there is no room for the arc, so plain
    // lines join them.
    if (std::abs(py - e.y()) < kCorner) {
        path.lineToPoint({m, py});
        path.lineToPoint(e);
        return;
    }
    path.lineToPoint({m, py});
    path.lineToPoint({m, py > e.y() ? e.y() + kCorner : e.y() - kCorner});
    const double toward = e.x() > p.x() ? m + kCorner : e.x() < p.x() ? m - kCorner : m;
    path.appendBezierPathWithArcFromPoint({m, e.y()}, {toward, e.y()}, kCorner);
    path.lineToPoint(e);
}

void bracket(wm_BezierPath &path, const QPointF &p, double cx, double top, double my)
{
    if (std::abs(p.x() - cx) < kCorner) {
        path.lineToPoint({p.x(), top});
        return;
    }
    path.lineToPoint({p.x(), my});
    path.lineToPoint({cx > p.x() ? cx - kCorner : cx + kCorner, my});
    if (std::abs(top - my) < kCorner)
        path.lineToPoint({cx, my});
    else
        path.appendBezierPathWithArcFromPoint({cx, my}, {cx, top > my ? my + kCorner : my - kCorner}, kCorner);
    path.lineToPoint({cx, top});
}

void finish(wm_BezierPath &path)
{
    path.moveToPoint({0, 0});
}

wm_BezierPath curve_or_elbow(const QPointF &p, const QPointF &e, qint64 level)
{
    wm_BezierPath path;
    path.moveToPoint(p);
    if (level == 1)
        path.QuadCurveToPoint(e, QPointF(p.x(), e.y()));
    else
        elbow(path, p, e);
    finish(path);
    return path;
}

} // namespace wm_mm_connector

void wm_MindMapStyleRender::size_root(wm_MindMapNode *root, double row, double column) const
{
    const double w = root->frame.width(), h = root->frame.height();
    root->frame = QRectF(0, 0, w, h);
    // At scale 1 a root 40 high over a column of 200 gives 200 + 40 + 90 = 330.
    root->full_size = QSizeF(std::max(w, row), column + h + m_y0);
    root->full_size = adjust_node_full_size(root);
}
