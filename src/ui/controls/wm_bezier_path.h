#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>

// The kit's vector path. Besides the usual move/line/curve/close elements it
// keeps quadratic curves as their own element (the mind-map connectors ask
// for them by name) and offers two drawing helpers the mind-map layouts rely
// on: 45-degree diagonals and long straight lines, both cut into pieces of
// 180 along the longer axis. Each piece is a subpath of its own, so very long
// connectors stay cheap for the rasteriser to stroke and clip.
class wm_BezierPath
{
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, QuadTo, Close };

    struct Element
    {
        ElementType type;
        QPointF point;  // the end point (unused by Close)
        QPointF c1;     // first control point (CurveTo) or the control point (QuadTo)
        QPointF c2;     // second control point (CurveTo)
        friend bool operator==(const Element &, const Element &) = default;
    };

    wm_BezierPath() = default;

    static wm_BezierPath bezierPath() { return {}; }
    static wm_BezierPath bezierPathWithRect(const QRectF &rect);
    static wm_BezierPath bezierPathWithOvalInRect(const QRectF &rect);
    static wm_BezierPath bezierPathWithRoundedRect(const QRectF &rect, double x_radius, double y_radius);

    void moveToPoint(const QPointF &p);
    void lineToPoint(const QPointF &p);
    void curveToPoint(const QPointF &p, const QPointF &c1, const QPointF &c2);
    void closePath();

    // Appends the exact cubic form of the quadratic curve from the current
    // point to p with control point c.
    void QuadCurveToPoint(const QPointF &p, const QPointF &c);
    // A line from the current point to where a circle of the radius touches
    // the line towards corner, then the arc along it to where it touches the
    // line from corner to toward. Both lines collinear, or either of zero
    // length: a line to corner.
    void appendBezierPathWithArcFromPoint(const QPointF &corner, const QPointF &toward, double radius);
    void RightUp45DegreeToX(double x);
    void RightDown45DegreeToX(double x);
    void LongLineTo(const QPointF &p);

    const QList<Element> &elements() const { return m_elements; }
    bool is_empty() const { return m_elements.isEmpty(); }
    QPointF current_point() const { return m_current; }

    // The elements as a QPainterPath, unchanged: what a stroke draws.
    QPainterPath painter_path() const;
    // A rectangle holding everything a stroke of the path draws (before the
    // pen's width): the points and control points of the drawn elements. A
    // move that nothing is drawn from adds nothing, unlike the painter
    // path's bounding rectangle. Null for a path that draws nothing.
    QRectF drawn_bounds() const;
    // The path as a layer shape takes it: none for an empty path, and the last
    // subpath closed when a line or curve follows the last close.
    std::optional<QPainterPath> CGPath() const;

    // Line width used by stroke(); 1 unless set.
    double line_width() const { return m_line_width; }
    void set_line_width(double w) { m_line_width = w; }

private:
    void add_diagonal(double x, double dir_y);

    QList<Element> m_elements;
    QPointF m_current;
    QPointF m_subpath_start;
    double m_line_width = 1.0;
};
