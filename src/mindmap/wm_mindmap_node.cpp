/*
 * Works out a node's fold button and looks for the AI markers in its text. The frame must be laid
 * out first, since the subclasses take the button's centre and the line-out point from it.
 * get_fold_button_path also stores the button's rectangle, or an empty one when there is no
 * button.
 */
#include "mindmap/wm_mindmap_node.h"

#include <cmath>

bool wm_MindMapNode::is_thinking() const
{
    return original_text.startsWith(QLatin1String("![ait:"));
}

std::optional<wm_BezierPath> wm_MindMapNode::get_fold_button_path()
{
    if (!shows_fold_button()) {
        fold_button_rect = QRectF();
        return std::nullopt;
    }
    const QPointF p = wm_mm_round(_get_fold_button_point());
    const double r = wm_mm_round(8 * scale);
    const double d = 2 * r;
    fold_button_rect = QRectF(p.x() - r, p.y() - r, d, d);
    wm_BezierPath path = wm_BezierPath::bezierPathWithRoundedRect(fold_button_rect, r, r);
    if (folded) {
        // A folded branch draws no child connectors: a short line leads from
        // the button back to where they would leave the node.
        const QPointF out = line_out_point();
        QPointF from;
        // Equal heights mean the button sits beside the node, so the line starts at the circle's
        // near side; otherwise it starts at the top or bottom edge facing the node.
        if (p.y() == out.y())
            from = p.x() > frame.center().x() ? QPointF(p.x() - r, p.y()) : QPointF(p.x() + r, p.y());
        else
            from = frame.center().y() > p.y() ? QPointF(p.x(), p.y() + r) : QPointF(p.x(), p.y() - r);
        path.moveToPoint(from);
        path.lineToPoint(out);
    }
    // The strokes stop short of the circle: at scale 1 the radius is 8 and the inset 3, so the
    // minus is 10 long.
    const double s = wm_mm_round(3 * scale);
    path.moveToPoint({p.x() - r + s, p.y()});
    path.lineToPoint({p.x() + r - s, p.y()});
    if (folded) {
        path.moveToPoint({p.x(), p.y() - r + s});
        path.lineToPoint({p.x(), p.y() + r - s});
    }
    return path;
}

QRectF wm_MindMapNode::frame_including_fold_button() const
{
    if (!shows_fold_button())
        return frame;
    // Computes the same square as get_fold_button_path without storing it, so that call need not
    // come first.
    const QPointF p = _get_fold_button_point();
    const double r = wm_mm_round(8 * scale);
    const QRectF button(wm_mm_round(p.x()) - r, wm_mm_round(p.y()) - r, 2 * r, 2 * r);
    return frame.united(button);
}

bool wm_MindMapNode::holds_ai_answer() const
{
    if (m_holds_ai_answer < 0)
        m_holds_ai_answer = original_text.contains(QLatin1String("![aic:")) ? 1 : 0;
    return m_holds_ai_answer == 1;
}
