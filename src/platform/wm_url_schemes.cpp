#include "platform/wm_url_schemes.h"

#include <QWebEngineUrlScheme>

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
