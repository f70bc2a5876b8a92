#include "sync/wm_api_scheduler.h"

wm_APIScheduler *wm_APIScheduler::shared_scheduler()
{
    static wm_APIScheduler *scheduler = new wm_APIScheduler();
    return scheduler;
}

void wm_APIScheduler::set_need_sync_single_sheet()
{
    m_need_sync_single_sheet = true;
    ++m_single_sheet_requests;
}

void wm_APIScheduler::set_need_sync_groups_and_sheets()
{
    m_need_sync_groups_and_sheets = true;
    ++m_groups_and_sheets_requests;
}

void wm_APIScheduler::set_need_sync_empty_trash()
{
    m_need_sync_empty_trash = true;
    ++m_empty_trash_requests;
}

void wm_APIScheduler::set_should_terminate(std::function<void()> block)
{
    m_should_terminate.store(true);
    if (block)
        block();
}

void wm_APIScheduler::reset()
{
    m_need_sync_single_sheet.store(false);
    m_need_sync_groups_and_sheets.store(false);
    m_need_sync_empty_trash.store(false);
    m_need_sync_username.store(false);
    m_need_sync_settings.store(false);
}
