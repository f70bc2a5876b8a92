#include "platform/wm_serial_queue.h"

#include <QtGlobal>

#include <future>

wm_SerialQueue::wm_SerialQueue(const QString &label) : m_label(label)
{
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    m_thread = std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        run();
    });
    m_thread_id = id.get();
}

wm_SerialQueue::~wm_SerialQueue()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool wm_SerialQueue::is_current() const
{
    return std::this_thread::get_id() == m_thread_id;
}

void wm_SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard guard(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_cv.notify_one();
}

qsizetype wm_SerialQueue::cancel_pending()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(m_mutex);
        dropped.swap(m_items);
    }
    // Destroyed outside the lock: a dropped item's captures may own objects
    // whose destructors submit work again.
    return qsizetype(dropped.size());
}

void wm_SerialQueue::sync(const std::function<void()> &work)
{
    if (is_current()) {
        Q_ASSERT_X(false, "wm_SerialQueue::sync", "synchronous submission from the queue's own thread");
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void wm_SerialQueue::run()
{
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping and drained
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        item();
    }
}
