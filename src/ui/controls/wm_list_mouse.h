#pragma once

#include <functional>

class QAbstractItemView;
class QMenu;
class QMouseEvent;
class QWheelEvent;
class wm_SwipeTracker;

// The click rules the library's list views share: a click first brings the
// program to the front; a left click outside the rows is dropped (so the
// selection stays); a right click opens the view's menu at the pointer, and
// does nothing while the program is in the background.
namespace wm_list_mouse {

// Handles a press; inherited runs the view's own handling where the rules
// let it. Answers the row under the press (-1 outside the rows).
int press(QAbstractItemView *view, QMouseEvent *event, QMenu *menu, const std::function<void()> &inherited);

// Feeds a wheel event to the swipe tracker, reports a finished swipe and
// answers whether the list should scroll with the event.
bool wheel(wm_SwipeTracker &tracker, QWheelEvent *event, const std::function<void(bool show)> &report);

} // namespace wm_list_mouse
