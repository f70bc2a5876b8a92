// wm_Editor: caret tracking and typewriter mode. Least form until the host
// side builds them: the caret is kept visible.
#include "editor/wm_editor.h"

#include <QScrollBar>

double wm_Editor::get_caret_y() const
{
    const wm_Range sel = selected_range();
    if (!sel.is_found())
        return -1;
    return platform_caret_rect().bottom() - visible_rect().top();
}

double wm_Editor::get_out_of_client_y() const
{
    const QRectF caret = platform_caret_rect();
    const QRectF visible = visible_rect();
    if (caret.top() < visible.top())
        return caret.top() - visible.top();
    if (caret.bottom() > visible.bottom())
        return caret.bottom() - visible.bottom();
    return 0;
}

void wm_Editor::scroll_by(double dy)
{
    if (std::abs(dy) < 0.5 || visible_rect().isEmpty())
        return;
    m_no_update_caret_y = true;
    set_scroll_y(visible_y() + dy);
    m_no_update_caret_y = false;
}

void wm_Editor::update_caret_y() {}

void wm_Editor::check_caret_y(bool check_out_of_client)
{
    if (!check_out_of_client || m_disabled_scroll)
        return;
    const double d = get_out_of_client_y();
    if (d != 0)
        scroll_by(d);
}

bool wm_Editor::is_caret_at_first_line() const
{
    return position_vertically(textCursor().position(), true, platform_caret_rect().left()) < 0;
}

bool wm_Editor::is_caret_at_last_line() const
{
    return position_vertically(textCursor().position(), false, platform_caret_rect().left()) < 0;
}
