/*
 * Fills the lock-password row of the settings pane and keeps it in step with the stored state.
 * Loading the view creates the controls, then update_lock_password() reads
 * wm_lock_password::is_set(), sets texts and sizes, and ends in the layout pass. The same refresh
 * runs on each lock-password notification, so the two button handlers only start their action and
 * leave the row alone.
 */
#include "account/wm_settings_privacy_view_controller.h"

#include "account/wm_account_kit.h"
#include "account/wm_lock_password.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "sync/wm_sync_notifications.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QPushButton>

wm_SettingsPrivacyViewController::wm_SettingsPrivacyViewController(QWidget *parent)
    : wm_SettingsSingleTabViewController(parent)
{
}

void wm_SettingsPrivacyViewController::_view_did_load()
{
    m_password_lock_label = new wm_Label(this);
    m_password_lock_label->setFont(wm_system_font(14));
    m_password_lock_label->setString(wm_localized(QStringLiteral("lock_folder")) + QLatin1Char(':'));
    m_password_lock_label->sizeToFit();
    m_password_lock_password_label = new wm_Label(this);
    m_password_lock_password_label->setFont(wm_system_font(14));
    m_btn_edit_password = new QPushButton(this);
    m_btn_edit_password->setObjectName(QStringLiteral("edit_lock_password"));
    connect(m_btn_edit_password, &QPushButton::clicked, this, &wm_SettingsPrivacyViewController::edit_lock_password);
    m_btn_forgot_password = new QPushButton(wm_localized(QStringLiteral("forget_password")), this);
    m_btn_forgot_password->resize(m_btn_forgot_password->sizeHint().width() + 20, 25);
    connect(m_btn_forgot_password, &QPushButton::clicked, this,
            &wm_SettingsPrivacyViewController::forgot_lock_password);
    update_lock_password();
    // Neither button handler refreshes the row, so without this observer it would go on showing
    // the state read at load time.
    wm_NotificationCenter::shared_center()->add_observer(this, WM_LOCKPASSWORD_CHANGED_NOTIFICATION,
                                                         [this](const wm_Notification &) { update_lock_password(); });
    _theme_changed();
}

void wm_SettingsPrivacyViewController::_theme_changed()
{
    // Until _view_did_load() has run there are no labels to colour, and the pointers are null.
    if (!m_password_lock_label)
        return;
    wm_Colors *c = wm_Colors::shared_color();
    m_password_lock_label->setTextColor(c->text());
    m_password_lock_password_label->setTextColor(c->gray_text());
}

void wm_SettingsPrivacyViewController::update_lock_password()
{
    const bool set = wm_lock_password::is_set();
    // The number of bullets is fixed at eight and says nothing about the password's length.
    m_password_lock_password_label->setString(set ? QString(8, QChar(0x2022)) : wm_localized(QStringLiteral("notset")));
    m_btn_edit_password->setText(
        wm_localized(set ? QStringLiteral("modify_password") : QStringLiteral("set_lock_password")) + QStringLiteral("..."));
    m_btn_forgot_password->setVisible(set);
    // The new texts have new widths, so label and button are resized before _place_controls(),
    // which positions them from those widths.
    m_password_lock_password_label->sizeToFit();
    m_btn_edit_password->resize(m_btn_edit_password->sizeHint().width() + 20, 25);
    _place_controls();
}

void wm_SettingsPrivacyViewController::_place_controls()
{
    if (!m_password_lock_label)
        return;
    const int W = width();
    const double ratio = wm_localized(QStringLiteral("lang")) == QLatin1String("eng") ? 2.8 : 2.4;
    // The caption ends 2 pixels left of the split and the state begins 2 right of it. With W = 480
    // and ratio 2.4 the split is 200, so they meet at 198 and 202.
    const int split = int(std::lround(W / ratio));
    m_password_lock_label->move(split - m_password_lock_label->width() - 2, 35);
    m_password_lock_password_label->move(split + 2, 35);
    // Centres the 25-pixel buttons on the caption: a height of 17 gives 35 + (17 - 25) / 2 = 31.
    const int y = 35 + (m_password_lock_label->height() - 25) / 2;
    if (m_btn_forgot_password->isVisible()) {
        m_btn_forgot_password->move(W - m_btn_forgot_password->width() - 20, y);
        m_btn_edit_password->move(m_btn_forgot_password->x() - 5 - m_btn_edit_password->width(), y);
    } else {
        m_btn_edit_password->move(W - m_btn_edit_password->width() - 20, y);
    }
}

void wm_SettingsPrivacyViewController::edit_lock_password()
{
    // show() returns at once, so nothing here waits for a result; the dialog frees itself when
    // closed.
    auto *dialog = new wm_ChangeLockPasswordViewController(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
}

void wm_SettingsPrivacyViewController::forgot_lock_password()
{
    wm_lock_password::forgot(this);
}
