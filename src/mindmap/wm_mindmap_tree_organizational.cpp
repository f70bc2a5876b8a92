/*
 * Places the nodes of one tree style in two passes and draws their connectors. Sizes are worked
 * out first from the leaves upwards, then frames are placed from the top down, because each
 * position depends on the full_size of the sibling before it. The root is centred last, once the
 * right end of its row is known. The node class then derives connectors and fold buttons from the
 * finished frames, so they are valid only after the layout has run.
 */
#include "mindmap/wm_mindmap_tree_organizational.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<wm_MindMapNode> wm_MindMapTreeOrganizational::_do_create_node() const
{
    return std::make_unique<wm_MindMapNodeTreeOrganizational>();
}

void wm_MindMapTreeOrganizational::_do_generate_layout(wm_MindMapNode *root)
{
    calculate_layout_for_level0_node(root);
    // A root wider than its row comes out with a negative x: with a row ending at 100 and a root
    // 300 wide, x is (100 - 300) / 2 = -100, so the shift is 100.
    if (root->frame.x() < 0)
        adjust_x_for_node(root, -root->frame.x());
    if (!root->children.empty()) {
        const double first_x = root->children.front()->frame.x();
        // The first topic starts right of the root only when the root overhangs the row, and the
        // full width then grows by that overhang.
        if (first_x > root->frame.x()) {
            root->full_size.setWidth(root->full_size.width() + (first_x - root->frame.x()));
            root->full_size = adjust_node_full_size(root);
        }
    }
}

void wm_MindMapTreeOrganizational::calculate_layout_for_level0_node(wm_MindMapNode *root)
{
    double row = 0, column = 0;
    for (auto &child : root->children) {
        calculate_size_for_node(child.get());
        row += child->full_size.width() + m_x2;
        column = std::max(column, child->full_size.height());
    }
    if (!root->children.empty())
        column += m_y0;
    // The root's frame needs its size before the topics are placed, since they hang from its
    // bottom edge.
    size_root(root, row, column);
    const double w = root->frame.width();
    wm_MindMapNode *prior = nullptr;
    for (auto &child : root->children) {
        calculate_layout_for_node(child.get(), prior, root);
        prior = child.get();
    }
    const double right = root->children.empty() ? w : root->children.back()->frame.right();
    root->frame.moveLeft((right - w) / 2);
}

void wm_MindMapTreeOrganizational::calculate_size_for_node(wm_MindMapNode *node)
{
    double widest = 0, sum = 0;
    for (auto &child : node->children) {
        calculate_size_for_node(child.get());
        widest = std::max(widest, child->full_size.width());
        sum += child->full_size.height();
    }
    const double w = node->frame.width(), h = node->frame.height();
    // Widths are measured from the left edge of the level 1 ancestor, so a level 3 node counts two
    // indents plus its own width. A parent can therefore take the widest child as it is, without
    // adding an indent.
    const double own = node->level == 1 ? w + m_x2 : double(node->level - 1) * m_x2 + w;
    node->full_size = QSizeF(std::max(own, widest), sum + h + m_y1);
    node->full_size = adjust_node_full_size(node);
}

void wm_MindMapTreeOrganizational::calculate_layout_for_node(wm_MindMapNode *node, wm_MindMapNode *prior,
                                                              wm_MindMapNode *parent)
{
    QPointF origin;
    if (node->level == 1)
        origin = prior ? QPointF(prior->frame.x() + prior->full_size.width() + m_x2, prior->frame.y())
                       : QPointF(0, parent->frame.bottom() + m_y0);
    else
        origin = prior ? QPointF(prior->frame.x(), prior->frame.y() + prior->full_size.height())
                       : QPointF(parent->frame.x() + m_x2, parent->frame.bottom() + m_y1);
    // In the list a node's full height already holds the gap below it. With a gap of 10, a node 40
    // high with two leaves of 30 takes 40 + 10 + 2 * 40 = 130 before any adjustment, and its next
    // sibling starts 130 lower.
    node->frame.moveTo(origin);
    wm_MindMapNode *before = nullptr;
    for (auto &child : node->children) {
        calculate_layout_for_node(child.get(), before, node);
        before = child.get();
    }
}

QPointF wm_MindMapNodeTreeOrganizational::line_out_point() const
{
    if (level == 0)
        return wm_mm_round(QPointF(frame.x() + frame.width() / 2, frame.bottom()));
    // Leaves near the left edge, 20 units in at scale 1, so that the connectors of all children
    // share one vertical trunk.
    return wm_mm_round(QPointF(frame.x() + 40 * scale * 0.5, frame.bottom()));
}

QPointF wm_MindMapNodeTreeOrganizational::_get_fold_button_point() const
{
    const QPointF out = line_out_point();
    return {out.x(), out.y() + wm_mm_round(30 * scale * 0.5)};
}

std::optional<wm_BezierPath> wm_MindMapNodeTreeOrganizational::_do_create_line_path() const
{
    if (level == 0 || !parent)
        return std::nullopt;
    const QPointF p = parent->line_out_point();
    wm_BezierPath path;
    path.moveToPoint(p);
    if (level == 1) {
        const double cx = wm_mm_round(frame.x() + frame.width() / 2);
        const double my = wm_mm_round(parent->frame.bottom() + 90 * scale * 0.5);
        wm_mm_connector::bracket(path, p, cx, frame.y(), my);
    } else {
        const double Y = wm_mm_round(frame.y() + frame.height() / 2);
        constexpr double k = wm_mm_connector::kCorner;
        path.lineToPoint({p.x(), Y > p.y() ? Y - k : Y + k});
        // With less than a corner radius between trunk and node there is no room for the arc, so
        // the corner is square.
        if (std::abs(frame.x() - p.x()) < k)
            path.lineToPoint({p.x(), Y});
        else
            path.appendBezierPathWithArcFromPoint({p.x(), Y}, {frame.x() > p.x() ? p.x() + k : p.x() - k, Y}, k);
        path.lineToPoint({frame.x(), Y});
    }
    wm_mm_connector::finish(path);
    return path;
}
