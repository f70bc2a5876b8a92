#include "services/wm_navi_mgr.h"

#include "platform/wm_app_lifecycle.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "services/wm_window_owner.h"
#include "store/wm_alpha.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTcpSocket>
#include <QTimer>
#include <QWindow>

namespace {

// A top-level window that can be the application's main window: an ordinary
// window or dialog, not a popup, tool tip or tool palette.
bool can_be_main(const QWidget *w)
{
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

// Opens a TCP connection to the API host; the name lookup runs inside the
// socket, off the GUI thread. Gives up after timeout_ms.
void probe_host(const QString &host, int timeout_ms, std::function<void(bool)> done)
{
    auto *socket = new QTcpSocket();
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, finished, done](bool reachable) {
        if (*finished)
            return;
        *finished = true;
        socket->abort();
        socket->deleteLater();
        done(reachable);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    timer->start(timeout_ms);
    // The host may name its port ("127.0.0.1:7443").
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    bool has_port = false;
    const quint16 port = colon > 0 ? host.mid(colon + 1).toUShort(&has_port) : 0;
    if (has_port)
        socket->connectToHost(host.left(colon), port);
    else
        socket->connectToHost(host, 443);
}

} // namespace

wm_NaviMgr *wm_NaviMgr::shared_mgr()
{
    static wm_NaviMgr *mgr = new wm_NaviMgr();
    return mgr;
}

wm_NaviMgr::wm_NaviMgr()
{
    // Whoever asks first, the registry lives with the GUI thread's objects.
    if (auto *app = QCoreApplication::instance()) {
        if (thread() != app->thread())
            moveToThread(app->thread());
        if (qobject_cast<QGuiApplication *>(app))
            connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { track_focus_window(); });
    }
}

// ---- main window ----------------------------------------------------------

QWidget *wm_NaviMgr::main_window() const
{
    if (auto *owner = dynamic_cast<wm_WindowOwner *>(m_main_window_ctrl.data()))
        return owner->owned_window();
    return window_of(m_main_window_ctrl);
}

void wm_NaviMgr::track_focus_window()
{
    QWidget *active = QApplication::activeWindow();
    if (!can_be_main(active))
        return;
    if (activated_by_menu_bar(active)) {
        hold_main_window(true);
        return;
    }
    hold_main_window(false);
    m_last_main_window = active;
}

// A desktop's window manager activates and raises the window under a click
// before the click arrives: the main window's menu bar, clicked while a mind
// map or a sheet window was in front, would turn the menus to the main window
// and grey the commands the user came for. The pointer on the menu bar at the
// moment of activation tells that click apart from the user switching windows.
bool wm_NaviMgr::activated_by_menu_bar(QWidget *active) const
{
    if (active != main_window() || !m_last_main_window || m_last_main_window == active ||
        !m_last_main_window->isVisible())
        return false;
    auto *window = qobject_cast<QMainWindow *>(active);
    QWidget *bar = window ? window->menuWidget() : nullptr;
    return bar && bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(QCursor::pos()));
}

void wm_NaviMgr::hold_main_window(bool hold)
{
    if (hold == m_held_for_menu_bar)
        return;
    m_held_for_menu_bar = hold;
    // While held, the first press of a key or a button in the main window
    // outside its menus is the user turning to it.
    if (hold)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    // The window manager raised the main window over the one the menus act
    // on: that one goes back on top, without the keyboard, so the user sees
    // what the menu's commands change. The menu's popup stays above both.
    if (hold && m_last_main_window)
        m_last_main_window->raise();
}

// The menus closed without a command that turned to the main window (Escape,
// a click beside them): the held window gets the keyboard back, as it had it
// before the click on the menu bar. A dialog a command opened keeps it.
void wm_NaviMgr::menus_closed()
{
    QWidget *main = main_window();
    if (!m_held_for_menu_bar || !m_last_main_window || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget() || QApplication::activeWindow() != main)
        return;
    // Escape left the bar holding the keyboard between its titles; the
    // held window taking it back ends that too.
    bring_forward(m_last_main_window);
}

void wm_NaviMgr::menus_closed_later()
{
    QTimer::singleShot(0, this, &wm_NaviMgr::menus_closed);
}

bool wm_NaviMgr::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Moving from one title to the next hides one menu and shows another
    // at once: whether the menus closed is asked once the moves are done.
    if (m_held_for_menu_bar && type == QEvent::Hide && qobject_cast<QMenu *>(watched))
        menus_closed_later();
    if (m_held_for_menu_bar && watched->isWidgetType() &&
        (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        auto *w = static_cast<QWidget *>(watched);
        bool in_menus = false;
        for (QWidget *p = w; p && !in_menus; p = p->parentWidget())
            in_menus = qobject_cast<QMenuBar *>(p) || qobject_cast<QMenu *>(p);
        QWidget *main = main_window();
        if (!in_menus && main && w->window() == main && QApplication::activeWindow() == main) {
            hold_main_window(false);
            m_last_main_window = main;
            Q_EMIT app_main_window_changed();
        }
    }
    return QObject::eventFilter(watched, event);
}

void wm_NaviMgr::bring_forward(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget *wm_NaviMgr::app_main_window() const
{
    if (m_app_main_window_source)
        return m_app_main_window_source();
    if (m_last_main_window && m_last_main_window->isVisible())
        return m_last_main_window.data();
    QWidget *active = QApplication::activeWindow();
    return can_be_main(active) ? active : nullptr;
}

void wm_NaviMgr::set_app_main_window_source(std::function<QWidget *()> source)
{
    m_app_main_window_source = std::move(source);
}

// ---- mind maps and editor windows -------------------------------------------

QWidget *wm_NaviMgr::window_of(const QObject *controller)
{
    for (const QObject *o = controller; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<const QWidget *>(o)->window();
    }
    return nullptr;
}

namespace {

void close_window_of(const QObject *controller)
{
    if (QWidget *w = wm_NaviMgr::window_of(controller))
        w->close();
}

} // namespace

QObject *wm_NaviMgr::active_of(const Windows &map) const
{
    QWidget *main = app_main_window();
    if (!main)
        return nullptr;
    for (const QPointer<QObject> &o : map) {
        if (o && window_of(o) == main)
            return o.data();
    }
    return nullptr;
}

void wm_NaviMgr::close_all_of(const Windows &map)
{
    // Closing a window makes its controller unregister, which edits the map:
    // collect the windows first.
    QList<QPointer<QWidget>> windows;
    for (const QPointer<QObject> &o : map) {
        if (QWidget *w = window_of(o))
            windows.append(w);
    }
    for (const QPointer<QWidget> &w : windows) {
        if (w)
            w->close();
    }
}

void wm_NaviMgr::close_mindmap_windows()
{
    close_all_of(m_mindmaps);
}

void wm_NaviMgr::close_editor_windows()
{
    close_all_of(m_editors);
}

// ---- statistics window --------------------------------------------------------

QString wm_NaviMgr::sheet_key(const QStringList &guids)
{
    return guids.size() == 1 ? guids.first() : guids.join(QString());
}

void wm_NaviMgr::forget_statistics_window()
{
    // Forget first: closing makes the window unregister itself, which must
    // find nothing left to close.
    QPointer<QObject> old = m_statistics;
    m_statistics = nullptr;
    close_window_of(old);
}

QObject *wm_NaviMgr::statistics_for(const QStringList &guids)
{
    const QString key = sheet_key(guids);
    if (m_statistics && m_statistics_key && *m_statistics_key == key)
        return m_statistics.data();
    if (m_statistics)
        forget_statistics_window();
    m_statistics_key.reset();
    return nullptr;
}

void wm_NaviMgr::set_statistics_vc(QObject *vc, const QStringList &sheet_guids)
{
    if (m_statistics && m_statistics.data() != vc)
        forget_statistics_window();
    m_statistics_key.reset();
    if (sheet_guids.isEmpty())
        return;
    m_statistics_key = sheet_key(sheet_guids);
    m_statistics = vc;
    if (vc)
        wm_NotificationCenter::shared_center()->post_async(WM_STATISTICS_SET);
}

void wm_NaviMgr::update_statistics_vc(const QStringList &sheet_guids)
{
    if (sheet_guids.isEmpty()) {
        forget_statistics_window();
        m_statistics_key.reset();
        return;
    }
    if (!m_statistics || !m_statistics_key)
        return;
    const QString key = sheet_key(sheet_guids);
    if (key == *m_statistics_key)
        return;
    m_statistics_key = key;
    wm_NotificationCenter::shared_center()->post_async(WM_STATISTICS_UPDATE_SHEETS, nullptr,
                                                       {{QStringLiteral("sheet_guids"), sheet_guids}});
}

bool wm_NaviMgr::statistics_vc_showing() const
{
    QWidget *window = window_of(m_statistics);
    if (!window)
        return false;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return true;
    return app_main_window() == window;
}

// ---- closing and quitting -------------------------------------------------------

void wm_NaviMgr::close_all_windows_except_main()
{
    close_window_of(m_about);
    close_window_of(m_settings);
    forget_statistics_window();
    m_statistics_key.reset();
    close_window_of(m_insight);
    close_window_of(m_ai);
    close_window_of(m_share_menu);
    close_window_of(m_wordpress);
    close_mindmap_windows();
    close_editor_windows();
}

void wm_NaviMgr::close_all_windows()
{
    close_all_windows_except_main();
    if (QWidget *main = main_window())
        main->close();
    m_refresh_muse_last_time = 0;
}

void wm_NaviMgr::set_reachability_probe(ReachabilityProbe probe)
{
    m_probe = std::move(probe);
}

void wm_NaviMgr::set_terminate_drain(TerminateDrain drain)
{
    m_drain = std::move(drain);
}

void wm_NaviMgr::wait_for_terminate(std::function<void()> reply)
{
    if (m_waiting_for_termiate.exchange(true)) {
        // A second quit request while the first one drains: one reply only.
        return;
    }
    m_terminate_reply = std::move(reply);
    // Observers (the editor saving the shown sheet, external sheets giving
    // their files back) have run before anything else happens.
    wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION);

    // Signed out, nothing waits to go up: the quit asks nothing of the
    // network. (A second Lumra on another library, never signed in, tested
    // the host and drained the sync at quit, a few steps between threads
    // and a pause that a loaded machine stretched to many seconds.)
    if (!wm_UserMgr::shared_mgr()->signed_in()) {
        finish_terminate(false);
        return;
    }

    // The host test never blocks the GUI thread: the name lookup and the
    // connection run in the socket, with a short time limit.
    ReachabilityProbe probe = m_probe ? m_probe : ReachabilityProbe([](std::function<void(bool)> done) {
        probe_host(wm_alpha::api_domain(), 1500, std::move(done));
    });
    QPointer<wm_NaviMgr> self(this);
    probe([self](bool reachable) {
        wm_Dispatch::main_sync([self, reachable] {
            if (self)
                self->finish_terminate(reachable);
        });
    });
}

void wm_NaviMgr::finish_terminate(bool reachable)
{
    auto reply = [this] {
        std::function<void()> r = std::move(m_terminate_reply);
        m_terminate_reply = nullptr;
        if (r)
            r();
    };
    if (!reachable) {
        reply();
        return;
    }
    TerminateDrain drain = m_drain ? m_drain : TerminateDrain([](std::function<void()> done) {
        wm_APIScheduler::shared_scheduler()->set_should_terminate(std::move(done));
    });
    QPointer<wm_NaviMgr> self(this);
    wm_Dispatch::global_async([drain, self, reply] {
        drain([self, reply] {
            wm_Dispatch::main_async([self, reply] {
                // A short pause for the last replies to be written.
                if (self)
                    QTimer::singleShot(400, self.data(), reply);
            });
        });
    });
}

// ---- current sheet -------------------------------------------------------------

void wm_NaviMgr::set_cur_sheet(const QString &guid, const QString &init_content)
{
    std::lock_guard lock(m_sheet_lock);
    m_cur_sheet = guid;
    m_cur_sheet_init_content = init_content;
    m_cur_sheet_newly_added_attachments.clear();
}

QString wm_NaviMgr::get_cur_sheet() const
{
    std::lock_guard lock(m_sheet_lock);
    return m_cur_sheet;
}

QString wm_NaviMgr::get_cur_sheet_init_content() const
{
    std::lock_guard lock(m_sheet_lock);
    return m_cur_sheet_init_content;
}

void wm_NaviMgr::add_cur_sheet_newly_added_attachment(const QString &key)
{
    std::lock_guard lock(m_sheet_lock);
    m_cur_sheet_newly_added_attachments.append(key);
}

QStringList wm_NaviMgr::get_cur_sheet_newly_added_attachment() const
{
    std::lock_guard lock(m_sheet_lock);
    return m_cur_sheet_newly_added_attachments;
}

QString wm_NaviMgr::cur_group() const
{
    std::lock_guard lock(m_sheet_lock);
    return m_cur_group;
}

void wm_NaviMgr::set_cur_group(const QString &guid)
{
    std::lock_guard lock(m_sheet_lock);
    m_cur_group = guid;
}

// ---- sheet list readiness ----------------------------------------------------------

void wm_NaviMgr::set_sheet_list_ready()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(m_ready_lock);
        if (m_sheet_list_ready.exchange(true))
            return;
        waiting.swap(m_ready_waiters);
    }
    for (auto &work : waiting)
        wm_Dispatch::main_async(std::move(work));
}

void wm_NaviMgr::when_sheet_list_ready(std::function<void()> work)
{
    {
        std::lock_guard lock(m_ready_lock);
        if (!m_sheet_list_ready.load()) {
            m_ready_waiters.push_back(std::move(work));
            return;
        }
    }
    wm_Dispatch::main_async(std::move(work));
}

// ---- plain state -----------------------------------------------------------------

void wm_NaviMgr::set_title_btn_frame(const QRectF &frame)
{
    m_title_btn_frame = frame;
    wm_NotificationCenter::shared_center()->post_async(WM_GOT_TITLE_BTN_RECT);
}

// ---- throttles -------------------------------------------------------------------

void wm_NaviMgr::set_clock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

double wm_NaviMgr::now() const
{
    if (m_clock)
        return m_clock();
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void wm_NaviMgr::inc_enter_code_err_count()
{
    ++m_enter_code_err_count;
    m_enter_code_err_last_time = now();
}

void wm_NaviMgr::reset_enter_code_err_count()
{
    m_enter_code_err_count = 0;
    m_enter_code_err_last_time = 0;
}

bool wm_NaviMgr::can_try_enter_code()
{
    if (m_enter_code_err_count <= 4)
        return true;
    if (now() - m_enter_code_err_last_time > 300) {
        --m_enter_code_err_count;
        return true;
    }
    return false;
}

bool wm_NaviMgr::will_commit_ai_request()
{
    return now() - m_last_ai_request_time >= 2;
}

void wm_NaviMgr::ai_request_committed()
{
    m_last_ai_request_time = now();
}

void wm_NaviMgr::update_muse_request_time()
{
    m_refresh_muse_last_time = now();
}

bool wm_NaviMgr::can_refresh_muse() const
{
    return now() - m_refresh_muse_last_time > 10800;
}

bool wm_NaviMgr::can_refresh_muse_in_short_time() const
{
    return now() - m_refresh_muse_last_time > 3;
}

void wm_NaviMgr::editor_keydown()
{
    m_editor_keydown_time.store(now());
}

void wm_NaviMgr::reset_for_tests()
{
    m_main_window_ctrl = nullptr;
    m_about = nullptr;
    m_settings = nullptr;
    m_insight = nullptr;
    m_ai = nullptr;
    m_share_menu = nullptr;
    m_wordpress = nullptr;
    m_statistics = nullptr;
    m_statistics_key.reset();
    m_mindmaps.clear();
    m_editors.clear();
    m_last_main_window = nullptr;
    hold_main_window(false);
    m_app_main_window_source = nullptr;
    set_cur_sheet(QString(), QString());
    set_cur_group(QString());
    {
        std::lock_guard lock(m_ready_lock);
        m_sheet_list_ready.store(false);
        m_ready_waiters.clear();
    }
    m_api_last_err.store(false);
    m_waiting_for_termiate.store(false);
    m_placed_window = false;
    m_title_btn_frame = QRectF();
    m_last_shown_space_full = QDateTime();
    m_last_shown_upload_limited = QDateTime();
    m_enter_code_err_count = 0;
    m_enter_code_err_last_time = 0;
    m_last_ai_request_time = 0;
    m_refresh_muse_last_time = 0;
    m_editor_keydown_time.store(0);
    m_clock = nullptr;
    m_probe = nullptr;
    m_drain = nullptr;
    m_terminate_reply = nullptr;
}
