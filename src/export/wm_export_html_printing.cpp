#include "export/wm_export_html_printing.h"

#include "platform/wm_dispatch.h"

#include <QApplication>
#include <QBuffer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <limits>
#include <utility>

int wm_ExportHTMLPrinting::s_load_timeout_ms = 30000;

namespace {

// A print view's height: a strip. Printing lays the page out at the paper's
// size, whatever the view's; but every frame the engine sends is painted
// into the view on the GUI thread, and a view's first paints fill new
// memory of its size: at a screenful (1000 px) the part views starting
// together held the window 130-220 ms at 1 MB.
constexpr int kPrintViewHeight = 100;

const QUrl kPageUrl(QStringLiteral("lumra://print/page.html"));

// A query tells one loading of the page from the next (the part printers
// load one page after another); the page is the same address.
bool is_page_url(const QUrl &url) { return url.adjusted(QUrl::RemoveQuery) == kPageUrl; }

// The one page of the profile, from memory: whatever the source holds when
// it is asked.
class PageSource : public QWebEngineUrlSchemeHandler
{
public:
    PageSource(std::function<QByteArray()> html, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_html(std::move(html))
    {
    }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        if (!is_page_url(job->requestUrl())) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(m_html());
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    }

private:
    std::function<QByteArray()> m_html;
};

// Only the page itself and the data: URLs it embeds may load.
class OnlyThePage : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("data") || is_page_url(url))
            return;
        info.block(true);
    }
};

// The page, passing on the line its script writes when it is done. Only
// the page's own script writes to its console: the sheet's text is escaped
// and nothing else loads.
class PrintPage : public QWebEnginePage
{
public:
    PrintPage(QWebEngineProfile *profile, QObject *parent, std::function<void()> on_ready)
        : QWebEnginePage(profile, parent), m_on_ready(std::move(on_ready))
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &) override
    {
        if (message == wm_ExportHTMLPrinting::ready_message() && m_on_ready)
            m_on_ready();
    }

private:
    std::function<void()> m_on_ready;
};

} // namespace

wm_ExportHTMLPrinting::wm_ExportHTMLPrinting(QObject *parent) : QObject(parent) {}

wm_ExportHTMLPrinting::~wm_ExportHTMLPrinting()
{
    dispose_in_turns({{m_webview, m_profile}});
}

void wm_ExportHTMLPrinting::__do_save(const QString &html, const QString &target)
{
    // Still on the thread of the walk: a long page's last edits and its
    // UTF-8 (megabytes) stay off the GUI thread when the walk ran on a
    // worker, as the exporter runs it.
    QByteArray page = ___proc_html(html).toUtf8();
    QPointer<wm_ExportHTMLPrinting> self(this);
    wm_Dispatch::main_async([self, page = std::move(page), target] {
        if (self)
            self->load_and_generate(page, target);
    });
}

void wm_ExportHTMLPrinting::load_and_generate(const QByteArray &page, const QString &target)
{
    m_filepath = target;
    start_load(page);
}

int wm_ExportHTMLPrinting::load_timeout_ms_for(qsizetype page_bytes)
{
    const qint64 started_mb = 1 + page_bytes / (1024 * 1024);
    return int(std::min<qint64>(qint64(s_load_timeout_ms) * started_mb, std::numeric_limits<int>::max()));
}

void wm_ExportHTMLPrinting::start_load(const QByteArray &page_html)
{
    m_loaded = false;
    m_page_said_ready = false;
    m_on_page_ready = nullptr;
    m_page_bytes = page_html.size();
    // The first profile of a run starts the web engine, and showing a view
    // takes a while of its own: each in a turn of its own, so that the
    // window answers between them.
    m_profile = new_page_profile([page_html] { return page_html; });
    after_due_timers(this, &wm_ExportHTMLPrinting::load_into_view);
}

void wm_ExportHTMLPrinting::load_into_view()
{
    QPointer<wm_ExportHTMLPrinting> self(this);
    m_webview = new_page_view(m_profile, ___get_width(), [self] {
        if (!self || self->m_page_said_ready)
            return;
        self->m_page_said_ready = true;
        if (auto fn = std::exchange(self->m_on_page_ready, nullptr))
            fn();
    });
    QWebEnginePage *page = m_webview->page();

    m_load_timer = new QTimer(this);
    m_load_timer->setSingleShot(true);
    connect(m_load_timer, &QTimer::timeout, this, &wm_ExportHTMLPrinting::fail);
    m_load_timer->start(load_timeout_ms_for(m_page_bytes));
    connect(page, &QWebEnginePage::loadFinished, this, &wm_ExportHTMLPrinting::page_loaded);
    load_page(m_webview, kPageUrl);
}

QUrl wm_ExportHTMLPrinting::page_url() { return kPageUrl; }

QWebEngineProfile *wm_ExportHTMLPrinting::new_page_profile(std::function<QByteArray()> html)
{
    auto *profile = new QWebEngineProfile; // no name: off the record, nothing kept on disk
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new OnlyThePage(profile));
    profile->installUrlSchemeHandler("lumra", new PageSource(std::move(html), profile));
    return profile;
}

QWebEngineView *wm_ExportHTMLPrinting::new_page_view(QWebEngineProfile *profile, double width,
                                                     std::function<void()> on_ready_message)
{
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    auto *page = new PrintPage(profile, view, std::move(on_ready_message));
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    view->setPage(page);
    view->resize(int(width), kPrintViewHeight);
    return view;
}

void wm_ExportHTMLPrinting::load_page(QWebEngineView *view, const QUrl &url)
{
    // The first load adds the widget the page draws into, which needs a
    // window of another kind: added to a view already shown, the view's
    // window is made again and mapped on the desktop, WA_DontShowOnScreen
    // or not, and making it stalls the GUI thread. Shown after it, the
    // view gets the right window at once and keeps it off the screen.
    view->page()->load(url);
    if (!view->isVisible())
        view->show(); // laid out at its width, never on a screen
}

namespace {

// What dispose_in_turns has yet to delete, in order (GUI thread only).
QList<QPointer<QObject>> &to_dispose()
{
    static QList<QPointer<QObject>> objects;
    return objects;
}

void dispose_next()
{
    if (to_dispose().isEmpty())
        return;
    delete to_dispose().takeFirst().data();
    if (!to_dispose().isEmpty())
        QTimer::singleShot(1, qApp, &dispose_next);
}

// At the application's end whatever is left goes at once, before the web
// engine itself (whose ending was registered before: the later routine
// runs first), which must find no page left.
void dispose_all()
{
    while (!to_dispose().isEmpty())
        delete to_dispose().takeFirst().data();
}

} // namespace

void wm_ExportHTMLPrinting::dispose_in_turns(const QList<std::pair<QWebEngineView *, QWebEngineProfile *>> &views)
{
    static const bool at_end = (qAddPostRoutine(&dispose_all), true);
    Q_UNUSED(at_end);
    const bool idle = to_dispose().isEmpty();
    for (const auto &[view, profile] : views) {
        if (view)
            to_dispose() << QPointer<QObject>(view->page()) << QPointer<QObject>(view);
        if (profile)
            to_dispose() << QPointer<QObject>(profile);
    }
    if (idle && !to_dispose().isEmpty())
        QTimer::singleShot(1, qApp, &dispose_next);
}

void wm_ExportHTMLPrinting::when_page_says_ready(std::function<void()> fn)
{
    if (m_page_said_ready)
        fn();
    else
        m_on_page_ready = std::move(fn);
}

void wm_ExportHTMLPrinting::page_loaded(bool ok)
{
    if (m_loaded || !m_load_timer || !m_load_timer->isActive())
        return;
    m_loaded = true;
    if (!ok) {
        fail();
        return;
    }
    QPointer<wm_ExportHTMLPrinting> self(this);
    m_webview->page()->runJavaScript(QStringLiteral("document.readyState"), [self](const QVariant &state) {
        // Without an answer the timer ends the export.
        if (!self || !state.isValid() || !self->m_load_timer->isActive())
            return;
        self->m_load_timer->stop();
        self->___wait_until_ready([self] {
            if (!self)
                return;
            self->___generate_page(self->m_filepath, [self](bool succ) {
                if (self)
                    self->report_finished(succ && self->succeeded());
            });
        });
    });
}

void wm_ExportHTMLPrinting::fail()
{
    if (m_load_timer)
        m_load_timer->stop();
    report_finished(false);
}
