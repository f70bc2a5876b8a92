// The menu bar's adaptation to the window that is main, the dock item and
// the two library context menus.

#include "services/wm_menu_mgr.h"

#include "library/wm_external_folder.h"
#include "library/wm_external_sheet.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"

#include <QAction>
#include <QMenu>

namespace {

// The slots are QPointers, which turn null when their action is destroyed, so an item that was
// never built or is already gone is skipped and callers need no test of their own.
void show(const QPointer<QAction> &item, bool visible)
{
    if (item)
        item->setVisible(visible);
}

void check(QAction *item, bool on)
{
    if (!item)
        return;
    // Qt lets only checkable actions be checked, so this flag has to be set before the mark.
    item->setCheckable(true);
    item->setChecked(on);
}

bool is_external_guid(const QString &guid)
{
    return guid.startsWith(QLatin1String("ext:"));
}

} // namespace

// Apart from the style marks, this sets visibility only. Enabling is decided in
// menu_item_should_enabled, which answers false for nearly every hidden item, so a change made
// here must be followed by a validation before the enabled states are right again.
void wm_MenuMgr::update_window_menu_with(const wm_MenuState &state)
{
    if (state.main_responder_class == QLatin1String("wm_MindMapView")) {
        show(m_mindmap, true);
        show(m_markup, false);
        show(m_ai, false);
        // A style outside 0 to 4 leaves the old check marks as they are.
        if (m_mindmap_style && m_mindmap_style->menu() && state.mindmap_style >= 0 && state.mindmap_style <= 4) {
            qint64 index = 0;
            for (QAction *item : m_mindmap_style->menu()->actions()) {
                // Separators don't count towards the index: with the entries A, separator, B, C
                // and style 2, A is 0, B is 1 and C gets the mark. Entries after the fifth real
                // one are left untouched.
                if (item->isSeparator())
                    continue;
                check(item, index == state.mindmap_style);
                if (++index > 4)
                    break;
            }
        }
    } else {
        // Only an editor outside the main window counts as a sheet window. Any other focus, an
        // empty class name included, gets the full library menus.
        const bool sheet_window =
            state.main_responder_class == QLatin1String("wm_Editor") && !state.main_editor.in_main_window;
        const bool library_bound = !sheet_window;
        show(m_mindmap, false);
        show(m_markup, true);
        // The menu bar lives in the main window and stays in sight while a
        // sheet window is active: its AI and View menus stay in it, their
        // items that act on the main window disabled by the enabling rule.
        show(m_ai, true);
        show(m_view, true);
        // Each item gets a value in both cases, so what a sheet window hid comes back once the
        // main window is active again. An item hidden in one case only would stay hidden.
        for (const QPointer<QAction> *item :
             {&m_new_sheet, &m_new_group, &m_new_external_folder, &m_new_mindmap, &m_openmindmap,
              &m_prev_sheet, &m_next_sheet, &m_import, &m_del_sheet, &m_open_sheet, &m_dup_sheet, &m_merge_sheets,
              &m_lock_group, &m_history_sheet, &m_group_overview, &m_group_export, &m_search_group,
              &m_spelling_group, &m_show_spelling, &m_check_spelling, &m_enable_check_spelling,
              &m_enable_check_grammar, &m_correct_spelling})
            show(*item, library_bound);
        show(m_export, true);
        show(m_share, true);

        if (sheet_window) {
            for (const QPointer<QAction> *item :
                 {&m_fav_sheet, &m_unfav_sheet, &m_sheet_info, &m_pin_sheet, &m_unpin_sheet})
                show(*item, false);
        } else {
            // The item that undoes the mark wins, so exactly one of the two shows. The pair rule
            // in enabled_when_signed_in applies the same choice and must stay in step with this
            // one.
            show(m_unfav_sheet, state.can_unfav);
            show(m_fav_sheet, !state.can_unfav);
            show(m_sheet_info, true);
            // Without a single current group this is false, so outside a search one of the pin
            // items still shows.
            const bool in_all = state.cur_single_group && state.cur_single_group->guid() == QLatin1String("all");
            if (in_all || state.in_search) {
                show(m_pin_sheet, false);
                show(m_unpin_sheet, false);
            } else {
                show(m_unpin_sheet, state.can_unpin);
                show(m_pin_sheet, !state.can_unpin);
            }
        }
    }
    // Outside both branches, because it depends on the main window's visibility and not on which
    // view has the focus.
    show(m_lumra_window, !state.main_window_visible);
}

// Exactly one of the four marks is set: 1, 2 and 3 have their own item, and any other value, such
// as 0 or 7, falls to the manual one. A null group leaves label and marks unchanged.
void wm_MenuMgr::update_group_sort(const wm_GroupPtr &group)
{
    if (!group)
        return;
    if (m_sort_group_manully)
        m_sort_group_manully->setText(
            wm_localized(is_external_guid(group->guid()) ? QStringLiteral("default") : QStringLiteral("sort_manually")));
    const qint64 type = group->sort_type();
    check(m_sort_group_manully, type != 1 && type != 2 && type != 3);
    check(m_sort_group_title, type == 1);
    check(m_sort_group_modification, type == 2);
    check(m_sort_group_creation, type == 3);
}

// Works by hiding the structural items first and then showing those that fit the selection, so a
// kind of group no branch names ends up without them. Hooks are optional, and a missing one counts
// as "no" or as empty.
void wm_MenuMgr::update_group_context(const wm_GroupList &groups)
{
    if (m_empty_trash_menu)
        m_empty_trash_menu->setEnabled(m_hooks.has_trashed_groups && m_hooks.has_trashed_groups());
    if (m_lock_group_menu) {
        const QString md5 = m_hooks.lock_password_md5 ? m_hooks.lock_password_md5() : QString();
        const QString title = wm_localized(QStringLiteral("menu_lock_folder"));
        // The dots show while no password is stored; the main menu's lock item follows the same
        // rule.
        m_lock_group_menu->setText(md5.isEmpty() ? title + QStringLiteral("...") : title);
    }

    const QList<QPointer<QAction> *> structural = {
        &m_new_group_menu,  &m_new_sibling_group_menu,   &m_new_subgroup_menu, &m_edit_group_menu,
        &m_sort_menu,       &m_del_group_menu,           &m_del_external_folder_menu,
        &m_hide_group_menu, &m_empty_trash_menu,         &m_putback_menu,      &m_erase_menu,
        &m_add_external_folder_menu, &m_show_in_finder_menu};
    // These five are kept apart because the end of the method sets each of them for any non-empty
    // selection; only the early return below has to hide them itself.
    const QList<QPointer<QAction> *> others = {&m_lock_group_menu, &m_unlock_group_menu, &m_remove_lock_menu,
                                                &m_group_overview_menu, &m_group_export_menu};
    for (auto *item : structural)
        show(*item, false);

    if (groups.isEmpty()) {
        for (auto *item : others)
            show(*item, false);
        show(m_new_group_menu, true);
        show(m_add_external_folder_menu, true);
        return;
    }

    // Null groups are left out of the ids but still count in n, so one real group beside a null
    // one is treated as a multiple selection.
    QStringList ids;
    for (const wm_GroupPtr &g : groups)
        if (g)
            ids << g->guid();
    wm_GroupCheck c;
    if (m_hooks.check_groups)
        m_hooks.check_groups(ids, c);
    const qsizetype n = groups.size();
    const wm_GroupPtr &first = groups.first();

    // The first matching branch wins, and the first group decides whether the external items
    // apply. A single root folder can be removed but not edited, a single folder below it the
    // reverse; with two or more selected, only the new subgroup item remains.
    if (c.has_ext && first && is_external_guid(first->guid())) {
        const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(first);
        const bool root = folder && folder->root();
        show(m_new_subgroup_menu, true);
        show(m_edit_group_menu, n == 1 && !root);
        show(m_sort_menu, n == 1);
        show(m_del_external_folder_menu, n == 1 && root);
        show(m_show_in_finder_menu, n == 1);
    } else if (c.has_ext) {
        // a mixed selection with an external folder after a library group
    } else if (!c.has_normal && !c.has_trash && !c.has_trashed && (c.has_guide || c.has_fav)) {
        // This test has to come before the next branch, which also matches guide and favourites
        // but shows nothing.
        show(m_hide_group_menu, true);
    } else if (c.has_search || c.has_all || c.has_guide || c.has_sep || c.has_fav || c.has_musing) {
    } else if (c.has_trash && !c.has_inbox && !c.has_trashed && !c.has_normal) {
        show(m_empty_trash_menu, true);
    } else if (c.has_trashed && !c.has_inbox && !c.has_trash && !c.has_normal) {
        show(m_putback_menu, true);
        show(m_erase_menu, true);
    } else if (c.has_inbox && !c.has_trash && !c.has_trashed && !c.has_normal) {
        // The trash, trashed, inbox and normal branches each exclude the other three kinds, so a
        // mix such as inbox and a normal group shows no structural item.
        show(m_sort_menu, true);
    } else if (c.has_normal && !c.has_inbox && !c.has_trash && !c.has_trashed) {
        // With three normal groups of which one is unlocked, only Delete shows; a single locked
        // group gets none of these items.
        const bool one_open = n == 1 && !c.all_locked;
        show(m_new_sibling_group_menu, one_open);
        show(m_new_subgroup_menu, one_open);
        show(m_edit_group_menu, one_open);
        show(m_sort_menu, one_open);
        show(m_del_group_menu, !c.all_locked);
    }

    const bool virtual_or_special = c.has_search || c.has_all || c.has_fav || c.has_guide || c.has_musing ||
                                    c.has_trash || c.has_trashed;
    const bool no_overview = virtual_or_special || c.has_ext || c.has_locked || c.has_sep;
    show(m_group_overview_menu, !no_overview);
    show(m_group_export_menu, !no_overview);
    // The inbox is barred from locking but not from the overview and export above.
    const bool lock_excluded = virtual_or_special || c.has_inbox || c.has_ext;
    // A selection with both locked and unlocked groups shows Lock and Unlock together, while
    // removing a lock needs every group to be open.
    show(m_lock_group_menu, c.has_unlocked && !lock_excluded);
    show(m_unlock_group_menu, c.has_locked && !lock_excluded);
    show(m_remove_lock_menu, c.has_removeable_lock && !c.has_locked && !lock_excluded);
}

// The first sheet picks the branch for the whole selection; only the favourite and pin items look
// at each sheet.
void wm_MenuMgr::update_sheet_context(const wm_SheetList &sheets)
{
    const QList<QPointer<QAction> *> all = {
        &m_fav_sheet_menu,     &m_unfav_sheet_menu,  &m_export_sheet_menu,       &m_share_sheet_menu,
        &m_statistics_sheet_menu, &m_sheetinfo_sheet_menu, &m_reveal_menu,       &m_del_sheet_menu,
        &m_putback_sheet_menu, &m_erase_sheet_menu,  &m_new_sheet_menu,          &m_open_sheet_menu,
        &m_dup_sheet_menu,     &m_merge_sheets_menu, &m_sheet_show_in_finder_menu, &m_pin_sheet_menu,
        &m_unpin_sheet_menu,   &m_history_sheet_menu, &m_format_sheet_menu};
    for (auto *item : all)
        show(*item, false);

    const wm_GroupPtr cur = m_hooks.cur_single_group ? m_hooks.cur_single_group() : wm_GroupPtr();
    const QString cur_guid = cur ? cur->guid() : QString();
    const bool in_search = m_hooks.in_search && m_hooks.in_search();
    auto in_trash = [this](const QString &guid) { return m_hooks.is_trash_group && m_hooks.is_trash_group(guid); };

    if (sheets.isEmpty() || !sheets.first()) {
        // Without a current group, or without the hook that supplies it, no new sheet is offered.
        const bool can_create = cur && cur_guid != QLatin1String("all") && cur_guid != QLatin1String("fav") &&
                                cur_guid != QLatin1String("1") && cur_guid != QLatin1String("2") &&
                                !in_trash(cur_guid);
        show(m_new_sheet_menu, can_create);
        return;
    }

    const qsizetype n = sheets.size();
    const wm_SheetPtr &first = sheets.first();
    auto offer_export = [this] {
        show(m_export_sheet_menu, true);
        show(m_share_sheet_menu, true);
        show(m_statistics_sheet_menu, true);
    };
    // Tested before trash and guide, so an external sheet never gets the library's delete,
    // favourite or pin items.
    if (std::dynamic_pointer_cast<wm_ExternalSheet>(first)) {
        offer_export();
        show(m_sheetinfo_sheet_menu, n == 1);
        show(m_dup_sheet_menu, n == 1);
        show(m_sheet_show_in_finder_menu, n == 1);
        show(m_format_sheet_menu, n == 1);
    } else if (in_trash(first->group())) {
        // The sheet's own group is asked, not the current one, so a trashed sheet is recognised
        // whatever list it is shown in.
        show(m_putback_sheet_menu, true);
        show(m_erase_sheet_menu, true);
    } else if (wm_Sheets::is_guide_sheet(first->guid())) {
        offer_export();
        show(m_sheetinfo_sheet_menu, n == 1);
        show(m_merge_sheets_menu, n >= 2);
    } else {
        // One unmarked or null sheet makes the answer false: with two favourites among three
        // sheets, Favourite shows and Unfavourite stays hidden.
        auto every = [&sheets](bool (wm_Sheet::*mark)() const) {
            for (const wm_SheetPtr &s : sheets)
                if (!s || !((*s).*mark)())
                    return false;
            return true;
        };
        const bool all_fav = every(&wm_Sheet::fav);
        show(m_fav_sheet_menu, !all_fav);
        show(m_unfav_sheet_menu, all_fav);
        offer_export();
        show(m_del_sheet_menu, true);
        show(m_open_sheet_menu, true);
        show(m_sheetinfo_sheet_menu, n == 1);
        show(m_history_sheet_menu, n == 1);
        show(m_format_sheet_menu, n == 1);
        show(m_dup_sheet_menu, n == 1);
        show(m_merge_sheets_menu, n >= 2);
        // Matches the menu bar, where the pin pair is also hidden in "all" and during a search.
        if (cur_guid != QLatin1String("all") && !in_search) {
            const bool all_pinned = every(&wm_Sheet::pin);
            show(m_pin_sheet_menu, !all_pinned);
            show(m_unpin_sheet_menu, all_pinned);
        }
    }
    // Set after the branches, so a single trashed, guide or external sheet can get it too; the
    // early return for an empty selection leaves it hidden.
    show(m_reveal_menu, n == 1 && (cur_guid == QLatin1String("all") || cur_guid == QLatin1String("fav") || in_search));
}
