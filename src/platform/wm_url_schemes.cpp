#include "platform/wm_url_schemes.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include <unistd.h>

QByteArrayList wm_url_scheme_names()
{
    return {QByteArrayLiteral("lumra"), QByteArrayLiteral("lumra-export-image")};
}

void wm_register_url_schemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const QByteArray &name : wm_url_scheme_names()) {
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
