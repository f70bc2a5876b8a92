#include "export/wm_export_html_printing.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_web.h"

#include <QApplication>
#include <QTimer>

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
    if (!m_profile) {
        fail();
        return;
    }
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
    m_load_timer = new QTimer(this);
    m_load_timer->setSingleShot(true);
    connect(m_load_timer, &QTimer::timeout, this, &wm_ExportHTMLPrinting::fail);
    m_load_timer->start(load_timeout_ms_for(m_page_bytes));
    m_webview->when_load_finished(this, [this](bool ok) { page_loaded(ok); });
    load_page(m_webview, kPageUrl);
}

QUrl wm_ExportHTMLPrinting::page_url() { return kPageUrl; }

wm_WebProfile *wm_ExportHTMLPrinting::new_page_profile(std::function<QByteArray()> html)
{
    wm_WebEngine *engine = wm_web::engine();
    if (!engine)
        return nullptr;
    wm_WebProfileSpec spec;
    spec.memory_only = true;
    // Only the page itself and the data: URLs it embeds may load.
    spec.allow = [](const QUrl &url) { return url.scheme() == QLatin1String("data") || is_page_url(url); };
    // The one page of the profile, from memory: whatever the source holds
    // when it is asked.
    spec.served.push_back({QByteArrayLiteral("lumra"),
                           [html = std::move(html)](const QUrl &url) -> std::optional<std::pair<QByteArray, QByteArray>> {
                               if (!is_page_url(url))
                                   return std::nullopt;
                               return std::pair{QByteArrayLiteral("text/html;charset=utf-8"), html()};
                           }});
    return engine->new_profile(spec, nullptr);
}

wm_WebView *wm_ExportHTMLPrinting::new_page_view(wm_WebProfile *profile, double width,
                                                 std::function<void()> on_ready_message)
{
    wm_WebPageSpec spec;
    // The page passes on the line its script writes when it is done. Only
    // the page's own script writes to its console: the sheet's text is
    // escaped and nothing else loads.
    spec.console = [on_ready = std::move(on_ready_message)](const QString &message) {
        if (message == ready_message() && on_ready)
            on_ready();
    };
    spec.local_content_can_access_remote_urls = false;
    spec.local_content_can_access_file_urls = false;
    spec.show_scroll_bars = false;
    wm_WebView *view = wm_web::engine()->new_view(profile, spec, nullptr);
    view->widget()->setAttribute(Qt::WA_DontShowOnScreen);
    view->widget()->resize(int(width), kPrintViewHeight);
    return view;
}

void wm_ExportHTMLPrinting::load_page(wm_WebView *view, const QUrl &url)
{
    // The first load adds the widget the page draws into, which needs a
    // window of another kind: added to a view already shown, the view's
    // window is made again and mapped on the desktop, WA_DontShowOnScreen
    // or not, and making it stalls the GUI thread. Shown after it, the
    // view gets the right window at once and keeps it off the screen.
    view->load(url);
    if (!view->widget()->isVisible())
        view->widget()->show(); // laid out at its width, never on a screen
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

void wm_ExportHTMLPrinting::dispose_in_turns(const QList<std::pair<wm_WebView *, wm_WebProfile *>> &views)
{
    static const bool at_end = (qAddPostRoutine(&dispose_all), true);
    Q_UNUSED(at_end);
    const bool idle = to_dispose().isEmpty();
    for (const auto &[view, profile] : views) {
        if (view)
            to_dispose() << QPointer<QObject>(view->page_object()) << QPointer<QObject>(view->widget());
        if (profile)
            to_dispose() << QPointer<QObject>(profile->object());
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
    m_webview->run_script(QStringLiteral("document.readyState"), [self](const QVariant &state) {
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
