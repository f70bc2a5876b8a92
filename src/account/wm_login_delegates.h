#pragma once

#include <QImage>
#include <QString>

// How every way of signing in reports to the sign-in screen.
class wm_LoginViewControllerDelegate
{
public:
    virtual ~wm_LoginViewControllerDelegate() = default;
    virtual void login_succ(const QString &token, const QString &user_id) = 0;
    // device_over: the server refused another session (409).
    virtual void login_failed(bool device_over) = 0;
    virtual void login_cancelled() = 0;
    virtual void begin_loading_qrcode() {}
    virtual void show_qrcode(const QImage &image) { Q_UNUSED(image); }
    virtual void begin_loading() {}
    virtual void end_loading() {}
};

// The e-mail view's forgotten-password link.
class wm_LoginEmailViewDelegate
{
public:
    virtual ~wm_LoginEmailViewDelegate() = default;
    virtual void forget_password_click(const QString &email) = 0;
};

// The sign-in screen's owner.
class wm_LoginViewDelegate
{
public:
    virtual ~wm_LoginViewDelegate() = default;
    virtual void login_view_forget_password_click(const QString &email) = 0;
};
