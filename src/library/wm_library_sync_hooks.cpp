/*
 * Holds one shared set of sync callbacks; the query and the nudge fetch it afresh and run their
 * callback on the calling thread.
 */
#include "library/wm_library_sync_hooks.h"

#include "platform/wm_installed.h"

namespace {

wm_Installed<wm_LibrarySyncHooks> g_hooks;

} // namespace

void wm_LibrarySyncHooks::install(wm_LibrarySyncHooks hooks)
{
    g_hooks.set(std::move(hooks));
}

wm_LibrarySyncHooks wm_LibrarySyncHooks::current()
{
    return g_hooks.get();
}

bool wm_LibrarySyncHooks::is_signed_in()
{
    const auto signed_in = current().signed_in;
    return signed_in && signed_in();
}

void wm_LibrarySyncHooks::ask_sync_single_sheet()
{
    // Calling an empty std::function throws, hence the test first.
    if (const auto nudge = current().need_sync_single_sheet)
        nudge();
}
