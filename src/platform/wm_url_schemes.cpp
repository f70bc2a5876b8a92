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
        QWebEngineUrlScheme::Flags flags = QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed;
        // The image-export page fetches its data and fonts from its own
        // origin, which needs a secure scheme that takes part in CORS.
        if (name == QByteArrayLiteral("lumra-export-image"))
            flags |= QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
        scheme.setFlags(flags);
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
