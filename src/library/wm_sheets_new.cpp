// New sheets and imports, and the hooks through which the list sees the
// folder tree.

#include "library/wm_sheets.h"
#include "library/wm_folder_ids.h"

#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

const QString &k_inbox = wm_FolderIds::inbox;
const QString &k_guide = wm_FolderIds::guide;
const QString &k_musing = wm_FolderIds::musing;
const QString &k_ext = wm_FolderIds::ext_prefix;

// A new sheet waits this long after the tree's reload before it is created,
// so that the load the tree starts for the new folder has been requested.
constexpr int kAfterTreeReloadMs = 250;

bool is_virtual(const QString &id)
{
    return id == QStringLiteral("search") || id == QStringLiteral("all") || id == QStringLiteral("fav") ||
           id == k_musing;
}

// What loads read of the tree while they run on the list queue: the tree
// itself may only be read on the GUI thread, so a copy is taken there before
// every load and after every rebuild of the tree.
struct TreeMirror
{
    std::mutex mutex;
    bool active = false;
    QHash<QString, qint64> sort_types;
    QHash<QString, QString> cur_sheets;
    QSet<QString> real_locked;
    QStringList all_real_locked;
};

TreeMirror &mirror()
{
    static TreeMirror m;
    return m;
}

void collect(const wm_GroupList &groups, wm_Groups *tree, TreeMirror &m, QSet<const wm_Group *> &seen)
{
    for (const wm_GroupPtr &g : groups) {
        if (!g || seen.contains(g.get()))
            continue;
        seen.insert(g.get());
        m.sort_types.insert(g->guid(), g->sort_type());
        m.cur_sheets.insert(g->guid(), g->cur_sheet_guid());
        if (tree->group_real_locked(g->guid()))
            m.real_locked.insert(g->guid());
        collect(g->children(), tree, m, seen);
    }
}

} // namespace

// ---------------------------------------------------------------- tree hooks

void wm_Sheets::refresh_groups_mirror()
{
    TreeMirror &m = mirror();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.active)
            return;
    }
    wm_Groups *tree = wm_Groups::shared_groups();
    TreeMirror fresh;
    QSet<const wm_Group *> seen;
    collect(tree->get_groups(), tree, fresh, seen);
    const QStringList locked = tree->get_all_real_locked_groups();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.sort_types = std::move(fresh.sort_types);
    m.cur_sheets = std::move(fresh.cur_sheets);
    m.real_locked = std::move(fresh.real_locked);
    m.all_real_locked = locked;
}

wm_SheetsGroupHooks wm_Sheets::groups_tree_hooks()
{
    wm_SheetsGroupHooks h;
    h.sort_type = [](const QString &id) -> qint64 {
        if (wm_Dispatch::is_main_thread())
            return wm_Groups::shared_groups()->get_group_sort_type_by_guid(id);
        std::lock_guard<std::mutex> lock(mirror().mutex);
        return mirror().sort_types.value(id, 0);
    };
    h.real_locked = [](const QString &id) {
        if (wm_Dispatch::is_main_thread())
            return wm_Groups::shared_groups()->group_real_locked(id);
        std::lock_guard<std::mutex> lock(mirror().mutex);
        return mirror().real_locked.contains(id);
    };
    h.all_real_locked = [] {
        if (wm_Dispatch::is_main_thread())
            return wm_Groups::shared_groups()->get_all_real_locked_groups();
        std::lock_guard<std::mutex> lock(mirror().mutex);
        return mirror().all_real_locked;
    };
    h.cur_sheet_guid = [](const QString &id) -> std::optional<QString> {
        if (wm_Dispatch::is_main_thread()) {
            const wm_GroupPtr g = wm_Groups::shared_groups()->get_group_by_guid(id);
            if (!g)
                return std::nullopt;
            return g->cur_sheet_guid();
        }
        std::lock_guard<std::mutex> lock(mirror().mutex);
        const auto it = mirror().cur_sheets.constFind(id);
        if (it == mirror().cur_sheets.constEnd())
            return std::nullopt;
        return *it;
    };
    h.set_cur_sheet_guid = [](const QString &id, const QString &sel) {
        auto apply = [id, sel] {
            const wm_GroupPtr g = wm_Groups::shared_groups()->get_group_by_guid(id);
            if (!g)
                return false;
            wm_Groups::set_group_cur_sheet(g, sel);
            std::lock_guard<std::mutex> lock(mirror().mutex);
            mirror().cur_sheets.insert(id, sel);
            return true;
        };
        if (wm_Dispatch::is_main_thread())
            return apply();
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(mirror().mutex);
            known = mirror().cur_sheets.contains(id);
        }
        wm_Dispatch::main_async([apply] { apply(); });
        return known;
    };
    return h;
}

void wm_Sheets::use_groups_tree()
{
    {
        std::lock_guard<std::mutex> lock(mirror().mutex);
        mirror().active = true;
    }
    auto refresh = [](const wm_Notification &) { refresh_groups_mirror(); };
    auto *center = wm_NotificationCenter::shared_center();
    // Every load is requested on the GUI thread right after this is posted.
    center->remove_observer(this, WM_START_LOADING_SHEETS);
    center->remove_observer(this, WM_GROUPS_REFRESHED_NOTIFICATION);
    center->add_observer(this, WM_START_LOADING_SHEETS, refresh);
    center->add_observer(this, WM_GROUPS_REFRESHED_NOTIFICATION, refresh);
    wm_Dispatch::main_sync([] { refresh_groups_mirror(); });
    set_group_hooks(groups_tree_hooks());
}

// ---------------------------------------------------------------- target folder

QString wm_Sheets::target_group_for_new_sheet(const wm_SheetPtr &reference, bool for_import) const
{
    wm_Groups *tree = wm_Groups::shared_groups();
    const QStringList ids = cur_groups();
    const QString first = ids.value(0);
    const QString candidate_id = ids.isEmpty() || first == k_guide || first == k_musing ? k_inbox : first;
    const wm_GroupPtr candidate = tree->get_group_by_guid(candidate_id);
    if (candidate && !is_virtual(candidate_id) && !tree->is_trash_group(candidate_id) &&
        !tree->group_real_locked(candidate_id))
        return candidate_id;
    // From a list that is no folder of its own (search, trash, a locked
    // folder), a new sheet follows the sheet it was made from.
    if (!for_import && reference && reference->group() != k_guide && !(candidate && is_virtual(candidate_id)) &&
        tree->get_group_by_guid(reference->group()))
        return reference->group();
    return tree->get_group_by_guid(k_inbox) ? k_inbox : QString();
}

// ---------------------------------------------------------------- helpers

void wm_Sheets::when_tree_loaded(std::function<void()> work)
{
    wm_Groups *tree = wm_Groups::shared_groups();
    // A built tree always holds its fixed entries; an empty one has not
    // loaded yet, and the target rule needs its folder objects.
    if (!tree->get_groups().isEmpty()) {
        work();
        return;
    }
    tree->reload_groups(std::move(work));
}

void wm_Sheets::point_list_at(const QString &target)
{
    // The tree's view answers the reload by opening the selected folder;
    // without one the list would go on showing the previous entry.
    std::lock_guard<std::mutex> lock(m_state_mutex);
    if (m_cur_groups == QStringList{target})
        return;
    m_cur_groups = QStringList{target};
    m_cur_search_keyword.reset();
}

void wm_Sheets::show_target_then(const QString &target, std::function<void()> work)
{
    wm_Groups *tree = wm_Groups::shared_groups();
    tree->deselect_all_groups();
    if (const wm_GroupPtr g = tree->get_group_by_guid(target))
        wm_Groups::set_group_selected(g, true);
    tree->reload_groups([this, target, work = std::move(work)] {
        QTimer::singleShot(kAfterTreeReloadMs, this, [this, target, work] {
            point_list_at(target);
            work();
        });
    });
}

QStringList wm_Sheets::create_external_sheets(const QString &target, const QStringList &contents, bool *all_written)
{
    *all_written = true;
    QStringList guids;
    const QString folder = wm_FilePathUtils::add_path_char(target.mid(k_ext.size()));
    for (const QString &content : contents) {
        const QString name = wm_FilePathUtils::get_valid_filename(wm_Sheet::get_title_of_sheet_content(content));
        const QString path = wm_FilePathUtils::get_unique_filename(folder + name + QStringLiteral(".lumra"));
        // The archive is moved into place without replacing anything: a
        // file that appeared meanwhile makes the write fail, never lost.
        if (!QFileInfo(folder).isDir() || !wm_LumraFile::create_sheet_file(content, path) ||
            !QFileInfo::exists(path)) {
            *all_written = false;
            continue;
        }
        guids.append(k_ext + path);
    }
    return guids;
}

// ---------------------------------------------------------------- new sheet

void wm_Sheets::new_sheet_with_selected_sheet(const wm_SheetPtr &sheet, const QString &content, bool fav,
                                              CreatedBlock complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async(
            [=, this] { new_sheet_with_selected_sheet(sheet, content, fav, complete_block); });
        return;
    }
    when_tree_loaded([=, this] {
        wm_Groups *tree = wm_Groups::shared_groups();
        const QString target = target_group_for_new_sheet(sheet, false);
        const wm_GroupPtr group = tree->get_group_by_guid(target);
        if (!group) {
            if (complete_block)
                complete_block(false, QString());
            return;
        }
        auto create_row = [=]() -> QString {
            if (target.startsWith(k_ext)) {
                bool written = false;
                return create_external_sheets(target, {content}, &written).value(0);
            }
            return wm_DBSheets::shared_db()->new_sheet_with_group(
                target, bool(sheet), sheet ? sheet->rank() : 0, sheet ? sheet->guid() : QString(), content,
                fav);
        };
        auto done = [complete_block](const QString &guid) {
            return [complete_block, guid] {
                if (complete_block)
                    complete_block(!guid.isEmpty(), guid);
            };
        };
        const QStringList ids = cur_groups();
        if (ids.size() == 1 && ids.first() == target) {
            const QString guid = create_row();
            if (guid.isEmpty()) {
                done(guid)();
                return;
            }
            wm_Groups::set_group_cur_sheet(group, guid);
            reload_sheets(true, guid, QString(), true, done(guid));
            return;
        }
        m_creating_new_sheet = true;
        show_target_then(target, [=, this] {
            const QString guid = create_row();
            auto finish = done(guid);
            reload_sheets(true, guid, QString(), !guid.isEmpty(), [this, finish] {
                finish();
                m_creating_new_sheet = false;
            });
        });
    });
}

// ---------------------------------------------------------------- import

namespace {

// The sheet imported texts follow in target: the one above the drop point
// at, or the lowest listed of the selected sheets (guids joined by ",").
// With first_row_order, a folder none of whose rows is selected yet is taken
// as its first list will select it: its first row in that order.
wm_SheetPtr import_anchor(wm_DBSheets &db, const QString &target, qint64 at, const QString &selected,
                          std::optional<qint64> first_row_order)
{
    const wm_SheetList list = wm_Sheet::list_with_records(db.load_sheets_of_group(target, 0, true));
    if (at >= 0 && at <= list.size())
        return at > 0 ? list.at(at - 1) : nullptr;
    const QStringList guids = selected.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (guids.contains(list.at(i)->guid()))
            return list.at(i);
    }
    if (!first_row_order || list.isEmpty())
        return nullptr;
    if (*first_row_order == 0)
        return list.first();
    return wm_Sheet::list_with_records(db.load_sheets_of_group(target, *first_row_order, true)).value(0);
}

} // namespace

QStringList wm_Sheets::write_imported(const QString &target, qint64 at, const QString &selected,
                                      std::optional<qint64> first_row_order, bool shown, const QStringList &contents,
                                      const QList<qint64> &ranks, const QList<qint64> &create_time_ints,
                                      const QList<qint64> &update_time_ints, bool *all_written)
{
    const auto db = wm_DBSheets::shared_db();
    const wm_SheetPtr anchor = import_anchor(*db, target, at, selected, first_row_order);
    const qsizetype n = contents.size();
    *all_written = true;
    QStringList guids;
    auto keep = [&](const QString &guid) {
        if (guid.isEmpty())
            *all_written = false;
        else
            guids.append(guid);
    };
    if (n > 0 && ranks.size() == n && create_time_ints.size() == n && update_time_ints.size() == n) {
        const qint64 base = anchor ? anchor->rank() : 0;
        const qint64 step = base + std::max<qint64>(*std::max_element(ranks.begin(), ranks.end()), 0) + 1;
        db->pre_process_ranks_of_group(target, base, step);
        for (qsizetype i = 0; i < n; ++i)
            keep(db->new_sheet_with_group(target, base + ranks.at(i), contents.at(i), false, create_time_ints.at(i),
                                          update_time_ints.at(i)));
        return guids;
    }
    // The sheet the next text follows: its guid and rank.
    std::optional<std::pair<QString, qint64>> after;
    if (anchor)
        after.emplace(anchor->guid(), anchor->rank());
    for (qsizetype i = 0; i < n; ++i) {
        const QString &content = contents.at(i);
        const QString guid = after ? db->new_sheet_with_group(target, true, after->second, after->first, content, false)
                                   : db->new_sheet_with_group(target, false, 0, QString(), content, false);
        keep(guid);
        // Into the shown folder without an anchor each text goes on top;
        // into a folder shown first they keep the given order. Only the rank
        // is read back: the whole row of a sheet of many megabytes held the
        // store's queue for its reading.
        if (guid.isEmpty() || !(after || !shown) || i + 1 == n)
            continue;
        if (const std::optional<qint64> rank = db->get_sheet_rank(guid))
            after.emplace(guid, *rank);
        else
            after.reset();
    }
    return guids;
}

void wm_Sheets::import_sheets(const QStringList &contents, const QList<qint64> &ranks,
                              const QList<qint64> &create_time_ints, const QList<qint64> &update_time_ints,
                              const QString &group, qint64 at, CreatedBlock complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([=, this] {
            import_sheets(contents, ranks, create_time_ints, update_time_ints, group, at, complete_block);
        });
        return;
    }
    when_tree_loaded([=, this] {
        wm_Groups *tree = wm_Groups::shared_groups();
        const QString target = group.isEmpty() ? target_group_for_new_sheet(nullptr, true) : group;
        const wm_GroupPtr folder = tree->get_group_by_guid(target);
        if (!folder || contents.isEmpty()) {
            if (complete_block)
                complete_block(false, QString());
            return;
        }
        const bool external = target.startsWith(k_ext);
        const QString selected = folder->cur_sheet_guid();

        auto create = [=, this](bool shown, bool *all_written) -> QStringList {
            if (external)
                return create_external_sheets(target, contents, all_written);
            return write_imported(target, at, selected, std::nullopt, shown, contents, ranks, create_time_ints,
                                  update_time_ints, all_written);
        };
        auto finish = [complete_block](bool ok, const QString &joined) {
            return [complete_block, ok, joined] {
                if (complete_block)
                    complete_block(ok && !joined.isEmpty(), joined);
            };
        };

        // A text of many megabytes takes seconds to write under encryption:
        // the writing runs on the list queue, so the window goes on
        // answering, and the list's next load (queued behind it) and a quit
        // (which waits for the queue) both find every sheet written.
        auto write_then = [=, this](bool shown, std::function<void(bool ok, const QString &joined)> then) {
            m_set_sheet_thread->async([=] {
                bool ok = false;
                const QString joined = create(shown, &ok).join(QLatin1Char(','));
                // The pages of the texts written stay cached for nothing
                // (the large cache is for the saves of an open sheet).
                if (!external)
                    wm_DBSheets::shared_db()->release_page_cache();
                wm_Dispatch::main_async([then, ok, joined] { then(ok, joined); });
            });
        };

        const QStringList ids = cur_groups();
        if (ids.size() == 1 && ids.first() == target) {
            write_then(true, [=, this](bool ok, const QString &joined) {
                if (!joined.isEmpty())
                    wm_Groups::set_group_cur_sheet(folder, joined);
                reload_sheets(true, joined, QString(), true, finish(ok, joined));
            });
            return;
        }
        show_target_then(target, [=, this] {
            write_then(false, [=, this](bool ok, const QString &joined) {
                reload_sheets(true, joined, QString(), true, finish(ok, joined));
            });
        });
    });
}

void wm_Sheets::import_sheets_ahead(const QString &group, qint64 at, const QString &remembered,
                                    std::function<QStringList()> read, CreatedBlock complete_block)
{
    m_set_sheet_thread->async([=, this] {
        const QStringList contents = read();
        bool ok = false;
        QString joined;
        if (!contents.isEmpty()) {
            // The folder's order, for its first row, from the store: the
            // tree that answers it otherwise may not be built yet.
            const qint64 order = at < 0 ? wm_SheetsGroupHooks::from_store().sort_type(group) : 0;
            joined = write_imported(group, at, remembered, order, true, contents, {}, {}, {}, &ok)
                         .join(QLatin1Char(','));
        }
        auto finish = [complete_block, ok, joined] {
            if (complete_block)
                complete_block(ok && !joined.isEmpty(), joined);
        };
        if (joined.isEmpty()) {
            wm_Dispatch::main_async(finish);
            return;
        }
        // Taken by the next load, on this queue: the list that shows the
        // folder selects the sheets; a list of another entry leaves them to
        // be shown as an import into a folder not shown is.
        m_ahead_import = AheadImport{group, joined, [=, this](bool shown) {
                                         if (shown) {
                                             finish();
                                             return;
                                         }
                                         show_target_then(group, [=, this] {
                                             reload_sheets(true, joined, QString(), true, finish);
                                         });
                                     }};
    });
}
