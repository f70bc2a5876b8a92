/*
 * Paints one thin line across the widget, with unset colours looked up in the theme at each paint,
 * and hands the focus over on a click.
 */
#include "editor/wm_separator_view.h"

#include "ui/themes/wm_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

wm_SeparatorView::wm_SeparatorView(QWidget *parent) : wm_BaseView(parent)
{
    // Qt no longer clears the background with this set, so paintEvent() must fill the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void wm_SeparatorView::set_background_color(const QColor &c)
{
    m_background_color = c;
    update();
}

void wm_SeparatorView::set_separator_color(const QColor &c)
{
    m_separator_color = c;
    update();
}

double wm_SeparatorView::line_y() const
{
    // A height of 25 gives floor(13.0) + 0.5 = 13.5, midway between two whole coordinates, so the
    // 0.5 wide pen straddles neither.
    return std::floor(height() * 0.5 + 0.5) + 0.5;
}

void wm_SeparatorView::paintEvent(QPaintEvent *)
{
    auto *c = wm_Colors::shared_color();
    QPainter p(this);
    p.fillRect(rect(), m_background_color.isValid() ? m_background_color : c->editor_background());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_separator_color.isValid() ? m_separator_color : c->editor_separator(), 0.5));
    const double y = line_y();
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

void wm_SeparatorView::mousePressEvent(QMouseEvent *event)
{
    wm_BaseView::mousePressEvent(event);
    hide();
    if (m_owner)
        m_owner->setFocus(Qt::MouseFocusReason);
}
