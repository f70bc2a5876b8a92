#pragma once

#include "platform/wm_range.h"

#include <QSizeF>
#include <QString>

class wm_MindMapNode;

// What a map view reports to its window: the size it would like, its
// selection and scale, and every edit of the sheet it asks for. The edits
// answer whether the sheet changed, so the view makes an undo step only
// for a change.
class wm_MindMapViewDelegate
{
public:
    virtual ~wm_MindMapViewDelegate() = default;

    virtual void mindmap_view_prefer_size_changed(QSizeF size, bool change_size) {}
    virtual void mindmap_view_foldbtn_clicked(const QString &para_id, wm_Range para_range) {}
    virtual void mindmap_view_select_para_id(const QString &para_id, wm_Range para_range) {}
    virtual bool mindmap_view_delete_para_id(const QString &para_id, wm_Range para_range) { return false; }
    virtual void mindmap_view_scale_changed(double scale) {}
    virtual bool mindmap_view_apply_node_text(const QString &text, const QString &para_id, wm_Range para_range)
    {
        return false;
    }
    virtual QString mindmap_view_get_node_text_for_para_id(const QString &para_id, wm_Range para_range)
    {
        return {};
    }
    virtual bool mindmap_view_insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range,
                                           bool at_last)
    {
        return false;
    }
    virtual bool mindmap_view_insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range)
    {
        return false;
    }
    virtual void mindmap_view_make_selected_node_visible(wm_MindMapNode *node) {}
    virtual bool mindmap_view_move_para_to_parent(const QString &para_id, wm_Range para_range,
                                                  const QString &parent_para_id, wm_Range parent_para_range)
    {
        return false;
    }
    virtual bool mindmap_view_move_para_above(const QString &para_id, wm_Range para_range,
                                              const QString &above_para_id, wm_Range above_para_range)
    {
        return false;
    }
    virtual bool mindmap_view_move_para_below(const QString &para_id, wm_Range para_range,
                                              const QString &below_para_id, wm_Range below_para_range)
    {
        return false;
    }
    virtual void mindmap_view_undo() {}
    virtual void mindmap_view_redo() {}
    // Keep or discard an AI answer; whether the sheet changed.
    virtual bool mindmap_view_ai_confirm(const QString &ai_key) { return false; }
    virtual bool mindmap_view_ai_discard(const QString &ai_key) { return false; }
};
