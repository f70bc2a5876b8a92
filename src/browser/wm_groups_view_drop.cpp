// The groups tree as drag source and drop target: groups move inside the
// library, sheets move onto groups, files from other programs are imported
// into a group, and dragged groups leave for other programs as folders of
// archive files.
#include "browser/wm_groups_view.h"

#include "browser/wm_file_promise_provider.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_localized.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

namespace {

bool is_refused_target(const wm_GroupPtr &t)
{
    const QString &id = t->guid();
    return id == wm_FolderIds::search || id == wm_FolderIds::all || id == wm_FolderIds::fav ||
           id == wm_FolderIds::separator || id == wm_FolderIds::guide || id == wm_FolderIds::musing ||
           wm_FolderIds::is_external(id) || wm_Groups::shared_groups()->group_real_locked(id);
}

} // namespace

bool wm_GroupsView::can_drag(const wm_GroupPtr &group)
{
    if (!group)
        return false;
    static const QSet<QString> fixed = {wm_FolderIds::search, wm_FolderIds::all,   wm_FolderIds::fav,
                                        wm_FolderIds::inbox,  wm_FolderIds::separator, wm_FolderIds::trash,
                                        wm_FolderIds::guide,  wm_FolderIds::musing};
    const QString &id = group->guid();
    return !fixed.contains(id) && !wm_FolderIds::is_external(id) && !wm_Groups::shared_groups()->group_real_locked(id);
}

QMimeData *wm_GroupsView::pasteboard_writer(const wm_GroupList &groups) const
{
    QList<wm_FilePromiseProvider::Item> items;
    for (const wm_GroupPtr &g : groups) {
        if (can_drag(g))
            items.append({QStringLiteral("group"), g->guid()});
    }
    if (items.isEmpty())
        return nullptr;
    return new wm_FilePromiseProvider(items);
}

QString wm_GroupsView::promised_folder_name(const QString &guid)
{
    const wm_GroupPtr g = wm_Groups::shared_groups()->get_group_by_guid(guid);
    if (!g)
        return QString();
    // Never "", "." or "..": such a name would write into the parent folder.
    return wm_FilePathUtils::get_valid_filename(g->title(), wm_localized(QStringLiteral("no_title")));
}

QString wm_GroupsView::write_promised_folder(const QString &guid, const QString &directory, QString *error)
{
    const wm_GroupPtr g = wm_Groups::shared_groups()->get_group_by_guid(guid);
    const QString name = promised_folder_name(guid);
    if (!g || name.isEmpty()) {
        if (error)
            *error = guid;
        return QString();
    }
    const QString folder = wm_FilePathUtils::add_path_char(wm_FilePathUtils::add_path_char(directory) + name);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = g->title();
        return QString();
    }
    // One sheet at a time: the writer's own report of failed titles arrives
    // later on the main queue, but the drag needs the answer now.
    const wm_SheetList sheets = wm_Sheet::list_with_records(
        wm_DBSheets::shared_db()->load_sheets_of_group(guid, g->sort_type(), true));
    QString failed;
    for (const wm_SheetPtr &s : sheets) {
        if (!wm_LumraFile::export_sheets({s->guid()}, folder))
            failed += QStringLiteral("\n[%1]").arg(wm_Sheet::get_title_of_sheet_content(s->content()));
    }
    if (!failed.isEmpty() && error)
        *error = failed;
    return folder;
}

QList<QUrl> wm_GroupsView::accepted_files(const QMimeData *mime)
{
    QList<QUrl> out;
    // A library drag also offers its objects as files for other programs:
    // inside the library only the objects count.
    if (!mime || wm_FilePromiseProvider::is_library_drag(mime) || !mime->hasUrls())
        return out;
    for (const QUrl &u : mime->urls()) {
        if (!u.isLocalFile())
            continue;
        const QFileInfo fi(u.toLocalFile());
        const QString ext = fi.suffix().toLower();
        if (fi.exists() && (ext == QStringLiteral("lumra") || ext == QStringLiteral("txt") || ext == QStringLiteral("md")))
            out.append(u);
    }
    return out;
}

QList<QPair<QString, QString>> wm_GroupsView::read_dragged(const QMimeData *mime, int child_index, bool *ok,
                                                             bool *has_group) const
{
    *ok = true;
    *has_group = false;
    QList<QPair<QString, QString>> out;
    const auto items = wm_FilePromiseProvider::read_items(mime);
    if (items.isEmpty()) {
        *ok = false;
        return out;
    }
    for (const auto &[type, guid] : items) {
        if (type == QStringLiteral("group") && !guid.isEmpty()) {
            out.append({type, guid});
            *has_group = true;
        } else if (type == QStringLiteral("sheet") && child_index < 0 && !guid.isEmpty()) {
            if (wm_FolderIds::is_external(guid)) {
                *ok = false;
                return {};
            }
            out.append({type, guid});
        } else {
            *ok = false;
            return {};
        }
    }
    return out;
}

Qt::DropAction wm_GroupsView::validate_drop(const QMimeData *mime, const wm_GroupPtr &item, int child_index) const
{
    auto *tree = wm_Groups::shared_groups();
    // 1. the target
    if (item) {
        if (is_refused_target(item))
            return Qt::IgnoreAction;
    } else {
        const int first_allowed = wm_Options::shared_options()->show_introduction() ? 6 : 5;
        if (child_index < first_allowed)
            return Qt::IgnoreAction;
        const wm_GroupList top = tree->get_groups();
        if (child_index < top.size() && wm_FolderIds::is_external(top.at(child_index)->guid()))
            return Qt::IgnoreAction;
    }
    // 2. files from other programs: onto a group only
    if (!accepted_files(mime).isEmpty())
        return child_index < 0 ? Qt::CopyAction : Qt::IgnoreAction;
    // 3. library objects
    bool ok = false, has_group = false;
    const auto items = read_dragged(mime, child_index, &ok, &has_group);
    if (!ok || items.isEmpty())
        return Qt::IgnoreAction;
    // 4. groups never go into the inbox or the guide
    if (has_group && item && (item->guid() == wm_FolderIds::inbox || item->guid() == wm_FolderIds::guide))
        return Qt::IgnoreAction;
    // 5. not onto itself or into its own descendants
    if (item) {
        QStringList ids;
        for (const auto &it : items)
            ids.append(it.second);
        if (ids.contains(item->guid()) || tree->is_the_group_a_child_of(item->guid(), ids))
            return Qt::IgnoreAction;
    }
    return Qt::MoveAction;
}

bool wm_GroupsView::accept_drop(const QMimeData *mime, const wm_GroupPtr &item, int child_index)
{
    auto *tree = wm_Groups::shared_groups();
    // 1. files
    const QList<QUrl> files = accepted_files(mime);
    if (child_index < 0 && !files.isEmpty()) {
        if (auto *d = m_delegate.get())
            d->groups_view_import_sheets(files, item, -1);
        close_sheet_detail_panel();
        return true;
    }
    // 2. library objects
    bool ok = false, has_group = false;
    const auto items = read_dragged(mime, child_index, &ok, &has_group);
    if (!ok || items.isEmpty())
        return false;
    QStringList ids;
    for (const auto &it : items)
        ids.append(it.second);
    const bool refused_by_target =
        item && (ids.contains(item->guid()) || tree->is_the_group_a_child_of(item->guid(), ids));
    // 3. groups
    if (has_group) {
        if (item && (item->guid() == wm_FolderIds::inbox || item->guid() == wm_FolderIds::guide ||
                     tree->group_real_locked(item->guid())))
            return false;
        if (refused_by_target)
            return false;
        QPointer<wm_GroupsView> self(this);
        tree->move_groups(ids, item, child_index, [self](const QList<wm_GroupChanges> &) {
            // The library has moved the folders in its tree already: the rows
            // follow at once (the tree model reads those lists, so it must not
            // wait for the rebuild a moment later), then the server is told.
            if (self)
                self->refresh_groups(false);
            wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
        });
        return true;
    }
    // 4. sheets onto a group
    if (!item)
        return false;
    const wm_SheetPtr first = wm_Sheets::shared_sheets()->sheet_by_guid(ids.first());
    if (first && first->group() == item->guid())
        return false;
    if (refused_by_target)
        return false;
    wm_Sheets::shared_sheets()->move_sheets(
        ids, item, [] { wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets(); });
    return true;
}
