#include "app/wm_window_facts.h"

#include "services/wm_menu_mgr.h"

void wm_fill_window_state(wm_MenuState &state)
{
    // One reading of the windows and the focus for every caller: the menu
    // manager's, which also asks the focused editor what it can do.
    wm_MenuMgr::shared_mgr()->fill_window_state_from_app(state);
}
