#include "platform/wm_dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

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
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

void wm_Dispatch::global_async(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}
