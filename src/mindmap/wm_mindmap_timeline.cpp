/*
 * Strings the main topics along the root's centre line, left to right, and places each topic's
 * branch above or below before moving on to the next topic. Each topic's position depends on the
 * one or two topics before it, so they must be handled in order. Branches are placed recursively
 * with the children first, because a node is centred in the block they form. Frames above the root
 * get a negative y at first, and a final shift brings the whole tree down. The node class draws
 * its lines from the side recorded during placement.
 */
#include "mindmap/wm_mindmap_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::unique_ptr<wm_MindMapNode> wm_MindMapTimeLine::_do_create_node() const
{
    return std::make_unique<wm_MindMapNodeTimeLine>();
}

void wm_MindMapTimeLine::_do_generate_layout(wm_MindMapNode *root)
{
    m_min_y = 0;
    m_max_y = root->frame.height();
    calculate_layout_for_level0_node(root);
    // m_min_y is 0 or less here, so the tree moves down until its topmost frame is at y 0.
    shift_y(root, -m_min_y);
}

void wm_MindMapTimeLine::calculate_layout_for_level0_node(wm_MindMapNode *root)
{
    root->frame.moveTo(0, 0);
    if (root->children.empty()) {
        root->full_size = root->frame.size();
        root->full_size = adjust_node_full_size(root);
        return;
    }
    const size_t n = root->children.size();
    double right = 0;
    for (size_t i = 0; i < n; ++i) {
        wm_MindMapNode *child = root->children[i].get();
        // The earlier topics already have their final x, while the next one is not placed yet and
        // only its measured height may be used.
        wm_MindMapNode *prior = i >= 1 ? root->children[i - 1].get() : nullptr;
        wm_MindMapNode *prior_2 = i >= 2 ? root->children[i - 2].get() : nullptr;
        wm_MindMapNode *next = i + 1 < n ? root->children[i + 1].get() : nullptr;
        if (i % 2 == 0)
            calculate_layout_for_up_level1_node(child, prior, prior_2, root, next);
        else
            calculate_layout_for_down_level1_node(child, prior, prior_2, root, next);
        right = std::max(right, child->frame.x() + child->full_size.width());
    }
    // A branch re-aligned under a node moves after its frames were recorded:
    // the map's height is taken from where the frames finally stand.
    double top = 0, bottom = root->frame.height();
    root->for_each([&](wm_MindMapNode *node) {
        top = std::min(top, node->frame.y());
        bottom = std::max(bottom, node->frame.bottom());
    });
    m_min_y = top;
    m_max_y = bottom;
    root->full_size = QSizeF(std::max(root->frame.right(), right), m_max_y - m_min_y);
    root->full_size = adjust_node_full_size(root);
}

void wm_MindMapTimeLine::calculate_layout_for_up_level1_node(wm_MindMapNode *node, wm_MindMapNode *prior,
                                                             wm_MindMapNode *prior_2, wm_MindMapNode *root,
                                                             wm_MindMapNode *next)
{
    place_main_topic(node, prior, prior_2, root, next, true);
}

void wm_MindMapTimeLine::calculate_layout_for_down_level1_node(wm_MindMapNode *node, wm_MindMapNode *prior,
                                                               wm_MindMapNode *prior_2, wm_MindMapNode *root,
                                                               wm_MindMapNode *next)
{
    place_main_topic(node, prior, prior_2, root, next, false);
}

void wm_MindMapTimeLine::place_main_topic(wm_MindMapNode *node, wm_MindMapNode *prior, wm_MindMapNode *prior_2,
                                          wm_MindMapNode *root, wm_MindMapNode *next, bool up)
{
    node->side_info = up ? 0 : 1;
    const double w = node->frame.width(), h = node->frame.height();
    double x;
    // The previous topic's branch hangs on the other side, so only its frame has to be cleared;
    // the one before it shares this side, so its whole block counts. With the previous frame
    // ending at 450, the earlier block at 500 and a gap of 40, x is max(490, 540) = 540.
    if (prior && prior_2)
        x = std::max(prior->frame.right() + m_x1, prior_2->frame.x() + prior_2->full_size.width() + m_x1);
    else if (prior)
        x = prior->frame.right() + m_x1;
    else
        x = root->frame.right() + m_x0;
    // Centring on the previous topic keeps all the topics on the root's centre line, whatever
    // their heights.
    const wm_MindMapNode *ref = prior ? prior : root;
    const double y = ref->frame.y() + (ref->frame.height() - h) / 2;
    node->frame = QRectF(x, y, w, h);

    double cursor;
    if (up) {
        // The branch may reach over the next topic, so it starts beyond the taller of the two. At
        // scale 1, with y 0, height 40 and a next topic 60 high, the base is -10 and the branch
        // starts at -40.
        const double base = next ? std::min(y, y + (h - next->frame.height()) / 2) : y;
        cursor = base - m_y1;
    } else {
        const double base = next ? std::max(y + h, y + (h - next->frame.height()) / 2 + next->frame.height()) : y + h;
        cursor = base + m_y1;
    }
    const double branch_x = x + w / 2 + m_x1 / 2;
    double right = 0;
    const size_t n = node->children.size();
    for (size_t k = 0; k < n; ++k) {
        // Upwards the cursor moves away from the line, so the last child is placed first and the
        // children still read from top to bottom.
        wm_MindMapNode *child = node->children[up ? n - 1 - k : k].get();
        place_branch(child, branch_x, cursor, up);
        cursor += up ? -child->full_size.height() : child->full_size.height();
        right = std::max(right, child->frame.x() + child->full_size.width());
    }
    if (n == 0)
        node->full_size = QSizeF(w + m_x1, h);
    else
        node->full_size = QSizeF(std::max(x + w, right) - x, up ? (y + h) - cursor : cursor - y);
    node->full_size = adjust_node_full_size(node);
    m_min_y = std::min(m_min_y, y);
    m_max_y = std::max(m_max_y, y + h);
}

void wm_MindMapTimeLine::calculate_layout_for_up_level2_node(wm_MindMapNode *node, double start_x, double start_y)
{
    place_branch(node, start_x, start_y, true);
}

void wm_MindMapTimeLine::calculate_layout_for_down_level2_node(wm_MindMapNode *node, double start_x,
                                                               double start_y)
{
    place_branch(node, start_x, start_y, false);
}

// The children are placed from the same start_y as the node's block, to the right of the node, and
// their sizes then give the block's height. Upwards, with start_y -40, a node 30 high in a block
// of 60 gets y = -40 - 15 - 30 = -85, which is centred between -100 and -40.
void wm_MindMapTimeLine::place_branch(wm_MindMapNode *node, double start_x, double start_y, bool up)
{
    node->side_info = up ? 0 : 1;
    const double w = node->frame.width(), h = node->frame.height();
    const double bw = w + m_x2, bh = h + m_y2;
    double cursor = start_y, cw = 0, ch = 0;
    const size_t n = node->children.size();
    for (size_t k = 0; k < n; ++k) {
        wm_MindMapNode *child = node->children[up ? n - 1 - k : k].get();
        place_branch(child, start_x + w + m_x2, cursor, up);
        cursor += up ? -child->full_size.height() : child->full_size.height();
        cw = std::max(cw, child->full_size.width());
        ch += child->full_size.height();
    }
    node->child_size = QSizeF(cw, ch);
    node->full_size = QSizeF(bw + cw, std::max(ch, bh));
    node->full_size = adjust_node_full_size(node);
    const double full_h = node->full_size.height();
    const double y = up ? start_y - (full_h - h) / 2 - h : start_y + (full_h - h) / 2;
    node->frame = QRectF(start_x, y, w, h);
    // An only child is moved with its subtree until its middle is level with the node's.
    if (n == 1) {
        wm_MindMapNode *only = node->children.front().get();
        shift_y(only, (y + h / 2 - only->frame.height() / 2) - only->frame.y());
    } else if (n > 1 && h > ch) {
        wm_MindMapNode *last = node->children.back().get();
        // When the node is taller than its children's stack, the stack is centred on it by way of
        // the last child. With y 0, height 150, a gap of 30 and two leaf blocks of 60, the last
        // frame ends at 150 - 30 = 120. One common dy keeps the spacing between the children.
        const double dy = (y + h - (h + m_y2 - ch) / 2 - last->frame.height()) - last->frame.y();
        for (auto &child : node->children)
            shift_y(child.get(), dy);
    }
    m_min_y = std::min(m_min_y, y);
    m_max_y = std::max(m_max_y, y + h);
}

QPointF wm_MindMapNodeTimeLine::line_out_point() const
{
    const QRectF &f = frame;
    // A main topic's branch leaves from the middle of its top or bottom edge, depending on the
    // side; the other nodes connect from the right edge.
    if (level == 1)
        return wm_mm_round(QPointF(f.x() + f.width() / 2, side_info == 0 ? f.y() : f.bottom()));
    return wm_mm_round(QPointF(f.right(), f.y() + f.height() / 2));
}

QPointF wm_MindMapNodeTimeLine::_get_fold_button_point() const
{
    const QPointF out = line_out_point();
    if (level >= 2)
        return wm_mm_round(QPointF(out.x() + 40 * scale * 0.5, frame.y() + frame.height() / 2));
    // For a main topic the button sits 15 points at scale 1 beyond the edge its branch leaves
    // from.
    if (side_info == 1)
        return wm_mm_round(QPointF(out.x(), frame.bottom() + 30 * scale * 0.5));
    return wm_mm_round(QPointF(out.x(), frame.y() - 30 * scale * 0.5));
}

std::optional<wm_BezierPath> wm_MindMapNodeTimeLine::_do_create_line_path() const
{
    if (level == 0 || !parent)
        return std::nullopt;
    const QPointF p = parent->line_out_point();
    const double X = wm_mm_round(frame.x()), Y = wm_mm_round(frame.y() + frame.height() / 2);
    wm_BezierPath path;
    path.moveToPoint(p);
    // The parent's out point is the middle of the root's right edge, so the lines of all main
    // topics run along the same centre line.
    if (level == 1) {
        path.lineToPoint({X, Y});
    } else if (level == 2) {
        const double px = wm_mm_round(p.x());
        // The arc needs 8 points sideways. With px 100 and X 120 it turns towards 108; when the
        // node starts within 8 points of px, as it can at a small scale, there is no sideways
        // direction to turn to.
        const double toward = X - 8 > px ? px + 8 : px > X + 8 ? px - 8 : px;
        path.appendBezierPathWithArcFromPoint({px, Y}, {toward, Y}, wm_mm_connector::kCorner);
        path.lineToPoint({X, Y});
    } else {
        wm_mm_connector::elbow(path, p, {X, Y});
    }
    wm_mm_connector::finish(path);
    return path;
}
