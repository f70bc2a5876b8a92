#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class wm_AboutViewController;
class wm_AIViewController;
class wm_EditorViewController;
class wm_InsightViewController;
class wm_MainWindowController;
class wm_MindMapViewController;
class wm_SettingsViewController;
class wm_ShareMenuViewController;
class wm_ShareWordPressViewController;
class wm_StatisticsViewController;

// Posted (main queue) when a statistics window registered with sheets.
inline const QString WM_STATISTICS_SET = QStringLiteral("WM_STATISTICS_SET");
// Posted (main queue) when the open statistics window must show other sheets;
// user info "sheet_guids" (QStringList).
inline const QString WM_STATISTICS_UPDATE_SHEETS = QStringLiteral("WM_STATISTICS_UPDATE_SHEETS");
// Posted (main queue) when title_btn_frame was set.
inline const QString WM_GOT_TITLE_BTN_RECT = QStringLiteral("WM_GOT_TITLE_BTN_RECT");

// The interface registry: where parts of the interface that do not know each
// other meet. It holds the main window's controller, the controller of each
// single-instance window while that window is open (about, preferences,
// command popup, AI window, share menu, WordPress, statistics), the mind-map
// windows by paragraph id and the separate editor windows by sheet guid, the
// current group and the sheet bound last by an editor view (with its Markdown
// at binding and the attachments added since), the mark that the sheet list is
// ready, the last sync result, a few time stamps that throttle user actions,
// and the quitting state. It runs the closing order of sign-out and quit.
//
// It holds references and flags only: it creates no window and keeps nothing
// on disk. Registered controllers are weak: a destroyed controller reads as
// unregistered. Controllers register themselves (any QObject: the widget of
// their window, or an object parented to it) when they are built and
// unregister when their window closes. The getters answer the registered
// object as the class the caller names, by default the class of that role,
// and null when the object is not of that class.
//
// Threads: everything is called on the GUI thread except what says otherwise.
// The current-sheet fields and cur_group sit behind one mutex (the sync
// scheduler reads them from its workers); sheet_list_ready, api_last_err and
// waiting_for_termiate are atomics.
class wm_NaviMgr : public QObject
{
    Q_OBJECT

public:
    static wm_NaviMgr *shared_mgr();
    // The process uses shared_mgr(); tests may build registries of their own.
    wm_NaviMgr();

    // The top-level window a registered controller shows in: the controller
    // itself when it is a widget, else the first widget among its parents.
    static QWidget *window_of(const QObject *controller);

    // ---- main window ----------------------------------------------------
    template <class T = wm_MainWindowController> T *main_window_ctrl() const
    {
        return dynamic_cast<T *>(m_main_window_ctrl.data());
    }
    void set_main_window_ctrl(QObject *ctrl) { m_main_window_ctrl = ctrl; }
    // The main window's top-level widget (null without a controller): the
    // window a wm_WindowOwner owns, else window_of the controller.
    QWidget *main_window() const;

    // The application's main window: the normal top-level window activated
    // last that is still visible (dialogs and popups never become it). Commands
    // are routed by it. Tests install their own answer.
    QWidget *app_main_window() const;
    void set_app_main_window_source(std::function<QWidget *()> source);
    // Brings a window in front and gives it the keyboard: where a menu
    // command acts on a window the menu bar's click had covered, and where
    // the Window menu brings one back.
    static void bring_forward(QWidget *window);

Q_SIGNALS:
    // The application's main window changed while the active window stayed
    // (the menus follow it as they follow an activation).
    void app_main_window_changed();

public:

    // ---- single-instance windows -----------------------------------------
    template <class T = wm_AboutViewController> T *cur_about_vc() const { return dynamic_cast<T *>(m_about.data()); }
    void set_cur_about_vc(QObject *vc) { m_about = vc; }
    template <class T = wm_SettingsViewController> T *cur_settings_vc() const { return dynamic_cast<T *>(m_settings.data()); }
    void set_cur_settings_vc(QObject *vc) { m_settings = vc; }
    template <class T = wm_InsightViewController> T *cur_insight_vc() const { return dynamic_cast<T *>(m_insight.data()); }
    void set_cur_insight_vc(QObject *vc) { m_insight = vc; }
    template <class T = wm_AIViewController> T *cur_ai_vc() const { return dynamic_cast<T *>(m_ai.data()); }
    void set_cur_ai_vc(QObject *vc) { m_ai = vc; }
    template <class T = wm_ShareMenuViewController> T *cur_share_menu_vc() const { return dynamic_cast<T *>(m_share_menu.data()); }
    void set_cur_share_menu_vc(QObject *vc) { m_share_menu = vc; }
    template <class T = wm_ShareWordPressViewController> T *cur_wordpress_vc() const { return dynamic_cast<T *>(m_wordpress.data()); }
    void set_cur_wordpress_vc(QObject *vc) { m_wordpress = vc; }

    // ---- mind-map windows by paragraph id ----------------------------------
    void add_mindmap_vc(QObject *vc, const QString &para_id) { m_mindmaps.insert(para_id, vc); }
    void remove_mindmap_vc(const QString &para_id) { m_mindmaps.remove(para_id); }
    template <class T = wm_MindMapViewController> T *get_mindmap_vc(const QString &para_id) const
    {
        return dynamic_cast<T *>(m_mindmaps.value(para_id).data());
    }
    template <class T = wm_MindMapViewController> QList<T *> get_all_mindmap_vc() const
    {
        return cast_all<T>(m_mindmaps);
    }
    // The registered mind map whose window is the application's main window.
    template <class T = wm_MindMapViewController> T *get_active_mindmap_vc() const
    {
        return dynamic_cast<T *>(active_of(m_mindmaps));
    }
    void close_mindmap_windows();

    // ---- separate editor windows by sheet guid -----------------------------
    void add_editor_vc(QObject *vc, const QString &sheet_guid) { m_editors.insert(sheet_guid, vc); }
    void remove_editor_vc(const QString &sheet_guid) { m_editors.remove(sheet_guid); }
    template <class T = wm_EditorViewController> T *get_editor_vc(const QString &sheet_guid) const
    {
        return dynamic_cast<T *>(m_editors.value(sheet_guid).data());
    }
    template <class T = wm_EditorViewController> QList<T *> get_all_editor_vc() const
    {
        return cast_all<T>(m_editors);
    }
    template <class T = wm_EditorViewController> T *get_active_editor_vc() const
    {
        return dynamic_cast<T *>(active_of(m_editors));
    }
    void close_editor_windows();

    // ---- statistics window -------------------------------------------------
    // The key of a list of sheets: the guid itself for one, else all guids in
    // list order with no separator.
    static QString sheet_key(const QStringList &guids);
    // The registered statistics window when it shows exactly these sheets
    // (the caller brings it to the front); otherwise closes a registered one
    // and answers null (the caller opens a new window).
    template <class T = wm_StatisticsViewController> T *get_statistics_vc(const QStringList &guids)
    {
        return dynamic_cast<T *>(statistics_for(guids));
    }
    // A statistics controller registers itself with its sheets when its view
    // loads, and unregisters with (nullptr, {}) when it disappears. Any other
    // registered window is closed.
    void set_statistics_vc(QObject *vc, const QStringList &sheet_guids);
    // The main editor's sheet selection changed: the open statistics window
    // follows it; an empty list closes the window.
    void update_statistics_vc(const QStringList &sheet_guids);
    // A statistics window is registered and is either kept on top (its window
    // stays on top) or is the application's main window.
    bool statistics_vc_showing() const;
    template <class T = wm_StatisticsViewController> T *cur_statistics_vc() const
    {
        return dynamic_cast<T *>(m_statistics.data());
    }
    std::optional<QString> cur_statistics_key() const { return m_statistics_key; }

    // ---- closing and quitting ----------------------------------------------
    // About, preferences, statistics, command popup, AI window, share menu,
    // WordPress, every mind map, every editor window — in this order.
    void close_all_windows_except_main();
    // The above, then the main window; the muse time stamp is reset.
    void close_all_windows();
    // Marks the registry as quitting, posts WM_APP_WILL_TERMINATE_NOTIFICATION
    // synchronously, then, while a user is signed in, asks (without blocking)
    // whether the API host can be reached. Reachable: the sync scheduler drains its uploads (at most 20 s),
    // and reply runs 0.4 s after it finished. Unreachable or signed out: reply
    // runs at once. reply runs on the GUI thread, exactly once.
    void wait_for_terminate(std::function<void()> reply);
    bool waiting_for_termiate() const { return m_waiting_for_termiate.load(); }

    // How the quit steps learn whether the API host answers: the probe gets
    // a callback to call once, on the GUI thread. The default opens a TCP
    // connection to the host (port 443) and gives up after 1.5 s.
    using ReachabilityProbe = std::function<void(std::function<void(bool)>)>;
    void set_reachability_probe(ReachabilityProbe probe);
    // How the quit steps drain the sync scheduler; the default calls its
    // set_should_terminate. The callback may run on any thread.
    using TerminateDrain = std::function<void(std::function<void()>)>;
    void set_terminate_drain(TerminateDrain drain);

    // ---- current sheet (any thread) ----------------------------------------
    // Records the sheet an editor view bound (empty guid: none or several) and
    // empties the list of newly added attachments.
    void set_cur_sheet(const QString &guid, const QString &init_content);
    QString get_cur_sheet() const;
    QString get_cur_sheet_init_content() const;
    void add_cur_sheet_newly_added_attachment(const QString &key);
    QStringList get_cur_sheet_newly_added_attachment() const;

    // Guid of the group last selected on its own in the groups tree (any thread).
    QString cur_group() const;
    void set_cur_group(const QString &guid);

    // ---- sheet list readiness ----------------------------------------------
    // Set once, when an editor view has processed its first sheet selection;
    // never reset. Work waiting for it (files handed over at start) is then
    // delivered on the GUI thread, in the order it was queued.
    void set_sheet_list_ready();
    bool sheet_list_ready() const { return m_sheet_list_ready.load(); }
    // Runs work on the GUI thread (later, never inline) once the sheet list is
    // ready; at once when it is already.
    void when_sheet_list_ready(std::function<void()> work);

    // ---- plain state ---------------------------------------------------------
    bool api_last_err() const { return m_api_last_err.load(); }
    void set_api_last_err(bool err) { m_api_last_err.store(err); }
    bool placed_window() const { return m_placed_window; }
    void set_placed_window(bool placed) { m_placed_window = placed; }
    QRectF title_btn_frame() const { return m_title_btn_frame; }
    // Stores the frame and posts WM_GOT_TITLE_BTN_RECT on the main queue.
    void set_title_btn_frame(const QRectF &frame);
    QDateTime last_shown_space_full() const { return m_last_shown_space_full; }
    void set_last_shown_space_full(const QDateTime &t) { m_last_shown_space_full = t; }
    QDateTime last_shown_upload_limited() const { return m_last_shown_upload_limited; }
    void set_last_shown_upload_limited(const QDateTime &t) { m_last_shown_upload_limited = t; }

    // ---- throttles (times in seconds since 1970, in memory only) -----------
    void inc_enter_code_err_count();
    void reset_enter_code_err_count();
    // YES while at most four attempts failed; after five, NO until more than
    // 300 s passed since the last failure, which then takes one off the count.
    bool can_try_enter_code();
    qint64 enter_code_err_count() const { return m_enter_code_err_count; }
    // NO within 2 s of the last request that was queued; YES otherwise. Only
    // a queued request counts (ai_request_committed, which the AI manager
    // calls when the store took one): a refused one does not hold the next.
    bool will_commit_ai_request();
    void ai_request_committed();
    void update_muse_request_time();
    bool can_refresh_muse() const;                // more than 3 h since the last load
    bool can_refresh_muse_in_short_time() const;  // more than 3 s since the last load
    void editor_keydown();
    double editor_keydown_time() const { return m_editor_keydown_time.load(); }

    // The clock of the throttles (seconds since 1970); tests drive their own.
    void set_clock(std::function<double()> clock);
    double now() const;

    // Back to the state of a fresh launch (tests; the registry is process-wide).
    void reset_for_tests();

private:
    using Windows = QHash<QString, QPointer<QObject>>;
    template <class T> static QList<T *> cast_all(const Windows &map)
    {
        QList<T *> out;
        for (const QPointer<QObject> &o : map) {
            if (T *vc = dynamic_cast<T *>(o.data()))
                out.append(vc);
        }
        return out;
    }
    QObject *active_of(const Windows &map) const;
    static void close_all_of(const Windows &map);
    QObject *statistics_for(const QStringList &guids);
    void forget_statistics_window();
    void track_focus_window();
    // The main window activated by a click on its own menu bar keeps the
    // window in front before it as the application's main window until the
    // user acts in the main window itself.
    bool activated_by_menu_bar(QWidget *active) const;
    void hold_main_window(bool hold);
    void menus_closed();
    void menus_closed_later();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void finish_terminate(bool reachable);

    QPointer<QObject> m_main_window_ctrl;
    QPointer<QObject> m_about;
    QPointer<QObject> m_settings;
    QPointer<QObject> m_insight;
    QPointer<QObject> m_ai;
    QPointer<QObject> m_share_menu;
    QPointer<QObject> m_wordpress;
    QPointer<QObject> m_statistics;
    std::optional<QString> m_statistics_key;
    Windows m_mindmaps;
    Windows m_editors;

    QPointer<QWidget> m_last_main_window;
    bool m_held_for_menu_bar = false;
    std::function<QWidget *()> m_app_main_window_source;

    mutable std::mutex m_sheet_lock;
    QString m_cur_sheet;
    QString m_cur_sheet_init_content;
    QStringList m_cur_sheet_newly_added_attachments;
    QString m_cur_group;

    std::atomic<bool> m_sheet_list_ready{false};
    std::mutex m_ready_lock;
    std::vector<std::function<void()>> m_ready_waiters;

    std::atomic<bool> m_api_last_err{false};
    std::atomic<bool> m_waiting_for_termiate{false};
    bool m_placed_window = false;
    QRectF m_title_btn_frame;
    QDateTime m_last_shown_space_full;
    QDateTime m_last_shown_upload_limited;

    qint64 m_enter_code_err_count = 0;
    double m_enter_code_err_last_time = 0;
    double m_last_ai_request_time = 0;
    double m_refresh_muse_last_time = 0;
    std::atomic<double> m_editor_keydown_time{0};

    std::function<double()> m_clock;
    ReachabilityProbe m_probe;
    TerminateDrain m_drain;
    std::function<void()> m_terminate_reply;
};
