/*
 * Decides when the title bar shows and hides. Placing it at y 0 starts the pointer check; leaving
 * it, moving into a margin or a failed check leads to hide_me(), which stops the check and slides
 * the bar out. m_hiding_me spans a pending or running hide and keeps the check from announcing a
 * second exit.
 */
#include "ui/controls/wm_title_bar.h"

#include "platform/wm_delayed_perform.h"
#include "ui/themes/wm_colors.h"

#include <QGuiApplication>
#include <QMouseEvent>

namespace {
constexpr int k_hide_delay_ms = 500;
}

wm_TitleBar::wm_TitleBar(QWidget *parent)
    : wm_TopBar(parent)
{
    blur();
}

void wm_TitleBar::blur()
{
    // No backdrop blur in Qt Widgets: the theme's title-bar colour is
    // translucent and stands in for it.
    theme_changed();
}

void wm_TitleBar::theme_changed()
{
    set_background_color(wm_Colors::shared_color()->editor_title_bar());
}

QRectF wm_TitleBar::active_area() const
{
    return QRectF(left_margin(), 0, width() - left_margin() - right_margin(), height());
}

void wm_TitleBar::setFrame(const QRect &frame)
{
    // Qt sends no move event for an unchanged position and delays it for a hidden widget, so
    // placed() is also called directly.
    setGeometry(frame);
    placed();
}

void wm_TitleBar::moveEvent(QMoveEvent *event)
{
    wm_TopBar::moveEvent(event);
    placed();
}

void wm_TitleBar::placed()
{
    if (y() == 0) {
        // Shown again by the host: a running slide-out must not take it away.
        if (sliding_out()) {
            // Stopping the slide discards its completion, which would have cleared m_hiding_me, so
            // the flag is reset by hand.
            stop_slide();
            m_hiding_me = false;
        }
        start_check_timer();
    }
}

void wm_TitleBar::enterEvent(QEnterEvent *)
{
    if (auto *d = m_delegate.get())
        d->titlebar_mouse_entered();
    m_hiding_me = false;
    // Coming back within the 500 ms delay keeps the bar in place.
    m_hide_perform->cancel();
}

void wm_TitleBar::leaveEvent(QEvent *)
{
    m_hiding_me = true;
    if (auto *d = m_delegate.get())
        d->titlebar_mouse_exit();
    m_hide_perform->arm(k_hide_delay_ms, [this] { hide_me(); });
}

void wm_TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF area = active_area();
    // Width 300 with margins 70 and 20 leaves x 70 to 280 active. The width test is needed because
    // QRectF::contains also accepts points in a rectangle of negative width.
    if (area.width() > 0 && area.contains(event->position()))
        return;
    if (auto *d = m_delegate.get())
        d->titlebar_mouse_exit();
    m_hiding_me = true;
    m_hide_perform->cancel();
    hide_me();
}

void wm_TitleBar::check_mousepos()
{
    // With the left button down, as in a drag, the decision waits for a later tick.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        return;
    if (QRectF(rect()).contains(pointer_pos()))
        return;
    if (y() < 0 || m_hiding_me)
        return;
    if (auto *d = m_delegate.get())
        d->titlebar_mouse_exit();
    m_hiding_me = true;
    hide_me();
}

void wm_TitleBar::hide_me()
{
    stop_check_timer();
    m_hiding_me = true;
    slide_out([this] { m_hiding_me = false; });
    if (auto *d = m_delegate.get())
        d->titlebar_will_disappear();
}
