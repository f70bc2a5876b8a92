/*
 * Places the nodes of a map that grows to the right in two walks over the tree. The first gives
 * each node its x on the way down and its block size on the way back up; the second uses those
 * sizes to set each y. Once the frames are final, the node class derives connector ends and the
 * fold button from them.
 */
#include "mindmap/wm_mindmap_logical.h"

#include <algorithm>
#include <cmath>

void wm_MindMapLogical::_do_generate_layout(wm_MindMapNode *root)
{
    calculate_layout_for_node(root, 0);
    calculate_layout_y_for_node(root, 0, nullptr);
}

std::unique_ptr<wm_MindMapNode> wm_MindMapLogical::_do_create_node() const
{
    return std::make_unique<wm_MindMapNodeLogical>();
}

void wm_MindMapLogical::calculate_layout_for_node(wm_MindMapNode *node, double start_x)
{
    const double w = node->frame.width(), h = node->frame.height();
    const double bw = w + x_dist(node->level);
    const double bh = h + y_dist(node->level);
    double cw = 0, ch = 0;
    for (auto &child : node->children) {
        calculate_layout_for_node(child.get(), start_x + bw);
        // Read after the recursive call, which is what fills in the child's full_size.
        cw = std::max(cw, child->full_size.width());
        ch += child->full_size.height();
    }
    node->child_size = QSizeF(cw, ch);
    node->full_size = QSizeF(bw + cw, std::max(ch, bh));
    node->full_size = adjust_node_full_size(node);
    node->frame = QRectF(start_x, 0, w, h);
}

void wm_MindMapLogical::calculate_layout_y_for_node(wm_MindMapNode *node, double start_y, wm_MindMapNode *parent)
{
    const double h = node->frame.height();
    const double centred = start_y + (node->full_size.height() - h) / 2;
    double y = centred;
    // The two midpoints coincide, so the connector runs level: a parent at y 30 and 40 high has
    // its middle at 50, and a child 20 high goes to y 40.
    if (parent && parent->children.size() == 1)
        y = parent->frame.y() + parent->frame.height() / 2 - h / 2;
    node->frame.moveTop(y);
    if (node->children.empty())
        return;
    // An only child set level with its parent takes its own children along:
    // its block moves by as much as the node did.
    double c = start_y + (y - centred);
    // A node taller than its column of children gets the column centred beside it: a block of 80
    // and a column of 50 give an offset of 15.
    if (h > node->child_size.height())
        c += (node->full_size.height() - node->child_size.height()) / 2;
    for (auto &child : node->children) {
        calculate_layout_y_for_node(child.get(), c, node);
        c += child->full_size.height();
    }
}

QPointF wm_MindMapNodeLogical::line_out_point() const
{
    const QRectF &f = frame;
    if (level == 0)
        return wm_mm_round(QPointF(f.x() + f.width() / 2, f.y() + f.height() / 2));
    return wm_mm_round(QPointF(f.x() + f.width(), f.y() + f.height() / 2));
}

QPointF wm_MindMapNodeLogical::_get_fold_button_point() const
{
    return wm_mm_round(QPointF(line_out_point().x() + 20 * scale, frame.y() + frame.height() / 2));
}

std::optional<wm_BezierPath> wm_MindMapNodeLogical::_do_create_line_path() const
{
    if (level < 1 || !parent)
        return std::nullopt;
    const QPointF s = parent->line_out_point();
    const QPointF e = wm_mm_round(QPointF(frame.x(), frame.y() + frame.height() / 2));
    return wm_mm_connector::curve_or_elbow(s, e, level);
}
