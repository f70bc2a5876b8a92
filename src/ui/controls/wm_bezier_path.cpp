/*
 * Records a path as a list of elements and turns it into a QPainterPath on request. The drawing
 * methods append to m_elements and move m_current, from which the quadratic curve, the rounded
 * corner and the long lines work out their points, so a path begins with moveToPoint. Long
 * slanting lines are cut into pieces, each a subpath of its own. painter_path replays the list,
 * drawn_bounds measures it, and CGPath also closes a last subpath left open.
 */
#include "ui/controls/wm_bezier_path.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this length a connector is cut into pieces of k_piece.
constexpr double k_cut_from = 200.0;
// Shorter than k_cut_from, so a line that is cut has at least two pieces.
constexpr double k_piece = 180.0;

} // namespace

wm_BezierPath wm_BezierPath::bezierPathWithRect(const QRectF &rect)
{
    wm_BezierPath p;
    p.moveToPoint(rect.topLeft());
    p.lineToPoint(rect.topRight());
    p.lineToPoint(rect.bottomRight());
    p.lineToPoint(rect.bottomLeft());
    // Closing draws the left side, from the bottom left back to the start.
    p.closePath();
    return p;
}

wm_BezierPath wm_BezierPath::bezierPathWithOvalInRect(const QRectF &rect)
{
    wm_BezierPath p;
    QPainterPath qp;
    qp.addEllipse(rect);
    for (int i = 0; i < qp.elementCount(); ++i) {
        const QPainterPath::Element e = qp.elementAt(i);
        if (e.isMoveTo())
            p.moveToPoint(e);
        else if (e.isLineTo())
            p.lineToPoint(e);
        else if (e.isCurveTo()) {
            // Qt stores a cubic as three elements in a row, two control points and the end, so the
            // loop steps over the other two. curveToPoint takes the end first.
            const QPointF c1 = qp.elementAt(i), c2 = qp.elementAt(i + 1), end = qp.elementAt(i + 2);
            p.curveToPoint(end, c1, c2);
            i += 2;
        }
    }
    p.closePath();
    return p;
}

wm_BezierPath wm_BezierPath::bezierPathWithRoundedRect(const QRectF &rect, double xr, double yr)
{
    if (xr <= 0 || yr <= 0)
        return bezierPathWithRect(rect);
    // Cut to half the side, so that two corners meet at most: in a rectangle of 100 by 20, radii
    // of 15 become 15 and 10.
    xr = std::min(xr, rect.width() / 2);
    yr = std::min(yr, rect.height() / 2);
    // Circle-approximating cubic constant for a quarter arc.
    constexpr double k = 0.5522847498;
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    wm_BezierPath p;
    p.moveToPoint({l + xr, t});
    p.lineToPoint({r - xr, t});
    p.curveToPoint({r, t + yr}, {r - xr + xr * k, t}, {r, t + yr - yr * k});
    p.lineToPoint({r, b - yr});
    p.curveToPoint({r - xr, b}, {r, b - yr + yr * k}, {r - xr + xr * k, b});
    p.lineToPoint({l + xr, b});
    p.curveToPoint({l, b - yr}, {l + xr - xr * k, b}, {l, b - yr + yr * k});
    p.lineToPoint({l, t + yr});
    p.curveToPoint({l + xr, t}, {l, t + yr - yr * k}, {l + xr - xr * k, t});
    p.closePath();
    return p;
}

void wm_BezierPath::moveToPoint(const QPointF &p)
{
    m_elements.append({ElementType::MoveTo, p, {}, {}});
    // The start is kept for closePath, which brings the current point back to it.
    m_current = m_subpath_start = p;
}

void wm_BezierPath::lineToPoint(const QPointF &p)
{
    m_elements.append({ElementType::LineTo, p, {}, {}});
    m_current = p;
}

void wm_BezierPath::curveToPoint(const QPointF &p, const QPointF &c1, const QPointF &c2)
{
    m_elements.append({ElementType::CurveTo, p, c1, c2});
    m_current = p;
}

void wm_BezierPath::closePath()
{
    m_elements.append({ElementType::Close, {}, {}, {}});
    m_current = m_subpath_start;
}

// Stored as a cubic, its control points two thirds of the way from either end to c. From (0,0) by
// (3,3) to (6,0) they are (2,2) and (4,2).
void wm_BezierPath::QuadCurveToPoint(const QPointF &p, const QPointF &c)
{
    const QPointF s = m_current;
    const QPointF c1((c.x() - s.x()) * 2 / 3 + s.x(), (c.y() - s.y()) * 2 / 3 + s.y());
    const QPointF c2((c.x() - p.x()) * 2 / 3 + p.x(), (c.y() - p.y()) * 2 / 3 + p.y());
    curveToPoint(p, c1, c2);
}

// Draws a line towards corner and rounds it into the direction of toward, ending where the arc
// does and not at toward. From (0,0) by (100,0) towards (100,100) with radius 10, the line ends at
// (90,0) and the arc at (100,10).
void wm_BezierPath::appendBezierPathWithArcFromPoint(const QPointF &corner, const QPointF &toward, double radius)
{
    const QPointF a = m_current - corner, b = toward - corner;
    const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    if (la <= 0 || lb <= 0 || radius <= 0) {
        lineToPoint(corner);
        return;
    }
    const QPointF ua = a / la, ub = b / lb;
    // Rounding can push the product just past 1, where acos gives no number.
    const double cos_t = std::clamp(ua.x() * ub.x() + ua.y() * ub.y(), -1.0, 1.0);
    const double theta = std::acos(cos_t); // the angle between the two lines at the corner
    // With no angle between the lines t would grow without bound, and with a straight run there is
    // no corner to round.
    if (theta < 1e-9 || M_PI - theta < 1e-9) {
        lineToPoint(corner);
        return;
    }
    // Not limited by the lengths of the lines, so the tangent points lie on them only while t is
    // no longer than either.
    const double t = radius / std::tan(theta / 2); // corner to each tangent point
    const QPointF t1 = corner + ua * t, t2 = corner + ub * t;
    lineToPoint(t1);
    // The arc turns by pi - theta; a cubic with handles of 4/3 tan(phi/4) r
    // along the tangents follows it closely.
    const double k = 4.0 / 3.0 * std::tan((M_PI - theta) / 4) * radius;
    curveToPoint(t2, t1 - ua * k, t2 - ub * k);
}

void wm_BezierPath::add_diagonal(double x, double dir_y)
{
    const QPointF s = m_current;
    const double d = x - s.x();
    if (d >= k_cut_from) {
        // From x 0 to 400 the cuts fall at 180 and 360, and the last piece ends at 400. A cut on x
        // itself is left out, or an empty piece would follow.
        for (int k = 1; s.x() + k_piece * k < x; ++k) {
            const QPointF cut(s.x() + k_piece * k, s.y() + dir_y * k_piece * k);
            lineToPoint(cut);
            // Starts a new subpath, so a closePath after a cut line returns to the last cut and
            // not to the line's start.
            moveToPoint(cut);
        }
    }
    lineToPoint({x, s.y() + dir_y * d});
}

void wm_BezierPath::RightUp45DegreeToX(double x)
{
    // Up is -1, as y grows downwards.
    add_diagonal(x, -1.0);
}

void wm_BezierPath::RightDown45DegreeToX(double x)
{
    add_diagonal(x, 1.0);
}

void wm_BezierPath::LongLineTo(const QPointF &p)
{
    const QPointF s = m_current;
    const double dx = p.x() - s.x(), dy = p.y() - s.y();
    const double ax = std::abs(dx), ay = std::abs(dy);
    // Level and upright lines stay whole at any length.
    if (dx == 0 || dy == 0) {
        lineToPoint(p);
        return;
    }
    if (ax > ay) {
        if (ax < k_cut_from) {
            lineToPoint(p);
            return;
        }
        const double step_x = p.x() > s.x() ? k_piece : -k_piece;
        const double step_y = s.y() < p.y() ? k_piece : -k_piece;
        const double r = ay / ax;
        double x = s.x() + step_x, y = s.y();
        // Steps along the longer axis. From (0,0) to (400,100) r is 0.25, the cuts fall at
        // (180,45) and (360,90), and the line after the loop goes on to the end.
        while (step_x > 0 ? x < p.x() : x > p.x()) {
            y = y + r * step_y;
            lineToPoint({x, y});
            moveToPoint({x, y});
            x = x + step_x;
        }
    } else {
        if (ay < k_cut_from) {
            lineToPoint(p);
            return;
        }
        const double step_y = p.y() > s.y() ? k_piece : -k_piece;
        const double step_x = s.x() < p.x() ? k_piece : -k_piece;
        const double r = ay / ax;
        double y = s.y() + step_y, x = s.x();
        while (step_y > 0 ? y < p.y() : y > p.y()) {
            // r is the slope here too, so x moves by 180 / r: towards (100,400) r is 4 and each
            // step adds 45.
            x = x + step_x / r;
            lineToPoint({x, y});
            moveToPoint({x, y});
            y = y + step_y;
        }
    }
    lineToPoint(p);
}

QPainterPath wm_BezierPath::painter_path() const
{
    QPainterPath qp;
    for (const Element &e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo: qp.moveTo(e.point); break;
        case ElementType::LineTo: qp.lineTo(e.point); break;
        case ElementType::CurveTo: qp.cubicTo(e.c1, e.c2, e.point); break;
        case ElementType::QuadTo: qp.quadTo(e.c1, e.point); break;
        case ElementType::Close: qp.closeSubpath(); break;
        }
    }
    return qp;
}

QRectF wm_BezierPath::drawn_bounds() const
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Tells whether a point has been added; without it the zeros above would draw the origin into
    // every box.
    bool any = false;
    auto add = [&](const QPointF &p) {
        if (!any) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            any = true;
            return;
        }
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    QPointF from;
    for (const Element &e : m_elements) {
        switch (e.type) {
        // A move alone adds nothing; its point counts once something is drawn from it.
        case ElementType::MoveTo: from = e.point; continue;
        case ElementType::Close: continue;
        // Control points count as well, so the box holds the whole curve but may be larger than
        // it.
        case ElementType::CurveTo: add(e.c2); [[fallthrough]];
        case ElementType::QuadTo: add(e.c1); [[fallthrough]];
        case ElementType::LineTo:
            add(from);
            add(e.point);
            from = e.point;
            break;
        }
    }
    return any ? QRectF(QPointF(x0, y0), QPointF(x1, y1)) : QRectF();
}

std::optional<QPainterPath> wm_BezierPath::CGPath() const
{
    if (m_elements.isEmpty())
        return std::nullopt;
    QPainterPath qp = painter_path();
    bool drawn_since_close = false;
    for (const Element &e : m_elements) {
        if (e.type == ElementType::Close)
            drawn_since_close = false;
        else if (e.type != ElementType::MoveTo)
            drawn_since_close = true;
    }
    // Closes the last subpath alone; earlier open ones stay open.
    if (drawn_since_close)
        qp.closeSubpath();
    return qp;
}
