#pragma once

#include "mindmap/wm_mindmap_style_render.h"

// Layout style 4, a top-down organisation chart: every level a row below its
// parent, sibling subtrees side by side, each as wide as its widest level;
// then every parent is centred over its children, or its children under it
// when the parent is the wider.
class wm_MindMapOrganizational : public wm_MindMapStyleRender
{
public:
    using wm_MindMapStyleRender::wm_MindMapStyleRender;

    void calculate_layout_for_level0_node(wm_MindMapNode *root);
    void calculate_size_for_node(wm_MindMapNode *node);
    void calculate_layout_for_node(wm_MindMapNode *node, wm_MindMapNode *prior, wm_MindMapNode *parent);
    void centralize_node(wm_MindMapNode *node);
    void adjust_x_for_node(wm_MindMapNode *node, double offs, bool update_min_x);

protected:
    int _do_get_style() const override { return 4; }
    void _do_generate_layout(wm_MindMapNode *root) override;
    std::unique_ptr<wm_MindMapNode> _do_create_node() const override;

private:
    double m_min_x = 0;
};

class wm_MindMapNodeOrganizational : public wm_MindMapNode
{
public:
    QPointF line_out_point() const override;

protected:
    std::optional<wm_BezierPath> _do_create_line_path() const override;
    QPointF _get_fold_button_point() const override;
};
