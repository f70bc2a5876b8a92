#pragma once

#include "mindmap/wm_mindmap_node.h"

#include <QSizeF>

#include <memory>

// The base of the five mind-map layouts. A layout object serves one run: the
// model makes it with the scale, builds and measures a node tree of the
// layout's node class (every frame at origin zero with its measured size)
// and calls generate_layout(), which sets the scaled distances and runs the
// style's passes. The passes give every frame its origin and every node its
// block size (full_size); the root's full size is the whole map, and every
// frame lies inside (0, 0, root full size). Nothing is kept between runs.
//
// Styles: 0 logical (the default, and any value outside 1..4), 1 standard,
// 2 timeline, 3 tree organisation, 4 organisation chart.
class wm_MindMapStyleRender
{
public:
    explicit wm_MindMapStyleRender(double scale) : m_scale(scale) {}
    virtual ~wm_MindMapStyleRender() = default;

    // The layout object of a style id.
    static std::unique_ptr<wm_MindMapStyleRender> create_style(int style, double scale);
    // The id itself when it is 1..4, else 0.
    static int get_style_by_id(qint64 style);

    void generate_layout(wm_MindMapNode *root);
    int style() const { return _do_get_style(); }
    // A new node of this style's node class.
    std::unique_ptr<wm_MindMapNode> create_node() const { return _do_create_node(); }

    // A node's block size, 56 points wider when its text holds an AI answer
    // waiting for keep or discard (room for the two buttons the view puts
    // in the answer's lower right corner).
    static QSizeF adjust_node_full_size(const wm_MindMapNode *node);

    double scale() const { return m_scale; }
    double scaled_MINDMAP_LEVEL_0_X_DIST() const { return m_x0; }
    double scaled_MINDMAP_LEVEL_0_Y_DIST() const { return m_y0; }
    double scaled_MINDMAP_LEVEL_1_X_DIST() const { return m_x1; }
    double scaled_MINDMAP_LEVEL_1_Y_DIST() const { return m_y1; }
    double scaled_MINDMAP_LEVEL_2_X_DIST() const { return m_x2; }
    double scaled_MINDMAP_LEVEL_2_Y_DIST() const { return m_y2; }

protected:
    virtual int _do_get_style() const { return 0; }
    virtual void _do_generate_layout(wm_MindMapNode *root) {}
    virtual std::unique_ptr<wm_MindMapNode> _do_create_node() const = 0;

    // The distance pair of a node's level: the root's, level 1's, or the
    // deeper levels'.
    double x_dist(qint64 level) const { return level == 0 ? m_x0 : level == 1 ? m_x1 : m_x2; }
    double y_dist(qint64 level) const { return level == 0 ? m_y0 : level == 1 ? m_y1 : m_y2; }
    // Adds dy to the frame y of the node and all its descendants.
    static void shift_y(wm_MindMapNode *node, double dy);
    static void shift_x(wm_MindMapNode *node, double dx);
    // The root at (0, 0) with its measured size, over a block of the given
    // row width and column height (the gap below the root included).
    void size_root(wm_MindMapNode *root, double row, double column) const;

    double m_scale;
    double m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};

// Connector pieces shared by the styles. Corners have radius 8 and lines
// closer than 8 points count as level; neither scales with the map.
namespace wm_mm_connector {
constexpr double kCorner = 8;
// From the current point p (already moved to): across to the middle of the
// gap, along it towards e's height with a rounded corner, and on into e.
void elbow(wm_BezierPath &path, const QPointF &p, const QPointF &e);
// From the current point p (already moved to) down into the top centre
// (cx, top) of a node below: straight down when it lies under p, else down
// to my, across, and down with a rounded corner.
void bracket(wm_BezierPath &path, const QPointF &p, double cx, double top, double my);
// Every connector ends with a move to (0, 0), so that a conversion which
// closes the last subpath closes only that empty one.
void finish(wm_BezierPath &path);
// The connector of a node that grows sideways: a curve from the root to a
// main topic, an elbow between deeper levels.
wm_BezierPath curve_or_elbow(const QPointF &p, const QPointF &e, qint64 level);
} // namespace wm_mm_connector
