#pragma once

class QObject;

namespace wm_library_object {

// Library objects are built by the store's loaders on background queues
// (plain threads without an event loop), but their timers and notifications
// belong to the GUI thread. A QObject may only be pushed to another thread by
// the thread it lives on, so the constructor pushes it right away.
void hand_to_gui_thread(QObject *object);

} // namespace wm_library_object
