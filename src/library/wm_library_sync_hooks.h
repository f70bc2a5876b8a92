#pragma once

#include <functional>

// What the library asks of the sync client above it: whether a user is
// signed in (server lists are merged only then) and a nudge that sheets wait
// for their content. The shell installs them at start (wm_app_wiring); until
// then nobody counts as signed in and the nudges go nowhere.
struct wm_LibrarySyncHooks
{
    std::function<bool()> signed_in;
    std::function<void()> need_sync_single_sheet;

    // Any thread; installed once at start, before the library is used.
    static void install(wm_LibrarySyncHooks hooks);
    static wm_LibrarySyncHooks current();

    // The installed answers, false and nothing without them.
    static bool is_signed_in();
    static void ask_sync_single_sheet();
};
