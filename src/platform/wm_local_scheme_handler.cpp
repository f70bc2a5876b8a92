#include "platform/wm_local_scheme_handler.h"

#include "platform/wm_url_schemes.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

void wm_LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

void wm_LocalSchemeHandler::install(QWebEngineProfile *profile)
{
    if (!profile)
        return;
    for (const QByteArray &name : wm_url_scheme_names()) {
        if (profile->urlSchemeHandler(name))
            continue;
        // The profile does not own its handlers; this one lives as long as it.
        profile->installUrlSchemeHandler(name, new wm_LocalSchemeHandler(profile));
    }
}
