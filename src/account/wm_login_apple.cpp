#include "account/wm_login_apple.h"

#include "account/wm_account_kit.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_alpha.h"
#include "store/wm_guid.h"
#include "sync/wm_network.h"
#include "ui/controls/wm_button.h"


using namespace wm_account;

namespace {

const QString kCallbackPath = QStringLiteral("/api/v1/login/web/apple");

} // namespace

wm_LoginApple::wm_LoginApple(wm_LoginViewControllerDelegate *delegate, QWidget *base_view)
    : wm_Login(delegate), m_base_view(base_view)
{
    // Its own off-the-record profile: nothing of a sign-in outlives it.
    wm_WebEngine *engine = wm_web::engine();
    if (!engine) {
        // The screen goes back to its choices, as after a failed sign-in.
        wm_Dispatch::main_async([self = QPointer<wm_LoginApple>(this)] {
            if (self)
                self->failed(false);
        });
    } else {
        m_profile = engine->new_profile({}, this);
        m_webview = engine->new_view(
            m_profile, wm_web_login::page_spec([this](const QUrl &url, wm_WebNavigation, bool) { return decide(url); }),
            base_view);
        m_webview->widget()->setObjectName(QStringLiteral("apple_webview"));
    }
    if (m_webview) {
        m_webview->when_loading_changed(this, [this](const wm_WebLoading &info) { loading_changed(info); });
        m_webview->widget()->show();
        m_webview->widget()->raise();
    }

    // The cancel button and the spinner float over the page as siblings of
    // the web view: its own render surface would cover children of it.
    m_back_btn = new wm_Button(base_view);
    m_back_btn->setObjectName(QStringLiteral("apple_cancel"));
    m_back_btn->set_normal_color(Qt::transparent);
    m_back_btn->set_mouseover_color(Qt::transparent);
    m_back_btn->set_normal_alpha(0.6);
    m_back_btn->set_mouseover_alpha(1.0);
    m_back_btn->setFocusPolicy(Qt::NoFocus);
    m_back_btn->set_corner_radius(5);
    set_button_title(m_back_btn, wm_localized(QStringLiteral("cancel")), 16, QColor(194, 194, 194));
    m_back_btn->hide();
    connect(m_back_btn, &wm_Button::clicked, this, &wm_LoginApple::cancel);

    m_loading_view = new wm_Spinner(base_view);
    m_loading_view->raise();

    m_check.setSingleShot(true);
    m_check.setInterval(600);
    connect(&m_check, &QTimer::timeout, this, &wm_LoginApple::check_cancel);
    place_controls();
}

wm_LoginApple::~wm_LoginApple()
{
    close_timer();
    // The page must go before its profile.
    delete m_webview.get();
    delete m_back_btn.data();
    delete m_loading_view.data();
}

QUrl wm_LoginApple::authorize_url(const QString &frame_id)
{
    const QString address =
        QStringLiteral("https://%1/auth/authorize?client_id=%2&redirect_uri=%3&response_type=code id_token"
                       "&scope=name email&response_mode=form_post&state=lumra&m=22&v=1.5.3&frame_id=%4")
            .arg(wm_alpha::apple_domain(), QStringLiteral("jtr.trhqj.sfdrmaikh"),
                 QStringLiteral("https://") + wm_alpha::api_domain() + kCallbackPath, frame_id);
    // What a query may hold stays as it is (the separators among it); the
    // blanks and anything else are escaped.
    return QUrl::fromEncoded(QUrl::toPercentEncoding(address, "!$&'()*+,-./:;=?@_~"));
}

void wm_LoginApple::reload(bool)
{
    if (m_webview)
        m_webview->load(authorize_url(wm_GUID::create_guid()));
}

void wm_LoginApple::place_controls()
{
    if (!m_base_view || !m_webview)
        return;
    const int W = m_base_view->width(), H = m_base_view->height();
    m_webview->widget()->setGeometry(0, 0, W, H);
    const QSize s = m_loading_view->sizeHint();
    m_loading_view->setGeometry((W - s.width()) / 2, (H - s.height()) / 2, s.width(), s.height());
    const int x = W > 1042 ? (W - 900) / 2 + 900 : W - 65;
    // 50 wide unless its title needs more (it must stay readable); a wider
    // button grows to the left so it keeps its margin from the edge.
    const int w = std::max(50, m_back_btn->sizeHint().width() + 6);
    m_back_btn->setGeometry(x + 50 - w, 7, w, 30);
}

void wm_LoginApple::loading_changed(const wm_WebLoading &info)
{
    switch (info.status) {
    case wm_WebLoading::Status::started:
        close_timer();
        if (m_back_btn && m_webview && !m_webview->widget()->isHidden()) {
            m_back_btn->show();
            m_back_btn->raise();
        }
        break;
    case wm_WebLoading::Status::succeeded:
        if (m_loading) {
            m_loading = false;
            wm_Dispatch::main_async([self = QPointer<wm_LoginApple>(this)] {
                if (self)
                    self->end_loading();
            });
        }
        break;
    case wm_WebLoading::Status::stopped:
        // A cancelled load (a refused navigation among them) is no failure.
        break;
    case wm_WebLoading::Status::failed:
        if (!m_login_succ && m_loading) {
            m_loading = false;
            wm_Dispatch::main_async([self = QPointer<wm_LoginApple>(this)] {
                if (!self)
                    return;
                self->end_loading();
                self->failed(false);
            });
        }
        break;
    }
}

bool wm_LoginApple::decide(const QUrl &url)
{
    const bool api = wm_web_login::on_host(url, wm_alpha::api_domain());
    if (api && url.path() == kCallbackPath) {
        // Apple's answer: posted by the page's form, sent by us instead.
        close_timer();
        m_loading = true;
        begin_loading();
        QPointer<wm_LoginApple> self(this);
        wm_web_login::read_form_fields(m_webview.get(), url, [self, url](const auto &fields) {
            if (!self)
                return;
            if (!fields) {
                self->m_loading = false;
                self->end_loading();
                self->failed(false);
                return;
            }
            wm_web_login::replay_callback(url, fields, self, [self, url](const wm_NetReply &reply) {
                self->callback_reply(url, reply);
            });
        });
        return false;
    }
    if (api || wm_web_login::on_host(url, wm_alpha::apple_domain()) || url.scheme() == QStringLiteral("data")) {
        m_loading = true;
        begin_loading();
        return true;
    }
    // Links to other sites go to the desktop's browser (http and https only).
    if (url.scheme() != QStringLiteral("rovadoviva"))
        wm_Dispatch::main_async([url] { open_web_link(url.toString()); });
    return false;
}

void wm_LoginApple::callback_reply(const QUrl &url, const wm_NetReply &reply)
{
    if (m_loading) {
        m_loading = false;
        end_loading();
    }
    if (reply.http_status == 0) {
        if (!m_login_succ)
            failed(false);
        return;
    }
    const wm_LoginReplyHeaders h = wm_LoginReplyHeaders::from(reply.headers);
    switch (apple_reply_action(h)) {
    case wm_AppleReply::cancel:
        m_login_succ = false;
        cancel();
        break;
    case wm_AppleReply::device_over:
        failed(true);
        break;
    case wm_AppleReply::show_page:
        // The server's page, with the callback as its address: its links
        // and forms go through the same rules.
        if (m_webview)
            m_webview->set_html(QString::fromUtf8(reply.body), url);
        break;
    case wm_AppleReply::success:
        m_login_succ = true;
        success();
        login_succ(*h.token, h.user_id.value_or(QString()));
        break;
    }
}

void wm_LoginApple::begin_loading()
{
    if (!m_loading_view)
        return;
    m_loading_view->start();
    m_loading_view->raise();
}

void wm_LoginApple::end_loading()
{
    if (m_loading_view)
        m_loading_view->stop();
}

void wm_LoginApple::hide_page()
{
    if (m_webview)
        m_webview->widget()->hide();
    if (m_back_btn)
        m_back_btn->hide();
    close_timer();
    end_loading();
}

void wm_LoginApple::cancel()
{
    hide_page();
    login_cancelled();
}

void wm_LoginApple::success()
{
    hide_page();
}

void wm_LoginApple::failed(bool device_over)
{
    hide_page();
    login_failed(device_over);
}

void wm_LoginApple::close_timer()
{
    m_check.stop();
}

void wm_LoginApple::check_cancel()
{
    if (!m_webview || m_webview->widget()->isHidden() || m_login_succ)
        return;
    cancel();
}

void wm_LoginApple::delay_check_cancel()
{
    m_check.start();
}
