#include "platform/wm_dispatch.h"

#include "platform/wm_tsan.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// The GUI thread's queue of work. The work itself is handed over through a
// queue under a std::mutex, and only a bare wake-up event travels through
// Qt's event queue: the hand-over is then visible to ThreadSanitizer, which
// cannot see the locking inside Qt (a closure handed to Qt directly looked
// like a race between the thread that queued it and the GUI thread).
class MainQueue : public QObject
{
public:
    static MainQueue *instance(QCoreApplication *app)
    {
        // Made once and never deleted: posted work may arrive up to exit.
        static MainQueue *queue = [app] {
            auto *q = new MainQueue;
            if (q->thread() != app->thread())
                q->moveToThread(app->thread());
            return q;
        }();
        return queue;
    }

    void push(std::function<void()> work)
    {
        auto *wake = new QEvent(kWake);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        QCoreApplication::postEvent(this, wake);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != kWake)
            return QObject::event(e);
        // One wake-up per item; items run in the order they were queued.
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_work.empty())
                return true;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
        return true;
    }

private:
    static constexpr QEvent::Type kWake = QEvent::Type(QEvent::User + 731);
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

} // namespace

bool wm_Dispatch::is_main_thread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void wm_Dispatch::main_async(std::function<void()> work)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop left (process ending): nothing can run it
    MainQueue::instance(app)->push(std::move(work));
}

void wm_Dispatch::main_sync(const std::function<void()> &work)
{
    if (is_main_thread()) {
        work();
        return;
    }
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    MainQueue::instance(app)->push([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
}

void wm_Dispatch::global_async(std::function<void()> work)
{
    // Built before the release, so everything the pool thread reads of it
    // was written before the hand-over.
    std::function<void()> run = [work = std::move(work)] {
        wm_tsan::acquire(&wm_tsan::pool_key);
        work();
    };
    wm_tsan::release(&wm_tsan::pool_key);
    work_pool()->start(std::move(run));
}

QThreadPool *wm_Dispatch::work_pool()
{
    // As many threads as Qt's global pool would have, two at least: work
    // that waits for other work of ours (a read behind a write) needs two.
    static QThreadPool *const pool = [] {
        static QThreadPool own;
        own.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return &own;
    }();
    return pool;
}

bool wm_Dispatch::wait_for_pools(int ms)
{
    const bool ours = work_pool()->waitForDone(ms);
    return QThreadPool::globalInstance()->waitForDone(ms) && ours;
}
