#pragma once

#include "library/wm_group.h"
#include "library/wm_groups.h"
#include "library/wm_sheet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;

// What the menus ask of an editor (the main editor, a sheet window's editor
// or a footnote editor): the facts behind the Edit, Markup and AI items.
struct wm_MenuEditorFacts
{
    // NO for the editor of a sheet window of its own.
    bool in_main_window = true;
    bool editable = true;
    bool can_paste_text = false;
    bool can_inc_indent = false;
    bool can_dec_indent = false;
    // The selection lies wholly inside an AI answer awaiting confirmation.
    bool full_in_ai_confirm = false;
    // The selection overlaps such an answer.
    bool full_or_part_in_ai_confirm = false;
    qint64 selection_length = 0;
    // A new link, footnote or date may go where the selection is (not over
    // text inside a table).
    bool can_insert = true;
    // The navigation submenu's items, one per heading (made on demand, since
    // only the navigation item asks; empty without headings). The caller
    // owns the actions it gets.
    std::function<QList<QAction *>()> heading_menuitems;
};

enum class wm_MenuResponderKind
{
    other,
    editor,
    footnote_editor,
};

// Everything the enabling rule and the window adaptation read, taken afresh
// each time a menu is validated. The menu manager fills it through its hooks;
// tests fill it directly.
struct wm_MenuState
{
    // ---- account ----
    bool signed_in = true;
    // The digest of the groups' lock password; empty while none is set.
    QString lock_password_md5;

    // ---- windows and focus ----
    // The main window is registered and visible.
    bool main_window_visible = true;
    // The widget that takes the menus' commands: the key window's focus, or
    // the main window's when the key window has none.
    wm_MenuResponderKind menu_responder = wm_MenuResponderKind::other;
    wm_MenuEditorFacts menu_editor;
    // The class name of the main window's focus widget ("wm_Editor",
    // "wm_TableView", "wm_MindMapView", ...; "" for none).
    QString main_responder_class;
    // Facts of the main responder when it is an editor.
    wm_MenuEditorFacts main_editor;
    // The class name of the main window's content controller
    // ("wm_MainViewController", "wm_EditorViewController",
    // "wm_MindMapViewController"; "" for none).
    QString main_content;
    // The mind map that is the main window (main_content is
    // "wm_MindMapViewController"): a node is selected, the selected node can
    // be folded, it is folded, the map's layout style.
    bool mindmap_selected_node = false;
    bool mindmap_can_fold_subtopic = false;
    bool mindmap_subtopic_folded = false;
    qint64 mindmap_style = -1;

    // ---- library ----
    qint64 selected_sheet_count = 0;
    QString selected_sheet_guid;
    // The selected sheet's object (null when none is found).
    wm_SheetPtr selected_sheet;
    // Its folder is the trash or a folder inside it.
    bool selected_sheet_in_trash = false;
    // The single current folder (null for none or several).
    wm_GroupPtr cur_single_group;
    bool cur_single_group_in_trash = false;
    bool in_search = false;
    bool can_fav = false;
    bool can_unfav = false;
    bool can_pin = false;
    bool can_unpin = false;
    bool cur_groups_can_lock = false;
    bool cur_groups_can_overview = false;
    // The registry's current group id.
    QString cur_group;

    // ---- AI ----
    // The current sheet's chat waits for an answer.
    bool chat_ai_is_thinking = false;
    // The answer of the feature goes to the chat when asked from the editor.
    std::function<bool(const QString &feature_id)> ai_answers_in_chat;
};

// Where the menu manager reads its inputs. Each hook may be left empty: the
// defaults (from_app) read the library model; what only the window layer
// knows (focus, windows, mind maps, the chat) is filled by fill_window_state,
// which the shell installs.
struct wm_MenuMgrHooks
{
    // Whether a user is signed in (by default wm_SignInState's answer).
    std::function<bool()> signed_in;
    std::function<QString()> lock_password_md5;
    // Responders, main window, main content, mind map, chat.
    std::function<void(wm_MenuState &)> fill_window_state;
    // Selection and folder facts of the library model.
    std::function<void(wm_MenuState &)> fill_library_state;
    // ---- the context menus' questions ----
    std::function<bool()> has_trashed_groups;
    std::function<void(const QStringList &, wm_GroupCheck &)> check_groups;
    std::function<bool(const QString &)> is_trash_group;
    std::function<wm_GroupPtr()> cur_single_group;
    std::function<bool()> in_search;

    // The library model's answers (wm_Sheets, wm_Groups), signed in, no
    // lock password, no window facts.
    static wm_MenuMgrHooks from_app();
};
