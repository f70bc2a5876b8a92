// The sheets family of the store: saving a sheet's edited content, with its
// earlier versions and the hand-over to a conflict copy.
#include "store/wm_db_sheets.h"

#include "store/wm_db_history.h"
#include "store/wm_db_sync.h"

#include "store/wm_guid.h"
#include "store/wm_string_utils.h"

namespace {

// The rowid of a sheet's newest (DESC) or oldest (ASC) version, the sheet
// bound as the one value. A version's update_time is stored after its text:
// sorting the sheet's rows by it walked the page chain of every kept text
// (15 of them, 5 MB each for a long sheet) at every save. The sheet's rowids
// and the times come from the two indexes alone, the newest or oldest time
// first, so no text is read to find the row.
QString version_at_end(const QString &order)
{
    return QStringLiteral(
               "SELECT rowid FROM sheets_history INDEXED BY idx_sheets_history_update_time WHERE rowid "
               "IN (SELECT rowid FROM sheets_history WHERE sheet_guid = ?) ORDER BY update_time %1 "
               "LIMIT 1")
        .arg(order);
}

} // namespace

bool wm_DBSheets::update_sheet_content(const QString &guid, const QString &content,
                                       const QDateTime &update_time)
{
    return save_sheet_content(guid, content, update_time).value_or(false);
}

std::optional<bool> wm_DBSheets::save_sheet_content(const QString &guid, const QString &content,
                                                    const QDateTime &update_time)
{
    // The texts are compared trimmed, as views: a trimmed copy of each of
    // the three texts cost a pass and a fresh allocation of the whole text
    // at every save of a long sheet.
    const auto trimmed = [](QStringView text) { return wm_StringUtils::trimmed(text); };
    const qint64 t = update_time.toMSecsSinceEpoch();
    bool conflict = false;
    // State check, write and history step in one transaction: a server merge
    // cannot slip in between and change what the check decided.
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        const auto hist =
            txn.query_sql(QStringLiteral("SELECT update_time, content FROM sheets_history WHERE rowid = (%1)")
                              .arg(version_at_end(QStringLiteral("DESC"))),
                          {guid});
        const qint64 h_time = hist.isEmpty() ? 0 : int_value(hist.first().value(0));
        const QString h_stored = hist.isEmpty() ? QString("") : hist.first().value(1);
        const QStringView h_text = trimmed(h_stored);
        const auto rows = txn.query_sql(
            QStringLiteral(
                "SELECT need_sync, need_sync_content, content, update_time from sheets where guid = ?"),
            {guid});
        const QStringList row = rows.isEmpty() ? QStringList() : rows.first();
        const qint64 state = int_value(row.value(0));
        const qint64 content_state = int_value(row.value(1));
        const QString stored = row.value(2);
        const QStringView prev = trimmed(stored);
        const qint64 prev_time = int_value(row.value(3));

        QString statement;
        if (state == 2 || guide_sheet_guids().contains(guid)) {
            // Never uploaded, or a built-in guide: nothing goes to the server.
            statement = QStringLiteral(
                "UPDATE sheets set content = ?, need_sync_content = 0, update_time = ? where guid = ?");
        } else if (content_state == 4 || content_state == 2) {
            // Newer content waits on the server, or this one was refused as too
            // big: the edit lives on as a copy beside the sheet.
            conflict = true;
            wm_DBSync::process_conflict_in(txn, guid, content);
            return true;
        } else {
            statement = QStringLiteral(
                "UPDATE sheets set content = ?, need_sync_content = 1, update_time = ? where guid = ?");
        }
        const bool keep_version =
            prev.size() >= 4 &&
            wm_DBHistory::should_save_history(prev, trimmed(content), h_text, (t - h_time) / 1000);
        // Profiled: counting a 5 MB version's words held the store ~400 ms.
        // The overview kept the count of that very text when it was saved
        // (the update below forgets it); a text opening with blanks is
        // counted again, as its version is kept without them.
        qint64 words = -1;
        const bool opens_with_blanks = prev.constData() != stored.constData();
        if (keep_version && !opens_with_blanks) {
            const auto kept = txn.query_sql(
                QStringLiteral("SELECT words FROM sheet_counts WHERE guid = ? AND update_time = ?"), {guid, prev_time});
            if (!kept.isEmpty() && !kept.first().value(0).isEmpty())
                words = int_value(kept.first().value(0));
        }
        txn.query_sql(statement, {proc_nil_string(content), t, guid});

        if (!keep_version)
            return true;
        // Without a kept count (the first save after a sheet was opened or
        // imported) the version is counted when the versions list first
        // shows it: counting here made the pause after typing into a long
        // sheet cost a second whole-text pass (~0.6 s of CPU at 5 MB) that
        // the list is rarely opened to need.
        txn.query_sql(
            QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                           "Values (?, ?, ?, ?, ?)"),
            {wm_GUID::create_guid().toLower(), guid, prev.size() == stored.size() ? stored : prev.toString(),
             words < 0 ? QVariant() : QVariant(words), prev_time});
        // A sheet keeps its 15 newest versions.
        txn.query_sql(
            QStringLiteral("DELETE FROM sheets_history WHERE rowid IN (%1) and (SELECT count(*) FROM "
                           "sheets_history WHERE sheet_guid = ?) > 15")
                .arg(version_at_end(QStringLiteral("ASC"))),
            {guid, guid});
        return true;
    });
    // Not committed: nothing was stored, the caller still holds the edit.
    if (!committed)
        return std::nullopt;
    ++m_local_edits;
    return conflict;
}
