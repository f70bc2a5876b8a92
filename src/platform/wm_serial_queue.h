#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>

// A serial queue: one worker thread that runs submitted work one item at a
// time, in submission order.
class wm_SerialQueue
{
public:
    explicit wm_SerialQueue(const QString &label);
    ~wm_SerialQueue(); // runs what is queued, then stops the worker

    wm_SerialQueue(const wm_SerialQueue &) = delete;
    wm_SerialQueue &operator=(const wm_SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    void async(std::function<void()> work);

    // Drops the work submitted and not yet started (the item running now
    // finishes); answers how many items were dropped. For an owner that is
    // going away and has no use left for answers still queued. A sync()
    // caller waiting on a dropped item would wait for ever: cancel only what
    // nobody waits for.
    qsizetype cancel_pending();

    // Runs work on the queue and waits for it. Submitting synchronously from
    // the queue's own thread would wait forever: that is a programming error,
    // asserted in debug builds; release builds run the work inline instead.
    void sync(const std::function<void()> &work);

    // Runs now on the queue and waits for it while the work ahead of it is
    // brief: once the queue's thread has worked kBriefWorkMs of processor
    // time since the call without reaching now (a long write ahead, such as
    // an import's), or kBriefWaitMs have passed, the call stops waiting and
    // answers false; late then runs in now's place, in its turn. True when
    // now ran. For the GUI thread: the store's quick answers come as they
    // always did, and a long write ahead never holds the window.
    static constexpr int kBriefWorkMs = 20;
    static constexpr int kBriefWaitMs = 500;
    bool sync_if_brief(const std::function<void()> &now, std::function<void()> late);

    template <typename T> T sync_result(const std::function<T()> &work)
    {
        T result{};
        sync([&] { result = work(); });
        return result;
    }

    bool is_current() const;

    // How many items were submitted so far (sync, async and brief ones
    // alike): what a caller's trips to the queue's thread cost is counted
    // by it.
    quint64 submitted() const { return m_submitted.load(); }

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_items;
    std::atomic<quint64> m_submitted{0};
    bool m_stopping = false;
    std::thread m_thread;
    std::thread::id m_thread_id;
};
