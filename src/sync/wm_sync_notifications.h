#pragma once

#include <QString>

// Notifications of the sign-in state and of the sync client. Posted on the
// main queue; the user-info keys are named beside each.

// {"clean_data": bool, "from_changepassword": bool}: the session ended.
inline const QString WM_INVALID_TOKEN_NOTIFICATION = QStringLiteral("WM_INVALID_TOKEN_NOTIFICATION");
inline const QString WM_LOGIN_SUCC_NOTIFICATION = QStringLiteral("WM_LOGIN_SUCC_NOTIFICATION");
inline const QString WM_DELETE_ACCOUNT_NOTIFICATION = QStringLiteral("WM_DELETE_ACCOUNT_NOTIFICATION");
// The profile changed (name, space, …); observers ask the user manager again.
inline const QString WM_USERNAME_CHANGED_NOTIFICATION = QStringLiteral("WM_USERNAME_CHANGED_NOTIFICATION");
inline const QString WM_AVATER_CHANGED_NOTIFICATION = QStringLiteral("WM_AVATER_CHANGED_NOTIFICATION");
inline const QString WM_CHANGE_PHONE_NOTIFICATION = QStringLiteral("WM_CHANGE_PHONE_NOTIFICATION");
inline const QString WM_LOCKPASSWORD_CHANGED_NOTIFICATION = QStringLiteral("WM_LOCKPASSWORD_CHANGED_NOTIFICATION");

// The sync scheduler's progress and results.
inline const QString WM_UPLOADING_START_NOTIFICATION = QStringLiteral("WM_UPLOADING_START_NOTIFICATION");
inline const QString WM_UPLOADING_END_NOTIFICATION = QStringLiteral("WM_UPLOADING_END_NOTIFICATION");
inline const QString WM_DOWNLOADING_START_NOTIFICATION = QStringLiteral("WM_DOWNLOADING_START_NOTIFICATION");
inline const QString WM_DOWNLOADING_END_NOTIFICATION = QStringLiteral("WM_DOWNLOADING_END_NOTIFICATION");
inline const QString WM_SYNC_RESULT_UPDATED = QStringLiteral("WM_SYNC_RESULT_UPDATED");
// {"guid"}: the server refused the sheet as too big.
inline const QString WM_SHEET_TOO_BIG = QStringLiteral("WM_SHEET_TOO_BIG");
inline const QString WM_UPLOAD_LIMITED = QStringLiteral("WM_UPLOAD_LIMITED");
// A new server notice was stored.
inline const QString WM_NEWMSG_NOTIFICATION = QStringLiteral("WM_NEWMSG_NOTIFICATION");
