/*
 * Paints a bare overlay knob, sized and placed from the bar's range, page step and value, at the
 * opacity given to set_alpha, which starts at 0 so nothing shows until it is raised.
 */
#include "ui/controls/wm_scroller.h"

#include "ui/themes/wm_colors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

wm_Scroller::wm_Scroller(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
}

void wm_Scroller::set_alpha(double a)
{
    m_alpha = a;
    update();
}

QRectF wm_Scroller::knob_rect() const
{
    const double range = maximum() - minimum();
    // Content that fits gives an empty rectangle, which drawKnob skips; this also keeps the
    // division by range below from meeting zero.
    if (range <= 0)
        return {};
    const double total = range + pageStep();
    // Along the scroller's length: its height standing, its width lying.
    const bool lying = orientation() == Qt::Horizontal;
    const double length = lying ? width() : height();
    // With length 200, range 300 and page step 100 the knob is 200 * 100 / 400 = 50 long, and
    // value 150 from the minimum puts it at 75.
    const double knob = std::max(20.0, length * pageStep() / total);
    const double at = (length - knob) * (value() - minimum()) / range;
    return lying ? QRectF(at, 0, knob, height()) : QRectF(0, at, width(), knob);
}

void wm_Scroller::paintEvent(QPaintEvent *)
{
    if (m_alpha <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::min(1.0, m_alpha));
    drawKnob(p);
}

void wm_Scroller::drawKnob(QPainter &p)
{
    const QRectF r = knob_rect();
    if (r.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p.fillPath(path, wm_Colors::shared_color()->scroll_bar_color());
}
