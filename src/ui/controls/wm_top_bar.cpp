/*
 * Provides the machinery of a bar at the top edge: a periodic pointer check, a deferred hide, a
 * slide-out animation and window dragging. Subclasses supply check_mousepos() and choose when to
 * start the check or the slide. A generation number ties each slide to its own completion
 * callback.
 */
#include "ui/controls/wm_top_bar.h"

#include "platform/wm_delayed_perform.h"
#include "ui/controls/wm_window_drag_monitor.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

namespace {
constexpr int k_check_ms = 500;
constexpr int k_slide_ms = 500;
} // namespace

wm_TopBar::wm_TopBar(QWidget *parent)
    : wm_BaseView(parent)
    , m_hide_perform(new wm_DelayedPerform(this))
    , m_monitor(new wm_WindowDragMonitor(this))
{
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(k_check_ms);
    connect(&m_timer, &QTimer::timeout, this, [this] { check_mousepos(); });
    connect(m_monitor, &wm_WindowDragMonitor::press_inside, this, [this] { mouseDown(); });
}

wm_TopBar::~wm_TopBar()
{
    // The timer, the deferred hide and the slide can call back into this object, so they are
    // stopped before its members go.
    m_timer.stop();
    m_hide_perform->cancel();
    stop_slide();
}

bool wm_TopBar::sliding_out() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

bool wm_TopBar::hide_pending() const
{
    return m_hide_perform->is_pending();
}

void wm_TopBar::start_check_timer()
{
    // Starting a running QTimer restarts its interval, so frequent calls would keep putting the
    // check off.
    if (!m_timer.isActive())
        m_timer.start();
}

void wm_TopBar::stop_check_timer()
{
    m_timer.stop();
}

void wm_TopBar::slide_out(std::function<void()> done)
{
    stop_slide();
    if (!m_slide) {
        m_slide = new QPropertyAnimation(this, "pos", this);
        m_slide->setDuration(k_slide_ms);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // The first slide gets number 1; stopping it raises the counter to 2, so a finish still
    // carrying 1 is ignored.
    const quint64 generation = ++m_slide_generation;
    // The animation object is reused, so the previous slide's connection must go or callbacks
    // would pile up.
    disconnect(m_slide, &QPropertyAnimation::finished, this, nullptr);
    // The completion belongs to this one slide: a later show that stops it
    // must not be undone by it.
    connect(m_slide, &QPropertyAnimation::finished, this, [this, generation, done] {
        if (generation == m_slide_generation && done)
            done();
    });
    // The slide starts from the current position, so one begun halfway does not jump, though it
    // still takes the full duration.
    m_slide->setStartValue(pos());
    m_slide->setEndValue(QPoint(x(), -height()));
    m_slide->start();
}

void wm_TopBar::stop_slide()
{
    if (!m_slide)
        return;
    // Raised before the stop, so a finished signal sent during stop() is already out of date.
    ++m_slide_generation;
    m_slide->stop();
}

void wm_TopBar::set_background_color(const QColor &c)
{
    m_background = c;
    update();
}

QPointF wm_TopBar::pointer_pos() const
{
    // Asks the cursor itself, so the timer's check works without any mouse event.
    return mapFromGlobal(QCursor::pos());
}

bool wm_TopBar::mouseDown()
{
    return wm_WindowDragMonitor::drag_window(this);
}

void wm_TopBar::paintEvent(QPaintEvent *)
{
    // A default-constructed QColor is invalid, so nothing is filled until a colour is set.
    if (!m_background.isValid())
        return;
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

// The press is the monitor's (it also sees presses that other views on top
// of the bar take); here it only stops travelling to the host.
void wm_TopBar::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void wm_TopBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        wm_WindowDragMonitor::zoom_window(parentWidget() ? parentWidget() : this);
}
