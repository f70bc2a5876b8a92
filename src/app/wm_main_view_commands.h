#pragma once

#include "services/wm_editor_host_commands.h"

#include <QString>

class wm_MainViewDelegate;
class wm_TextStorage;

// What the main content controller asks of the main view (the three-pane
// content of the main window): its life in the window, the menu commands it
// carries out for the library, the chat and the editor, and the answers of
// mind maps and dialogs that end in the main editor. The main view implements
// it; the controller reaches the view only through these calls. Every call
// does nothing (or answers empty) by default.
class wm_MainViewCommands : public wm_EditorHostCommands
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

    // ---- AI ------------------------------------------------------------------
    virtual void ai_exec(const QString &feature_id) {}
};
