// wm_Editor: caret tracking and typewriter mode. In typewriter mode the
// caret's line keeps its height in the window: after every edit, key press
// or command the text scrolls by as much as the caret moved. The height is
// taken again when the user scrolls or places the caret with the mouse.
#include "editor/wm_editor.h"

#include "format/wm_markdown_renderer.h"
#include "format/wm_text_storage.h"
#include "platform/wm_delayed_perform.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"

#include <QApplication>
#include <QWheelEvent>

#include <cmath>

namespace {
bool typewriter_mode()
{
    return wm_Options::shared_options()->typewriter_mode();
}
} // namespace

qsizetype wm_Editor::caret_position() const
{
    // The moving end of the selection: the end of one made forwards, the
    // start of one extended backwards (Shift-Left).
    return textCursor().position();
}

double wm_Editor::caret_line_bottom() const
{
    const wm_Range sel = selected_range();
    const qsizetype c = selected_attachment(sel) ? sel.location : caret_position();
    const QRectF r = rect_for_range(wm_Range(c, 0));
    return r.isNull() ? std::nan("") : r.bottom();
}

double wm_Editor::get_caret_y() const
{
    if (!storage() || !selected_range().is_found())
        return -1;
    return caret_line_bottom() - visible_rect().top();
}

double wm_Editor::get_caret_y(wm_Range range) const
{
    const QRectF r = rect_for_range(range);
    if (r.isNull())
        return std::nan("");
    return r.bottom() - visible_rect().top();
}

void wm_Editor::scroll_by(double dy)
{
    const QRectF V = visible_rect();
    if (std::abs(dy) < 0.5 || V.isEmpty())
        return;
    const double max_y = std::max(0.0, content_height() - V.height());
    const double y = std::clamp(V.top() + dy, 0.0, max_y);
    m_no_update_caret_y = true;
    set_scroll_y(y);
    m_no_update_caret_y = false;
}

void wm_Editor::lay_out_view_ending_at_caret() const
{
    // The paragraphs the view will show are laid out first: their estimated
    // heights (a long paste's, those wrapping in a narrow window) fell
    // short, and the caret went on down below the view as soon as they were
    // painted. So are those the overlay pass reads above the view (two
    // insets): laid out by the pass after the scroll, they moved the caret
    // down again and a second scroll, with a second pass, followed.
    storage()->layout_manager()->ensure_layout_above(int(caret_position()),
                                                     visible_rect().height() + 2 * m_inset.height());
}

double wm_Editor::get_out_of_client_y() const
{
    const QRectF V = visible_rect();
    if (V.isEmpty() || !selected_range().is_found() || storage()->layout_manager()->caret_unasked())
        return 0;
    double b = caret_line_bottom();
    if (std::isnan(b) || b < 0)
        return 0;
    if (b > V.bottom()) {
        lay_out_view_ending_at_caret();
        b = caret_line_bottom();
    }
    if (b < V.top())
        return b - V.top() - wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    if (b > V.bottom())
        return b - V.bottom();
    return 0;
}

bool wm_Editor::is_caret_at_first_line() const
{
    const wm_Range sel = selected_range();
    if (!sel.is_found() || storage()->length() == 0)
        return true;
    const double b = rect_for_range(wm_Range(sel.location, 0)).bottom();
    if (b < 0)
        return false;
    const double f = rect_for_range(wm_Range(0, 0)).bottom();
    return f >= 0 && b <= f + 0.5;
}

bool wm_Editor::is_caret_at_last_line() const
{
    const wm_Range sel = selected_range();
    const qsizetype N = storage()->length();
    if (!sel.is_found() || N == 0)
        return true;
    const double b = rect_for_range(wm_Range(sel.location, 0)).bottom();
    if (b < 0)
        return false;
    const double l = rect_for_range(wm_Range(N - 1, 0)).bottom();
    return l >= 0 && b >= l - 0.5;
}

void wm_Editor::update_caret_y()
{
    if (typewriter_mode())
        m_last_caret_y = get_caret_y();
}

void wm_Editor::schedule_update_caret_y()
{
    // Taken again now and as the layout settles (images arriving, a wrap
    // re-done): the last of the three wins.
    update_caret_y();
    for (wm_DelayedPerform *&t : m_caret_y_timers)
        if (!t)
            t = new wm_DelayedPerform(this);
    m_caret_y_timers[0]->arm(50, [this] { update_caret_y(); });
    m_caret_y_timers[1]->arm(100, [this] { update_caret_y(); });
    m_caret_y_timers[2]->arm(250, [this] { update_caret_y(); });
}

void wm_Editor::check_caret_y(bool check_out_of_client)
{
    // A long paste's caret waits for its paragraph's lines (see
    // end_written_text): followed now, it would lay out all of them at once.
    if (m_disabled_scroll || (storage() && storage()->layout_manager()->caret_unasked()))
        return;
    if (!typewriter_mode()) {
        // Outside typewriter mode only what the platform's text view does:
        // the caret's line is brought into view after a change.
        if (check_out_of_client) {
            const double d = get_out_of_client_y();
            if (d != 0)
                scroll_by(d);
        }
        return;
    }
    const double y = get_caret_y();
    if (!std::isnan(y) && !std::isnan(m_last_caret_y) && y != m_last_caret_y)
        scroll_by(y - m_last_caret_y);
    if (check_out_of_client) {
        const double d = get_out_of_client_y();
        if (d != 0) {
            scroll_by(d);
            m_last_caret_y = get_caret_y();
        }
    }
}

void wm_Editor::close_caret_popups()
{
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // The AI panel takes the keyboard from the editor when it opens: the
    // popup the focus went into stays.
    QWidget *key = QApplication::activeWindow();
    for (QObject *vc : {navi->cur_insight_vc<QObject>(), navi->cur_ai_vc<QObject>()})
        if (QWidget *w = vc ? wm_NaviMgr::window_of(vc) : nullptr; w && w != key)
            w->close();
}

void wm_Editor::wheelEvent(QWheelEvent *event)
{
    // The wheel moves the text away from the open popover's object: what
    // was typed into it is kept, as when the end of the scroll closes it.
    apply_and_close_edit_attachment_popover();
    close_caret_popups();
    const wm_SwipeTracker::Result swipe = m_swipe.feed(event);
    if (swipe.show_library)
        if (auto *d = action_delegate())
            d->editor_show_hide_library(*swipe.show_library);
    if (!swipe.pass_on) {
        event->accept();
        return;
    }
    wm_TextView::wheelEvent(event);
    if (typewriter_mode())
        schedule_update_caret_y();
}
