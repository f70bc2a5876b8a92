#pragma once

#include "platform/wm_range.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

class wm_Editor;
class wm_TextStorage;

// What the editor asks of its host view (the editor's action_delegate). The
// editor holds it weakly and skips every call when there is none; the
// defaults do nothing, so a host (or a test's recording fake) answers only
// what it cares about.
class wm_EditorDelegate
{
public:
    virtual ~wm_EditorDelegate() = default;

    // The editor's background changed: the host re-colours around it.
    virtual void editor_color_changed() {}
    // The folding changed; an open mind map of the same storage follows.
    virtual void editor_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                            const QSet<QString> &folded_bullets)
    {
    }
    virtual void editor_begin_loading(wm_Editor *editor) {}
    // A layout pass reached the end of the text.
    virtual void editor_end_loading(wm_Editor *editor) {}
    // edit_para: the paragraph whose node opens in edit mode ("" for none).
    virtual void editor_open_mindmap(wm_TextStorage *storage, const QString &para_id, qsizetype para_location,
                                     const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                     const QString &edit_para, bool ai_limited)
    {
    }
    // Open the table editor; row and column -1 for no chosen cell.
    virtual void editor_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                                   qint64 def_row, qint64 def_col)
    {
    }
    // Ask for the command popup at a screen point.
    virtual void editor_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty, bool enough) {}
    // A warning on the host's notification bar (hidden after 4 s).
    virtual void editor_show_notification(const QString &text) {}
    // Open the AI input at a region to continue its conversation.
    virtual void editor_continue_ai(const QString &key, const QRectF &rect) {} // rect: on the screen
    // The editor took the keyboard focus.
    virtual void editor_got_focus() {}
    // A mind map inserted a topic into the storage.
    virtual void editor_inserted_topic(wm_TextStorage *storage, const QString &para_id) {}
    // Toggle the library pane, or show (true) or hide it (a horizontal swipe).
    virtual void editor_show_hide_library() {}
    virtual void editor_show_hide_library(bool show) {}
    virtual void editor_freeze(bool freeze) {}
    // The command popup's insertions the owner serves.
    virtual void editor_insert_image() {}
    virtual void editor_insert_footnote() {}
    // The AI input at a point to continue the request of ai_key.
    virtual void editor_ai_continue(const QPointF &point, double editor_width, const QString &ai_key) {}
    // Whether the AI privacy consent is given for a request of ai_type.
    virtual bool editor_check_ai_privacy(const QString &ai_type) { return false; }
    // An AI command chosen in the command popup.
    virtual void editor_ai_do(const QString &key) {}
};
