#pragma once

#include "platform/wm_range.h"
#include "services/wm_editor_commands.h"
#include "store/wm_sheet_history.h"

#include <QString>

// The commands that end in an editor beyond the menu bar's editing set:
// spelling, AI results at the caret, the edits a mind map makes, undo and the
// answers of dialogs. The main view answers them for the main editor (passing
// them to its editor view); the editor view answers them itself. Every
// command does nothing (or answers empty) by default.
class wm_EditorHostCommands : public wm_EditorCommands
{
public:
    // ---- spelling -------------------------------------------------------------
    virtual void show_spelling() {}
    virtual void check_spelling() {}
    virtual void enable_check_spelling() {}
    virtual void enable_check_grammar() {}
    virtual void enable_correct_spelling() {}

    // ---- AI -------------------------------------------------------------------
    virtual void ai_keep() {}
    virtual void ai_discard() {}
    virtual void ai_edit() {}
    virtual void ai_keep(const QString &ai_key) {}
    virtual void ai_discard(const QString &ai_key) {}
    virtual void aiview_exec_cmd(const QString &cmd, const QString &prior_key) {}
    virtual void aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) {}
    virtual bool ai_gen_article(const QString &para_id, quint64 para_location) { return false; }
    virtual bool ai_ext_node(const QString &para_id, quint64 para_location, const QString &ext_para,
                             wm_Range para_range)
    {
        return false;
    }

    // ---- mind-map edits applied to the main editor ------------------------------
    // The edits answer whether the sheet changed (a map makes an undo step of
    // its own only then).
    virtual void switch_fold_para(const QString &para_id, wm_Range para_range) {}
    virtual bool delete_para(const QString &para_id, wm_Range para_range) { return false; }
    virtual void select_para(const QString &para_id, wm_Range para_range) {}
    virtual bool apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range)
    {
        return false;
    }
    virtual QString get_node_text_for_para_id(const QString &para_id, wm_Range para_range) { return {}; }
    virtual bool insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last)
    {
        return false;
    }
    virtual bool insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range)
    {
        return false;
    }
    // Moves the item with its descendants under parent_para_id, before
    // above_para_id or after below_para_id's subtree.
    virtual bool move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                                     wm_Range parent_para_range)
    {
        return false;
    }
    virtual bool move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                 wm_Range above_para_range)
    {
        return false;
    }
    virtual bool move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                 wm_Range below_para_range)
    {
        return false;
    }
    virtual void undo() {}
    virtual void redo() {}

    // ---- answers of dialogs --------------------------------------------------
    virtual void apply_markup_from_insight(const QString &item) {}
    virtual bool restore_history(const wm_SheetHistoryPtr &version) { return false; }
    virtual void update_table(const QString &table_id, wm_Range para_range, const QString &table_text) {}
    virtual void format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                              bool insert_space_between_words, bool indent, bool fullwidth_punctuation)
    {
    }
};
