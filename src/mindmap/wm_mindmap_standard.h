#pragma once

#include "mindmap/wm_mindmap_style_render.h"

// Layout style 1: the root between two columns of subtrees. The first half
// of the main topics (rounded up) grows to the right, the rest to the left;
// deeper levels grow outwards on their side. The shorter column is centred
// against the taller one and the root sits at the middle of the taller.
class wm_MindMapStandard : public wm_MindMapStyleRender
{
public:
    using wm_MindMapStyleRender::wm_MindMapStyleRender;

    void calculate_layout_for_node(wm_MindMapNode *node, double start_x);
    void calculate_layout_y_for_node(wm_MindMapNode *node, double start_y, wm_MindMapNode *parent);
    void adjust_layout_x_for_node(wm_MindMapNode *node);
    void adjust_layout_y_for_node(wm_MindMapNode *node, double offs) { shift_y(node, offs); }
    void adjust_layout_y_for_left_node(wm_MindMapNode *root, double offs);
    void adjust_layout_y_for_right_node(wm_MindMapNode *root, double offs);

protected:
    int _do_get_style() const override { return 1; }
    void _do_generate_layout(wm_MindMapNode *root) override;
    std::unique_ptr<wm_MindMapNode> _do_create_node() const override;

private:
    double m_min_x = 0;
    double m_height_right = 0;
    double m_height_left = 0;
};

class wm_MindMapNodeStandard : public wm_MindMapNode
{
public:
    QPointF line_out_point() const override;

protected:
    std::optional<wm_BezierPath> _do_create_line_path() const override;
    QPointF _get_fold_button_point() const override;

private:
    bool on_left() const { return level != 0 && side_info != 0; }
};
