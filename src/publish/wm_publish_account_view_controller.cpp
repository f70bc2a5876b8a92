/*
 * Asks for a WordPress site's address and login, has the site check them, and stores the account
 * once it has accepted them. The caller sets the account and the edit flag first, then calls
 * view_did_load, which reads both, and then opens the dialog. Each change in a field updates the
 * confirm button and the http warning. confirm_click copies the fields and sends the request; the
 * answer returns over the main queue to finished, which stores, tells the delegate and closes, or
 * shows an alert and leaves the form open. Between the two m_verifying is true and holds back a
 * second request.
 */
#include "publish/wm_publish_account_view_controller.h"

#include "browser/wm_alerts.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_wordpress_api_caller.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

wm_PublishAccountViewController::wm_PublishAccountViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("publish_account_dialog"));
    setWindowModality(Qt::WindowModal);
    // place_controls runs once and computes from this size; no resize handler would lay the
    // controls out again.
    setFixedSize(600, 250);
}

wm_PublishAccountViewController::~wm_PublishAccountViewController()
{
    // The observer added in view_did_load captures this, so it has to go before the object does,
    // or a theme change would call into a destroyed dialog.
    wm_NotificationCenter::shared_center()->remove_observer(this);
    // The password leaves memory with the dialog.
    if (m_password_field)
        m_password_field->clear();
}

// The controls are null until this has run, so the value getters, check_value and confirm_click
// depend on it. set_account and set_is_edit_account come before it, because the wording and the
// prefilled values are settled here.
void wm_PublishAccountViewController::view_did_load()
{
    // A second call would build a second set of controls and add the observer again.
    if (m_loaded)
        return;
    m_loaded = true;
    // Editing an account says so (it read "Add" with an "Add" button).
    if (!m_account)
        m_is_edit_account = false;
    const QString heading = wm_localized(m_is_edit_account ? QStringLiteral("edit_account_title")
                                                           : QStringLiteral("add_account_title"));
    setWindowTitle(heading);
    // adjustSize gives each label its final size now; place_controls positions by these widths and
    // heights and sets no size for them.
    auto label = [this](const QString &text, double size, const char *name) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(wm_system_font(size));
        l->adjustSize();
        return l;
    };
    m_logo_view = new QLabel(this);
    m_logo_view->setObjectName(QStringLiteral("logo_view"));
    m_title_label = label(heading, 14, "title_label");
    m_sub_title_label = label(wm_localized(QStringLiteral("add_account_tips")), 11, "sub_title_label");
    // The three captions alike, with a colon as the post sheet's are (only
    // the password's had one).
    auto caption = [&](const char *key, const char *name) {
        return label(QStringLiteral("%1:").arg(wm_localized(QString::fromLatin1(key))), 12, name);
    };
    m_url_label = caption("url_title", "url_label");
    m_user_name_label = caption("username", "user_name_label");
    m_password_label = caption("password", "password_label");
    for (QLabel *l : {m_url_label, m_user_name_label, m_password_label})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_http_warning = label(wm_localized(QStringLiteral("wp_http_warning")), 11, "http_warning");
    m_http_warning->setWordWrap(true);
    m_http_warning->hide();
    // The three fields share one wiring: a change in one re-evaluates the whole form, and their
    // key presses pass through eventFilter first.
    auto field = [this](const char *name) {
        auto *f = new QLineEdit(this);
        f->setObjectName(QString::fromLatin1(name));
        f->setFont(wm_system_font(12));
        f->setTextMargins(5, 0, 5, 0);
        f->installEventFilter(this);
        connect(f, &QLineEdit::textChanged, this, [this] {
            check_value();
            update_http_warning();
        });
        return f;
    };
    m_url_field = field("url_field");
    m_username_field = field("username_field");
    m_password_field = field("password_field");
    m_password_field->setEchoMode(QLineEdit::Password);
    m_btn_cancel = new QPushButton(wm_localized(QStringLiteral("cancel")), this);
    m_btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise become the
    // default button and take Return.
    m_btn_cancel->setAutoDefault(false);
    connect(m_btn_cancel, &QPushButton::clicked, this, &wm_PublishAccountViewController::cancle_click);
    m_btn_confirm = new QPushButton(
        wm_localized(m_is_edit_account ? QStringLiteral("edit_account_ok") : QStringLiteral("add_account_ok")), this);
    m_btn_confirm->setObjectName(QStringLiteral("btn_confirm"));
    m_btn_confirm->setEnabled(false);
    m_btn_confirm->setDefault(true);
    connect(m_btn_confirm, &QPushButton::clicked, this, &wm_PublishAccountViewController::confirm_click);
    // Adds 20 to the natural width, so a caption that asks for 60 gets a button 80 wide.
    // place_controls needs these widths settled.
    for (QPushButton *b : {m_btn_cancel, m_btn_confirm})
        b->setFixedSize(b->sizeHint().width() + 20, b->sizeHint().height());
    m_loading_view = new QProgressBar(this);
    m_loading_view->setObjectName(QStringLiteral("loading_view"));
    // An empty range turns the bar into a busy indicator, as the request reports no progress.
    m_loading_view->setRange(0, 0);
    m_loading_view->setTextVisible(false);
    m_loading_view->setFixedSize(40, 8);
    m_loading_view->hide();
    // Has to precede place_controls: it loads the logo, whose right edge decides where the title
    // starts.
    theme_changed();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_THEMECHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { theme_changed(); });
    // An edit flag without an account was dropped at the top, so m_account can be dereferenced
    // here. The prefill also has to follow the creation of the buttons and the warning: setText
    // emits textChanged, whose handler uses both.
    if (m_is_edit_account) {
        m_url_field->setText(m_account->url());
        m_username_field->setText(m_account->username());
        m_password_field->setText(m_account->password());
    }
    // An add form sets no text and so emits no textChanged; these two calls give the button and
    // the warning their starting state.
    check_value();
    update_http_warning();
    place_controls();
    m_url_field->setFocus();
}

// Runs once while the form is built and again at each theme notification. It touches the logo, the
// labels and the warning, so these must exist before the first call.
void wm_PublishAccountViewController::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    QPalette p = palette();
    p.setColor(QPalette::Window, c->window_background());
    p.setColor(QPalette::WindowText, c->text());
    setPalette(p);
    setAutoFillBackground(true);
    const QString logo = wm_PublishingAccounts::blog_logo_name(QStringLiteral("wp"), false, c->is_dark_theme());
    m_logo_view->setPixmap(QPixmap(QStringLiteral(":/images/%1.svg").arg(logo)));
    m_logo_view->adjustSize();
    for (QLabel *l : {m_title_label, m_sub_title_label, m_url_label, m_user_name_label, m_password_label}) {
        // Starts from the label's own palette so that the roles other than the text colour stay as
        // they were.
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, c->text());
        l->setPalette(lp);
    }
    QPalette wp = m_http_warning->palette();
    // The warning keeps this fixed colour in both themes, which is why it is left out of the loop
    // above.
    wp.setColor(QPalette::WindowText, QColor(0xc0, 0x50, 0x20));
    m_http_warning->setPalette(wp);
}

// Works from the top down and then from the right edge inwards; each position is taken from a
// control placed before it, so the order of the lines matters.
void wm_PublishAccountViewController::place_controls()
{
    const int w = width(), h = height();
    m_logo_view->move(20, 20);
    m_title_label->move(m_logo_view->geometry().right() + 6, 25);
    m_sub_title_label->move(m_title_label->x(), m_title_label->geometry().bottom() + 6);
    int y = m_sub_title_label->geometry().bottom() + 21;
    for (auto [label, field] : {std::pair{m_url_label, m_url_field}, std::pair{m_user_name_label, m_username_field},
                                std::pair{m_password_label, m_password_field}}) {
        // With the width of 600 a field runs from x 125 to 580, which leaves 20 at the right.
        field->setGeometry(w - 475, y, 455, 24);
        // The caption ends 5 before the field and is centred on its height: one 16 high sits 4
        // below the field's top.
        label->move(field->x() - 5 - label->width(), y + (24 - label->height()) / 2);
        y += 24 + 15;
    }
    // After the loop y is 39 below the top of the last field, so y - 10 puts the warning 5 under
    // that field's lower edge.
    m_http_warning->setGeometry(w - 475, y - 10, 455, 30);
    m_btn_confirm->move(w - 18 - m_btn_confirm->width(), h - 20 - m_btn_confirm->height());
    m_btn_cancel->move(m_btn_confirm->x() - 10 - m_btn_cancel->width(), m_btn_confirm->y());
    m_loading_view->move(m_btn_cancel->x() - 20 - m_loading_view->width(),
                         m_btn_cancel->y() + (m_btn_cancel->height() - m_loading_view->height()) / 2);
}

// Both the checks and the request use this trimmed form, so an address made of blanks counts as
// empty.
QString wm_PublishAccountViewController::get_url_value() const
{
    return wm_publishing_trimmed_blanks(m_url_field->text());
}

QString wm_PublishAccountViewController::get_username_value() const
{
    return wm_publishing_trimmed_blanks(m_username_field->text());
}

QString wm_PublishAccountViewController::get_password_value() const
{
    // A password is what the site was told: blanks at its ends are part of it.
    return m_password_field->text();
}

// The result tells whether the form is complete, whatever the request state; the button also needs
// m_verifying to be off. Callers about to send therefore test m_verifying themselves.
bool wm_PublishAccountViewController::check_value()
{
    // The password is compared untrimmed, so a single space counts as a password while it would
    // not count as a user name.
    const bool ok = !get_url_value().isEmpty() && !get_username_value().isEmpty() && !get_password_value().isEmpty();
    m_btn_confirm->setEnabled(ok && !m_verifying);
    return ok;
}

void wm_PublishAccountViewController::update_http_warning()
{
    m_http_warning->setVisible(get_url_value().startsWith(QLatin1String("http://"), Qt::CaseInsensitive));
}

void wm_PublishAccountViewController::show_loading_view(bool show)
{
    m_loading_view->setVisible(show);
}

// Return is consumed in the fields even when the form is incomplete. Passed on, it would reach the
// dialog, which clicks its default button by itself.
bool wm_PublishAccountViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == m_url_field || watched == m_username_field || watched == m_password_field)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (check_value() && !m_verifying)
                confirm_click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void wm_PublishAccountViewController::confirm_click()
{
    // Return, the button and outside callers all lead here, so the conditions are tested again and
    // not left to the button's state.
    if (!check_value() || m_verifying)
        return;
    // Set before the request starts: the fields stay editable, and check_value would enable the
    // button again at the next keystroke if this were still false.
    m_verifying = true;
    show_loading_view(true);
    m_btn_cancel->setEnabled(false);
    m_btn_confirm->setEnabled(false);
    // These copies travel with the request, so what gets stored is what the site checked, even if
    // the user types on meanwhile.
    const QString url = get_url_value(), username = get_username_value(), password = get_password_value();
    // Escape can still close the dialog while Cancel is disabled, and its opener has it deleted on
    // close. The guarded pointer is then null and the answer is dropped without storing anything.
    QPointer<wm_PublishAccountViewController> self(this);
    wm_WordPressAPICaller::shared_caller()->auth_user(
        url, username, password,
        [self, url, username, password](bool succ, const QString &error, const QString &title, const QString &home,
                                   bool comment_open, bool site_answered) {
            // Moves the answer to the GUI thread. The capture by value copies the strings, since
            // the reference parameters need not outlive the callback.
            wm_Dispatch::main_async([=] {
                if (self)
                    self->finished(succ, error, title, home, comment_open, site_answered, url, username, password);
            });
        });
}

void wm_PublishAccountViewController::finished(bool succ, const QString &error, const QString &title,
                                               const QString &home, bool comment_open, bool site_answered,
                                               const QString &url, const QString &username, const QString &password)
{
    // Has to be cleared before check_value below, which would otherwise leave the confirm button
    // disabled after a failure.
    m_verifying = false;
    show_loading_view(false);
    m_btn_cancel->setEnabled(true);
    check_value();
    wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
    // Kept apart from succ: the site may accept the login and the store still not hold the
    // account. The dialog closes on stored alone.
    bool stored = false;
    if (succ) {
        // Later calls go where this one was answered: a site whose WordPress
        // lives in a folder of its own answers there, not at its home. The
        // home is kept for the links to its posts.
        const QString answered = wm_WordPressAPICaller::site_address(url);
        if (m_is_edit_account && m_account) {
            // The update returns no result; the look-up on the next line asks whether the uid is
            // still in the reloaded list.
            accounts->update_wp_account(m_account->uid(), answered, title, username, password, comment_open, home);
            stored = accounts->get_account_by_uid(m_account->uid()) != nullptr;
        } else {
            stored = accounts->add_wp_account(answered, title, username, password, comment_open, home);
        }
    }
    // An accepted login that was not stored, or a failure without words, gets the general text. A
    // failure the site did not answer shows the error alone, and a refusal by the site puts the
    // wp_add_err line above it.
    if (!stored) {
        // A site that was never asked about the account (not reached, an
        // HTTP error) says only that: the account may be fine.
        const QString text = succ || error.isEmpty() ? wm_localized(QStringLiteral("add_account_err"))
                             : !site_answered
                                 ? error
                                 : QStringLiteral("%1\n%2").arg(wm_localized(QStringLiteral("wp_add_err")), error);
        QMessageBox *box = wm_Alerts::make_result(this, text, true);
        // The site's words are text, never markup.
        box->setTextFormat(Qt::PlainText);
        box->setObjectName(QStringLiteral("publish_account_alert"));
        m_alert = box;
        // Returns at once; the form stays open behind the alert with its fields untouched, ready
        // for another try.
        box->open();
        return;
    }
    // The account list is already reloaded here, so the delegate can read the new state. It is
    // told before accept(), as closing may lead to the dialog's deletion.
    if (m_delegate) {
        if (m_is_edit_account)
            m_delegate->wm_publish_account_view_controller_edit_wordpress_succ();
        else
            m_delegate->wm_publish_account_view_controller_add_wordpress_succ();
    }
    accept();
}

// Writing to the store happens in finished alone, so cancelling has nothing to undo.
void wm_PublishAccountViewController::cancle_click()
{
    m_btn_confirm->setDefault(false);
    reject();
}
