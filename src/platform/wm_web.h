#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QColor>
#include <QList>
#include <QPageLayout>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Web views, without the web engine in the program. Loading the engine's
// libraries took a quarter to a third of a start (a program linking them
// loads five times slower than one linking Qt Widgets alone), and most runs
// never show a web page: so the engine lives in a module of its own,
// liblumra_web.so, beside the program, which wm_web::engine() opens the
// first time a page is needed. Nothing but that module links the engine.
//
// The types below are the whole of what the program asks of a page. They
// are abstract and defined in this header alone: the module implements them
// without linking the program's libraries (which would give it copies of
// their globals), and the program calls them through their virtual tables.
// A view is a QWidget (widget()); deleting the interface deletes the widget
// and the page with it. A profile must outlive its views.
//
// GUI thread only. engine() answers null when the module cannot be loaded
// (missing, or of another build): the caller's feature then says so and
// goes on without its page; load_error() tells why.

// How a navigation came about.
enum class wm_WebNavigation { link_clicked, typed, form_submitted, back_forward, reload, redirect, other };

// A load's progress, as the page reports it.
struct wm_WebLoading
{
    enum class Status { started, stopped, succeeded, failed };
    Status status = Status::started;
    QUrl url;
};

// What a profile serves under a scheme of the program's: the answer for a
// URL (MIME type and body), nothing for "not found".
struct wm_WebServedScheme
{
    QByteArray scheme;
    std::function<std::optional<std::pair<QByteArray, QByteArray>>(const QUrl &)> serve;
};

// A profile of its own: off the record (nothing kept on disk by the
// engine's cookies, cache or storage).
struct wm_WebProfileSpec
{
    // The HTTP cache in memory and no cookie kept even for the session's
    // disk (the print pages).
    bool memory_only = false;
    // Every request the page makes is asked here first; a refused one is
    // blocked. Empty: all go.
    std::function<bool(const QUrl &)> allow;
    std::vector<wm_WebServedScheme> served;
};

// The page's settings and its host's hooks.
struct wm_WebPageSpec
{
    // Whether a navigation may go on (an empty one lets all go). A page
    // never opens windows of its own.
    std::function<bool(const QUrl &, wm_WebNavigation, bool main_frame)> decide;
    // A line the page's script writes to its console.
    std::function<void(const QString &)> console;
    // A certificate the engine refused: true accepts it (only one the engine
    // lets be overridden is offered as overridable).
    std::function<bool(const QUrl &, const QList<QSslCertificate> &chain, bool overridable)> certificate_error;
    QColor background; // invalid: the engine's white
    std::optional<bool> javascript_can_open_windows;
    std::optional<bool> local_content_can_access_remote_urls;
    std::optional<bool> local_content_can_access_file_urls;
    std::optional<bool> show_scroll_bars;
    QString sans_serif_font; // empty: the engine's own
    // The program's schemes that nobody serves are answered (and refused)
    // in the profile: without a handler the engine blocks navigations to
    // them before decide() sees them (the page asks its host for things by
    // such navigations).
    bool answer_own_schemes = false;
};

// A script the page runs on each load.
struct wm_WebScript
{
    QString name;
    QString source;
    bool at_document_creation = true; // else when the document is ready
};

enum class wm_WebAction { cut, copy, paste, select_all };

class wm_WebProfile
{
public:
    virtual ~wm_WebProfile() = default;
    // The engine's object, for QPointer and deleteLater.
    virtual QObject *object() = 0;
};

class wm_WebView
{
public:
    virtual ~wm_WebView() = default;
    virtual QWidget *widget() = 0;
    // The page's object (deleting it before the view spares the view's
    // teardown a part of its work).
    virtual QObject *page_object() = 0;

    virtual void load(const QUrl &url) = 0;
    virtual void set_html(const QString &html, const QUrl &base) = 0;
    virtual QUrl url() const = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void run_script(const QString &script, std::function<void(const QVariant &)> done = {}) = 0;
    // done gets the PDF, empty when printing failed.
    virtual void print_to_pdf(const QPageLayout &layout, std::function<void(const QByteArray &)> done) = 0;
    virtual void set_background(const QColor &color) = 0;
    virtual bool is_loading() const = 0;
    virtual bool has_selection() const = 0;
    virtual QString selected_text() const = 0;
    virtual void trigger(wm_WebAction action) = 0;
    virtual QString sans_serif_font() const = 0;
    // Scripts by name: adding replaces none, removing takes all of a name.
    virtual void add_script(const wm_WebScript &script) = 0;
    virtual void remove_scripts(const QString &name) = 0;
    // Publishes object to the page's script under name over a web channel
    // (the page loads qwebchannel.js itself).
    virtual void publish(const QString &name, QObject *object) = 0;

    // The page's reports, for as long as context lives.
    virtual void when_load_finished(QObject *context, std::function<void(bool ok)> fn) = 0;
    virtual void when_loading_changed(QObject *context, std::function<void(const wm_WebLoading &)> fn) = 0;
};

// A view held by whoever did not make it: null once the widget is gone.
class wm_WebViewRef
{
public:
    wm_WebViewRef(wm_WebView *view = nullptr) : m_view(view), m_widget(view ? view->widget() : nullptr) {}
    wm_WebView *get() const { return m_widget ? m_view : nullptr; }
    wm_WebView *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const wm_WebViewRef &other) const { return get() == other.get(); }

private:
    wm_WebView *m_view;
    QPointer<QWidget> m_widget;
};

// A scheme of the program's, registered with the engine before its first
// profile.
struct wm_WebScheme
{
    QByteArray name;
    // Secure and taking part in CORS (a page that fetches from its own
    // origin).
    bool secure = false;
};

class wm_WebEngine
{
public:
    virtual ~wm_WebEngine() = default;
    // profile null: the engine's default profile.
    virtual wm_WebView *new_view(wm_WebProfile *profile, const wm_WebPageSpec &spec, QWidget *parent) = 0;
    virtual wm_WebProfile *new_profile(const wm_WebProfileSpec &spec, QObject *parent) = 0;
    // w itself as a view; null when it is none.
    virtual wm_WebView *view_of(QWidget *w) = 0;
};

// What the module's entry point is given and answers. A module of another
// build answers null (the types above have changed).
constexpr int k_web_module_version = 1;
using wm_WebModuleEntry = wm_WebEngine *(*)(int version, const QList<wm_WebScheme> &schemes);
#define WM_WEB_MODULE_ENTRY "lumra_web_engine"

namespace wm_web {

// Loads the module on the first call (and makes the GL context the pages
// share, should the first frame not have made it yet). Null when it cannot.
wm_WebEngine *engine();
// Why engine() answered null; empty when it did not.
QString load_error();
// What a feature whose page cannot be shown tells the user, and a label
// saying it where the page would be (a child of parent, shown).
QString unavailable_message();
QWidget *show_unavailable(QWidget *parent, const QRect &where);
// Whether the module is in the process (no web view can exist before).
bool loaded();
// Whether w is a web view itself.
bool is_view(QWidget *w);
// w or the widget it sits in as a web view, null when none is; never loads
// the module.
wm_WebView *view_around(QWidget *w);
// The module's file name and the folders searched for it: the program's
// own, then the build's.
QString module_file_name();
QStringList module_folders();
// Searches folders instead (empty: the usual ones). Until a module is
// loaded, the next engine() looks again.
void set_module_folders(const QStringList &folders);

} // namespace wm_web
