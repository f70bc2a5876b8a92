#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A delayed perform on the GUI thread's event loop: arm() cancels what was
// pending before it re-arms, so the work runs once, delay_ms after the last
// arm(). Owned by (and cancelled with) the object that uses it.
class wm_DelayedPerform : public QObject
{
    Q_OBJECT
public:
    explicit wm_DelayedPerform(QObject *parent = nullptr);

    void arm(int delay_ms, std::function<void()> work);
    void cancel();
    bool is_pending() const { return m_timer.isActive(); }
    // Runs the pending work now (if any) instead of waiting.
    void fire_now();

private:
    QTimer m_timer;
    std::function<void()> m_work;
};
