#pragma once

#include "account/wm_login.h"

#include <QPointer>
#include <QTimer>

class wm_Button;
class wm_Spinner;
struct wm_NetReply;

// Sign in with Apple in a web view that covers the sign-in screen. The view
// loads Apple's authorisation page; Apple form-posts its answer to the
// program's login callback, which the page may not load itself: the
// provider reads the posting form's fields and sends them through the
// server client, and the reply's headers finish the attempt (success with
// the token, the device limit, Apple's error as a cancel), or the server's
// page without a token is shown and the attempt goes on.
//
// One provider per attempt; the sign-in screen makes a new one each time.
// Its cancel button, and the main window becoming main again while the page
// still shows (0.6 s later, unless a navigation starts meanwhile), give up.
class wm_LoginApple : public wm_Login
{
    Q_OBJECT
public:
    // init_with_delegate:base_view:
    wm_LoginApple(wm_LoginViewControllerDelegate *delegate, QWidget *base_view);
    ~wm_LoginApple() override;

    // Apple's authorisation address for this attempt (frame_id: a GUID).
    static QUrl authorize_url(const QString &frame_id);

    void reload(bool force) override;
    void place_controls() override;
    void delay_check_cancel() override;

    void begin_loading() override;
    void end_loading() override;
    void cancel();
    void success();
    void failed(bool device_over);
    void close_timer();
    void check_cancel();

    // The callback's reply as the page would have received it.
    void callback_reply(const QUrl &url, const wm_NetReply &reply);

    // ---- for tests
    wm_WebView *webview() const { return m_webview.get(); }
    wm_Button *back_btn() const { return m_back_btn; }
    wm_Spinner *loading_view() const { return m_loading_view; }
    bool check_pending() const { return m_check.isActive(); }
    bool login_succ_flag() const { return m_login_succ; }

private:
    bool decide(const QUrl &url);
    void loading_changed(const wm_WebLoading &info);
    void hide_page();

    wm_WebProfile *m_profile = nullptr;
    wm_WebViewRef m_webview;
    bool m_loading = false;
    QPointer<wm_Spinner> m_loading_view;
    QPointer<QWidget> m_base_view;
    // The delayed check_cancel; there is no system sign-in panel on this
    // desktop to watch, so this is the provider's only timer.
    QTimer m_check;
    QPointer<wm_Button> m_back_btn;
    bool m_login_succ = false;
};
