#pragma once

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// Answers the program's own URL schemes in a web profile. A page asks its
// host for something (the table editor's Cancel, copy and paste) by
// navigating to such a URL; the host's page sees the navigation request and
// refuses it, so nothing ever loads. Without a handler the web engine
// blocks those navigations before the page is asked (it knows no one who
// serves the scheme) and leaves "about:blank#blocked" in place of the page.
// A request that reaches the handler all the same is denied.
class wm_LocalSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Installs a handler for each of the program's schemes in profile, once.
    static void install(QWebEngineProfile *profile);
};
