// The sheets family of the store, writing side: creating sheets, moving and
// reordering them, their flags and caret, deleting and the sync cycle's marks.
#include "store/wm_db_sheets.h"

#include "store/wm_guid.h"

#include <cmath>

namespace {

// A changed folder, rank, favourite or pin is to be uploaded; a sheet the
// server has never seen stays new, and a deleted one stays deleted (a late
// save from a sheet still on screen must not bring it back).
const QString kMarkChanged =
    QStringLiteral("need_sync = CASE WHEN need_sync = 2 OR need_sync < 0 THEN need_sync ELSE 1 END");

// Moves the live sheets of folder matching condition down by step, marking
// them changed as above; deleted rows keep their rank too.
void shift_ranks(wm_DBTxn &txn, const QString &condition, QVariantList bind, qint64 step)
{
    bind.prepend(step);
    txn.query_sql(QStringLiteral("UPDATE sheets set rank = rank + ?, %1 WHERE %2 and need_sync >= 0")
                      .arg(kMarkChanged, condition),
                  bind);
}

// The rank one above the folder's top, counting every row of the folder
// (an empty folder reads 0); fallback when the query fails.
qint64 top_rank(wm_DBTxn &txn, const QString &folder, qint64 fallback, qint64 count = 1)
{
    const auto rows =
        txn.query_sql(QStringLiteral("SELECT MIN(rank) FROM sheets where folder = ?"), {folder});
    return rows.isEmpty() ? fallback : wm_DBCore::int_value(rows.first().value(0)) - count;
}

// Import times: small values are seconds, larger ones milliseconds.
qint64 ms_of_import_time(qint64 value)
{
    return value <= 10000000000LL ? value * 1000 : value;
}

// The one insert of a new sheet; answers whether it applied.
bool insert_new_sheet(wm_DBTxn &txn, const QString &guid, const QString &group, qint64 rank,
                      const QString &content, bool fav, qint64 create_ms, qint64 update_ms)
{
    txn.query_sql(
        QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, create_time, "
                       "update_time, need_sync, version, need_sync_content, version_content, content, "
                       "get_api_ver, fav) VALUES (?, ?, ?, ?, ?, ?, ?, 2, 0, 0, 0, ?, 2, ?)"),
        {guid, wm_DBCore::proc_nil_string(group), wm_DBCore::proc_nil_string(group), rank, rank, create_ms,
         update_ms, wm_DBCore::proc_nil_string(content), fav ? QStringLiteral("1") : QStringLiteral("0")});
    return !txn.failed();
}

} // namespace

QString wm_DBSheets::new_sheet_with_group(const QString &group, bool use_prefer_rank, qint64 prefer_rank,
                                          const QString &ref_sheet, const QString &content, bool fav)
{
    const QString guid = wm_GUID::create_guid().toLower();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString folder = proc_nil_string(group);
    // Making room and inserting in one transaction: two new sheets made at
    // once on two threads cannot take the same place.
    bool ok = run_transaction([&](wm_DBTxn &txn) {
        qint64 rank = prefer_rank + 1;
        const QString at_rank = QStringLiteral("SELECT guid FROM sheets where folder = ? and rank = ?");
        if (use_prefer_rank) {
            if (!txn.query_sql(at_rank, {folder, prefer_rank + 1}).isEmpty())
                shift_ranks(txn, QStringLiteral("folder = ? and rank >= ?"), {folder, prefer_rank + 1}, 1);
            // Others sharing the reference's rank move below the new sheet.
            if (txn.query_sql(at_rank, {folder, prefer_rank}).size() > 1)
                shift_ranks(txn, QStringLiteral("folder = ? and rank = ? and guid <> ?"),
                            {folder, prefer_rank, proc_nil_string(ref_sheet)}, 1);
        } else {
            rank = top_rank(txn, folder, rank);
        }
        return insert_new_sheet(txn, guid, folder, rank, content, fav, now, now);
    });
    if (ok)
        ++m_local_edits;
    return ok ? guid : QString();
}

QString wm_DBSheets::new_sheet_with_group(const QString &group, qint64 rank, const QString &content, bool fav,
                                          qint64 create_time_int, qint64 update_time_int)
{
    const QString guid = wm_GUID::create_guid().toLower();
    bool ok = run_transaction([&](wm_DBTxn &txn) {
        return insert_new_sheet(txn, guid, group, rank, content, fav, ms_of_import_time(create_time_int),
                                ms_of_import_time(update_time_int));
    });
    if (ok)
        ++m_local_edits;
    return ok ? guid : QString();
}

void wm_DBSheets::pre_process_ranks_of_group(const QString &group, qint64 rank_threadhold, qint64 inc_rank)
{
    run_transaction([&](wm_DBTxn &txn) {
        shift_ranks(txn, QStringLiteral("folder = ? and rank > ?"), {proc_nil_string(group), rank_threadhold},
                    inc_rank);
        return true;
    });
}

bool wm_DBSheets::update_sheets(const QStringList &guids, const QString &group)
{
    bool last_moved = false;
    const bool ok = run_transaction([&](wm_DBTxn &txn) {
        qint64 base = top_rank(txn, group, 500, guids.size());
        for (const auto &guid : guids) {
            last_moved = false;
            const auto rows =
                txn.query_sql(QStringLiteral("SELECT folder from sheets where guid = ?"), {guid});
            if (rows.isEmpty() || rows.first().value(0) == group)
                continue;
            txn.query_sql(
                QStringLiteral("UPDATE sheets set folder = ?, rank = ?, %1 where guid = ?").arg(kMarkChanged),
                {group, base, guid});
            ++base;
            last_moved = true;
        }
        return true;
    });
    return ok && last_moved;
}

bool wm_DBSheets::update_sheet(const QString &guid, const QString &group, const QString &original_group,
                               qint64 original_rank)
{
    return run_transaction([&](wm_DBTxn &txn) {
        update_sheet_in(txn, guid, group, original_group, original_rank);
        return true;
    });
}

void wm_DBSheets::update_sheet_in(wm_DBTxn &txn, const QString &guid, const QString &group,
                                  const QString &original_group, qint64 original_rank)
{
    const qint64 rank = top_rank(txn, group, 500);
    txn.query_sql(QStringLiteral("UPDATE sheets set folder = ?, rank = ?, original_folder = ?, original_rank = ?, "
                                 "%1 where guid = ?")
                      .arg(kMarkChanged),
                  {group, rank, proc_nil_string(original_group), original_rank, guid});
}

bool wm_DBSheets::update_sheet(const QString &guid, const QString &group, qint64 rank)
{
    return run_transaction([&](wm_DBTxn &txn) {
        update_sheet_in(txn, guid, group, rank);
        return true;
    });
}

void wm_DBSheets::update_sheet_in(wm_DBTxn &txn, const QString &guid, const QString &group, qint64 rank)
{
    if (!txn.query_sql(QStringLiteral("SELECT guid FROM sheets where folder = ? and rank = ?"), {group, rank})
             .isEmpty())
        shift_ranks(txn, QStringLiteral("folder = ? and rank >= ?"), {group, rank}, 1);
    txn.query_sql(QStringLiteral("UPDATE sheets set folder = ?, rank = ?, %1 where guid = ?").arg(kMarkChanged),
                  {group, rank, guid});
}

void wm_DBSheets::update_sheet(const QString &guid, qint64 rank)
{
    run_transaction([&](wm_DBTxn &txn) {
        update_sheet_in(txn, guid, rank);
        return true;
    });
}

void wm_DBSheets::update_sheet_in(wm_DBTxn &txn, const QString &guid, qint64 rank)
{
    txn.query_sql(QStringLiteral("UPDATE sheets set rank = ?, %1 where guid = ?").arg(kMarkChanged), {rank, guid});
}

void wm_DBSheets::update_sheet_pos(const QString &guid, qint64 pos, double scroll_pos)
{
    // std::llround rounds halves away from zero. Not waited for: the caret
    // is saved at every sheet switch, which must not wait for a long write
    // (an import) ahead of it on the queue; reads come after it in turn.
    query_sql_async(QStringLiteral("UPDATE sheets set pos = ?, scroll_pos = ? where guid = ?"),
              {pos, qint64(std::llround(scroll_pos)), guid});
}

void wm_DBSheets::update_sheet_fav(const QString &guid, bool fav)
{
    run_transaction([&](wm_DBTxn &txn) {
        update_sheet_fav_in(txn, guid, fav);
        return true;
    });
}

void wm_DBSheets::update_sheet_fav_in(wm_DBTxn &txn, const QString &guid, bool fav)
{
    txn.query_sql(QStringLiteral("UPDATE sheets set fav = ?, %1 where guid = ?").arg(kMarkChanged),
                  {fav ? QStringLiteral("1") : QStringLiteral("0"), guid});
}

void wm_DBSheets::update_sheet_pin(const QString &guid, bool pin)
{
    run_transaction([&](wm_DBTxn &txn) {
        update_sheet_pin_in(txn, guid, pin);
        return true;
    });
}

void wm_DBSheets::update_sheet_pin_in(wm_DBTxn &txn, const QString &guid, bool pin)
{
    txn.query_sql(QStringLiteral("UPDATE sheets set pin = ?, %1 where guid = ?").arg(kMarkChanged),
                  {pin ? QStringLiteral("1") : QStringLiteral("0"), guid});
}

void wm_DBSheets::update_sheet_used_ai(const QString &guid)
{
    query_sql(QStringLiteral("UPDATE sheets set used_ai = 1 where guid = ?"), {guid});
}

void wm_DBSheets::mark_delete_sheets(const QStringList &guids)
{
    run_transaction([&](wm_DBTxn &txn) {
        mark_delete_sheets_in(txn, guids);
        return true;
    });
}

void wm_DBSheets::mark_delete_sheets_in(wm_DBTxn &txn, const QStringList &guids)
{
    for (const auto &guid : guids) {
        const auto rows = txn.query_sql(QStringLiteral("SELECT need_sync from sheets where guid = ?"), {guid});
        if (!rows.isEmpty() && wm_DBCore::int_value(rows.first().value(0)) == 2) {
            // The server never knew it: nothing of it is kept, its AI chat included.
            txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ?"), {guid});
            txn.query_sql(QStringLiteral("DELETE FROM chat_sheet WHERE sheet_guid = ?"), {guid});
            txn.query_sql(QStringLiteral("DELETE FROM sheets where guid = ?"), {guid});
        } else {
            txn.query_sql(QStringLiteral("UPDATE sheets SET need_sync = -3, need_sync_content = 0 where guid = ?"),
                          {guid});
        }
    }
}

void wm_DBSheets::real_delete_sheets(const QStringList &guids)
{
    begin_transaction();
    run_transaction([&](wm_DBTxn &txn) {
        for (const auto &guid : guids) {
            txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ?"), {guid});
            txn.query_sql(QStringLiteral("DELETE from sheets where guid = ?"), {guid});
            txn.query_sql(QStringLiteral("DELETE from chat_sheet where sheet_guid = ?"), {guid});
        }
        return true;
    });
    end_transaction();
    vacuum();
}

bool wm_DBSheets::reset_sheets(const QStringList &guids)
{
    if (guids.isEmpty())
        return false;
    begin_transaction();
    run_transaction([&](wm_DBTxn &txn) {
        // Deleted rows (negative) and sheets the server does not know yet (2)
        // keep their state: a re-download must neither revive the one nor
        // lose the other.
        for (const auto &guid : guids)
            txn.query_sql(QStringLiteral("UPDATE sheets set version = -1, need_sync = 0 where guid = ? "
                                         "and need_sync >= 0 and need_sync <> 2"),
                          {guid});
        return true;
    });
    end_transaction();
    return true;
}

void wm_DBSheets::make_sheets_as_newly_created(const QString &guid)
{
    query_sql(QStringLiteral("UPDATE sheets set need_sync = 2 where guid = ?"), {guid});
}
