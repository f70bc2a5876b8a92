#pragma once

#include <memory>
#include <utility>

class QObject;

namespace wm_library_object {

// Library objects are built by the store's loaders on background queues
// (plain threads without an event loop), but their timers and notifications
// belong to the GUI thread. A QObject may only be pushed to another thread by
// the thread it lives on, so the constructor pushes it right away.
void hand_to_gui_thread(QObject *object);

// The last holder may let go on any thread; an object is deleted on the
// thread it lives on (at once when that is the current one, else through
// deleteLater), so its timers are never touched from elsewhere.
void release(QObject *object);

template <typename T, typename... Args> std::shared_ptr<T> make_shared(Args &&...args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T *object) { release(object); });
}

} // namespace wm_library_object
