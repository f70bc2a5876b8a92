#pragma once

#include "mindmap/wm_mindmap_style_render.h"

// Layout style 3: the root on top, centred over a row of main topics; below
// each main topic its descendants form an indented list, like a file tree.
class wm_MindMapTreeOrganizational : public wm_MindMapStyleRender
{
public:
    using wm_MindMapStyleRender::wm_MindMapStyleRender;

    void calculate_layout_for_level0_node(wm_MindMapNode *root);
    void calculate_size_for_node(wm_MindMapNode *node);
    void calculate_layout_for_node(wm_MindMapNode *node, wm_MindMapNode *prior, wm_MindMapNode *parent);
    void adjust_x_for_node(wm_MindMapNode *node, double offs) { shift_x(node, offs); }

protected:
    int _do_get_style() const override { return 3; }
    void _do_generate_layout(wm_MindMapNode *root) override;
    std::unique_ptr<wm_MindMapNode> _do_create_node() const override;
};

class wm_MindMapNodeTreeOrganizational : public wm_MindMapNode
{
public:
    QPointF line_out_point() const override;

protected:
    std::optional<wm_BezierPath> _do_create_line_path() const override;
    QPointF _get_fold_button_point() const override;
};
