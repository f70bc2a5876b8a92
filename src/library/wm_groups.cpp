/*
 * Reads the stored folders into a tree on a background queue and publishes the result to the GUI
 * thread, where the shown tree and its lookup by id are replaced together. The setters change a
 * folder object and write the same value to the store, choosing the table or key by the folder's
 * id. Loads and selection changes take turns through a shared gate, since a build both reads and
 * corrects the stored selection. Counters of renames and selection changes, copied when a load is
 * queued, tell the publishing step whether its tree is out of date. Completion blocks carry the
 * number of the load they wait for and run once a tree at least that new is shown.
 */
#include "library/wm_groups.h"
#include "library/wm_folder_ids.h"

#include "library/wm_external_folder.h"
#include "library/wm_library_sync_hooks.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "store/wm_options.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

const QString &k_inbox = wm_FolderIds::inbox;
const QString &k_trash = wm_FolderIds::trash;
const QString &k_guide = wm_FolderIds::guide;
const QString &k_ext = wm_FolderIds::ext_prefix;

bool is_ext(const QString &guid) { return wm_FolderIds::is_external(guid); }

// The fixed entries' stored selection flags, in the order a build keeps
// the first one selected, with the stored key of the sheet each shows
// first ("" where none is remembered).
struct FixedSelection
{
    QString selected;
    QString sheet;
};
// The order is a priority: build() and first_stored_fixed_selection() both walk it from the front,
// so they agree on the entry that wins when several flags are set.
const QList<FixedSelection> &fixed_selections()
{
    static const QList<FixedSelection> keys = {{QStringLiteral("sel_muse"), QString()},
                                               {QStringLiteral("sel_all"), QString()},
                                               {QStringLiteral("sel_fav"), QStringLiteral("sheet_fav")},
                                               {QStringLiteral("sel_inbox"), QStringLiteral("sheet_inbox")},
                                               {QStringLiteral("sel_trash"), QStringLiteral("sheet_trash")}};
    return keys;
}

// Loads and selection changes take turns with the stored selection.
struct SelectionGate
{
    // Guards the three flags below; both sides sleep on the one condition variable, so whoever
    // clears changing or reading must notify.
    std::mutex mutex;
    std::condition_variable turn;
    bool changing = false; // a change is being made on the GUI thread
    bool reading = false;  // a load reads (and corrects) the selection
    bool waiting = false;  // a load waits for a change to end
};

SelectionGate &gate()
{
    static SelectionGate g;
    return g;
}

// A load's turn with the selection, for the whole of its reading. A change
// left open (the GUI thread's turn never ended) holds it off for so long at
// most.
class SelectionRead
{
  public:
    SelectionRead()
    {
        SelectionGate &g = gate();
        std::unique_lock<std::mutex> lock(g.mutex);
        // True only if a change is open at this moment, so load_waits_for_selection_change()
        // reports a load that is really held up.
        g.waiting = g.changing;
        // Returns at once when no change is open. After five seconds the load goes on regardless,
        // and publish() still drops its tree if the selection counter has moved since it was
        // queued.
        g.turn.wait_for(lock, std::chrono::seconds(5), [&g] { return !g.changing; });
        g.waiting = false;
        g.reading = true;
    }
    ~SelectionRead()
    {
        SelectionGate &g = gate();
        {
            // The inner scope releases the mutex before the notification, so a woken thread does
            // not run straight into a held lock.
            std::lock_guard<std::mutex> lock(g.mutex);
            g.reading = false;
        }
        g.turn.notify_all();
    }
    SelectionRead(const SelectionRead &) = delete;
    SelectionRead &operator=(const SelectionRead &) = delete;
};

// Harmless when no change is open: wait_for_loads() may have ended it early, and the call posted
// by begin_selection_change() then finds the flag already cleared.
void end_selection_change()
{
    SelectionGate &g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.changing = false;
    }
    g.turn.notify_all();
}

bool flag(const QString &key)
{
    // Whatever is stored other than "1" counts as off.
    return wm_DBInfo::shared_db()->load_info(key) == QStringLiteral("1");
}

void save_flag(bool on, const QString &key)
{
    wm_DBInfo::shared_db()->save_info(on ? QStringLiteral("1") : QStringLiteral("0"), key);
}

// The sort is stable, so folders of equal rank keep the order in which they were added, which is
// that of the loaded rows.
void sort_by_rank(wm_GroupList &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const wm_GroupPtr &a, const wm_GroupPtr &b) { return a->rank() < b->rank(); });
}

// The rank of 1000 does not place these entries: build() inserts them by hand after the top level
// has been sorted. They have no parent, cannot be deleted and are not locked.
wm_GroupPtr fixed_entry(const QString &guid, const QString &title, const QString &icon, qint64 sort_type,
                        bool expanded, bool selected, const QString &cur_sheet)
{
    return wm_Group::init_with_guid(guid, title, QString(), QString(), 1000, sort_type, false, expanded,
                                    selected, icon, 0, cur_sheet, false);
}

} // namespace

// The result of one build, filled on the queue and handed over whole, so the GUI thread does not
// see a half-linked tree.
struct wm_Groups::Built
{
    wm_GroupList groups;
    QHash<QString, wm_GroupPtr> nodes;
    QHash<QString, wm_GroupPtr> trash_nodes;
    bool has_external = false;
};

wm_Groups *wm_Groups::shared_groups()
{
    static wm_Groups *groups = new wm_Groups();
    return groups;
}

wm_Groups::wm_Groups() : m_set_group_thread(QStringLiteral("org.lumra.ios.setgroup_thread"))
{
    // The muse flag comes first in fixed_selections(), so the next build keeps it and clears the
    // other fixed flags; the ordinary folders are deselected here.
    if (wm_Options::shared_options()->startup_folder() == QStringLiteral("muse_folder")) {
        wm_DBGroups::shared_db()->deselect_all_groups();
        save_flag(true, QStringLiteral("sel_muse"));
    }
    // Server folder lists are merged only for a signed-in user; the account
    // layer may install another test.
    signed_in_hook = [] { return wm_LibrarySyncHooks::is_signed_in(); };
    clear();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_OPTIONS_SHOWINTRO_NOTIFICATION,
                                                         [this](const auto &) { show_introduction_updated(); });
}

// ---------------------------------------------------------------------------
// Write-through setters

void wm_Groups::set_group_expanded(const wm_GroupPtr &g, bool expanded)
{
    // An unchanged value costs no write. build() relies on this when it opens the ancestors of a
    // selected folder.
    if (g->expanded() == expanded)
        return;
    g->set_expanded(expanded);
    // The trash keeps its state under a key of its own. For an external folder, mid(4) cuts the
    // four characters of "ext:", so "ext:/a/b" is stored under "/a/b".
    if (g->guid() == k_trash)
        save_flag(expanded, QStringLiteral("exp_trash"));
    else if (is_ext(g->guid()))
        wm_DBExternalFolders::shared_db()->update_external_folder_expanded(g->guid().mid(4), expanded);
    else
        wm_DBGroups::shared_db()->update_group_expanded(expanded, g->guid());
}

void wm_Groups::begin_selection_change()
{
    // Counted before the early return below, so further steps of an open change also make trees
    // queued before them out of date.
    ++shared_groups()->m_selection_changes;
    SelectionGate &g = gate();
    {
        std::unique_lock<std::mutex> lock(g.mutex);
        // The open change has already posted its own end; a second one is not needed.
        if (g.changing)
            return;
        // Bounded like a load's wait: a load reading the store behind a lock
        // this thread holds must never freeze the window.
        g.turn.wait_for(lock, std::chrono::seconds(2), [&g] { return !g.reading; });
        // Set even if the wait ran out, so that loads starting from now on still wait for this
        // change.
        g.changing = true;
    }
    // The steps of a change are made within one turn of the event loop.
    wm_Dispatch::main_async(&end_selection_change);
}

bool wm_Groups::load_waits_for_selection_change()
{
    std::lock_guard<std::mutex> lock(gate().mutex);
    return gate().waiting;
}

void wm_Groups::set_group_selected(const wm_GroupPtr &g, bool selected)
{
    if (g->selected() == selected)
        return;
    const QString &id = g->guid();
    // The search entry and the separators have no stored selection. For the others, only a change
    // on the GUI thread opens the gate: a load already has its turn, and counting its own
    // corrections as changes would make publish() drop that tree and read again.
    const bool stored = id != QStringLiteral("search") && id != QStringLiteral("-");
    // Loads correct the selection as they read it, on their own thread.
    if (stored && wm_Dispatch::is_main_thread())
        begin_selection_change();
    g->set_selected(selected);
    static const QHash<QString, QString> keys = {{k_trash, QStringLiteral("sel_trash")},
                                                 {QStringLiteral("all"), QStringLiteral("sel_all")},
                                                 {k_inbox, QStringLiteral("sel_inbox")},
                                                 {QStringLiteral("fav"), QStringLiteral("sel_fav")},
                                                 {QStringLiteral("musing"), QStringLiteral("sel_muse")}};
    // The fixed entries keep their flag under a key; the external folders and the ordinary ones
    // keep it in their own tables.
    if (keys.contains(id))
        save_flag(selected, keys.value(id));
    else if (is_ext(id))
        wm_DBExternalFolders::shared_db()->update_external_folder_selected(id.mid(4), selected);
    else if (stored)
        wm_DBGroups::shared_db()->update_group_selected(selected, id);
}

void wm_Groups::set_group_cur_sheet(const wm_GroupPtr &g, const QString &sheet)
{
    g->set_cur_sheet_guid(sheet);
    // Not waited for: it is saved at every click in the list, which must not
    // wait behind a long write (an import); reads of it come after in turn.
    const QString &id = g->guid();
    // The muse page shares the inbox's key below, so a sheet chosen on either replaces the one
    // remembered for both. For "all", "search" and the separator the sheet stays in memory.
    if (id == k_trash)
        wm_DBInfo::shared_db()->save_info_async(sheet, QStringLiteral("sheet_trash"));
    else if (id == k_inbox || id == QStringLiteral("musing"))
        wm_DBInfo::shared_db()->save_info_async(sheet, QStringLiteral("sheet_inbox"));
    else if (id == QStringLiteral("fav"))
        wm_DBInfo::shared_db()->save_info_async(sheet, QStringLiteral("sheet_fav"));
    else if (is_ext(id))
        wm_DBExternalFolders::shared_db()->update_external_folder_cur_sheet(id.mid(4), sheet);
    else if (id != QStringLiteral("all") && id != QStringLiteral("search") && id != QStringLiteral("-"))
        wm_DBGroups::shared_db()->update_group_cur_sheet(sheet, id);
}

namespace {

// The first selected fixed entry: the one a build keeps selected.
QList<FixedSelection>::const_iterator first_stored_fixed_selection(wm_DBInfo &db)
{
    // Stops at the first flag that is on and gives end() when none is, which callers must test
    // before using the result.
    return std::find_if(fixed_selections().begin(), fixed_selections().end(),
                        [&db](const FixedSelection &k) { return db.load_info(k.selected) == u"1"; });
}

} // namespace

// Gives the key of the flag, such as "sel_all", not the folder's id; the result is empty when no
// fixed entry is selected.
QString wm_Groups::stored_fixed_selection(wm_DBInfo &db)
{
    const auto fixed = first_stored_fixed_selection(db);
    return fixed != fixed_selections().end() ? fixed->selected : QString();
}

// Finds the sheet to show first straight from the store, without a built tree, following the same
// priority of selections as build().
QString wm_Groups::remembered_sheet(wm_DBInfo &db)
{
    // A start on the muse page selects that whatever was selected before.
    if (wm_Options::shared_options()->startup_folder() == QStringLiteral("muse_folder"))
        return QString();
    QString sheets;
    const auto fixed = first_stored_fixed_selection(db);
    if (fixed != fixed_selections().end()) {
        // The muse page and "all" have no key for a remembered sheet, so there is nothing to look
        // up.
        if (fixed->sheet.isEmpty())
            return QString();
        sheets = db.load_info(fixed->sheet);
    } else {
        // Reached only with no fixed flag set, because such a flag outranks the rows, as in
        // build(). External folders are not searched here.
        for (const wm_GroupRecord &g : db.family<wm_DBGroups>().load_groups())
            if (g.selected) {
                if (!g.locked) // a locked folder's sheets are read once it is opened
                    sheets = g.cur_sheet;
                // The first selected row decides even if it is locked; a later selected row must
                // not stand in for it.
                break;
            }
    }
    // The stored value may list several sheets separated by commas: "A,B" gives "A", and an empty
    // value stays empty.
    return sheets.section(QLatin1Char(','), 0, 0);
}

void wm_Groups::set_group_sort_type(const wm_GroupPtr &g, qint64 sort_type)
{
    const QString &id = g->guid();
    // These views have a fixed order: whatever is asked for, 2 is set and nothing is stored.
    if (id == QStringLiteral("all") || id == QStringLiteral("search") || id == QStringLiteral("fav")) {
        g->set_sort_type(2);
        return;
    }
    if (g->sort_type() == sort_type)
        return;
    g->set_sort_type(sort_type);
    // The inbox has its own update call, and build() reads its sort type back from the inbox's
    // row. For the muse page the new value lives only until the next rebuild.
    if (is_ext(id))
        wm_DBExternalFolders::shared_db()->update_external_folder_sort_type(id.mid(4), sort_type);
    else if (id == QStringLiteral("0"))
        wm_DBGroups::shared_db()->update_inbox_sort_type(sort_type);
    else if (id != QStringLiteral("musing") && id != QStringLiteral("-"))
        wm_DBGroups::shared_db()->update_group_sort_type(sort_type, id);
}

void wm_Groups::set_group_rank(const wm_GroupPtr &g, qint64 rank)
{
    const QString &id = g->guid();
    // External folders are left out entirely; not even the object in memory takes the rank.
    if (is_ext(id))
        return;
    // Only the value changes here. The siblings are put in their new order when the tree is built
    // again.
    g->set_rank(rank);
    if (id != QStringLiteral("all") && id != QStringLiteral("search") && id != QStringLiteral("fav") &&
        id != QStringLiteral("musing") && id != QStringLiteral("-"))
        wm_DBGroups::shared_db()->update_group_rank(rank, id);
}

// The group of the tree shown now with g's id (g itself when the tree has
// none). A caller may hold a group of a tree that a rebuild has replaced
// since (the name popover opened on a row before a sync's answer was
// published): a name set on that group alone never reached the rows.
wm_GroupPtr wm_Groups::shown_node(const wm_GroupPtr &g)
{
    // Looked up by id, because after a rebuild the same folder is a different object.
    const wm_GroupPtr shown = shared_groups()->m_nodes.value(g->guid());
    return shown ? shown : g;
}

void wm_Groups::set_group_title(const wm_GroupPtr &g, const QString &title)
{
    const QString &id = g->guid();
    if (is_ext(id))
        return;
    // An empty name is replaced by the localized placeholder, and for an ordinary folder that text
    // is what gets stored.
    const QString t = title.isEmpty() ? wm_localized(QStringLiteral("no_title")) : title;
    const wm_GroupPtr shown = shown_node(g);
    // Both objects are compared: a group held from a replaced tree may already have the new name
    // while the shown one does not.
    if (g->title() == t && shown->title() == t)
        return;
    g->set_title(t);
    shown->set_title(t);
    // A load queued before this point may have read the old name; publish() sees the difference in
    // the counter and reads the store again.
    ++shared_groups()->m_renames;
    // The fixed entries get their localized titles in each build, so a name set on one lasts only
    // until the next rebuild.
    static const QSet<QString> unstored = {k_inbox, k_trash, k_guide, QStringLiteral("all"), QStringLiteral("fav"),
                                           QStringLiteral("musing"), QStringLiteral("search"), QStringLiteral("-")};
    if (!unstored.contains(id))
        wm_DBGroups::shared_db()->update_group_title(t, id);
}

void wm_Groups::set_group_icon(const wm_GroupPtr &g, const QString &icon)
{
    // A null icon means no change, while an empty string that is not null goes through and is
    // stored.
    if (icon.isNull() || is_ext(g->guid()))
        return;
    const wm_GroupPtr shown = shown_node(g);
    if (g->icon() == icon && shown->icon() == icon)
        return;
    g->set_icon(icon);
    shown->set_icon(icon);
    // An icon change shares the rename counter, since a tree read before the write would show the
    // old icon in the same way.
    ++shared_groups()->m_renames;
    wm_DBGroups::shared_db()->update_group_icon(icon, g->guid());
}

// ---------------------------------------------------------------------------
// Building the tree

std::shared_ptr<wm_Groups::Built> wm_Groups::build(const QSet<QString> &unlocked)
{
    // Declared first so that it is destroyed at the return: the turn covers the reading of the
    // flags and also the corrections written back further down.
    const SelectionRead read_whole_selection;
    const auto db = wm_DBInfo::shared_db();
    const wm_GroupList rows = wm_Group::list_with_records(db->family<wm_DBGroups>().load_groups());
    const auto externals =
        wm_ExternalFolder::list_with_records(db->family<wm_DBExternalFolders>().load_external_folders());
    const QStringList trashed_list = db->family<wm_DBGroups>().get_all_trashed_groups();
    const QSet<QString> trashed(trashed_list.begin(), trashed_list.end());

    auto b = std::make_shared<Built>();
    qint64 inbox_sort = 0;
    for (const auto &g : rows) {
        // The inbox's row supplies nothing but its sort type. The objects for inbox and trash are
        // made below from stored keys, so their rows are passed over here and in the linking loop.
        if (g->guid() == k_inbox)
            inbox_sort = g->sort_type();
        if (g->guid() == k_inbox || g->guid() == k_trash)
            continue;
        // The index is filled before anything is linked, because a child's row may come before
        // that of its parent.
        b->nodes.insert(g->guid(), g);
        if (trashed.contains(g->guid()))
            b->trash_nodes.insert(g->guid(), g);
    }

    // Only the first selected fixed entry keeps its selection.
    const bool show_fav = wm_Options::shared_options()->show_fav();
    QHash<QString, bool> sel;
    bool fixed_selected = false;
    // With both "sel_all" and "sel_fav" stored as on, "sel_all" stays on and "sel_fav" is written
    // back as off, so the next start finds a single choice.
    for (const FixedSelection &fixed : fixed_selections()) {
        const QString &key = fixed.selected;
        bool on = flag(key);
        if (on && fixed_selected) {
            save_flag(false, key);
            on = false;
        }
        fixed_selected = fixed_selected || on;
        sel.insert(key, on);
    }
    // A selected fixed entry outranks the folders, whose own selection flags are then cleared in
    // the linking loop. Without one, several folders may stay selected together.
    const bool keep_folder_selection = !fixed_selected;
    bool something_selected = fixed_selected;

    auto inbox = fixed_entry(k_inbox, wm_localized(QStringLiteral("inbox")), QStringLiteral("inbox"), inbox_sort,
                             false, sel.value(QStringLiteral("sel_inbox")), db->load_info(QStringLiteral("sheet_inbox")));
    auto trash = fixed_entry(k_trash, wm_localized(QStringLiteral("trash")), QStringLiteral("trash"), 2,
                             flag(QStringLiteral("exp_trash")), sel.value(QStringLiteral("sel_trash")),
                             db->load_info(QStringLiteral("sheet_trash")));
    auto all = fixed_entry(QStringLiteral("all"), wm_localized(QStringLiteral("all")), QStringLiteral("all"), 2, true,
                           sel.value(QStringLiteral("sel_all")), QString());
    auto musing = fixed_entry(QStringLiteral("musing"), wm_localized(QStringLiteral("muse")), QStringLiteral("muse"), 2,
                              false, sel.value(QStringLiteral("sel_muse")), QString());
    // Unlike the other fixed entries, search is not put into the index, so looking it up by id
    // finds nothing.
    auto search = fixed_entry(QStringLiteral("search"), wm_localized(QStringLiteral("search")),
                              QStringLiteral("search"), 0, false, false, QString());
    wm_GroupPtr fav;
    if (show_fav) {
        fav = fixed_entry(QStringLiteral("fav"), wm_localized(QStringLiteral("fav")), QStringLiteral("fav"), 2, false,
                          sel.value(QStringLiteral("sel_fav")), db->load_info(QStringLiteral("sheet_fav")));
        b->nodes.insert(fav->guid(), fav);
    }
    // The trash counts as one of its own nodes, which is why has_trashed_groups() compares the
    // size with 1 and not with 0.
    b->trash_nodes.insert(k_trash, trash);
    b->nodes.insert(k_trash, trash);
    b->nodes.insert(k_inbox, inbox);
    b->nodes.insert(all->guid(), all);
    b->nodes.insert(musing->guid(), musing);

    const bool show_intro = wm_Options::shared_options()->show_introduction();
    wm_GroupPtr guide;
    wm_GroupList top;
    for (const auto &g : rows) {
        const QString &id = g->guid();
        if (id == k_inbox || id == k_trash)
            continue;
        if (id == k_guide && !show_intro)
            continue;
        // Writes to the store only where the flag really changes. As this runs on the queue, it
        // does not open a selection change.
        set_group_selected(g, g->selected() && keep_folder_selection);
        // A folder named as its own parent would become its own child; it moves to the top level
        // in memory, and the row stays as it is.
        if (g->parent_guid() == id)
            g->reset_parent();
        // A selected folder must be visible, so its ancestors are opened, and stored as open: with
        // C selected in B inside A, first B and then A are expanded.
        if (g->selected()) {
            // Stored parents may form a cycle: stop at a repeat.
            QSet<QString> seen{id};
            QString p = g->parent_guid();
            while (!p.isEmpty() && b->nodes.contains(p) && !seen.contains(p)) {
                seen.insert(p);
                const auto &parent = b->nodes.value(p);
                if (!parent->expanded())
                    set_group_expanded(parent, true);
                p = parent->parent_guid();
            }
            something_selected = true;
        }
        // The guide takes a fixed place near the top, whatever parent its row names, so it skips
        // the linking below.
        if (id == k_guide) {
            g->set_title(wm_localized(QStringLiteral("introduction")));
            guide = g;
            continue;
        }
        if (g->parent_guid().isEmpty()) {
            top.append(g);
            continue;
        }
        const auto parent = b->nodes.value(g->parent_guid());
        // A parent chain that leads back to the folder would hang every walk
        // over the tree: such a folder is shown at top level instead.
        bool cycle = false;
        // If A's parent is B and B's parent is A, the walk from A reaches A again and A goes to
        // the top level. B, met later, then finds A without a parent and stays below it, so the
        // loop is cut at one place only.
        if (parent) {
            QSet<QString> seen;
            QString p = g->parent_guid();
            // The repeat test ends the walk when the loop lies above this folder and does not
            // contain it; such a folder keeps its parent.
            while (!p.isEmpty() && !seen.contains(p)) {
                if (p == id) {
                    cycle = true;
                    break;
                }
                seen.insert(p);
                const auto n = b->nodes.value(p);
                if (!n)
                    break;
                p = n->parent_guid();
            }
        }
        // A folder whose parent is not in the index would appear nowhere in the tree, so it is
        // shown at the top level too.
        if (!parent || cycle) {
            g->reset_parent();
            top.append(g);
            continue;
        }
        // The contents of a locked folder stay out of its child list until its id is among the
        // unlocked ones, but they remain in the index and can be found by id. Folders in the trash
        // show their children despite a lock.
        if (parent->locked() && !unlocked.contains(parent->guid()) && !b->trash_nodes.contains(parent->guid()))
            continue;
        parent->children().append(g);
        sort_by_rank(parent->children());
    }
    // Must come before the fixed entries go in, or their rank of 1000 would mix them with the
    // folders.
    sort_by_rank(top);

    auto sep = [] { return fixed_entry(QStringLiteral("-"), QStringLiteral("-"), QString(), 0, false, false, QString()); };
    // Each entry goes in at the front, so the list is made from back to front. It then reads
    // search, all, muse, favourites if enabled, guide if shown, trash, separator, inbox, and the
    // ordinary folders.
    top.insert(0, inbox);
    top.insert(0, sep());
    top.insert(0, trash);
    if (guide)
        top.insert(0, guide);
    if (fav)
        top.insert(0, fav);
    top.insert(0, musing);
    top.insert(0, all);
    top.insert(0, search);

    if (!externals.isEmpty()) {
        b->has_external = true;
        top.append(sep());
        if (build_external_folders(externals, b->nodes, top))
            something_selected = true;
    }
    // The tree must not come out without a selection; the muse page is chosen and its flag stored,
    // so the next load finds it.
    if (!something_selected)
        set_group_selected(musing, true);
    b->groups = top;
    return b;
}

void wm_Groups::load_groups(bool notify, const QSet<QString> &unlocked, bool rescan)
{
    // The number is given at queueing, not when the build runs, because the functions that
    // register completion blocks count on it being the next one.
    const quint64 load = ++m_queued_loads;
    // Copied before the job starts: an edit made while the load waits or reads then shows up as a
    // difference in publish(). The unlocked ids are captured by value for the queue as well, apart
    // from the set the GUI thread goes on changing.
    const Edits edits{m_renames, m_selection_changes};
    m_set_group_thread.async([this, notify, unlocked, rescan, load, edits] {
        auto built = build(unlocked);
        wm_Dispatch::main_async(
            [this, built, notify, rescan, load, edits] { publish(built, notify, rescan, load, edits); });
    });
}

void wm_Groups::publish(const std::shared_ptr<Built> &built, bool notify, bool rescan, quint64 load,
                        const Edits &edits)
{
    // Read from the store before the user chose other groups, this tree
    // would take the selection back to the groups chosen before (and the
    // list with it): it is not shown but read again, and its callers are
    // answered by that tree.
    if (edits.selections != m_selection_changes) {
        // The new load has a higher number than this one, so blocks waiting for the dropped tree
        // are answered by the later one.
        load_groups(notify, m_unlocked_groups, rescan);
        return;
    }
    // Read from the store before a rename was written, this tree shows the
    // old name: it is read again at once (it still answers its callers).
    const bool stale = edits.renames != m_renames;
    // The old objects live on for whoever still holds them, but changes made to them no longer
    // reach the shown rows by themselves.
    m_groups = built->groups;
    m_nodes = built->nodes;
    m_trash_nodes = built->trash_nodes;
    m_built_once = true;
    // Has to follow the new index, against which the unlocked ids are checked.
    check_unlocked_groups_after_reload();
    // With a rescan about to start, this tree is put in place without a notification from here.
    const bool rescan_follows = rescan && built->has_external;
    if (notify && !rescan_follows)
        wm_NotificationCenter::shared_center()->post(WM_GROUPS_REFRESHED_NOTIFICATION, this);
    QList<std::function<void()>> blocks;
    for (qsizetype i = 0; i < m_complete_blocks.size();) {
        // A newer tree also answers older requests: a block registered for load 5 is left waiting
        // by load 4 and taken by load 5 or 6. A server list's tree comes with 0 and matches none.
        if (m_complete_blocks[i].load <= load) {
            blocks.append(m_complete_blocks[i].block);
            m_complete_blocks.removeAt(i);
        } else {
            ++i;
        }
    }
    // The blocks have left the member list before they run, since one of them may ask for another
    // reload and so add to that list.
    for (const auto &block : blocks)
        block();
    if (rescan_follows)
        run_update_external_folders_thread();
    if (stale)
        queue_load(false);
}

void wm_Groups::wait_for_loads()
{
    // Whoever waits for the loads has made its change: a load must not wait
    // for the end of this turn, which comes after the wait.
    end_selection_change();
    // An empty job returns once the jobs queued before it are done. Their trees are then built but
    // not necessarily shown: publish() is posted to the GUI thread, so a caller there still sees
    // the old tree.
    m_set_group_thread.sync([] {});
}

void wm_Groups::queue_load(bool rescan) { load_groups(true, m_unlocked_groups, rescan); }

// Puts the request off to a later turn of the GUI thread, so the load also sees what the rest of
// the current turn changes. It can be called from another thread.
void wm_Groups::reload_groups(std::function<void()> block)
{
    wm_Dispatch::main_async([this, block] { reload_groups_from_now(block); });
}

void wm_Groups::reload_groups_from_now(std::function<void()> block)
{
    // The block list and the load counter belong to the GUI thread, so a call from elsewhere takes
    // the posted route.
    if (!wm_Dispatch::is_main_thread()) {
        reload_groups(std::move(block));
        return;
    }
    // The tag is the number that queue_load() is about to give out. No other load may be queued
    // between these two steps, or the block would be answered by a tree that is one load too
    // early.
    if (block)
        m_complete_blocks.append({m_queued_loads + 1, std::move(block)});
    queue_load(true);
}

// Differs from reload_groups() in that it does not ask for a rescan of the external folders.
void wm_Groups::reload_groups_after_create_new_gropu(std::function<void()> block)
{
    wm_Dispatch::main_async([this, block] {
        if (block)
            m_complete_blocks.append({m_queued_loads + 1, block});
        queue_load(false);
    });
}

// Without a locked group nothing is queued and the block is not called, so a caller must not
// depend on it running.
void wm_Groups::reload_groups_if_has_locked_groups(std::function<void()> block)
{
    if (has_locked_groups())
        reload_groups(std::move(block));
}

void wm_Groups::set_groups(const QVariantList &groups)
{
    // The list is dropped when nobody is signed in or no test is installed.
    if (!signed_in_hook || !signed_in_hook())
        return;
    const QSet<QString> unlocked = m_unlocked_groups;
    // Taken before the list is merged, so a rename or selection made on the GUI thread during the
    // merge is noticed when the tree is published.
    const Edits edits{m_renames, m_selection_changes};
    m_set_group_thread.async([this, groups, unlocked, edits] {
        // When the merge returns false there is no rebuild, and the shown tree and its listeners
        // are left alone.
        if (!wm_DBSync::shared_db()->sync_groups(groups))
            return;
        auto built = build(unlocked);
        // A server list's tree answers no caller's completion block.
        wm_Dispatch::main_async([this, built, edits] { publish(built, true, false, 0, edits); });
    });
}

// Empties what is shown but not the queue: a load already under way still publishes its tree
// afterwards.
void wm_Groups::clear()
{
    m_groups.clear();
    m_nodes.clear();
    m_trash_nodes.clear();
    m_unlocked_groups.clear();
}

void wm_Groups::show_introduction_updated() { queue_load(false); }

void wm_Groups::check_unlocked_groups_after_reload()
{
    for (auto it = m_unlocked_groups.begin(); it != m_unlocked_groups.end();) {
        const auto g = m_nodes.value(*it);
        // Forgets ids whose folder is gone or has lost its lock. If such an id were kept, locking
        // the folder again would leave its contents showing.
        if (!g || !g->locked())
            it = m_unlocked_groups.erase(it);
        else
            ++it;
    }
}

// ---------------------------------------------------------------------------
// Queries

qint64 wm_Groups::get_group_sort_type_by_guid(const QString &guid) const
{
    const auto g = m_nodes.value(guid);
    // An unknown id gives 0, which cannot be told apart from a folder whose sort type is 0.
    return g ? g->sort_type() : 0;
}

// The trash's own id is tested directly, so the answer holds for it even before the first tree is
// published.
bool wm_Groups::is_trash_group(const QString &guid) const { return guid == k_trash || m_trash_nodes.contains(guid); }

bool wm_Groups::has_trashed_groups() const
{
    return wm_DBSheets::shared_db()->has_trashed_sheets() || m_trash_nodes.size() > 1;
}

bool wm_Groups::has_locked_groups() const
{
    // Looks at the top level alone; a lock on a subfolder does not count.
    return std::any_of(m_groups.begin(), m_groups.end(), [](const wm_GroupPtr &g) { return g->locked(); });
}

bool wm_Groups::has_external_groups() const
{
    return std::any_of(m_groups.begin(), m_groups.end(), [](const wm_GroupPtr &g) { return is_ext(g->guid()); });
}

bool wm_Groups::is_the_group_a_child_of(const QString &guid, const QStringList &ids) const
{
    auto g = m_nodes.value(guid);
    // The start id is marked but not tested, so a folder is not a child of itself; the mark also
    // ends the walk if the parents form a loop.
    QSet<QString> seen{guid};
    while (g) {
        const QString p = g->parent_guid();
        if (p.isEmpty() || seen.contains(p))
            return false;
        if (ids.contains(p))
            return true;
        seen.insert(p);
        g = m_nodes.value(p);
    }
    return false;
}

// Asks about the folder itself first and then about its parents, nearest first. The id is tested
// before it is looked up, so even one that is not in the tree gets its turn.
bool wm_Groups::self_or_ancestor_matches(const QString &guid, const std::function<bool(const QString &)> &pred) const
{
    QSet<QString> seen;
    QString p = guid;
    while (!p.isEmpty() && !seen.contains(p)) {
        if (pred(p))
            return true;
        seen.insert(p);
        const auto g = m_nodes.value(p);
        if (!g)
            return false;
        p = g->parent_guid();
    }
    return false;
}

bool wm_Groups::is_self_or_descendant(const QString &guid, const QString &ancestor) const
{
    return self_or_ancestor_matches(guid, [&](const QString &id) { return id == ancestor; });
}

qint64 wm_Groups::get_group_position_in_brothers(const wm_GroupPtr &group) const
{
    // At the top level the position counts the fixed entries and separators too, as they are part
    // of the same list.
    const wm_GroupList *list = &m_groups;
    if (!group->parent_guid().isEmpty()) {
        const auto parent = m_nodes.value(group->parent_guid());
        if (!parent)
            return -1;
        list = &parent->children();
    }
    // Comparing ids as well finds a group held from a replaced tree. The result is -1 if the
    // parent is unknown or does not list the folder, as with the hidden contents of a locked one.
    for (qint64 i = 0; i < list->size(); ++i)
        if (list->at(i) == group || list->at(i)->guid() == group->guid())
            return i;
    return -1;
}

void wm_Groups::deselect_group_and_children(const QString &guid)
{
    QSet<QString> seen;
    // A std::function rather than a plain lambda, because the walk calls itself by name. It
    // follows child lists, so folders hidden behind a lock are not reached.
    std::function<void(const wm_GroupPtr &)> walk = [&](const wm_GroupPtr &g) {
        if (!g || seen.contains(g->guid()))
            return;
        seen.insert(g->guid());
        set_group_selected(g, false);
        for (const auto &c : g->children())
            walk(c);
    };
    walk(m_nodes.value(guid));
}

void wm_Groups::deselect_all_groups()
{
    // Goes through the index and not the tree, so hidden contents of locked folders are included.
    // Folders that are not selected cost no write, and std::as_const keeps the hash from
    // detaching.
    for (const auto &g : std::as_const(m_nodes))
        set_group_selected(g, false);
}

void wm_Groups::check_groups(const QStringList &ids, wm_GroupCheck &out) const
{
    // Flags are only added to what out already holds, and all_locked is only ever cleared here, so
    // the caller has to pass in a freshly set up result.
    for (const auto &id : ids) {
        if (id == QStringLiteral("search"))
            out.has_search = true;
        else if (id == QStringLiteral("all"))
            out.has_all = true;
        else if (id == QStringLiteral("fav"))
            out.has_fav = true;
        else if (id == QStringLiteral("musing"))
            out.has_musing = true;
        else if (id == QStringLiteral("-"))
            out.has_sep = true;
        else if (id == k_inbox)
            out.has_inbox = true;
        else if (id == k_trash)
            out.has_trash = true;
        else if (id == k_guide)
            out.has_guide = true;
        else if (is_ext(id))
            out.has_ext = true;
        else if (is_trash_group(id))
            out.has_trashed = true;
        else {
            // Trashed folders were caught above, so locks are weighed for ordinary folders only.
            // An inbox, a locked and an unlocked folder together set has_inbox, has_normal,
            // has_locked and has_unlocked, and clear all_locked.
            out.has_normal = true;
            if (group_real_locked(id)) {
                out.has_locked = true;
            } else {
                out.has_unlocked = true;
                out.all_locked = false;
            }
            if (group_can_remove_lock(id))
                out.has_removeable_lock = true;
        }
    }
}
