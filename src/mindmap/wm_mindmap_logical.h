#pragma once

#include "mindmap/wm_mindmap_style_render.h"

// Layout style 0, the default: the map grows to the right. The root stands at
// the left edge; each node's children form a column to its right, stacked in
// text order, and each node is centred in the block it and its children take.
// The root's connectors are curves from its centre; deeper ones run across,
// along the gap and across again with one rounded corner.
class wm_MindMapLogical : public wm_MindMapStyleRender
{
public:
    using wm_MindMapStyleRender::wm_MindMapStyleRender;

    // The horizontal pass: every column's x and every block's size.
    void calculate_layout_for_node(wm_MindMapNode *node, double start_x);
    // The vertical pass: a parent before its children, so that an only
    // child reads its parent's final frame.
    void calculate_layout_y_for_node(wm_MindMapNode *node, double start_y, wm_MindMapNode *parent);

protected:
    int _do_get_style() const override { return 0; }
    void _do_generate_layout(wm_MindMapNode *root) override;
    std::unique_ptr<wm_MindMapNode> _do_create_node() const override;
};

class wm_MindMapNodeLogical : public wm_MindMapNode
{
public:
    QPointF line_out_point() const override;

protected:
    std::optional<wm_BezierPath> _do_create_line_path() const override;
    QPointF _get_fold_button_point() const override;
};
