#include "publish/wm_publishing_accounts.h"

#include "platform/wm_dispatch.h"
#include "store/wm_db_publishing_accounts.h"

wm_PublishingAccounts *wm_PublishingAccounts::shared_publishing_accounts()
{
    static wm_PublishingAccounts *accounts = new wm_PublishingAccounts();
    return accounts;
}

void wm_PublishingAccounts::reload()
{
    wm_Dispatch::main_async([this] { reload_now(); });
}

void wm_PublishingAccounts::reload_now()
{
    m_accounts = wm_DBPublishingAccounts::shared_db()->load_publishing_accounts();
}
