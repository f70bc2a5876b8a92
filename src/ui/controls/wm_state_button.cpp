/*
 * Switches a button's look with the pointer and paints the result. The event handlers pick a
 * state, which sets the current background, alpha and border and asks the subclass for matching
 * content through show_content; paintEvent draws only from those current values. A timer started
 * by mouse_in watches for a lost pointer until mouse_out or set_enabled stops it. The enabled flag
 * here is separate from Qt's, and the pointer handlers check it before changing anything.
 */
#include "ui/controls/wm_state_button.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

wm_StateButton::wm_StateButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Without tracking, moves with no button held would not arrive, and those are the ones
    // mouseMoveEvent acts on.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // The pointer can leave without a leave event (a window on top, a fast
    // move off the window); a short poll while hovered puts the look back.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &wm_StateButton::check_mousepos);
}

wm_StateButton::~wm_StateButton()
{
    m_timer.stop();
}

void wm_StateButton::set_normal_color(const QColor &c)
{
    // The normal colour shows at once, whatever the state, whereas the hover and press colours are
    // only stored until their state is next entered.
    m_normal_color = c;
    apply_background(c);
}

void wm_StateButton::set_border_color(const QColor &c)
{
    m_border_color = c;
    m_cur_border = c;
    update();
}

void wm_StateButton::set_draw_border(bool on)
{
    m_draw_border = on;
    update();
}

void wm_StateButton::set_corner_radius(double r)
{
    m_corner_radius = r;
    update();
}

void wm_StateButton::set_alpha(double a)
{
    if (m_alpha == a)
        return;
    m_alpha = a;
    update();
}

void wm_StateButton::apply_background(const QColor &c)
{
    m_cur_background = c;
    update();
}

void wm_StateButton::show_over()
{
    show_content(Look::Over);
    // An invalid colour or an alpha outside 0 to 1 counts as unset and leaves the value of the
    // look before. The border has no such test: it is replaced each time, and its default is
    // transparent.
    if (m_mouseover_color.isValid())
        apply_background(m_mouseover_color);
    if (alpha_set(m_mouseover_alpha))
        set_alpha(m_mouseover_alpha);
    m_cur_border = m_mouseover_border_color;
    update();
}

void wm_StateButton::show_normal()
{
    show_content(Look::Normal);
    if (m_normal_color.isValid())
        apply_background(m_normal_color);
    if (alpha_set(m_normal_alpha))
        set_alpha(m_normal_alpha);
    m_cur_border = m_border_color;
    update();
}

void wm_StateButton::mouse_in()
{
    if (!m_enabled)
        return;
    show_over();
    if (!m_timer.isActive())
        m_timer.start();
}

void wm_StateButton::mouse_out()
{
    if (!m_enabled)
        return;
    show_normal();
    m_timer.stop();
}

void wm_StateButton::check_mousepos()
{
    // Runs every 10 ms while hovered; once the pointer is outside, reset() restores the normal
    // look and stops the timer, so the poll ends itself.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        reset();
}

void wm_StateButton::set_enabled(bool on)
{
    if (on) {
        // The flag must be set before mouse_out(), which returns at once on a disabled button and
        // would leave the disabled look in place.
        m_enabled = true;
        mouse_out();
        // With no normal alpha, show_normal() does not touch the alpha, so a button dimmed to 0.4
        // would stay at 0.4 without this.
        if (m_normal_alpha < 0)
            set_alpha(1.0);
    } else {
        show_content(Look::Disabled);
        if (m_normal_color.isValid())
            apply_background(m_normal_color);
        set_alpha(m_disabled_alpha >= 0 ? m_disabled_alpha : default_disabled_alpha());
        m_enabled = false;
    }
    // Disabling a hovered button must stop the poll here, because mouse_out() returns before its
    // own stop once the flag is off.
    m_timer.stop();
}

void wm_StateButton::enterEvent(QEnterEvent *)
{
    // Entering with a button held (a drag passing over) changes nothing.
    if (QApplication::mouseButtons() != Qt::NoButton)
        return;
    mouse_in();
}

void wm_StateButton::leaveEvent(QEvent *)
{
    mouse_out();
}

void wm_StateButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_enabled)
        return;
    // While pressed the pointer moves with the button held; the press look
    // stays until the release decides.
    if (event->buttons() != Qt::NoButton)
        return;
    show_over();
}

void wm_StateButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled || event->button() != Qt::LeftButton)
        return;
    show_content(Look::Down);
    // A missing press colour or alpha falls back to the normal one, not to the hover one. A
    // hovered button with only normal and hover colours therefore goes back to its normal
    // background while pressed.
    if (m_mousedown_color.isValid())
        apply_background(m_mousedown_color);
    else if (m_normal_color.isValid())
        apply_background(m_normal_color);
    if (alpha_set(m_mousedown_alpha))
        set_alpha(m_mousedown_alpha);
    else if (alpha_set(m_normal_alpha))
        set_alpha(m_normal_alpha);
    m_cur_border = m_mousedown_border_color;
    update();
}

void wm_StateButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_enabled || event->button() != Qt::LeftButton)
        return;
    // Releasing outside cancels the click. Qt's own press and release handling is not called, so a
    // mouse click is passed on through report_click() alone.
    if (rect().contains(event->position().toPoint())) {
        report_click();
        show_over();
    } else {
        show_normal();
    }
}

// The second press of a double click arrives as its own event type; it is a
// press like any other.
void wm_StateButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void wm_StateButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(m_alpha, 0.0, 1.0));
    const double bw = cur_border_width();
    // The path is drawn in by half the border width, 0.5 for a border of 1, so the stroke stays
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    QPainterPath path;
    path.addRoundedRect(r, m_corner_radius, m_corner_radius);
    if (m_cur_background.isValid())
        p.fillPath(path, m_cur_background);
    // The clip keeps the content within the rounded corners. It is undone before the border is
    // drawn, as it would cut off the outer half of the stroke.
    p.save();
    p.setClipPath(path);
    paint_content(p);
    p.restore();
    if (bw > 0 && m_cur_border.isValid()) {
        p.setPen(QPen(m_cur_border, bw));
        p.drawPath(path);
    }
}
