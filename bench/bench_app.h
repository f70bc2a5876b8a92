#pragma once

// The start of a widget benchmark program, set up as the app runs: the app's
// allocator (configured before anything allocates), the offscreen platform
// unless the caller chose one, the application object and the app's wiring.
// A wm_BenchLibrary gives the run a fresh library in a temporary data folder,
// so sheets save as they do in the app.

#include "app/wm_app_wiring.h"
#include "platform/wm_allocator.h"
#include "platform/wm_url_schemes.h"
#include "store/wm_db.h"

#include <QApplication>
#include <QTemporaryDir>

struct wm_BenchLibrary
{
    QTemporaryDir dir;
    wm_BenchLibrary()
    {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        wm_DB::recreate_db();
    }
};

class wm_BenchApp
{
public:
    wm_BenchApp(int &argc, char **argv) : m_app((prepare(), argc), argv) { wm_app_wiring::install(); }

private:
    // Runs before the application object exists: the allocator must be set
    // before the first allocation it should serve, and the platform is read
    // when QApplication starts.
    static void prepare()
    {
        wm_configure_allocator(); // measure with what the app runs with
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication m_app;
};

// The start of a benchmark of the whole main window (its web views among
// it), as main() starts the program: wm_BenchApp's steps, the web engine
// prepared before the application object, and the program's names, by which
// its settings and folders are found.
class wm_BenchWholeApp
{
public:
    wm_BenchWholeApp(int &argc, char **argv) : m_app((prepare(), argc), argv)
    {
        QCoreApplication::setApplicationName(QStringLiteral("Lumra"));
        QCoreApplication::setOrganizationName(QStringLiteral("lumra"));
        wm_app_wiring::install();
    }
    QApplication &app() { return m_app; }

private:
    static void prepare()
    {
        wm_configure_allocator();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        wm_prepare_web_engine();
    }

    QApplication m_app;
};
