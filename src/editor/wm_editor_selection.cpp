// wm_Editor: selection rules. Least form until the host side builds them:
// the proposed range stands.
#include "editor/wm_editor.h"

wm_Range wm_Editor::text_view_will_change_selection(wm_Range old_range, wm_Range new_range)
{
    // Least form: a caret does not rest inside hidden syntax; it steps to
    // the run's end, or to its start when it moved one step left.
    wm_Range r = new_range;
    if (!m_force_selecting && r.is_found() && r.length == 0) {
        wm_Range run;
        if (is_hidden_position(r.location, &run) && run.location < r.location)
            r.location = old_range.location - r.location == 1 || m_press_arrow == -2 ? run.location : run.end();
        else if (is_hidden_position(r.location, &run) && old_range.location - r.location != 1)
            r.location = run.end();
        // Nor inside folded text: back to the last shown position before it.
        while (r.location > 0 && is_folded_position(r.location))
            --r.location;
    }
    m_press_arrow = 0;
    m_press_arrow_with_shift = 0;
    return r;
}

void wm_Editor::text_view_did_change_selection()
{
    viewport()->update();
}

void wm_Editor::platform_selection_changed(wm_Range old_range)
{
    const wm_Range proposed = selected_range();
    const wm_Range filtered = text_view_will_change_selection(old_range, proposed);
    if (filtered != proposed)
        set_selected_range(filtered);
    text_view_did_change_selection();
}

void wm_Editor::update_statistics_for_sel() {}

void wm_Editor::update_touchbar_mindmap_button_status(wm_Range range)
{
    Q_UNUSED(range);
}

void wm_Editor::_check_selected_full_unorder_list_para(bool include_next_marker, bool expand_to_left)
{
    Q_UNUSED(include_next_marker);
    Q_UNUSED(expand_to_left);
}
