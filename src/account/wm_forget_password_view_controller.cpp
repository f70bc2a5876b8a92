/*
 * Resets a password in one window with two pages. The first page requests a code for a given
 * address and verifies it; the second replaces it and takes the new password twice. The verified
 * address and code are kept in m_email and m_code, because the final request needs them after the
 * first page is deleted. Requests are bracketed by request_started() and request_ended(), whose
 * count m_pending works with m_closed: a closed window's object lives on until its last reply, so
 * a reset that succeeds late can still sign the user in or out.
 */
#include "account/wm_forget_password_view_controller.h"

#include "account/wm_account_kit.h"
#include "account/wm_secure_textfield_cell.h"
#include "ui/controls/wm_spinner.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

using namespace wm_account;

namespace {

wm_NaviMgr *navi()
{
    return wm_NaviMgr::shared_mgr();
}

} // namespace

wm_ForgetPasswordViewController::wm_ForgetPasswordViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("forget_password"));
    setWindowTitle(wm_localized(QStringLiteral("reset_password")));
    setFixedSize(500, 330);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Made before the first page, because create_verfication_view() raises it.
    m_loading_view = new wm_Spinner(this);
    create_verfication_view();
}

wm_ForgetPasswordViewController::~wm_ForgetPasswordViewController() = default;

// The constructor has already built the first page, so the address is written into its field as
// well as stored. Once that page is gone, only the stored value changes.
void wm_ForgetPasswordViewController::set_email(const QString &email)
{
    m_email_value = email;
    if (m_email_field)
        m_email_field->setText(email);
}

// Connects a field to both handlers: keys go to eventFilter(), user edits to text_did_change().
// textEdited is not sent for changes made by code, so the clear() calls in closeEvent() do not run
// the password tests.
void wm_ForgetPasswordViewController::watch(QWidget *field)
{
    field->installEventFilter(this);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        connect(edit, &QLineEdit::textEdited, this, [this, field] { text_did_change(field); });
}

void wm_ForgetPasswordViewController::create_verfication_view()
{
    m_verfication_view = new wm_View(this);
    m_verfication_view->set_background_color(Qt::white);
    m_email_field = make_field(QString(), m_verfication_view);
    m_email_field->setText(m_email_value);
    // The address comes from set_email() and is only shown here; the field also holds the code
    // button, which lies over its right end.
    m_email_field->setReadOnly(true);
    m_email_field->setFocusPolicy(Qt::NoFocus);
    m_email_field->set_padding_left(5);
    m_email_field->set_padding_right(80);
    m_code_btn = make_link_button(QStringLiteral("get_verification"), 13, accent_blue(), false, m_email_field);
    m_code_btn->set_normal_color(Qt::transparent);
    m_code_btn->set_mouseover_color(Qt::transparent);
    connect(m_code_btn, &wm_Button::clicked, this, &wm_ForgetPasswordViewController::code_btn_click);
    m_code_field = make_field(QStringLiteral("verification_place"), m_verfication_view);
    watch(m_code_field);
    m_next_btn = make_filled_button(QStringLiteral("next"), 15.5, m_verfication_view);
    m_next_btn->set_enabled(false);
    connect(m_next_btn, &wm_Button::clicked, this, &wm_ForgetPasswordViewController::next_btn_click);
    m_verfication_view->show();
    // The page was created after the spinner and fills the window, so it would cover the spinner
    // without this.
    m_loading_view->raise();
    m_code_field->setFocus();
    verfication_view_place_controls();
}

// Deletes the page at once, along with the controls that are its children. The layout code and the
// reply handler test m_verfication_view before using them, and so count on it turning null with
// the delete.
void wm_ForgetPasswordViewController::remove_verfication_view()
{
    delete m_verfication_view.data();
}

// Builds the second page but leaves placing and focus to the caller. The hint on the password rule
// is shown from the start in gray, while the mismatch line depends on what is typed.
void wm_ForgetPasswordViewController::create_password_view()
{
    m_password_view = new wm_View(this);
    m_password_view->set_background_color(Qt::white);
    m_new_password_field = make_secure_field(QStringLiteral("set_password"), m_password_view);
    m_verification_password_field = make_secure_field(QStringLiteral("password_again"), m_password_view);
    watch(m_new_password_field);
    watch(m_verification_password_field);
    m_password_hint_label = make_error_line(QStringLiteral("password_error2"), m_password_view);
    show_error_line(m_password_hint_label, QStringLiteral("password_error2"), QColor(128, 128, 128));
    m_password_match_label = make_error_line(QStringLiteral("password_error"), m_password_view);
    m_commit_btn = make_filled_button(QStringLiteral("done"), 15.5, m_password_view);
    m_commit_btn->set_enabled(false);
    connect(m_commit_btn, &wm_Button::clicked, this, &wm_ForgetPasswordViewController::commit_btn_click);
    m_password_view->show();
    m_loading_view->raise();
}

void wm_ForgetPasswordViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize s = m_loading_view->sizeHint();
    m_loading_view->setGeometry(int(std::lround((width() - s.width()) / 2.0)),
                                int(std::lround((height() - s.height()) / 2.0)), s.width(), s.height());
    // At most one page exists at a time; the method for the other one returns at once.
    verfication_view_place_controls();
    password_view_place_controls();
}

// In the 500 by 330 window the column starts at (500 - 300) / 2 = 100 and the button at 330 - 40 -
// 30 = 260. The code button's position is relative to the address field, where 215 + 80 leaves 5
// pixels at the right.
void wm_ForgetPasswordViewController::verfication_view_place_controls()
{
    if (!m_verfication_view)
        return;
    const int c = int(std::lround((width() - 300) / 2.0));
    m_verfication_view->setGeometry(rect());
    m_email_field->setGeometry(c, 60, 300, 40);
    m_code_btn->setGeometry(300 - 85, 0, 80, 40);
    m_code_field->setGeometry(c, 60 + 40 + 20, 300, 40);
    m_next_btn->setGeometry(c, height() - 40 - 30, 300, 40);
}

void wm_ForgetPasswordViewController::password_view_place_controls()
{
    if (!m_password_view)
        return;
    const int c = int(std::lround((width() - 300) / 2.0));
    m_password_view->setGeometry(rect());
    m_new_password_field->setGeometry(c, 60, 300, 40);
    m_verification_password_field->setGeometry(c, 60 + 40 + 20, 300, 40);
    // The wrapped height depends on the width, so the width is set before the height is asked for.
    // The mismatch line then starts 5 below the hint, however many lines that takes.
    m_password_hint_label->setFixedWidth(300);
    const int hh = error_line_height(m_password_hint_label, true);
    m_password_hint_label->setGeometry(c, 120 + 40 + 10, 300, hh);
    m_password_match_label->setFixedWidth(300);
    m_password_match_label->setGeometry(c, 170 + hh + 5, 300, error_line_height(m_password_match_label, true));
    m_commit_btn->setGeometry(c, height() - 40 - 30, 300, 40);
}

void wm_ForgetPasswordViewController::show_window(QWidget *main_window)
{
    QRect frame;
    if (main_window) {
        frame = place_over(main_window->frameGeometry(), size());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        frame = QRect(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
    }
    // With neither a parent nor a screen the rectangle stays invalid, and the window is left where
    // the system puts it.
    if (frame.isValid())
        move(frame.topLeft());
    show();
    raise();
    activateWindow();
    if (m_code_field)
        m_code_field->setFocus();
}

bool wm_ForgetPasswordViewController::loading() const
{
    return m_loading_view && m_loading_view->spinning();
}

void wm_ForgetPasswordViewController::show_loading_view(bool show)
{
    if (show)
        m_loading_view->start();
    else
        m_loading_view->stop();
}

// Has to be matched by exactly one request_ended(). A missing call would keep a closed dialog in
// memory for good; an extra one would upset the count that closeEvent() relies on.
void wm_ForgetPasswordViewController::request_started()
{
    ++m_pending;
    show_loading_view(true);
}

void wm_ForgetPasswordViewController::request_ended()
{
    --m_pending;
    show_loading_view(false);
    // If the window was closed with one request running, closeEvent() left the object alive; here
    // the count drops to 0 and the object is released. deleteLater() waits for the event loop, so
    // the caller can go on using the object until it returns.
    if (m_closed && m_pending == 0)
        deleteLater();
}

void wm_ForgetPasswordViewController::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    // Nothing typed outlives the window.
    for (QLineEdit *f : {static_cast<QLineEdit *>(m_new_password_field.data()),
                         static_cast<QLineEdit *>(m_verification_password_field.data())})
        if (f)
            f->clear();
    event->accept();
    // With a request still running, the deletion is left to request_ended().
    if (m_pending == 0)
        deleteLater();
}

bool wm_ForgetPasswordViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (watched == m_code_field)
            next_btn_click();
        else if (watched == m_verification_password_field && m_commit_btn && m_commit_btn->is_enabled())
            commit_btn_click();
        return true;
    }
    // The first page has a single field to type in, so Tab is swallowed there; on the second page
    // both directions lead to the other field.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (watched == m_new_password_field)
            m_verification_password_field->setFocus();
        else if (watched == m_verification_password_field)
            m_new_password_field->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void wm_ForgetPasswordViewController::text_did_change(QWidget *field)
{
    if (field == m_code_field) {
        // The button needs a valid address and a code of exactly 6 characters after trimming; 5
        // leave it off.
        m_next_btn->set_enabled(validate_email(trim(m_email_field->text())) && trim(m_code_field->text()).size() == 6);
        verfication_view_place_controls();
        return;
    }
    if (field == m_new_password_field || field == m_verification_password_field) {
        const QString a = trim(m_new_password_field->text());
        const QString b = trim(m_verification_password_field->text());
        m_password_match_label->setVisible(!a.isEmpty() && !b.isEmpty() && a != b);
        // Both entries must have at least 8 characters, be equal and satisfy the password rule,
        // all judged on the trimmed text that commit_btn_click() later sends.
        m_commit_btn->set_enabled(a.size() >= 8 && b.size() >= 8 && a == b && wm_StringUtils::is_valid_password(a));
        password_view_place_controls();
    }
}

void wm_ForgetPasswordViewController::code_btn_click()
{
    // The button lies inside the address field, whose click focus the click
    // passed on to it: the code is typed next, into the code field.
    if (m_code_field)
        m_code_field->setFocus();
    get_verification_code(trim(m_email_field->text()));
}

void wm_ForgetPasswordViewController::get_verification_code(const QString &email)
{
    request_started();
    wm_APICaller::shared_caller()->get_code(email, false, [self = QPointer(this)](bool ok, qint64 code) {
        wm_Dispatch::main_async([self, ok, code] {
            if (!self)
                return;
            self->request_ended();
            // request_ended() comes first so that the count is right on each path. After that
            // there may be nothing to update: the window can be closed, or the page with the
            // button replaced.
            if (self->m_closed || !self->m_code_btn)
                return;
            if (ok) {
                self->m_code_btn->set_enabled(false);
                // Holds the button off for one minute. The user may have moved on to the second
                // page by then, which is why update_get_code_btn_status() tests the button again.
                after(60000, self->m_code_btn, [self] { self->update_get_code_btn_status(); });
                alert(self, QMessageBox::Information, QStringLiteral("send_tips"), {QStringLiteral("ok")});
            } else {
                self->m_code_btn->set_enabled(true);
                if (code == 400)
                    alert(self, QMessageBox::Critical, QStringLiteral("request_more_times"), {QStringLiteral("ok")});
            }
        });
    });
}

void wm_ForgetPasswordViewController::update_get_code_btn_status()
{
    if (m_code_btn)
        m_code_btn->set_enabled(true);
}

void wm_ForgetPasswordViewController::next_btn_click()
{
    if (!m_code_field)
        return;
    const QString email = trim(m_email_field->text());
    const QString code = trim(m_code_field->text());
    // Return in the code field arrives here whatever the state of the button, so address and code
    // are tested again.
    if (!validate_email(email) || code.size() < 6)
        return;
    // The count of wrong codes is kept by the shared wm_NaviMgr and not by this dialog, so opening
    // a new window does not start it afresh.
    if (!navi()->can_try_enter_code()) {
        alert(this, QMessageBox::Critical, QStringLiteral("not_to_retry"), {QStringLiteral("ok")});
        return;
    }
    verify_code(email, code);
}

void wm_ForgetPasswordViewController::verify_code(const QString &email, const QString &code)
{
    request_started();
    // Address and code are captured as sent, so the pair kept for the final request is the one the
    // server has confirmed, not what the field holds when the reply comes.
    wm_APICaller::shared_caller()->verify_code(
        email, code, [self = QPointer(this), email, code](bool ok, qint64 reply_code) {
            wm_Dispatch::main_async([self, ok, reply_code, email, code] {
                if (!self)
                    return;
                self->request_ended();
                if (self->m_closed || !self->m_verfication_view)
                    return;
                if (ok) {
                    navi()->reset_enter_code_err_count();
                    self->m_email = email;
                    self->m_code = code;
                    self->remove_verfication_view();
                    self->create_password_view();
                    // The window has a fixed size, so no resize event would come to lay out the
                    // new page.
                    self->password_view_place_controls();
                    self->m_new_password_field->setFocus();
                } else if (reply_code == 400) {
                    // Only reply 400, a refused code, counts as a wrong attempt; a request that
                    // fails for another reason does not use one up.
                    navi()->inc_enter_code_err_count();
                    alert(self, QMessageBox::Critical, QStringLiteral("verification_error"), {QStringLiteral("ok")},
                          [self](int) {
                              // The page may have changed or the window gone while the message was
                              // open, so both are tested before the focus is set.
                              if (self && self->m_code_field)
                                  self->m_code_field->setFocus();
                          });
                }
            });
        });
}

void wm_ForgetPasswordViewController::commit_btn_click()
{
    if (!m_password_view)
        return;
    if (!navi()->can_try_enter_code()) {
        alert(this, QMessageBox::Critical, QStringLiteral("not_to_retry"), {QStringLiteral("ok")});
        return;
    }
    forget_password(m_email, trim(m_new_password_field->text()), m_code);
}

void wm_ForgetPasswordViewController::forget_password(const QString &email, const QString &password,
                                                     const QString &code)
{
    request_started();
    wm_APICaller::shared_caller()->forget_password(
        email, password, code, true,
        [self = QPointer(this)](bool ok, qint64 reply_code, const QString &token, const QString &user_id,
                                bool code_409) {
            wm_Dispatch::main_async([=] {
                if (!self)
                    return;
                // Read before request_ended(), which can schedule the deletion of the dialog.
                const bool is_login = self->m_is_login;
                self->request_ended();
                if (!ok) {
                    // A failure after closing is dropped, since there is no window left to show it
                    // in. Success carries on below in either case, because the password has
                    // already been changed.
                    if (self->m_closed)
                        return;
                    if (reply_code == 400)
                        alert(self, QMessageBox::Critical, QStringLiteral("verification_expired"),
                              {QStringLiteral("ok")});
                    else if (code_409)
                        device_over_alert(self);
                    else
                        alert(self, QMessageBox::Critical, QStringLiteral("auth_err"), {QStringLiteral("ok")});
                    return;
                }
                // The count went down in request_ended(), so with nothing else pending this
                // close() schedules the deletion. That waits for the event loop, which is why self
                // can still be passed to post() below.
                if (!self->m_closed)
                    self->close();
                auto *nc = wm_NotificationCenter::shared_center();
                // For a login, the token is stored before the success is announced, so observers
                // find it in place. Without a token, or outside a login, the session is reported
                // invalid instead, with clean_data set to false.
                if (is_login && !token.isEmpty()) {
                    keep_library_copy(user_id);
                    wm_UserMgr::shared_mgr()->save_token(token, user_id);
                    nc->post(QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION"), self);
                } else {
                    nc->post(QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION"), self,
                             {{QStringLiteral("clean_data"), false}});
                }
            });
        });
}
