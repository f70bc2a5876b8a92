// wm_Editor: automatic closing of markup. Least form until the host side
// builds it: nothing is inserted and no provisional text is found.
#include "editor/wm_editor.h"

void wm_Editor::check_auto_inserting_markup() {}

wm_Range wm_Editor::check_and_determine_not_determined_text(qsizetype pos)
{
    Q_UNUSED(pos);
    return wm_Range::none();
}

bool wm_Editor::check_and_remove_not_determined_text(qsizetype pos)
{
    Q_UNUSED(pos);
    return false;
}
