/*
 * Routes three kinds of sync request through replaceable callbacks, which by default call the
 * shared scheduler.
 */
#include "browser/wm_browser_sync.h"

#include "sync/wm_api_scheduler.h"

wm_BrowserSyncRequests wm_BrowserSyncRequests::standard()
{
    wm_BrowserSyncRequests r;
    r.groups_and_sheets = [] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); };
    r.empty_trash = [] { wm_APIScheduler::shared_scheduler()->set_need_sync_empty_trash(); };
    r.single_sheet = [] { wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet(); };
    return r;
}

// Returns a reference to one static object, so replacing a callback affects later callers
// everywhere.
wm_BrowserSyncRequests &wm_BrowserSyncRequests::current()
{
    static wm_BrowserSyncRequests requests = standard();
    return requests;
}
