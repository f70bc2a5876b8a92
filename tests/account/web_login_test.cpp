// The web sign-ins (WeChat QR, Apple) in real web views against the stand-in,
// and the rules that decide on the login callbacks' replies.
#include "account_fixture.h"
#include "no_server.h"

#include "account/wm_account_kit.h"
#include "account/wm_login.h"
#include "account/wm_login_apple.h"
#include "account/wm_login_view.h"
#include "account/wm_login_weixin.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_web.h"
#include "platform/wm_web_engine_log_filter.h"
#include "store/wm_alpha.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_network.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_view.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>
#include <QWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace account_test;
using namespace wm_account;

namespace {

class WebSignIn : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The real providers (the fixture leaves them out elsewhere).
        wm_LoginView::set_provider_factory(wm_LoginView::Method::WeChat, {});
        wm_LoginView::set_provider_factory(wm_LoginView::Method::Apple, {});
    }

    static bool signed_in() { return wm_UserMgr::shared_mgr()->signed_in(); }
};

// A form post through the client's network layer (it trusts the stand-in).
int post_form(const QString &url, const QList<QPair<QString, QString>> &fields)
{
    auto status = std::make_shared<std::atomic<int>>(-1);
    wm_NetRequest request;
    request.url = QUrl(url);
    request.method = "POST";
    QUrlQuery q;
    for (const auto &[k, v] : fields)
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    request.body = q.toString(QUrl::FullyEncoded).toLatin1();
    request.add_header("Content-Type", "application/x-www-form-urlencoded");
    wm_Network::shared_network()->send(request, [status](const wm_NetReply &r) { *status = r.http_status; });
    lumra_test::wait_until([status] { return status->load() >= 0; }, 20000);
    return status->load();
}

// Runs script in the page and waits for its result.
QVariant js(wm_WebView *page, const QString &script)
{
    auto done = std::make_shared<bool>(false);
    auto out = std::make_shared<QVariant>();
    page->run_script(script, [done, out](const QVariant &v) {
        *out = v;
        *done = true;
    });
    lumra_test::wait_until([done] { return *done; }, 10000);
    return *out;
}

// The text of the QR code in image ("" when it reads none); nullopt when
// zbarimg (zbar-tools) is not installed.
std::optional<QString> decode_qr(const QImage &image)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    // The code is drawn on a clear ground: put it on white with a margin.
    QImage flat(image.size() + QSize(40, 40), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(20, 20, image);
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    flat.save(file);
    QProcess p;
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What the process writes to standard error while run() runs (web engine
// messages included, which no Qt message handler sees).
std::string capture_stderr(const std::function<void()> &run)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    std::string out;
    std::atomic<bool> stop{false};
    // Read on a thread of its own, so a full pipe never blocks a writer;
    // helper processes of the engine may keep the pipe open, so no end of
    // file is waited for.
    std::thread reader([&] {
        char buffer[4096];
        while (true) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready > 0) {
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                out.append(buffer, size_t(n));
            } else if (stop) {
                break;
            }
        }
    });
    run();
    // What is still in the pipe is read before the reader stops.
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    stop = true;
    reader.join();
    ::close(fds[0]);
    return out;
}

} // namespace

TEST(WebLoginRules, CallbackRepliesDecideByTheirHeaders)
{
    using H = QList<QPair<QByteArray, QByteArray>>;
    const struct
    {
        H headers;
        wm_AppleReply apple;
        wm_WeixinReply weixin;
    } cases[] = {
        {{{"Header-Access-Token", "t1"}, {"UserId", "u1"}}, wm_AppleReply::success, wm_WeixinReply::success},
        {{{"header-access-token", "t1"}}, wm_AppleReply::success, wm_WeixinReply::success},
        {{}, wm_AppleReply::show_page, wm_WeixinReply::failed},
        {{{"Header-Access-Token", ""}}, wm_AppleReply::show_page, wm_WeixinReply::failed},
        {{{"Header-Access-Token", "null"}}, wm_AppleReply::show_page, wm_WeixinReply::failed},
        {{{"device-over", "1"}}, wm_AppleReply::device_over, wm_WeixinReply::device_over},
        {{{"device-over", "0"}}, wm_AppleReply::show_page, wm_WeixinReply::failed},
        {{{"apple-error", ""}}, wm_AppleReply::cancel, wm_WeixinReply::failed},
        {{{"apple-error", "x"}, {"Header-Access-Token", "t1"}}, wm_AppleReply::cancel, wm_WeixinReply::success},
        {{{"apple-error", "x"}, {"device-over", "1"}}, wm_AppleReply::cancel, wm_WeixinReply::device_over},
    };
    for (const auto &c : cases) {
        const auto h = wm_LoginReplyHeaders::from(c.headers);
        EXPECT_EQ(int(c.apple), int(apple_reply_action(h))) << c.headers.size();
        EXPECT_EQ(int(c.weixin), int(weixin_reply_action(h))) << c.headers.size();
    }
    const auto h = wm_LoginReplyHeaders::from({{"Header-Access-Token", "t1"}});
    EXPECT_FALSE(h.user_id.has_value());
}

TEST(WebLoginRules, HostsAreTellApartByNameAndPort)
{
    qputenv("LUMRA_SERVER", "127.0.0.1:7443");
    EXPECT_EQ(QStringLiteral("localhost:7443"), wm_alpha::apple_domain());
    EXPECT_EQ(QStringLiteral("localhost:7443"), wm_alpha::wechat_domain());
    EXPECT_EQ(QStringLiteral("https://localhost:7443"), wm_alpha::weblogin_domain());
    const struct
    {
        const char *url;
        const char *domain;
        bool on;
    } cases[] = {
        {"https://127.0.0.1:7443/api/v1/login/web/apple", "127.0.0.1:7443", true},
        {"https://localhost:7443/auth/authorize", "127.0.0.1:7443", false},
        {"https://127.0.0.1:7444/x", "127.0.0.1:7443", false},
        {"http://127.0.0.1:7443/x", "127.0.0.1:7443", false},
        {"https://Example.com/x", "example.com", true},
        {"https://example.com:443/x", "example.com", true},
        {"https://example.com.evil.net/x", "example.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.on, wm_web_login::on_host(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.domain)))
            << c.url;
    // Apple's address: blanks escaped, separators kept, the callback as it is.
    const QUrl apple = wm_LoginApple::authorize_url(QStringLiteral("F"));
    EXPECT_EQ(QStringLiteral("https://localhost:7443/auth/authorize?client_id=jtr.trhqj.sfdrmaikh&redirect_uri=https://"
                             "127.0.0.1:7443/api/v1/login/web/apple&response_type=code%20id_token&scope=name%20email"
                             "&response_mode=form_post&state=lumra&m=22&v=1.5.3&frame_id=F"),
              QString::fromLatin1(apple.toEncoded()));
    EXPECT_EQ(QStringLiteral("https://localhost:7443/connect/qrconnect?appid=wxlumradesktop&redirect_uri=https://"
                             "127.0.0.1:7443/api/v1/login/weixin/callback&response_type=code&scope=snsapi_login"),
              wm_LoginWeixin::qrconnect_url().toString());
    lumra_test::use_no_server();
}

TEST_F(WebSignIn, CertificatesCountOnlyThroughTheServersAuthority)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(server.data() + QStringLiteral("/server.pem"));
    ASSERT_FALSE(chain.isEmpty());
    const struct
    {
        const char *host;
        bool ok;
    } cases[] = {{"localhost", true}, {"127.0.0.1", true}, {"example.com", false}, {"10.0.0.1", false}};
    for (const auto &c : cases)
        EXPECT_EQ(c.ok, wm_web_login::chain_verifies_with_server_ca(chain, QString::fromLatin1(c.host))) << c.host;
    const QByteArray ca = qgetenv("LUMRA_SERVER_CA");
    qunsetenv("LUMRA_SERVER_CA");
    EXPECT_FALSE(wm_web_login::chain_verifies_with_server_ca(chain, QStringLiteral("localhost")));
    qputenv("LUMRA_SERVER_CA", ca);
}

// The sign-in pages printed the engine's certificate failure for the
// stand-in at every start, though they accept its chain after verifying it:
// the page tells the filter of standard error its decision, and the filter
// then keeps the engine's report (as this engine writes it) off the terminal.
TEST_F(WebSignIn, TheStandInsVerifiedChainLeavesTheTerminalQuiet)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    std::mutex lock;
    std::string decisions;
    wm_WebEngineLogFilter::set_reporter([&](const QString &host, bool accepted) {
        std::lock_guard<std::mutex> g(lock);
        decisions += (accepted ? "ok " : "no ") + host.toStdString() + '\n';
    });
    const std::string written = capture_stderr([&] {
        wm_LoginView view;
        view.resize(900, 640);
        view.show();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !view.qr_view()->image().isNull(); }, 30000));
    });
    wm_WebEngineLogFilter::set_reporter({});
    EXPECT_EQ("ok localhost\n", decisions);

    std::string shown;
    wm_WebEngineLogFilter filter([&](std::string_view b) { shown.append(b); });
    filter.feed(written, 0.0);
    for (size_t at = 0, nl = 0; (nl = decisions.find('\n', at)) != std::string::npos; at = nl + 1)
        filter.control(std::string_view(decisions).substr(at, nl - at), 0.1);
    filter.finish();
    EXPECT_NE(std::string::npos, written.find("CertVerifyProcBuiltin for localhost failed"))
        << "the engine reported the chain (else this shows nothing): " << written;
    EXPECT_EQ(std::string::npos, shown.find("CertVerifyProcBuiltin")) << shown;
    EXPECT_EQ(std::string::npos, shown.find("net_error -202")) << shown;
}

TEST_F(WebSignIn, WeChatQrScannedAndConfirmedSignsIn)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    auto *weixin = qobject_cast<wm_LoginWeixin *>(view.login_weixin());
    ASSERT_TRUE(weixin);
    // The first code is fetched with the screen, before WeChat is chosen.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view.qr_view()->image().isNull(); }, 30000));
    EXPECT_TRUE(weixin->can_login());
    const QString uuid = weixin->uuid();
    EXPECT_EQ(32, uuid.size());

    view.wechat_login();
    EXPECT_GT(alpha(view.qr_view()), 0.5);
    EXPECT_FALSE(view.loading_qr_view()->spinning());
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        lumra_test::drain_events();
        shot(&view, QStringLiteral("sign_in_qr_panel_") + theme);
    }
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));

    // What a phone reads from the screen (when zbar is there to read it).
    if (const auto text = decode_qr(view.qr_view()->image())) {
        EXPECT_EQ(wm_LoginWeixin::confirm_address(uuid), *text);
        EXPECT_TRUE(text->startsWith(QStringLiteral("https://localhost:")));
    }

    // Back to the choices and WeChat again: the same code, still valid.
    view.cancel_login();
    view.wechat_login();
    EXPECT_EQ(uuid, weixin->uuid());

    // "Scanning": the phone confirms the code.
    EXPECT_EQ(200, post_form(QStringLiteral("https://%1/connect/confirm").arg(wm_alpha::wechat_domain()),
                             {{QStringLiteral("uuid"), uuid}, {QStringLiteral("name"), QStringLiteral("Wei")}}));
    ASSERT_TRUE(lumra_test::wait_until(signed_in, 20000));
    EXPECT_FALSE(wm_UserMgr::shared_mgr()->user_id().isEmpty());
    EXPECT_EQ(nullptr, find_alert(QStringLiteral("auth_err")));
}

// The sign-in screen of a first start once waited half a second longer for
// its first frame: the WeChat page's web view started the web engine while
// the screen was made, and inside the screen's window it turned all of that
// window's drawing into GL composition. The view is now a window of its own,
// never on a screen, made once the screen has shown.
TEST_F(WebSignIn, WeChatPageWaitsForTheScreensFirstFrameInAWindowOfItsOwn)
{
    qputenv("LUMRA_SERVER", "127.0.0.1:1");
    QWidget window;
    window.resize(900, 640);
    auto *view = new wm_LoginView(&window);
    view->resize(window.size());
    window.show();
    auto *weixin = qobject_cast<wm_LoginWeixin *>(view->login_weixin());
    ASSERT_TRUE(weixin);
    EXPECT_EQ(nullptr, weixin->webview()) << "the web engine started before the screen showed";
    ASSERT_TRUE(lumra_test::wait_until([&] { return weixin->webview() != nullptr; }, 10000));
    EXPECT_TRUE(window.windowHandle() && window.windowHandle()->isExposed());
    EXPECT_TRUE(weixin->webview()->widget()->isWindow());
    EXPECT_TRUE(weixin->webview()->widget()->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(std::ranges::none_of(window.findChildren<QWidget *>(), wm_web::is_view));
}

TEST_F(WebSignIn, WeChatCodeOlderThan180sIsReplaced)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    wm_LoginView view;
    view.resize(900, 640);
    auto *weixin = qobject_cast<wm_LoginWeixin *>(view.login_weixin());
    ASSERT_TRUE(weixin);
    double clock = 1000;
    weixin->set_clock([&clock] { return clock; });
    // The first code's page may still be finishing (its spinner on) when the
    // code can be scanned; the replacement below is what must show none.
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return weixin->can_login() && !view.loading_qr_view()->spinning(); }, 30000));
    const QString first = weixin->uuid();
    EXPECT_EQ(1000, weixin->last_qr_time());

    clock += 180;
    weixin->on_timer();
    EXPECT_TRUE(weixin->can_login());
    clock += 1;
    weixin->on_timer();
    EXPECT_FALSE(weixin->can_login());
    // No spinner for a replacement: the old code shows until the new one comes.
    EXPECT_FALSE(view.loading_qr_view()->spinning());
    ASSERT_TRUE(lumra_test::wait_until([&] { return weixin->can_login(); }, 30000));
    EXPECT_NE(first, weixin->uuid());
    EXPECT_EQ(1181, weixin->last_qr_time());
}

TEST_F(WebSignIn, WeChatRefusalsAlertBeforeANewCode)
{
    // No server: the page cannot load, only the replies below matter.
    qputenv("LUMRA_SERVER", "127.0.0.1:1");
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    auto *weixin = qobject_cast<wm_LoginWeixin *>(view.login_weixin());
    ASSERT_TRUE(weixin);
    const struct
    {
        int http;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char *alert;
    } cases[] = {
        {200, {{"device-over", "1"}}, "device_over"},
        {400, {}, "auth_err"},
        {0, {}, "auth_err"},
    };
    for (const auto &c : cases) {
        wm_NetReply reply;
        reply.http_status = c.http;
        reply.error_code = c.http ? 0 : wm_NetReply::kNotConnected;
        reply.headers = c.headers;
        weixin->callback_reply(reply);
        EXPECT_NE(nullptr, find_alert(QString::fromLatin1(c.alert))) << c.alert;
        EXPECT_FALSE(signed_in());
        close_alerts();
    }
    lumra_test::use_no_server();
}

TEST_F(WebSignIn, AppleContinueSignsInAndCancelGoesBack)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    wm_LoginView view;
    view.resize(900, 640);
    view.show();

    // Cancel on Apple's page: back to the choices, no alert.
    view.apple_login();
    auto *apple = qobject_cast<wm_LoginApple *>(view.login_apple());
    ASSERT_TRUE(apple);
    wm_WebView *page = apple->webview();
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return js(page, QStringLiteral("!!document.getElementById('cancel')")).toBool(); }, 30000));
    EXPECT_TRUE(apple->back_btn()->isVisible());
    js(page, QStringLiteral("document.getElementById('cancel').click(); true"));
    ASSERT_TRUE(lumra_test::wait_until([&] { return view.login_apple() == nullptr; }, 20000));
    EXPECT_EQ(nullptr, find_alert(QStringLiteral("auth_err")));
    EXPECT_GT(alpha(view.apple_btn()), 0.5);
    EXPECT_FALSE(signed_in());

    // Continue with an Apple ID.
    view.apple_login();
    apple = qobject_cast<wm_LoginApple *>(view.login_apple());
    ASSERT_TRUE(apple);
    page = apple->webview();
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return js(page, QStringLiteral("!!document.querySelector('input[name=email]')")).toBool(); }, 30000));
    js(page, QStringLiteral("document.querySelector('input[name=email]').value='ann@example.com';"
                            "document.getElementById('continue').click(); true"));
    ASSERT_TRUE(lumra_test::wait_until(signed_in, 20000));
    EXPECT_TRUE(apple->login_succ_flag());
    EXPECT_TRUE(apple->webview()->widget()->isHidden());
    EXPECT_FALSE(wm_UserMgr::shared_mgr()->user_id().isEmpty());
}

TEST_F(WebSignIn, ApplePageControls)
{
    qputenv("LUMRA_SERVER", "127.0.0.1:1");
    QWidget base;
    const struct
    {
        int width;
        int cancel_x;
    } cases[] = {{1200, 600 + 450}, {1042, 1042 - 65}, {900, 900 - 65}};
    for (const auto &c : cases) {
        base.resize(c.width, 640);
        wm_LoginApple apple(nullptr, &base);
        apple.place_controls();
        const QRect cancel = apple.back_btn()->geometry();
        // A title wider than the button's 50 grows it to the left, never
        // closer to the window's edge.
        EXPECT_EQ(c.cancel_x + 50, cancel.x() + cancel.width()) << c.width;
        EXPECT_LE(cancel.x(), c.cancel_x) << c.width;
        EXPECT_EQ(7, cancel.y());
        EXPECT_EQ(30, cancel.height());
        EXPECT_GE(cancel.width(), std::max(50, apple.back_btn()->sizeHint().width()));
        EXPECT_EQ(base.rect(), apple.webview()->widget()->geometry());
    }

    // The main window becoming main again cancels 0.6 s later, unless a
    // navigation starts first.
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.apple_login();
    auto *apple = qobject_cast<wm_LoginApple *>(view.login_apple());
    ASSERT_TRUE(apple);
    view.window_active();
    EXPECT_TRUE(apple->check_pending());
    apple->close_timer();
    EXPECT_FALSE(apple->check_pending());
    view.window_active();
    apple->check_cancel();
    EXPECT_TRUE(lumra_test::wait_until([&] { return view.login_apple() == nullptr; }));
    EXPECT_EQ(nullptr, find_alert(QStringLiteral("auth_err")));
    lumra_test::use_no_server();
}

// A web sign-in whose reply names no user: the id comes from the server's
// profile for the new token; without one the sign-in is refused, so the
// different-user check is never skipped.
TEST_F(WebSignIn, SignInWithoutUserIdAsksWhoseTokenItIs)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.seed(QStringLiteral("ann@example.com"), QStringLiteral("Secret123")));
    std::atomic<int> state{0};
    QString token, user_id;
    wm_APICaller::shared_caller()->email_login(
        QStringLiteral("ann@example.com"), QStringLiteral("Secret123"),
        [&](bool ok, qint64, const QString &t, const QString &u, bool) {
            token = t;
            user_id = u;
            state = ok ? 1 : 2;
        });
    ASSERT_TRUE(lumra_test::wait_until([&] { return state.load() != 0; }, 20000));
    ASSERT_EQ(1, state.load());

    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.login_succ(QStringLiteral("0000feed"), QString());
    EXPECT_TRUE(lumra_test::wait_until([] { return find_alert(QStringLiteral("auth_err")) != nullptr; }, 20000));
    EXPECT_FALSE(signed_in());
    close_alerts();

    view.login_succ(token, QString());
    ASSERT_TRUE(lumra_test::wait_until(signed_in, 20000));
    EXPECT_EQ(user_id, wm_UserMgr::shared_mgr()->user_id());
}

TEST_F(WebSignIn, ApplePageShowsTokenlessRepliesAndSendsOtherSitesToTheBrowser)
{
    StandIn server;
    ASSERT_TRUE(server.running());
    QStringList opened;
    set_open_link_hook([&opened](const QString &url) {
        opened << url;
        return true;
    });
    wm_LoginView view;
    view.resize(900, 640);
    view.show();
    view.apple_login();
    auto *apple = qobject_cast<wm_LoginApple *>(view.login_apple());
    ASSERT_TRUE(apple);
    wm_WebView *page = apple->webview();
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return js(page, QStringLiteral("!!document.getElementById('cancel')")).toBool(); }, 30000));

    // Links away from Apple and the server go to the desktop's browser, web
    // addresses only (the others are dropped), and the page stays. Each
    // round ends with a web address, which shows the round was handled.
    const struct
    {
        QStringList urls;
    } rounds[] = {{{"rovadoviva://x", "file:///etc/passwd", "https://example.com/help"}}, {{"http://example.com/"}}};
    for (const auto &r : rounds) {
        opened.clear();
        for (const QString &url : r.urls)
            js(page, QStringLiteral("location.href='%1'; true").arg(url));
        ASSERT_TRUE(lumra_test::wait_until([&] { return !opened.isEmpty(); }));
        lumra_test::drain_events();
        EXPECT_EQ(QStringList{r.urls.last()}, opened);
        EXPECT_TRUE(js(page, QStringLiteral("!!document.getElementById('cancel')")).toBool());
    }

    // A callback reply without token, error or limit: its page is shown and
    // the attempt goes on.
    wm_NetReply reply;
    reply.http_status = 200;
    reply.body = "<!DOCTYPE html><p id=\"said\">Try again later.</p>";
    apple->callback_reply(QUrl(QStringLiteral("https://%1/api/v1/login/web/apple").arg(wm_alpha::api_domain())), reply);
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return js(page, QStringLiteral("!!document.getElementById('said')")).toBool(); }, 20000));
    EXPECT_FALSE(apple->webview()->widget()->isHidden());
    EXPECT_EQ(apple, view.login_apple());
    EXPECT_EQ(nullptr, find_alert(QStringLiteral("auth_err")));
    EXPECT_FALSE(signed_in());
}
