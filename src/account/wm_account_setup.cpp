#include "account/wm_account_setup.h"

#include "account/wm_settings_account_view_controller.h"
#include "account/wm_settings_privacy_view_controller.h"
#include "preferences/wm_settings_view_controller.h"

void wm_account_install()
{
    wm_SettingsViewController::register_pane(QStringLiteral("acc"), QStringLiteral("settings_account"),
                                             [] { return new wm_SettingsAccountViewController; });
    wm_SettingsViewController::register_pane(QStringLiteral("pri"), QStringLiteral("settings_privacy"),
                                             [] { return new wm_SettingsPrivacyViewController; });
}
