#include "ui/controls/wm_bezier_path.h"

#include <gtest/gtest.h>

using E = wm_BezierPath::ElementType;

namespace {

// The end points of every line element, in order.
QList<QPointF> line_ends(const wm_BezierPath &p)
{
    QList<QPointF> out;
    for (const auto &e : p.elements()) {
        if (e.type == E::LineTo)
            out.append(e.point);
    }
    return out;
}

int count(const wm_BezierPath &p, E type)
{
    int n = 0;
    for (const auto &e : p.elements())
        n += e.type == type ? 1 : 0;
    return n;
}

} // namespace

struct DiagonalCase
{
    double d;
    QList<double> cut_xs; // offsets from the start where the path is cut
};

class Diagonal45 : public ::testing::TestWithParam<DiagonalCase>
{
};

TEST_P(Diagonal45, CutsEvery180StrictlyBeforeTheEnd)
{
    const DiagonalCase c = GetParam();
    for (double dir : {-1.0, 1.0}) {
        wm_BezierPath p;
        p.moveToPoint({10, 500});
        if (dir < 0)
            p.RightUp45DegreeToX(10 + c.d);
        else
            p.RightDown45DegreeToX(10 + c.d);
        QList<QPointF> expected;
        for (double k : c.cut_xs)
            expected.append(QPointF(10 + k, 500 + dir * k));
        expected.append(QPointF(10 + c.d, 500 + dir * c.d));
        EXPECT_EQ(line_ends(p), expected) << "d " << c.d << " dir " << dir;
        // Every cut starts a subpath of its own.
        EXPECT_EQ(count(p, E::MoveTo), 1 + c.cut_xs.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, Diagonal45,
                         ::testing::Values(DiagonalCase{199, {}}, DiagonalCase{200, {180}},
                                           DiagonalCase{360, {180}}, DiagonalCase{361, {180, 360}},
                                           DiagonalCase{-50, {}}));

TEST(BezierPath, LongLineCutsAlongTheLongerAxis)
{
    struct Case
    {
        QPointF to;
        QList<QPointF> ends;
    };
    const QPointF s(100, 1000);
    const QList<Case> cases = {
        // Straight lines are never cut, however long.
        {{1100, 1000}, {{1100, 1000}}},
        {{1100, 1100},
         {{280, 1018}, {460, 1036}, {640, 1054}, {820, 1072}, {1000, 1090}, {1100, 1100}}},
        {{200, 500}, {{136, 820}, {172, 640}, {200, 500}}},
        // Short slanted lines stay whole.
        {{250, 1100}, {{250, 1100}}},
    };
    for (const Case &c : cases) {
        wm_BezierPath p;
        p.moveToPoint(s);
        p.LongLineTo(c.to);
        const QList<QPointF> got = line_ends(p);
        ASSERT_EQ(got.size(), c.ends.size()) << c.to.x() << "," << c.to.y();
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.ends[i].x(), 1e-9);
            EXPECT_NEAR(got[i].y(), c.ends[i].y(), 1e-9);
        }
    }
}

TEST(BezierPath, QuadraticCurveIsItsExactCubic)
{
    wm_BezierPath p;
    p.moveToPoint({0, 0});
    p.QuadCurveToPoint({90, 0}, {45, 90});
    ASSERT_EQ(p.elements().size(), 2);
    const auto &e = p.elements().last();
    EXPECT_EQ(e.type, E::CurveTo);
    EXPECT_EQ(e.c1, QPointF(30, 60));
    EXPECT_EQ(e.c2, QPointF(60, 60));
    EXPECT_EQ(e.point, QPointF(90, 0));
}

TEST(BezierPath, LayerPathClosesAnOpenLastSubpathOnly)
{
    EXPECT_FALSE(wm_BezierPath().CGPath().has_value());

    auto elements_of = [](const QPainterPath &qp) { return qp.elementCount(); };

    // A move and a line: closing adds the way back to the start.
    wm_BezierPath open;
    open.moveToPoint({0, 0});
    open.lineToPoint({10, 0});
    const QPainterPath a = *open.CGPath();
    EXPECT_EQ(elements_of(a), 3);
    EXPECT_EQ(QPointF(a.elementAt(2)), QPointF(0, 0));

    // Already closed: converted with its single close.
    wm_BezierPath closed = open;
    closed.lineToPoint({10, 10});
    closed.closePath();
    EXPECT_EQ(elements_of(*closed.CGPath()), elements_of(closed.painter_path()));

    // Moves only: nothing to close.
    wm_BezierPath moves;
    moves.moveToPoint({0, 0});
    moves.moveToPoint({5, 5});
    EXPECT_EQ(elements_of(*moves.CGPath()), elements_of(moves.painter_path()));
}

// A connector ends with a move back to the origin that draws nothing: the
// drawn bounds leave it out (the painter path's bounds do not), and hold a
// curve's control points.
TEST(BezierPath, DrawnBoundsLeaveOutMovesThatDrawNothing)
{
    EXPECT_TRUE(wm_BezierPath().drawn_bounds().isNull());
    wm_BezierPath p;
    p.moveToPoint({100, 50});
    p.lineToPoint({140, 50});
    p.curveToPoint({200, 90}, {150, 20}, {190, 120});
    p.moveToPoint({0, 0});
    EXPECT_EQ(QRectF(QPointF(100, 20), QPointF(200, 120)), p.drawn_bounds());
    EXPECT_TRUE(p.painter_path().boundingRect().contains(QPointF(0, 0)));

    wm_BezierPath moves;
    moves.moveToPoint({5, 5});
    moves.moveToPoint({9, 9});
    EXPECT_TRUE(moves.drawn_bounds().isNull());
}
