#pragma once

#include <QString>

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

private:
    wm_UserMgr() = default;
};
