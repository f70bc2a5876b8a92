#pragma once

#include <functional>

class QThreadPool;

// The main queue and the global queues: work for the GUI thread's event loop
// and work for the program's own thread pool.
class wm_Dispatch
{
public:
    static bool is_main_thread();
    // Runs work later on the GUI thread (never inline, even from the GUI thread).
    static void main_async(std::function<void()> work);
    // Runs work on the GUI thread and waits for it; inline when already there.
    static void main_sync(const std::function<void()> &work);
    // Runs work on a thread of work_pool().
    static void global_async(std::function<void()> work);
    // The pool the program's own background work runs on, never Qt's
    // global one: Qt's raster painting splits a large fill among the global
    // pool's threads and waits for them on the GUI thread, so work of ours
    // that filled that pool (its one thread on a machine of one CPU, an
    // archive being unpacked) held every paint of the window until it was
    // done.
    static QThreadPool *work_pool();
    // Waits up to ms (negative: for as long as it takes) until no work is
    // left in the program's pool nor in Qt's; answers whether none is.
    static bool wait_for_pools(int ms = -1);
};
