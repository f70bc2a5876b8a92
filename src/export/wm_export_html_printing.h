#pragma once

#include "export/wm_export_html.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>

class wm_WebProfile;
class wm_WebView;

// An HTML writer whose page is loaded into a web view that is never on
// screen and then turned into something else (the PDF writer prints it):
// load, wait until the page says it is ready, generate, report. The base
// class's own steps do nothing, so it matters only through a subclass.
//
// The page is served from memory under "lumra://print/page.html" by a
// private, off-the-record profile that refuses every other request but
// data: URLs (the page's images): nothing of a sheet can reach the network
// or the disk. A load that never ends, or a page that never answers
// "document.readyState", fails after load_timeout_ms().
//
// GUI thread only; asynchronous (_sync_export false): the writer reports
// its end itself.
class wm_ExportHTMLPrinting : public QObject, public wm_ExportHTML
{
    Q_OBJECT

public:
    explicit wm_ExportHTMLPrinting(QObject *parent = nullptr);
    ~wm_ExportHTMLPrinting() override;

    wm_WebView *web_view() const { return m_webview; }
    // How long loading may take before the export fails: 30 s for every
    // started megabyte of the page, so that a long sheet on a busy machine
    // is not taken for a load that never ends.
    static int load_timeout_ms() { return s_load_timeout_ms; }
    static int load_timeout_ms_for(qsizetype page_bytes);
    // The line the page's own script writes to its console once it is
    // done: the writer goes on at once instead of asking the page again
    // and again (each question waits for the script's turn and the next
    // one for a timer).
    static QString ready_message() { return QStringLiteral("lumra-print-page-ready"); }
    // Calls fn (a method of object, or a function object living as long as
    // object) in a later turn of the event loop, after the timers that fell
    // due meanwhile (a posted call, as a zero timer is, would go before them
    // and the window would miss its turn).
    template<typename T, typename F>
    static void after_due_timers(T *object, F fn)
    {
        QTimer::singleShot(1, object, std::move(fn));
    }
    // Tests shorten it.
    static void set_load_timeout_ms(int ms) { s_load_timeout_ms = ms; }

    // The page's address; a query may follow it.
    static QUrl page_url();
    // A private, off-the-record profile of its own (and so a renderer
    // process of its own) that serves html() under page_url() and refuses
    // every other request but data: URLs. The caller owns it and deletes
    // it after its views. Null when the web module cannot be loaded.
    static wm_WebProfile *new_page_profile(std::function<QByteArray()> html);
    // A view of the profile, width pixels wide, not shown yet (load_page
    // shows it); on_ready_message is called when the page writes
    // ready_message() to its console.
    static wm_WebView *new_page_view(wm_WebProfile *profile, double width,
                                         std::function<void()> on_ready_message);
    // Loads url into a view of new_page_view, which is then laid out at
    // its width but never on a screen.
    static void load_page(wm_WebView *view, const QUrl &url);
    // Deletes a view of new_page_view (its page first) and then its
    // profile, one in each later turn of the event loop: tearing down a
    // page that held a long sheet holds the GUI thread for tens of
    // milliseconds, its profile for some more, and the part printers hold
    // several. Each view goes before its profile, which owns its page.
    static void dispose_in_turns(const QList<std::pair<wm_WebView *, wm_WebProfile *>> &views);

protected:
    bool _sync_export() override { return false; }
    void __do_save(const QString &html, const QString &target) override;

    virtual double ___get_width() { return 400.0; }
    virtual QString ___proc_html(const QString &html) { return html; }
    virtual void ___wait_until_ready(const std::function<void()> &complete_block) { complete_block(); }
    // Generates the result from the loaded page; complete_block(succ).
    virtual void ___generate_page(const QString &filepath, const std::function<void(bool)> &complete_block)
    {
        complete_block(true);
    }

    // Loads page (what ___proc_html made, as UTF-8) and goes on from there
    // to target. GUI thread.
    void load_and_generate(const QByteArray &page, const QString &target);

    const QString &filepath() const { return m_filepath; }
    // The size of the page being printed, in UTF-8 bytes.
    qsizetype page_bytes() const { return m_page_bytes; }

    // Calls fn once when the page has written ready_message(); at once when
    // it already has.
    void when_page_says_ready(std::function<void()> fn);

private:
    void start_load(const QByteArray &page_html);
    void load_into_view();
    void page_loaded(bool ok);
    void fail();

    QString m_filepath;
    wm_WebProfile *m_profile = nullptr;
    wm_WebView *m_webview = nullptr;
    QTimer *m_load_timer = nullptr;
    bool m_loaded = false;
    qsizetype m_page_bytes = 0;
    bool m_page_said_ready = false;
    std::function<void()> m_on_page_ready;
    static int s_load_timeout_ms;
};
