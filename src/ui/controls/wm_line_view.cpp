/*
 * Strokes one line in the set colour across the full width of the view, at the height line_y
 * gives.
 */
#include "ui/controls/wm_line_view.h"

#include "ui/controls/wm_bezier_path.h"

#include <QPainter>

wm_LineView::wm_LineView(QWidget *parent)
    : wm_BaseView(parent)
{
}

void wm_LineView::set_line_color(const QColor &c)
{
    m_line_color = c;
    update();
}

double wm_LineView::line_y(double height)
{
    // For a height of 10 this gives 5.5, and the pen covers 5 to 6.
    return wm_round(height / 2) + 0.5;
}

void wm_LineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double ym = line_y(height());
    wm_BezierPath path;
    path.moveToPoint({0, ym});
    path.lineToPoint({static_cast<double>(width()), ym});
    p.setPen(QPen(m_line_color, 1.0));
    p.drawPath(path.painter_path());
}
