#include "library/wm_library_object.h"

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

} // namespace wm_library_object
