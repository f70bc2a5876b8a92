// liblumra_web.so: the web engine behind the program's interface of
// platform/wm_web.h. It links Qt and the engine only, never the program's
// libraries: the program opens it on the first page it needs and reaches
// it through the one entry point below.
#include "platform/wm_web.h"

#include <QBuffer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

// Filled once by the entry point, before it hands out the engine; View goes through it for schemes
// its profile has no handler for.
QByteArrayList g_own_schemes;

// Puts each request's URL to m_allow and blocks it when the answer is false. m_allow is called
// without a test, so it must hold a function; Profile installs an interceptor only when it has
// one.
class Interceptor : public QWebEngineUrlRequestInterceptor
{
public:
    Interceptor(std::function<bool(const QUrl &)> allow, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_allow(std::move(allow))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { info.block(!m_allow(info.requestUrl())); }

private:
    std::function<bool(const QUrl &)> m_allow;
};

// Serves a scheme from the host's function; without one, refuses every
// request (see wm_WebPageSpec::answer_own_schemes).
class SchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    SchemeHandler(decltype(wm_WebServedScheme::serve) serve, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_serve(std::move(serve))
    {
    }
    // Each path settles the job, by fail() or by reply(). The served pair holds the content type
    // first and the body second; no pair at all is reported as not found, which a page can tell
    // from a refusal.
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (!m_serve) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        std::optional<std::pair<QByteArray, QByteArray>> answer = m_serve(job->requestUrl());
        if (!answer) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The buffer has to outlive this call, as the engine reads the body after reply() returns.
        // As a child of the job it goes when the request does.
        auto *buffer = new QBuffer(job);
        // Filled before it is opened: setData() has no effect on an open QBuffer.
        buffer->setData(std::move(answer->second));
        buffer->open(QIODevice::ReadOnly);
        job->reply(answer->first, buffer);
    }

private:
    decltype(wm_WebServedScheme::serve) m_serve;
};

// One object is both Qt's profile and the program's handle to it, which lets Engine::new_view()
// cast the handle back. Interceptor and scheme handlers are its children and go with it.
class Profile : public QWebEngineProfile, public wm_WebProfile
{
public:
    Profile(const wm_WebProfileSpec &spec, QObject *parent) : QWebEngineProfile(parent) // no name: off the record
    {
        if (spec.memory_only) {
            setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        }
        // Without an allow function no interceptor is installed and requests pass unfiltered.
        if (spec.allow)
            setUrlRequestInterceptor(new Interceptor(spec.allow, this));
        // An entry without a serve function still gets a handler, one that refuses. View finds the
        // handlers installed here and leaves them in place.
        for (const wm_WebServedScheme &s : spec.served)
            installUrlSchemeHandler(s.scheme, new SchemeHandler(s.serve, this));
    }
    QObject *object() override { return this; }
};

// Keeps Qt's engine types on this side of the interface. Kinds with no counterpart in
// wm_WebNavigation come out as other.
wm_WebNavigation navigation(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return wm_WebNavigation::link_clicked;
    case QWebEnginePage::NavigationTypeTyped: return wm_WebNavigation::typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return wm_WebNavigation::form_submitted;
    case QWebEnginePage::NavigationTypeBackForward: return wm_WebNavigation::back_forward;
    case QWebEnginePage::NavigationTypeReload: return wm_WebNavigation::reload;
    case QWebEnginePage::NavigationTypeRedirect: return wm_WebNavigation::redirect;
    default: return wm_WebNavigation::other;
    }
}

// Copies the hooks it needs out of the spec, so the spec has to live only through the constructor.
class Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile *profile, const wm_WebPageSpec &spec, QObject *parent)
        : QWebEnginePage(profile, parent), m_decide(spec.decide), m_console(spec.console)
    {
        if (auto hook = spec.certificate_error) {
            connect(this, &QWebEnginePage::certificateError, this, [hook](const QWebEngineCertificateError &error) {
                // The signal hands over a const reference, while accepting and rejecting are not
                // const. The copy shares its state with the original, so the decision reaches the
                // engine.
                auto e = error;
                // The hook is asked first and so hears of errors that cannot be overridden too,
                // but its yes counts only for those that can: true with isOverridable() false
                // still rejects.
                if (hook(e.url(), e.certificateChain(), e.isOverridable()) && e.isOverridable())
                    e.acceptCertificate();
                else
                    e.rejectCertificate();
            });
        }
    }

protected:
    // Without a decide function every navigation goes ahead.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool main_frame) override
    {
        return m_decide ? m_decide(url, navigation(type), main_frame) : true;
    }
    // No page is ever supplied for a new window, so a link or script asking for one opens nothing,
    // even where the spec lets JavaScript open windows.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override
    {
        // The program's function gets the message text alone; level, line and source reach only
        // Qt's own handling, used when there is no function.
        if (m_console)
            m_console(message);
        else
            QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    decltype(wm_WebPageSpec::decide) m_decide;
    decltype(wm_WebPageSpec::console) m_console;
};

// Joins Qt's view widget to the program's wm_WebView. Calls go to the base view or its page, which
// the constructor creates as a child and sets up before setPage().
class View : public QWebEngineView, public wm_WebView
{
public:
    View(QWebEngineProfile *profile, const wm_WebPageSpec &spec, QWidget *parent) : QWebEngineView(parent)
    {
        auto *page = new Page(profile, spec, this);
        QWebEngineSettings *settings = page->settings();
        // An unset optional leaves the attribute at what the page inherits from its profile, which
        // is not the same as setting it to false.
        const auto set = [settings](QWebEngineSettings::WebAttribute a, std::optional<bool> on) {
            if (on)
                settings->setAttribute(a, *on);
        };
        set(QWebEngineSettings::JavascriptCanOpenWindows, spec.javascript_can_open_windows);
        set(QWebEngineSettings::LocalContentCanAccessRemoteUrls, spec.local_content_can_access_remote_urls);
        set(QWebEngineSettings::LocalContentCanAccessFileUrls, spec.local_content_can_access_file_urls);
        set(QWebEngineSettings::ShowScrollBars, spec.show_scroll_bars);
        if (!spec.sans_serif_font.isEmpty())
            settings->setFontFamily(QWebEngineSettings::SansSerifFont, spec.sans_serif_font);
        if (spec.background.isValid())
            page->setBackgroundColor(spec.background);
        // Gives the profile a refusing handler for each registered scheme it does not serve. With
        // schemes a and b registered and a served, only b gets one. The test also keeps a second
        // view on the same profile from installing them again. They stay for the profile's other
        // pages, whether or not those ask for them.
        if (spec.answer_own_schemes) {
            QWebEngineProfile *p = page->profile();
            for (const QByteArray &name : g_own_schemes)
                if (!p->urlSchemeHandler(name))
                    p->installUrlSchemeHandler(name, new SchemeHandler(nullptr, p)); // lives as long as the profile
        }
        setPage(page);
    }

    QWidget *widget() override { return this; }
    QObject *page_object() override { return page(); }
    // Here and in url(), reload() and stop() the base class is named because these methods hide
    // Qt's of the same name: a plain call would call itself without end.
    void load(const QUrl &url) override { QWebEngineView::load(url); }
    void set_html(const QString &html, const QUrl &base) override { setHtml(html, base); }
    QUrl url() const override { return QWebEngineView::url(); }
    void reload() override { QWebEngineView::reload(); }
    void stop() override { QWebEngineView::stop(); }
    // The script runs asynchronously, so done is called after this returns, and possibly only
    // while the page is being destroyed. Without done no callback is passed, as calling an empty
    // function would throw.
    void run_script(const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (done)
            page()->runJavaScript(script, [done = std::move(done)](const QVariant &v) { done(v); });
        else
            page()->runJavaScript(script);
    }
    // Also asynchronous. done must hold a function, and receives an empty array when printing
    // failed.
    void print_to_pdf(const QPageLayout &layout, std::function<void(const QByteArray &)> done) override
    {
        page()->printToPdf([done = std::move(done)](const QByteArray &pdf) { done(pdf); }, layout);
    }
    void set_background(const QColor &color) override { page()->setBackgroundColor(color); }
    bool is_loading() const override { return page()->isLoading(); }
    bool has_selection() const override { return hasSelection(); }
    QString selected_text() const override { return selectedText(); }
    // There is no default case: an action added to wm_WebAction does nothing until it is mapped
    // here.
    void trigger(wm_WebAction action) override
    {
        switch (action) {
        case wm_WebAction::cut: triggerPageAction(QWebEnginePage::Cut); break;
        case wm_WebAction::copy: triggerPageAction(QWebEnginePage::Copy); break;
        case wm_WebAction::paste: triggerPageAction(QWebEnginePage::Paste); break;
        case wm_WebAction::select_all: triggerPageAction(QWebEnginePage::SelectAll); break;
        }
    }
    QString sans_serif_font() const override
    {
        return page()->settings()->fontFamily(QWebEngineSettings::SansSerifFont);
    }
    // The script takes effect from the next document on and runs in each one until removed.
    // Inserting does not replace a script of the same name; call remove_scripts() first for that.
    void add_script(const wm_WebScript &s) override
    {
        QWebEngineScript script;
        script.setName(s.name);
        script.setSourceCode(s.source);
        script.setInjectionPoint(s.at_document_creation ? QWebEngineScript::DocumentCreation
                                                        : QWebEngineScript::DocumentReady);
        // The main world is the page's own, so the script and the page see each other's globals.
        // With subframes off it runs once per document, not in each frame.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        page()->scripts().insert(script);
    }
    void remove_scripts(const QString &name) override
    {
        QWebEngineScriptCollection &scripts = page()->scripts();
        // find() returns a list of its own, so removing from the collection does not disturb the
        // loop. What a removed script already did to the current document stays.
        for (const QWebEngineScript &old : scripts.find(name))
            scripts.remove(old);
    }
    void publish(const QString &name, QObject *object) override
    {
        // The first call creates the one channel, and later calls add to it. Clients already
        // connected are not told of objects registered afterwards, so publish before loading the
        // page that uses them. The channel does not own the object.
        if (!m_channel) {
            m_channel = new QWebChannel(this);
            page()->setWebChannel(m_channel);
        }
        m_channel->registerObject(name, object);
    }
    void when_load_finished(QObject *context, std::function<void(bool)> fn) override
    {
        // The connection ends with context, so fn may use context freely. Each call adds a
        // listener and replaces none.
        connect(page(), &QWebEnginePage::loadFinished, context, std::move(fn));
    }
    void when_loading_changed(QObject *context, std::function<void(const wm_WebLoading &)> fn) override
    {
        // Translates Qt's loading record into the program's. The record is a local, so fn must
        // copy what it wants to keep.
        connect(page(), &QWebEnginePage::loadingChanged, context, [fn = std::move(fn)](const QWebEngineLoadingInfo &i) {
            wm_WebLoading loading;
            loading.url = i.url();
            switch (i.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: loading.status = wm_WebLoading::Status::started; break;
            case QWebEngineLoadingInfo::LoadStoppedStatus: loading.status = wm_WebLoading::Status::stopped; break;
            case QWebEngineLoadingInfo::LoadSucceededStatus: loading.status = wm_WebLoading::Status::succeeded; break;
            case QWebEngineLoadingInfo::LoadFailedStatus: loading.status = wm_WebLoading::Status::failed; break;
            }
            fn(loading);
        });
    }

private:
    // Null until the first publish(); a child of the view, which deletes it.
    QWebChannel *m_channel = nullptr;
};

// Holds no state of its own; the views and profiles it creates belong to the Qt parent they are
// given.
class Engine : public wm_WebEngine
{
public:
    wm_WebView *new_view(wm_WebProfile *profile, const wm_WebPageSpec &spec, QWidget *parent) override
    {
        // No profile means Qt's default one, shared by all views made that way. The cast is
        // unchecked, so a given profile must come from new_profile().
        auto *p = profile ? static_cast<Profile *>(profile) : QWebEngineProfile::defaultProfile();
        return new View(p, spec, parent);
    }
    wm_WebProfile *new_profile(const wm_WebProfileSpec &spec, QObject *parent) override
    {
        return new Profile(spec, parent);
    }
    // Gives null for a null pointer and for a widget that is not a View, so it can be asked about
    // any widget.
    wm_WebView *view_of(QWidget *w) override { return dynamic_cast<View *>(w); }
};

} // namespace

// C linkage keeps the name unmangled, so that it can be looked up in the library. The version is
// compared before the schemes are touched, and a mismatch gives null.
extern "C" Q_DECL_EXPORT wm_WebEngine *lumra_web_engine(int version, const QList<wm_WebScheme> &schemes)
{
    if (version != k_web_module_version)
        return nullptr;
    // Runs on the first call with the right version; later calls get the same engine and their
    // schemes are ignored. The captured reference is used only during that run.
    static Engine *engine = [&schemes] {
        // Registered before the first profile, which starts the engine and
        // closes the list of schemes: loaded on first use, that is in time.
        for (const wm_WebScheme &s : schemes) {
            QWebEngineUrlScheme scheme(s.name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
            // LocalScheme keeps pages of ordinary schemes such as https from reaching these URLs;
            // LocalAccessAllowed lets the scheme's own pages reach local ones.
            QWebEngineUrlScheme::Flags flags =
                QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed;
            // Secure schemes count as a secure origin, as https does, and may take part in
            // cross-origin requests.
            if (s.secure)
                flags |= QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
            scheme.setFlags(flags);
            // Registers the scheme as it stands, so syntax and flags have to be set by now.
            QWebEngineUrlScheme::registerScheme(scheme);
            g_own_schemes << s.name;
        }
        return new Engine;
    }();
    return engine;
}
