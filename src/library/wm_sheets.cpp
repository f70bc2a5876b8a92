#include "library/wm_sheets.h"

#include "library/wm_folder_ids.h"
#include "library/wm_sheets_search_index.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace {

const QString &k_all = wm_FolderIds::all;
const QString &k_fav = wm_FolderIds::fav;
const QString &k_search = wm_FolderIds::search;
const QString &k_musing = wm_FolderIds::musing;
const QString &k_inbox = wm_FolderIds::inbox;
const QString &k_ext = wm_FolderIds::ext_prefix;

// The lists alive now, the newest last: the one a saving sheet asks for a
// reload or a re-sort (the process-wide one; tests may build their own).
// Touched on the GUI thread only.
QList<wm_Sheets *> &live_lists()
{
    static QList<wm_Sheets *> lists;
    return lists;
}

wm_Sheets *current_list()
{
    return live_lists().isEmpty() ? nullptr : live_lists().last();
}

// What a sheet asks of the list after its saves, routed to the current list.
void install_sheet_list_hooks()
{
    wm_SheetListHooks hooks;
    hooks.reload_sheets_with_select = [](const QString &guid) {
        if (wm_Sheets *list = current_list())
            list->reload_sheets_with_select(guid);
    };
    hooks.need_resort = [] {
        wm_Sheets *list = current_list();
        return list && list->need_resort();
    };
    hooks.resort_sheets_with_select = [](const QString &guid, bool make_visible) {
        if (wm_Sheets *list = current_list())
            list->resort_sheets_with_select(guid, make_visible);
    };
    wm_Sheet::set_list_hooks(std::move(hooks));
}

wm_GroupPtr stored_group(const QString &id)
{
    const wm_GroupList groups = wm_Group::list_with_records(wm_DBGroups::shared_db()->load_groups());
    for (const wm_GroupPtr &g : groups) {
        if (g && g->guid() == id)
            return g;
    }
    return {};
}

} // namespace

wm_SheetsGroupHooks wm_SheetsGroupHooks::from_store()
{
    wm_SheetsGroupHooks h;
    h.sort_type = [](const QString &id) -> qint64 {
        const wm_GroupPtr g = stored_group(id);
        return g ? g->sort_type() : 0;
    };
    h.real_locked = [](const QString &) { return false; };
    h.all_real_locked = [] { return QStringList(); };
    h.cur_sheet_guid = [](const QString &id) -> std::optional<QString> {
        const wm_GroupPtr g = stored_group(id);
        if (!g)
            return std::nullopt;
        return g->cur_sheet_guid();
    };
    h.set_cur_sheet_guid = [](const QString &id, const QString &sel) {
        if (!stored_group(id))
            return false;
        wm_DBGroups::shared_db()->update_group_cur_sheet(sel, id);
        return true;
    };
    return h;
}

wm_Sheets *wm_Sheets::shared_sheets()
{
    static wm_Sheets *instance = new wm_Sheets();
    return instance;
}

wm_Sheets::wm_Sheets()
    : m_hooks(wm_SheetsGroupHooks::from_store()),
      m_set_sheet_thread(std::make_unique<wm_SerialQueue>(QStringLiteral("org.lumra.ios.setsheet_thread"))),
      m_search_index(std::make_unique<wm_SheetsSearchIndex>())
{
    clear();
    install_external_sources();
    live_lists().append(this);
    install_sheet_list_hooks();
}

wm_Sheets::~wm_Sheets()
{
    live_lists().removeAll(this);
}

void wm_Sheets::set_group_hooks(wm_SheetsGroupHooks hooks)
{
    std::lock_guard<std::mutex> lock(m_state_mutex);
    m_hooks = std::move(hooks);
}

wm_Sheets::LoadState wm_Sheets::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_state_mutex);
    return LoadState{m_cur_groups, m_creating_new_sheet.load(), m_hooks};
}

QStringList wm_Sheets::cur_groups() const
{
    std::lock_guard<std::mutex> lock(m_state_mutex);
    return m_cur_groups;
}

bool wm_Sheets::in_search() const
{
    const QStringList ids = cur_groups();
    return ids.size() == 1 && ids.first() == k_search;
}

void wm_Sheets::clear()
{
    // The followed folder list belongs to the list queue: forgotten there,
    // before any load queued after this.
    m_set_sheet_thread->async([this] { m_followed = Followed(); });
    m_search_index->clear();
    m_sheet_list.clear();
    m_sheet_nodes.clear();
    m_selected_sheet_list.clear();
}

void wm_Sheets::wait_for_loads()
{
    m_set_sheet_thread->sync([] {});
}

void wm_Sheets::open_groups(const QStringList &ids, bool needs_animation, Block complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, ids, needs_animation, complete_block] {
            open_groups(ids, needs_animation, complete_block);
        });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        m_cur_groups = ids;
    }
    m_cur_search_keyword.reset();
    if (m_reload_delay)
        return;
    reload_sheets(needs_animation, QString(), QString(), false, std::move(complete_block));
}

void wm_Sheets::filter_by_keyword(const QString &keyword)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, keyword] { filter_by_keyword(keyword); });
        return;
    }
    m_cur_search_keyword = keyword;
    reload_sheets(false, QString(), QString(), false);
}

void wm_Sheets::reload_sheets_with_select(const QString &select_sheets)
{
    reload_sheets(true, select_sheets, QString(), false);
}

void wm_Sheets::reload_sheets(bool animate, const QString &select_sheets, const QString &first_move,
                              bool focus_editor, Block complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([=, this] { reload_sheets(animate, select_sheets, first_move, focus_editor, complete_block); });
        return;
    }
    if (complete_block)
        m_complete_blocks.append(std::move(complete_block));
    const std::optional<QString> keyword = m_cur_search_keyword;
    wm_NotificationCenter::shared_center()->post(WM_START_LOADING_SHEETS);
    const wm_SheetList before = m_sheet_list;
    m_set_sheet_thread->async(
        [=, this] { load_sheets(animate, before, select_sheets, first_move, focus_editor, keyword, OwnWrites{0, 0}); });
}

void wm_Sheets::reload_after_own_writes(OwnWrites own, const QString &first_move, Block complete_block)
{
    if (complete_block)
        m_complete_blocks.append(std::move(complete_block));
    const std::optional<QString> keyword = m_cur_search_keyword;
    wm_NotificationCenter::shared_center()->post(WM_START_LOADING_SHEETS);
    const wm_SheetList before = m_sheet_list;
    m_set_sheet_thread->async(
        [=, this] { load_sheets(true, before, QString(), first_move, false, keyword, own); });
}

namespace {
// Past this many changed rows one read of the folder is cheaper than
// reading each row on its own.
constexpr qsizetype k_max_followed_rows = 200;
} // namespace

void wm_Sheets::follow(const std::shared_ptr<wm_DBSheets> &db, const QString &id, qint64 sort_type,
                       quint64 generation, const wm_SheetList &list)
{
    Followed f;
    f.id = id;
    f.sort_type = sort_type;
    f.generation = generation;
    f.db = db;
    f.list = list;
    f.valid = true;
    f.version = m_followed.version + 1;
    m_followed = std::move(f);
}

namespace {

// The objects of a followed list by their guids of now.
QHash<QString, const wm_Sheet *> objects_of(const wm_SheetList &list)
{
    QHash<QString, const wm_Sheet *> objects;
    objects.reserve(list.size());
    for (const wm_SheetPtr &s : list)
        objects.insert(s->guid(), s.get());
    return objects;
}

} // namespace

void wm_Sheets::make_spare_followed()
{
    Followed &f = m_followed;
    if (!f.valid) {
        f.spare = wm_SheetList();
        f.objects.clear();
        return;
    }
    if (f.guids_seen != wm_Sheet::guid_changes() || f.objects.size() != f.list.size()) {
        f.guids_seen = wm_Sheet::guid_changes();
        f.objects = objects_of(f.list);
    }
    if (f.spare_of == f.version)
        return;
    f.spare = f.list;
    f.spare.detach();
    f.spare_of = f.version;
}

std::optional<wm_SheetList> wm_Sheets::follow_changes(const std::shared_ptr<wm_DBSheets> &db, const QString &id,
                                                      const QString &folder, qint64 sort_type, OwnWrites own)
{
    Followed &f = m_followed;
    if (!f.valid || f.id != id || f.sort_type != sort_type || f.db.lock() != db)
        return std::nullopt;
    const quint64 now = db->write_generation();
    if (now < f.generation)
        return std::nullopt;
    const wm_DBCore::Changes changes = db->changes_since(f.generation, own.after, own.to);
    if (changes.structural || changes.row_guids.size() > k_max_followed_rows)
        return std::nullopt;
    // The rows of the caller's own writes are not read again, yet their
    // objects changed (a dragged row's rank): they are placed again too.
    const bool has_own = own.to > own.after;
    const wm_DBCore::Changes all = has_own ? db->changes_since(f.generation, 0, 0) : changes;
    if (all.structural || all.row_guids.size() > k_max_followed_rows)
        return std::nullopt;
    const QSet<QString> to_read =
        has_own ? QSet<QString>(changes.row_guids.cbegin(), changes.row_guids.cend()) : QSet<QString>();
    if (f.guids_seen != wm_Sheet::guid_changes() || f.objects.size() != f.list.size()) {
        f.guids_seen = wm_Sheet::guid_changes();
        f.objects = objects_of(f.list);
    }
    // The spare copy is edited in place; without one the list is copied.
    wm_SheetList list = f.spare_of == f.version ? std::move(f.spare) : f.list;
    f.spare = wm_SheetList();
    f.spare_of = 0;
    const qsizetype size = list.size();

    // Each changed row leaves its place; the ones still in the folder are put
    // back among the rows that did not change, which stand in the store's
    // order already. A row's place before (the end, in turn, for a row new
    // to the folder) settles ties, as a stable sort of the list with the new
    // objects in their old places and new rows at the end would.
    struct Placed
    {
        wm_SheetPtr sheet; // null: the row left the folder
        qsizetype at;
    };
    std::vector<Placed> placed;
    std::vector<qsizetype> taken; // places in list of the rows that changed
    QHash<QString, size_t> seen;  // guid -> its entry in placed
    qsizetype appended = size;
    auto place_of = [&](const QString &guid) -> qsizetype {
        const wm_Sheet *object = f.objects.value(guid);
        if (!object)
            return -1; // every row's object is in the map: not listed
        const auto it =
            std::find_if(list.cbegin(), list.cend(), [&](const wm_SheetPtr &s) { return s.get() == object; });
        if (it != list.cend() && (*it)->guid() == guid)
            return it - list.cbegin();
        // Not by its object: by its guid, row by row.
        const auto by_guid =
            std::find_if(list.cbegin(), list.cend(), [&](const wm_SheetPtr &s) { return s->guid() == guid; });
        return by_guid == list.cend() ? -1 : by_guid - list.cbegin();
    };
    for (const QString &guid : all.row_guids) {
        const bool read = !has_own || to_read.contains(guid);
        const qsizetype listed = read ? -2 : place_of(guid);
        wm_SheetPtr fresh;
        if (read)
            fresh = wm_Sheet::init_with_record(db->get_single_sheet(guid, true));
        else if (listed >= 0)
            fresh = list.at(listed); // as it stands, holding the write
        if (fresh && fresh->group() != folder)
            fresh.reset();
        if (const auto again = seen.constFind(guid); again != seen.constEnd()) {
            Placed &p = placed[again.value()];
            if (!p.sheet && fresh)
                p.at = appended++; // it had left: it comes back at the end
            p.sheet = std::move(fresh);
            continue;
        }
        const qsizetype at = listed == -2 ? place_of(guid) : listed;
        if (at < 0 && !fresh)
            continue;
        seen.insert(guid, placed.size());
        if (at >= 0)
            taken.push_back(at);
        placed.push_back({std::move(fresh), at >= 0 ? at : appended++});
    }
    std::sort(taken.begin(), taken.end());
    for (auto it = taken.crbegin(); it != taken.crend(); ++it)
        list.removeAt(*it);

    auto before = [&](const wm_SheetPtr &a, const wm_SheetPtr &b) {
        return sheet_before(*a, *b, sort_type, false);
    };
    std::erase_if(placed, [](const Placed &p) { return !p.sheet; });
    std::sort(placed.begin(), placed.end(), [&](const Placed &a, const Placed &b) {
        if (before(a.sheet, b.sheet))
            return true;
        if (before(b.sheet, a.sheet))
            return false;
        return a.at < b.at;
    });
    // Where each goes among the unchanged rows: after those before it in the
    // order, before those after it, and among its equals by its place before.
    std::vector<qsizetype> targets;
    targets.reserve(placed.size());
    for (const Placed &p : placed) {
        const qsizetype ahead =
            p.at >= size ? list.size()
                         : p.at - (std::lower_bound(taken.begin(), taken.end(), p.at) - taken.begin());
        const auto lo = std::lower_bound(list.cbegin(), list.cend(), p.sheet, before) - list.cbegin();
        const auto hi = std::upper_bound(list.cbegin(), list.cend(), p.sheet, before) - list.cbegin();
        targets.push_back(std::clamp(ahead, qsizetype(lo), qsizetype(hi)));
    }
    for (size_t k = 0; k < placed.size(); ++k)
        list.insert(targets[k] + qsizetype(k), placed[k].sheet);

    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        f.objects.remove(it.key());
    for (const Placed &p : placed)
        f.objects.insert(p.sheet->guid(), p.sheet.get());
    f.generation = now;
    f.list = list;
    ++f.version;
    return list;
}

qint64 wm_Sheets::sort_type_for(const QString &id, const wm_SheetsGroupHooks &hooks) const
{
    if (id == k_musing)
        return hooks.sort_type(k_inbox);
    // Favourites always list by modification time, whatever answers for the
    // entry (it has no stored row).
    if (id == k_fav)
        return 2;
    if (id.startsWith(k_ext))
        return wm_DBExternalFolders::shared_db()->get_external_folder_sort_type(id.mid(k_ext.size()));
    return hooks.sort_type(id);
}

void wm_Sheets::load_sheets(bool animate, const wm_SheetList &before, const QString &select_sheets,
                            const QString &first_move, bool focus_editor, const std::optional<QString> &keyword,
                            OwnWrites own)
{
    // Everything the load reads of the shared state comes from one snapshot,
    // taken under the lock, so a concurrent open_groups never tears it.
    const LoadState state = snapshot();
    const auto db = wm_DBSheets::shared_db();
    m_need_resort = false;

    wm_SheetList list;
    bool need_resort = false;
    bool for_search = false;
    bool followed = false;
    // A folder's list: followed from the shown one when the change log
    // allows, else read whole (and followed from then on).
    auto folder_list = [&](const QString &list_id, const QString &folder, qint64 order) -> wm_SheetList {
        followed = true;
        if (std::optional<wm_SheetList> kept = follow_changes(db, list_id, folder, order, own))
            return *std::move(kept);
        // The generation before the read: changes during it count as after.
        const quint64 generation = db->write_generation();
        wm_SheetList read = wm_Sheet::list_with_records(db->load_sheets_of_group(folder, order, true));
        follow(db, list_id, order, generation, read);
        return read;
    };
    const QStringList &ids = state.cur_groups;
    const bool all_locked = !ids.isEmpty() && std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
                                return state.hooks.real_locked(id);
                            });
    // A start's import written ahead: the first list of an entry shows its
    // sheets, selected, when it is their folder's.
    std::optional<AheadImport> ahead;
    if (!ids.isEmpty())
        ahead = std::exchange(m_ahead_import, std::nullopt);
    const bool ahead_shown =
        ahead && select_sheets.isEmpty() && !all_locked && ids == QStringList{ahead->folder};
    QString selection = ahead_shown ? ahead->joined : select_sheets;
    const bool show_guide = wm_Options::shared_options()->show_introduction();

    if (all_locked || ids.size() != 1) {
        // nothing listed
    } else {
        const QString id = ids.first();
        if (id == k_search || id == k_all) {
            for_search = id == k_search;
            // Through the kept list: a search then answers from memory.
            list = m_search_index->list(*db, show_guide, state.hooks.all_real_locked(),
                                        for_search ? keyword.value_or(QString()) : QString());
            need_resort = true;
        } else if (id == k_fav) {
            list = wm_Sheet::list_with_records(
                db->load_all_sheets(show_guide, state.hooks.all_real_locked(), QString(), true, true));
            need_resort = true;
            if (selection.isEmpty())
                selection = db->family<wm_DBInfo>().load_info(QStringLiteral("sheet_fav"));
        } else if (id == k_musing) {
            const qint64 st = sort_type_for(id, state.hooks);
            list = folder_list(id, k_inbox, st);
            need_resort = st == 1 || st == 2;
            selection.clear();
        } else if (id.startsWith(k_ext)) {
            qint64 st = 0;
            QString cur_sheet;
            list = load_external_sheets(id.mid(k_ext.size()), before, &st, &cur_sheet);
            need_resort = st == 1 || st == 2;
            if (selection.isEmpty())
                selection = cur_sheet;
        } else {
            const qint64 st = sort_type_for(id, state.hooks);
            list = folder_list(id, id, st);
            need_resort = st == 1 || st == 2;
            if (selection.isEmpty() && !state.creating_new_sheet)
                selection = state.hooks.cur_sheet_guid(id).value_or(QString());
        }
    }
    m_need_resort = need_resort;
    if (!followed) {
        m_followed.valid = false;
        m_followed.spare = wm_SheetList();
    }

    // The list holds the heads of long texts; the sheets to be selected
    // (and so opened) have their whole text read here, off the window's
    // thread, where a read of many megabytes may wait behind the store's
    // writes.
    if (!selection.isEmpty()) {
        const QStringList selected = selection.split(QLatin1Char(','));
        for (const wm_SheetPtr &s : std::as_const(list))
            if (!s->content_at_hand() && selected.contains(s->guid()))
                s->content();
    }

    QVariantMap info;
    info.insert(QStringLiteral("for_search"), for_search);
    info.insert(QStringLiteral("select"), selection);
    if (focus_editor || ahead_shown)
        info.insert(QStringLiteral("focus_editor"), QStringLiteral("1"));
    if (animate) {
        const QVariantMap changes = compare_changes_from(before, list, first_move);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            info.insert(it.key(), it.value());
    }
    wm_Dispatch::main_async([this, list, before, info, animate, ahead = std::move(ahead), ahead_shown]() mutable {
        publish(list, before, info, animate);
        if (ahead)
            ahead->done(ahead_shown);
        // The list shown until now is let go on the list queue: the last
        // hold on it lets go of every row, a walk of the whole folder.
        m_set_sheet_thread->async([old = std::move(before)] {});
    });
    // The next change's copy of the list, made while this one is shown.
    if (followed)
        m_set_sheet_thread->async([this] { make_spare_followed(); });
}

void wm_Sheets::publish(const wm_SheetList &list, const wm_SheetList &before, const QVariantMap &info,
                        bool changes_known)
{
    // The shown objects by the guid they hold now: a sheet whose save became
    // a conflict copy follows its edit to the copy's guid, and the copy's new
    // object must take its open text over, not the sheet it came from. The
    // map's keys are the guids the objects held when listed; the few that
    // differ (looked for only after an object took another guid) are looked
    // up by their guid of now.
    QHash<QString, wm_SheetPtr> renamed;
    const quint64 guid_changes = wm_Sheet::guid_changes();
    if (guid_changes != m_guid_changes_seen) {
        for (auto it = m_sheet_nodes.cbegin(); it != m_sheet_nodes.cend(); ++it) {
            if (it.key() != it.value()->guid())
                renamed.insert(it.value()->guid(), it.value());
        }
    }
    m_guid_changes_seen = guid_changes;
    // The map is patched when the load started from the list shown now and
    // names the rows that left it; a move or trash then costs its own rows
    // (and a look-up per row), not a new map of the folder.
    QHash<QString, wm_SheetPtr> nodes;
    const bool patch = changes_known && renamed.isEmpty() && m_sheet_list.constData() == before.constData() &&
                       m_sheet_list.size() == before.size();
    if (patch) {
        nodes = std::move(m_sheet_nodes);
        m_sheet_nodes.clear();
        for (qint64 i : info.value(QStringLiteral("del")).value<wm_IndexSet>()) {
            if (i >= 0 && i < before.size())
                nodes.remove(before[i]->guid());
        }
    } else {
        nodes.reserve(list.size());
    }
    wm_SheetList replaced;
    // Patching, a row whose object stood in the same order in before is in
    // the map already: walking both lists finds those without a look-up
    // (a row that left or moved away is stepped over).
    qsizetype b = 0;
    for (const wm_SheetPtr &s : list) {
        if (patch && b < before.size() && before[b] == s) {
            ++b;
            continue;
        }
        if (patch && b + 1 < before.size() && before[b + 1] == s) {
            b += 2;
            continue;
        }
        wm_SheetPtr &slot = nodes[s->guid()];
        const wm_SheetPtr old = patch ? slot : m_sheet_nodes.value(s->guid());
        const wm_SheetPtr shown = old && old->guid() == s->guid() ? old : renamed.value(s->guid());
        if (shown && shown != s) {
            // The open text and an edit still to be saved move to the new
            // object, so a reload never re-renders or drops them.
            s->copy_editing_content_from(*shown);
            replaced.append(s);
        }
        slot = s;
    }
    if (nodes.size() != list.size()) {
        // Rows left that the change did not name: the map is made anew.
        nodes.clear();
        for (const wm_SheetPtr &s : list)
            nodes.insert(s->guid(), s);
    }
    m_sheet_list = list;
    m_sheet_nodes = std::move(nodes);
    auto *center = wm_NotificationCenter::shared_center();
    for (const wm_SheetPtr &s : replaced) {
        center->post(WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, this,
                     {{QStringLiteral("guid"), s->guid()}, {QStringLiteral("object"), QVariant::fromValue(s)}});
    }
    center->post(WM_SHEETS_REFRESHED_NOTIFICATION, this, info);
    const QList<Block> blocks = std::move(m_complete_blocks);
    m_complete_blocks.clear();
    for (const Block &b : blocks)
        b();
}

QVariantMap wm_Sheets::compare_changes_from(const wm_SheetList &old_list, const wm_SheetList &new_list,
                                            const QString &first_move)
{
    // Rows that stand alike at both ends take no part: a one-sheet change
    // costs the rows between its first and last change, not the list.
    auto same = [](const wm_SheetPtr &a, const wm_SheetPtr &b) { return a == b || a->guid() == b->guid(); };
    const qsizetype common = std::min(old_list.size(), new_list.size());
    qsizetype head = 0;
    while (head < common && same(old_list[head], new_list[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < common - head &&
           same(old_list[old_list.size() - 1 - tail], new_list[new_list.size() - 1 - tail]))
        ++tail;
    const qsizetype old_end = old_list.size() - tail, new_end = new_list.size() - tail;
    // One row moved (a drag, a pin): the rows between are the same rows one
    // place over, and the change is that move, as the search below finds it.
    const qsizetype span = old_end - head;
    if (span > 1 && span == new_end - head) {
        auto shifted = [&](qsizetype old_from, qsizetype new_from) {
            for (qsizetype k = 0; k < span - 1; ++k) {
                if (!same(old_list[old_from + k], new_list[new_from + k]))
                    return false;
            }
            return true;
        };
        const QString &up = old_list[old_end - 1]->guid(), &down = old_list[head]->guid();
        if ((first_move.isEmpty() || first_move == up) && same(old_list[old_end - 1], new_list[head]) &&
            shifted(head, head + 1))
            return {{QStringLiteral("mov"), QVariant::fromValue(QList<wm_SheetChange>{{span - 1 + head, head}})}};
        if (first_move == down && same(old_list[head], new_list[new_end - 1]) && shifted(head + 1, head))
            return {{QStringLiteral("mov"), QVariant::fromValue(QList<wm_SheetChange>{{head, span - 1 + head}})}};
    }

    // Which rows stand in both lists: by object first (a followed list keeps
    // its objects), by guid for the few objects only one list holds.
    QSet<const wm_Sheet *> old_objects, new_objects;
    old_objects.reserve(old_end - head);
    new_objects.reserve(new_end - head);
    for (qsizetype i = head; i < old_end; ++i)
        old_objects.insert(old_list[i].get());
    QStringList n;
    n.reserve(new_end - head);
    for (qsizetype i = head; i < new_end; ++i) {
        n.append(new_list[i]->guid());
        new_objects.insert(new_list[i].get());
    }
    QSet<QString> new_only, old_only;
    for (qsizetype i = head; i < new_end; ++i) {
        if (!old_objects.contains(new_list[i].get()))
            new_only.insert(new_list[i]->guid());
    }
    QStringList w;
    wm_IndexSet del, ins;
    QList<wm_SheetChange> mov;
    for (qsizetype i = head; i < old_end; ++i) {
        const wm_Sheet *o = old_list[i].get();
        if (new_objects.contains(o) || new_only.contains(o->guid())) {
            w.append(o->guid());
            if (!new_objects.contains(o))
                old_only.insert(o->guid());
        } else {
            del.append(i);
        }
    }
    auto move = [&](qsizetype from, qsizetype to) {
        mov.append(wm_SheetChange{head + from, head + to});
        const QString g = w.takeAt(from);
        w.insert(to, g);
    };
    if (!first_move.isEmpty()) {
        for (qsizetype i = 0; i < n.size(); ++i) {
            const wm_Sheet *x = new_list[head + i].get();
            // Kept: the same object, or another object of a guid kept.
            if (!old_objects.contains(x) && !old_only.contains(n[i])) {
                ins.append(head + i);
                w.insert(i, n[i]);
            }
        }
        const qsizetype d = w.indexOf(first_move), e = n.indexOf(first_move);
        if (d >= 0 && e >= 0 && d != e)
            move(d, e);
    }
    for (qsizetype i = 0; i < n.size(); ++i) {
        // The rows before i already match n (the guids are distinct): look
        // from i on, so an unchanged list costs one comparison per row.
        const qsizetype g = w.indexOf(n[i], i);
        if (g < 0) {
            ins.append(head + i);
            w.insert(i, n[i]);
        } else if (g != i) {
            move(g, i);
        }
    }
    QVariantMap out;
    if (!del.isEmpty())
        out.insert(QStringLiteral("del"), QVariant::fromValue(del));
    if (!ins.isEmpty())
        out.insert(QStringLiteral("ins"), QVariant::fromValue(ins));
    if (!mov.isEmpty())
        out.insert(QStringLiteral("mov"), QVariant::fromValue(mov));
    return out;
}

bool wm_Sheets::sheet_before(const wm_Sheet &a, const wm_Sheet &b, qint64 sort_type, bool by_modification_only)
{
    if (!by_modification_only && a.pin() != b.pin())
        return a.pin();
    if (by_modification_only)
        sort_type = 2;
    switch (sort_type) {
    case 3:
        return a.create_time() > b.create_time();
    case 2:
        if (a.update_time() != b.update_time())
            return a.update_time() > b.update_time();
        return a.create_time() > b.create_time();
    case 1: {
        // By the heads a list holds: only equal heads of texts longer than
        // them need the texts.
        int c = QString::compare(a.content_held(), b.content_held());
        if (c == 0 && (!a.content_at_hand() || !b.content_at_hand()))
            c = QString::compare(a.content(), b.content());
        if (c != 0)
            return c < 0;
        return a.create_time() > b.create_time();
    }
    default:
        if (a.rank() != b.rank())
            return a.rank() < b.rank();
        return a.update_time() > b.update_time();
    }
}

wm_SheetList wm_Sheets::sorted_for(const wm_SheetList &list, const QString &id,
                                   const wm_SheetsGroupHooks &hooks) const
{
    const bool by_mod = id == k_search || id == k_all;
    const qint64 st = by_mod ? 2 : sort_type_for(id, hooks);
    wm_SheetList sorted = list;
    std::sort(sorted.begin(), sorted.end(),
              [&](const wm_SheetPtr &a, const wm_SheetPtr &b) { return sheet_before(*a, *b, st, by_mod); });
    return sorted;
}

void wm_Sheets::resort_sheets_with_select(const QString &select_sheets, bool make_selected_sheet_visible)
{
    const LoadState state = snapshot();
    if (state.cur_groups.size() != 1)
        return;
    const QString id = state.cur_groups.first();
    // The list itself is only read on the GUI thread; a caller elsewhere
    // sorts a copy taken there.
    wm_SheetList before;
    wm_Dispatch::main_sync([&] { before = m_sheet_list; });
    const wm_SheetList sorted = sorted_for(before, id, state.hooks);
    wm_Dispatch::main_async([this, id, before, sorted, select_sheets, make_selected_sheet_visible] {
        wm_SheetList base = before;
        wm_SheetList result = sorted;
        if (m_sheet_list != before) {
            // A load or another re-sort published since the copy was taken.
            // Putting the sorted old copy back would drop that newer list
            // (and leave the map holding other objects than the list), so
            // the list shown now is sorted instead, when it is still the
            // same entry's.
            const LoadState now = snapshot();
            if (now.cur_groups != QStringList{id})
                return;
            base = m_sheet_list;
            result = sorted_for(base, id, now.hooks);
        }
        QVariantMap info = compare_changes_from(base, result, QString());
        info.insert(QStringLiteral("visible_sel"), make_selected_sheet_visible);
        info.insert(QStringLiteral("select"), select_sheets);
        m_sheet_list = result;
        wm_NotificationCenter::shared_center()->post(WM_SHEETS_RESORTED_NOTIFICATION, this, info);
    });
}

void wm_Sheets::set_cur_selected_sheets(const QStringList &guids)
{
    const LoadState state = snapshot();
    if (state.cur_groups.size() != 1)
        return;
    state.hooks.set_cur_sheet_guid(state.cur_groups.first(), guids.join(QLatin1Char(',')));
}

void wm_Sheets::open_sheets(const QStringList &guids)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, guids] { open_sheets(guids); });
        return;
    }
    m_cur_sheet_guid.clear();
    m_selected_sheet_list.clear();
    wm_SheetList found;
    for (const QString &g : guids) {
        if (const wm_SheetPtr s = sheet_by_guid(g)) {
            found.append(s);
            m_selected_sheet_list.append(g);
        }
    }
    if (guids.size() == 1)
        m_cur_sheet_guid = guids.first();
    m_selected_sheet_count = found.size();
    wm_NotificationCenter::shared_center()->post(WM_SELECTED_SHEETS_REFRESHED_NOTIFICATION, this,
                                                 {{QStringLiteral("sheets"), QVariant::fromValue(found)}});
}

QStringList wm_Sheets::get_sheet_guid_list() const
{
    QStringList out;
    for (const wm_SheetPtr &s : m_sheet_list)
        out.append(s->guid());
    return out;
}

wm_SheetPtr wm_Sheets::sheet_by_guid(const QString &guid) const
{
    if (const wm_SheetPtr s = m_sheet_nodes.value(guid))
        return s;
    // No sheet has an empty guid. Views ask with one when nothing is hovered
    // or selected, on every list refresh: the store's answer, none, waited
    // behind whatever the store was writing (an import of many megabytes).
    if (guid.isEmpty())
        return nullptr;
    return wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
}

bool wm_Sheets::sheet_list_contains_guid(const wm_SheetList &list, const QString &guid)
{
    return std::any_of(list.begin(), list.end(), [&](const wm_SheetPtr &s) { return s->guid() == guid; });
}

int wm_Sheets::sheet_index_by_guid(const QString &guid) const
{
    for (qsizetype i = 0; i < m_sheet_list.size(); ++i) {
        if (m_sheet_list[i]->guid() == guid)
            return int(i);
    }
    return -1;
}
