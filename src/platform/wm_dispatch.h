#pragma once

#include <functional>

// The main queue and the global queues: work for the GUI thread's event loop
// and work for Qt's global thread pool.
class wm_Dispatch
{
public:
    static bool is_main_thread();
    // Runs work later on the GUI thread (never inline, even from the GUI thread).
    static void main_async(std::function<void()> work);
    // Runs work on the GUI thread and waits for it; inline when already there.
    static void main_sync(const std::function<void()> &work);
    // Runs work on a pool thread.
    static void global_async(std::function<void()> work);
};
