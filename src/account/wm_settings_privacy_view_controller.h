#pragma once

#include "preferences/wm_settings_single_tab_view_controller.h"

#include <QPointer>

#include <QPushButton>
#include "ui/controls/wm_label.h"

// The privacy pane ("pri"): the lock-password row, showing whether a lock
// password is set, with the set/change and forgotten-password buttons.
class wm_SettingsPrivacyViewController : public wm_SettingsSingleTabViewController
{
    Q_OBJECT
public:
    explicit wm_SettingsPrivacyViewController(QWidget *parent = nullptr);

    void update_lock_password();
    void edit_lock_password();
    void forgot_lock_password();

    wm_Label *state_label() const { return m_password_lock_password_label; }
    QPushButton *edit_button() const { return m_btn_edit_password; }
    QPushButton *forgot_button() const { return m_btn_forgot_password; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    QPointer<wm_Label> m_password_lock_label;
    QPointer<wm_Label> m_password_lock_password_label;
    QPointer<QPushButton> m_btn_edit_password;
    QPointer<QPushButton> m_btn_forgot_password;
};
