// What the sync cycle finds waiting in the sheets table, and the marks it
// leaves while it uploads.
#include "store/wm_db_sync.h"
#include "store/wm_db_sync_values.h"

using namespace wm_db_sync;

namespace {

QString flag_text(const QString &column)
{
    return flag_of_text(column) ? QStringLiteral("1") : QStringLiteral("0");
}

QString date_text(const QString &ms_column)
{
    return wm_DBCore::server_time_from_ms(int_of_text(ms_column));
}

QStringList first_column(const wm_Rows &rows)
{
    QStringList out;
    out.reserve(rows.size());
    for (const auto &row : rows)
        out.append(row.value(0));
    return out;
}

} // namespace

QStringList wm_DBSync::get_unsynced_need_content_sheets(const QString &group, const QString &prefer_sheet,
                                                        qint64 limit)
{
    // SQLite reads a negative limit as none.
    const qint64 most = limit < 0 ? -1 : limit;
    QStringList guids;
    auto room = [&] { return most < 0 ? -1 : std::max<qint64>(0, most - guids.size()); };
    if (!prefer_sheet.isEmpty()) {
        guids += first_column(
            query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync_content = 2 and guid = ?"),
                      {prefer_sheet}));
        guids += first_column(query_sql(
            QStringLiteral("SELECT guid FROM sheets where need_sync_content = 2 and guid <> ? limit ?"),
            {prefer_sheet, room()}));
        return guids;
    }
    static const QStringList kVirtual{QString(""), QStringLiteral("all"), QStringLiteral("search"),
                                      QStringLiteral("fav"), QStringLiteral("1")};
    // Trash and virtual lists: the guide sheets are what the user most likely
    // opens next.
    QString first = group.isEmpty() || kVirtual.contains(group) ? QStringLiteral("2") : group;
    guids += first_column(query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync_content = 2 and "
                                                   "folder = ? order by update_time DESC limit ?"),
                                    {first, most}));
    if (most >= 0 && guids.size() >= most)
        return guids;
    guids += first_column(query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync_content = 2 and "
                                                   "folder <> ? order by update_time DESC limit ?"),
                                    {first, room()}));
    return guids;
}

std::optional<QVariantList> wm_DBSync::get_unsynced_new_sheets()
{
    // A sheet whose content never arrived here (need_sync_content 2) is not
    // created: it would go up with empty text over the server's.
    auto rows =
        query_sql(QStringLiteral("SELECT guid, folder, original_folder, rank, content, update_time, fav, "
                                 "pin FROM sheets where need_sync = 2 and need_sync_content <> 4 and "
                                 "need_sync_content <> 2"));
    if (rows.isEmpty())
        return std::nullopt;
    QVariantList out;
    for (const auto &r : rows) {
        out.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                               {QStringLiteral("directory_local_id"), r.value(1)},
                               {QStringLiteral("history_directory_local_id"), r.value(2)},
                               {QStringLiteral("sort"), r.value(3)},
                               {QStringLiteral("content"), r.value(4)},
                               {QStringLiteral("modified_at"), date_text(r.value(5))},
                               {QStringLiteral("fav"), flag_text(r.value(6))},
                               {QStringLiteral("pin"), flag_text(r.value(7))}});
    }
    return out;
}

qint64 wm_DBSync::get_sheet_get_api_ver(const QString &guid)
{
    auto rows = query_sql(QStringLiteral("SELECT get_api_ver FROM sheets where guid = ?"), {guid});
    return rows.isEmpty() ? 0 : int_of_text(rows.first().value(0));
}

QHash<QString, qint64> wm_DBSync::get_sheets_get_api_ver(const QStringList &guids)
{
    QHash<QString, qint64> out;
    for (const QStringList &r : query_sql_in(QStringLiteral("SELECT guid, get_api_ver FROM sheets where guid IN (%1)"),
                                             guids))
        out.insert(r.value(0), int_of_text(r.value(1)));
    return out;
}

std::optional<QVariantList> wm_DBSync::get_unsynced_updated_sheets()
{
    // A sheet whose content waits for upload (or was refused) goes with its
    // content, not in the metadata batch.
    auto rows = query_sql(
        QStringLiteral("SELECT guid, version, folder, original_folder, rank, fav, pin FROM sheets "
                       "where need_sync = 1 and need_sync_content <> 1 and need_sync_content <> 4"));
    if (rows.isEmpty())
        return std::nullopt;
    QVariantList out;
    for (const auto &r : rows) {
        out.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                               {QStringLiteral("usn"), r.value(1)},
                               {QStringLiteral("directory_local_id"), r.value(2)},
                               {QStringLiteral("history_directory_local_id"), r.value(3)},
                               {QStringLiteral("sort"), r.value(4)},
                               {QStringLiteral("fav"), flag_text(r.value(5))},
                               {QStringLiteral("pin"), flag_text(r.value(6))}});
    }
    return out;
}

std::optional<QVariantList> wm_DBSync::get_unsynced_modified_sheets(qint64 limit)
{
    QString sql = QStringLiteral("SELECT guid, version_content, content, update_time, folder FROM "
                                 "sheets where need_sync_content = 1");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    auto rows = query_sql(sql);
    if (rows.isEmpty())
        return std::nullopt;
    QVariantList out;
    for (const auto &r : rows) {
        out.append(QVariantMap{{QStringLiteral("local_id"), r.value(0)},
                               {QStringLiteral("content_usn"), r.value(1)},
                               {QStringLiteral("content"), r.value(2)},
                               {QStringLiteral("modified_at"), date_text(r.value(3))},
                               {QStringLiteral("directory_local_id"), r.value(4)}});
    }
    return out;
}

qint64 wm_DBSync::get_unsynced_modified_or_toobig_sheets_count()
{
    auto rows = query_sql(
        QStringLiteral("SELECT count(*) FROM sheets where need_sync_content = 1 or need_sync_content = 4"));
    return rows.isEmpty() ? 0 : int_of_text(rows.first().value(0));
}

bool wm_DBSync::has_uploading_sheets()
{
    return !query_sql(QStringLiteral("SELECT id FROM sheets where need_sync = 3 limit 1")).isEmpty();
}

std::optional<QString> wm_DBSync::get_reset_sheet()
{
    // A row deleted locally is never downloaded again: offering it would make
    // the sync cycle fetch it over and over. The rows are looked up by their
    // version ("+" keeps the planner off the need_sync index, which would
    // walk every live sheet of the library on each cycle to find none).
    auto rows =
        query_sql(QStringLiteral("SELECT guid FROM sheets where version < 0 and +need_sync >= 0 limit 1"));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().value(0);
}

std::optional<QStringList> wm_DBSync::get_unsynced_deleted_sheets()
{
    auto rows = query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync = -3"));
    if (rows.isEmpty())
        return std::nullopt;
    return first_column(rows);
}

bool wm_DBSync::update_version_for_updated_sheets(const QVariantList &items)
{
    bool wrote = false;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        wrote = false;
        for (const QVariant &v : items) {
            const QVariantMap item = v.toMap();
            const QString guid = text_of(item.value(QStringLiteral("local_id")));
            if (guid.isEmpty())
                continue;
            auto rows = txn.query_sql(
                QStringLiteral("SELECT version, need_sync, fav, pin FROM sheets where guid = ?"), {guid});
            if (rows.isEmpty())
                continue;
            const QStringList &row = rows.first();
            const qint64 version = int_of_text(row.value(0));
            const qint64 need_sync = int_of_text(row.value(1));
            qint64 usn = 0;
            if (need_sync < 0 || !read_numbers(item, {{"usn", &usn}}))
                continue; // a malformed item changes nothing
            // Flags from the server only reach rows without unsent changes.
            if (take_server_flags(txn, guid, item, row.value(2), row.value(3), need_sync))
                wrote = true;
            if (usn > version && need_sync == 1) {
                txn.query_sql(QStringLiteral("UPDATE sheets set version = ?, need_sync = 0 where guid = ?"),
                              {usn, guid});
                wrote = true;
            }
        }
        return true;
    });
    return committed && wrote;
}

namespace {

// An upload mark moves a row only from the state the upload expects, so a
// late or repeated reply cannot undo a newer change.
void move_upload_state(wm_DBCore &db, const QString &guid, int from, int to)
{
    db.query_sql(QStringLiteral("UPDATE sheets set need_sync = ? where guid = ? and need_sync = ?"),
                 {to, guid, from});
}

} // namespace

void wm_DBSync::uploading_sheet(const QString &guid)
{
    move_upload_state(*this, guid, 2, 3);
}

void wm_DBSync::uploading_sheet_failed(const QString &guid)
{
    move_upload_state(*this, guid, 3, 2);
}

void wm_DBSync::uploading_sheet_succ(const QString &guid)
{
    move_upload_state(*this, guid, 3, 0);
}

void wm_DBSync::reset_uploading_sheets()
{
    // Asked at every sync pass and nearly always with nothing to do: the rows
    // are looked up first and written one by one, so that a pass that finds
    // none writes nothing (a write to the whole table would tell every copy
    // of the sheets that all of them may have changed).
    if (query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync = 3 limit 1")).isEmpty())
        return;
    run_transaction([](wm_DBTxn &txn) {
        for (const QStringList &r :
             txn.query_sql(QStringLiteral("SELECT guid FROM sheets where need_sync = 3")))
            txn.query_sql(QStringLiteral("UPDATE sheets set need_sync = 2 where guid = ?"), {r.value(0)});
        return true;
    });
}

void wm_DBSync::sheet_toobig(const QString &guid)
{
    query_sql(QStringLiteral("UPDATE sheets set need_sync_content = 4 where guid = ?"), {guid});
}
