#pragma once

#include "app/wm_editor_commands.h"
#include "library/wm_sheet_history.h"
#include "platform/wm_range.h"

#include <QString>

class wm_MainViewDelegate;
class wm_TextStorage;

// What the main content controller asks of the main view (the three-pane
// content of the main window): its life in the window, the menu commands it
// carries out for the library, the chat and the editor, and the answers of
// mind maps and dialogs that end in the main editor. The main view implements
// it; the controller reaches the view only through these calls. Every call
// does nothing (or answers empty) by default.
class wm_MainViewCommands : public wm_EditorCommands
{
public:
    // ---- life in the window ------------------------------------------------
    virtual void set_action_delegate(wm_MainViewDelegate *delegate) {}
    // Reloads the folder tree (the first load after showing the view).
    virtual void init_folders() {}
    virtual void place_controls() {}
    virtual void close_popovers() {}
    virtual void window_active() {}
    virtual void window_inactive() {}
    // The editor column in the view's coordinates.
    virtual double get_editor_left() const { return 0; }
    virtual double get_editor_width() const { return 0; }
    // The storage of the sheet shown in the main editor (null for none).
    virtual wm_TextStorage *editor_text_storage() const { return nullptr; }

    // ---- library and sheet commands -----------------------------------------
    virtual void new_group() {}
    virtual void new_sheet() {}
    virtual void new_mindmap() {}
    virtual void new_external_folder() {}
    virtual void do_new_external_folder() {}
    virtual void prev_sheet() {}
    virtual void next_sheet() {}
    virtual void del_sheet() {}
    virtual void lock_group() {}
    virtual void group_overview() {}
    virtual void fav_sheet() {}
    virtual void unfav_sheet() {}
    virtual void pin_sheet() {}
    virtual void unpin_sheet() {}
    virtual void merge_sheets() {}
    virtual void duplicate_sheet() {}
    virtual void sheet_info() {}
    virtual void history() {}
    virtual void statistics() {}
    virtual void open_mindmap() {}
    virtual void open_sheet_in_window() {}
    virtual void show_search() {}
    virtual void import_from_lumra() {}
    virtual void import_from_txt() {}
    virtual void import_from_md() {}
    // format: "jpeg", "pdf", "docx", "md", "txt" or "lumra".
    virtual void group_export(const QString &format) {}
    virtual void show_hide_lib(bool animated) {}
    virtual void show_hide_chat(bool animated) {}

    // ---- spelling -------------------------------------------------------------
    virtual void show_spelling() {}
    virtual void check_spelling() {}
    virtual void enable_check_spelling() {}
    virtual void enable_check_grammar() {}
    virtual void enable_correct_spelling() {}

    // ---- AI -------------------------------------------------------------------
    virtual void ai_exec(const QString &feature_id) {}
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
    virtual void switch_fold_para(const QString &para_id, wm_Range para_range) {}
    virtual void delete_para(const QString &para_id, wm_Range para_range) {}
    virtual void select_para(const QString &para_id, wm_Range para_range) {}
    virtual void apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range) {}
    virtual QString get_node_text_for_para_id(const QString &para_id, wm_Range para_range) { return {}; }
    virtual void insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last) {}
    virtual void insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range) {}
    // Moves the item with its descendants under parent_para_id, before
    // above_para_id or after below_para_id's subtree.
    virtual void move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                                     wm_Range parent_para_range)
    {
    }
    virtual void move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                                 wm_Range above_para_range)
    {
    }
    virtual void move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                                 wm_Range below_para_range)
    {
    }
    virtual void undo() {}
    virtual void redo() {}

    // ---- answers of dialogs --------------------------------------------------
    virtual void apply_markup_from_insight(const QString &item) {}
    virtual void restore_history(const wm_SheetHistoryPtr &version) {}
    virtual void update_table(const QString &table_id, wm_Range para_range, const QString &table_text) {}
    virtual void format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                              bool insert_space_between_words, bool indent, bool fullwidth_punctuation)
    {
    }
};
