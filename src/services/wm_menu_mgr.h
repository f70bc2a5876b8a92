#pragma once

#include "library/wm_group.h"
#include "library/wm_sheet.h"
#include "services/wm_menu_state.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// Keeps every menu item whose state changes while the program runs: the
// main menu's items (handed over when the menu bar is built), the dock
// menu's main-window item and the items of the two library context menus.
// It decides enabling (menu_item_should_enabled), visibility, titles and
// check marks from the state of the moment, read through wm_MenuMgrHooks; it
// never builds a menu itself. A submenu or top-level menu is addressed by its
// QMenu's menuAction().
//
// Qt fires only an enabled action's shortcut, so the owner of a menu calls
// validate_menu on aboutToShow and validate_all whenever focus, selection or
// caret change (the main menu's builder connects the first; the window layer
// the second).
//
// An operation on an item that was never handed over does nothing to it.
// GUI thread only.
class wm_MenuMgr
{
public:
    static wm_MenuMgr *shared_mgr();

    // ---- inputs ----
    void set_hooks(wm_MenuMgrHooks hooks) { m_hooks = std::move(hooks); }
    const wm_MenuMgrHooks &hooks() const { return m_hooks; }
    // The state of the moment, from the hooks.
    wm_MenuState current_state() const;

    // ---- setters (each replaces what an earlier call handed over) ----
    void set_app_menu(QAction *about, QAction *config, QAction *service, QAction *hide, QAction *hide_others,
                      QAction *show_all, QAction *quit);
    void set_file_menu(QAction *new_sheet, QAction *new_group, QAction *new_mindmap, QAction *prev_sheet,
                       QAction *next_sheet, QAction *export_to, QAction *share, QAction *import,
                       QAction *del_sheet, QAction *open_sheet, QAction *dup_sheet, QAction *lock_group,
                       QAction *new_external_folder, QAction *fav, QAction *unfav, QAction *merge_sheets,
                       QAction *sheet_info, QAction *pin, QAction *unpin, QAction *history,
                       QAction *group_overview, QAction *group_export);
    void set_editor_menu(QAction *move_line_up, QAction *move_line_down, QAction *inc_indent, QAction *dec_indent,
                         QAction *search_group, QAction *find, QAction *fold_list, QAction *insert_date,
                         QAction *insert_img, QAction *insert_link, QAction *insert_table,
                         QAction *insert_footnote, QAction *spelling_group, QAction *show_spelling,
                         QAction *check_spelling, QAction *enable_check_spelling, QAction *enable_check_grammar,
                         QAction *correct_spelling, QAction *navigation, QAction *paste_text, QAction *format);
    void set_ai_menu(QAction *ai, QAction *ai_keep, QAction *ai_discard, QAction *ai_edit);
    void set_markup_menu(QAction *markup, QAction *clear_markup, QAction *heading1, QAction *heading2,
                         QAction *heading3, QAction *heading4, QAction *heading5, QAction *heading6,
                         QAction *divider, QAction *strong, QAction *emphasis, QAction *unordered_list,
                         QAction *ordered_list, QAction *block_quote, QAction *code, QAction *code_block,
                         QAction *comment_block, QAction *comment, QAction *markup_delete, QAction *marked,
                         QAction *escape);
    void set_mindmap_menu(QAction *mindmap, QAction *insert_topic, QAction *insert_subtopic, QAction *zoom_def,
                          QAction *zoom_inc, QAction *zoom_dec, QAction *fold_subtopic, QAction *save_img,
                          QAction *style, QAction *ai, QAction *ai_ext_node);
    void set_theme_menu(QAction *match_system, QAction *light, QAction *dark);
    void set_view_menu(QAction *view, QAction *hidelib, QAction *hide_chat, QAction *open_mindmap,
                       QAction *fullscreen_menu, QAction *statistics, QAction *typewriter_mode);
    // The Window menu also lists the open mind-map and sheet windows by
    // title (the application's main one checked) each time it opens;
    // choosing one brings it in front.
    void set_window_menu(QAction *lumra_window);
    void set_docker_context_menu(QAction *lumra_window_docker);
    void set_group_sort_menu(QAction *manually, QAction *title, QAction *modification, QAction *creation);
    void set_group_context_menu(QAction *new_group, QAction *new_sibling_group, QAction *new_subgroup,
                                QAction *edit_group, QAction *sort_group, QAction *del_group,
                                QAction *del_external_folder, QAction *empty_trash, QAction *putback,
                                QAction *erase, QAction *hide, QAction *lock, QAction *unlock,
                                QAction *remove_lock, QAction *show_in_finder, QAction *add_external_folder,
                                QAction *group_overview, QAction *group_export);
    void set_sheet_context_menu(QAction *export_sheet, QAction *share_sheet, QAction *del_sheet, QAction *putback,
                                QAction *erase, QAction *new_sheet, QAction *statistics, QAction *sheetinfo,
                                QAction *reveal, QAction *open_sheet, QAction *duplicate_sheet,
                                QAction *show_in_finder, QAction *fav, QAction *unfav, QAction *merge_sheets,
                                QAction *pin, QAction *unpin, QAction *history, QAction *format);
    // The settings store's older names for set_theme_menu and the
    // typewriter item alone.
    void set_theme_mode_items(QAction *follow_system, QAction *light, QAction *dark)
    {
        set_theme_menu(follow_system, light, dark);
    }
    void set_typewriter_mode_item(QAction *item);

    // ---- updates ----
    // Check marks from the settings: theme mode (1 light, 2 dark, anything
    // else the system's), the three spelling switches, typewriter mode.
    void update_theme_mode();
    void update_theme_mode(qint64 mode);
    void update_spelling();
    void update_typewriter_mode_menu();
    // The mode last passed to update_theme_mode.
    qint64 checked_theme_mode() const { return m_theme_mode; }
    void update_show_library(bool shown);
    void update_show_chat(bool shown);
    void update_fullscreen(bool full_screen);
    // The editor's caret flags, pushed after each caret change.
    void update_can_open_mindmap(bool can_open_mindmap, bool can_foldlist, bool foldedlist);
    bool can_open_mindmap() const { return m_can_open_mindmap; }
    bool can_foldlist() const { return m_can_foldlist; }
    bool foldedlist() const { return m_foldedlist; }
    // Adapts the menu bar to the kind of window that is main; runs later on
    // the GUI thread so that the window change has settled.
    void update_window_menu();
    // The same at once with the given state (what the deferred run does).
    void update_window_menu_with(const wm_MenuState &state);
    // The dock's main-window item: shown only while the main window is not.
    void update_docker_context_menu();
    // Title and check marks of the sort submenu for one group.
    void update_group_sort(const wm_GroupPtr &group);
    // Visibility, enabling and titles of the groups tree's context menu for
    // the groups its commands would apply to.
    void update_group_context(const wm_GroupList &groups);
    // The same for the sheets list's context menu and the selected sheets.
    void update_sheet_context(const wm_SheetList &sheets);

    // ---- enabling ----
    // Whether the item is enabled now; also adjusts the few items that
    // follow a state (pairs that replace each other, the lock, fold-list and
    // fold-subtopic titles, the Tab key, the navigation submenu).
    bool menu_item_should_enabled(QAction *item);
    bool menu_item_should_enabled(QAction *item, const wm_MenuState &state);
    // Marks an item as validated by the rule above (the items whose target
    // is the main content controller); AI command items carry their feature
    // id in the "feature_id" property.
    void add_validated_item(QAction *item);
    bool is_validated_item(QAction *item) const;
    // Enables each validated item of the menu by the rule.
    void validate_menu(QMenu *menu);
    // Enables every validated item by the rule, with one state.
    void validate_all();
    // The same once the events of the moment are handled; many calls in a
    // burst validate once.
    void schedule_validate_all();
    // Revalidates on focus changes from now on (the menu bar's builder
    // calls it); selection and caret changes call schedule_validate_all.
    void watch_state_changes();

    // ---- the window layer's facts ----
    // Tells whether a focus widget is an editor (kind editor or
    // footnote_editor) and fills its facts; answers false for any other
    // widget. Installed by whoever knows the editors' classes; without one,
    // an editable text view counts as the editor.
    using EditorProbe = std::function<bool(QWidget *, wm_MenuEditorFacts &, wm_MenuResponderKind &)>;
    void set_editor_probe(EditorProbe probe);
    // What only the features know of the moment (the AI chat's state, where
    // AI answers go), added by fill_window_state_from_app; installed by the
    // shell (wm_app_wiring).
    using FeatureFacts = std::function<void(wm_MenuState &)>;
    void set_feature_facts(FeatureFacts facts);
    // Responders, main window, main content and the chat from the running
    // application (the default fill_window_state).
    void fill_window_state_from_app(wm_MenuState &state) const;

    // Tab reaches the increase-indent and insert-subtopic items only while
    // the focus is inside one of these widgets; remembered, so items handed
    // over later are scoped too.
    void scope_tab_key_to(QWidget *widget);

    // ---- the items (read by the builders and by tests) ----
    QAction *navigation_item() const { return m_navigation; }
    QAction *inc_indent_item() const { return m_inc_indent; }
    QAction *insert_subtopic_item() const { return m_insert_subtopic; }

private:
    wm_MenuMgr() = default;

    // A hidden item, or one under a hidden menu, counts as hidden.
    static bool hidden_in_tree(QAction *item);
    // ---- parts of the enabling rule ----
    bool enabled_when_signed_in(QAction *item, const wm_MenuState &state);
    void update_navigation(const wm_MenuState &state);
    void move_tab_key(const wm_MenuState &state);

    bool probe_editor(QWidget *w, wm_MenuEditorFacts &facts, wm_MenuResponderKind &kind) const;
    void list_open_windows(QMenu *menu);

    wm_MenuMgrHooks m_hooks = wm_MenuMgrHooks::from_app();
    EditorProbe m_editor_probe;
    FeatureFacts m_feature_facts;
    void apply_tab_scopes();

    bool m_watching = false;
    QList<QPointer<QWidget>> m_tab_scopes;
    bool m_validate_scheduled = false;
    qint64 m_theme_mode = 0;
    QList<QPointer<QAction>> m_validated;

    // application menu
    QPointer<QAction> m_about, m_config, m_service, m_hide, m_hide_others, m_show_all, m_quit;
    // File
    QPointer<QAction> m_new_sheet, m_new_group, m_new_external_folder, m_new_mindmap, m_openmindmap,
        m_prev_sheet, m_next_sheet, m_export, m_share, m_import, m_del_sheet, m_open_sheet, m_dup_sheet,
        m_merge_sheets, m_lock_group, m_fav_sheet, m_unfav_sheet, m_sheet_info, m_pin_sheet, m_unpin_sheet,
        m_history_sheet, m_group_overview, m_group_export;
    // Edit
    QPointer<QAction> m_move_line_up, m_move_line_down, m_inc_indent, m_dec_indent, m_insert_date, m_insert_img,
        m_insert_link, m_insert_table, m_insert_footnote, m_search_group, m_find, m_fold_list, m_spelling_group,
        m_show_spelling, m_check_spelling, m_enable_check_spelling, m_enable_check_grammar, m_correct_spelling,
        m_navigation, m_paste_text, m_format_sheet;
    // Markup
    QPointer<QAction> m_markup, m_clear_markup, m_heading1, m_heading2, m_heading3, m_heading4, m_heading5,
        m_heading6, m_divider, m_strong, m_emphasis, m_unodered_list, m_ordered_list, m_block_quote, m_code,
        m_code_block, m_comment_block, m_comment, m_markup_delete, m_marked, m_escape;
    // appearance
    QPointer<QAction> m_match_system, m_light, m_dark;
    // main-window items
    QPointer<QAction> m_lumra_window, m_lumra_window_docker;
    // View
    QPointer<QAction> m_view, m_hidelib, m_hidechat, m_fullscreen, m_statistics, m_typewriter_mode;
    // Mind map
    QPointer<QAction> m_mindmap, m_insert_topic, m_insert_subtopic, m_mindmap_zoom_def, m_mindmap_zoom_inc,
        m_mindmap_zoom_dec, m_fold_subtopic, m_mindmap_saveimg, m_mindmap_style, m_mindmap_ai,
        m_mindmap_ai_ext_node;
    // group sort submenu
    QPointer<QAction> m_sort_group_manully, m_sort_group_title, m_sort_group_modification, m_sort_group_creation;
    // groups-tree context menu
    QPointer<QAction> m_new_group_menu, m_new_sibling_group_menu, m_new_subgroup_menu, m_edit_group_menu,
        m_sort_menu, m_lock_group_menu, m_unlock_group_menu, m_remove_lock_menu, m_del_group_menu,
        m_del_external_folder_menu, m_empty_trash_menu, m_putback_menu, m_erase_menu, m_hide_group_menu,
        m_show_in_finder_menu, m_add_external_folder_menu, m_group_overview_menu, m_group_export_menu;
    // sheets-list context menu
    QPointer<QAction> m_fav_sheet_menu, m_unfav_sheet_menu, m_export_sheet_menu, m_share_sheet_menu,
        m_statistics_sheet_menu, m_sheetinfo_sheet_menu, m_reveal_menu, m_del_sheet_menu, m_putback_sheet_menu,
        m_erase_sheet_menu, m_new_sheet_menu, m_open_sheet_menu, m_dup_sheet_menu, m_merge_sheets_menu,
        m_sheet_show_in_finder_menu, m_pin_sheet_menu, m_unpin_sheet_menu, m_history_sheet_menu,
        m_format_sheet_menu;
    // AI menu
    QPointer<QAction> m_ai, m_ai_keep, m_ai_discard, m_ai_edit;
    // the editor's caret
    bool m_can_open_mindmap = false;
    bool m_can_foldlist = false;
    bool m_foldedlist = false;
};
