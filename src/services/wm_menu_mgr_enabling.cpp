// The one enabling rule of the main menu's items.

#include "services/wm_menu_mgr.h"

#include "library/wm_external_folder.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {

bool is(const QPointer<QAction> &field, QAction *item)
{
    return field && field.data() == item;
}

template <typename... Fields> bool is_any(QAction *item, const Fields &...fields)
{
    return (is(fields, item) || ...);
}

void show(const QPointer<QAction> &item, bool visible)
{
    if (item)
        item->setVisible(visible);
}

// Whether item is in the menu of menu_item or in one of its submenus.
bool in_menu(const QPointer<QAction> &menu_item, QAction *item)
{
    if (!menu_item || !menu_item->menu())
        return false;
    for (QAction *a : menu_item->menu()->actions())
        if (a == item || (a->menu() && in_menu(a, item)))
            return true;
    return false;
}

bool is_editor_class(const QString &name)
{
    return name == QLatin1String("wm_Editor");
}

} // namespace

bool wm_MenuMgr::hidden_in_tree(QAction *item)
{
    if (!item->isVisible())
        return true;
    // Up through the menus that hold the item; bounded against a menu that
    // (wrongly) holds its own ancestor.
    QList<QAction *> level{item};
    for (int depth = 0; depth < 8 && !level.isEmpty(); ++depth) {
        QList<QAction *> parents;
        for (QAction *a : level) {
            for (QObject *o : a->associatedObjects()) {
                auto *menu = qobject_cast<QMenu *>(o);
                if (!menu)
                    continue;
                QAction *owner = menu->menuAction();
                if (owner == a)
                    continue;
                if (!owner->isVisible())
                    return true;
                parents << owner;
            }
        }
        level = parents;
    }
    return false;
}

bool wm_MenuMgr::menu_item_should_enabled(QAction *item)
{
    return menu_item_should_enabled(item, current_state());
}

bool wm_MenuMgr::menu_item_should_enabled(QAction *item, const wm_MenuState &state)
{
    if (!item)
        return false;
    // The main-window item shows itself exactly while the main window is
    // not visible: decided before the hidden-item test, or an item hidden
    // once would never come back.
    if (is(m_lumra_window, item)) {
        item->setVisible(!state.main_window_visible);
        return !state.main_window_visible;
    }
    if (hidden_in_tree(item))
        return false;
    if (is_any(item, m_about, m_service, m_hide, m_hide_others, m_show_all, m_quit, m_enable_check_spelling,
               m_enable_check_grammar, m_correct_spelling))
        return true;
    if (!state.signed_in)
        return false;
    return enabled_when_signed_in(item, state);
}

bool wm_MenuMgr::enabled_when_signed_in(QAction *item, const wm_MenuState &s)
{
    const bool main_editor = is_editor_class(s.main_responder_class);
    const bool main_context = !(main_editor && !s.main_editor.in_main_window);
    const bool menu_editor = s.menu_responder == wm_MenuResponderKind::editor;
    const bool menu_footnote = s.menu_responder == wm_MenuResponderKind::footnote_editor;
    const bool mindmap_main = s.main_content == QLatin1String("wm_MindMapViewController");
    const QString cur_guid = s.cur_single_group ? s.cur_single_group->guid() : QString();

    // A readable single sheet.
    auto readable_single = [&s] {
        return s.selected_sheet_count == 1 && !s.selected_sheet_guid.isEmpty() && s.selected_sheet &&
               s.selected_sheet->content_ready();
    };
    // Deleting and opening sheets: not from the trash, the guide or an
    // external folder.
    auto group_test = [&s, &cur_guid] {
        if (!s.cur_single_group)
            return true;
        return !s.cur_single_group_in_trash && cur_guid != QLatin1String("2") &&
               !cur_guid.startsWith(QLatin1String("ext:"));
    };

    // A sheet window has no library, no panes and no AI beside it: the AI
    // menu's items and the View menu's pane and statistics items act on the
    // main window only.
    if (!main_context && (in_menu(m_ai, item) || is_any(item, m_hidelib, m_hidechat, m_statistics)))
        return false;
    if (is(m_typewriter_mode, item))
        return true;
    // Appearance follows the desktop on every system Lumra runs on.
    if (is_any(item, m_match_system, m_light, m_dark))
        return true;
    if (is(m_lock_group, item)) {
        const QString title = wm_localized(QStringLiteral("main_menu_lock_folder"));
        item->setText(s.lock_password_md5.isEmpty() ? title + QStringLiteral("...") : title);
        return s.cur_groups_can_lock;
    }
    if (is(m_group_overview, item)) {
        if (m_group_export)
            m_group_export->setEnabled(s.cur_groups_can_overview);
        return s.cur_groups_can_overview;
    }
    // Two items that replace each other: the undoing one shows while it
    // applies; outside their context both hide.
    auto pair = [item](const QPointer<QAction> &mark, const QPointer<QAction> &unmark, bool allowed,
                       bool can_unmark, bool can_mark) {
        if (!allowed) {
            show(mark, false);
            show(unmark, false);
            return false;
        }
        show(unmark, can_unmark);
        show(mark, !can_unmark);
        return is(mark, item) ? can_mark : true;
    };
    if (is_any(item, m_fav_sheet, m_unfav_sheet))
        return pair(m_fav_sheet, m_unfav_sheet, main_context, s.can_unfav, s.can_fav);
    if (is_any(item, m_pin_sheet, m_unpin_sheet))
        return pair(m_pin_sheet, m_unpin_sheet, main_context && cur_guid != QLatin1String("all") && !s.in_search,
                    s.can_unpin, s.can_pin);
    if (is_any(item, m_prev_sheet, m_next_sheet, m_export, m_share, m_statistics)) {
        const bool any = s.selected_sheet_count > 0;
        if (m_export)
            m_export->setEnabled(any);
        return any;
    }
    if (is(m_del_sheet, item))
        return s.selected_sheet_count >= 1 && s.main_responder_class == QLatin1String("wm_TableView") && group_test();
    if (is(m_open_sheet, item))
        return s.selected_sheet_count >= 1 && group_test();
    if (is_any(item, m_sheet_info, m_format_sheet))
        return readable_single();
    if (is(m_history_sheet, item))
        return readable_single() && !s.selected_sheet_guid.startsWith(QLatin1String("ext:"));
    if (is(m_dup_sheet, item))
        return s.selected_sheet_count == 1 && !s.selected_sheet_guid.isEmpty() && s.selected_sheet &&
               !s.selected_sheet_in_trash && s.selected_sheet->content_ready() &&
               !wm_Sheets::is_guide_sheet(s.selected_sheet_guid);
    if (is(m_merge_sheets, item)) {
        const bool external = std::dynamic_pointer_cast<wm_ExternalFolder>(s.cur_single_group) != nullptr ||
                              cur_guid.startsWith(QLatin1String("ext:"));
        return s.cur_single_group && s.selected_sheet_count >= 2 && !s.cur_single_group_in_trash && !external;
    }
    if (is_any(item, m_move_line_up, m_move_line_down))
        return false;
    if (is(m_search_group, item))
        return s.main_content == QLatin1String("wm_MainViewController");
    if (is(m_find, item))
        return s.main_content == QLatin1String("wm_EditorViewController") ||
               (s.main_content == QLatin1String("wm_MainViewController") && s.cur_group != QLatin1String("musing"));
    if (is_any(item, m_inc_indent, m_insert_subtopic))
        move_tab_key(s);
    if (is(m_paste_text, item))
        return (menu_editor || menu_footnote) && s.menu_editor.can_paste_text;
    // Only while the editor itself has the focus: a field of a link or
    // footnote popover opened over a list item lies in the editor's window
    // as well, and its Tab indented the item instead of moving to the next
    // field.
    if (is(m_inc_indent, item))
        return main_editor && menu_editor && s.main_editor.can_inc_indent;
    if (is(m_dec_indent, item))
        return main_editor && menu_editor && s.main_editor.can_dec_indent;
    if (is_any(item, m_clear_markup, m_heading1, m_heading2, m_heading3, m_heading4, m_heading5, m_heading6,
               m_divider, m_unodered_list, m_ordered_list, m_block_quote, m_code_block, m_comment_block,
               m_show_spelling, m_check_spelling))
        return menu_editor;
    if (is_any(item, m_strong, m_emphasis, m_code, m_comment, m_marked, m_escape, m_markup_delete))
        return menu_editor || menu_footnote;
    if (is(m_insert_date, item))
        return (menu_editor && s.menu_editor.can_insert) || menu_footnote;
    if (is(m_insert_img, item))
        return (menu_editor && !s.menu_editor.full_or_part_in_ai_confirm) || menu_footnote;
    if (is(m_insert_link, item))
        return (menu_editor && !s.menu_editor.full_or_part_in_ai_confirm && s.menu_editor.can_insert) ||
               menu_footnote;
    if (is(m_insert_table, item))
        return menu_editor && !s.menu_editor.full_or_part_in_ai_confirm;
    if (is(m_insert_footnote, item))
        return menu_editor && !s.menu_editor.full_or_part_in_ai_confirm && s.menu_editor.can_insert;
    const QString feature_id = item->property("feature_id").toString();
    if (!feature_id.isEmpty()) {
        if (!main_editor || !s.main_editor.editable)
            return false;
        const bool to_chat =
            feature_id == QLatin1String("ai_brainstorm") || (s.ai_answers_in_chat && s.ai_answers_in_chat(feature_id));
        return to_chat ? !s.chat_ai_is_thinking : true;
    }
    if (is_any(item, m_ai_keep, m_ai_discard, m_ai_edit))
        return main_editor && s.main_editor.full_in_ai_confirm;
    if (is(m_openmindmap, item))
        return main_editor && m_can_open_mindmap;
    if (is(m_new_mindmap, item))
        return main_editor && s.main_editor.editable && !m_can_open_mindmap && s.main_editor.selection_length == 0;
    if (is(m_fold_list, item)) {
        item->setText(wm_localized(m_foldedlist ? QStringLiteral("unfoldlist") : QStringLiteral("foldlist")));
        return main_editor && m_can_foldlist;
    }
    if (is_any(item, m_insert_topic, m_insert_subtopic, m_mindmap_zoom_def, m_mindmap_zoom_inc, m_mindmap_zoom_dec,
               m_mindmap_saveimg, m_mindmap_style, m_mindmap_ai))
        return mindmap_main;
    if (is(m_mindmap_ai_ext_node, item))
        return mindmap_main && s.mindmap_selected_node;
    if (is(m_fold_subtopic, item)) {
        const bool folded = mindmap_main && s.mindmap_subtopic_folded;
        item->setText(wm_localized(folded ? QStringLiteral("unfoldsubtopic") : QStringLiteral("foldsubtopic")));
        return mindmap_main && s.mindmap_can_fold_subtopic;
    }
    if (is(m_navigation, item)) {
        update_navigation(s);
        return item->menu() != nullptr;
    }
    return true;
}

void wm_MenuMgr::move_tab_key(const wm_MenuState &state)
{
    const QKeySequence tab(Qt::Key_Tab);
    const bool mindmap_main = state.main_content == QLatin1String("wm_MindMapViewController");
    if (m_inc_indent)
        m_inc_indent->setShortcut(mindmap_main ? QKeySequence() : tab);
    if (m_insert_subtopic)
        m_insert_subtopic->setShortcut(mindmap_main ? tab : QKeySequence());
}

void wm_MenuMgr::update_navigation(const wm_MenuState &state)
{
    if (!m_navigation)
        return;
    QList<QAction *> items;
    if (is_editor_class(state.main_responder_class) && state.main_editor.heading_menuitems)
        items = state.main_editor.heading_menuitems();
    QMenu *old = m_navigation->menu();
    if (items.isEmpty()) {
        m_navigation->setMenu(static_cast<QMenu *>(nullptr));
    } else {
        auto *menu = new QMenu(wm_localized(QStringLiteral("navigation")));
        for (QAction *a : items) {
            a->setParent(menu);
            menu->addAction(a);
        }
        m_navigation->setMenu(menu);
    }
    // The old submenu may be on screen while its parent menu is validated.
    if (old)
        old->deleteLater();
}

void wm_MenuMgr::add_validated_item(QAction *item)
{
    if (item && !is_validated_item(item))
        m_validated.append(item);
}

bool wm_MenuMgr::is_validated_item(QAction *item) const
{
    for (const QPointer<QAction> &a : m_validated)
        if (a.data() == item)
            return true;
    return false;
}

namespace {

// Two passes when the first changed what is shown: validating one item of a
// pair (favourite and unfavourite, pin and unpin) may show the other after
// the other was already answered as hidden.
template <typename Each> void validate_twice(const QList<QAction *> &items, Each each)
{
    QList<bool> before;
    for (QAction *a : items)
        before << a->isVisible();
    for (QAction *a : items)
        each(a);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i]->isVisible() != before[i]) {
            for (QAction *a : items)
                each(a);
            return;
        }
}

} // namespace

void wm_MenuMgr::validate_menu(QMenu *menu)
{
    if (!menu)
        return;
    const wm_MenuState state = current_state();
    QList<QAction *> items;
    for (QAction *a : menu->actions())
        if (is_validated_item(a))
            items << a;
    validate_twice(items, [&](QAction *a) { a->setEnabled(menu_item_should_enabled(a, state)); });
}

void wm_MenuMgr::validate_all()
{
    const wm_MenuState state = current_state();
    QList<QAction *> items;
    for (const QPointer<QAction> &a : m_validated)
        // The navigation submenu is rebuilt only when its menu opens: it
        // has no key to fire and its headings cost a walk of the sheet.
        if (a && a.data() != m_navigation.data())
            items << a.data();
    validate_twice(items, [&](QAction *a) { a->setEnabled(menu_item_should_enabled(a, state)); });
}
