/*
 * Holds one closure beside a single-shot timer; either the timeout or fire_now() takes it out and
 * runs it.
 */
#include "platform/wm_delayed_perform.h"

wm_DelayedPerform::wm_DelayedPerform(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Taken out before the call, so work that calls arm() again keeps its new closure.
        auto work = std::move(m_work);
        m_work = nullptr;
        if (work)
            work();
    });
}

void wm_DelayedPerform::arm(int delay_ms, std::function<void()> work)
{
    m_timer.stop();
    m_work = std::move(work);
    m_timer.start(delay_ms);
}

void wm_DelayedPerform::cancel()
{
    m_timer.stop();
    m_work = nullptr;
}

void wm_DelayedPerform::fire_now()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    auto work = std::move(m_work);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    m_work = nullptr;
    if (work)
        work();
}
