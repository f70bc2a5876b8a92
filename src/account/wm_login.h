#pragma once

#include "account/wm_login_delegates.h"
#include "account/wm_login_view.h"
#include "platform/wm_web.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct wm_NetReply;

// The base of the two web sign-ins (WeChat QR and Apple): it forwards every
// report to the sign-in screen and notes whether an attempt is under way.
//
// Both providers run an outside party's page in a web view of their own
// (wm_web_login::page_spec) and never let that view load the program's login
// callbacks: the view cannot show us a navigation's reply headers, and the
// token must never reach a page. A navigation to a callback is refused and
// sent again by the provider through the server client's network layer
// (replay_callback), whose TLS rule then applies; the reply's headers decide
// (apple_reply_action, weixin_reply_action).
class wm_Login : public wm_LoginProvider
{
    Q_OBJECT
public:
    explicit wm_Login(wm_LoginViewControllerDelegate *delegate, QObject *parent = nullptr);

    bool doing_login() const { return m_doing_login; }
    void login();

    virtual void login_succ(const QString &token, const QString &user_id);
    virtual void login_failed(bool device_over);
    virtual void login_cancelled();
    virtual void begin_loading_qrcode();
    virtual void show_qrcode(const QImage &image);
    virtual void begin_loading();
    virtual void end_loading();

protected:
    virtual void do_login() {}

    wm_WeakDelegate<wm_LoginViewControllerDelegate> m_action_delegate;
    bool m_doing_login = false;
};

// The login headers of a callback reply; a header that did not come is nullopt.
struct wm_LoginReplyHeaders
{
    std::optional<QString> token;       // "Header-Access-Token"
    std::optional<QString> user_id;     // "UserId"
    std::optional<QString> apple_error; // "apple-error"
    std::optional<QString> device_over; // "device-over"

    static wm_LoginReplyHeaders from(const QList<QPair<QByteArray, QByteArray>> &headers);
    // A token that is absent, empty or the text "null".
    bool no_token() const;
    bool device_limit() const { return device_over && *device_over == QStringLiteral("1"); }
};

enum class wm_AppleReply
{
    cancel,      // Apple reported an error (also when a token came)
    device_over, // the account is at its device limit
    show_page,   // no token: the server's page is shown, the attempt goes on
    success,
};
wm_AppleReply apple_reply_action(const wm_LoginReplyHeaders &h);

enum class wm_WeixinReply
{
    failed,
    device_over,
    success,
};
wm_WeixinReply weixin_reply_action(const wm_LoginReplyHeaders &h);

namespace wm_web_login {

// "host:port" of an address (443 when it names none), lower case.
QString authority(const QUrl &url);
// The url is on domain ("host" or "host:port", no scheme).
bool on_host(const QUrl &url, const QString &domain);
// The chain (leaf first) verifies against the certificate authorities of
// LUMRA_SERVER_CA for host; false without that setting.
bool chain_verifies_with_server_ca(const QList<QSslCertificate> &chain, const QString &host);

// Sends a refused callback navigation (GET, or POST of urlencoded fields)
// through the server client's network layer; done runs on the GUI thread
// unless context is gone by then.
void replay_callback(const QUrl &url, const std::optional<QList<QPair<QString, QString>>> &post_fields,
                     QObject *context, std::function<void(const wm_NetReply &)> done);

// The fields of the page's form that submits to url, as the browser would
// post them, read from the page (nullopt when no such form is there).
void read_form_fields(wm_WebView *page, const QUrl &url,
                      std::function<void(const std::optional<QList<QPair<QString, QString>>> &)> done);

// The web page of a sign-in view (in its own off-the-record profile): no
// new windows, navigations decided by the provider, and a certificate error
// accepted only when the chain verifies against LUMRA_SERVER_CA (the
// stand-in's own authority), for the host it was shown for.
wm_WebPageSpec page_spec(decltype(wm_WebPageSpec::decide) decide);

} // namespace wm_web_login
