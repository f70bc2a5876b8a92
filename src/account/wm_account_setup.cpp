/*
 * Keeps the account screens apart from the code that opens them: functions are handed over, so a
 * screen is built when its function runs, not here. Pane functions return a widget without a
 * parent; dialog functions build, show and return their window.
 */
#include "account/wm_account_setup.h"

#include "account/wm_account_kit.h"
#include "account/wm_bind_phone_number_view_controller.h"
#include "account/wm_settings_account_view_controller.h"
#include "account/wm_settings_privacy_view_controller.h"
#include "preferences/wm_settings_view_controller.h"

void wm_account_install()
{
    wm_SettingsViewController::register_pane(QStringLiteral("acc"), QStringLiteral("settings_account"),
                                             [] { return new wm_SettingsAccountViewController; });
    wm_SettingsViewController::register_pane(QStringLiteral("pri"), QStringLiteral("settings_privacy"),
                                             [] { return new wm_SettingsPrivacyViewController; });
    wm_account::register_dialog(QStringLiteral("change_phone"), [](QWidget *parent) -> QWidget * {
        auto *w = new wm_BindPhoneNumberViewController(parent);
        w->setAttribute(Qt::WA_DeleteOnClose);
        // Set before show_window(), so the window opens with the change title and turns down the
        // number already bound.
        w->set_change_phone(true);
        w->show_window(parent);
        return w;
    });
    wm_account::register_dialog(QStringLiteral("confirm"), [](QWidget *parent) -> QWidget * {
        auto *w = new wm_DeleteAccountViewController(parent);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show_window(parent);
        return w;
    });
}
