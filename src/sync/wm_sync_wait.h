#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

// A job that must finish one request before it sends the next waits here:
// start is given a release function (call it once, from any thread) and the
// call returns when it was called. Never used on the GUI or network thread.
inline void wm_wait_for(const std::function<void(std::function<void()>)> &start)
{
    auto promise = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::future<void> finished = promise->get_future();
    start([promise, done] {
        if (!done->exchange(true))
            promise->set_value();
    });
    finished.wait();
}

// The GUI thread waits for every job of pool at quit. Jobs may hand work to
// the GUI thread and wait for it (wm_Dispatch::main_sync), so that work keeps
// running meanwhile: a plain wait would never end.
inline void wm_wait_for_pool_on_gui_thread(QThreadPool *pool)
{
    while (!pool->waitForDone(10))
        QCoreApplication::sendPostedEvents();
}
