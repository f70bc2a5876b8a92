#include "sync/wm_user_mgr.h"

#include "store/wm_db.h"

wm_UserMgr *wm_UserMgr::shared_mgr()
{
    static wm_UserMgr mgr;
    return &mgr;
}

QString wm_UserMgr::token() const
{
    return wm_DB::shared_db()->load_info(QStringLiteral("token"));
}

bool wm_UserMgr::signed_in() const
{
    return !token().isEmpty();
}

QString wm_UserMgr::lock_password_md5() const
{
    return wm_DB::shared_db()->load_info(QStringLiteral("lock_password_md5"));
}
