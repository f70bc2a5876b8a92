/*
 * Lays a map out in rows from the top down. Block sizes are summed from the leaves up, then each
 * node is put below its parent or to the right of its prior sibling, and last a pass from the
 * leaves up centres parents and children on each other. The order matters, as each step reads what
 * the one before wrote. m_min_x gathers the leftmost x during the centring, for a final shift of
 * the whole tree.
 */
#include "mindmap/wm_mindmap_organizational.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<wm_MindMapNode> wm_MindMapOrganizational::_do_create_node() const
{
    return std::make_unique<wm_MindMapNodeOrganizational>();
}

void wm_MindMapOrganizational::_do_generate_layout(wm_MindMapNode *root)
{
    // Cleared so that an earlier layout's minimum does not carry over. As it starts at 0, the
    // shift below is skipped unless a frame lies left of 0.
    m_min_x = 0;
    calculate_layout_for_level0_node(root);
    if (m_min_x < 0)
        adjust_x_for_node(root, -m_min_x, false);
}

void wm_MindMapOrganizational::calculate_layout_for_level0_node(wm_MindMapNode *root)
{
    double row = 0, column = 0;
    for (auto &child : root->children) {
        calculate_size_for_node(child.get());
        row += child->full_size.width();
        column = std::max(column, child->full_size.height() + m_y0);
    }
    size_root(root, row, column);
    wm_MindMapNode *prior = nullptr;
    for (auto &child : root->children) {
        calculate_layout_for_node(child.get(), prior, root);
        prior = child.get();
    }
    centralize_node(root);
}

void wm_MindMapOrganizational::calculate_size_for_node(wm_MindMapNode *node)
{
    double row = 0, column = 0;
    for (auto &child : node->children) {
        calculate_size_for_node(child.get());
        row += child->full_size.width();
        column = std::max(column, child->full_size.height() + m_y1);
    }
    const double w = node->frame.width(), h = node->frame.height();
    // The wider of the node plus m_x2 and its children's blocks together wins: blocks of 80 and 90
    // under a node that needs 120 make 170. m_y1 counts once here and once in column, which adds
    // up to the 2 * m_y1 that calculate_layout_for_node leaves above the children.
    node->full_size = QSizeF(std::max(w + m_x2, row), column + h + m_y1);
    node->full_size = adjust_node_full_size(node);
}

void wm_MindMapOrganizational::calculate_layout_for_node(wm_MindMapNode *node, wm_MindMapNode *prior,
                                                          wm_MindMapNode *parent)
{
    // A sibling starts where the prior block ends, not where its frame ends, so the subtrees stay
    // apart. A first child starts at its parent's left edge until centralize_node runs.
    if (prior)
        node->frame.moveTo(prior->frame.x() + prior->full_size.width(), prior->frame.y());
    else if (parent->level == 0)
        node->frame.moveTo(parent->frame.x(), parent->frame.bottom() + m_y0);
    else
        node->frame.moveTo(parent->frame.x(), parent->frame.bottom() + 2 * m_y1);
    wm_MindMapNode *before = nullptr;
    for (auto &child : node->children) {
        calculate_layout_for_node(child.get(), before, node);
        before = child.get();
    }
}

void wm_MindMapOrganizational::centralize_node(wm_MindMapNode *node)
{
    if (!node->children.empty()) {
        for (auto &child : node->children)
            centralize_node(child.get());
        const double first = node->children.front()->frame.x();
        const double right = node->children.back()->frame.right();
        const double new_x = first + (right - first - node->frame.width()) / 2;
        // Either way the move goes right. A node at 0, 200 wide, over children from 0 to 120 gives
        // new_x -40, so the children's subtrees move by 40 and span 40 to 160; a node 100 wide
        // over 0 to 300 moves to 100 itself.
        if (node->frame.x() > new_x) {
            for (auto &child : node->children)
                adjust_x_for_node(child.get(), node->frame.x() - new_x, true);
        } else {
            node->frame.moveLeft(new_x);
        }
    }
    m_min_x = std::min(m_min_x, node->frame.x());
}

void wm_MindMapOrganizational::adjust_x_for_node(wm_MindMapNode *node, double offs, bool update_min_x)
{
    node->for_each([&](wm_MindMapNode *n) {
        n->frame.translate(offs, 0);
        if (update_min_x)
            m_min_x = std::min(m_min_x, n->frame.x());
    });
}

QPointF wm_MindMapNodeOrganizational::line_out_point() const
{
    return wm_mm_round(QPointF(frame.x() + frame.width() / 2, frame.bottom()));
}

QPointF wm_MindMapNodeOrganizational::_get_fold_button_point() const
{
    const QPointF out = line_out_point();
    return {out.x(), out.y() + wm_mm_round(30 * scale)};
}

std::optional<wm_BezierPath> wm_MindMapNodeOrganizational::_do_create_line_path() const
{
    if (level == 0 || !parent)
        return std::nullopt;
    const QPointF p = parent->line_out_point();
    const double cx = wm_mm_round(frame.x() + frame.width() / 2);
    const double ty = wm_mm_round(frame.y());
    const double b = parent->frame.bottom();
    // At scale 1 this is 45 below the root and 30 below a deeper parent, the height at which that
    // parent's fold button is centred.
    const double my = level == 1 ? wm_mm_round(b + 90 * scale * 0.5) : wm_mm_round(b + 30 * scale);
    wm_BezierPath path;
    path.moveToPoint(p);
    wm_mm_connector::bracket(path, p, cx, ty, my);
    wm_mm_connector::finish(path);
    return path;
}
