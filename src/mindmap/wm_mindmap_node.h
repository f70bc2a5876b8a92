#pragma once

#include "platform/wm_attributed_string.h"
#include "platform/wm_range.h"
#include "ui/controls/wm_bezier_path.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

// One measured piece of a node: a run of text wrapped at the level's width,
// or an inline picture. Sizes are points at the scale the node was measured
// at. The text layout is made once, when first painted, and shared by every
// node that reuses the measurement.
struct wm_MindMapNodeDrawingItem
{
    QString drawing_type; // "text" or "image"
    wm_AttributedString text;
    QImage image;
    double drawing_width = 0;
    double drawing_height = 0;
    // The wrapped, centred lines of a text item for its drawn width; built
    // on first use by the view.
    mutable std::shared_ptr<QTextLayout> layout;
};

using wm_MindMapNodeItems = std::vector<wm_MindMapNodeDrawingItem>;

// One node of a laid-out mind map: the root (the section's heading) or one
// list item. The model builds a fresh tree for every layout (measured sizes
// in the frames, origins at zero); a layout class gives every frame its
// origin and every node its block size; the view paints the frames and asks
// the node for its connector and fold button. Each layout style has a node
// class of its own that knows where its connectors start and end.
//
// The tree is owned top-down (children by their parent); the parent pointer
// is a back reference.
class wm_MindMapNode
{
public:
    wm_MindMapNode() = default;
    virtual ~wm_MindMapNode() = default;
    wm_MindMapNode(const wm_MindMapNode &) = delete;
    wm_MindMapNode &operator=(const wm_MindMapNode &) = delete;

    bool folded = false;
    bool editable = true;
    bool dragging = false;
    // Shared with the model's measuring cache: items do not change once made.
    std::shared_ptr<const wm_MindMapNodeItems> text_items;
    double scaled_font_size = 0;
    QString para_id;
    qint64 level = -1;
    std::vector<std::unique_ptr<wm_MindMapNode>> children;
    qint64 side_info = 0;
    double scale = 1.0;
    double rendering_offset = 0;
    QString original_text;
    double drawing_height = 0;
    wm_MindMapNode *parent = nullptr;
    wm_Range para_range = wm_Range::none();
    QSizeF full_size;
    QSizeF child_size;
    QRectF frame;
    QRectF fold_button_rect;
    QRectF view_rect;

    bool has_children() const { return !children.empty(); }
    // A node whose text is an AI request still waiting for its answer.
    bool is_thinking() const;
    // A node whose text holds an AI answer waiting for keep or discard: its
    // block leaves room for the buttons. The text is searched once; the
    // model hands over what its kept measurement found, as searching every
    // long text on every layout was most of an edit's rebuild.
    bool holds_ai_answer() const;
    void set_holds_ai_answer(bool holds) { m_holds_ai_answer = holds ? 1 : 0; }

    // The connector from the parent's line-out point to this node, in map
    // coordinates; none for the root.
    std::optional<wm_BezierPath> get_line_path() const { return _do_create_line_path(); }
    // The fold button (a circle with a minus, or a plus and a short line back
    // to the node when folded); none for the root and for a node with neither
    // children nor folded children. Records fold_button_rect.
    std::optional<wm_BezierPath> get_fold_button_path();
    // The frame, grown to hold the fold button when the node has one.
    QRectF frame_including_fold_button() const;
    // Where connectors to the children leave the node.
    virtual QPointF line_out_point() const { return {}; }

    // Depth-first, parents before children.
    template <typename F> void for_each(F &&fn)
    {
        fn(this);
        for (auto &c : children)
            c->for_each(fn);
    }

protected:
    virtual std::optional<wm_BezierPath> _do_create_line_path() const { return std::nullopt; }
    virtual QPointF _get_fold_button_point() const { return {}; }

    bool shows_fold_button() const { return level > 0 && (has_children() || folded); }

private:
    mutable signed char m_holds_ai_answer = -1; // not searched yet
};

// Rounding as the map's geometry uses it: halves away from zero.
inline double wm_mm_round(double v)
{
    return std::round(v);
}
inline QPointF wm_mm_round(const QPointF &p)
{
    return {std::round(p.x()), std::round(p.y())};
}
