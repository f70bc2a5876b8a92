#pragma once

#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_title_bar.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class wm_WebProfile;
class wm_WebView;
class QWheelEvent;
class wm_Spinner;

// A two-finger sideways swipe over the page: whether each scroll event
// scrolls the page, and whether the gesture, once ended, asks to show or to
// hide the library. A gesture that starts mostly vertical stays a scroll; a
// sideways one is swallowed while it lasts, and 100 pixels to the right show
// the library, 100 to the left hide it.
class wm_MuseSwipe
{
public:
    enum Toggle { None, ShowLibrary, HideLibrary };
    struct Step
    {
        bool scroll_page = true;
        Toggle toggle = None;
    };
    Step feed(Qt::ScrollPhase phase, double dx, double dy);
    double measure() const { return m_cur_sum; }

private:
    double m_cur_sum = 0;
    double m_scroll_delta_x = 0;
    double m_scroll_delta_y = 0;
};

// What the muse panel asks of its host.
class wm_MuseViewDelegate
{
public:
    virtual ~wm_MuseViewDelegate() = default;
    virtual void museview_show_hide_library(bool show) = 0;
    virtual void museview_new_sheet_text(const QString &text) = 0;
    // The AI consent check for an AI sheet of the type (a QString): YES to
    // go on; NO when the host opened the phone binding or the consent.
    virtual bool museview_check_ai_privacy(const QVariant &ai_type) = 0;
};

// What the muse page asked for by navigating somewhere.
struct wm_MuseLink
{
    enum Kind {
        Allow,         // the page's own file: load it
        Refuse,        // anything else: nothing loads
        OpenInBrowser, // a web link: the desktop's browser opens it
        NewSheet,      // text: the new sheet's text
        NewAISheet,    // prompt, ai_type: a sheet holding an AI request
        Reload,        // load the page again
        Ignore,        // a "lumra://idea/" address of no meaning to us
    };
    Kind kind = Refuse;
    QString text;
    QString prompt;
    QString ai_type;
};

// The muse panel, which covers the editor while the library's "musing" entry
// is selected: our own page of writing ideas (the package ":/muse.zip",
// unpacked into a temporary folder of the panel's own) in a web view with an
// off-the-record profile. The page may load only its own files; web links
// open in the desktop's browser. It asks for work by navigating to
// "lumra://idea/?…" addresses, which never load: a new sheet with a text or a
// heading, a sheet holding an AI request (after the AI consent check), or a
// reload.
//
// The page address carries the theme, the language, the sign-in token
// (percent-encoded), the user's name, the build kind, a fresh "v" and the
// network state. Loads are throttled through the registry's muse stamp,
// shared by every panel: a load that is not forced needs 3 s since the last
// one, showing the panel again needs 3 h; a theme change, a new user name
// and the page's own reload links force one. The web view is made when the
// panel is first shown (every editor, sheet windows too, owns a panel, and
// most never show it), and, as the web engine's first start holds the
// window's thread for a second or more, only once the window has painted
// the panel with its spinner: a panel left at once never starts it.
class wm_MuseView : public wm_BaseView, public wm_TitleBarDelegate
{
    Q_OBJECT
public:
    explicit wm_MuseView(QWidget *parent = nullptr);
    ~wm_MuseView() override;

    // How the page's navigation to url is handled, given the folder the
    // page was unpacked into and the AI types a sheet may be started with.
    static wm_MuseLink decide_link(const QUrl &url, const QString &page_folder,
                                   const std::function<bool(const QString &ai_type)> &known_ai_type);

    void theme_changed();
    void place_controls();
    void viewWillStartLiveResize() {}
    void viewDidEndLiveResize() {}
    void setVisible(bool visible) override;

    void reload_muse(bool force);
    QUrl get_url() const;
    void new_sheet_with_text(const QString &text);
    void new_ai_sheet(const QString &prompt, const QString &ai_type);
    void update_online_status(bool online);
    void show_loading(bool show);

    // Queues the AI request of an AI sheet and answers its key ("" when
    // nothing was queued). Default (also after an empty one is set): the AI
    // manager's add_ai.
    using AIQueue = std::function<QString(const QString &prompt, const QString &ai_type)>;
    static void set_ai_queue(AIQueue queue);
    static void set_known_ai_type(std::function<bool(const QString &ai_type)> known);

    // The pointer at pos (panel coordinates) over the page: in the strip
    // along the top the title bar comes down.
    void mouse_moved(const QPointF &pos);
    // A scroll event over the page: false when the swipe swallowed it.
    bool scroll_wheel(const QWheelEvent &event);

    void titlebar_mouse_entered() override {}
    void titlebar_mouse_exit() override {}
    void titlebar_will_disappear() override {}

    QString temp_folder() const { return m_temp_url; }
    wm_TitleBar *titlebar() const { return m_titlebar; }
    wm_Spinner *loading_view() const { return m_loading_view; }
    wm_WebView *webview() const { return m_webview; }
    bool online() const { return m_online; }
    qint64 retry_times() const { return m_retry_times; }

    wm_MuseViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_MuseViewDelegate *d) { m_delegate.set(d); }

Q_SIGNALS:
    // A page load started (the address it loads).
    void page_requested(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The pointer left the panel: the page hides its scroll bar.
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Pointer moves and scrolling over the page reach the web view's own
    // render widget, not the panel.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool reload_files();
    void ensure_webview();
    // The first page load, once the window has painted the panel.
    void start_when_painted();
    void watch_page_widget();
    bool handle_navigation(const QUrl &url, bool main_frame);
    void load_finished(bool ok);
    void run_script(const QString &script);

    bool m_init = true;
    QString m_username;
    QString m_temp_url;
    bool m_online = false;
    qint64 m_retry_times = 0;
    bool m_start_pending = false;
    wm_MuseSwipe m_swipe;
    wm_TitleBar *m_titlebar = nullptr;
    wm_WebProfile *m_profile = nullptr;
    wm_WebView *m_webview = nullptr;
    wm_Spinner *m_loading_view = nullptr;
    wm_WeakDelegate<wm_MuseViewDelegate> m_delegate;
};
