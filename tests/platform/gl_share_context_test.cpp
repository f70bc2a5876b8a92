#include "lumra_test.h"
#include "platform/wm_first_frame.h"
#include "platform/wm_gl_share_context.h"

#include <QOpenGLContext>
#include <QWidget>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

using namespace lumra_test;

// The start puts the web views' shared GL context off until its window has
// painted; the sign-in page's web engine starts from work run after that
// first frame and must find the context made, or it draws without GL.
TEST(GlShareContext, WorkAfterTheFirstFrameFindsTheDeferredContextMade)
{
    // The test program's QApplication made one already (the web engine's
    // start does so when nothing is deferred): set aside for this test.
    QOpenGLContext *made_at_start = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    wm_defer_gl_share_context();
    ASSERT_TRUE(wm_gl_share_context_waiting());
    QOpenGLContext *deferred = QOpenGLContext::globalShareContext();
    ASSERT_NE(deferred, nullptr);
    // Installed unmade: neither Qt nor the web engine makes another.
    EXPECT_EQ(deferred->handle(), nullptr);

    QWidget window;
    window.resize(200, 100);
    window.show();
    bool ran = false, waiting_at_work = true;
    QObject context;
    wm_after_first_frame(&window, &context, [&] {
        waiting_at_work = wm_gl_share_context_waiting();
        ran = true;
    });
    EXPECT_TRUE(wait_until([&] { return ran; }));
    EXPECT_FALSE(waiting_at_work);
    // The same context object: whatever read it before sees it made.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), deferred);
    qt_gl_set_global_share_context(made_at_start);
}
