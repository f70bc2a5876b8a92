#pragma once

#include <QString>

// A text the user wrote (a sheet title, a heading, a group or site name) as
// the label of a menu item or a button: Qt takes a single "&" there as the
// mark of the access key and drops it, so "Tea & Cake" showed as "Tea _Cake".
// Each "&" is doubled to show as itself.
QString wm_menu_text(const QString &user_text);
