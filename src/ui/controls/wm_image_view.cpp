/*
 * Draws one image centred and runs the action registered for a mouse state. Each mouse handler
 * passes its state number to perform, which looks up the entry in m_actions and lets do_action run
 * it if its target still exists.
 */
#include "ui/controls/wm_image_view.h"

#include "ui/controls/wm_base_view.h"

#include <QPainter>

namespace {
// These numbers are the keys of m_actions and the values callers pass to add_target; the range
// check there relies on their running from 0 to 3.
enum { k_touch_up = 0, k_touch_down = 1, k_touch_enter = 2, k_touch_exit = 3 };
}

wm_ImageView::wm_ImageView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
}

void wm_ImageView::set_image(const QImage &image)
{
    // The same image (a shared copy) again needs no repaint.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    update();
}

void wm_ImageView::add_target(QObject *target, std::function<void()> action, int state)
{
    if (state < k_touch_up || state > k_touch_exit)
        return;
    m_actions.insert(state, Entry{target, std::move(action)});
}

void wm_ImageView::do_action(QObject *target, const std::function<void()> &action)
{
    // The entry holds its target in a QPointer, which reads null once the object is destroyed.
    if (!target || !action)
        return;
    action();
}

void wm_ImageView::perform(int state)
{
    const auto it = m_actions.constFind(state);
    if (it == m_actions.constEnd())
        return;
    do_action(it->target.data(), it->action);
}

void wm_ImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    wm_draw_image_centred(p, QRectF(rect()), m_image);
}

// A registered press action runs on the press; the other states keep the
// event to themselves.
void wm_ImageView::mousePressEvent(QMouseEvent *)
{
    perform(k_touch_down);
}

void wm_ImageView::mouseReleaseEvent(QMouseEvent *)
{
    perform(k_touch_up);
}

void wm_ImageView::enterEvent(QEnterEvent *)
{
    perform(k_touch_enter);
}

void wm_ImageView::leaveEvent(QEvent *)
{
    perform(k_touch_exit);
}
