#pragma once

#include <functional>

// How the library pane asks the sync scheduler for work. The views raise
// these requests only; by default they go to the shared scheduler, and a test
// (or another host) may install its own.
struct wm_BrowserSyncRequests
{
    std::function<void()> groups_and_sheets;
    std::function<void()> empty_trash;
    std::function<void()> single_sheet;

    // The requests in use.
    static wm_BrowserSyncRequests &current();
    // The scheduler's own.
    static wm_BrowserSyncRequests standard();
};
