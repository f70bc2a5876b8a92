// The per-sheet counts the group overview sums: read beside the folder's
// sheets from indexes, kept after a first count, forgotten by the store's
// triggers when a text changes.
#include "store/wm_db_sheets.h"

QList<wm_DBSheets::SheetCount> wm_DBSheets::sheet_counts_of_group(const QString &group)
{
    const wm_Rows rows = query_sql(
        QStringLiteral("SELECT s.guid, s.update_time, c.chars, c.words FROM sheets s "
                       "LEFT JOIN sheet_counts c ON c.guid = s.guid AND c.update_time = COALESCE(s.update_time, 0) "
                       "WHERE s.folder = ? AND s.need_sync >= 0"),
        {group});
    QList<SheetCount> out;
    out.reserve(rows.size());
    for (const auto &row : rows) {
        SheetCount c;
        c.guid = row.value(0);
        c.update_time = int_value(row.value(1));
        // The count columns read empty (NULL) without a kept row.
        c.kept = !row.value(2).isEmpty() && !row.value(3).isEmpty();
        if (c.kept) {
            c.chars = quint64(int_value(row.value(2)));
            c.words = quint64(int_value(row.value(3)));
        }
        out.append(std::move(c));
    }
    return out;
}

QHash<QString, QString> wm_DBSheets::contents_by_guid(const QStringList &guids)
{
    QHash<QString, QString> out;
    out.reserve(guids.size());
    for (const auto &row : query_sql_in(QStringLiteral("SELECT guid, content FROM sheets WHERE guid IN (%1)"), guids))
        out.insert(row.value(0), row.value(1));
    return out;
}

void wm_DBSheets::keep_sheet_counts(const QList<SheetCount> &counts)
{
    if (counts.isEmpty())
        return;
    run_transaction([&](wm_DBTxn &txn) {
        for (const SheetCount &c : counts) {
            // Kept only while the row still has the text that was counted:
            // a save since the read changed its update time.
            const wm_Rows now =
                txn.query_sql(QStringLiteral("SELECT update_time FROM sheets WHERE guid = ?"), {c.guid});
            if (now.isEmpty() || int_value(now.first().value(0)) != c.update_time)
                continue;
            txn.query_sql(QStringLiteral("INSERT OR REPLACE INTO sheet_counts (guid, update_time, chars, words) "
                                         "VALUES (?, ?, ?, ?)"),
                          {c.guid, c.update_time, qint64(c.chars), qint64(c.words)});
        }
        return true;
    });
}
