#pragma once

#include <QString>

// Posted on the GUI thread when the application is about to quit, before the
// event loop ends (no user-info). Whoever holds unsaved state or changed files
// on behalf of the user (the shown sheet, external sheets' archive files)
// settles it here: after this nothing runs on the event loop any more.
inline const QString WM_APP_WILL_TERMINATE_NOTIFICATION =
    QStringLiteral("WM_APP_WILL_TERMINATE_NOTIFICATION");
