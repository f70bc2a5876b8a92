#pragma once

#include "account/wm_login_delegates.h"
#include "ui/controls/wm_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>

#include <functional>

#include <QLabel>
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_view.h"
#include "ui/controls/wm_label.h"
#include "account/wm_login_email_view.h"
#include "account/wm_login_logo_view.h"
#include "ui/controls/wm_spinner.h"

// A web sign-in method as the sign-in screen drives it.
class wm_LoginProvider : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Loads the method's page or code; force: even while one is still valid.
    virtual void reload(bool force) = 0;
    virtual void place_controls() {}
    // The main window became main again (a page may have been left open).
    virtual void delay_check_cancel() {}
};

// The view that fills the main window while nobody is signed in: the
// animated logo, WeChat QR login, Sign in with Apple, e-mail, the method used
// last, the privacy link and the footer, and after a deletion the
// account-deleted panel. Every method reports here; a success is stored
// with the user manager and announced with WM_LOGIN_SUCC_NOTIFICATION.
// Its colours are fixed: it does not follow the themes.
class wm_LoginView : public wm_View, public wm_LoginViewControllerDelegate, public wm_LoginEmailViewDelegate
{
    Q_OBJECT
public:
    enum class Method { WeChat, Apple };
    using ProviderFactory = std::function<wm_LoginProvider *(wm_LoginViewControllerDelegate *, wm_LoginView *base)>;
    // How the web methods are made (the application installs them).
    static void set_provider_factory(Method method, ProviderFactory factory);

    explicit wm_LoginView(QWidget *parent = nullptr);
    ~wm_LoginView() override;

    void set_action_delegate(wm_LoginViewDelegate *d) { m_action_delegate.set(d); }

    void place_controls();
    void wechat_login();
    void apple_login();
    void email_login();
    void cancel_login();
    void privacy();
    void show_delete_succ_view();
    void remove_delete_succ_view();
    void show_login_view_click();
    void window_active();
    void window_inactive() {}

    // ---- wm_LoginViewControllerDelegate
    void login_succ(const QString &token, const QString &user_id) override;
    void login_failed(bool device_over) override;
    void login_cancelled() override;
    void begin_loading_qrcode() override;
    void show_qrcode(const QImage &image) override;
    void begin_loading() override;
    void end_loading() override;
    // ---- wm_LoginEmailViewDelegate
    void forget_password_click(const QString &email) override;

    // ---- for tests
    wm_Button *wechat_btn() const { return m_btn_wechat; }
    wm_Button *apple_btn() const { return m_btn_apple; }
    wm_Button *email_btn() const { return m_btn_email; }
    wm_Button *cancel_btn() const { return m_btn_cancel; }
    wm_Label *last_login_type() const { return m_last_login_type; }
    wm_LoginEmailView *email_view() const { return m_email_view; }
    wm_ImageView *qr_view() const { return m_qr_view; }
    wm_Spinner *loading_qr_view() const { return m_loading_qr_view; }
    wm_Spinner *loading_view() const { return m_loading_view; }
    wm_LoginLogoView *logo_view() const { return m_logo_view; }
    wm_LoginProvider *login_weixin() const { return m_login_weixin; }
    wm_LoginProvider *login_apple() const { return m_login_apple; }
    bool delete_view_showing() const { return m_delete_view_showing; }
    wm_Button *delete_btn() const { return m_delete_btn; }
    QWidget *delete_view() const { return m_delete_view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void init_login();
    void delete_succ_view_place_contros();
    QList<QWidget *> chooser_group() const;
    QList<QWidget *> qr_group() const;
    void set_group_alpha(const QList<QWidget *> &group, double a);
    void run_chooser_in();

    wm_WeakDelegate<wm_LoginViewDelegate> m_action_delegate;
    QPointer<wm_LoginLogoView> m_logo_view;
    QPointer<wm_ImageView> m_back_view;
    QPointer<wm_Button> m_btn_wechat;
    QPointer<wm_Button> m_btn_cancel;
    QPointer<wm_ImageView> m_qr_view;
    QPointer<wm_LoginProvider> m_login_weixin;
    QPointer<wm_Label> m_last_login_type;
    QPointer<wm_Button> m_privacy;
    QPointer<wm_Label> m_copyright;
    QPointer<wm_Spinner> m_loading_view;
    QPointer<wm_Spinner> m_loading_qr_view;
    bool m_got_qr = false;
    QPointer<wm_Button> m_btn_apple;
    QPointer<wm_LoginProvider> m_login_apple;
    QPointer<wm_Button> m_btn_email;
    QPointer<wm_LoginEmailView> m_email_view;
    QPointer<wm_View> m_delete_view;
    QPointer<wm_View> m_delete_content_view;
    QPointer<wm_ImageView> m_delete_image_view;
    QPointer<QLabel> m_delete_text_view;
    QPointer<wm_Button> m_delete_btn;
    bool m_delete_view_showing = false;
};
