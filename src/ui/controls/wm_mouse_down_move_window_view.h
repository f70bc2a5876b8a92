#pragma once

#include "ui/controls/wm_base_view.h"

class wm_WindowDragMonitor;

// An invisible strip by which the user drags its window, also where other
// views on top of it take the click.
class wm_MouseDownMoveWindowView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_MouseDownMoveWindowView(QWidget *parent = nullptr);

    wm_WindowDragMonitor *monitor() const { return m_monitor; }

    // Starts a window drag unless the view has no parent or the window is in
    // full screen; answers whether one was asked for.
    bool mouseDown();

private:
    wm_WindowDragMonitor *m_monitor;
};
