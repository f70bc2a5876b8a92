/*
 * Two dialogs share one rule here: typed text is hashed and compared with the lock password digest
 * held by the user manager. The set-or-change dialog rechecks its fields as they are edited, sends
 * the new password to the server and stores it locally once the server accepts. The unlock dialog
 * compares at once when a digest is held, and otherwise, or after a password reset was begun,
 * fetches the user's profile first. That second case hangs on a flag in the local database, raised
 * by forgot() and cleared when a fetched profile is saved. Replies may outlive the dialog, so
 * their handlers hold it through a QPointer.
 */
#include "account/wm_lock_password.h"

#include "account/wm_account_kit.h"
#include "account/wm_secure_textfield_cell.h"
#include "library/wm_groups.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_alpha.h"
#include "store/wm_db_info.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"
#include "ui/themes/wm_colors.h"

#include <QLabel>
#include <QPushButton>

using namespace wm_account;

namespace {

// Key of the local flag: "1" means the held digest may be outdated, so done_click() must fetch the
// profile before comparing.
const QString k_forget = QStringLiteral("forget_folder_password");

// Empty text stays empty instead of becoming the MD5 of an empty string, which is not empty. Set
// mode relies on this: no old password then equals no stored digest.
QString md5_or_empty(const QString &text)
{
    return text.isEmpty() ? QString() : wm_MD5::md5(text);
}

} // namespace

bool wm_lock_password::is_set()
{
    return !wm_UserMgr::shared_mgr()->lock_password_md5().isEmpty();
}

void wm_lock_password::forgot(QWidget *over)
{
    alert(over, QMessageBox::Information, QStringLiteral("reset_folder_password"),
          {QStringLiteral("login_now"), QStringLiteral("cancel")}, [](int index) {
              // Index 0 is "login_now", the first of the two buttons; another index leaves flag
              // and browser alone.
              if (index != 0)
                  return;
              // Stored before the page opens, because nothing here reports when the reset in the
              // browser is finished. The next unlock finds the flag and asks the server.
              wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), k_forget);
              open_web_link(wm_alpha::weblogin_domain() + QStringLiteral("/reset-folder-password"));
          });
}

// ---- set or change ------------------------------------------------------------------------

wm_ChangeLockPasswordViewController::wm_ChangeLockPasswordViewController(QWidget *parent)
    : wm_AccountDialog(parent, QSize(490, wm_lock_password::is_set() ? 320 : 230))
{
    setObjectName(QStringLiteral("change_lock_password"));
    // The base initialiser asks is_set() itself, since m_new_mode is not yet constructed at that
    // point. The mode then stays fixed for the life of the dialog.
    m_new_mode = !wm_lock_password::is_set();
    setWindowTitle(wm_localized(m_new_mode ? QStringLiteral("set_lock_password") : QStringLiteral("modify_password")));
    // These two widgets exist in change mode only, so the other methods test them for null before
    // use.
    if (!m_new_mode) {
        m_old_password_field = add_field(QStringLiteral("old_password"));
        m_password_incorrect_label = add_line(QStringLiteral("password_error3"), true);
    }
    m_new_password_field = add_field(QStringLiteral("set_lock_password"));
    m_verification_password_field = add_field(QStringLiteral("password_again"));
    m_verification_password_field->setFont(wm_system_font(15));
    m_password_hint_label = add_line(QStringLiteral("lock_password_hint"), false);
    m_password_match_label = add_line(QStringLiteral("password_error"), true);
    add_buttons(QStringLiteral("save"));
    theme_changed();
    (m_old_password_field ? m_old_password_field : m_new_password_field)->setFocus();
    // Run once by hand to give the save button its starting state and hide both error lines. The
    // argument is ignored, so the null old field of set mode does no harm.
    text_changed(m_old_password_field);
    place_controls();
}

void wm_ChangeLockPasswordViewController::resizeEvent(QResizeEvent *event)
{
    wm_AccountDialog::resizeEvent(event);
    place_controls();
}

// Lays out a column 450 wide, centred: at width 490 it starts at x = 20. In change mode the fields
// sit at y = 40, 104 and 148, in set mode at 40 and 84.
void wm_ChangeLockPasswordViewController::place_controls()
{
    const int x = int(std::lround((width() - 450) / 2.0));
    int y = 40;
    if (m_old_password_field) {
        m_old_password_field->setGeometry(x, 40, 450, 24);
        m_password_incorrect_label->setFixedWidth(450);
        m_password_incorrect_label->setGeometry(x, 40 + 24 + 10, 450,
                                                error_line_height(m_password_incorrect_label, true));
        // Gives y = 104. The error line starts at 74, so it has 30 pixels before the next field.
        y = 40 + 24 + 40;
    }
    m_new_password_field->setGeometry(x, y, 450, 24);
    m_verification_password_field->setGeometry(x, y + 24 + 20, 450, 24);
    m_password_hint_label->setFixedWidth(450);
    // Measured after the width is fixed, and then used to push the mismatch line down: with y =
    // 104 and a hint 17 high, that line starts at 204.
    const int hh = error_line_height(m_password_hint_label, true);
    m_password_hint_label->setGeometry(x, y + 68 + 10, 450, hh);
    m_password_match_label->setFixedWidth(450);
    m_password_match_label->setGeometry(x, y + 78 + hh + 5, 450, error_line_height(m_password_match_label, true));
    place_buttons();
    place_spinner();
}

// Trims before hashing, as is done for the new password. The result is empty in set mode and also
// when the field holds only blanks.
QString wm_ChangeLockPasswordViewController::old_digest() const
{
    return m_old_password_field ? md5_or_empty(trim(m_old_password_field->text())) : QString();
}

// In set mode the first test compares two empty strings and passes. Should a digest arrive while
// the dialog is open in that mode, the test fails and saving is barred.
bool wm_ChangeLockPasswordViewController::checks_pass() const
{
    const QString n = trim(m_new_password_field->text());
    const QString r = trim(m_verification_password_field->text());
    return old_digest() == wm_UserMgr::shared_mgr()->lock_password_md5() && wm_StringUtils::is_valid_simple_password(n)
           && n == r;
}

void wm_ChangeLockPasswordViewController::text_changed(QWidget *)
{
    const QString n = trim(m_new_password_field->text());
    const QString r = trim(m_verification_password_field->text());
    ok_button()->setEnabled(checks_pass());
    // Stays hidden until the repeat has some text, so typing the first password alone shows no
    // error.
    m_password_match_label->setVisible(!r.isEmpty() && r != n);
    // Looks at the untrimmed text, so an entry of blanks alone counts as a wrong old password,
    // while an untouched field shows nothing.
    if (m_password_incorrect_label)
        m_password_incorrect_label->setVisible(!m_old_password_field->text().isEmpty()
                                               && old_digest() != wm_UserMgr::shared_mgr()->lock_password_md5());
}

void wm_ChangeLockPasswordViewController::save()
{
    // A second call while a request is running is dropped, so two updates cannot overlap.
    if (loading())
        return;
    const QString n = trim(m_new_password_field->text());
    const QString old = old_digest();
    // The alert's callback may run after the dialog has been deleted, hence the guarded pointer.
    auto focus_new = [self = QPointer(this)](int) {
        if (self && self->m_new_password_field)
            self->m_new_password_field->setFocus();
    };
    // Compares the two typed texts with each other and comes before checks_pass(), so reusing the
    // password gets its own message. In set mode old is empty and the test is skipped.
    if (!old.isEmpty() && old == md5_or_empty(n)) {
        alert(this, QMessageBox::Critical, QStringLiteral("same_password"), {QStringLiteral("ok")}, focus_new);
        return;
    }
    // Repeats the condition behind the button, so the rule holds however save() is reached.
    if (!checks_pass())
        return;
    show_loading_view(true);
    // Copied out because the reply may come when the dialog, and its member, no longer exist.
    const bool new_mode = m_new_mode;
    wm_APICaller::shared_caller()->update_lock_password(
        n, [self = QPointer(this), n, new_mode, focus_new](bool ok, qint64 code) {
            wm_Dispatch::main_async([=] {
                if (ok) {
                    // Done before the test of self: the server has already accepted the password,
                    // so the local digest must follow even if the dialog is gone.
                    wm_UserMgr::shared_mgr()->save_lock_password(n);
                } else if (code != 405) {
                    wm_APIScheduler::shared_scheduler()->set_need_sync_username();
                }
                if (!self)
                    return;
                self->show_loading_view(false);
                if (ok) {
                    // Success closes the dialog without a message. Code 405 keeps it open and
                    // returns the focus to the new password; other failures close it after their
                    // alert.
                    self->cancel();
                } else if (code == 405) {
                    alert(self, QMessageBox::Critical, QStringLiteral("password_error3"), {QStringLiteral("ok")},
                          focus_new);
                } else {
                    alert(self, QMessageBox::Critical,
                          new_mode ? QStringLiteral("set_lock_password_err") : QStringLiteral("change_password_err"),
                          {QStringLiteral("ok")}, [self](int) {
                              if (self)
                                  self->cancel();
                          });
                }
            });
        });
}

// ---- unlock ------------------------------------------------------------------------------------

wm_InputUnlockPasswordViewController::wm_InputUnlockPasswordViewController(QWidget *parent)
    : wm_AccountDialog(parent, QSize(490, 140))
{
    setObjectName(QStringLiteral("input_unlock_password"));
    setWindowTitle(wm_localized(QStringLiteral("menu_unlock_folder")));
    m_name_label = new QLabel(wm_localized(QStringLiteral("password")) + QLatin1Char(':'), this);
    m_name_label->setFont(wm_system_font(14));
    // Sizes the label to its text now, because place_controls() derives the field's position and
    // width from it.
    m_name_label->adjustSize();
    m_text_field = add_field(QString());
    m_btn_forgot_password = make_link_button(QStringLiteral("forget_password"), 13, accent_blue(), false, this);
    m_btn_forgot_password->set_mouseover_alpha(0.8);
    m_btn_forgot_password->set_normal_color(Qt::transparent);
    m_btn_forgot_password->set_mouseover_color(Qt::transparent);
    m_btn_forgot_password->sizeToFit();
    connect(m_btn_forgot_password, &wm_Button::clicked, this,
            &wm_InputUnlockPasswordViewController::forgot_lock_password);
    add_buttons(QStringLiteral("menu_unlock_folder"));
    // Called here because a virtual call made in the base constructor would not reach this class's
    // override.
    theme_changed();
    m_text_field->setFocus();
    place_controls();
}

void wm_InputUnlockPasswordViewController::theme_changed()
{
    wm_AccountDialog::theme_changed();
    if (m_name_label)
        m_name_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                        .arg(wm_Colors::shared_color()->editor_text().name()));
}

void wm_InputUnlockPasswordViewController::resizeEvent(QResizeEvent *event)
{
    wm_AccountDialog::resizeEvent(event);
    place_controls();
}

// The field takes the space the translated label leaves. With a label 60 wide and 18 high in a
// window 490 wide, the field starts at x = 105, y = 37 and is 340 wide, ending at 445.
void wm_InputUnlockPasswordViewController::place_controls()
{
    const int s = 20;
    m_name_label->move(s + 20, 40);
    const int fx = m_name_label->geometry().right() + 1 + 5;
    const int fy = int(std::lround(40 + (m_name_label->height() - 24) / 2.0));
    m_text_field->setGeometry(fx, fy, width() - m_name_label->width() - 50 - 2 * s, 24);
    // The buttons go first, since the link below is centred vertically on the OK button.
    place_buttons();
    if (ok_button())
        m_btn_forgot_password->move(m_name_label->x(),
                                    ok_button()->y() + (ok_button()->height() - m_btn_forgot_password->height()) / 2);
    place_spinner();
}

void wm_InputUnlockPasswordViewController::forgot_lock_password()
{
    wm_lock_password::forgot(this);
}

void wm_InputUnlockPasswordViewController::done_click()
{
    if (trim(m_text_field->text()).isEmpty() || loading())
        return;
    // The local comparison is allowed only with a digest at hand and no reset begun; otherwise the
    // profile is fetched.
    const bool stale = wm_DBInfo::shared_db()->load_info(k_forget) == QLatin1String("1");
    if (!stale && wm_lock_password::is_set()) {
        check_password();
        return;
    }
    show_loading_view(true);
    // Locked until the reply, so the text compared afterwards is the text that was submitted.
    m_text_field->setEnabled(false);
    ok_button()->setEnabled(false);
    // Taken before the request is sent and handed to save_profile() with the reply, so the mark
    // dates from the moment of asking.
    const quint64 asked_at = wm_UserMgr::shared_mgr()->change_mark();
    wm_APICaller::shared_caller()->get_user_info([self = QPointer(this), asked_at](bool ok,
                                                                                   const wm_APIUserInfo &info) {
        wm_UserMgr *user = wm_UserMgr::shared_mgr();
        // Only the signed-in user's own profile is taken.
        const bool mine = ok && (user->user_id().isEmpty() || user->user_id() == info.user_id);
        if (mine) {
            user->save_profile(info.name, info.avatar, info.gender, info.unionid_id, info.apple_id, info.email,
                               info.login_type, info.user_id, info.space, info.used_space, info.dir_password,
                               info.ai_privacy, info.mobile, asked_at);
            // Cleared only after a profile was taken. A failed fetch leaves the flag raised, and
            // the next attempt asks the server again.
            wm_DBInfo::shared_db()->save_info(QString(), k_forget);
        }
        wm_Dispatch::main_async([self, mine] {
            // A dialog cancelled but not yet deleted must not go on to unlock folders. The profile
            // has been saved by then in either case.
            if (!self || self->cancelled())
                return;
            self->show_loading_view(false);
            self->m_text_field->setEnabled(true);
            self->ok_button()->setEnabled(true);
            // Without a fresh profile the old digest is not used as a fallback: the attempt ends
            // with an alert.
            if (mine)
                self->check_password();
            else
                self->wrong(QStringLiteral("cannot_verify_password"));
        });
    });
}

// Closes the dialog once the alert is answered, so another try needs a new dialog.
void wm_InputUnlockPasswordViewController::wrong(const QString &key)
{
    alert(this, QMessageBox::Critical, key, {QStringLiteral("ok")}, [self = QPointer(this)](int) {
        if (self)
            self->cancel();
    });
}

void wm_InputUnlockPasswordViewController::check_password()
{
    // The typed text as it stands: blanks around the password make it wrong.
    const QString digest = md5_or_empty(m_text_field->text());
    const QString stored = wm_UserMgr::shared_mgr()->lock_password_md5();
    // An empty stored digest is refused by itself; otherwise it would equal the digest of empty
    // text and open the folders.
    if (stored.isEmpty() || digest != stored) {
        wrong(QStringLiteral("password_error4"));
        return;
    }
    wm_Groups *groups = wm_Groups::shared_groups();
    // Groups in the list that are not locked at this moment are passed over.
    for (const QString &guid : m_group_guids)
        if (groups->group_real_locked(guid))
            groups->unlock_group(guid);
    // The dialog closes from the reload's callback, not before it.
    groups->reload_groups([self = QPointer(this)] {
        if (self)
            self->cancel();
    });
}
