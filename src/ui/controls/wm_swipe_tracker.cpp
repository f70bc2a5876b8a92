/*
 * Sums the deltas of a phased scroll gesture and, at its end, may ask for the library to be shown
 * or hidden. Wheel events are translated into phases and fed to the same state machine, whose sums
 * start afresh at Began. A nonzero m_cur_sum marks the gesture as a swipe.
 */
#include "ui/controls/wm_swipe_tracker.h"

#include <QWheelEvent>

#include <cmath>

namespace {
// A swipe counts from 100 points of horizontal travel.
constexpr double k_scale = 1000.0;
constexpr double k_threshold = 0.1;
} // namespace

wm_SwipeTracker::Result wm_SwipeTracker::feed(Phase phase, double dx, double dy)
{
    Result r;
    switch (phase) {
    case Phase::Began:
        m_cur_sum = m_scroll_delta_x = m_scroll_delta_y = 0;
        break;
    case Phase::Changed:
        m_scroll_delta_x += dx;
        m_scroll_delta_y += dy;
        // The vertical test counts only until a swipe has begun. Totals of (10, 30) still scroll,
        // but if they grow to (40, 35) the swipe starts and later vertical travel cannot end it.
        if (std::abs(static_cast<float>(m_scroll_delta_y)) > std::abs(static_cast<float>(m_scroll_delta_x))
            && m_cur_sum == 0) {
            break;
        }
        if (m_scroll_delta_x != 0) {
            // The sign flips here: +100 of travel gives -0.1, which just reaches the threshold for
            // showing the library.
            m_cur_sum = m_scroll_delta_x / -k_scale;
            r.pass_on = false;
        } else {
            m_cur_sum = 0;
        }
        break;
    case Phase::Ended:
        if (m_cur_sum <= -k_threshold)
            r.show_library = true;
        else if (m_cur_sum >= k_threshold)
            r.show_library = false;
        m_cur_sum = 0;
        break;
    case Phase::Cancelled:
        m_cur_sum = 0;
        break;
    case Phase::None:
        break;
    }
    return r;
}

wm_SwipeTracker::Result wm_SwipeTracker::feed(const QWheelEvent *event)
{
    Phase phase = Phase::None;
    switch (event->phase()) {
    case Qt::ScrollBegin: phase = Phase::Began; break;
    case Qt::ScrollUpdate: phase = Phase::Changed; break;
    case Qt::ScrollEnd: phase = Phase::Ended; break;
    // Momentum events land here too, so inertia scrolls the list and adds nothing to the sums.
    default: phase = Phase::None; break;
    }
    // Touchpads report pixels; a wheel only angles, which carry no phase and
    // never make a swipe.
    const QPointF d = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                   : QPointF(event->pixelDelta());
    return feed(phase, d.x(), d.y());
}
