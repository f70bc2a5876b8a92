// Shared main of every test program: a QApplication (offscreen under CTest)
// so widget, font and event-loop code can run.
#include "app/wm_app_wiring.h"
#include "platform/wm_allocator.h"
#include "platform/wm_url_schemes.h"
#include "no_server.h"

#include <QApplication>

#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests run with the allocator set up as the app runs.
    wm_configure_allocator();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests run as root under CI: the web engine's sandbox refuses that.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Times read and written in local time are pinned to one zone.
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    // Signed-in tests start sync: it must never reach a server the test did
    // not start, such as a stand-in running on the default port.
    lumra_test::use_no_server();
    wm_register_url_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The layers are connected as the program connects them.
    wm_app_wiring::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
