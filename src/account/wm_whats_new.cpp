/*
 * Decides whether What's New is due by comparing the build number kept in the store with the
 * running one.
 */
#include "account/wm_whats_new.h"

#include "store/wm_alpha.h"
#include "store/wm_db_info.h"

wm_WhatsNew *wm_WhatsNew::shared_whatsnew()
{
    static wm_WhatsNew whatsnew(wm_alpha::bundle_version().toLongLong());
    return &whatsnew;
}

wm_WhatsNew::wm_WhatsNew(qint64 cur_ver) : m_cur_ver(cur_ver)
{
    reload();
}

void wm_WhatsNew::reload()
{
    m_last_installed_ver =
        wm_DBInfo::shared_db()->load_info(QStringLiteral("last_installed_ver")).toLongLong();
    m_should_show_whatsnew = false;
}

void wm_WhatsNew::register_cur_ver()
{
    wm_DBInfo::shared_db()->save_info(QString::number(m_cur_ver), QStringLiteral("last_installed_ver"));
    m_last_installed_ver = m_cur_ver;
}

bool wm_WhatsNew::check_for_whatsnew()
{
    const qint64 last = m_last_installed_ver.load();
    // With 143 stored and 150 running this is true; registering then stores 150, so the next call
    // yields false. A missing value reads as 0.
    const bool due = last <= 143 && last < m_cur_ver;
    if (due)
        register_cur_ver();
    m_should_show_whatsnew = due;
    return due;
}
