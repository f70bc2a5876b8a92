// The sheets family of the store: saving a sheet's edited content, with the
// previous text kept as a history version when the change is worth one.
#include "store/wm_db.h"

#include "format/wm_statistics.h"
#include "store/wm_guid.h"

bool wm_DB::update_sheet_content(const QString &guid, const QString &content, const QDateTime &update_time)
{
    return save_sheet_content(guid, content, update_time).value_or(false);
}

std::optional<bool> wm_DB::save_sheet_content(const QString &guid, const QString &content,
                                              const QDateTime &update_time)
{
    bool conflict = false;
    const qint64 t = update_time.toMSecsSinceEpoch();
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        conflict = false;
        const auto hist = txn.query_sql(QStringLiteral("SELECT update_time, content from sheets_history where "
                                                       "sheet_guid = ? ORDER BY update_time DESC limit 1"),
                                        {guid});
        const qint64 h_time = hist.isEmpty() ? 0 : int_value(hist.first().value(0));
        const QString h_text = hist.isEmpty() ? QString("") : hist.first().value(1).trimmed();

        const auto rows = txn.query_sql(
            QStringLiteral("SELECT need_sync, need_sync_content, content, update_time from sheets where guid = ?"),
            {guid});
        const qint64 state = rows.isEmpty() ? 0 : int_value(rows.first().value(0));
        const qint64 content_state = rows.isEmpty() ? 0 : int_value(rows.first().value(1));
        const QString prev = rows.isEmpty() ? QString("") : rows.first().value(2).trimmed();
        const qint64 prev_time = rows.isEmpty() ? 0 : int_value(rows.first().value(3));

        QString sql;
        if (state == 2 || guide_sheet_guids().contains(guid)) {
            sql = QStringLiteral("UPDATE sheets set content = ?, need_sync_content = 0, update_time = ? where guid = ?");
        } else if (content_state == 4 || content_state == 2) {
            // Newer server content waits (or the server refused this one as
            // too big): the edit goes into a copy beside the sheet.
            conflict = true;
            return !process_conflict_in(txn, guid, content).isEmpty();
        } else {
            sql = QStringLiteral("UPDATE sheets set content = ?, need_sync_content = 1, update_time = ? where guid = ?");
        }
        txn.query_sql(sql, {content, t, guid});

        if (prev.size() >= 4 && should_save_history(prev, content.trimmed(), h_text, (t - h_time) / 1000)) {
            quint64 chars = 0, words = 0;
            wm_Statistics::statistics(prev, 0, 0, chars, words);
            txn.query_sql(QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, "
                                         "update_time) Values (?, ?, ?, ?, ?)"),
                          {wm_GUID::create_guid_without_minus(), guid, prev, qint64(words), prev_time});
            txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE rowid IN (SELECT rowid FROM "
                                         "sheets_history WHERE sheet_guid = ? ORDER BY update_time ASC LIMIT 1) "
                                         "and (SELECT count(*) FROM sheets_history WHERE sheet_guid = ?) > 15"),
                          {guid, guid});
        }
        return true;
    });
    if (!committed)
        return std::nullopt;
    return conflict;
}
