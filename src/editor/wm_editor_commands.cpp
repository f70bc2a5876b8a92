// wm_Editor: indentation and history commands. Least form until the host
// side builds the markup commands around them.
#include "editor/wm_editor.h"

#include "format/wm_text_storage.h"

bool wm_Editor::can_inc_indent() const
{
    return m_sheet && selection_in_single_ulist() &&
           get_current_para_id(selected_range().location).endsWith(QLatin1String("unorderlist"));
}

bool wm_Editor::can_dec_indent() const
{
    return m_sheet && storage()->length() > 0 && selection_in_single_ulist() &&
           get_current_para_level(selected_range().location) > 0;
}

void wm_Editor::inc_indent()
{
    if (can_inc_indent())
        inc_unorder_list_level();
}

void wm_Editor::dec_indent()
{
    if (can_dec_indent())
        dec_unorder_list_level(false, false);
}

void wm_Editor::undo()
{
    m_undo_mgr->undo();
}

void wm_Editor::redo()
{
    m_undo_mgr->redo();
}
