/*
 * Two fixed-size windows that send account requests and act on the replies. In the phone window,
 * user edits go through text_did_change(), which sets the buttons; code_btn_click() then asks for
 * a text message and commit_btn_click() sends number and code. In the deletion window three ticked
 * boxes unlock the button that sends the request. Replies pass through wm_Dispatch::main_async and
 * hold the window by QPointer, since it may be closed while a request runs. Saving the new number
 * and announcing the deletion therefore come before the test for the window, and work on its
 * widgets comes after it.
 */
#include "account/wm_bind_phone_number_view_controller.h"

#include "account/wm_account_kit.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

using namespace wm_account;

namespace {

const QString k_change_phone = QStringLiteral("WM_CHANGE_PHONE_NOTIFICATION");
const QString k_delete_account = QStringLiteral("WM_DELETE_ACCOUNT_NOTIFICATION");

wm_Colors *colors()
{
    return wm_Colors::shared_color();
}

// QColor::name() gives the #rrggbb form, so pure red becomes "color: #ff0000; background:
// transparent;" and an alpha value in c is dropped.
QString label_style(const QColor &c)
{
    return QStringLiteral("color: %1; background: transparent;").arg(c.name());
}

} // namespace

// ---- phone binding ----------------------------------------------------------------------------

wm_BindPhoneNumberViewController::wm_BindPhoneNumberViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("bind_phone"));
    setFixedSize(330, 400);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors()->window_background());
    setPalette(pal);

    m_title_label = new QLabel(this);
    QFont bold = wm_system_font(20);
    bold.setBold(true);
    m_title_label->setFont(bold);
    m_title_label->setAlignment(Qt::AlignCenter);
    m_title_label->setStyleSheet(label_style(colors()->text()));
    // Fills the title and the window caption for plain binding. It writes to m_title_label, so it
    // has to come after that label is made.
    set_change_phone(false);

    auto field = [this](const QString &placeholder) {
        wm_TextFieldCell *f = make_field(placeholder, this);
        f->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; }")
                             .arg(colors()->editor_background().name(), colors()->editor_text().name(),
                                  colors()->gray_text().name()));
        f->installEventFilter(this);
        // textEdited fires for edits by the user but not for setText(), so text set by code does
        // not update the buttons.
        connect(f, &QLineEdit::textEdited, this, [this, f] { text_did_change(f); });
        return f;
    };
    m_phone_field = field(QStringLiteral("phone_place"));
    m_code_field = field(QStringLiteral("verification_place"));
    m_code_field->set_padding_left(5);
    m_code_field->set_padding_right(80);
    m_error_label = make_error_line(QStringLiteral("phone_tips"), this);
    // This already calls place_controls(), because m_code_field is set by now; the call returns
    // early there, as the spinner does not exist yet.
    tips(QStringLiteral("phone_tips"), colors()->gray_text());

    // The button is a child of the code field and lies over its right end; the right padding of 80
    // set above keeps typed text from running under it.
    m_code_btn = make_link_button(QStringLiteral("get_verification"), 13, colors()->text(), false, m_code_field);
    m_code_btn->set_normal_color(Qt::transparent);
    m_code_btn->set_mouseover_color(Qt::transparent);
    m_code_btn->set_draw_border(true);
    m_code_btn->set_corner_radius(3);
    m_code_btn->set_border_color(colors()->editor_flag());
    m_code_btn->set_mouseover_border_color(colors()->editor_flag());
    m_code_btn->set_enabled(false);
    connect(m_code_btn, &wm_Button::clicked, this, &wm_BindPhoneNumberViewController::code_btn_click);

    m_commit_btn = make_filled_button(QStringLiteral("phone_title"), 14, this,
                                      colors()->sheet_card_selected_focused_background());
    set_button_title(m_commit_btn, wm_localized(QStringLiteral("phone_title")), 14,
                     colors()->sheet_card_selected_focused_text());
    m_commit_btn->set_corner_radius(6);
    m_commit_btn->set_mouseover_alpha(0.6);
    m_commit_btn->set_enabled(false);
    connect(m_commit_btn, &wm_Button::clicked, this, &wm_BindPhoneNumberViewController::commit_btn_click);
    // Has to stay the last control made: place_controls() takes a null spinner to mean that
    // construction is unfinished and would otherwise use buttons that are still null.
    m_loading_view = new wm_Spinner(this);
    place_controls();
}

// Besides the titles, the flag decides two things later: whether the number already bound is
// refused, and whether a successful binding posts k_change_phone.
void wm_BindPhoneNumberViewController::set_change_phone(bool on)
{
    m_change_phone = on;
    const QString key = on ? QStringLiteral("change_phone_title") : QStringLiteral("phone_title");
    setWindowTitle(wm_localized(key));
    m_title_label->setText(wm_localized(key));
    m_title_label->adjustSize();
}

void wm_BindPhoneNumberViewController::show_window(QWidget *main_window)
{
    if (main_window)
        move(place_over(main_window->frameGeometry(), size()).topLeft());
    show();
    raise();
    activateWindow();
    m_phone_field->setFocus();
}

void wm_BindPhoneNumberViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place_controls();
}

// Lays the column out from the top, each control below the one before, with the commit button tied
// to the bottom edge. At 330 by 400, x is (330 - 260) / 2 = 35 and the commit button sits at y =
// 400 - 75 = 325. The code button's position is relative to the code field: 260 - 85 = 175, plus
// its width of 80, leaves 5 pixels at the right.
void wm_BindPhoneNumberViewController::place_controls()
{
    if (!m_loading_view)
        return; // still being built
    const int W = width(), H = height();
    const int x = int(std::lround((W - 260) / 2.0));
    m_title_label->setGeometry(10, 50, W - 20, m_title_label->sizeHint().height());
    m_phone_field->setGeometry(x, 50 + m_title_label->height() + 30, 260, 40);
    m_code_field->setGeometry(x, m_phone_field->y() + 40 + 20, 260, 40);
    m_code_btn->setGeometry(260 - 85, 8, 80, 25);
    // The width is fixed first because the height of the wrapped text, asked for in the next step,
    // depends on it.
    m_error_label->setFixedWidth(260);
    m_error_label->setGeometry(x, m_code_field->y() + 40 + 15, 260, error_line_height(m_error_label, true));
    m_commit_btn->setGeometry(int(std::lround((W - 180) / 2.0)), H - 75, 180, 35);
    const QSize s = m_loading_view->sizeHint();
    m_loading_view->setGeometry((W - s.width()) / 2, (H - s.height()) / 2, s.width(), s.height());
}

// Without a color the line keeps the style it had. The controls are placed again because a longer
// text can wrap onto more lines and need a taller label.
void wm_BindPhoneNumberViewController::tips(const QString &key, const QColor &color)
{
    m_error_label->setText(wm_localized(key));
    if (color.isValid())
        m_error_label->setStyleSheet(label_style(color));
    m_error_label->show();
    if (m_code_field)
        place_controls();
}

void wm_BindPhoneNumberViewController::show_loading_view(bool show)
{
    if (show)
        m_loading_view->start();
    else
        m_loading_view->stop();
}

// Handles the keys of both text fields. Return moves from the number to the code and from there
// commits. With only two fields, Tab and Backtab both mean the other field. Returning true ends
// the event here, so neither the field nor Qt's own focus chain acts on the key as well.
bool wm_BindPhoneNumberViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_code_field)
                commit_btn_click();
            else if (watched == m_phone_field)
                m_code_field->setFocus();
            return true;
        }
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (watched == m_phone_field)
                m_code_field->setFocus();
            else if (watched == m_code_field)
                m_phone_field->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void wm_BindPhoneNumberViewController::text_did_change(QWidget *field)
{
    tips(QStringLiteral("phone_tips"), colors()->gray_text());
    const QString number = trim(m_phone_field->text());
    // Only lengths are compared, after trimming: 11 characters for the number and 4 for the code.
    // With a full number and a code of 3, the code can be requested but the commit button stays
    // off.
    m_commit_btn->set_enabled(number.size() == 11 && trim(m_code_field->text()).size() == 4);
    // Only an edit of the number touches the code button. Typing the code must not switch it back
    // on while it is held off after a request.
    if (field == m_phone_field)
        m_code_btn->set_enabled(number.size() == 11);
}

void wm_BindPhoneNumberViewController::code_btn_click()
{
    tips(QStringLiteral("phone_tips"));
    const QString number = trim(m_phone_field->text());
    // Tested before the request, so no message is sent for a number that the account already has.
    // Plain binding skips the test.
    if (m_change_phone && number == wm_UserMgr::shared_mgr()->mobile()) {
        tips(QStringLiteral("same_phone"), colors()->red_text());
        return;
    }
    m_code_btn->set_enabled(false);
    show_loading_view(true);
    wm_APICaller::shared_caller()->get_phone_code(number, [self = QPointer(this)](bool ok, qint64) {
        wm_Dispatch::main_async([self, ok] {
            if (!self)
                return;
            self->show_loading_view(false);
            if (ok) {
                self->tips(QStringLiteral("phone_send_tips"), colors()->gray_text());
                // After a successful request the button stays off for 60000 ms, one minute, before
                // another code can be asked for. A failed request gives it back at once.
                after(60000, self, [self] { self->update_get_code_btn_status(); });
            } else {
                self->m_code_btn->set_enabled(true);
                self->tips(QStringLiteral("phone_code_err"), colors()->red_text());
            }
        });
    });
}

void wm_BindPhoneNumberViewController::update_get_code_btn_status()
{
    if (m_code_btn)
        m_code_btn->set_enabled(true);
}

void wm_BindPhoneNumberViewController::commit_btn_click()
{
    tips(QStringLiteral("phone_tips"));
    const QString number = trim(m_phone_field->text());
    const QString code = trim(m_code_field->text());
    // Return in the code field calls this method without looking at the button, so the lengths
    // tested in text_did_change() are tested again.
    if (code.size() != 4 || number.size() != 11)
        return;
    if (m_change_phone && number == wm_UserMgr::shared_mgr()->mobile()) {
        tips(QStringLiteral("same_phone"), colors()->red_text());
        return;
    }
    m_commit_btn->set_enabled(false);
    m_code_btn->set_enabled(false);
    show_loading_view(true);
    // The number is captured with the request because the field can be edited before the reply
    // arrives; what gets saved must be the number that was sent.
    wm_APICaller::shared_caller()->bind_phone(number, code, [self = QPointer(this), number](bool ok, qint64 reply) {
        wm_Dispatch::main_async([self, ok, reply, number] {
            // The server has bound the number by now, so it is saved even if the window is gone.
            if (ok)
                wm_UserMgr::shared_mgr()->save_mobile(number);
            if (!self)
                return;
            self->show_loading_view(false);
            self->m_code_btn->set_enabled(true);
            self->m_commit_btn->set_enabled(true);
            if (!ok) {
                // Reply 400 is shown as a wrong code and 420 as a number bound already; other
                // failures share one general message.
                self->tips(reply == 400   ? QStringLiteral("verification_error")
                           : reply == 420 ? QStringLiteral("phone_has_bind")
                                          : QStringLiteral("phone_bind_err"),
                           colors()->red_text());
                return;
            }
            if (self->m_change_phone)
                wm_NotificationCenter::shared_center()->post(k_change_phone);
            alert(self, QMessageBox::Information, QStringLiteral("phone_bind_succ"), {QStringLiteral("ok")},
                  [self](int) {
                      // The window can disappear while the message is open, so the pointer is
                      // tested again.
                      if (!self)
                          return;
                      // Everything the delegate needs is copied to locals before close(). A window
                      // opened with WA_DeleteOnClose is given up by that call, so its members
                      // should not be read afterwards.
                      auto *delegate = self->m_delegate.get();
                      const QString type = self->ai_type();
                      const QPointF point = self->ai_caret_point();
                      const bool show_input = self->need_show_ai_input(), proceed = self->proceed_ai_task();
                      self->close();
                      if (delegate)
                          delegate->bind_phone_viewcontroller_succ_and_continue(type, point, show_input, proceed);
                  });
        });
    });
}

// ---- account deletion ---------------------------------------------------------------------------

wm_DeleteAccountViewController::wm_DeleteAccountViewController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("confirm"));
    setFixedSize(690, 300);
    setAutoFillBackground(true);
    m_base_view = new QWidget(this);
    m_warning_icon = new QLabel(m_base_view);
    m_warning_icon->setPixmap(QPixmap::fromImage(wm_Colors::load_image(QStringLiteral("waring_icon"))));
    m_warning_icon->adjustSize();
    auto text = [this](const QString &key, double size) {
        auto *l = new QLabel(wm_localized(key), m_base_view);
        QFont f = wm_system_font(size);
        f.setBold(true);
        l->setFont(f);
        l->setWordWrap(true);
        l->setStyleSheet(label_style(colors()->text()));
        return l;
    };
    m_warning_title = text(QStringLiteral("delete_account_title2"), 15);
    // Box and message with the same index belong together. resizeEvent() walks them with a fixed
    // count of 3, so a statement added here has to be counted there too.
    for (const QString key : {QStringLiteral("delete_account_msg2"), QStringLiteral("delete_account_msg3"),
                              QStringLiteral("delete_account_msg4")}) {
        auto *box = new QCheckBox(m_base_view);
        box->adjustSize();
        connect(box, &QCheckBox::toggled, this, &wm_DeleteAccountViewController::update_waring_state);
        m_boxes << box;
        m_msgs << text(key, 13);
    }
    auto *ok = new QPushButton(wm_localized(QStringLiteral("ok")), m_base_view);
    ok->setObjectName(QStringLiteral("ok"));
    ok->adjustSize();
    ok->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, &wm_DeleteAccountViewController::confirm_btn_click);
    m_warning_confirm_btn = ok;
    m_loading_view = new wm_Spinner(this);
    theme_changed();
    // The callback holds a bare this pointer, which is why the destructor has to remove the
    // observer.
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
}

wm_DeleteAccountViewController::~wm_DeleteAccountViewController()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

void wm_DeleteAccountViewController::theme_changed()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors()->window_background());
    setPalette(pal);
}

QList<QAbstractButton *> wm_DeleteAccountViewController::checkboxes() const
{
    QList<QAbstractButton *> list;
    for (const auto &b : m_boxes)
        list << b.data();
    return list;
}

QAbstractButton *wm_DeleteAccountViewController::confirm_btn() const
{
    return m_warning_confirm_btn;
}

// Stacks the title and the three statements downwards, each placed by the height of the one above,
// since wrapped texts differ in height between languages. QRect::bottom() is the last row inside
// the rectangle, hence the + 1 before each gap.
void wm_DeleteAccountViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int W = width(), H = height();
    m_base_view->setGeometry(rect());
    m_warning_icon->move(40, 40);
    const int T = W - 40 - m_warning_icon->width() - 40;
    auto fit = [T](QLabel *l, int x, int y) { l->setGeometry(x, y, T, l->heightForWidth(T)); };
    const int tx = 40 + m_warning_icon->width() + 20;
    fit(m_warning_title, tx, 40 + m_warning_icon->height() / 3);
    int y = m_warning_title->geometry().bottom() + 1 + 25;
    for (int i = 0; i < 3; ++i) {
        m_boxes[i]->move(tx, y);
        fit(m_msgs[i], tx + m_boxes[i]->width(), y + (i == 1 ? 3 : 0));
        y = m_msgs[i]->geometry().bottom() + 1 + 20;
    }
    const QSize s = m_warning_confirm_btn->sizeHint();
    m_warning_confirm_btn->setGeometry(W - s.width() - 40, H - s.height() - 20, s.width() + 20, s.height());
    const QSize ss = m_loading_view->sizeHint();
    m_loading_view->setGeometry((W - ss.width()) / 2, (H - ss.height()) / 2, ss.width(), ss.height());
}

void wm_DeleteAccountViewController::show_window(QWidget *over)
{
    if (over) {
        const QRect p = over->frameGeometry();
        // Centers the window across the parent but sets it above the middle: 1 - 1 / 1.4 is about
        // 0.286 of the free height. Over a parent 1000 high, this window of 300 leaves 700 and
        // starts 200 below the parent's top.
        move(p.x() + (p.width() - width()) / 2, p.y() + int(std::lround((p.height() - height()) * (1 - 1 / 1.4))));
    }
    show();
    raise();
    activateWindow();
}

// Runs on each toggle in either direction, so clearing one box locks the button again.
void wm_DeleteAccountViewController::update_waring_state()
{
    bool all = true;
    for (const auto &b : m_boxes)
        all = all && b->isChecked();
    m_warning_confirm_btn->setEnabled(all);
}

// The spinner runs until the reply. Success closes the window; failure leaves it open with the
// boxes as they were, so the request can be repeated.
void wm_DeleteAccountViewController::confirm_btn_click()
{
    m_loading_view->start();
    wm_APICaller::shared_caller()->delete_accout([self = QPointer(this)](bool ok) {
        wm_Dispatch::main_async([self, ok] {
            if (ok) {
                // The account is gone whether or not the dialog still is.
                wm_NotificationCenter::shared_center()->post(k_delete_account, self);
            }
            if (!self)
                return;
            self->m_loading_view->stop();
            if (ok)
                self->close();
            else
                alert(self, QMessageBox::Critical, QStringLiteral("delete_account_err"),
                      {QStringLiteral("ok"), QStringLiteral("cancel")});
        });
    });
}
