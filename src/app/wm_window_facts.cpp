#include "app/wm_window_facts.h"

#include "browser/wm_sheets_view.h"
#include "editor/wm_editor.h"
#include "library/wm_sheet.h"
#include "services/wm_menu_mgr.h"

void wm_fill_window_state(wm_MenuState &state)
{
    // One reading of the windows and the focus for every caller: the menu
    // manager's, which also asks the focused editor what it can do.
    wm_MenuMgr::shared_mgr()->fill_window_state_from_app(state);
}

bool wm_window_shows_library(const QWidget *window)
{
    const auto *list = window ? window->findChild<wm_SheetsView *>() : nullptr;
    if (!list || !list->loaded())
        return false;
    const QStringList selected = list->selected_guids();
    if (selected.size() != 1)
        return true;
    const auto *editor = window->findChild<wm_Editor *>();
    return editor && editor->isVisible() && editor->sheet() && editor->sheet()->guid() == selected.first();
}
