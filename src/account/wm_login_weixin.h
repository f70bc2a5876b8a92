#pragma once

#include "account/wm_login.h"

#include <QPointer>
#include <QTimer>

#include <functional>

struct wm_NetReply;

// WeChat QR sign-in. An invisible web view holds WeChat's QR-connect page;
// the provider reads the pending login's identifier from the page's first
// image, draws its own QR code of WeChat's confirmation address and hands
// it to the sign-in screen. A code is fetched as soon as the screen has
// shown (its window's first frame) and replaced at the first 10 s tick after it is 180 s old. Once the user
// confirms on the phone, the page heads for the program's login callback;
// that navigation is refused and sent by the provider through the server
// client instead, and the reply's headers finish the sign-in.
class wm_LoginWeixin : public wm_Login
{
    Q_OBJECT
public:
    // init_with_delegate:base_view:
    wm_LoginWeixin(wm_LoginViewControllerDelegate *delegate, QWidget *base_view);
    ~wm_LoginWeixin() override;

    // WeChat's QR-connect page for the program's application.
    static QUrl qrconnect_url();
    // The content of the QR code of a pending login.
    static QString confirm_address(const QString &uuid);

    void reload(bool force) override;
    void on_timer();

    // The callback's reply as the page would have received it.
    void callback_reply(const wm_NetReply &reply);

    // Seconds since 1970; tests install their own clock.
    void set_clock(std::function<double()> clock) { m_clock = std::move(clock); }

    // ---- for tests
    bool can_login() const { return m_can_login; }
    double last_qr_time() const { return m_last_qr_time; }
    wm_WebView *webview() const { return m_webview.get(); }
    QString uuid() const { return m_uuid; }

private:
    // The profile and the web view holding WeChat's page; the first code's
    // page is loaded into it.
    void make_page();
    bool decide(const QUrl &url);
    void read_code();
    void retry();
    double now() const;

    wm_WebProfile *m_profile = nullptr;
    wm_WebViewRef m_webview;
    bool m_can_login = false;
    bool m_loading = false;
    QTimer m_timer;
    double m_last_qr_time = 0;
    QString m_uuid;
    // Pages in a row that held no readable code: after the first, the next
    // fetch waits, so a broken page is not fetched again at full speed.
    int m_bad_pages = 0;
    std::function<double()> m_clock;
};
