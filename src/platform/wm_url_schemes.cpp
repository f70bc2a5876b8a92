#include "platform/wm_url_schemes.h"

#include <QCoreApplication>

#include <unistd.h>

QList<wm_WebScheme> wm_url_schemes()
{
    // The image-export page fetches its data and fonts from its own origin,
    // which needs a secure scheme that takes part in CORS.
    return {{QByteArrayLiteral("lumra"), false}, {QByteArrayLiteral("lumra-export-image"), true}};
}

QByteArrayList wm_url_scheme_names()
{
    QByteArrayList names;
    for (const wm_WebScheme &scheme : wm_url_schemes())
        names << scheme.name;
    return names;
}

void wm_prepare_web_engine()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
