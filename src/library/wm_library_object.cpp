#include "library/wm_library_object.h"

#include "platform/wm_dispatch.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace wm_library_object {

void hand_to_gui_thread(QObject *object)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

void release(QObject *object)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!object)
        return;
    if (!app || object->thread() == QThread::currentThread()) {
        delete object;
        return;
    }
    // Library objects live on the GUI thread (see hand_to_gui_thread). Queued
    // work, unlike deleteLater, also runs when events are processed outside
    // exec().
    wm_Dispatch::main_async([object] { delete object; });
}

} // namespace wm_library_object
