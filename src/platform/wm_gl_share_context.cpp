#include "platform/wm_gl_share_context.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own modules (the web engine among them) set the shared context
// through these; QOpenGLContext::globalShareContext only reads it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

QOpenGLContext *g_deferred = nullptr;
bool g_waiting = false;

// A post-routine runs while the platform is still there to free the context.
void delete_deferred()
{
    if (QOpenGLContext::globalShareContext() == g_deferred)
        qt_gl_set_global_share_context(nullptr);
    delete g_deferred;
    g_deferred = nullptr;
    g_waiting = false;
}

} // namespace

void wm_defer_gl_share_context()
{
    if (g_deferred || QOpenGLContext::globalShareContext())
        return;
    // Made on no screen: the screens come with the QApplication.
    g_deferred = new QOpenGLContext;
    g_waiting = true;
    qt_gl_set_global_share_context(g_deferred);
    qAddPostRoutine(delete_deferred);
}

void wm_make_gl_share_context()
{
    if (!g_waiting || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    g_waiting = false;
    // A context on no screen cannot be made on X11.
    g_deferred->setScreen(QGuiApplication::primaryScreen());
    g_deferred->setFormat(QSurfaceFormat::defaultFormat());
    g_deferred->create();
}

bool wm_gl_share_context_waiting()
{
    return g_waiting;
}
