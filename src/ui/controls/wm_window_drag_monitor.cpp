#include "ui/controls/wm_window_drag_monitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

wm_WindowDragMonitor::wm_WindowDragMonitor(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    qApp->installEventFilter(this);
}

wm_WindowDragMonitor::~wm_WindowDragMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool wm_WindowDragMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_view || !watched->isWidgetType())
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    // Only presses in the view's own window count: the same spot of another
    // window of the program is no reason to move this one.
    auto *receiver = static_cast<QWidget *>(watched);
    if (receiver->window() != m_view->window())
        return false;
    // A press that propagates from child to parent passes the filter once
    // per widget; it is one press.
    const QPointF global = me->globalPosition();
    if (m_has_last && me->timestamp() == m_last_timestamp && global == m_last_global)
        return false;
    m_has_last = true;
    m_last_timestamp = me->timestamp();
    m_last_global = global;

    if (m_view->y() < 0 || !m_view->isVisible())
        return false;
    const QPointF local = m_view->mapFromGlobal(global);
    if (!QRectF(m_view->rect()).contains(local))
        return false;
    ++m_handled;
    QMetaObject::invokeMethod(
        this, [this, global] { Q_EMIT press_inside(global); }, Qt::QueuedConnection);
    return false;
}

bool wm_WindowDragMonitor::drag_window(QWidget *view)
{
    if (!view || !view->parentWidget())
        return false;
    QWidget *top = view->window();
    if (top->isFullScreen())
        return false;
    if (QWindow *w = top->windowHandle())
        w->startSystemMove();
    return true;
}

void wm_WindowDragMonitor::zoom_window(QWidget *view)
{
    if (!view)
        return;
    QWidget *top = view->window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}
