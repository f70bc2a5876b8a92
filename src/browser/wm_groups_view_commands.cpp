// The groups tree's context menu and the commands behind it: sorting,
// moving into the trash, putting back, emptying the trash, erasing and
// hiding the favourites or guide entry.
#include "browser/wm_groups_view.h"

#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "services/wm_menu_mgr.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"

#include <QMenu>
#include <QTimer>

namespace {

// The key does double duty: it is looked up for the visible title and kept untranslated as the
// action's object name, so the action can be found in any language. The target is the context of
// the connection, so the command can no longer run once that object is destroyed.
QAction *add_item(QMenu *menu, const QString &key, bool ellipsis, QObject *target, std::function<void()> run)
{
    const QString title = wm_localized(key);
    auto *a = menu->addAction(ellipsis ? QStringLiteral("%1...").arg(title) : title);
    a->setObjectName(key);
    QObject::connect(a, &QAction::triggered, target, [run = std::move(run)] { run(); });
    return a;
}

} // namespace

// Every entry is created here regardless of which group will be clicked. The actions then go to
// wm_MenuMgr, and menu_needs_update has it bring them up to date each time the menu is about to
// open.
void wm_GroupsView::build_context_menu()
{
    m_context_menu = new QMenu(wm_localized(QStringLiteral("group_context")), this);
    m_context_menu->setObjectName(QStringLiteral("group_context"));
    QMenu *m = m_context_menu;
    QAction *new_group = add_item(m, QStringLiteral("new_group"), true, this, [this] { new_group_from_context_menu(); });
    QAction *new_sibling = add_item(m, QStringLiteral("menu_new_sibling_group"), true, this,
                                    [this] { new_sibliiing_group_from_context_menu(); });
    QAction *new_sub = add_item(m, QStringLiteral("menu_new_subgroup"), true, this,
                                [this] { new_subgroup_from_context_menu(); });
    m->addSeparator();
    QAction *edit = add_item(m, QStringLiteral("edit_group"), true, this, [this] { edit_group_from_context_menu(); });
    // Kept as a member because menu_needs_update tells the two menus apart by comparing pointers.
    m_sort_menu = new QMenu(wm_localized(QStringLiteral("sort_group")), m);
    m_sort_menu->setObjectName(QStringLiteral("sort_group_menu"));
    QAction *sort = m->addMenu(m_sort_menu);
    sort->setObjectName(QStringLiteral("sort_group"));
    QAction *s0 = add_item(m_sort_menu, QStringLiteral("sort_manually"), false, this, [this] { sort_manually(); });
    QAction *s1 = add_item(m_sort_menu, QStringLiteral("sort_title"), false, this, [this] { sort_title(); });
    QAction *s2 = add_item(m_sort_menu, QStringLiteral("sort_modification"), false, this, [this] { sort_modification(); });
    QAction *s3 = add_item(m_sort_menu, QStringLiteral("sort_creation"), false, this, [this] { sort_creation(); });
    m->addSeparator();
    m_menu_lock = add_item(m, QStringLiteral("menu_lock_folder"), true, this, [this] { lock_group_from_context_menu(); });
    m_menu_unlock =
        add_item(m, QStringLiteral("menu_unlock_folder"), true, this, [this] { unlock_group_from_context_menu(); });
    QAction *remove_lock =
        add_item(m, QStringLiteral("menu_removelock_folder"), false, this, [this] { remove_lock_from_context_menu(); });
    m->addSeparator();
    QAction *overview =
        add_item(m, QStringLiteral("group_statistics"), false, this, [this] { group_overview_from_context_menu(); });
    m->addSeparator();
    auto *export_menu = new QMenu(wm_localized(QStringLiteral("group_export")), m);
    export_menu->setObjectName(QStringLiteral("export"));
    QAction *group_export = m->addMenu(export_menu);
    group_export->setObjectName(QStringLiteral("group_export"));
    add_item(export_menu, QStringLiteral("export_to_img"), false, this, [this] { group_export_img_from_context_menu(); });
    add_item(export_menu, QStringLiteral("export_to_pdf"), false, this, [this] { group_export_pdf_from_context_menu(); });
    add_item(export_menu, QStringLiteral("export_to_docx"), false, this,
             [this] { group_export_docx_from_context_menu(); });
    add_item(export_menu, QStringLiteral("export_to_md"), false, this, [this] { group_export_md_from_context_menu(); });
    add_item(export_menu, QStringLiteral("export_to_txt"), false, this, [this] { group_export_txt_from_context_menu(); });
    export_menu->addSeparator();
    add_item(export_menu, QStringLiteral("export_to_lumra"), false, this,
             [this] { group_export_lumra_from_context_menu(); });
    m->addSeparator();
    QAction *del = add_item(m, QStringLiteral("del_group"), true, this, [this] { del_group(); });
    QAction *del_ext =
        add_item(m, QStringLiteral("menu_remove_external_group"), false, this, [this] { del_external_group(); });
    QAction *hide = add_item(m, QStringLiteral("hide"), false, this, [this] { hide_group(); });
    QAction *clean = add_item(m, QStringLiteral("clean_trash"), true, this, [this] { empty_trash(); });
    QAction *putback = add_item(m, QStringLiteral("put_back"), false, this, [this] { put_back(); });
    QAction *erase_item = add_item(m, QStringLiteral("erase"), true, this, [this] { erase(); });
    m->addSeparator();
    QAction *finder = add_item(m, QStringLiteral("menu_show_in_finder"), false, this, [this] { show_in_finder(); });
    QAction *add_ext =
        add_item(m, QStringLiteral("menu_add_external_folder"), true, this, [this] { add_external_folder(); });

    // The arguments are positional and all of type QAction*, so two swapped ones would still
    // compile. Their order is not the order in the menu: hide, for example, stands before
    // clean_trash there but after erase here.
    wm_MenuMgr::shared_mgr()->set_group_context_menu(new_group, new_sibling, new_sub, edit, sort, del, del_ext, clean,
                                                     putback, erase_item, hide, m_menu_lock, m_menu_unlock,
                                                     remove_lock, finder, add_ext, overview, group_export);
    // The order follows the numbers the commands pass to sort_group: s0 is manual (0), s1 title
    // (1), s2 modification (2) and s3 creation (3).
    wm_MenuMgr::shared_mgr()->set_group_sort_menu(s0, s1, s2, s3);

    connect(m_context_menu, &QMenu::aboutToShow, this, [this] { menu_needs_update(m_context_menu); });
    // The submenu opens on its own, so it needs its own update.
    connect(m_sort_menu, &QMenu::aboutToShow, this, [this] { menu_needs_update(m_sort_menu); });
    // The clicked row stays marked until the chosen command ran: the command
    // runs as the menu closes, the mark is cleared after it.
    connect(m_context_menu, &QMenu::aboutToHide, this, [this] {
        // A clicked row of -1 makes group_to_select_after_delete fall back to the inbox. The zero
        // timer puts the reset off until control is back in the event loop.
        QTimer::singleShot(0, this, [this] { set_clicked_row(-1); });
    });
    m_groups_outline->set_menu(m_context_menu);
}

// Serves both menus. The context menu is updated even when no group is targeted, while the sort
// menu needs a group to read from, so with an empty list it keeps its earlier state. With several
// targets the sort menu follows the first one.
void wm_GroupsView::menu_needs_update(QMenu *menu)
{
    const wm_GroupList groups = get_will_apply_groups(true);
    if (menu == m_context_menu)
        wm_MenuMgr::shared_mgr()->update_group_context(groups);
    else if (!groups.isEmpty())
        wm_MenuMgr::shared_mgr()->update_group_sort(groups.first());
}

// ---------------------------------------------------------------- sorting

void wm_GroupsView::sort_manually()
{
    // Sorting needs exactly one target; with none or several the command does nothing. The same
    // holds for the three commands below, which differ only in the number they pass on.
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        sort_group(g.first(), 0);
}

void wm_GroupsView::sort_title()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        sort_group(g.first(), 1);
}

void wm_GroupsView::sort_modification()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        sort_group(g.first(), 2);
}

void wm_GroupsView::sort_creation()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        sort_group(g.first(), 3);
}

// Stores the sort type on the group and redraws the sheet list. Search, all, favourites, trash
// groups and locked groups are turned away before anything is stored, so a command that reaches
// them has no effect.
void wm_GroupsView::sort_group(const wm_GroupPtr &group, qint64 sort_type)
{
    if (!group)
        return;
    const QString &id = group->guid();
    auto *tree = wm_Groups::shared_groups();
    if (id == wm_FolderIds::search || id == wm_FolderIds::all || id == wm_FolderIds::fav || tree->is_trash_group(id) ||
        tree->group_real_locked(id))
        return;
    wm_Groups::set_group_sort_type(group, sort_type);
    // External folders are not part of the sync, so no sync is asked for them; the sheet list
    // below is refreshed in both cases.
    if (!wm_FolderIds::is_external(id))
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
    refresh_sheet_list(true);
}

// ---------------------------------------------------------------- trash

namespace {

// Narrows the targets before a delete, put back or erase. A list of fewer than two groups cannot
// hold a group next to its own parent, so the first step is skipped for it; the lock filter runs
// for any size. The result may be empty.
wm_GroupList reduced(const wm_GroupList &groups)
{
    auto *tree = wm_Groups::shared_groups();
    wm_GroupList g = groups;
    if (g.size() >= 2)
        g = tree->remove_children_groups(g);
    return tree->remove_locked_groups(g);
}

} // namespace

// Works from the clicked row, not from the list of groups being deleted, so it has to be called
// while that row is still set. It prefers the next sibling, then the previous one, then the
// parent, with the inbox as the last resort. Among siblings A, B, C a click on B gives C, and a
// click on C gives B.
wm_GroupPtr wm_GroupsView::group_to_select_after_delete() const
{
    auto *tree = wm_Groups::shared_groups();
    const wm_GroupPtr inbox = tree->get_group_by_guid(wm_FolderIds::inbox);
    const QModelIndexList rows = visible_rows();
    // The row is an index into the rows visible right now, so one that is unset or beyond the end
    // must not be used.
    if (m_clicked_row < 0 || m_clicked_row >= rows.size())
        return inbox;
    const wm_GroupPtr clicked = m_model->group_ptr(rows.at(m_clicked_row));
    if (!clicked)
        return inbox;
    if (!clicked->parent_guid().isEmpty()) {
        const wm_GroupPtr parent = tree->get_group_by_guid(clicked->parent_guid());
        if (!parent)
            return inbox;
        const wm_GroupList &kids = parent->children();
        // The clicked group is the only child, so no sibling would be left to select.
        if (kids.size() < 2)
            return parent;
        // The search compares pointers, so it finds the very object held in the parent's list, not
        // another one with the same guid.
        const qsizetype i = kids.indexOf(clicked);
        if (i < 0)
            return parent;
        // Stepping back is within range: there are at least two children, so the last one has an
        // index of 1 or more.
        return i + 1 < kids.size() ? kids.at(i + 1) : kids.at(i - 1);
    }
    const wm_GroupList top = tree->get_groups();
    const qsizetype i = top.indexOf(clicked);
    if (i < 0 || top.size() < 2)
        return inbox;
    return i + 1 < top.size() ? top.at(i + 1) : top.at(i - 1);
}

// Both the targets and the later selection are worked out here, before the question is asked,
// because both depend on the menu's clicked row.
void wm_GroupsView::del_group()
{
    const wm_GroupList groups = reduced(get_will_apply_groups(true));
    del_groups(groups, group_to_select_after_delete());
}

// Moves the groups into the trash; nothing is erased. All changes to the tree wait in the
// callback, which holds its own copies of the list and of the group to select, so they stay alive
// while the question is open.
void wm_GroupsView::del_groups(const wm_GroupList &groups, const wm_GroupPtr &select_group)
{
    close_sheet_detail_panel();
    confirm(QStringLiteral("delete_confirm"), QStringLiteral("delete_warning1"), QStringLiteral("delete_warning2"),
            [groups, select_group] {
                auto *tree = wm_Groups::shared_groups();
                tree->deselect_all_groups();
                for (const wm_GroupPtr &g : groups) {
                    // A group that cannot be deleted is skipped and the others still move. The
                    // rank is asked for again for each group, so the answer can take the moves
                    // made before it into account.
                    if (g->can_delete())
                        tree->update_parent(g, wm_FolderIds::trash,
                                            tree->get_prefer_rank_of_parent(wm_FolderIds::trash, true), true);
                }
                if (select_group) {
                    wm_Groups::set_group_selected(select_group, true);
                    // Opens every ancestor so that the selected group is visible: for C inside B
                    // inside A, first B and then A. The set of guids already visited ends the walk
                    // if the parent links ever form a loop.
                    QSet<QString> seen;
                    for (QString p = select_group->parent_guid(); !p.isEmpty() && !seen.contains(p);) {
                        seen.insert(p);
                        const wm_GroupPtr parent = tree->get_group_by_guid(p);
                        if (!parent)
                            break;
                        wm_Groups::set_group_expanded(parent, true);
                        p = parent->parent_guid();
                    }
                }
                // The sync is requested from the callback of the reload, not straight after the
                // moves.
                tree->reload_groups([] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); });
            });
}

void wm_GroupsView::put_back()
{
    put_back_groups(reduced(get_will_apply_groups(true)));
}

// Acts at once, without a question. Groups that are not in the trash or cannot be deleted are
// skipped, and those put back become the new selection.
void wm_GroupsView::put_back_groups(const wm_GroupList &groups)
{
    close_sheet_detail_panel();
    auto *tree = wm_Groups::shared_groups();
    tree->deselect_all_groups();
    for (const wm_GroupPtr &g : groups) {
        if (!g->can_delete() || !tree->is_trash_group(g->guid()))
            continue;
        QString parent = g->original_parent();
        // An empty parent means the top level. It is used when the original parent is the present
        // one or is itself in the trash: a group from folder X goes to the top level if X was
        // trashed too, since returning it to X would leave it in the trash.
        if (parent == g->parent_guid() || tree->is_trash_group(parent))
            parent = QString();
        tree->update_parent(g, parent, g->original_rank(), false);
        wm_Groups::set_group_selected(g, true);
    }
    tree->reload_groups([] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); });
}

void wm_GroupsView::empty_trash()
{
    // The groups are taken now: the menu's clicked row is gone once the alert answers.
    const wm_GroupList groups = get_will_apply_groups(true);
    confirm(QStringLiteral("empty_trash_confirm"), QStringLiteral("empty_trash_warning1"),
            QStringLiteral("empty_trash_warning2"), [this, groups] {
                close_sheet_detail_panel();
                auto *tree = wm_Groups::shared_groups();
                // One target in the trash is enough to set this; an empty list leaves it false.
                bool from_trash = false;
                for (const wm_GroupPtr &g : groups)
                    from_trash = from_trash || tree->is_trash_group(g->guid());
                tree->empty_trash(from_trash, [] { wm_APIScheduler::shared_scheduler()->set_need_sync_empty_trash(); });
            });
}

void wm_GroupsView::erase()
{
    erase_groups(reduced(get_will_apply_groups(true)));
}

// All or nothing, unlike put_back_groups: a single group that is outside the trash or cannot be
// deleted stops the whole command before the question appears.
void wm_GroupsView::erase_groups(const wm_GroupList &groups)
{
    auto *tree = wm_Groups::shared_groups();
    if (groups.isEmpty())
        return;
    for (const wm_GroupPtr &g : groups) {
        if (!g->can_delete() || !tree->is_trash_group(g->guid()))
            return;
    }
    // Only the guids are handed to the callback, since delete_groups works by guid.
    QStringList ids;
    for (const wm_GroupPtr &g : groups)
        ids.append(g->guid());
    confirm(QStringLiteral("erase_confirm"), QStringLiteral("erase_warning1"), QStringLiteral("erase_warning2"),
            [this, ids] {
                close_sheet_detail_panel();
                wm_Groups::shared_groups()->delete_groups(
                    ids, [] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); });
            });
}

// Changes only a display option; the group itself is not deleted or moved. The first target
// decides: the favourites switch off their own entry, anything else the introduction.
void wm_GroupsView::hide_group()
{
    const wm_GroupList groups = get_will_apply_groups(true);
    if (groups.isEmpty())
        return;
    if (groups.first()->guid() == wm_FolderIds::fav)
        wm_Options::shared_options()->set_show_fav(false);
    else
        wm_Options::shared_options()->set_show_introduction(false);
    close_sheet_detail_panel();
}
