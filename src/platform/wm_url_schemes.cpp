#include "platform/wm_url_schemes.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include <unistd.h>

void wm_register_url_schemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char *name : {"lumra", "lumra-export-image"}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void wm_prepare_web_engine()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    wm_register_url_schemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
