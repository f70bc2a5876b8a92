#pragma once

#include <QString>

// The program's user-visible texts by key, from resources/strings/<lang>.json
// (chosen by the system locale, English otherwise). A missing key shows the key.
QString wm_localized(const QString &key);
