#pragma once

#include "mindmap/wm_mindmap_style_render.h"

// Layout style 2: the root at the left end of a horizontal line through its
// centre, the main topics following along that line, their branches hanging
// alternately above (the first, third, …) and below it, each branch a small
// tree growing to the right from a little right of its main topic's centre.
class wm_MindMapTimeLine : public wm_MindMapStyleRender
{
public:
    using wm_MindMapStyleRender::wm_MindMapStyleRender;

    void calculate_layout_for_level0_node(wm_MindMapNode *root);
    void calculate_layout_for_up_level1_node(wm_MindMapNode *node, wm_MindMapNode *prior, wm_MindMapNode *prior_2,
                                             wm_MindMapNode *root, wm_MindMapNode *next);
    void calculate_layout_for_down_level1_node(wm_MindMapNode *node, wm_MindMapNode *prior,
                                               wm_MindMapNode *prior_2, wm_MindMapNode *root,
                                               wm_MindMapNode *next);
    // start_y is the bottom of the node's block upwards, its top downwards.
    void calculate_layout_for_up_level2_node(wm_MindMapNode *node, double start_x, double start_y);
    void calculate_layout_for_down_level2_node(wm_MindMapNode *node, double start_x, double start_y);
    void adjust_layout_y_for_node(wm_MindMapNode *node, double offs) { shift_y(node, offs); }

protected:
    int _do_get_style() const override { return 2; }
    void _do_generate_layout(wm_MindMapNode *root) override;
    std::unique_ptr<wm_MindMapNode> _do_create_node() const override;

private:
    void place_main_topic(wm_MindMapNode *node, wm_MindMapNode *prior, wm_MindMapNode *prior_2,
                          wm_MindMapNode *root, wm_MindMapNode *next, bool up);
    void place_branch(wm_MindMapNode *node, double start_x, double start_y, bool up);

    double m_min_y = 0;
    double m_max_y = 0;
};

class wm_MindMapNodeTimeLine : public wm_MindMapNode
{
public:
    QPointF line_out_point() const override;

protected:
    std::optional<wm_BezierPath> _do_create_line_path() const override;
    QPointF _get_fold_button_point() const override;
};
