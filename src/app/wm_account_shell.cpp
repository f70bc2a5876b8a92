/*
 * Joins the account screens to the main window controller. install() hands the controller
 * callbacks for sign-in state, session calls and AI checks; they look up the shared managers when
 * called, so later changes show without installing again. make_login_view() and open_segue() build
 * the screens, and open_segue() reads their input from the owner's m_ fields, which must be filled
 * before the call. Results of the sign-in, what's-new and phone-binding screens return to the
 * owner through a LoginOwner adapter.
 */
#include "app/wm_account_shell.h"

#include "ai/wm_ai.h"

#include "account/wm_about_view_controller.h"
#include "account/wm_account_setup.h"
#include "account/wm_bind_phone_number_view_controller.h"
#include "account/wm_forget_password_view_controller.h"
#include "account/wm_lock_password.h"
#include "account/wm_login_view.h"
#include "app/wm_main_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

namespace {

// Passes the sign-in screen's forgotten-password link to the owner.
class LoginOwner : public QObject,
                   public wm_LoginViewDelegate,
                   public wm_BindPhoneNumberViewControllerDelegate,
                   public wm_WhatsNewViewControllerDelegate
{
public:
    // The parent is the screen this adapter serves, so Qt deletes the adapter with that screen and
    // nobody else has to.
    LoginOwner(wm_MainViewController *owner, QObject *parent) : QObject(parent), m_owner(owner) {}
    void login_view_forget_password_click(const QString &email) override
    {
        if (m_owner)
            m_owner->login_view_forget_password_click(email);
    }
    void bind_phone_viewcontroller_succ_and_continue(const QString &ai_type, QPointF caret_point,
                                                     bool need_show_ai_input, bool proceed_ai_task) override
    {
        if (m_owner)
            m_owner->bind_phone_viewcontroller_succ_and_continue(ai_type, caret_point, need_show_ai_input,
                                                                 proceed_ai_task);
    }

    void whatsnew_view_controller_btn_try_clicked() override
    {
        if (m_owner)
            m_owner->whatsnew_view_controller_btn_try_clicked();
    }

private:
    // A QPointer, as a screen may outlive the controller: it turns null then, and the callbacks
    // above do nothing.
    QPointer<wm_MainViewController> m_owner;
};

QWidget *main_window_of(wm_MainViewController *owner)
{
    return owner ? owner->window() : nullptr;
}

} // namespace

void wm_account_shell::install(wm_MainViewController *main_vc)
{
    // Set before the check for a null main_vc: sign-in state and account dialogs work without a
    // controller, while the hooks below need one.
    wm_SignInState::set_source([] { return wm_UserMgr::shared_mgr()->signed_in(); });
    wm_account_install();
    if (!main_vc)
        return;
    wm_SessionHooks hooks;
    hooks.token = [] { return wm_UserMgr::shared_mgr()->token(); };
    // The empty callback drops the outcome, so a failed logout request is not reported from here.
    // Ending the local session is the separate sign_out hook; neither hook calls the other.
    hooks.logout = [](const QString &token) { wm_APICaller::shared_caller()->logout(token, [](bool) {}); };
    hooks.sign_out = [](bool blank_profile) { wm_UserMgr::shared_mgr()->sign_out(blank_profile); };
    hooks.user_id = [] { return wm_UserMgr::shared_mgr()->user_id(); };
    main_vc->set_session_hooks(hooks);
    // Every AI action passes the guard: a bound phone number, then the
    // account's consent to the AI privacy notice.
    main_vc->set_ai_prerequisites([] { return wm_AI::check_mobile(); },
                                  [] { return wm_AI::check_ai_privacy(); });
}

QWidget *wm_account_shell::make_login_view(wm_MainViewController *owner, bool account_deleted)
{
    auto *view = new wm_LoginView(owner);
    view->set_action_delegate(new LoginOwner(owner, view));
    if (account_deleted)
        view->show_delete_succ_view();
    return view;
}

bool wm_account_shell::open_segue(wm_MainViewController *owner, const QString &identifier)
{
    QWidget *main = main_window_of(owner);
    if (identifier == QLatin1String("forget_password")) {
        auto *w = new wm_ForgetPasswordViewController(main);
        // The fields are set before show_window(), so the dialog has them by the time it appears.
        w->set_email(owner->m_email);
        w->set_is_login(true);
        w->show_window(main);
        return true;
    }
    if (identifier == QLatin1String("about")) {
        auto *w = new wm_AboutViewController(main);
        w->show_window(main);
        return true;
    }
    if (identifier == QLatin1String("settings")) {
        auto *w = new wm_SettingsViewController(main);
        // Qt deletes the dialog when it closes; without this it would stay a hidden child of the
        // main window. Nothing may keep the pointer past the close.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->set_default_select(owner->m_will_open_settings_page);
        w->show_window(main);
        return true;
    }
    if (identifier == QLatin1String("change_lock_password") || identifier == QLatin1String("input_unlock_password")) {
        // Both lock dialogs share the closing steps below through d; only the unlock dialog takes
        // guids, set through its own type because QDialog has no such setter.
        QDialog *d = nullptr;
        if (identifier == QLatin1String("change_lock_password")) {
            d = new wm_ChangeLockPasswordViewController(main);
        } else {
            auto *u = new wm_InputUnlockPasswordViewController(main);
            // The owner's one field serves two segues: it is passed as group guids here and as
            // sheet guids under "whatsnew", so it must be filled to suit the identifier.
            u->set_group_guids(owner->m_will_share_sheets);
            d = u;
        }
        d->setAttribute(Qt::WA_DeleteOnClose);
        // Set before show(), since a change of modality on a visible window has no effect until it
        // is shown again. show() does not wait, so true means the dialog was opened, not that a
        // password was accepted.
        d->setWindowModality(Qt::WindowModal);
        d->show();
        return true;
    }
    if (identifier == QLatin1String("whatsnew")) {
        auto *w = new wm_WhatsNewViewController(main);
        w->set_action_delegate(new LoginOwner(owner, w));
        w->set_sheet_guids(owner->m_will_share_sheets);
        w->show_window(main);
        return true;
    }
    if (identifier == QLatin1String("bind_phone")) {
        auto *w = new wm_BindPhoneNumberViewController(main);
        w->setAttribute(Qt::WA_DeleteOnClose);
        // These four values describe the AI action that led here. The delegate's success callback
        // takes the same four, so the owner can go on with that action once a phone is bound.
        w->set_ai_type(owner->m_will_open_ai_type);
        w->set_ai_caret_point(owner->m_will_open_ai_caret_point);
        w->set_need_show_ai_input(owner->m_will_need_show_ai_input);
        w->set_proceed_ai_task(owner->m_proceed_ai_task);
        w->set_action_delegate(new LoginOwner(owner, w));
        w->show_window(main);
        return true;
    }
    return false;
}
