/*
 * Runs the e-mail sign-in as a chain of steps in one view. The address is checked with the server
 * first; a known address then gets a password field, a new one gets a code field, and a code the
 * server accepts swaps the form for a second one that sets a password and registers. The flags
 * m_have_check_email, m_email_has_bind and m_password_secure hold the current step, and editing
 * the address sends the form back to the first. Server replies come through on_main, which hands
 * them to the view on the main thread. A finished or cancelled attempt ends in dismiss, with the
 * result reported to the sign-in delegate.
 */
#include "account/wm_login_email_view.h"

#include "account/wm_account_kit.h"
#include "account/wm_secure_textfield_cell.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_api_caller.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_view.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>
#include <QLabel>

using namespace wm_account;

namespace {

const QColor kGrey160(160, 160, 160);

// Used here for its count of wrong entries, which signing in, checking a code and registering
// share: a refusal raises it, a success resets it, and can_try_enter_code is asked before each of
// the three requests.
wm_NaviMgr *navi()
{
    return wm_NaviMgr::shared_mgr();
}

wm_APICaller *api()
{
    return wm_APICaller::shared_caller();
}

} // namespace

// Posts reply to the main thread and passes it the view as self. The QPointer drops the reply if
// the view is deleted between posting and running. Replies should work through self, not through a
// captured this, to keep that guard.
template <class F> void wm_LoginEmailView::on_main(F reply)
{
    wm_Dispatch::main_async([self = QPointer<wm_LoginEmailView>(this), reply = std::move(reply)]() mutable {
        if (self)
            reply(self.data());
    });
}

wm_LoginEmailView::wm_LoginEmailView(QWidget *parent) : wm_View(parent)
{
    setObjectName(QStringLiteral("login_email_view"));
    set_background_color(Qt::white);
    init_view();
}

// The back controls and the spinner are children of this view, not of the login form, so they
// outlive remove_login_view and serve the password form too. The forms lower themselves when
// created, which leaves these controls on top.
void wm_LoginEmailView::init_view()
{
    m_back_view = new wm_ImageView(this);
    m_back_view->set_image(wm_Colors::load_image(QStringLiteral("login_cancel")));
    m_back_view->resize(12, 12);
    m_back_btn = make_link_button(QStringLiteral("back"), 14, QColor(194, 194, 194), false, this);
    m_back_btn->set_mouseover_color(QColor(235, 235, 235));
    m_back_btn->set_normal_alpha(0.6);
    m_back_btn->set_mouseover_alpha(1.0);
    m_back_btn->set_corner_radius(5);
    connect(m_back_btn, &wm_Button::clicked, this, &wm_LoginEmailView::cancel);
    // Invisible until start_animation fades them in.
    set_alpha(m_back_view, 0);
    set_alpha(m_back_btn, 0);
    m_loading_view = new wm_Spinner(this);
    create_login_view();
}

// Hooks a field up for Return and Tab (eventFilter) and for edits. textEdited reports typing but
// not setText or clear, so the code can empty a field without running text_did_change.
void wm_LoginEmailView::watch(QWidget *field)
{
    field->installEventFilter(this);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        connect(edit, &QLineEdit::textEdited, this, [this, field] { text_did_change(field); });
}

void wm_LoginEmailView::create_login_view()
{
    m_login_view = new wm_View(this);
    m_login_view->set_background_color(Qt::white);
    m_login_view->setGeometry(rect());
    m_login_view->lower();

    m_email_field = make_field(QStringLiteral("email_place"), m_login_view);
    m_email_field->set_padding_left(5);
    // Keeps typed text clear of the code button, which lies over the right end of this field, 80
    // wide.
    m_email_field->set_padding_right(80);
    set_alpha(m_email_field, 0);
    m_password_field = make_secure_field(QStringLiteral("password_palce2"), m_login_view);
    set_alpha(m_password_field, 0);
    m_password_field->hide();
    m_code_field = make_field(QStringLiteral("verification_place"), m_login_view);
    set_alpha(m_code_field, 0);
    m_code_field->hide();

    m_email_error_label = make_error_line(QStringLiteral("email_error2"), m_login_view);
    m_password_error_label = make_error_line(QStringLiteral("password_error4"), m_login_view);

    m_login_btn = make_filled_button(QStringLiteral("email_login"), 15.5, m_login_view);
    m_login_btn->set_enabled(false);
    connect(m_login_btn, &wm_Button::clicked, this, &wm_LoginEmailView::login_btn_click);

    // A child of the address field, so its position is relative to that field and it moves along
    // with it.
    m_code_btn = make_link_button(QStringLiteral("get_verification"), 13, accent_blue(), false, m_email_field);
    m_code_btn->set_normal_color(Qt::transparent);
    m_code_btn->set_mouseover_color(Qt::transparent);
    m_code_btn->hide();
    connect(m_code_btn, &wm_Button::clicked, this, &wm_LoginEmailView::code_btn_click);

    m_forget_btn = make_link_button(QStringLiteral("forget_password"), 13.5, kGrey160, true, m_login_view);
    m_forget_btn->sizeToFit();
    m_forget_btn->hide();
    connect(m_forget_btn, &wm_Button::clicked, this, &wm_LoginEmailView::forget_btn_click);

    watch(m_email_field);
    watch(m_password_field);
    watch(m_code_field);
    m_login_view->show();
}

// Deletes the address form with its fields and buttons. Later code tests m_login_view, or the
// single control, to learn that the form is gone, as a reply or timer may still come in. The
// delete is immediate, which suits its caller: a posted reply, not a signal from one of the form's
// own buttons.
void wm_LoginEmailView::remove_login_view()
{
    if (QWidget *focus = window()->focusWidget(); focus && m_login_view && m_login_view->isAncestorOf(focus))
        focus->clearFocus();
    delete m_login_view.data();
    update();
}

// Builds the second form, shown once a code was accepted. It sets no positions inside the form;
// the caller runs place_controls afterwards, as verify_code does.
void wm_LoginEmailView::create_password_view()
{
    m_password_view = new wm_View(this);
    m_password_view->set_background_color(Qt::white);
    m_password_view->setGeometry(rect());
    m_password_view->lower();
    m_password_title = new QLabel(wm_localized(QStringLiteral("password")), m_password_view);
    QFont bold = wm_system_font(15);
    bold.setBold(true);
    m_password_title->setFont(bold);
    m_password_title->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    m_password_title->adjustSize();
    auto make_secure = [this](const QString &placeholder) {
        wm_SecureTextfieldCell *f = make_secure_field(placeholder, m_password_view);
        watch(f);
        return f;
    };
    m_new_password_field = make_secure(QStringLiteral("password_place"));
    m_verification_password_field = make_secure(QStringLiteral("password_again"));
    m_verification_error_label = make_error_line(QStringLiteral("email_error2"), m_password_view);
    m_commit_btn = make_filled_button(QStringLiteral("done"), 15.5, m_password_view);
    m_commit_btn->set_enabled(false);
    connect(m_commit_btn, &wm_Button::clicked, this, &wm_LoginEmailView::commit_btn_click);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_password_view->show();
}

// ---- layout ---------------------------------------------------------------------------

int wm_LoginEmailView::top() const
{
    // The top of the back icon, from which both forms are stacked downwards. A height of 601 gives
    // (601 - 291) / 2 - 10 = 145; a height of 341 would give 15, so the minimum of 20 applies.
    return std::max(20, int(wm_round((height() - 200 - 46 - 45) / 2.0 - 10)));
}

QRect wm_LoginEmailView::second_field_rect() const
{
    const int c = int(wm_round((width() - 300) / 2.0));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a field at y 145, 40
    // high, has bottom 184, and the next one starts at 205.
    return QRect(c, m_email_field->geometry().bottom() + 1 + 20, 300, 40);
}

void wm_LoginEmailView::resizeEvent(QResizeEvent *event)
{
    wm_View::resizeEvent(event);
    place_controls();
}

// The back button must be placed before the two forms, since both measure from its lower edge.
// While the opening animation runs, the back controls and the login form are left to it; its end
// calls this again and so picks up a resize that came meanwhile.
void wm_LoginEmailView::place_controls()
{
    const int W = width(), H = height();
    const int t = top();
    if (!m_opening) {
        m_back_view->setGeometry(int(wm_round((W - 12) / 2.0)), t, 12, 12);
        m_back_btn->setGeometry(int(wm_round((W - 45) / 2.0)), t + 12 + 3, 45, 25);
    }
    const QSize s = m_loading_view->sizeHint();
    m_loading_view->setGeometry(int(wm_round((W - s.width()) / 2.0)), int(wm_round((H - s.height()) / 2.0)),
                                s.width(), s.height());
    login_view_place_controls();
    password_view_place_controls();
}

// Stacks the form from top to bottom, with y as the lower edge of what is placed so far; hidden
// parts add nothing to it. With the back button at y 100, the address field is at 145 and y
// becomes 185. A second field goes to 205 and moves y to 245, which puts the login button at 275
// and the forgotten-password link at 325.
void wm_LoginEmailView::login_view_place_controls()
{
    if (!m_login_view || m_opening)
        return;
    m_login_view->setGeometry(rect());
    const int W = width();
    const int c = int(wm_round((W - 300) / 2.0));
    const int back_bottom = m_back_btn->geometry().y() + 25;
    m_email_field->setGeometry(c, back_bottom + 20, 300, 40);
    m_code_btn->setGeometry(m_email_field->width() - 85, 0, 80, 40);
    int y = back_bottom + 20 + 40;
    m_email_error_label->setFixedWidth(300);
    const int eh = error_line_height(m_email_error_label);
    m_email_error_label->setGeometry(c, y + (eh ? 10 : 0), 300, eh);
    if (!eh)
        m_email_error_label->hide();
    // An error line takes its height and a gap of 10 above it; without one, what follows moves up.
    y += eh ? 10 + eh : 0;
    // Comes before the hides below, which have the last word: the field that is not in use stays
    // hidden whatever its alpha.
    show_by_alpha(m_password_field);
    show_by_alpha(m_code_field);
    QWidget *second = m_password_secure ? static_cast<QWidget *>(m_password_field) : m_code_field;
    QWidget *other = m_password_secure ? static_cast<QWidget *>(m_code_field) : m_password_field;
    other->hide();
    // Both conditions are needed: the flag tells that the address was checked, the alpha that the
    // field was faded in. If either fails, the field gets height 0 and no gap, and the login
    // button closes up under the address.
    const bool second_shown = alpha(second) >= 0.01 && m_password_view_showing;
    if (!second_shown)
        second->hide();
    second->setGeometry(c, y + (second_shown ? 20 : 0), 300, second_shown ? 40 : 0);
    y += second_shown ? 60 : 0;
    m_password_error_label->setFixedWidth(300);
    const int ph = error_line_height(m_password_error_label);
    m_password_error_label->setGeometry(c, y + (ph ? 10 : 0), 300, ph);
    if (!ph)
        m_password_error_label->hide();
    y += ph ? 10 + ph : 0;
    m_login_btn->setGeometry(c, y + 30, 300, 40);
    m_forget_btn->sizeToFit();
    const int fw = m_forget_btn->width();
    m_forget_btn->setGeometry(int(wm_round((W - fw) / 2.0)), y + 30 + 40 + 10, fw, 40);
}

// The same stacking for the second form. With the back button at y 100 and a title 20 high, the
// title is at 145, the fields at 195 and 265 and the error line at 325. Here the gaps around the
// error line stay when its height is 0, which leaves the commit button at 345.
void wm_LoginEmailView::password_view_place_controls()
{
    if (!m_password_view)
        return;
    m_password_view->setGeometry(rect());
    const int W = width();
    const int c = int(wm_round((W - 300) / 2.0));
    const int back_bottom = m_back_btn->geometry().y() + 25;
    m_password_title->adjustSize();
    const QSize ts = m_password_title->size();
    m_password_title->setGeometry(int(wm_round((W - ts.width()) / 2.0)), back_bottom + 20, ts.width(), ts.height());
    const int np = back_bottom + 20 + ts.height() + 30;
    m_new_password_field->setGeometry(c, np, 300, 40);
    m_verification_password_field->setGeometry(c, np + 40 + 30, 300, 40);
    m_verification_error_label->setFixedWidth(300);
    const int eh = error_line_height(m_verification_error_label, true);
    const int ey = np + 40 + 30 + 40 + 20;
    m_verification_error_label->setGeometry(c, ey, 300, eh);
    m_commit_btn->setGeometry(c, ey + eh + 20, 300, 40);
}

// ---- animations ------------------------------------------------------------------------------

void wm_LoginEmailView::start_animation()
{
    // Needed before the rectangles are read below, as they are the animation's end positions, and
    // before m_opening is set, after which the login form is no longer laid out.
    place_controls();
    const int W = width(), t = top();
    const QRect back_view(int(wm_round((W - 12) / 2.0)), t, 12, 12);
    const QRect back_btn(int(wm_round((W - 45) / 2.0)), t + 15, 45, 25);
    const QRect email = m_email_field->geometry();
    const QRect login = m_login_btn->geometry();
    m_login_btn->set_enabled(false);
    m_opening = true;
    animate(this, 500, Fade::In,
            {{m_back_view, back_view.translated(0, -30), back_view},
             {m_back_btn, back_btn.translated(0, -30), back_btn},
             {m_email_field, email.translated(0, -30), email},
             {m_login_btn, login.translated(0, 30), login}},
            [self = QPointer<wm_LoginEmailView>(this)] {
                if (!self)
                    return;
                // Cleared before place_controls, which would otherwise still skip the back
                // controls and the form.
                self->m_opening = false;
                for (QWidget *w : {static_cast<QWidget *>(self->m_back_view), static_cast<QWidget *>(self->m_back_btn),
                                   static_cast<QWidget *>(self->m_email_field), static_cast<QWidget *>(self->m_login_btn)})
                    if (w) {
                        set_alpha(w, 1);
                        w->show();
                    }
                if (self->m_login_btn)
                    self->m_login_btn->set_enabled(false);
                self->place_controls();
            });
}

void wm_LoginEmailView::request_focus()
{
    // Asked for when the form has faded in, which a busy machine can delay
    // until the address was typed and checked: the keyboard then stays in
    // the password or code field the user went on to (the password was typed
    // into the address, which took the form back to the address alone).
    const QWidget *focus = window()->focusWidget();
    if (focus && (focus == m_password_field.data() || focus == m_code_field.data()))
        return;
    if (m_email_field)
        m_email_field->setFocus();
}

// Does nothing when the state is unchanged, so typing on in the address does not clear and lay out
// the form at each key. The flag is set before the animation functions run because the layout they
// call reads it.
void wm_LoginEmailView::update_password_view_status(bool show)
{
    if (show == m_password_view_showing)
        return;
    m_password_view_showing = show;
    if (show)
        show_password_animation();
    else
        dismiss_password_animation();
}

// Slides the second field out from behind the address and moves the login button down to make
// room. m_password_secure must be set beforehand, as it picks the password or the code field. The
// end positions match login_view_place_controls without error lines: an address at y 145 gives 205
// for the field and 275 for the button.
void wm_LoginEmailView::show_password_animation()
{
    if (!m_login_view)
        return;
    QWidget *field = m_password_secure ? static_cast<QWidget *>(m_password_field) : m_code_field;
    QWidget *other = m_password_secure ? static_cast<QWidget *>(m_code_field) : m_password_field;
    set_alpha(field, 1);
    set_alpha(other, 0);
    other->hide();
    field->show();
    const QRect email = m_email_field->geometry();
    const int c = int(wm_round((width() - 300) / 2.0));
    const QRect target(c, email.y() + 40 + 20, 300, 40);
    QRect login = m_login_btn->geometry();
    const QRect login_to(login.x(), email.y() + 40 + 20 + 40 + 30, login.width(), login.height());
    animate(this, 200, Fade::None, {{field, email, target}, {m_login_btn, login, login_to}},
            [self = QPointer<wm_LoginEmailView>(this), field = QPointer<QWidget>(field),
             other = QPointer<QWidget>(other)] {
                // The field can be deleted with its form during the 200 ms, so it is tested apart
                // from the view.
                if (!self || !field)
                    return;
                field->show();
                if (other)
                    other->hide();
                field->setFocus();
                if (self->m_login_btn)
                    self->m_login_btn->set_enabled(false);
                self->place_controls();
            });
}

// Back to the address alone. The entries are cleared so that a password or code typed for one
// address is not kept for the next. Alpha 0 and the flag already cleared by the caller make the
// layout at the end leave the fields out.
void wm_LoginEmailView::dismiss_password_animation()
{
    if (!m_login_view)
        return;
    m_password_field->clear();
    m_code_field->clear();
    m_password_field->setPlaceholderText(wm_localized(QStringLiteral("password_palce2")));
    m_code_field->setPlaceholderText(wm_localized(QStringLiteral("verification_place")));
    for (QWidget *w : {static_cast<QWidget *>(m_password_field), static_cast<QWidget *>(m_code_field),
                       static_cast<QWidget *>(m_forget_btn)}) {
        w->hide();
        set_alpha(w, 0);
    }
    place_controls();
}

// The spinner is raised over the form while a request runs and put behind it again afterwards.
void wm_LoginEmailView::show_loading_view(bool show)
{
    if (show) {
        m_loading_view->start();
        m_loading_view->raise();
    } else {
        m_loading_view->stop();
        m_loading_view->lower();
    }
}

bool wm_LoginEmailView::loading() const
{
    return m_loading_view && m_loading_view->spinning();
}

void wm_LoginEmailView::update_login_btn_title(const QString &text)
{
    set_button_title(m_login_btn, text, 15.5, Qt::white);
}

// ---- keyboard and edits ---------------------------------------------------------------------

bool wm_LoginEmailView::eventFilter(QObject *watched, QEvent *event)
{
    // Other events pass through untouched; past this test the cast to QKeyEvent holds.
    if (event->type() != QEvent::KeyPress)
        return wm_View::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    QWidget *field = qobject_cast<QWidget *>(watched);
    // Return calls the step directly rather than through the button, so the button's enabled state
    // plays no part. That is why the steps check their input again themselves.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (field == m_email_field || field == m_password_field || field == m_code_field) {
            login_btn_click();
            return true;
        }
        if (field == m_verification_password_field) {
            commit_btn_click();
            return true;
        }
        return false;
    }
    // With two password fields, Tab and Shift+Tab (which Qt reports as Backtab) both mean the
    // other one. The key is consumed in the other watched fields as well, so it does not move the
    // keyboard out of them.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (field == m_new_password_field && m_verification_password_field)
            m_verification_password_field->setFocus();
        else if (field == m_verification_password_field && m_new_password_field)
            m_new_password_field->setFocus();
        return true;
    }
    return wm_View::eventFilter(watched, event);
}

// Runs after each user edit: hides the error lines, which spoke of the old input, and decides
// whether the form's button may be pressed.
void wm_LoginEmailView::text_did_change(QWidget *field)
{
    for (QLabel *l : {m_email_error_label.data(), m_password_error_label.data(), m_verification_error_label.data()})
        if (l)
            l->hide();
    // A changed address makes the earlier check worthless: the next click must ask the server
    // again, and the second field goes away with its content.
    if (field == m_email_field) {
        update_login_btn_title(wm_localized(QStringLiteral("email_login")));
        m_have_check_email = false;
        m_code_btn->hide();
        m_login_btn->set_enabled(validate_email(trim(m_email_field->text())));
        update_password_view_status(false);
    } else if (field == m_code_field) {
        // Exactly 6 characters enable the button: 5 or 7 leave it disabled.
        m_login_btn->set_enabled(trim(m_code_field->text()).size() == 6);
        login_view_place_controls();
    } else if (field == m_password_field) {
        m_login_btn->set_enabled(validate_email(trim(m_email_field->text()))
                                 && trim(m_password_field->text()).size() >= 8);
        login_view_place_controls();
    } else if (field == m_new_password_field || field == m_verification_password_field) {
        // Looks at the lengths alone; whether the two entries match and have the right format is
        // left to check_password on commit.
        m_commit_btn->set_enabled(trim(m_new_password_field->text()).size() >= 8
                                  && trim(m_verification_password_field->text()).size() >= 8);
    }
}

// ---- flow ---------------------------------------------------------------------------------------

void wm_LoginEmailView::login_btn_click()
{
    if (!m_login_view)
        return;
    if (!m_have_check_email)
        check_email();
    else if (m_email_has_bind)
        login_with_email();
    else
        verify_code();
}

void wm_LoginEmailView::check_email()
{
    const QString email = trim(m_email_field->text());
    if (!validate_email(email))
        return;
    m_login_btn->set_enabled(false);
    show_loading_view(true);
    api()->check_email(email, [this](bool, qint64 code) {
        on_main([code](wm_LoginEmailView *self) {
            self->show_loading_view(false);
            if (!self->m_login_view)
                return;
            self->m_login_btn->set_enabled(true);
            self->m_have_check_email = true;
            // 200 means the address has an account, 402 that it has none yet and can be
            // registered. Any other code counts as a failed check.
            if (code == 200 || code == 402) {
                const bool bound = code == 200;
                self->update_login_btn_title(wm_localized(bound ? QStringLiteral("email_login")
                                                                : QStringLiteral("email_register")));
                self->m_email_field->set_padding_left(5);
                // The room at the right is needed just for a new address, where the code button
                // shows.
                self->m_email_field->set_padding_right(bound ? 0 : 80);
                self->m_email_field->update();
                self->m_code_btn->setVisible(!bound);
                self->m_code_btn->set_enabled(!bound);
                self->m_email_has_bind = bound;
                // Set before update_password_view_status, whose animation chooses the field by it.
                self->m_password_secure = bound;
                self->update_password_view_status(true);
                self->m_forget_btn->setVisible(bound);
                set_alpha(self->m_forget_btn, 1);
                if (bound)
                    self->m_forget_btn->raise();
            } else {
                self->update_password_view_status(false);
                // Leaves the address unchecked, so the next click repeats the check instead of
                // going on to a sign-in.
                self->m_have_check_email = false;
                show_error_line(self->m_password_error_label, QStringLiteral("auth_err"));
            }
            self->place_controls();
        });
    });
}

// Signs in a known address. The limit on wrong entries is tested before the input, so its alert
// comes first even when the password is too short.
void wm_LoginEmailView::login_with_email()
{
    if (!navi()->can_try_enter_code()) {
        alert(this, QMessageBox::Critical, QStringLiteral("not_to_retry"), {QStringLiteral("ok")});
        return;
    }
    const QString email = trim(m_email_field->text());
    const QString password = trim(m_password_field->text());
    if (!validate_email(email) || password.size() < 8) {
        show_error_line(m_password_error_label, QStringLiteral("password_error4"));
        place_controls();
        return;
    }
    m_login_btn->set_enabled(false);
    show_loading_view(true);
    api()->email_login(email, password,
                       [this](bool ok, qint64 code, const QString &token, const QString &user_id, bool code_409) {
                           on_main([=](wm_LoginEmailView *self) {
                               self->show_loading_view(false);
                               if (self->m_login_btn)
                                   self->m_login_btn->set_enabled(true);
                               if (ok) {
                                   // Fetched before dismiss and called after it, so the sign-in
                                   // screen hears of the success with this view already hidden.
                                   // dismiss merely schedules the deletion, so self is still
                                   // there.
                                   auto *delegate = self->m_login_delegate.get();
                                   self->dismiss();
                                   if (delegate)
                                       delegate->login_succ(token, user_id);
                                   navi()->reset_enter_code_err_count();
                                   return;
                               }
                               if (!self->m_login_view)
                                   return;
                               // 403 is shown under the password and 401 under the address, and
                               // both count as wrong entries. The device limit gets an alert and
                               // is not counted. Other failures stop the spinner and enable the
                               // button again without a message.
                               if (code == 403) {
                                   show_error_line(self->m_password_error_label, QStringLiteral("password_error4"));
                                   navi()->inc_enter_code_err_count();
                               } else if (code == 401) {
                                   show_error_line(self->m_email_error_label, QStringLiteral("email_error2"));
                                   navi()->inc_enter_code_err_count();
                               } else if (code_409) {
                                   device_over_alert(self);
                               }
                               self->place_controls();
                           });
                       });
}

void wm_LoginEmailView::code_btn_click()
{
    // The button lies inside the address field, whose click focus the click
    // passed on to it: the code is typed next, and typed into the address it
    // changes the address, which takes the form back to the address alone.
    if (m_code_field)
        m_code_field->setFocus();
    m_email_error_label->hide();
    m_password_error_label->hide();
    get_verification_code(trim(m_email_field->text()));
}

// Asks the server to send a code. After a success the code button stays disabled and a timer
// enables it 60 s later; after a failure it is enabled at once, and 400 is reported as too many
// requests.
void wm_LoginEmailView::get_verification_code(const QString &email)
{
    m_login_btn->set_enabled(false);
    m_code_btn->set_enabled(false);
    show_loading_view(true);
    api()->get_code(email, false, [this](bool ok, qint64 code) {
        on_main([=](wm_LoginEmailView *self) {
            self->show_loading_view(false);
            if (!self->m_login_view)
                return;
            self->m_login_btn->set_enabled(true);
            if (ok) {
                // The error line doubles as a notice here; grey sets it apart from an error.
                show_error_line(self->m_email_error_label, QStringLiteral("send_tips"), QColor(128, 128, 128));
                self->place_controls();
                after(60000, self, [self] { self->update_get_code_btn_status(); });
                return;
            }
            self->m_code_btn->set_enabled(true);
            if (code == 400) {
                show_error_line(self->m_email_error_label, QStringLiteral("request_more_times"));
                self->place_controls();
            }
        });
    });
}

void wm_LoginEmailView::update_get_code_btn_status()
{
    // The 60 s timer can fire after the accepted code has replaced the form, and the button with
    // it.
    if (m_code_btn)
        m_code_btn->set_enabled(true);
}

// Checks the code for a new address. Input that cannot be right is turned away before the limit on
// wrong entries is looked at, and costs no attempt; a 400 from the server does.
void wm_LoginEmailView::verify_code()
{
    const QString email = trim(m_email_field->text());
    const QString code = trim(m_code_field->text());
    m_password_error_label->clear();
    if (!validate_email(email) || code.size() < 6) {
        show_error_line(m_password_error_label, QStringLiteral("verification_error"));
        place_controls();
        return;
    }
    if (!navi()->can_try_enter_code()) {
        alert(this, QMessageBox::Critical, QStringLiteral("not_to_retry"), {QStringLiteral("ok")});
        return;
    }
    m_login_btn->set_enabled(false);
    m_code_btn->set_enabled(false);
    show_loading_view(true);
    api()->verify_code(email, code, [this, email, code](bool ok, qint64 reply_code) {
        on_main([=](wm_LoginEmailView *self) {
            self->show_loading_view(false);
            if (!self->m_login_view)
                return;
            self->m_code_btn->set_enabled(true);
            self->m_login_btn->set_enabled(true);
            if (ok) {
                navi()->reset_enter_code_err_count();
                // Kept for regist_email, which sends both again: the fields that held them are
                // deleted next. These are the captured values the server accepted, not what the
                // fields hold by now.
                self->m_email = email;
                self->m_code = code;
                self->remove_login_view();
                self->create_password_view();
                self->place_controls();
                self->m_new_password_field->setFocus();
            } else if (reply_code == 400) {
                navi()->inc_enter_code_err_count();
                show_error_line(self->m_password_error_label, QStringLiteral("verification_error"));
                self->place_controls();
            }
        });
    });
}

// Picks the message for the two entries; an empty key means they can be sent. One left empty gives
// password_palce2, two that differ give password_error, and two that match but fail the format
// give password_error2. The form is laid out again in each case, since the error line may have
// come or gone.
bool wm_LoginEmailView::check_password()
{
    const QString a = trim(m_new_password_field->text());
    const QString b = trim(m_verification_password_field->text());
    QString key;
    if (a.isEmpty() || b.isEmpty())
        key = QStringLiteral("password_palce2");
    else if (a == b && check_password_format(a) && check_password_format(b))
        key.clear();
    else if (a == b)
        key = QStringLiteral("password_error2");
    else
        key = QStringLiteral("password_error");
    if (key.isEmpty())
        m_verification_error_label->hide();
    else
        show_error_line(m_verification_error_label, key);
    password_view_place_controls();
    return key.isEmpty();
}

void wm_LoginEmailView::commit_btn_click()
{
    if (!m_password_view)
        return;
    if (check_password())
        regist_email(trim(m_new_password_field->text()));
}

// Registers the address and code saved by verify_code with the new password, which
// commit_btn_click has already checked.
void wm_LoginEmailView::regist_email(const QString &password)
{
    if (!navi()->can_try_enter_code()) {
        alert(this, QMessageBox::Critical, QStringLiteral("not_to_retry"), {QStringLiteral("ok")});
        return;
    }
    show_loading_view(true);
    api()->register_email(m_email, password, m_code,
                          [this](bool ok, qint64 code, const QString &token, const QString &user_id, bool last) {
                              on_main([=](wm_LoginEmailView *self) {
                                  self->show_loading_view(false);
                                  auto *delegate = self->m_login_delegate.get();
                                  // Without a delegate nobody can take the result, so the view
                                  // stays as it is with the spinner stopped.
                                  if (!delegate)
                                      return;
                                  if (ok) {
                                      self->dismiss();
                                      delegate->login_succ(token, user_id);
                                      navi()->reset_enter_code_err_count();
                                  } else if (code == 403) {
                                      show_error_line(self->m_verification_error_label,
                                                      QStringLiteral("verification_error"));
                                      self->password_view_place_controls();
                                      navi()->inc_enter_code_err_count();
                                  } else {
                                      delegate->login_failed(last);
                                  }
                              });
                          });
}

void wm_LoginEmailView::forget_btn_click()
{
    // Reported with the address typed so far, or an empty one if the field is gone. This view
    // stays open; what happens next is up to the delegate.
    if (auto *d = m_action_delegate.get())
        d->forget_password_click(m_email_field ? trim(m_email_field->text()) : QString());
}

// As after a sign-in, the delegate is fetched first and told once the view is hidden.
void wm_LoginEmailView::cancel()
{
    auto *delegate = m_login_delegate.get();
    dismiss();
    if (delegate)
        delegate->login_cancelled();
}

// Ends this view for good: the step flags and the saved address and code are reset, and it is
// hidden at once. The deletion waits for the event loop because cancel gets here from the click of
// the back button, a child that must not be destroyed while its signal is still being handled.
void wm_LoginEmailView::dismiss()
{
    m_have_check_email = false;
    m_email_has_bind = false;
    m_password_secure = false;
    m_password_view_showing = false;
    m_email.clear();
    m_code.clear();
    hide();
    deleteLater();
}
