/*
 * Lays out a node tree in passes that build on each other. The first recursion sets sides, block
 * sizes and x while adding up the height of each column, and the second turns block heights into
 * y. Then the whole tree moves right by the smallest x found, the shorter column moves down, and
 * the root is centred. The node class reads the side set in the first pass to choose the edges
 * where connectors start and end.
 */
#include "mindmap/wm_mindmap_standard.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<wm_MindMapNode> wm_MindMapStandard::_do_create_node() const
{
    return std::make_unique<wm_MindMapNodeStandard>();
}

void wm_MindMapStandard::_do_generate_layout(wm_MindMapNode *root)
{
    // The first pass adds to the column heights, so they must start at zero.
    m_min_x = m_height_right = m_height_left = 0;
    root->frame.moveTo(0, 0);
    // The order matters: y needs the block heights of the first pass, and the shift in x needs the
    // smallest x of the whole tree, known only when that recursion has ended.
    calculate_layout_for_node(root, 0);
    calculate_layout_y_for_node(root, 0, nullptr);
    adjust_layout_x_for_node(root);
    // With a right column of 300 and a left one of 200, the left topics move down by 50.
    if (m_height_right > m_height_left)
        adjust_layout_y_for_left_node(root, (m_height_right - m_height_left) / 2);
    else
        adjust_layout_y_for_right_node(root, (m_height_left - m_height_right) / 2);
    // A root taller than both columns (or without children) would start above
    // the map: the column height counts the root too.
    const double h = root->frame.height();
    const double H = std::max(std::max(m_height_right, m_height_left), h);
    root->frame.moveTop(wm_mm_round((H - h) / 2));
    // An only main topic was centred on the root's place of the vertical pass;
    // it follows the root to where it stands now.
    if (root->children.size() == 1) {
        wm_MindMapNode *only = root->children.front().get();
        shift_y(only, root->frame.y() + h / 2 - only->frame.height() / 2 - only->frame.y());
    }
}

// start_x is the node's edge nearest the root: its left edge on the right side, its right edge on
// the left side. At scale 1 a level 1 node on the left with start_x -65 and width 100 gets its
// frame at x -165 and passes -205 to its children.
void wm_MindMapStandard::calculate_layout_for_node(wm_MindMapNode *node, double start_x)
{
    const double w = node->frame.width(), h = node->frame.height();
    const double bw = x_dist(node->level) + w;
    const double bh = y_dist(node->level) + h;
    double cw = 0, ch = 0;
    if (node->level == 0) {
        const size_t n = node->children.size();
        // Five main topics give 5 - 2 = 3 on the right. The vertical pass repeats this split, and
        // the two must agree or a topic would be stacked in the wrong column.
        const size_t r = n - n / 2;
        double right_w = 0, left_w = 0;
        for (size_t i = 0; i < n; ++i) {
            wm_MindMapNode *child = node->children[i].get();
            if (i < r) {
                child->side_info = 0;
                calculate_layout_for_node(child, start_x + w + m_x0);
                m_height_right += child->full_size.height();
                right_w = std::max(right_w, child->full_size.width());
            } else {
                child->side_info = 1;
                calculate_layout_for_node(child, start_x - m_x0);
                m_height_left += child->full_size.height();
                left_w = std::max(left_w, child->full_size.width());
            }
        }
        cw = right_w + left_w;
        ch = std::max(m_height_right, m_height_left);
    } else {
        const bool left = node->side_info != 0;
        for (auto &child : node->children) {
            child->side_info = node->side_info;
            calculate_layout_for_node(child.get(), left ? start_x - bw : start_x + bw);
            cw = std::max(cw, child->full_size.width());
            ch += child->full_size.height();
        }
    }
    node->child_size = QSizeF(cw, ch);
    // The height is the children's stack or the node plus its gap, whichever is more. At scale 1 a
    // level 1 node 40 high with two leaves 30 high gets max(2 * 60, 70) = 120.
    node->full_size = QSizeF(bw + cw, std::max(ch, bh));
    node->full_size = adjust_node_full_size(node);
    const bool left = node->level != 0 && node->side_info == 1;
    node->frame = QRectF(left ? start_x - w : start_x, 0, w, h);
    m_min_x = std::min(m_min_x, node->frame.x());
}

// start_y is the top of the node's block. In a block 120 high a node 40 high stands 40 below
// start_y, and its two child blocks of 60 begin at start_y and start_y + 60.
void wm_MindMapStandard::calculate_layout_y_for_node(wm_MindMapNode *node, double start_y, wm_MindMapNode *parent)
{
    const double h = node->frame.height();
    const double full_h = node->full_size.height();
    const double centred = start_y + (full_h - h) / 2;
    double y = centred;
    if (parent && parent->children.size() == 1)
        y = parent->frame.y() + parent->frame.height() / 2 - h / 2;
    node->frame.moveTop(y);
    if (node->children.empty())
        return;
    const double ch = node->child_size.height();
    if (node->level != 0) {
        // An only child moved level with its parent takes its block along.
        double sy = start_y + (y - centred);
        // A stack of children shorter than the node itself is centred in the block: with a block
        // of 170 and a stack of 100 it starts 35 lower.
        if (h > ch)
            sy += (full_h - ch) / 2;
        for (auto &child : node->children) {
            calculate_layout_y_for_node(child.get(), sy, node);
            sy += child->full_size.height();
        }
        return;
    }
    const double top = h > ch ? start_y + (full_h - ch) / 2 : start_y;
    const size_t n = node->children.size();
    const size_t r = n - n / 2;
    double right = top, left = top;
    for (size_t i = 0; i < n; ++i) {
        wm_MindMapNode *child = node->children[i].get();
        double &cursor = i < r ? right : left;
        calculate_layout_y_for_node(child, cursor, node);
        cursor += child->full_size.height();
    }
}

void wm_MindMapStandard::adjust_layout_x_for_node(wm_MindMapNode *node)
{
    // m_min_x starts at 0 and only falls, so the tree moves right or stays. A smallest x of -165
    // puts the root at x 165.
    shift_x(node, -m_min_x);
}

void wm_MindMapStandard::adjust_layout_y_for_left_node(wm_MindMapNode *root, double offs)
{
    for (auto &child : root->children)
        if (child->side_info != 0)
            shift_y(child.get(), offs);
}

void wm_MindMapStandard::adjust_layout_y_for_right_node(wm_MindMapNode *root, double offs)
{
    for (auto &child : root->children)
        if (child->side_info == 0)
            shift_y(child.get(), offs);
}

QPointF wm_MindMapNodeStandard::line_out_point() const
{
    // Connectors leave the root from its centre, and other nodes from the middle of the edge
    // facing away from the root.
    const QRectF &f = frame;
    if (level == 0)
        return {f.x() + f.width() / 2, f.y() + f.height() / 2};
    if (on_left())
        return wm_mm_round(QPointF(f.x(), f.y() + f.height() / 2));
    return wm_mm_round(QPointF(f.x() + f.width(), f.y() + f.height() / 2));
}

QPointF wm_MindMapNodeStandard::_get_fold_button_point() const
{
    const double d = (on_left() ? -1 : 1) * 40 * scale * 0.5;
    return wm_mm_round(QPointF(line_out_point().x() + d, frame.y() + frame.height() / 2));
}

std::optional<wm_BezierPath> wm_MindMapNodeStandard::_do_create_line_path() const
{
    if (level == 0 || !parent)
        return std::nullopt;
    const QPointF p = parent->line_out_point();
    // The line ends on the edge facing the parent, which for a node on the left is its right edge.
    const QPointF e(wm_mm_round(on_left() ? frame.x() + frame.width() : frame.x()),
                    wm_mm_round(frame.y() + frame.height() / 2));
    return wm_mm_connector::curve_or_elbow(p, e, level);
}
