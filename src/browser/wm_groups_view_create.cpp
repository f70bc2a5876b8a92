// New groups (at the top level, beside a group or inside it; inside an
// external folder a new folder on disk), and the external folders: adding
// one (after the warning, the first time), removing one from the library and
// showing one in the file manager.
#include "browser/wm_groups_view.h"

#include "browser/wm_external_folder_chooser.h"
#include "browser/wm_groups_outline.h"
#include "platform/wm_reveal.h"
#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_file_path_utils.h"
#include "sync/wm_api_scheduler.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

namespace {
constexpr int k_guard_ms = 500;
} // namespace

void wm_GroupsView::new_group()
{
    if (m_newing_group)
        return;
    m_newing_group = true;
    const wm_GroupList targets = get_will_apply_groups(false);
    wm_GroupPtr parent = targets.value(0);
    if (!parent)
        parent = selected_groups().value(0);
    new_group(parent);
}

void wm_GroupsView::new_group_from_context_menu()
{
    new_group(wm_GroupPtr());
}

void wm_GroupsView::new_sibliiing_group_from_context_menu()
{
    new_sibliiing_group(true);
}

void wm_GroupsView::new_subgroup_from_context_menu()
{
    new_subgroup(true);
}

void wm_GroupsView::new_sibliiing_group(bool from_context_menu)
{
    const wm_GroupList targets = get_will_apply_groups(from_context_menu);
    wm_GroupPtr parent;
    if (!targets.isEmpty() && !targets.first()->parent_guid().isEmpty())
        parent = wm_Groups::shared_groups()->get_group_by_guid(targets.first()->parent_guid());
    new_group(parent);
}

void wm_GroupsView::new_subgroup(bool from_context_menu)
{
    new_group(get_will_apply_groups(from_context_menu).value(0));
}

void wm_GroupsView::new_group(const wm_GroupPtr &parent_in)
{
    close_sheet_detail_panel();
    // Edits of the open sheet leave before the tree changes.
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
    auto *tree = wm_Groups::shared_groups();
    QPointer<wm_GroupsView> self(this);
    // The name opens for editing once the new tree is published; the guard
    // is released a moment after.
    auto rename_new = [self] {
        if (!self)
            return;
        self->edit_group();
        QTimer::singleShot(k_guard_ms, self, [self] {
            if (self)
                self->m_newing_group = false;
        });
    };

    wm_GroupPtr parent = parent_in;
    if (parent && wm_FolderIds::is_external(parent->guid())) {
        // A new folder on disk, numbered when the name is taken.
        const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(parent);
        const QString key = folder ? folder->key()
                                   : wm_FilePathUtils::add_path_char(parent->guid().mid(wm_FolderIds::ext_prefix.size()));
        wm_Groups::set_group_expanded(parent, true);
        const QString path = wm_FilePathUtils::get_unique_directory(
            key + wm_localized(QStringLiteral("default_group_name")) + QLatin1Char('/'));
        if (!QDir().mkpath(path)) {
            m_newing_group = false;
            return;
        }
        const auto db = wm_DBGroups::shared_db();
        wm_Groups::begin_selection_change();
        db->deselect_all_groups();
        db->family<wm_DBExternalFolders>().new_external_folder(path, true, true, false, QByteArray());
        tree->reload_groups_after_create_new_gropu(rename_new);
        return;
    }
    if (parent) {
        const QString &id = parent->guid();
        const bool fixed = id == wm_FolderIds::inbox || id == wm_FolderIds::guide || id == wm_FolderIds::search ||
                           id == wm_FolderIds::all || id == wm_FolderIds::fav || id == wm_FolderIds::musing ||
                           id == wm_FolderIds::separator;
        if (fixed || tree->is_trash_group(id) || tree->group_real_locked(id))
            parent.reset();
        else
            wm_Groups::set_group_expanded(parent, true);
    }
    tree->new_group(wm_localized(QStringLiteral("default_group_name")), parent ? parent->guid() : QString(),
                    QStringLiteral("icon-01"), [rename_new] {
                        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
                        rename_new();
                    });
}

// ---------------------------------------------------------------- external folders

void wm_GroupsView::add_external_folder()
{
    close_sheet_detail_panel();
    if (!wm_DBExternalFolders::shared_db()->load_external_folders().isEmpty()) {
        do_add_external_folder();
        return;
    }
    // The warning comes once, before the very first external folder.
    if (auto *d = m_delegate.get())
        d->groups_view_show_external_folder_warn();
}

void wm_GroupsView::do_add_external_folder()
{
    wm_choose_external_folder(this);
}

void wm_GroupsView::del_external_group()
{
    close_sheet_detail_panel();
    const wm_GroupList targets = get_will_apply_groups(true);
    if (targets.size() != 1 || !wm_FolderIds::is_external(targets.first()->guid()))
        return;
    // Out of the library only: nothing on disk is touched.
    if (const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(targets.first()))
        wm_Groups::shared_groups()->delete_external_folder(folder->key());
}

void wm_GroupsView::show_in_finder()
{
    for (const wm_GroupPtr &g : get_will_apply_groups(true)) {
        if (const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(g))
            wm_Reveal::show_folder(folder->key());
    }
}
