/*
 * Switches the main window's content between the signed-in main view and the sign-in view, and
 * moves the user's session, caches and options along with that switch. view_did_load runs once,
 * registers the notification observers and picks the first view from the stored sign-in state.
 * After that, the login, invalid-token and account-deletion notifications drive the changes: their
 * handlers queue the interface work on the main queue, and both sign-out paths go through teardown
 * before the sign-in view appears. The two content widgets are children without a layout, so
 * view_did_layout sizes them by hand on each resize. Window activation, server notices and What's
 * New also pass through here to the view or to the shared managers.
 */
#include "app/wm_main_view_controller.h"

#include "account/wm_login_view.h"
#include "account/wm_whats_new.h"
#include "ai/wm_ai.h"
#include "app/wm_account_shell.h"

#include "app/wm_main_menu.h"
#include "app/wm_main_view.h"
#include "app/wm_main_view_commands.h"
#include "app/wm_main_window_controller.h"
#include "browser/wm_alerts.h"
#include "library/wm_attachments.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_db.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Posted by the sync client and the account screens.
const QString k_login_succ = QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION");
const QString k_invalid_token = QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION");
const QString k_new_msg = QStringLiteral("WM_NEWMSG_NOTIFICATION");
const QString k_delete_account = QStringLiteral("WM_DELETE_ACCOUNT_NOTIFICATION");
const QString k_show_account_list = QStringLiteral("WM_SHOW_ACCOUNT_LIST_NOTIFICATION");

// The user whose attachment files stay on disk after a sign-out forced by an
// invalid token; they go when somebody else signs in.
const QString k_attachments_owner = QStringLiteral("attachments_owner");

// Function-local static, so it is built on first use and does not depend on the initialisation
// order of other globals. It stays empty until set_main_view_factory is called, and show_main_view
// takes an empty factory to mean wm_MainView.
wm_MainViewController::MainViewFactory &main_view_factory()
{
    static wm_MainViewController::MainViewFactory factory;
    return factory;
}

} // namespace

// The stored info table stands in for a user manager. Signing out overwrites just the token and
// ignores the blank_profile flag, so the stored user_id is still readable afterwards.
wm_SessionHooks wm_SessionHooks::defaults()
{
    wm_SessionHooks h;
    h.token = [] { return wm_DBInfo::shared_db()->load_info(QStringLiteral("token")); };
    h.logout = [](const QString &) {};
    h.sign_out = [](bool) { wm_DBInfo::shared_db()->save_info(QString(), QStringLiteral("token")); };
    h.user_id = [] { return wm_DBInfo::shared_db()->load_info(QStringLiteral("user_id")); };
    return h;
}

// Takes effect the next time show_main_view builds a view; one that already exists is kept.
void wm_MainViewController::set_main_view_factory(MainViewFactory factory)
{
    main_view_factory() = std::move(factory);
}

wm_MainViewController::wm_MainViewController(QWidget *parent)
    : QWidget(parent), m_session(wm_SessionHooks::defaults())
{
    setObjectName(QStringLiteral("main_view_controller"));
    // AI actions need a bound phone, then the consent; the user manager
    // knows both.
    m_has_mobile = [] { return wm_AI::check_mobile(); };
    m_has_privacy_consent = [] { return wm_AI::check_ai_privacy(); };
}

wm_MainViewController::~wm_MainViewController()
{
    // The observers registered in view_did_load capture a raw this, so they must be gone before
    // the object is.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

wm_MainViewCommands *wm_MainViewController::main_view() const
{
    // A factory returns a plain QWidget, so the command interface is found by a cast at run time.
    // The answer is null while the sign-in view is up, or when the widget does not implement the
    // interface, so callers must test it.
    return dynamic_cast<wm_MainViewCommands *>(m_main_view.data());
}

QMainWindow *wm_MainViewController::main_window() const
{
    return qobject_cast<QMainWindow *>(wm_NaviMgr::shared_mgr()->main_window());
}

// ---- set-up ------------------------------------------------------------------

void wm_MainViewController::view_did_load()
{
    // A second pass would register each observer again, and one notification would then be handled
    // twice.
    if (m_loaded)
        return;
    m_loaded = true;
    if (auto *window = qobject_cast<QMainWindow *>(this->window()))
        wm_MainMenu::init_menu(window->menuBar(), [this](const QString &action, QAction *item) {
            // The controller gets the first try at each menu action; a name that perform does not
            // recognise falls through to the standard actions.
            if (!perform(action, item))
                wm_MainMenu::run_standard_action(action);
        });
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, k_login_succ, [this](const wm_Notification &) { nc_login_succ(); });
    nc->add_observer(this, k_invalid_token,
                     [this](const wm_Notification &n) { nc_invalid_token(n.user_info); });
    nc->add_observer(this, WM_APP_NEWSHEET, [this](const wm_Notification &) { new_sheet(); });
    nc->add_observer(this, k_new_msg, [this](const wm_Notification &) { new_msg(); });
    nc->add_observer(this, k_delete_account, [this](const wm_Notification &) { nc_delete_account(); });
    nc->add_observer(this, k_show_account_list, [this](const wm_Notification &) { nc_show_account_list(); });
    connect(wm_SystemAppearance::shared(), &wm_SystemAppearance::appearance_changed, this,
            &wm_MainViewController::nc_systheme_changed);
    nc->add_observer(this, WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION,
                     [this](const wm_Notification &n) { nc_selected_sheets_refreshed(n.user_info); });

    // The first check for a server notice is queued rather than called, so that view_did_load
    // finishes before a message box or the browser can open.
    if (wm_SignInState::signed_in()) {
        show_main_view();
        wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this)] {
            if (self)
                self->new_msg();
        });
    } else {
        show_login_view(false, false);
    }
}

// ---- switching the content -------------------------------------------------------

void wm_MainViewController::show_main_view()
{
    wm_Colors::shared_color()->set_appearance_for_app();
    if (m_login_view) {
        delete m_login_view.data();
        m_login_view = nullptr;
    }
    // A repeated sign-in keeps the existing view, and its folders are not loaded again here.
    if (m_main_view)
        return;
    QWidget *view = main_view_factory() ? main_view_factory()(this) : new wm_MainView(this);
    view->setParent(this);
    view->setGeometry(rect());
    // Must be stored before main_view() is called below, because that call casts this very field.
    m_main_view = view;
    if (wm_MainViewCommands *commands = main_view()) {
        // The delegate goes in before the folders load, so the view already has someone to report
        // to when they arrive.
        commands->set_action_delegate(this);
        commands->init_folders();
        commands->place_controls();
    }
    view->show();
}

// The main view is removed at once even when deferred is true; just the building of the sign-in
// view waits for a later turn of the main queue.
void wm_MainViewController::show_login_view(bool deferred, bool logout)
{
    wm_Colors::shared_color()->set_appearance_for_app();
    if (m_main_view) {
        // Posted while the sheet cards still exist; after the delete nobody would be left to stop.
        wm_NotificationCenter::shared_center()->post(WM_STOP_ANIMATIONS);
        delete m_main_view.data();
        m_main_view = nullptr;
    }
    if (m_login_view)
        return;
    // Tests m_login_view again because two deferred calls can both be queued before either has
    // built a view. The second one then finds the first one's view and stops.
    auto create = [this, logout] {
        if (m_login_view)
            return;
        QWidget *view = wm_account_shell::make_login_view(this, logout);
        view->setGeometry(rect());
        m_login_view = view;
        view->show();
    };
    if (deferred) {
        wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this), create] {
            // create holds a raw this, so the guarded pointer has to be tested before it is
            // called.
            if (self)
                create();
        });
    } else {
        create();
    }
}

// ---- sign-in and sign-out ---------------------------------------------------------------

void wm_MainViewController::nc_login_succ()
{
    wm_APIScheduler *scheduler = wm_APIScheduler::shared_scheduler();
    scheduler->init_check_attachment_deletion();
    scheduler->set_need_sync_username();
    scheduler->set_need_sync_settings();
    scheduler->set_need_sync_groups_and_sheets();
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this)] {
        if (!self)
            return;
        // The files kept after a forced sign-out belong to the user who was
        // signed out; somebody else signing in does not inherit them.
        wm_DBInfo *db = wm_DBInfo::shared_db().get();
        // With owner "u1", a sign-in by "u1" keeps the files and one by "u2" clears them. The
        // record is emptied in both cases, so the comparison happens once per forced sign-out. All
        // this comes before show_main_view, so the new view does not start on another user's
        // files.
        const QString owner = db->load_info(k_attachments_owner);
        if (!owner.isEmpty()) {
            if (owner != self->m_session.user_id())
                wm_Attachments::shared_attachments()->clear();
            db->save_info(QString(), k_attachments_owner);
        }
        self->show_main_view();
    });
}

void wm_MainViewController::nc_invalid_token(const QVariantMap &user_info)
{
    // Read now and captured by value, since the map is a reference that may be gone when the
    // queued part runs.
    const bool from_changepassword = user_info.value(QStringLiteral("from_changepassword")).toBool();
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this), from_changepassword] {
        if (!self)
            return;
        // If the user is already signed out when this runs, the server logout and the owner record
        // are skipped, but teardown and the sign-in view still follow.
        if (wm_SignInState::signed_in()) {
            // Token and user id are fetched before sign_out forgets them; the server call and the
            // owner record below still need them.
            const QString token = self->m_session.token();
            const QString user = self->m_session.user_id();
            auto logout = self->m_session.logout;
            // Works on copies of the hook and the token, so it does not touch the controller from
            // the background thread.
            wm_Dispatch::global_async([logout, token] {
                if (logout)
                    logout(token);
            });
            wm_NaviMgr::shared_mgr()->close_all_windows_except_main();
            self->m_session.sign_out(false);
            // The attachment files stay: this user may sign in again.
            wm_DBInfo::shared_db()->save_info(user.isEmpty() ? QStringLiteral("-") : user,
                                              k_attachments_owner);
        }
        self->teardown();
        self->show_login_view(true, false);
        if (from_changepassword) {
            QMessageBox *box = wm_Alerts::make_result(
                self->window(), wm_localized(QStringLiteral("change_password_succ")), false);
            box->setObjectName(QStringLiteral("change_password_succ"));
            box->open();
        }
    });
}

// Unlike the invalid-token path, this one blanks the profile and deletes the database content and
// attachment files, so no attachments owner is recorded.
void wm_MainViewController::nc_delete_account()
{
    wm_Dispatch::main_async([self = QPointer<wm_MainViewController>(this)] {
        if (!self)
            return;
        wm_NaviMgr::shared_mgr()->close_all_windows_except_main();
        self->m_session.sign_out(true);
        wm_DB::shared_db()->clear();
        wm_Attachments::shared_attachments()->clear();
        self->teardown();
        self->show_login_view(true, true);
    });
}

// Shared by both sign-out paths. The options are reset before the menus are updated, because the
// theme item is set from the option's new value.
void wm_MainViewController::teardown()
{
    wm_Groups::shared_groups()->clear();
    wm_Sheets::shared_sheets()->clear();
    // The attachment files themselves go only with the account (above) or
    // when another user signs in; the previews and copies go now.
    wm_Attachments::shared_attachments()->clear_caches();
    wm_Options *options = wm_Options::shared_options();
    options->set_theme_mode(0);
    options->reset();
    wm_APIScheduler::shared_scheduler()->reset();
    wm_MenuMgr *menus = wm_MenuMgr::shared_mgr();
    menus->update_theme_mode(options->theme_mode());
    menus->update_spelling();
    menus->update_typewriter_mode_menu();
    update_window_menu();
}

void wm_MainViewController::nc_show_account_list()
{
    // The page name is a one-time hand-over to settings(). It is cleared right after, so that a
    // later opening from the menu does not land on this page.
    m_will_open_settings_page = QStringLiteral("pub");
    settings();
    m_will_open_settings_page.clear();
}

// ---- notices -------------------------------------------------------------------------

namespace {

// What's New is due for these sheets (a posted event, for its priority).
struct WhatsNewDue : QEvent
{
    // event() recognises the request by this number alone before casting, so no other event type
    // delivered to this widget may share it.
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 419);
    explicit WhatsNewDue(QStringList due) : QEvent(kType), guids(std::move(due)) {}
    QStringList guids;
};

} // namespace

// Handles one stored message per call. What's New is checked just when there is no message, so a
// server notice takes precedence over it.
void wm_MainViewController::new_msg()
{
    wm_DBMessages *db = wm_DBMessages::shared_db().get();
    const std::optional<QVariantMap> msg = db->message_get();
    if (!msg) {
        // Shown at the next selection of a sheet with its text (below).
        wm_WhatsNew::shared_whatsnew()->check_for_whatsnew();
        return;
    }
    const QString format = msg->value(QStringLiteral("format")).toString();
    const QString content = msg->value(QStringLiteral("content")).toString();
    if (format == QLatin1String("text")) {
        QMessageBox *box = wm_Alerts::make_result(window(), content, false);
        box->setObjectName(QStringLiteral("server_notice"));
        // open() returns at once, so the message is marked as shown below while the box is still
        // on screen.
        box->open();
    } else if (format == QLatin1String("url")) {
        // A notice is outside input: only web pages are opened from it.
        open_url(content);
    }
    // Reached for every format, also when open_url turned the address down.
    db->message_shown(msg->value(QStringLiteral("msg_id")).toString());
}

// Drops anything without an http or https scheme and a host: a "file" or "mailto" address is
// ignored without a message to the user.
void wm_MainViewController::open_url(const QString &url)
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return;
    QDesktopServices::openUrl(u);
}

void wm_MainViewController::nc_selected_sheets_refreshed(const QVariantMap &user_info)
{
    wm_WhatsNew *whatsnew = wm_WhatsNew::shared_whatsnew();
    if (!whatsnew->should_show_whatsnew())
        return;
    QStringList guids;
    // Sheets whose text is not loaded yet are passed over. If three are selected and one is ready,
    // What's New is shown with that one.
    for (const wm_SheetPtr &sheet : user_info.value(QStringLiteral("sheets")).value<wm_SheetList>()) {
        if (sheet && sheet->content_ready())
            guids << sheet->guid();
    }
    if (guids.isEmpty())
        return; // still due for a later selection
    // Once per run, even when the window is closed before it opened.
    whatsnew->whatsnew_shown();
    // Made after the frame that shows the sheet: building the window (its
    // picture drawn at the screen's scale) came first and held back the
    // paint of a file opened at start by as much. The selection's paint is
    // asked for (at low priority) while the selection is published; the
    // window's own wake-up follows it at the same priority, once the
    // publication is through.
    QPointer<wm_MainViewController> self(this);
    wm_Dispatch::main_async([self, guids] {
        // The event queue takes ownership of the posted event and deletes it after delivery.
        if (self)
            QCoreApplication::postEvent(self, new WhatsNewDue(guids), Qt::LowEventPriority);
    });
}

bool wm_MainViewController::event(QEvent *e)
{
    // Everything else must reach QWidget::event, which also dispatches to resizeEvent.
    if (e->type() != WhatsNewDue::kType)
        return QWidget::event(e);
    // The What's New segue borrows the sharing hand-over field for its sheet guids, so it has to
    // be filled before perform_segue.
    m_will_share_sheets = static_cast<WhatsNewDue *>(e)->guids;
    perform_segue(QStringLiteral("whatsnew"));
    return true;
}

void wm_MainViewController::nc_systheme_changed()
{
    // Theme mode 0 follows the desktop; with any other mode a desktop change has no effect here.
    if (!m_main_view || wm_Options::shared_options()->theme_mode() != 0)
        return;
    // Each change schedules its own re-application; none is cancelled.
    QTimer::singleShot(100, this, &wm_MainViewController::reset_theme_mode);
}

void wm_MainViewController::reset_theme_mode()
{
    wm_Options::shared_options()->reset_theme_mode();
}

// ---- the main window's frame ------------------------------------------------------------

void wm_MainViewController::view_will_disappear()
{
    if (wm_MainViewCommands *v = main_view()) {
        // An open link or footnote popover would outlive the window and its
        // edit would be lost with it.
        v->apply_and_close_edit_attachment_popover();
        v->close_popovers();
    }
    QMainWindow *window = main_window();
    if (!window)
        window = qobject_cast<QMainWindow *>(this->window());
    // A full-screen frame is not saved, so the stored placement remains the last windowed one.
    if (window && !window->isFullScreen())
        wm_MainWindowController::save_placement(window);
    wm_NaviMgr::shared_mgr()->update_statistics_vc({});
    update_window_menu();
}

void wm_MainViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    view_did_layout();
}

void wm_MainViewController::view_did_layout()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    if (navi->placed_window()) {
        // The window system may move the window once more as it maps it:
        // the stored frame is applied again at the first layout.
        navi->set_placed_window(false);
        // The flag is cleared first because apply_frame can resize the window and so re-enter this
        // method through resizeEvent. The stored frame is fitted to the screens present now, which
        // may differ from those it was saved on.
        if (auto *ctrl = navi->main_window_ctrl()) {
            if (std::optional<QRect> frame = ctrl->stored_frame())
                ctrl->apply_frame(wm_MainWindowController::clamp_onto_screens(
                    *frame, wm_MainWindowController::current_screens().available));
        }
    }
    if (m_main_view) {
        m_main_view->setGeometry(rect());
        if (wm_MainViewCommands *v = main_view())
            v->place_controls();
    }
    if (m_login_view)
        m_login_view->setGeometry(rect());
}

// ---- window activity ---------------------------------------------------------------------

void wm_MainViewController::window_active()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // Coming back to the main window dismisses the AI panel unconditionally, while window_inactive
    // first checks which window took over.
    if (QWidget *ai = wm_NaviMgr::window_of(navi->cur_ai_vc<QObject>()))
        ai->close();
    update_window_menu();
    if (wm_MainViewCommands *v = main_view())
        v->window_active();
    // The sign-in widget is held as a plain QWidget, so the cast skips the call when it is absent
    // or of another class.
    if (auto *login = qobject_cast<wm_LoginView *>(m_login_view.data()))
        login->window_active();
}

void wm_MainViewController::window_inactive()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // Opening one of these popups itself deactivates the main window, so the popup that has just
    // become active is spared. When another application takes over, activeWindow() is null and
    // both are closed.
    QWidget *key = QApplication::activeWindow();
    for (QObject *popup : {navi->cur_ai_vc<QObject>(), navi->cur_insight_vc<QObject>()}) {
        QWidget *w = wm_NaviMgr::window_of(popup);
        if (w && w != key)
            w->close();
    }
    update_window_menu();
    if (wm_MainViewCommands *v = main_view())
        v->window_inactive();
}

void wm_MainViewController::update_window_menu()
{
    wm_MenuMgr::shared_mgr()->update_window_menu();
}

void wm_MainViewController::update_fullscreen(bool fullscreen)
{
    wm_MenuMgr::shared_mgr()->update_fullscreen(fullscreen);
}
