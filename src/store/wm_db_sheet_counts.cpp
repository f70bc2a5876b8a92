// The per-sheet counts the group overview sums: read beside the folder's
// sheets, kept after a first count, forgotten by the store's triggers when a
// text changes.
#include "store/wm_db_sheets.h"

QList<wm_DBSheets::SheetCount> wm_DBSheets::sheet_counts_of_group(const QString &group)
{
    // The text comes along only where no count is kept: one pass over the
    // folder, and a kept sheet's text is never decoded.
    const wm_Rows rows = query_sql(
        QStringLiteral("SELECT s.guid, s.update_time, c.chars, c.words, "
                       "CASE WHEN c.chars IS NULL OR c.words IS NULL THEN s.content END FROM sheets s "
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
        } else {
            c.text = row.value(4);
        }
        out.append(std::move(c));
    }
    return out;
}

void wm_DBSheets::keep_sheet_counts(const QList<SheetCount> &counts)
{
    if (counts.isEmpty())
        return;
    // Profiled: a read and a write per sheet cost more than counting a
    // folder's texts; a chunk of sheets takes one read and one write.
    constexpr qsizetype k_read_chunk = 900;
    constexpr qsizetype k_write_chunk = 200; // four values a row, under the engine's 999
    run_transaction([&](wm_DBTxn &txn) {
        for (qsizetype i = 0; i < counts.size(); i += k_read_chunk) {
            const qsizetype n = std::min(k_read_chunk, counts.size() - i);
            QVariantList keys;
            keys.reserve(n);
            for (qsizetype k = i; k < i + n; ++k)
                keys.append(counts[k].guid);
            QHash<QString, qint64> now;
            now.reserve(n);
            for (const auto &row : txn.query_sql(QStringLiteral("SELECT guid, update_time FROM sheets WHERE guid IN "
                                                                "(?%1)")
                                                     .arg(QStringLiteral(",?").repeated(n - 1)),
                                                 keys))
                now.insert(row.value(0), int_value(row.value(1)));
            // Kept only while the row still has the text that was counted:
            // a save since the read changed its update time.
            QVariantList values;
            values.reserve(4 * k_write_chunk);
            auto write = [&] {
                if (values.isEmpty())
                    return;
                QString rows = QStringLiteral("(?, ?, ?, ?)");
                rows += QStringLiteral(", (?, ?, ?, ?)").repeated(values.size() / 4 - 1);
                txn.query_sql(QStringLiteral("INSERT OR REPLACE INTO sheet_counts (guid, update_time, chars, words) "
                                             "VALUES ") +
                                  rows,
                              values);
                values.clear();
            };
            for (qsizetype k = i; k < i + n; ++k) {
                const SheetCount &c = counts[k];
                const auto at = now.constFind(c.guid);
                if (at == now.constEnd() || *at != c.update_time)
                    continue;
                values << c.guid << c.update_time << qint64(c.chars) << qint64(c.words);
                if (values.size() == 4 * k_write_chunk)
                    write();
            }
            write();
        }
        return true;
    });
}
