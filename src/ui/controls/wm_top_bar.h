#pragma once

#include "ui/controls/wm_base_view.h"

#include <QColor>
#include <QTimer>

#include <functional>

class QPropertyAnimation;
class wm_DelayedPerform;
class wm_WindowDragMonitor;

// What the title bar and the notification bar share: a strip along the top
// edge of its host that drags the window when pressed, zooms it on a double
// click, runs a 0.5 s pointer check while shown and slides up out of sight
// (to y = -height) in 0.5 s. Its background is the theme's translucent fill.
class wm_TopBar : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_TopBar(QWidget *parent = nullptr);
    ~wm_TopBar() override;

    double left_margin() const { return m_left_margin; }
    void set_left_margin(double v) { m_left_margin = v; }
    double right_margin() const { return m_right_margin; }
    void set_right_margin(double v) { m_right_margin = v; }

    bool hiding_me() const { return m_hiding_me; }
    bool check_timer_running() const { return m_timer.isActive(); }
    bool sliding_out() const;
    bool hide_pending() const;
    QColor background_color() const { return m_background; }

    // Drags the window unless it is in full screen (the monitor calls it for
    // every press inside the bar).
    bool mouseDown();

    virtual void check_mousepos() = 0;

protected:
    void start_check_timer();
    void stop_check_timer();
    // Slides the bar up out of sight; done runs when the slide completes
    // (never when it was stopped by stop_slide()).
    void slide_out(std::function<void()> done);
    void stop_slide();
    void set_background_color(const QColor &c);
    // The pointer in the bar's coordinates.
    QPointF pointer_pos() const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    bool m_hiding_me = false;
    wm_DelayedPerform *m_hide_perform;

private:
    QTimer m_timer;
    wm_WindowDragMonitor *m_monitor;
    QPropertyAnimation *m_slide = nullptr;
    quint64 m_slide_generation = 0;
    QColor m_background;
    double m_left_margin = 0;
    double m_right_margin = 0;
};
