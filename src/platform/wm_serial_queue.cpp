#include "platform/wm_serial_queue.h"

#include <QtGlobal>

#include <chrono>
#include <future>

#include <pthread.h>
#include <time.h>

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
    ++m_submitted;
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

namespace {

// Processor time a thread has used, in nanoseconds (0 when it cannot be had).
qint64 cpu_ns(pthread_t thread)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

bool wm_SerialQueue::sync_if_brief(const std::function<void()> &now, std::function<void()> late)
{
    if (is_current()) {
        now();
        return true;
    }
    struct Handoff
    {
        std::mutex lock;
        std::condition_variable changed;
        bool started = false, done = false, given_up = false;
    };
    auto handoff = std::make_shared<Handoff>();
    async([handoff, now = &now, late = std::move(late)] {
        {
            std::lock_guard guard(handoff->lock);
            handoff->started = !handoff->given_up;
        }
        if (!handoff->started) {
            late(); // the caller is gone, and now with it
            return;
        }
        (*now)();
        std::lock_guard guard(handoff->lock);
        handoff->done = true;
        handoff->changed.notify_all();
    });
    // The work ahead is judged by what the queue's thread works, not by the
    // clock: on a loaded machine a short write waits long for a processor
    // but works little, and a long one works at once.
    const pthread_t worker = m_thread.native_handle();
    const qint64 cpu_at_call = cpu_ns(worker);
    const auto wall_limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBriefWaitMs);
    std::unique_lock guard(handoff->lock);
    while (!handoff->done) {
        if (!handoff->started && (cpu_ns(worker) - cpu_at_call > qint64(kBriefWorkMs) * 1000000 ||
                                  std::chrono::steady_clock::now() >= wall_limit)) {
            handoff->given_up = true;
            return false;
        }
        // Once now has started, it is waited for to its end.
        handoff->changed.wait_for(guard, std::chrono::milliseconds(handoff->started ? 100 : 2));
    }
    return true;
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
