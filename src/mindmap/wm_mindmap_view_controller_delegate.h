#pragma once

#include "platform/wm_range.h"

#include <QString>

class wm_MindMapCommands;

// What a mind-map window asks of the main window's controller: every edit
// of the map, passed on to the editor that shows the map's sheet. The map
// never writes the sheet itself; the change comes back as the sheet's edit
// notification. map is the asking window. The edits answer whether the
// sheet changed: the window makes an undo step only for a change.
class wm_MindMapViewControllerDelegate
{
public:
    virtual ~wm_MindMapViewControllerDelegate() = default;

    virtual void mindmap_viewcontroller_foldbtn_clicked(wm_MindMapCommands *map, const QString &para_id,
                                                        wm_Range para_range) = 0;
    virtual bool mindmap_viewcontroller_delete_para_id(wm_MindMapCommands *map, const QString &para_id,
                                                       wm_Range para_range) = 0;
    virtual void mindmap_viewcontroller_select_para_id(wm_MindMapCommands *map, const QString &para_id,
                                                       wm_Range para_range) = 0;
    virtual bool mindmap_viewcontroller_apply_node_text(wm_MindMapCommands *map, const QString &text,
                                                        const QString &para_id, wm_Range para_range) = 0;
    virtual QString mindmap_viewcontroller_get_node_text_for_para_id(wm_MindMapCommands *map,
                                                                     const QString &para_id,
                                                                     wm_Range para_range) = 0;
    virtual bool mindmap_viewcontroller_insert_topic(wm_MindMapCommands *map, const QString &text,
                                                     const QString &sel_para_id, wm_Range para_range,
                                                     bool at_last) = 0;
    virtual bool mindmap_viewcontroller_insert_subtopic(wm_MindMapCommands *map, const QString &text,
                                                        const QString &sel_para_id, wm_Range para_range) = 0;
    virtual bool mindmap_viewcontroller_move_para_to_parent(wm_MindMapCommands *map, const QString &para_id,
                                                            wm_Range para_range, const QString &parent_para_id,
                                                            wm_Range parent_para_range) = 0;
    virtual bool mindmap_viewcontroller_move_para_above(wm_MindMapCommands *map, const QString &para_id,
                                                        wm_Range para_range, const QString &above_para_id,
                                                        wm_Range above_para_range) = 0;
    virtual bool mindmap_viewcontroller_move_para_below(wm_MindMapCommands *map, const QString &para_id,
                                                        wm_Range para_range, const QString &below_para_id,
                                                        wm_Range below_para_range) = 0;
    virtual void mindmap_viewcontroller_undo(wm_MindMapCommands *map) = 0;
    virtual void mindmap_viewcontroller_redo(wm_MindMapCommands *map) = 0;
    virtual bool mindmap_viewcontroller_gen_article(wm_MindMapCommands *map, const QString &para_id,
                                                    quint64 para_location) = 0;
    virtual bool mindmap_viewcontroller_ext_node(wm_MindMapCommands *map, const QString &para_id,
                                                 quint64 para_location, const QString &ext_para,
                                                 wm_Range ext_para_range) = 0;
    virtual void mindmap_viewcontroller_ai_confirm(wm_MindMapCommands *map, const QString &ai_key) = 0;
    virtual void mindmap_viewcontroller_ai_discard(wm_MindMapCommands *map, const QString &ai_key) = 0;
    // The AI guard of the main window: a bound mobile number and the
    // account's consent to the AI privacy notice; a missing one opens its
    // window and the answer is false.
    virtual bool mindmap_viewcontroller_check_ai_privacy(const QString &ai_type) = 0;
};
