#pragma once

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
