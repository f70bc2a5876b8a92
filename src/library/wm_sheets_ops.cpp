// The user's operations on the sheets of the shown list (trash, put back,
// delete, favourite, pin, move, reorder), the choice of the sheet to select
// after sheets left the list, the joined text of several sheets and the tests
// the menus ask before they offer an operation.
//
// Threads: the folder tree, the shown list and the selection belong to the
// GUI thread. Operations that run on the list queue take what they need of
// that state on the GUI thread first (shown_state), write to the store from
// the queue, and reach the GUI thread again through a reload or re-sort.
#include "library/wm_sheets.h"

#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_serial_queue.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

namespace fid = wm_FolderIds;
using wm_FolderIds::is_external;

QStringList guids_of(const wm_SheetList &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const wm_SheetPtr &s : list)
        out.append(s->guid());
    return out;
}

qsizetype index_in(const wm_SheetList &list, const QString &guid)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->guid() == guid)
            return i;
    }
    return -1;
}

// One batch of store writes: all of them apply or none does.
bool run_batch(const std::function<void(wm_DBTxn &)> &work)
{
    return wm_DBCore::shared_db()->run_transaction([&](wm_DBTxn &txn) {
        work(txn);
        return true;
    });
}

// Sheets leaving for the trash: a sheet whose content is here and empty is
// deleted instead; one still waiting for its content may not be empty at all,
// so it is kept. Taken last first, so the first given ends on top. Answers
// the sheets moved.
wm_SheetList trash_in(wm_DBTxn &txn, const wm_SheetList &sheets, const QString &target)
{
    QStringList empty_ones;
    wm_SheetList moved;
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it) {
        const wm_Sheet &s = **it;
        if (!s.content_ready() || !s.empty()) {
            wm_DBSheets::update_sheet_in(txn, s.guid(), target, s.group(), s.rank());
            moved.append(*it);
        } else {
            empty_ones.append(s.guid());
        }
    }
    if (!empty_ones.isEmpty())
        wm_DBSheets::mark_delete_sheets_in(txn, empty_ones);
    return moved;
}

// The objects of sheets stored in the trash hold it at once, on the GUI
// thread: the shown list keeps them until its reload lands, behind whatever
// else the list's queue is doing, and their menu offers Put Back (and Put
// Back finds their folder) by what they hold.
void follow_into_trash(const wm_SheetList &moved, const QString &target)
{
    for (const wm_SheetPtr &s : moved) {
        s->set_original_group(s->group());
        s->set_original_rank(s->rank());
        s->set_group(target);
    }
}

// The folder object now in the tree for a folder that may come from an
// earlier tree (its in-memory flags would be stale).
wm_GroupPtr live_group(const wm_GroupPtr &group)
{
    if (!group)
        return group;
    const wm_GroupPtr live = wm_Groups::shared_groups()->get_group_by_guid(group->guid());
    return live ? live : group;
}

// Writes one flag of the sheets in one batch; answers the sheets written,
// none when the batch was refused. External sheets are left alone.
wm_SheetList write_flag(const wm_SheetList &sheets, bool on, void (*write_in)(wm_DBTxn &, const QString &, bool))
{
    wm_SheetList changing;
    for (const wm_SheetPtr &s : sheets) {
        if (s && !is_external(s->guid()))
            changing.append(s);
    }
    const bool stored = run_batch([&](wm_DBTxn &txn) {
        for (const wm_SheetPtr &s : changing)
            write_in(txn, s->guid(), on);
    });
    return stored ? changing : wm_SheetList();
}

// The objects follow on the GUI thread, where they are read. Their setters
// write through once more; that repeats the value just committed.
void set_flag(const wm_SheetList &sheets, bool on, void (wm_Sheet::*set)(bool))
{
    for (const wm_SheetPtr &s : sheets)
        ((*s).*set)(on);
}

// The dragged sheets, asked about for every row of the folder: a drag of a
// few is answered by comparing with each, without hashing each row.
class DraggedSet
{
  public:
    void insert(const wm_Sheet *s)
    {
        if (contains(s))
            return;
        m_few.push_back(s);
        if (m_few.size() == k_few + 1)
            m_many = QSet<const wm_Sheet *>(m_few.begin(), m_few.end());
        else if (m_few.size() > k_few)
            m_many.insert(s);
    }
    bool contains(const wm_Sheet *s) const
    {
        if (m_few.size() > k_few)
            return m_many.contains(s);
        return std::find(m_few.begin(), m_few.end(), s) != m_few.end();
    }
    qsizetype size() const { return qsizetype(m_few.size()); }

  private:
    static constexpr size_t k_few = 8;
    std::vector<const wm_Sheet *> m_few;
    QSet<const wm_Sheet *> m_many;
};

// The ranks a reorder gives, by sheet; order is the new order, where a
// dragged sheet from above the drop point stands twice (its later place
// counts). When the rows that were not dragged keep rising ranks along the
// new order and each run of dragged rows fits between its neighbours' ranks,
// only the dragged rows get ranks: dragging one sheet to the top of a folder
// of 10,000 writes one row, not 10,000 (each of which would be uploaded
// again). Otherwise every row gets 200 + its last place, the folder
// renumbered whole. Either way the order by rank is the new order.
QHash<const wm_Sheet *, qint64> reorder_ranks(const std::vector<wm_Sheet *> &order, const DraggedSet &dragged)
{
    // Only a dragged row stands twice: the last places are kept for those.
    const qsizetype count = qsizetype(order.size());
    QHash<const wm_Sheet *, qsizetype> last;
    for (qsizetype j = 0; j < count; ++j) {
        if (dragged.contains(order[j]))
            last.insert(order[j], j);
    }
    std::vector<const wm_Sheet *> final_order;
    final_order.reserve(order.size());
    for (qsizetype j = 0; j < count; ++j) {
        if (!dragged.contains(order[j]) || last.value(order[j]) == j)
            final_order.push_back(order[j]);
    }
    const qsizetype rows = qsizetype(final_order.size());
    QHash<const wm_Sheet *, qint64> ranks;
    bool fits = dragged.size() < rows;
    std::optional<qint64> prev; // the rank of the last row not dragged
    for (qsizetype i = 0; fits && i < rows;) {
        const wm_Sheet *s = final_order[i];
        if (!dragged.contains(s)) {
            fits = !prev || s->rank() > *prev;
            prev = s->rank();
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < rows && dragged.contains(final_order[j]))
            ++j;
        const qint64 run = j - i;
        const std::optional<qint64> next =
            j < rows ? std::optional<qint64>(final_order[j]->rank()) : std::nullopt;
        qint64 first = 0;
        if (!prev)
            first = next.value_or(0) - run; // a row not dragged follows: fits counts one
        else if (!next || *next - *prev - 1 >= run)
            first = *prev + 1;
        else
            fits = false;
        for (qsizetype k = i; fits && k < j; ++k)
            ranks.insert(final_order[k], first + (k - i));
        i = j;
    }
    if (fits)
        return ranks;
    ranks.clear();
    for (qsizetype j = 0; j < count; ++j)
        ranks.insert(order[j], 200 + j);
    return ranks;
}

} // namespace

wm_Sheets::ShownState wm_Sheets::shown_state() const
{
    ShownState state;
    wm_Dispatch::main_sync([&] {
        state.ids = cur_groups();
        state.list = m_sheet_list;
        state.single_group = cur_single_group();
        state.selected_guid = m_cur_sheet_guid;
        state.keyword = m_cur_search_keyword;
    });
    return state;
}

wm_GroupPtr wm_Sheets::cur_single_group() const
{
    const QStringList ids = cur_groups();
    if (ids.size() != 1)
        return {};
    return wm_Groups::shared_groups()->get_group_by_guid(ids.first());
}

bool wm_Sheets::is_guide_sheet(const QString &guid)
{
    return wm_DBSheets::guide_sheet_guids().contains(guid);
}

// ------------------------------------------------------------ neighbours

QString wm_Sheets::should_select_in(const wm_SheetList &list, const wm_SheetList &leaving)
{
    if (leaving.isEmpty())
        return QString();
    const qsizetype a = index_in(list, leaving.first()->guid());
    const qsizetype b = index_in(list, leaving.last()->guid());
    if (a < 0 || b < 0)
        return QString();
    for (qsizetype i = a + 1; i < b; ++i) {
        if (!sheet_list_contains_guid(leaving, list[i]->guid()))
            return list[i]->guid();
    }
    if (b < list.size() - 1)
        return list[b + 1]->guid();
    if (a > 0)
        return list[a - 1]->guid();
    return QString();
}

QString wm_Sheets::get_should_select_sheet_guid(const wm_SheetList &sheets) const
{
    return should_select_in(shown_state().list, sheets);
}

void wm_Sheets::reload_with_neighbour(const ShownState &state, const QStringList &leaving,
                                      const QString &last_leaving, qsizetype leaving_count, Block complete_block)
{
    // The neighbour is chosen from the shown list without the sheets that
    // left, so a trash or a move never reads the whole folder again; the
    // rows that left are found in one pass, the list is not copied.
    const wm_SheetList &list = state.list;
    qsizetype p = -1;
    std::vector<qsizetype> gone; // the places of the rows that left, rising
    // On the GUI thread the shown objects of the leaving guids are known: the
    // rows are found by their objects, reading no other row's guid. Each must
    // stand once, with its guid, else the guids are compared row by row.
    if (wm_Dispatch::is_main_thread() && m_guid_changes_seen == wm_Sheet::guid_changes()) {
        // The map's keys are its objects' guids while no guid changed.
        enum : int { Leaves = 1, Last = 2 };
        QHash<const wm_Sheet *, int> objects;
        objects.reserve(leaving.size() + 1);
        for (const QString &g : leaving) {
            if (const wm_SheetPtr s = m_sheet_nodes.value(g))
                objects.insert(s.get(), Leaves);
        }
        if (const wm_SheetPtr s = m_sheet_nodes.value(last_leaving))
            objects[s.get()] |= Last;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto it = objects.constFind(list[i].get());
            if (it == objects.constEnd())
                continue;
            if (p < 0 && (it.value() & Last))
                p = i;
            if (it.value() & Leaves)
                gone.push_back(i);
        }
        if (p < 0 || qsizetype(gone.size()) != leaving.size()) {
            p = -1;
            gone.clear();
        }
    }
    if (p < 0) {
        const QSet<QString> leaving_set =
            leaving.size() > 8 ? QSet<QString>(leaving.begin(), leaving.end()) : QSet<QString>();
        auto leaves = [&](const QString &guid) {
            return leaving.size() > 8 ? leaving_set.contains(guid) : leaving.contains(guid);
        };
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString &guid = list[i]->guid();
            if (p < 0 && guid == last_leaving)
                p = i;
            if (leaves(guid))
                gone.push_back(i);
        }
    }
    const qsizetype after = list.size() - qsizetype(gone.size());
    if (p < 0 || after <= 0 || is_external(state.ids.value(0))) {
        reload_sheets(true, QString(), QString(), false, std::move(complete_block));
        return;
    }
    // The row that followed a contiguous block of leaving rows now stands
    // where the block began; past the end, the new last row.
    qsizetype row = p - leaving_count + 1;
    if (row < 0 || row >= after)
        row = after - 1;
    // That row of the list without the rows that left.
    qsizetype at = row;
    for (const qsizetype g : gone) {
        if (g > at)
            break;
        ++at;
    }
    reload_sheets(true, list[at]->guid(), QString(), false, std::move(complete_block));
}

// ------------------------------------------------------------ trash, put back, delete

void wm_Sheets::trash_sheets(const wm_SheetList &sheets, Block complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, sheets, complete_block] { trash_sheets(sheets, complete_block); });
        return;
    }
    const ShownState state = shown_state();
    wm_SheetList leaving;
    for (const wm_SheetPtr &s : sheets) {
        if (s && s->group() != fid::trash && !is_external(s->guid()))
            leaving.append(s);
    }
    wm_SheetList moved;
    if (run_batch([&](wm_DBTxn &txn) { moved = trash_in(txn, leaving, fid::trash); }))
        follow_into_trash(moved, fid::trash);

    if (state.ids.size() != 1 || sheets.isEmpty() || !sheets.last()) {
        reload_sheets(true, QString(), QString(), false, std::move(complete_block));
        return;
    }
    reload_with_neighbour(state, guids_of(leaving), sheets.last()->guid(), sheets.size(), std::move(complete_block));
}

void wm_Sheets::putback_sheets(const wm_SheetList &sheets, Block complete_block)
{
    struct Back
    {
        QString guid;
        QString target;
        qint64 rank;
    };
    // Where each sheet goes is decided against the tree, on the GUI thread.
    QList<Back> backs;
    QString first_target;
    QStringList selection;
    wm_Dispatch::main_sync([&] {
        const auto *groups = wm_Groups::shared_groups();
        for (auto it = sheets.crbegin(); it != sheets.crend(); ++it) {
            if (!*it)
                continue;
            const wm_Sheet &s = **it;
            QString target = s.original_group();
            if (target.isEmpty() || !groups->get_group_by_guid(target) || groups->is_trash_group(target))
                target = fid::inbox;
            if (backs.isEmpty())
                first_target = target;
            if (target == first_target)
                selection.append(s.guid());
            backs.append({s.guid(), target, s.original_rank()});
        }
    });
    m_set_sheet_thread->async([this, backs, first_target, selection, complete_block] {
        run_batch([&](wm_DBTxn &txn) {
            for (const Back &b : backs)
                wm_DBSheets::update_sheet_in(txn, b.guid, b.target, b.rank);
        });
        if (backs.isEmpty()) {
            reload_sheets(true, QString(), QString(), false, complete_block);
            return;
        }
        wm_Dispatch::main_async([this, first_target, selection, complete_block] {
            show_group_and_reload(wm_Groups::shared_groups()->get_group_by_guid(first_target),
                                  selection.join(QLatin1Char(',')), complete_block);
        });
    });
}

void wm_Sheets::show_group_and_reload(const wm_GroupPtr &group, const QString &select, Block complete_block)
{
    auto *groups = wm_Groups::shared_groups();
    groups->deselect_all_groups();
    if (const wm_GroupPtr g = live_group(group))
        wm_Groups::set_group_selected(g, true);
    // The groups tree selects the folder when it has reloaded and opens it;
    // that only records the ids, and the reload below selects the sheets.
    m_reload_delay = true;
    groups->reload_groups([this, select, complete_block] {
        m_reload_delay = false;
        reload_sheets(true, select, QString(), false, complete_block);
    });
}

void wm_Sheets::delete_sheets(const QStringList &guids, Block complete_block)
{
    wm_DBSheets::shared_db()->mark_delete_sheets(guids);
    reload_sheets(true, QString(), QString(), false, std::move(complete_block));
}

// ------------------------------------------------------------ favourites and pins

void wm_Sheets::fav_sheets(const wm_SheetList &sheets, Block complete_block)
{
    change_fav(sheets, true, std::move(complete_block));
}

void wm_Sheets::unfav_sheets(const wm_SheetList &sheets, Block complete_block)
{
    change_fav(sheets, false, std::move(complete_block));
}

void wm_Sheets::change_fav(const wm_SheetList &sheets, bool fav, Block complete_block)
{
    m_changing_sheet_property = true;
    const ShownState state = shown_state();
    const QString id = state.ids.size() == 1 ? state.ids.first() : QString();
    QString select;
    if (id == fid::all || id == fid::search)
        select = state.selected_guid;
    else if (!fav && id == fid::fav)
        select = should_select_in(state.list, sheets); // they leave the list
    m_set_sheet_thread->async([this, sheets, fav, select, complete_block] {
        const wm_SheetList changed = write_flag(sheets, fav, &wm_DBSheets::update_sheet_fav_in);
        wm_Dispatch::main_async([this, changed, fav, select, complete_block] {
            set_flag(changed, fav, &wm_Sheet::set_fav);
            reload_sheets(true, select, QString(), false, [this, complete_block] {
                if (complete_block)
                    complete_block();
                m_changing_sheet_property = false;
            });
        });
    });
}

void wm_Sheets::pin_sheets(const wm_SheetList &sheets)
{
    change_pin(sheets, true);
}

void wm_Sheets::unpin_sheets(const wm_SheetList &sheets)
{
    change_pin(sheets, false);
}

void wm_Sheets::change_pin(const wm_SheetList &sheets, bool pin)
{
    const ShownState state = shown_state();
    const QString id = state.ids.size() == 1 ? state.ids.first() : QString();
    QString select;
    if (id == fid::all || id == fid::search)
        select = state.selected_guid;
    else if (state.single_group && !is_external(id))
        // What the list last remembered for the folder; the tree's object
        // holds it as of the tree's last build.
        select = snapshot().hooks.cur_sheet_guid(id).value_or(state.single_group->cur_sheet_guid());
    m_set_sheet_thread->async([this, sheets, pin, select] {
        const wm_SheetList changed = write_flag(sheets, pin, &wm_DBSheets::update_sheet_pin_in);
        // The re-sort reads the pinned flags of the objects.
        wm_Dispatch::main_async([this, changed, pin, select] {
            set_flag(changed, pin, &wm_Sheet::set_pin);
            resort_sheets_with_select(select, true);
        });
    });
}

// ------------------------------------------------------------ moving and reordering

void wm_Sheets::move_sheets(const QStringList &guids, const wm_GroupPtr &target_parent, Block complete_block)
{
    if (!target_parent) {
        reload_sheets(true, QString(), QString(), false, std::move(complete_block));
        return;
    }
    const ShownState state = shown_state();
    const QString target = target_parent->guid();
    bool into_trash = false;
    wm_SheetList found;
    wm_Dispatch::main_sync([&] {
        into_trash = wm_Groups::shared_groups()->is_trash_group(target);
        if (!into_trash)
            return;
        for (const QString &g : guids) {
            if (is_external(g))
                continue;
            if (const wm_SheetPtr s = sheet_by_guid(g))
                found.append(s);
        }
    });
    m_set_sheet_thread->async([this, guids, target_parent, target, into_trash, found, state, complete_block] {
        const auto db = wm_DBSheets::shared_db();
        wm_SheetList moved;
        if (into_trash && run_batch([&](wm_DBTxn &txn) { moved = trash_in(txn, found, target); }))
            wm_Dispatch::main_async([moved, target] { follow_into_trash(moved, target); });
        else if (!into_trash)
            db->update_sheets(guids, target);

        const wm_GroupPtr &shown = state.single_group;
        const QString id = shown ? shown->guid() : QString();
        if (!shown || id == fid::all || id == fid::fav || is_external(id) || guids.isEmpty()) {
            reload_sheets(true, QString(), QString(), false, complete_block);
        } else if (db->get_sheets_count_of_group(id) == 0) {
            // The shown folder is empty now ("musing" holds none of its own):
            // follow the sheets to where they went.
            const QString select = guids.join(QLatin1Char(','));
            wm_Dispatch::main_async([this, target_parent, select, complete_block] {
                show_group_and_reload(target_parent, select, complete_block);
            });
        } else {
            // Sheets dropped on the folder they are in stay.
            reload_with_neighbour(state, target == id ? QStringList() : guids, guids.last(), guids.size(),
                                  complete_block);
        }
    });
}

void wm_Sheets::move_sheets(const QStringList &guids, qint64 position, Block complete_block)
{
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this, guids, position, complete_block] { move_sheets(guids, position, complete_block); });
        return;
    }
    const wm_SheetList &list = m_sheet_list;
    const qsizetype pos = std::clamp<qsizetype>(position, 0, list.size());
    // The rows before the drop point as they stand, the dragged sheets, then
    // the rest. A dragged sheet from above the drop point is listed twice;
    // its later place wins, as the ranks are written in order.
    // The list and the map hold the objects while this runs.
    std::vector<wm_Sheet *> order;
    order.reserve(size_t(list.size() + guids.size()));
    for (qsizetype i = 0; i < pos; ++i)
        order.push_back(list[i].get());
    DraggedSet dragged;
    for (const QString &g : guids) {
        if (const wm_SheetPtr s = m_sheet_nodes.value(g)) {
            order.push_back(s.get());
            dragged.insert(s.get());
        }
    }
    // The rows from the drop point on are not the ones before it: of them
    // only the dragged ones are placed already.
    for (qsizetype i = pos; i < list.size(); ++i) {
        if (!dragged.contains(list[i].get()))
            order.push_back(list[i].get());
    }
    const QHash<const wm_Sheet *, qint64> ranks = reorder_ranks(order, dragged);
    const auto db = wm_DBCore::shared_db();
    OwnWrites own{0, 0};
    const bool stored = db->run_transaction([&](wm_DBTxn &txn) {
        own.after = db->write_generation();
        // Each row once, with its last place's rank: the rows given ranks
        // alone, so dragging one sheet writes (and visits) one row.
        for (auto it = ranks.constBegin(); it != ranks.constEnd(); ++it) {
            if (it.key()->rank() != it.value())
                wm_DBSheets::update_sheet_in(txn, it.key()->guid(), it.value());
        }
        own.to = db->write_generation();
        return true;
    });
    if (!stored) {
        reload_sheets(true, QString(), guids.value(0), false, std::move(complete_block));
        return;
    }
    for (wm_Sheet *s : order) {
        if (ranks.size() <= dragged.size() && !dragged.contains(s))
            continue; // only the dragged rows were given ranks
        if (const auto it = ranks.constFind(s); it != ranks.constEnd())
            s->set_rank(it.value());
    }
    // The objects hold the ranks just written: the reload need not read them.
    reload_after_own_writes(own, guids.value(0), std::move(complete_block));
}

// ------------------------------------------------------------ joined text

QString wm_Sheets::get_sheets_content(const QStringList &guids) const
{
    if (std::none_of(guids.begin(), guids.end(), is_external))
        return wm_DBSheets::shared_db()->get_content_of_sheets(guids);
    // External sheets live only in the shown list, not in the store.
    return sheets_content_in(shown_state().list, guids);
}

QString wm_Sheets::sheets_content_in(const wm_SheetList &shown, const QStringList &guids)
{
    const auto db = wm_DBSheets::shared_db();
    if (std::none_of(guids.begin(), guids.end(), is_external))
        return db->get_content_of_sheets(guids);
    QString text(QLatin1String(""));
    for (const QString &g : guids) {
        if (!text.isEmpty()) {
            if (!text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            text += QLatin1Char('\n');
        }
        if (is_external(g)) {
            const qsizetype i = index_in(shown, g);
            if (i >= 0)
                text += shown[i]->content();
        } else {
            text += db->get_content_of_sheet(g);
        }
    }
    return text;
}

// ------------------------------------------------------------ capability tests

bool wm_Sheets::cur_groups_all_locked() const
{
    const QStringList ids = cur_groups();
    const auto *groups = wm_Groups::shared_groups();
    return !ids.isEmpty()
           && std::all_of(ids.begin(), ids.end(), [&](const QString &id) { return groups->group_real_locked(id); });
}

bool wm_Sheets::cur_groups_has_external() const
{
    const QStringList ids = cur_groups();
    return std::any_of(ids.begin(), ids.end(), is_external);
}

bool wm_Sheets::cur_groups_can_lock() const
{
    const QStringList ids = cur_groups();
    if (ids.isEmpty())
        return false;
    wm_GroupCheck c;
    wm_Groups::shared_groups()->check_groups(ids, c);
    return c.has_unlocked
           && !(c.has_search || c.has_all || c.has_musing || c.has_fav || c.has_inbox || c.has_guide || c.has_trash
                || c.has_trashed || c.has_ext);
}

bool wm_Sheets::cur_groups_can_overview() const
{
    const QStringList ids = cur_groups();
    if (ids.isEmpty())
        return false;
    wm_GroupCheck c;
    wm_Groups::shared_groups()->check_groups(ids, c);
    return !(c.has_search || c.has_all || c.has_fav || c.has_musing || c.has_sep || c.has_guide || c.has_trash
             || c.has_trashed || c.has_locked || c.has_ext);
}

// Marking asks for one selected sheet without the mark; unmarking for every
// one to carry it. A sheet that cannot take the mark at all (external, a
// guide, gone, in the trash) ends the scan with NO either way.
bool wm_Sheets::selection_test(bool (*flag)(const wm_Sheet &), bool unmark) const
{
    if (m_selected_sheet_list.isEmpty())
        return false;
    const auto *groups = wm_Groups::shared_groups();
    for (const QString &g : m_selected_sheet_list) {
        if (is_external(g) || is_guide_sheet(g))
            return false;
        const wm_SheetPtr s = sheet_by_guid(g);
        if (!s || groups->is_trash_group(s->group()))
            return false;
        if (!flag(*s))
            return !unmark;
    }
    return unmark;
}

bool wm_Sheets::can_fav() const
{
    return selection_test([](const wm_Sheet &s) { return s.fav(); }, false);
}

bool wm_Sheets::can_unfav() const
{
    return selection_test([](const wm_Sheet &s) { return s.fav(); }, true);
}

bool wm_Sheets::can_pin() const
{
    return selection_test([](const wm_Sheet &s) { return s.pin(); }, false);
}

bool wm_Sheets::can_unpin() const
{
    return selection_test([](const wm_Sheet &s) { return s.pin(); }, true);
}
