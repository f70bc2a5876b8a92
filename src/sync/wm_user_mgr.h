#pragma once

#include <QString>

// Posted (async, no object) after the lock password changed.
inline const QString WM_LOCKPASSWORD_CHANGED_NOTIFICATION = QStringLiteral("WM_LOCKPASSWORD_CHANGED_NOTIFICATION");

// The signed-in user. For now only the session token's presence; the profile,
// device id and the rest join with the sync client.
class wm_UserMgr
{
public:
    static wm_UserMgr *shared_mgr();

    // The stored session token (info key "token"); empty while signed out.
    QString token() const;
    // YES while the stored token is present and not empty.
    bool signed_in() const;
    // The lower-case hexadecimal MD5 of the lock password of locked groups
    // (info key "lock_password_md5"); empty while none is set.
    QString lock_password_md5() const;

private:
    wm_UserMgr() = default;
};
