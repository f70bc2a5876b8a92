/*
 * Doubles ampersands in a copy: "Tea & Cake" becomes "Tea && Cake".
 */
#include "platform/wm_menu_text.h"

QString wm_menu_text(const QString &user_text)
{
    return QString(user_text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
