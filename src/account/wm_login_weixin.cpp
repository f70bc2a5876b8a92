#include "account/wm_login_weixin.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_first_frame.h"
#include "store/wm_alpha.h"
#include "store/wm_image_utils.h"
#include "sync/wm_network.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kCallbackPath = QStringLiteral("/api/v1/login/weixin/callback");
constexpr double kCodeAge = 180;     // seconds a code is shown before it is replaced
constexpr int kRetryMs = 5000;       // the wait before fetching again after a broken page

} // namespace

wm_LoginWeixin::wm_LoginWeixin(wm_LoginViewControllerDelegate *delegate, QWidget *base_view) : wm_Login(delegate)
{
    m_timer.setInterval(10 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &wm_LoginWeixin::on_timer);
    m_timer.start();

    m_last_qr_time = 0;
    m_can_login = false;
    reload(false);
    // The page's web view starts the web engine, which holds the GUI thread
    // for half a second: the sign-in screen shows first, its spinner on.
    wm_after_first_frame(base_view, this, [this] { make_page(); });
}

void wm_LoginWeixin::make_page()
{
    wm_WebEngine *engine = wm_web::engine();
    if (!engine) {
        // No code to show: the screen says the sign-in failed.
        login_failed(false);
        return;
    }
    m_profile = engine->new_profile({}, this);
    // A window of its own, never on a screen: inside the sign-in screen's
    // window, a web view turns all of that window's drawing into GL
    // composition, which makes its first frame slower still.
    m_webview = engine->new_view(
        m_profile, wm_web_login::page_spec([this](const QUrl &url, wm_WebNavigation, bool) { return decide(url); }),
        nullptr);
    QWidget *view = m_webview->widget();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setObjectName(QStringLiteral("wechat_webview"));
    view->resize(1, 1);
    m_webview->when_loading_changed(this, [this](const wm_WebLoading &info) {
        if (info.status == wm_WebLoading::Status::succeeded) {
            if (wm_web_login::on_host(m_webview->url(), wm_alpha::wechat_domain()))
                read_code();
            if (m_loading) {
                m_loading = false;
                wm_Dispatch::main_async([self = QPointer<wm_LoginWeixin>(this)] {
                    if (self)
                        self->end_loading();
                });
            }
        } else if (info.status == wm_WebLoading::Status::failed) {
            // The code in the page can no longer be trusted; the next choice
            // of WeChat fetches a new one.
            m_can_login = false;
            if (m_loading) {
                m_loading = false;
                wm_Dispatch::main_async([self = QPointer<wm_LoginWeixin>(this)] {
                    if (!self)
                        return;
                    self->end_loading();
                    self->reload(false);
                });
            }
        }
    });
    // Loaded before it is shown, the view gets the window the page draws
    // into at once; shown first, that window would be made twice.
    if (!m_can_login)
        m_webview->load(qrconnect_url());
    view->show();
}

wm_LoginWeixin::~wm_LoginWeixin()
{
    m_timer.stop();
    // The page must go before its profile.
    delete m_webview.get();
}

QUrl wm_LoginWeixin::qrconnect_url()
{
    // The redirect address goes in as it is, unencoded.
    return QUrl(QStringLiteral("https://%1/connect/qrconnect?appid=%2&redirect_uri=%3&response_type=code"
                               "&scope=snsapi_login")
                    .arg(wm_alpha::wechat_domain(), wm_alpha::wechat_appid(),
                         QStringLiteral("https://") + wm_alpha::api_domain() + kCallbackPath));
}

QString wm_LoginWeixin::confirm_address(const QString &uuid)
{
    return QStringLiteral("https://%1/connect/confirm?uuid=%2&chInfo=ch_share__chsub_CopyLink")
        .arg(wm_alpha::wechat_domain(), uuid);
}

double wm_LoginWeixin::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void wm_LoginWeixin::reload(bool force)
{
    if (!force && m_can_login)
        return;
    begin_loading_qrcode();
    if (m_webview)
        m_webview->load(qrconnect_url());
}

void wm_LoginWeixin::retry()
{
    m_can_login = false;
    // A page without a code is fetched again at once the first time, later
    // ones after a pause: a broken page would otherwise be fetched in a loop.
    const int delay = m_bad_pages++ == 0 ? 0 : kRetryMs;
    QTimer::singleShot(delay, this, [this] { reload(false); });
}

void wm_LoginWeixin::read_code()
{
    QPointer<wm_LoginWeixin> self(this);
    m_webview->run_script(
        QStringLiteral("document.getElementsByTagName('img')[0].getAttribute('src').toString()"),
        [self](const QVariant &result) {
            if (!self)
                return;
            // The identifier is the last step of the image's path; only a
            // plain identifier is put into the code's address.
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
            const QString src = result.typeId() == QMetaType::QString ? result.toString() : QString();
            const QString uuid = QUrl(src).path().section(u'/', -1);
            const QImage image = plain.match(uuid).hasMatch()
                                     ? wm_ImageUtils::create_qr_image_with_message(
                                           confirm_address(uuid), QSizeF(180, 180), Qt::transparent, Qt::black)
                                     : QImage();
            if (image.isNull()) {
                self->retry();
                return;
            }
            self->m_bad_pages = 0;
            self->m_uuid = uuid;
            self->m_can_login = true;
            self->m_last_qr_time = self->now();
            self->show_qrcode(image);
        });
}

void wm_LoginWeixin::on_timer()
{
    if (m_can_login && now() - m_last_qr_time > kCodeAge) {
        m_can_login = false;
        reload(false);
    }
}

bool wm_LoginWeixin::decide(const QUrl &url)
{
    if (wm_web_login::on_host(url, wm_alpha::api_domain())) {
        m_loading = true;
        begin_loading();
        if (url.path() != kCallbackPath)
            return true;
        // The confirmed login: its reply's headers are ours to read, so the
        // request goes through the server client instead of the page.
        QPointer<wm_LoginWeixin> self(this);
        wm_web_login::replay_callback(url, std::nullopt, this,
                                      [self](const wm_NetReply &reply) { self->callback_reply(reply); });
        return false;
    }
    return wm_web_login::on_host(url, wm_alpha::wechat_domain());
}

void wm_LoginWeixin::callback_reply(const wm_NetReply &reply)
{
    if (m_loading) {
        m_loading = false;
        end_loading();
    }
    const wm_LoginReplyHeaders h = wm_LoginReplyHeaders::from(reply.headers);
    // No reply at all counts as a refused sign-in: the screen would otherwise
    // stay on its spinner's empty page.
    const wm_WeixinReply action = reply.http_status == 0 ? wm_WeixinReply::failed : weixin_reply_action(h);
    if (action == wm_WeixinReply::success) {
        login_succ(*h.token, h.user_id.value_or(QString()));
        return;
    }
    login_failed(action == wm_WeixinReply::device_over);
    // A new code is ready when the screen is back on its choices.
    wm_Dispatch::main_async([self = QPointer<wm_LoginWeixin>(this)] {
        if (!self)
            return;
        self->m_can_login = false;
        self->reload(false);
    });
}
