// The attachment transfers the sync layer works through. Every read-then-write
// runs as one transaction on the store's queue, so two sync cycles never both
// act on what one of them has just changed.
#include "store/wm_db_attachments.h"

namespace {

constexpr int kAttachmentDownloadTries = 3; // failures before the last try

} // namespace

// Puts the key in upload state 2 whatever transfer it was in, except -3, which stays. The original
// filename is written only when the row is new; a known key keeps the one it has.
bool wm_DBAttachments::add_attachment(const QString &key, const QString &original_filename)
{
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        if (rows.isEmpty())
            t.query_sql(
                QStringLiteral("INSERT INTO attachments (key, original_filename, need_sync) values(?, ?, 2)"),
                {key, original_filename});
        else if (int_value(rows.first().value(0)) != -3)
            t.query_sql(QStringLiteral("UPDATE attachments SET need_sync = 2 WHERE key = ?"), {key});
        // True asks for the commit; run_transaction still rolls back when a statement of t failed.
        return true;
    });
    return true;
}

bool wm_DBAttachments::add_remote_attachment(const QString &key, const QString &original_filename)
{
    bool accepted = true;
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        if (rows.isEmpty()) {
            t.query_sql(
                QStringLiteral("INSERT INTO attachments (key, original_filename, need_sync) values(?, ?, 1)"),
                {key, original_filename});
            return true;
        }
        const qint64 state = int_value(rows.first().value(0));
        // A row at 0 or marked for deletion (-1) goes back to 1 and is fetched again, while -3 is
        // final here and is the one state reported as false.
        if (state == -3)
            accepted = false;
        else if (state <= 0) // a transfer in progress (1, 2, 3) is left alone
            t.query_sql(QStringLiteral("UPDATE attachments SET need_sync = 1 WHERE key = ?"), {key});
        return true;
    });
    return accepted;
}

// Takes the row out of the queues read by the getters below and clears err_count, so later
// download failures are counted from zero.
void wm_DBAttachments::uploaded_attachment(const QString &key)
{
    query_sql(QStringLiteral("UPDATE attachments set need_sync = 0, err_count = 0 WHERE key = ?"), {key});
}

void wm_DBAttachments::real_delete_attachment(const QString &key)
{
    query_sql(QStringLiteral("DELETE from attachments WHERE key = ?"), {key});
}

void wm_DBAttachments::error_attachment(const QString &key)
{
    query_sql(QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
}

bool wm_DBAttachments::download_attachment_failed(const QString &key)
{
    bool again = true;
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT err_count FROM attachments WHERE key = ?"), {key});
        // Counts the failures before this one: with err_count 0, 1 and 2 the key is queued again
        // and the count rises to 3; the fourth failure finds 3 and sets -3. A key without a row
        // answers true, though the update then touches nothing.
        again = rows.isEmpty() || int_value(rows.first().value(0)) < kAttachmentDownloadTries;
        if (again)
            t.query_sql(QStringLiteral(
                            "UPDATE attachments set need_sync = 1, err_count = err_count + 1 WHERE key = ?"),
                        {key});
        else
            t.query_sql(QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
        return true;
    });
    return again;
}

// Negative states are deletion (-1) and final failure (-3); a key without a row does not count as
// invalid.
bool wm_DBAttachments::query_attachment_invalid(const QString &key)
{
    auto rows = query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
    return !rows.isEmpty() && int_value(rows.first().value(0)) < 0;
}

QStringList wm_DBAttachments::get_all_need_upload_attachments()
{
    QStringList keys;
    for (const auto &row : query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2")))
        keys.append(row.value(0));
    return keys;
}

// Only reads: the row stays at 2, so the same key can come back until uploaded_attachment or
// another state change moves it on.
QString wm_DBAttachments::get_need_upload_attachment()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2 limit 1")));
}

QString wm_DBAttachments::get_need_delete_attachment()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = -1 limit 1")));
}

QString wm_DBAttachments::get_need_download_attachment()
{
    // Picked and marked in one step: two cycles never get the same download.
    QString key;
    const bool committed = run_transaction([&](wm_DBTxn &t) {
        key = first_value(
            t.query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 1 limit 1")));
        if (!key.isNull())
            t.query_sql(QStringLiteral("UPDATE attachments set need_sync = 3 WHERE key = ?"), {key});
        return true;
    });
    // After a rollback the row is still at 1 and may be picked again, so the key read inside must
    // not be handed out.
    return committed ? key : QString();
}

void wm_DBAttachments::clear_attachment()
{
    execute_sql(QStringLiteral("DELETE FROM attachments"));
}
