#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

// Lets a press anywhere over a view drag the window even where another view
// lies on top of it and takes the click: an event filter on the application
// watches left-button presses, and one that lands inside the watched view
// (placed at y 0 or below in its parent, i.e. shown) starts a window move on
// the next turn of the event loop. The press itself always goes on to its
// receiver. The filter is removed when the monitor goes.
class wm_WindowDragMonitor : public QObject
{
    Q_OBJECT
public:
    explicit wm_WindowDragMonitor(QWidget *view);
    ~wm_WindowDragMonitor() override;

    // Starts the platform's window move for view's window, unless the window
    // is in full screen. Answers whether a move was asked for.
    static bool drag_window(QWidget *view);
    // Toggles the window between maximised and normal (a double click on a
    // title strip).
    static void zoom_window(QWidget *view);

    // Number of presses handed to the view (tests and diagnostics).
    int handled_count() const { return m_handled; }

Q_SIGNALS:
    void press_inside(QPointF global_pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    quint64 m_last_timestamp = 0;
    QPointF m_last_global;
    bool m_has_last = false;
    int m_handled = 0;
};
