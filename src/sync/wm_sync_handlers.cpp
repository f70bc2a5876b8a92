/*
 * Keeps one shared set of handlers that install() hands over whole and current() returns by value.
 */
#include "sync/wm_sync_handlers.h"

#include "platform/wm_installed.h"

namespace {

wm_Installed<wm_SyncHandlers> g_handlers;

} // namespace

void wm_SyncHandlers::install(wm_SyncHandlers handlers)
{
    g_handlers.set(std::move(handlers));
}

wm_SyncHandlers wm_SyncHandlers::current()
{
    return g_handlers.get();
}
