/*
 * Takes the old password and the new one twice, and sends them once they pass the local tests.
 * Each edit reaches text_changed(), which shows or hides the mismatch line and sets the save
 * button from save_enabled(). save() applies the same test again, then change_password() sends the
 * request and handles the reply. The dialog frame, buttons and spinner come from wm_AccountDialog.
 */
#include "account/wm_edit_password_view_controller.h"

#include "account/wm_account_kit.h"
#include "account/wm_secure_textfield_cell.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "ui/controls/wm_base_view.h"

#include <QLabel>
#include <QPushButton>

using namespace wm_account;

wm_EditPasswordViewController::wm_EditPasswordViewController(QWidget *parent)
    : wm_AccountDialog(parent, QSize(490, 320))
{
    setObjectName(QStringLiteral("edit_password"));
    setWindowTitle(wm_localized(QStringLiteral("modify_password")));
    m_old_password_field = add_field(QStringLiteral("old_password"));
    m_new_password_field = add_field(QStringLiteral("set_password"));
    m_verification_password_field = add_field(QStringLiteral("password_again"));
    m_verification_password_field->setFont(wm_system_font(15));
    m_password_hint_label = add_line(QStringLiteral("password_error2"), false);
    m_password_match_label = add_line(QStringLiteral("password_error"), true);
    add_buttons(QStringLiteral("save"));
    theme_changed();
    m_old_password_field->setFocus();
    // Run once by hand to set the starting state: empty fields hide the mismatch line and disable
    // saving. It uses the labels and the button, so they must exist first.
    text_changed(m_old_password_field);
    place_controls();
}

void wm_EditPasswordViewController::resizeEvent(QResizeEvent *event)
{
    wm_AccountDialog::resizeEvent(event);
    place_controls();
}

// The numbers are running sums: 40 + 24 + 40 = 104, 104 + 24 + 20 = 148 and 148 + 24 + 10 = 182.
// The mismatch line starts 5 below the hint, so with a hint 16 high it is at 203.
void wm_EditPasswordViewController::place_controls()
{
    const int x = int(std::lround((width() - 450) / 2.0));
    m_old_password_field->setGeometry(x, 40, 450, 24);
    m_new_password_field->setGeometry(x, 40 + 24 + 40, 450, 24);
    m_verification_password_field->setGeometry(x, 104 + 24 + 20, 450, 24);
    m_password_hint_label->setFixedWidth(450);
    const int hh = error_line_height(m_password_hint_label, true);
    m_password_hint_label->setGeometry(x, 148 + 24 + 10, 450, hh);
    m_password_match_label->setFixedWidth(450);
    m_password_match_label->setGeometry(x, 182 + hh + 5, 450, error_line_height(m_password_match_label, true));
    place_buttons();
    place_spinner();
}

// Lengths are taken after trimming. A new password of 7 characters keeps saving off even when it
// is repeated exactly.
bool wm_EditPasswordViewController::save_enabled() const
{
    const QString o = trim(m_old_password_field->text());
    const QString n = trim(m_new_password_field->text());
    const QString r = trim(m_verification_password_field->text());
    return o.size() >= 8 && n.size() >= 8 && r.size() >= 8 && n == r && wm_StringUtils::is_valid_password(n);
}

void wm_EditPasswordViewController::text_changed(QWidget *)
{
    const QString n = trim(m_new_password_field->text());
    const QString r = trim(m_verification_password_field->text());
    m_password_match_label->setVisible(!n.isEmpty() && !r.isEmpty() && n != r);
    ok_button()->setEnabled(save_enabled());
}

void wm_EditPasswordViewController::save()
{
    // The loading test stops a second request while the first is running.
    if (!save_enabled() || loading())
        return;
    const QString o = trim(m_old_password_field->text());
    const QString n = trim(m_new_password_field->text());
    // Tested here and not in save_enabled(), so the user gets a message instead of a button that
    // stays disabled without a reason.
    if (o == n) {
        failed(QStringLiteral("same_password"));
        return;
    }
    change_password(o, n);
}

void wm_EditPasswordViewController::failed(const QString &key)
{
    alert(this, QMessageBox::Critical, key, {QStringLiteral("ok")}, [self = QPointer(this)](int) {
        if (self && self->m_new_password_field)
            self->m_new_password_field->setFocus();
    });
}

void wm_EditPasswordViewController::change_password(const QString &old_password, const QString &new_password)
{
    show_loading_view(true);
    wm_APICaller::shared_caller()->change_password(
        old_password, new_password, [self = QPointer(this)](bool ok, qint64 code) {
            wm_Dispatch::main_async([self, ok, code] {
                if (!self)
                    return;
                self->show_loading_view(false);
                if (ok) {
                    wm_NotificationCenter::shared_center()->post(
                        QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION"), self,
                        {{QStringLiteral("clean_data"), false}, {QStringLiteral("from_changepassword"), true}});
                    self->cancel();
                    return;
                }
                // A cancelled dialog stays silent about a failure. Success is handled above this
                // test, because the password has changed on the server even if the user cancelled.
                if (self->cancelled())
                    return;
                self->failed(code == 400 ? QStringLiteral("password_error3") : QStringLiteral("change_password_err"));
            });
        });
}
