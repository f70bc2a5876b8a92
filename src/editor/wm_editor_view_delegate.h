#pragma once

#include "platform/wm_range.h"

#include <QColor>
#include <QPointF>
#include <QSet>
#include <QString>

class wm_TextStorage;

// What the editor host view (wm_EditorView) asks of its owner: the main view
// in the main window, a sheet window's controller elsewhere. The host holds
// it weakly and skips every call when there is none. Every call has a
// default that does nothing (or answers NO), so an owner answers what it
// serves and a test's recording fake what it records.
class wm_EditorViewDelegate
{
public:
    virtual ~wm_EditorViewDelegate() = default;

    // ---- the pane ----------------------------------------------------------
    // What the pane shows after a selection: the sheet's guid ("" for none
    // or several, "muse" for the muse panel), the hint on show ("" when
    // hidden) and whether the lock image shows.
    virtual void editorview_set_sheet(const QString &sheet_id, const QString &hint, bool locked) {}
    // The editor's background changed (the main view recolours its divider).
    virtual void editorview_color_changed(const QColor &color) {}
    virtual void editorview_got_focus() {}
    // Whether the sheets list shows no sheet (the new-sheet button acts only then).
    virtual bool editorview_current_empty_list() { return false; }
    virtual void editorview_new_sheet() {}
    // Whether the library pane is shown (the text column moves right of a
    // hidden pane's button).
    virtual bool editorview_libery_visible() { return true; }

    // ---- relays of the editor's requests ------------------------------------
    // edit_para: the paragraph whose node opens in edit mode ("" for none).
    virtual void editorview_open_mindmap(wm_TextStorage *storage, const QString &para_id, quint64 para_location,
                                         const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                         const QString &edit_para, bool ai_limited)
    {
    }
    // Row and column -1 for no chosen cell; the range not found for a new table.
    virtual void editorview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                                       qint64 def_row, qint64 def_col)
    {
    }
    virtual void editorview_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                                const QSet<QString> &folded_bullets)
    {
    }
    virtual void editorview_inserted_topic(wm_TextStorage *storage, const QString &para_id) {}
    // Toggles the library pane, or shows (true) or hides it.
    virtual void editorview_show_hide_library() {}
    virtual void editorview_show_hide_library(bool show) {}
    // The command popup at a point on the screen.
    virtual void editorview_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty, bool enough)
    {
    }
    virtual void editorview_freeze(bool freeze) {}
    virtual void editorview_insert_image() {}
    virtual void editorview_insert_footnote() {}
    // The AI input at a point, continuing the request of ai_key.
    virtual void editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key) {}
    // Whether the AI privacy consent is given (asking for it when not), for
    // a request of ai_type waiting for it.
    virtual bool editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task) { return false; }
    // An AI command chosen in the command popup.
    virtual void editorview_ai_do(const QString &key) {}
};
