// wm_Editor: the undo hooks. Least form until the host side builds them:
// only the typewriter correction runs.
#include "editor/wm_editor.h"

void wm_Editor::undo_manager_before_undo_with_action_name(const QString &name)
{
    Q_UNUSED(name);
}

void wm_Editor::undo_manager_after_undo_with_action_name(const QString &name)
{
    Q_UNUSED(name);
    check_caret_y();
}

void wm_Editor::undo_manager_before_redo_with_action_name(const QString &name)
{
    Q_UNUSED(name);
}

void wm_Editor::undo_manager_after_redo_with_action_name(const QString &name)
{
    Q_UNUSED(name);
    check_caret_y();
}
