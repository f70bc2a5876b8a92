#pragma once

#include <QtGlobal>

#include <optional>

class QWheelEvent;

// Turns a horizontal two-finger gesture over a list into a show/hide request
// for the library instead of a scroll. A gesture that starts mainly vertical
// stays a scroll; one that turns horizontal stays a swipe until it ends.
class wm_SwipeTracker
{
public:
    struct Result
    {
        bool pass_on = true;              // let the list scroll with the event
        std::optional<bool> show_library; // the request at the gesture's end
    };

    enum class Phase { Began, Changed, Ended, Cancelled, None };

    Result feed(Phase phase, double dx, double dy);
    Result feed(const QWheelEvent *event);

    double cur_sum() const { return m_cur_sum; }

private:
    double m_cur_sum = 0;
    double m_scroll_delta_x = 0;
    double m_scroll_delta_y = 0;
};
