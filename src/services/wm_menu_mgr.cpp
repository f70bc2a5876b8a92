/*
 * Keeps weak pointers to menu actions that were built elsewhere and brings their check marks,
 * titles and visibility in line with the program's state. The setters store the actions, and the
 * update methods later write to them through two small helpers that skip missing ones. Facts about
 * sign-in, library and windows come through a set of replaceable hooks, gathered afresh into one
 * state value per request. Two parts do more than store and update: the Tab-key items are attached
 * to registered widgets, in whichever order items and widgets arrive, and the window list is
 * rebuilt each time its menu opens.
 */
#include "services/wm_menu_mgr.h"

#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_menu_text.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_options.h"
#include "sync/wm_user_mgr.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {

// Looks the key up through wm_localized on each call, so callers pass a key and not the finished
// text. The pointer is null when the item was never handed over or has since been destroyed, and
// then nothing happens.
void set_title(const QPointer<QAction> &item, const QString &key)
{
    if (item)
        item->setText(wm_localized(key));
}

void set_checked(const QPointer<QAction> &item, bool on)
{
    if (!item)
        return;
    // A QAction shows a check mark only while it is checkable, so that is switched on first and
    // builders need not do it. setChecked emits toggled when the value changes but not triggered,
    // so a handler connected to triggered does not run from here.
    item->setCheckable(true);
    item->setChecked(on);
}

} // namespace

wm_MenuMgr *wm_MenuMgr::shared_mgr()
{
    // Built on the first call and kept until the program exits; callers must not delete the
    // pointer.
    static wm_MenuMgr mgr;
    return &mgr;
}

wm_MenuMgrHooks wm_MenuMgrHooks::from_app()
{
    // Runs while the shared manager is still being constructed, because m_hooks is initialised
    // from it. The lambdas therefore look up their singletons only when they are called. Calling
    // shared_mgr directly in this body would re-enter the initialisation of its static, which is
    // undefined behaviour.
    wm_MenuMgrHooks h;
    h.signed_in = [] { return wm_SignInState::signed_in(); };
    h.lock_password_md5 = [] { return wm_UserMgr::shared_mgr()->lock_password_md5(); };
    h.fill_library_state = [](wm_MenuState &s) {
        const wm_Sheets *sheets = wm_Sheets::shared_sheets();
        const wm_Groups *groups = wm_Groups::shared_groups();
        s.selected_sheet_count = sheets->selected_sheet_count();
        s.selected_sheet_guid = sheets->selected_sheet_guid();
        // The lookup is made only for a non-empty guid; otherwise selected_sheet keeps the value
        // it has in a new state.
        if (!s.selected_sheet_guid.isEmpty())
            s.selected_sheet = sheets->sheet_by_guid(s.selected_sheet_guid);
        // The pointer is tested before group() is called on it, so having no selected sheet counts
        // as not in the trash. The single group is handled the same way two lines below.
        s.selected_sheet_in_trash = s.selected_sheet && groups->is_trash_group(s.selected_sheet->group());
        s.cur_single_group = sheets->cur_single_group();
        s.cur_single_group_in_trash = s.cur_single_group && groups->is_trash_group(s.cur_single_group->guid());
        s.in_search = sheets->in_search();
        s.can_fav = sheets->can_fav();
        s.can_unfav = sheets->can_unfav();
        s.can_pin = sheets->can_pin();
        s.can_unpin = sheets->can_unpin();
        s.cur_groups_can_lock = sheets->cur_groups_can_lock();
        s.cur_groups_can_overview = sheets->cur_groups_can_overview();
        // cur_group is written only when there is a single current group; otherwise it stays as
        // the state was created.
        if (s.cur_single_group)
            s.cur_group = s.cur_single_group->guid();
    };
    h.has_trashed_groups = [] { return wm_Groups::shared_groups()->has_trashed_groups(); };
    h.check_groups = [](const QStringList &ids, wm_GroupCheck &out) {
        wm_Groups::shared_groups()->check_groups(ids, out);
    };
    h.is_trash_group = [](const QString &guid) { return wm_Groups::shared_groups()->is_trash_group(guid); };
    h.cur_single_group = [] { return wm_Sheets::shared_sheets()->cur_single_group(); };
    h.in_search = [] { return wm_Sheets::shared_sheets()->in_search(); };
    h.fill_window_state = [](wm_MenuState &s) { wm_MenuMgr::shared_mgr()->fill_window_state_from_app(s); };
    return h;
}

wm_MenuState wm_MenuMgr::current_state() const
{
    wm_MenuState s;
    // Each hook may be empty, for example when set_hooks was given only some of them. Without
    // signed_in the user counts as signed in, while the other fields keep their defaults.
    s.signed_in = m_hooks.signed_in ? m_hooks.signed_in() : true;
    if (m_hooks.lock_password_md5)
        s.lock_password_md5 = m_hooks.lock_password_md5();
    if (m_hooks.fill_library_state)
        m_hooks.fill_library_state(s);
    // Runs last, so a window hook finds the library fields already filled in and can also
    // overwrite them.
    if (m_hooks.fill_window_state)
        m_hooks.fill_window_state(s);
    return s;
}

// ---- setters ----

void wm_MenuMgr::set_app_menu(QAction *about, QAction *config, QAction *service, QAction *hide, QAction *hide_others,
                              QAction *show_all, QAction *quit)
{
    // The fields are QPointers: they take no ownership and turn null by themselves when the action
    // is deleted. Passing null is allowed and leaves that item out of later updates.
    m_about = about;
    m_config = config;
    m_service = service;
    m_hide = hide;
    m_hide_others = hide_others;
    m_show_all = show_all;
    m_quit = quit;
}

void wm_MenuMgr::set_file_menu(QAction *new_sheet, QAction *new_group, QAction *new_mindmap, QAction *prev_sheet,
                               QAction *next_sheet, QAction *export_to, QAction *share, QAction *import,
                               QAction *del_sheet, QAction *open_sheet, QAction *dup_sheet, QAction *lock_group,
                               QAction *new_external_folder, QAction *fav, QAction *unfav, QAction *merge_sheets,
                               QAction *sheet_info, QAction *pin, QAction *unpin, QAction *history,
                               QAction *group_overview, QAction *group_export)
{
    // All parameters have the same type, so the compiler does not notice two swapped arguments.
    // When adding an item, keep the declaration, this definition and the callers in the same
    // order. The other long setters need the same care.
    m_new_sheet = new_sheet;
    m_new_group = new_group;
    m_new_mindmap = new_mindmap;
    m_prev_sheet = prev_sheet;
    m_next_sheet = next_sheet;
    m_export = export_to;
    m_share = share;
    m_import = import;
    m_del_sheet = del_sheet;
    m_open_sheet = open_sheet;
    m_dup_sheet = dup_sheet;
    m_lock_group = lock_group;
    m_new_external_folder = new_external_folder;
    m_fav_sheet = fav;
    m_unfav_sheet = unfav;
    m_merge_sheets = merge_sheets;
    m_sheet_info = sheet_info;
    m_pin_sheet = pin;
    m_unpin_sheet = unpin;
    m_history_sheet = history;
    m_group_overview = group_overview;
    m_group_export = group_export;
}

void wm_MenuMgr::set_editor_menu(QAction *move_line_up, QAction *move_line_down, QAction *inc_indent,
                                 QAction *dec_indent, QAction *search_group, QAction *find, QAction *fold_list,
                                 QAction *insert_date, QAction *insert_img, QAction *insert_link,
                                 QAction *insert_table, QAction *insert_footnote, QAction *spelling_group,
                                 QAction *show_spelling, QAction *check_spelling, QAction *enable_check_spelling,
                                 QAction *enable_check_grammar, QAction *correct_spelling, QAction *navigation,
                                 QAction *paste_text, QAction *format)
{
    m_move_line_up = move_line_up;
    m_move_line_down = move_line_down;
    m_inc_indent = inc_indent;
    m_dec_indent = dec_indent;
    m_search_group = search_group;
    m_find = find;
    m_fold_list = fold_list;
    m_insert_date = insert_date;
    m_insert_img = insert_img;
    m_insert_link = insert_link;
    m_insert_table = insert_table;
    m_insert_footnote = insert_footnote;
    m_spelling_group = spelling_group;
    m_show_spelling = show_spelling;
    m_check_spelling = check_spelling;
    m_enable_check_spelling = enable_check_spelling;
    m_enable_check_grammar = enable_check_grammar;
    m_correct_spelling = correct_spelling;
    m_navigation = navigation;
    m_paste_text = paste_text;
    m_format_sheet = format;
    // Widgets may have been registered before this menu was built, so the new indent item has to
    // be attached to them now.
    apply_tab_scopes();
}

void wm_MenuMgr::set_ai_menu(QAction *ai, QAction *ai_keep, QAction *ai_discard, QAction *ai_edit)
{
    m_ai = ai;
    m_ai_keep = ai_keep;
    m_ai_discard = ai_discard;
    m_ai_edit = ai_edit;
}

void wm_MenuMgr::set_markup_menu(QAction *markup, QAction *clear_markup, QAction *heading1, QAction *heading2,
                                 QAction *heading3, QAction *heading4, QAction *heading5, QAction *heading6,
                                 QAction *divider, QAction *strong, QAction *emphasis, QAction *unordered_list,
                                 QAction *ordered_list, QAction *block_quote, QAction *code, QAction *code_block,
                                 QAction *comment_block, QAction *comment, QAction *markup_delete,
                                 QAction *marked, QAction *escape)
{
    m_markup = markup;
    m_clear_markup = clear_markup;
    m_heading1 = heading1;
    m_heading2 = heading2;
    m_heading3 = heading3;
    m_heading4 = heading4;
    m_heading5 = heading5;
    m_heading6 = heading6;
    m_divider = divider;
    m_strong = strong;
    m_emphasis = emphasis;
    m_unodered_list = unordered_list;
    m_ordered_list = ordered_list;
    m_block_quote = block_quote;
    m_code = code;
    m_code_block = code_block;
    m_comment_block = comment_block;
    m_comment = comment;
    m_markup_delete = markup_delete;
    m_marked = marked;
    m_escape = escape;
}

void wm_MenuMgr::set_mindmap_menu(QAction *mindmap, QAction *insert_topic, QAction *insert_subtopic,
                                  QAction *zoom_def, QAction *zoom_inc, QAction *zoom_dec, QAction *fold_subtopic,
                                  QAction *save_img, QAction *style, QAction *ai, QAction *ai_ext_node)
{
    m_mindmap = mindmap;
    m_insert_topic = insert_topic;
    m_insert_subtopic = insert_subtopic;
    m_mindmap_zoom_def = zoom_def;
    m_mindmap_zoom_inc = zoom_inc;
    m_mindmap_zoom_dec = zoom_dec;
    m_fold_subtopic = fold_subtopic;
    m_mindmap_saveimg = save_img;
    m_mindmap_style = style;
    m_mindmap_ai = ai;
    m_mindmap_ai_ext_node = ai_ext_node;
    // The insert-subtopic item shares the Tab scoping with the indent item, so it is attached here
    // for the same reason as in set_editor_menu.
    apply_tab_scopes();
}

void wm_MenuMgr::scope_tab_key_to(QWidget *widget)
{
    if (!widget)
        return;
    // Destroyed widgets remain in the list as null pointers and are dropped first. With A, a
    // destroyed widget and B in the list, registering A again leaves A and B and appends nothing.
    m_tab_scopes.removeAll(nullptr);
    if (!m_tab_scopes.contains(widget))
        m_tab_scopes.append(widget);
    apply_tab_scopes();
}

void wm_MenuMgr::apply_tab_scopes()
{
    // An action with a widget-with-children context fires only while the
    // focus is inside a widget it was added to.
    for (const QPointer<QWidget> &w : m_tab_scopes) {
        // A widget can be destroyed between two registrations, and a call from one of the menu
        // setters does not purge the list first.
        if (!w)
            continue;
        // Either item may still be null if its menu has not been handed over. The contains test
        // makes repeated calls harmless, which matters because each registration goes through all
        // the widgets again. Only the attachment is done here; the shortcut context is not set.
        for (QAction *a : {m_inc_indent.data(), m_insert_subtopic.data()})
            if (a && !w->actions().contains(a))
                w->addAction(a);
    }
}

void wm_MenuMgr::set_theme_menu(QAction *match_system, QAction *light, QAction *dark)
{
    m_match_system = match_system;
    m_light = light;
    m_dark = dark;
    // Applies the last known mode to the new items, so they do not wait for the next settings
    // change. Before any update the mode is 0, which checks the match-system item.
    update_theme_mode(m_theme_mode);
}

void wm_MenuMgr::set_view_menu(QAction *view, QAction *hidelib, QAction *hide_chat, QAction *open_mindmap,
                               QAction *fullscreen_menu, QAction *statistics, QAction *typewriter_mode)
{
    m_view = view;
    m_hidelib = hidelib;
    m_hidechat = hide_chat;
    // Set with the View items although the header declares it among the File ones.
    m_openmindmap = open_mindmap;
    m_fullscreen = fullscreen_menu;
    m_statistics = statistics;
    // The check mark is left as it is here; update_typewriter_mode_menu sets it.
    m_typewriter_mode = typewriter_mode;
}

void wm_MenuMgr::set_window_menu(QAction *lumra_window)
{
    m_lumra_window = lumra_window;
    // The menu is found through the action's associated objects, so the action must already have
    // been added to its QMenu when this is called. A null action gives an empty list and connects
    // nothing. The menu is also the connection's context, so the connection ends with it.
    for (QObject *o : lumra_window ? lumra_window->associatedObjects() : QObjectList())
        if (auto *menu = qobject_cast<QMenu *>(o))
            QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { list_open_windows(menu); });
}

void wm_MenuMgr::list_open_windows(QMenu *menu)
{
    // Marks the entries added below, so the next opening can tell them from the menu's permanent
    // items.
    static const char *const k_listed = "lumra_listed_window";
    // actions() returns a copy of the list, so deleting while looping is sound. Deleting a QAction
    // also takes it out of the menu.
    for (QAction *a : menu->actions())
        if (a->property(k_listed).toBool())
            delete a;
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    QList<QWidget *> windows;
    // Several controllers can share one window, so a window already collected is skipped; hidden
    // windows and controllers without a window are left out too.
    for (QObject *vc : navi->get_all_mindmap_vc<QObject>() + navi->get_all_editor_vc<QObject>())
        if (QWidget *w = wm_NaviMgr::window_of(vc); w && w->isVisible() && !windows.contains(w))
            windows << w;
    // Returns before the separator is added, so an empty list leaves no stray line at the end of
    // the menu.
    if (windows.isEmpty())
        return;
    // Sorts by the raw window title in the user's locale, not by the text made for the menu.
    // std::sort is not stable, so windows with equal titles may come in any order.
    std::sort(windows.begin(), windows.end(),
              [](QWidget *a, QWidget *b) { return a->windowTitle().localeAwareCompare(b->windowTitle()) < 0; });
    // The separator carries the mark as well; without it, one more line would stay behind at each
    // opening.
    menu->addSeparator()->setProperty(k_listed, true);
    QWidget *main = navi->app_main_window();
    for (QWidget *w : windows) {
        QAction *item = menu->addAction(wm_menu_text(w->windowTitle()));
        item->setProperty(k_listed, true);
        item->setCheckable(true);
        // If there is no main window, or it is not among those listed, no entry is checked.
        item->setChecked(w == main);
        // The window is the connection's context, so if it is destroyed while the menu is open,
        // choosing its entry does nothing instead of using a dead pointer.
        QObject::connect(item, &QAction::triggered, w, [w] { wm_NaviMgr::bring_forward(w); });
    }
}

void wm_MenuMgr::set_docker_context_menu(QAction *lumra_window_docker)
{
    // Visibility is not touched here; it changes at the next update_docker_context_menu.
    m_lumra_window_docker = lumra_window_docker;
}

void wm_MenuMgr::set_group_sort_menu(QAction *manually, QAction *title, QAction *modification, QAction *creation)
{
    m_sort_group_manully = manually;
    m_sort_group_title = title;
    m_sort_group_modification = modification;
    m_sort_group_creation = creation;
}

void wm_MenuMgr::set_group_context_menu(QAction *new_group, QAction *new_sibling_group, QAction *new_subgroup,
                                        QAction *edit_group, QAction *sort_group, QAction *del_group,
                                        QAction *del_external_folder, QAction *empty_trash, QAction *putback,
                                        QAction *erase, QAction *hide, QAction *lock, QAction *unlock,
                                        QAction *remove_lock, QAction *show_in_finder,
                                        QAction *add_external_folder, QAction *group_overview,
                                        QAction *group_export)
{
    // These are separate fields from the main menu's group items: m_group_export belongs to the
    // File menu, m_group_export_menu to this one. A change meant for both places has to be made to
    // both.
    m_new_group_menu = new_group;
    m_new_sibling_group_menu = new_sibling_group;
    m_new_subgroup_menu = new_subgroup;
    m_edit_group_menu = edit_group;
    m_sort_menu = sort_group;
    m_del_group_menu = del_group;
    m_del_external_folder_menu = del_external_folder;
    m_empty_trash_menu = empty_trash;
    m_putback_menu = putback;
    m_erase_menu = erase;
    m_hide_group_menu = hide;
    m_lock_group_menu = lock;
    m_unlock_group_menu = unlock;
    m_remove_lock_menu = remove_lock;
    m_show_in_finder_menu = show_in_finder;
    m_add_external_folder_menu = add_external_folder;
    m_group_overview_menu = group_overview;
    m_group_export_menu = group_export;
}

void wm_MenuMgr::set_sheet_context_menu(QAction *export_sheet, QAction *share_sheet, QAction *del_sheet,
                                        QAction *putback, QAction *erase, QAction *new_sheet, QAction *statistics,
                                        QAction *sheetinfo, QAction *reveal, QAction *open_sheet,
                                        QAction *duplicate_sheet, QAction *show_in_finder, QAction *fav,
                                        QAction *unfav, QAction *merge_sheets, QAction *pin, QAction *unpin,
                                        QAction *history, QAction *format)
{
    m_export_sheet_menu = export_sheet;
    m_share_sheet_menu = share_sheet;
    m_del_sheet_menu = del_sheet;
    m_putback_sheet_menu = putback;
    m_erase_sheet_menu = erase;
    m_new_sheet_menu = new_sheet;
    m_statistics_sheet_menu = statistics;
    m_sheetinfo_sheet_menu = sheetinfo;
    m_reveal_menu = reveal;
    m_open_sheet_menu = open_sheet;
    m_dup_sheet_menu = duplicate_sheet;
    m_sheet_show_in_finder_menu = show_in_finder;
    m_fav_sheet_menu = fav;
    m_unfav_sheet_menu = unfav;
    m_merge_sheets_menu = merge_sheets;
    m_pin_sheet_menu = pin;
    m_unpin_sheet_menu = unpin;
    m_history_sheet_menu = history;
    m_format_sheet_menu = format;
}

void wm_MenuMgr::set_typewriter_mode_item(QAction *item)
{
    // Writes the same field as set_view_menu, so the later call of the two wins. Unlike that
    // setter, this one reads the option and sets the check mark at once.
    m_typewriter_mode = item;
    update_typewriter_mode_menu();
}

// ---- check marks and titles ----

void wm_MenuMgr::update_theme_mode()
{
    // Reads the stored option and passes it to the overload, which also remembers it for items
    // handed over later.
    update_theme_mode(wm_Options::shared_options()->theme_mode());
}

void wm_MenuMgr::update_theme_mode(qint64 mode)
{
    m_theme_mode = mode;
    set_checked(m_light, mode == 1);
    set_checked(m_dark, mode == 2);
    // The fallback covers unknown values, so one of the three modes is always chosen: 1 checks
    // light, 2 checks dark, and 0 or 7 checks match system.
    set_checked(m_match_system, mode != 1 && mode != 2);
}

void wm_MenuMgr::update_spelling()
{
    const wm_Options *o = wm_Options::shared_options();
    set_checked(m_enable_check_spelling, o->spelling_check());
    set_checked(m_enable_check_grammar, o->grammar_check());
    set_checked(m_correct_spelling, o->spelling_correct());
}

void wm_MenuMgr::update_typewriter_mode_menu()
{
    set_checked(m_typewriter_mode, wm_Options::shared_options()->typewriter_mode());
}

void wm_MenuMgr::update_show_library(bool shown)
{
    // The title names what choosing the item will do, not the present state: a visible library
    // gives "hide_library". The chat and full-screen titles below follow the same pattern.
    set_title(m_hidelib, shown ? QStringLiteral("hide_library") : QStringLiteral("show_library"));
}

void wm_MenuMgr::update_show_chat(bool shown)
{
    set_title(m_hidechat, shown ? QStringLiteral("hide_chat") : QStringLiteral("show_chat"));
}

void wm_MenuMgr::update_fullscreen(bool full_screen)
{
    set_title(m_fullscreen, full_screen ? QStringLiteral("exit_full_screen") : QStringLiteral("enter_full_screen"));
}

void wm_MenuMgr::update_can_open_mindmap(bool can_open_mindmap, bool can_foldlist, bool foldedlist)
{
    // The caret moved: the items that depend on it follow.
    const bool changed =
        m_can_open_mindmap != can_open_mindmap || m_can_foldlist != can_foldlist || m_foldedlist != foldedlist;
    // The comparison above must come before these assignments, or it would never see a difference.
    // The flags are stored even while nothing is being watched, so a later validation finds
    // current values.
    m_can_open_mindmap = can_open_mindmap;
    m_can_foldlist = can_foldlist;
    m_foldedlist = foldedlist;
    // Caret moves are frequent, so a report with the same three values schedules nothing. Going
    // from false, false, false to false, true, false does, once watching has begun.
    if (changed && m_watching)
        schedule_validate_all();
}

void wm_MenuMgr::update_docker_context_menu()
{
    // Acts at once, unlike update_window_menu, and gathers a complete state through the hooks just
    // to read main_window_visible. The null test comes first and avoids that work when there is no
    // dock item.
    if (m_lumra_window_docker)
        m_lumra_window_docker->setVisible(!current_state().main_window_visible);
}

// The state is read inside the deferred call, not captured beforehand; capturing it early would
// bring back the unsettled focus that the delay is there to avoid.
void wm_MenuMgr::update_window_menu()
{
    // Later on the GUI thread: the window that just became main has not
    // taken the focus yet when this is asked.
    wm_Dispatch::main_async([this] { update_window_menu_with(current_state()); });
}
