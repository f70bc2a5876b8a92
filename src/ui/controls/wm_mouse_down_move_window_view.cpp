/*
 * Starts a window drag from a press: the monitor's press_inside signal runs mouseDown(), which
 * passes this view to drag_window().
 */
#include "ui/controls/wm_mouse_down_move_window_view.h"

#include "ui/controls/wm_window_drag_monitor.h"

wm_MouseDownMoveWindowView::wm_MouseDownMoveWindowView(QWidget *parent)
    : wm_BaseView(parent)
    , m_monitor(new wm_WindowDragMonitor(this))
{
    connect(m_monitor, &wm_WindowDragMonitor::press_inside, this, [this] { mouseDown(); });
}

bool wm_MouseDownMoveWindowView::mouseDown()
{
    return wm_WindowDragMonitor::drag_window(this);
}
