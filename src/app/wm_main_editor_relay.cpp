/*
 * Hands the editor view's requests to the main view through a guarded pointer, because the relay's
 * lifetime follows its QObject parent and not the main view. Once the main view is gone, requests
 * without a result are dropped. The three that return a bool need a fallback: the empty-list and
 * AI privacy questions answer false, the library visibility question answers true.
 */
#include "app/wm_main_editor_relay.h"

#include "app/wm_main_view.h"

// The parent deletes the relay; the view is only watched, not owned.
wm_MainEditorRelay::wm_MainEditorRelay(wm_MainView *view, QObject *parent) : QObject(parent), m_view(view) {}

void wm_MainEditorRelay::editorview_set_sheet(const QString &sheet_id, const QString &hint, bool locked)
{
    if (m_view)
        m_view->editorview_set_sheet(sheet_id, hint, locked);
}

void wm_MainEditorRelay::editorview_color_changed(const QColor &color)
{
    if (m_view)
        m_view->editorview_color_changed(color);
}

void wm_MainEditorRelay::editorview_got_focus()
{
    if (m_view)
        m_view->editorview_got_focus();
}

bool wm_MainEditorRelay::editorview_current_empty_list()
{
    // The && stops at a null view, so the call on the right is not made and the answer is false.
    return m_view && m_view->editorview_current_empty_list();
}

void wm_MainEditorRelay::editorview_new_sheet()
{
    if (m_view)
        m_view->editorview_new_sheet();
}

bool wm_MainEditorRelay::editorview_libery_visible()
{
    // The test is the reverse of the other two questions. With the view gone, !m_view is true and
    // the right side is skipped, so the answer is true; written with && it would be false.
    return !m_view || m_view->editorview_libery_visible();
}

void wm_MainEditorRelay::editorview_open_mindmap(wm_TextStorage *storage, const QString &para_id,
                                                 quint64 para_location, const QSet<QString> &folded_paras,
                                                 const QSet<QString> &folded_bullets, const QString &edit_para,
                                                 bool ai_limited)
{
    // The storage pointer is passed through without being checked or kept here.
    if (m_view)
        m_view->editorview_open_mindmap(storage, para_id, para_location, folded_paras, folded_bullets, edit_para,
                                        ai_limited);
}

void wm_MainEditorRelay::editorview_edit_table(const QString &table_id, const QString &table_text,
                                               wm_Range para_range, qint64 def_row, qint64 def_col)
{
    // Row and column go on as given, with no range check.
    if (m_view)
        m_view->editorview_edit_table(table_id, table_text, para_range, def_row, def_col);
}

void wm_MainEditorRelay::editorview_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                                        const QSet<QString> &folded_bullets)
{
    if (m_view)
        m_view->editorview_update_folded_paras(storage, folded_paras, folded_bullets);
}

void wm_MainEditorRelay::editorview_inserted_topic(wm_TextStorage *storage, const QString &para_id)
{
    if (m_view)
        m_view->editorview_inserted_topic(storage, para_id);
}

void wm_MainEditorRelay::editorview_show_hide_library()
{
    if (m_view)
        m_view->editorview_show_hide_library();
}

void wm_MainEditorRelay::editorview_show_hide_library(bool show)
{
    // Passing show on selects the bool overload; leaving it out would compile and make the request
    // above instead.
    if (m_view)
        m_view->editorview_show_hide_library(show);
}

void wm_MainEditorRelay::editorview_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty,
                                                   bool enough)
{
    if (m_view)
        m_view->editorview_should_insight(screen_point, at_empty, full_empty, enough);
}

void wm_MainEditorRelay::editorview_freeze(bool freeze)
{
    if (m_view)
        m_view->editorview_freeze(freeze);
}

void wm_MainEditorRelay::editorview_insert_image()
{
    if (m_view)
        m_view->editorview_insert_image();
}

void wm_MainEditorRelay::editorview_insert_footnote()
{
    if (m_view)
        m_view->editorview_insert_footnote();
}

void wm_MainEditorRelay::editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key)
{
    if (m_view)
        m_view->editorview_ai_continue(point, editor_width, ai_key);
}

bool wm_MainEditorRelay::editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task)
{
    // A missing main view answers false, the same as a refusal, so the caller gets no go-ahead
    // from a window that is gone.
    return m_view && m_view->editorview_check_ai_privacy(ai_type, proceed_ai_task);
}

void wm_MainEditorRelay::editorview_ai_do(const QString &key)
{
    // The key is not checked here; an empty one is forwarded too.
    if (m_view)
        m_view->editorview_ai_do(key);
}
