/*
 * Runs the sign-in screen: a chooser that gives way to a QR panel, an Apple provider or the email
 * page, and returns when a sign-in ends without success. The switches are animations whose end
 * handlers set the alphas and then call place_controls, which puts the views back in their resting
 * places. Alpha is thus the record of which group is on screen, and the click handlers test it
 * before acting. Providers and the email page report through the delegate callbacks: login_succ
 * stores the session and posts the notification, while login_failed and login_cancelled lead back
 * to the chooser.
 */
#include "account/wm_login_view.h"

#include "account/wm_account_kit.h"
#include "account/wm_login_apple.h"
#include "account/wm_login_email_view.h"
#include "account/wm_login_logo_view.h"
#include "account/wm_login_weixin.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_alpha.h"
#include "store/wm_db_info.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_view.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QHash>
#include <QLabel>

using namespace wm_account;

namespace {

const QString k_login_succ = QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION");
const QColor kFooter(198, 201, 206);

// The map lives inside the function, so it is built on first use, however early
// set_provider_factory is called.
QHash<int, wm_LoginView::ProviderFactory> &factories()
{
    static QHash<int, wm_LoginView::ProviderFactory> f;
    return f;
}

// The provider of a method: the installed factory's, else the real one.
wm_LoginProvider *make_provider(wm_LoginView::Method method, wm_LoginViewControllerDelegate *delegate,
                                wm_LoginView *base)
{
    // operator[] adds an empty entry for a method without a factory; that entry tests false and
    // leads to the real provider. An installed factory may return null, which the callers check
    // for.
    if (const auto &factory = factories()[int(method)])
        return factory(delegate, base);
    if (method == wm_LoginView::Method::WeChat)
        return new wm_LoginWeixin(delegate, base);
    return new wm_LoginApple(delegate, base);
}

} // namespace

// Affects providers made from now on. The WeChat provider is made in the view's constructor, so
// its factory must be set before the view exists; Apple's is looked up at each apple_login.
void wm_LoginView::set_provider_factory(Method method, ProviderFactory factory)
{
    factories()[int(method)] = std::move(factory);
}

wm_LoginView::wm_LoginView(QWidget *parent) : wm_View(parent)
{
    setObjectName(QStringLiteral("login_view"));
    set_background_color(Qt::white);
    init_login();
}

wm_LoginView::~wm_LoginView() = default;

void wm_LoginView::init_login()
{
    m_loading_view = new wm_Spinner(this);

    m_qr_view = new wm_ImageView(this);
    m_qr_view->setObjectName(QStringLiteral("qr_view"));
    set_alpha(m_qr_view, 0);
    m_qr_view->hide();
    m_loading_qr_view = new wm_Spinner(m_qr_view);

    m_btn_cancel = make_link_button(QStringLiteral("back"), 14, QColor(160, 160, 160), false, this);
    m_btn_cancel->set_mouseover_color(QColor(235, 235, 235));
    m_btn_cancel->set_mouseover_alpha(1);
    m_btn_cancel->resize(45, 30);
    set_alpha(m_btn_cancel, 0);
    m_btn_cancel->hide();
    connect(m_btn_cancel, &wm_Button::clicked, this, &wm_LoginView::cancel_login);
    m_back_view = new wm_ImageView(this);
    m_back_view->set_image(wm_Colors::load_image(QStringLiteral("login_cancel")));
    set_alpha(m_back_view, 0);
    m_back_view->hide();

    m_logo_view = new wm_LoginLogoView(this);
    m_logo_view->resize(120, 120);

    auto choice = [this](const QString &key, const QColor &color, const QString &image) {
        wm_Button *b = make_filled_button(key, 15.5, this, color);
        set_button_title(b, QStringLiteral("   ") + wm_localized(key), 15.5, Qt::white);
        b->set_image(wm_Colors::load_image(image));
        b->set_corner_radius(6);
        return b;
    };
    m_btn_wechat = choice(QStringLiteral("wechat_login"), QColor(0, 200, 106), QStringLiteral("wechat_logo"));
    connect(m_btn_wechat, &wm_Button::clicked, this, &wm_LoginView::wechat_login);
    m_btn_apple = choice(QStringLiteral("apple_signin"), Qt::black, QStringLiteral("apple_logo"));
    connect(m_btn_apple, &wm_Button::clicked, this, &wm_LoginView::apple_login);
    m_btn_email = make_link_button(QStringLiteral("email_login"), 13.5, QColor(140, 140, 140), true, this);
    m_btn_email->sizeToFit();
    connect(m_btn_email, &wm_Button::clicked, this, &wm_LoginView::email_login);

    bool ok = false;
    const qint64 type = wm_DBInfo::shared_db()->load_info(QStringLiteral("login_type")).toLongLong(&ok);
    static const char *names[] = {"login_type_wechat", "login_type_apple", "login_type_email", "login_type_google"};
    // A missing or non-numeric entry leaves ok false, and the range check keeps type - 1 inside
    // names: 2 picks names[1], "login_type_apple". In the other cases no label is made and
    // m_last_login_type stays null, so its users must test it.
    if (ok && type >= 1 && type <= 4) {
        m_last_login_type = new wm_Label(this);
        m_last_login_type->setFont(wm_system_font(13.5));
        m_last_login_type->setTextColor(QColor(160, 160, 160));
        m_last_login_type->setString(QStringLiteral("%1: %2").arg(wm_localized(QStringLiteral("last_login_type")),
                                                                  wm_localized(QString::fromLatin1(names[type - 1]))));
        m_last_login_type->sizeToFit();
    }

    m_privacy = make_link_button(QStringLiteral("privacy"), 11, kFooter, false, this);
    m_privacy->sizeToFit();
    connect(m_privacy, &wm_Button::clicked, this, &wm_LoginView::privacy);
    m_copyright = new wm_Label(this);
    m_copyright->setFont(wm_system_font(11));
    m_copyright->setTextColor(kFooter);
    m_copyright->setString(wm_localized(QStringLiteral("copyright")));
    m_copyright->sizeToFit();

    m_login_weixin = make_provider(Method::WeChat, this, this);
    if (m_login_weixin)
        m_login_weixin->setParent(this);
}

// The logo must stay first, because chooser_shifts gives the first entry the upward shift. The
// optional label goes last, so the list has four or five entries.
QList<QWidget *> wm_LoginView::chooser_group() const
{
    QList<QWidget *> g{m_logo_view, m_btn_wechat, m_btn_apple, m_btn_email};
    if (m_last_login_type)
        g << m_last_login_type;
    return g;
}

// The order is matched by index with the shifts {30, -30, -30} in wechat_login and cancel_login:
// the code moves one way, the back button and its arrow the other.
QList<QWidget *> wm_LoginView::qr_group() const
{
    return {m_qr_view, m_btn_cancel, m_back_view};
}

void wm_LoginView::set_group_alpha(const QList<QWidget *> &group, double a)
{
    for (QWidget *w : group)
        set_alpha(w, a);
}

void wm_LoginView::resizeEvent(QResizeEvent *event)
{
    wm_View::resizeEvent(event);
    place_controls();
}

void wm_LoginView::place_controls()
{
    const int W = width(), H = height();
    const int b = 46;
    // Centres the chooser column slightly above the middle, but never less than 20 from the top.
    // With H = 601 it is (601 - 291) / 2 - 10 = 145, which puts the WeChat button at 310; with H =
    // 300 the result is negative and 20 is used.
    const int top = std::max(20, int(wm_round((H - 200 - b - 45) / 2.0 - 10)));
    m_logo_view->setGeometry(int(wm_round((W - 120) / 2.0)), top, 120, 120);
    const int lx = m_logo_view->x();
    // The button is 300 wide and the logo 120, so starting 90 left of the logo puts both on the
    // same centre line.
    m_btn_wechat->setGeometry(lx - 90, top + 120 + 45, 300, 46);
    // QRect::bottom() is y + height - 1, hence the + 1 before the gap: a WeChat button at 310 has
    // bottom 355, and the Apple button starts at 378.
    m_btn_apple->setGeometry(lx - 90, m_btn_wechat->geometry().bottom() + 1 + 22, 300, 46);
    m_btn_email->sizeToFit();
    const int ew = m_btn_email->width();
    m_btn_email->setGeometry(int(wm_round((W - ew) / 2.0)), m_btn_apple->geometry().bottom() + 1 + 22, ew, 30);
    if (m_last_login_type) {
        const QSize s = m_last_login_type->size();
        m_last_login_type->setGeometry(int(wm_round((W - s.width()) / 2.0)),
                                       m_btn_email->geometry().bottom() + 1 + 22, s.width(), s.height());
    }
    if (m_email_view)
        m_email_view->setGeometry(rect());
    const QRect wechat = m_btn_wechat->geometry();
    // The QR panel hangs on the WeChat button's place and overlaps the chooser's area, which works
    // as the two groups are shown in turn. With that button at 310 the panel runs from 186 to 386,
    // the cancel button starts at 151 and the arrow at 136.
    m_qr_view->setGeometry(wechat.x(), wechat.bottom() + 1 - 170, 300, 200);
    const QSize qs = m_loading_qr_view->sizeHint();
    m_loading_qr_view->setGeometry((300 - qs.width()) / 2, (200 - qs.height()) / 2, qs.width(), qs.height());
    m_btn_cancel->setGeometry(int(wm_round((W - 45) / 2.0)), m_qr_view->y() - 10 - 25, 45, 25);
    m_back_view->setGeometry(int(wm_round((W - 12) / 2.0)), m_btn_cancel->y() - 3 - 12, 12, 12);

    m_privacy->sizeToFit();
    const int t = int(wm_round(m_privacy->width() + m_copyright->width()));
    m_privacy->move(int(wm_round((W - t) / 2.0)), H - m_privacy->height() - 10);
    m_copyright->move(m_privacy->x() + m_privacy->width(),
                      m_privacy->y() + (m_privacy->height() - m_copyright->height()) / 2);
    const QSize ls = m_loading_view->sizeHint();
    m_loading_view->setGeometry(int(wm_round((W - ls.width()) / 2.0)), int(wm_round((H - ls.height()) / 2.0)),
                                ls.width(), ls.height());
    // Visibility follows the alphas here, so a caller that changes a group's alpha does so before
    // it calls place_controls.
    for (QWidget *w : chooser_group() + qr_group())
        show_by_alpha(w);
    if (m_email_view)
        show_by_alpha(m_email_view);
    if (m_login_apple)
        m_login_apple->place_controls();
    if (m_email_view)
        m_email_view->place_controls();
    // Comes after the footer has been placed, because the panel's height is taken from the privacy
    // link's y.
    delete_succ_view_place_contros();
}

// ---- choices ----------------------------------------------------------------------------

namespace {

// Builds one move per view between its present geometry and a place dy[i] lower, or higher if
// negative. Incoming views end at the present geometry and outgoing ones start from it, so the
// views must be in their resting places when this is called. Null views are skipped without
// disturbing the pairing by index; dy needs at least as many entries as views.
QList<Move> shifted(const QList<QWidget *> &views, const QList<int> &dy, bool incoming)
{
    QList<Move> moves;
    for (int i = 0; i < views.size(); ++i) {
        if (!views[i])
            continue;
        const QRect r = views[i]->geometry();
        if (incoming)
            moves << Move{views[i], r.translated(0, dy[i]), r};
        else
            moves << Move{views[i], r, r.translated(0, dy[i])};
    }
    return moves;
}

// The logo goes up and the rest go down: for n = 4 the result is {-30, 30, 30, 30}.
QList<int> chooser_shifts(qsizetype n)
{
    QList<int> dy{-30};
    while (dy.size() < n)
        dy << 30;
    return dy;
}

} // namespace

void wm_LoginView::wechat_login()
{
    // A faded-out chooser or the account-deleted panel makes the click do nothing, so a sign-in
    // can't be started twice over or from behind the panel.
    if (alpha(m_btn_wechat) < 0.5 || m_delete_view_showing)
        return;
    // The provider is asked to load before the animation starts, so the code can be on its way
    // while the chooser fades.
    if (m_login_weixin)
        m_login_weixin->reload(false);
    m_btn_wechat->reset();
    m_btn_cancel->reset();
    place_controls();
    const QList<QWidget *> chooser = chooser_group();
    animate(this, 200, Fade::Out, shifted(chooser, chooser_shifts(chooser.size()), false),
            [self = QPointer<wm_LoginView>(this)] {
                // The view may be destroyed while an animation runs, so each end handler tests its
                // QPointer first.
                if (!self)
                    return;
                self->set_group_alpha(self->chooser_group(), 0);
                // The fade left the chooser shifted by 30. This restores the resting places, which
                // the incoming moves below are measured from.
                self->place_controls();
                // The group still has alpha 0 when place_controls runs, so it is shown explicitly
                // for the fade to have something to draw.
                for (QWidget *w : self->qr_group())
                    w->show();
                animate(self, 500, Fade::In, shifted(self->qr_group(), {30, -30, -30}, true), [self] {
                    if (!self)
                        return;
                    self->set_group_alpha(self->qr_group(), 1);
                    self->place_controls();
                });
            });
}

void wm_LoginView::apple_login()
{
    if (alpha(m_btn_apple) < 0.5 || m_delete_view_showing)
        return;
    const QList<QWidget *> chooser = chooser_group();
    animate(this, 200, Fade::Out, shifted(chooser, chooser_shifts(chooser.size()), false),
            [self = QPointer<wm_LoginView>(this)] {
                if (!self)
                    return;
                set_alpha(self->m_logo_view, 0);
                set_alpha(self->m_btn_wechat, 0);
                set_alpha(self->m_btn_apple, 0);
                self->place_controls();
                // Each Apple sign-in gets a fresh provider. The former one is released with
                // deleteLater, so it is not destroyed in the middle of one of its own calls.
                if (self->m_login_apple)
                    self->m_login_apple->deleteLater();
                self->m_login_apple = make_provider(Method::Apple, self, self);
                if (self->m_login_apple) {
                    self->m_login_apple->setParent(self);
                    self->m_login_apple->reload(false);
                }
            });
}

void wm_LoginView::email_login()
{
    if (alpha(m_btn_email) < 0.5 || m_delete_view_showing)
        return;
    const QList<QWidget *> chooser = chooser_group();
    animate(this, 200, Fade::Out, shifted(chooser, chooser_shifts(chooser.size()), false),
            [self = QPointer<wm_LoginView>(this)] {
                if (!self)
                    return;
                self->set_group_alpha(self->chooser_group(), 0);
                auto *view = new wm_LoginEmailView(self);
                view->setGeometry(self->rect());
                view->set_action_delegate(self);
                view->set_login_delegate(self);
                // The page starts transparent, and its move below has equal start and end
                // rectangles, so it fades in without sliding.
                set_alpha(view, 0);
                view->show();
                view->raise();
                self->m_email_view = view;
                animate(self, 200, Fade::In, {{view, self->rect(), self->rect()}},
                        [self, view = QPointer<wm_LoginEmailView>(view)] {
                            if (!self || !view)
                                return;
                            set_alpha(view, 1);
                            self->place_controls();
                            // The page's own animation and the keyboard focus wait until it is
                            // fully visible and placed.
                            view->start_animation();
                            view->request_focus();
                        });
            });
}

// Returns from the QR panel to the chooser. The WeChat provider is kept, and the next wechat_login
// reloads it.
void wm_LoginView::cancel_login()
{
    if (alpha(m_btn_cancel) < 0.5)
        return;
    m_btn_cancel->reset();
    animate(this, 200, Fade::Out, shifted(qr_group(), {30, -30, -30}, false), [self = QPointer<wm_LoginView>(this)] {
        if (!self)
            return;
        self->set_group_alpha(self->qr_group(), 0);
        self->place_controls();
        self->run_chooser_in();
    });
}

// The common way back to the chooser, for cancel_login and login_cancelled. Placing comes first,
// because the moves end at the geometry found here; the alphas become 1 only when the animation
// has finished.
void wm_LoginView::run_chooser_in()
{
    place_controls();
    const QList<QWidget *> chooser = chooser_group();
    for (QWidget *w : chooser)
        w->show();
    animate(this, 500, Fade::In, shifted(chooser, chooser_shifts(chooser.size()), true),
            [self = QPointer<wm_LoginView>(this)] {
                if (!self)
                    return;
                self->set_group_alpha(self->chooser_group(), 1);
                self->place_controls();
            });
}

void wm_LoginView::privacy()
{
    open_web_link(wm_alpha::weblogin_domain() + QStringLiteral("/privacy"));
}

void wm_LoginView::window_active()
{
    if (m_login_apple)
        m_login_apple->delay_check_cancel();
}

// ---- provider callbacks -------------------------------------------------------------------

void wm_LoginView::login_succ(const QString &token, const QString &user_id)
{
    if (user_id.trimmed().isEmpty()) {
        // A web sign-in may come without the account's id. Stored without
        // one, the next sign-in could not tell another user from this one
        // and would hand that user this library: ask the server whose token
        // it is first, and refuse the sign-in when it cannot say.
        m_loading_view->start();
        QPointer<wm_LoginView> self(this);
        // The view is left untouched in the reply itself; the work is passed to the main thread,
        // where the view is tested and its spinner stopped. A failed request and a blank id both
        // become an empty string and end in login_failed. Otherwise login_succ is entered again
        // with a non-blank id, so there is at most one lookup per sign-in.
        wm_APICaller::shared_caller()->get_user_info_with_token(
            token, [self, token](bool ok, const wm_APIUserInfo &info) {
                wm_Dispatch::main_async([self, token, id = ok ? info.user_id.trimmed() : QString()] {
                    if (!self)
                        return;
                    self->m_loading_view->stop();
                    if (id.isEmpty())
                        self->login_failed(false);
                    else
                        self->login_succ(token, id);
                });
            });
        return;
    }
    // The order matters: the library step runs before save_token replaces the stored account, and
    // the notification goes out last, so its observers find the new session already saved.
    keep_library_copy(user_id);
    wm_UserMgr::shared_mgr()->save_token(token, user_id);
    wm_NotificationCenter::shared_center()->post(k_login_succ, this);
}

// Both kinds of failure differ only in the message shown; the chooser comes back either way.
void wm_LoginView::login_failed(bool device_over)
{
    if (device_over)
        device_over_alert(this);
    else
        alert(this, QMessageBox::Critical, QStringLiteral("auth_err"), {QStringLiteral("ok")});
    login_cancelled();
}

// Lets go of the sign-in in progress and brings the chooser back. For the email page only the
// reference is dropped; this method doesn't delete the widget.
void wm_LoginView::login_cancelled()
{
    m_email_view = nullptr;
    if (m_login_apple) {
        // The provider may itself be the caller through the delegate, so its deletion is put off.
        // Clearing the pointer at once keeps window_active and place_controls from using it in the
        // meantime.
        m_login_apple->deleteLater();
        m_login_apple = nullptr;
    }
    set_group_alpha(qr_group(), 0);
    run_chooser_in();
}

void wm_LoginView::begin_loading_qrcode()
{
    wm_Dispatch::main_async([self = QPointer<wm_LoginView>(this)] {
        // Tested when the queued call runs, not when it is queued: if a code has been shown by
        // then, the spinner would only cover it.
        if (self && !self->m_got_qr)
            self->m_loading_qr_view->start();
    });
}

void wm_LoginView::show_qrcode(const QImage &image)
{
    wm_Dispatch::main_async([self = QPointer<wm_LoginView>(this), image] {
        if (!self)
            return;
        self->m_got_qr = true;
        self->m_loading_qr_view->stop();
        self->m_qr_view->set_image(image);
    });
}

// Hides the QR group at once, without an animation. The alpha is cleared as well, so that a later
// place_controls, on a resize for instance, does not bring the group back.
void wm_LoginView::begin_loading()
{
    m_loading_view->start();
    set_group_alpha(qr_group(), 0);
    for (QWidget *w : qr_group())
        w->hide();
}

// Stops the spinner only. The QR group stays hidden until wechat_login fades it in again.
void wm_LoginView::end_loading()
{
    m_loading_view->stop();
}

void wm_LoginView::forget_password_click(const QString &email)
{
    // The delegate is held weakly, so the request is dropped when none is set or it has gone.
    if (auto *d = m_action_delegate.get())
        d->login_view_forget_password_click(email);
}

// ---- account-deleted panel ------------------------------------------------------------------

void wm_LoginView::show_delete_succ_view()
{
    if (m_delete_view_showing)
        return;
    // Set before the placing call at the end, which returns early without it. While it is set, the
    // three sign-in handlers ignore clicks.
    m_delete_view_showing = true;
    m_delete_view = new wm_View(this);
    m_delete_view->setObjectName(QStringLiteral("delete_view"));
    m_delete_view->set_background_color(Qt::white);
    m_delete_content_view = new wm_View(m_delete_view);
    m_delete_content_view->set_background_color(QColor(246, 246, 246));
    m_delete_image_view = new wm_ImageView(m_delete_content_view);
    m_delete_image_view->set_image(wm_Colors::load_image(QStringLiteral("web_logo")));
    m_delete_text_view = new QLabel(wm_localized(QStringLiteral("delete_account_succ")), m_delete_content_view);
    m_delete_text_view->setFont(wm_system_font(15.5));
    m_delete_text_view->setAlignment(Qt::AlignCenter);
    m_delete_text_view->setWordWrap(true);
    m_delete_text_view->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    m_delete_btn = make_filled_button(QStringLiteral("ok"), 15, m_delete_content_view);
    connect(m_delete_btn, &wm_Button::clicked, this, &wm_LoginView::show_login_view_click);
    m_delete_view->show();
    m_delete_view->raise();
    delete_succ_view_place_contros();
}

void wm_LoginView::delete_succ_view_place_contros()
{
    if (!m_delete_view_showing || !m_delete_view)
        return;
    // The panel ends where the footer begins, so the privacy link stays visible and usable below
    // it.
    m_delete_view->setGeometry(0, 0, width(), m_privacy->y());
    const int pw = m_delete_view->width();
    m_delete_content_view->setGeometry(0, (m_delete_view->height() - 300) / 2, pw, 300);
    // An image's size is in device pixels and is divided by its ratio: 128 pixels at ratio 2 take
    // 64 units. Without an image a 64 by 64 space is kept, so the text and the button stay where
    // they would be.
    const QSize is = m_delete_image_view->image().isNull()
                         ? QSize(64, 64)
                         : (QSizeF(m_delete_image_view->image().size()) / m_delete_image_view->image().devicePixelRatio())
                               .toSize();
    m_delete_image_view->setGeometry((pw - is.width()) / 2, 60, is.width(), is.height());
    // The text wraps, so its height depends on the language. With an image 64 high and text 20
    // high, the text starts at 154 and the button at 224, ending at 260 of the 300 available.
    const int th = m_delete_text_view->heightForWidth(350);
    m_delete_text_view->setGeometry((pw - 350) / 2, 60 + is.height() + 30, 350, th);
    m_delete_btn->setGeometry((pw - 200) / 2, m_delete_text_view->geometry().bottom() + 1 + 50, 200, 36);
}

void wm_LoginView::remove_delete_succ_view()
{
    delete m_delete_view.data();
    // Clearing the flag lets the sign-in handlers act again and a later show_delete_succ_view
    // build a new panel.
    m_delete_view_showing = false;
}

void wm_LoginView::show_login_view_click()
{
    remove_delete_succ_view();
}
