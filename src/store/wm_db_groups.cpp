// The groups family of the store: the library's folder tree in the table
// `groups`, its sync marks and the deletion cascades over folders and sheets.
#include "store/wm_db_groups.h"

#include "store/wm_db_info.h"

#include "store/wm_guid.h"

#include <QDateTime>

namespace {

// The order is a contract with group_from_row, which reads by index from guid at 0 to locked at
// 14. Append new columns at the end, or renumber every index there. create_time and update_time,
// at 8 and 9, are selected but not copied into the record.
const QString kGroupColumns = QStringLiteral(
    "guid, parent_folder, original_parent, title, sort_type, rank, can_delete, expanded, create_time, "
    "update_time, icon, selected, original_rank, cur_sheet, locked");

wm_GroupRecord group_from_row(const QStringList &r)
{
    wm_GroupRecord g;
    g.guid = r.value(0);
    g.title = r.value(3);
    g.parent_guid = r.value(1);
    g.original_parent = r.value(2);
    g.rank = wm_DBCore::int_value(r.value(5));
    g.sort_type = wm_DBCore::int_value(r.value(4));
    g.can_delete = wm_DBCore::flag_value(r.value(6));
    g.expanded = wm_DBCore::flag_value(r.value(7));
    g.selected = wm_DBCore::flag_value(r.value(11));
    g.icon = r.value(10);
    g.original_rank = wm_DBCore::int_value(r.value(12));
    g.cur_sheet = r.value(13);
    g.locked = wm_DBCore::flag_value(r.value(14));
    return g;
}

// Keeps the order of the rows, so sorting is up to the query that produced them.
QList<wm_GroupRecord> groups_from_rows(const wm_Rows &rows)
{
    QList<wm_GroupRecord> list;
    list.reserve(rows.size());
    for (const auto &r : rows)
        list.append(group_from_row(r));
    return list;
}

// Depth first, each parent before its descendants; query runs one statement
// (through the store or a transaction). A folder already seen is not entered
// again, so a cycle in the parent links ends the walk instead of recursing forever.
template <typename Query>
void walk_live_children(Query &&query, const QString &guid, QStringList &arr, QSet<QString> &visited)
{
    // Rows with a negative need_sync are marked as deleted and are skipped together with whatever
    // hangs below them. A live folder under a deleted one is therefore not reached from above.
    const auto rows =
        query(QStringLiteral("SELECT guid FROM groups where parent_folder = ? and need_sync >= 0"), {guid});
    for (const auto &r : rows) {
        const QString child = r.value(0);
        if (visited.contains(child))
            continue;
        // Marked before the descent, so a link from below back to this child finds it already
        // seen.
        visited.insert(child);
        arr.append(child);
        walk_live_children(query, child, arr, visited);
    }
}

// Selection flags kept as info entries instead of table rows. deselect_all_groups writes "0" to
// each of them, so a new entry of this kind has to be added here or it stays selected beside
// another one.
const QStringList kSelectionKeys = {QStringLiteral("sel_all"), QStringLiteral("sel_trash"),
                                    QStringLiteral("sel_inbox"), QStringLiteral("sel_fav"),
                                    QStringLiteral("sel_muse")};

} // namespace

void wm_DBGroups::clear_groups()
{
    execute_sql(QStringLiteral("DELETE from groups"));
}

// Selection is spread over three places: the groups table, the external folders and the info
// entries. All three are cleared here so that a caller can then select a single item.
void wm_DBGroups::deselect_all_groups()
{
    execute_sql(QStringLiteral("UPDATE groups set selected = 0"));
    execute_sql(QStringLiteral("UPDATE external_folders set selected = 0"));
    for (const auto &key : kSelectionKeys)
        family<wm_DBInfo>().save_info(QStringLiteral("0"), key);
}

QString wm_DBGroups::new_group(const QString &title, const QString &icon, const QString &parent, qint64 rank,
                               qint64 sort_type)
{
    const QString guid = wm_GUID::create_guid().toLower();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Must come before the insert, because the new row is written with selected = 1 and would
    // otherwise be deselected again.
    deselect_all_groups();
    const bool ok = run_transaction([&](wm_DBTxn &txn) {
        // need_sync 2 marks a folder that was never uploaded, so get_need_sync_new_groups picks it
        // up and deleting it removes the row at once. original_parent starts out equal to
        // parent_folder.
        txn.query_sql(
            QStringLiteral("INSERT INTO groups (guid, parent_folder, original_parent, title, sort_type, "
                           "rank, can_delete, create_time, update_time, expanded, selected, icon, "
                           "need_sync, usn) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, 0, 1, ?, 2, 0)"),
            {guid, proc_nil_string(parent), proc_nil_string(parent), proc_nil_string(title), sort_type, rank,
             now, now, proc_nil_string(icon)});
        return true;
    });
    // A null string tells the caller that no row was written.
    return ok ? guid : QString();
}

// Leaves out folders marked as deleted. Siblings come with the highest rank first, and equal ranks
// fall back to the row id, which keeps the order stable between loads.
QList<wm_GroupRecord> wm_DBGroups::load_groups()
{
    return groups_from_rows(query_sql(
        QStringLiteral("SELECT %1 FROM groups where need_sync >= 0 order by parent_folder, rank desc, id")
            .arg(kGroupColumns)));
}

// Expansion, like selection and the current sheet below, is view state: need_sync is not touched,
// so opening a folder does not queue it for upload.
void wm_DBGroups::update_group_expanded(bool expanded, const QString &guid)
{
    query_sql(QStringLiteral("UPDATE groups set expanded = ? where guid = ?"), {expanded, guid});
}

void wm_DBGroups::update_group_selected(bool selected, const QString &guid)
{
    query_sql(QStringLiteral("UPDATE groups set selected = ? where guid = ?"), {selected, guid});
}

void wm_DBGroups::update_group_cur_sheet(const QString &sheet_guid, const QString &guid)
{
    query_sql_async(QStringLiteral("UPDATE groups set cur_sheet = ? where guid = ?"),
                    {proc_nil_string(sheet_guid), guid});
}

// One statement: a row in sync becomes changed, any other state stays. The
// state test and the write cannot be split by another thread's statement.
void wm_DBGroups::update_group_guarded(const QString &guid, const QString &set_clause,
                                       const QVariantList &values)
{
    // The guid goes last because its placeholder stands in the where clause, after those of
    // set_clause. The values must therefore follow the order of the question marks in set_clause,
    // which is itself fixed SQL text and not input.
    QVariantList bind = values;
    bind.append(guid);
    // A need_sync of 0 or null becomes 1. A 2 must stay 2, or a folder that was never uploaded
    // would move from the list of new folders to the list of updates. Negative values stay too, so
    // editing does not revive a deleted folder.
    query_sql(QStringLiteral("UPDATE groups set %1, need_sync = CASE WHEN ifnull(need_sync, 0) = 0 THEN 1 "
                             "ELSE need_sync END where guid = ?")
                  .arg(set_clause),
              bind);
}

void wm_DBGroups::update_group_icon(const QString &icon, const QString &guid)
{
    update_group_guarded(guid, QStringLiteral("icon = ?"), {proc_nil_string(icon)});
}

void wm_DBGroups::update_group_title(const QString &title, const QString &guid)
{
    update_group_guarded(guid, QStringLiteral("title = ?"), {proc_nil_string(title)});
}

void wm_DBGroups::update_group_sort_type(qint64 sort_type, const QString &guid)
{
    update_group_guarded(guid, QStringLiteral("sort_type = ?"), {sort_type});
}

void wm_DBGroups::update_inbox_sort_type(qint64 sort_type)
{
    const QString inbox = QStringLiteral("0");
    // The folder with guid "0" may have no row yet. If it has one, the usual guarded update
    // applies; otherwise the row is created here with its sort type.
    if (!query_sql(QStringLiteral("SELECT need_sync FROM groups where guid = ?"), {inbox}).isEmpty()) {
        update_group_sort_type(sort_type, inbox);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // need_sync is 1, not 2, so the row is sent as an update and not as a new folder. can_delete 0
    // keeps it out of the deletes and delete marks further down, which test for can_delete = 1.
    query_sql(QStringLiteral("INSERT INTO groups (guid, parent_folder, original_parent, title, sort_type, rank, "
                             "can_delete, create_time, update_time, expanded, selected, icon, need_sync, usn) "
                             "VALUES (?, '', '', '', ?, 1000, 0, ?, ?, 0, 0, '', 1, 0)"),
              {inbox, sort_type, now, now});
}

void wm_DBGroups::update_group_rank(qint64 rank, const QString &guid)
{
    update_group_guarded(guid, QStringLiteral("rank = ?"), {rank});
}

// Position and origin are written in one statement, so no reader sees the new parent with the old
// rank. Parent values come first in the bind list, then the ranks, as in the set clause.
void wm_DBGroups::update_group_parent(const QString &parent, qint64 rank, const QString &original_parent,
                                      qint64 original_rank, const QString &guid)
{
    update_group_guarded(
        guid, QStringLiteral("parent_folder = ?, original_parent = ?, rank = ?, original_rank = ?"),
        {proc_nil_string(parent), proc_nil_string(original_parent), rank, original_rank});
}

QVariantList wm_DBGroups::get_need_sync_new_groups()
{
    QVariantList list;
    // Selects the folders waiting for their first upload. Marked deletions cannot appear here,
    // because a deleted new folder loses its row instead of getting a negative mark.
    const auto rows =
        query_sql(QStringLiteral("SELECT guid, title, icon, parent_folder, rank, sort_type, usn, "
                                 "original_parent FROM groups where need_sync = 2"));
    for (const auto &r : rows) {
        // The keys are the names used in the upload, which differ from the columns: parent_folder
        // goes out as primary_directory_local_id and rank as sort. An empty usn is sent as "0".
        list.append(
            QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                        {QStringLiteral("name"), r.value(1)},
                        {QStringLiteral("icon"), r.value(2)},
                        {QStringLiteral("primary_directory_local_id"), r.value(3)},
                        {QStringLiteral("sort"), r.value(4)},
                        {QStringLiteral("sort_type"), r.value(5)},
                        {QStringLiteral("usn"), r.value(6).isEmpty() ? QStringLiteral("0") : r.value(6)},
                        {QStringLiteral("history_primary_directory_id"), r.value(7)}});
    }
    return list;
}

QVariantList wm_DBGroups::get_need_sync_updated_groups()
{
    // Read once before the loop, so the entries of one batch carry the same number. If the rows
    // hold usn 3, 9 and 5, each entry is sent with 9.
    const qint64 max_usn = get_groups_version();
    QVariantList list;
    const auto rows =
        query_sql(QStringLiteral("SELECT guid, title, icon, parent_folder, rank, sort_type, usn, "
                                 "original_parent FROM groups where need_sync = 1 and guid <> '2' "
                                 "and guid <> '1'"));
    for (const auto &r : rows) {
        // The server takes the table's highest usn as the client's state, not the row's own.
        if (r.value(0) == QStringLiteral("0")) {
            // Folder "0" is created above with an empty title and parent, so its sort type is sent
            // alone and those blanks are not uploaded as values.
            list.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                                    {QStringLiteral("sort_type"), r.value(5)},
                                    {QStringLiteral("usn"), max_usn}});
            continue;
        }
        list.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                                {QStringLiteral("name"), r.value(1)},
                                {QStringLiteral("icon"), r.value(2)},
                                {QStringLiteral("primary_directory_local_id"), r.value(3)},
                                {QStringLiteral("sort"), r.value(4)},
                                {QStringLiteral("sort_type"), r.value(5)},
                                {QStringLiteral("usn"), max_usn},
                                {QStringLiteral("history_primary_directory_id"), r.value(7)}});
    }
    return list;
}

// Takes both delete marks, -1 and -2. These rows stay in the table until
// real_delete_groups_for_empty_trash removes them.
QStringList wm_DBGroups::get_need_sync_deleted_groups()
{
    QStringList list;
    for (const auto &r : query_sql(QStringLiteral("SELECT guid FROM groups where need_sync < 0")))
        list.append(r.value(0));
    return list;
}

void wm_DBGroups::get_all_children_groups(const QString &guid, QStringList &arr)
{
    // Seeding with the start folder keeps it out of its own result when the links form a cycle.
    // Folders already in arr count as seen: they are neither added again nor entered, so their
    // sub-folders must already be in the list as well.
    QSet<QString> visited{guid};
    for (const auto &g : arr)
        visited.insert(g);
    // The whole walk in one submission to the queue, so it sees one state of the tree.
    m_db_thread->sync([&] {
        // The block already runs on the database queue, which is why the statements go through
        // query_on_queue and not through query_sql.
        walk_live_children(
            [this](const QString &sql, const QVariantList &bind) { return query_on_queue(sql, bind); }, guid,
            arr, visited);
    });
}

QStringList wm_DBGroups::get_all_sub_groups(const QString &guid)
{
    QStringList arr;
    get_all_children_groups(guid, arr);
    return arr;
}

// The folder with guid "1" is the trash, so its descendants at any depth are the trashed folders.
QStringList wm_DBGroups::get_all_trashed_groups()
{
    return get_all_sub_groups(QStringLiteral("1"));
}

// Goes one level down and leaves out folders marked as deleted. The query sets no order, unlike
// load_groups, so a caller that shows the result has to sort it.
QList<wm_GroupRecord> wm_DBGroups::get_all_direct_sub_groups(const QString &guid)
{
    return groups_from_rows(query_sql(
        QStringLiteral("SELECT %1 FROM groups where parent_folder = ? and need_sync >= 0").arg(kGroupColumns),
        {guid}));
}

qint64 wm_DBGroups::get_groups_version()
{
    // An aggregate without rows still answers one row holding null, so an empty table goes through
    // int_value. The -1 is for a query that returns nothing at all.
    const auto rows = query_sql(QStringLiteral("SELECT max(usn) FROM groups"));
    if (rows.isEmpty())
        return -1;
    return wm_DBCore::int_value(rows.first().value(0));
}

QStringList wm_DBGroups::get_locked_groups()
{
    QStringList list;
    for (const auto &r : query_sql(QStringLiteral("SELECT guid FROM groups where locked = 1")))
        list.append(r.value(0));
    return list;
}

// ---------------------------------------------------------------- deletion cascades

namespace {

// Sheets never uploaded go at once, with their history and AI chat.
void remove_new_sheets_of_folder(wm_DBTxn &txn, const QString &folder)
{
    // The history and chat deletes find their sheets through this subquery, so the sheets
    // themselves must go last. With the sheets deleted first it would match nothing, and their
    // versions and chats would stay behind without an owner.
    const QString new_sheets = QStringLiteral("(SELECT guid FROM sheets WHERE folder = ? and need_sync = 2)");
    txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid IN %1").arg(new_sheets),
                  {folder});
    txn.query_sql(QStringLiteral("DELETE FROM chat_sheet WHERE sheet_guid IN %1").arg(new_sheets), {folder});
    txn.query_sql(QStringLiteral("DELETE FROM sheets where folder = ? and need_sync = 2"), {folder});
}

// Unlike walk_live_children this has no need_sync test, so the cascades also pass through folders
// that are already marked and reach what lies below them. A child is marked as seen when
// collected, which stops cycles.
QStringList all_children(wm_DBTxn &txn, const QString &guid, QSet<QString> &visited)
{
    QStringList children;
    for (const auto &r :
         txn.query_sql(QStringLiteral("SELECT guid FROM groups where parent_folder = ?"), {guid})) {
        if (visited.contains(r.value(0)))
            continue;
        visited.insert(r.value(0));
        children.append(r.value(0));
    }
    return children;
}

} // namespace

void wm_DBGroups::delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid,
                                                       QSet<QString> &visited)
{
    visited.insert(guid);
    // Goes to the bottom of the tree first. The children are collected before the rows of this
    // folder change, since removing rows on the way down must not hide anything still to be
    // visited.
    for (const auto &child : all_children(txn, guid, visited))
        delete_children_groups_and_sheets_in(txn, child, visited);
    // An uploaded folder keeps its row with -2 so that the deletion can be reported, while one
    // with need_sync 2 is dropped by the next statement. For folder A at 0 with child B at 2, B's
    // row goes first and A ends at -2. A row with can_delete 0 survives, though its sheets are
    // still handled.
    txn.query_sql(
        QStringLiteral(
            "UPDATE groups SET need_sync = -2 where guid = ? and need_sync <> 2 and can_delete = 1"),
        {guid});
    txn.query_sql(QStringLiteral("DELETE FROM groups where guid = ? and need_sync = 2 and can_delete = 1"),
                  {guid});
    txn.query_sql(
        QStringLiteral("UPDATE sheets SET need_sync = -2, need_sync_content = 0 where folder = ? and "
                       "need_sync <> 2"),
        {guid});
    remove_new_sheets_of_folder(txn, guid);
}

// Same walk as the delete above, but uploaded rows get -1 instead of -2. The two numbers keep
// apart deletions that come from emptying the trash and others, and
// real_delete_groups_for_empty_trash removes one kind at a time.
void wm_DBGroups::mark_delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid,
                                                            QSet<QString> &visited)
{
    visited.insert(guid);
    for (const auto &child : all_children(txn, guid, visited))
        mark_delete_children_groups_and_sheets_in(txn, child, visited);
    txn.query_sql(
        QStringLiteral("UPDATE sheets SET need_sync = -1, need_sync_content = 0 where folder = ? and "
                       "need_sync <> 2"),
        {guid});
    txn.query_sql(
        QStringLiteral(
            "UPDATE groups SET need_sync = -1 where guid = ? and need_sync <> 2 and can_delete = 1"),
        {guid});
    remove_new_sheets_of_folder(txn, guid);
    txn.query_sql(QStringLiteral("DELETE FROM groups where guid = ? and need_sync = 2 and can_delete = 1"),
                  {guid});
}

void wm_DBGroups::delete_children_groups_and_sheets(const QString &guid)
{
    run_transaction([&](wm_DBTxn &txn) {
        // Created inside the callback, so a repeated run starts with nothing marked as seen.
        QSet<QString> visited;
        delete_children_groups_and_sheets_in(txn, guid, visited);
        return true;
    });
}

void wm_DBGroups::empty_trash(bool select_trash)
{
    begin_transaction();
    delete_children_groups_and_sheets(QStringLiteral("1"));
    end_transaction();
    if (!select_trash)
        return;
    // Must come before the two saves: it resets sel_trash to "0" and would undo the selection if
    // it ran after them.
    deselect_all_groups();
    auto &info = family<wm_DBInfo>();
    info.save_info(QStringLiteral("1"), QStringLiteral("sel_trash"));
    info.save_info(QStringLiteral("1"), QStringLiteral("exp_trash"));
}

void wm_DBGroups::mark_delete_children_groups_and_sheets(const QString &guid)
{
    run_transaction([&](wm_DBTxn &txn) {
        QSet<QString> visited;
        mark_delete_children_groups_and_sheets_in(txn, guid, visited);
        return true;
    });
}

void wm_DBGroups::mark_delete_groups(const QStringList &guids)
{
    begin_transaction();
    run_transaction([&](wm_DBTxn &txn) {
        // Shared by the whole list, so overlapping folders do not repeat a subtree. If a child is
        // listed before its parent, the parent's walk skips it as already done; if it comes after,
        // its statements run again and write the same marks.
        QSet<QString> visited;
        for (const auto &guid : guids)
            mark_delete_children_groups_and_sheets_in(txn, guid, visited);
        return true;
    });
    end_transaction();
    // Clears the old selection, which may have been on a folder just removed, before the trash is
    // selected and expanded.
    deselect_all_groups();
    auto &info = family<wm_DBInfo>();
    info.save_info(QStringLiteral("1"), QStringLiteral("sel_trash"));
    info.save_info(QStringLiteral("1"), QStringLiteral("exp_trash"));
}

void wm_DBGroups::real_delete_groups_for_empty_trash(bool empty_trash)
{
    // The state is a fixed number of ours, never outside input.
    const QString state = empty_trash ? QStringLiteral("-2") : QStringLiteral("-1");
    // Second half of a deletion: rows that the cascades kept with a mark are now removed for good.
    // Call it after the marked entries have been reported, because get_need_sync_deleted_groups
    // finds nothing once the rows are gone.
    run_transaction([&](wm_DBTxn &txn) {
        // Versions and chats carry no mark of their own and are found through their sheet, so they
        // are deleted while the marked sheets still exist.
        const QString gone = QStringLiteral("(SELECT guid FROM sheets WHERE need_sync = %1)").arg(state);
        txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid IN %1").arg(gone));
        txn.query_sql(QStringLiteral("DELETE FROM chat_sheet WHERE sheet_guid IN %1").arg(gone));
        txn.query_sql(QStringLiteral("DELETE from sheets where need_sync = %1").arg(state));
        // Folders come last and do not depend on the sheets before them. The can_delete test
        // matches the one used when marking, so fixed folders stay.
        txn.query_sql(
            QStringLiteral("DELETE from groups where need_sync = %1 and can_delete = 1").arg(state));
        return true;
    });
    // Placed after the transaction because a database cannot be vacuumed inside an open one.
    vacuum();
}
