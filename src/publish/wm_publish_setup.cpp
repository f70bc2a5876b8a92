/*
 * Gives the preferences a factory, not a finished pane: each run of the lambda makes a new pane
 * object.
 */
#include "publish/wm_publish_setup.h"

#include "preferences/wm_settings_view_controller.h"
#include "publish/wm_settings_publish_view_controller.h"

void wm_publish_install()
{
    wm_SettingsViewController::register_pane(QStringLiteral("pub"), QStringLiteral("share"),
                                             [] { return new wm_SettingsPublishViewController; });
}
