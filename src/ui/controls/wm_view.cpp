/*
 * Paints a rounded box with an optional fill and border. The setters store one property each and
 * request a repaint, and paintEvent() combines them, so they may be called in any order.
 */
#include "ui/controls/wm_view.h"

#include <QPainter>
#include <QPainterPath>

wm_View::wm_View(QWidget *parent)
    : wm_BaseView(parent)
{
}

void wm_View::set_background_color(const QColor &c)
{
    m_background_color = c;
    update();
}

void wm_View::set_draw_border(bool on)
{
    m_draw_border = on;
    update();
}

void wm_View::set_border_color(const QColor &c)
{
    m_border_color = c;
    update();
}

void wm_View::set_border_width(double w)
{
    m_border_width = w;
    update();
}

void wm_View::set_corner_radius(double r)
{
    m_corner_radius = r;
    update();
}

void wm_View::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, hence the inset by half: at width 100 and border 4 the path runs
    // from 2 to 98 and the stroke covers 0 to 100.
    const double bw = effective_border_width();
    // The border is drawn inside the bounds, as a layer border is.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    QPainterPath path;
    path.addRoundedRect(r, m_corner_radius, m_corner_radius);
    // An invalid colour means no fill, leaving what lies behind visible.
    if (m_background_color.isValid())
        p.fillPath(path, m_background_color);
    if (bw > 0 && effective_border_color().isValid()) {
        p.setPen(QPen(effective_border_color(), bw));
        p.drawPath(path);
    }
}
