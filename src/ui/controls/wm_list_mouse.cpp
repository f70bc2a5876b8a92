/*
 * Decides which presses and wheel events reach a list view's own handling, which callers pass in
 * as a function.
 */
#include "ui/controls/wm_list_mouse.h"

#include "platform/wm_app_state.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "ui/controls/wm_swipe_tracker.h"

namespace wm_list_mouse {

int press(QAbstractItemView *view, QMouseEvent *event, QMenu *menu, const std::function<void()> &inherited)
{
    const QModelIndex index = view->indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    if (event->button() == Qt::RightButton) {
        if (!wm_AppState::is_active())
            return row;
        // The view's own handling runs before the menu opens, so any selection it makes is already
        // in place.
        if (row >= 0)
            inherited();
        if (menu)
            menu->popup(QCursor::pos());
        return row;
    }
    if (!wm_AppState::is_active())
        view->activateWindow();
    if (row >= 0)
        inherited();
    return row;
}

bool wheel(wm_SwipeTracker &tracker, QWheelEvent *event, const std::function<void(bool show)> &report)
{
    const wm_SwipeTracker::Result r = tracker.feed(event);
    if (r.show_library)
        report(*r.show_library);
    // An event the tracker keeps is accepted, which stops it from travelling on to the parent
    // widgets.
    if (!r.pass_on)
        event->accept();
    return r.pass_on;
}

} // namespace wm_list_mouse
