// The two work queues of the sync layer: attachment transfers and AI requests.
// Every read-then-write runs as one transaction on the store's queue, so two
// sync cycles never both act on what one of them has just changed.
#include "store/wm_db.h"
#include "store/wm_string_utils.h"

#include <QDateTime>
#include <QSet>

namespace {

// A request waits this long for its answer before a poll that does not
// mention it may declare it lost by the server.
constexpr qint64 kAiLostAfterMs = 600 * 1000;
// Compared with the failures already counted, so the fourth failure in a row is the one that ends
// the downloads.
constexpr int kAttachmentDownloadTries = 3; // failures before the last try
// Used in two places that must agree: error_upload_ai stops promising another try at this count,
// and get_need_upload_ai stops offering the key.
constexpr int kAiSendTries = 5;

// Null means that no row was found. A NULL column arrives as "" from the query code, so callers
// can tell the two apart with isNull().
QString first_value(const wm_Rows &rows)
{
    return rows.isEmpty() ? QString() : rows.first().value(0);
}

// The JSON text of a message list, "" for an empty or unserialisable list.
QString messages_text(const QVariantList &messages)
{
    if (messages.isEmpty())
        return QString("");
    QString text = wm_StringUtils::json_str_from_array(messages);
    return text.isNull() ? QString("") : text;
}

} // namespace

// ---------------------------------------------------------------- attachments

bool wm_DB::add_attachment(const QString &key, const QString &original_filename)
{
    // Lookup and write share one transaction, so the row cannot change between them. A known key
    // is set to upload (2) from any state but -3 and keeps its stored filename.
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        if (rows.isEmpty())
            t.query_sql(QStringLiteral("INSERT INTO attachments (key, original_filename, need_sync) values(?, ?, 2)"),
                        {key, original_filename});
        else if (int_value(rows.first().value(0)) != -3)
            t.query_sql(QStringLiteral("UPDATE attachments SET need_sync = 2 WHERE key = ?"), {key});
        return true;
    });
    return true;
}

bool wm_DB::add_remote_attachment(const QString &key, const QString &original_filename)
{
    bool accepted = true;
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        if (rows.isEmpty()) {
            t.query_sql(QStringLiteral("INSERT INTO attachments (key, original_filename, need_sync) values(?, ?, 1)"),
                        {key, original_filename});
            return true;
        }
        // From here the row exists. States 0 and -1 go back to 1, so a key marked for deletion is
        // downloaded again; -3 is kept and turns the answer to false.
        const qint64 state = int_value(rows.first().value(0));
        if (state == -3)
            accepted = false;
        else if (state <= 0) // a transfer in progress (1, 2, 3) is left alone
            t.query_sql(QStringLiteral("UPDATE attachments SET need_sync = 1 WHERE key = ?"), {key});
        return true;
    });
    return accepted;
}

// Besides closing the transfer, this resets err_count, so the next series of download failures
// starts from zero.
void wm_DB::uploaded_attachment(const QString &key)
{
    query_sql(QStringLiteral("UPDATE attachments set need_sync = 0, err_count = 0 WHERE key = ?"), {key});
}

void wm_DB::real_delete_attachment(const QString &key)
{
    query_sql(QStringLiteral("DELETE from attachments WHERE key = ?"), {key});
}

// Final for the sync: add_attachment and add_remote_attachment both leave a row at -3 as it is.
void wm_DB::error_attachment(const QString &key)
{
    query_sql(QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
}

bool wm_DB::download_attachment_failed(const QString &key)
{
    bool again = true;
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT err_count FROM attachments WHERE key = ?"), {key});
        // err_count holds the earlier failures: 0, 1 and 2 queue the key again and raise the count
        // to 3, then the next failure sets -3. Without a row the answer is true and nothing is
        // written.
        again = rows.isEmpty() || int_value(rows.first().value(0)) < kAttachmentDownloadTries;
        if (again)
            t.query_sql(QStringLiteral("UPDATE attachments set need_sync = 1, err_count = err_count + 1 WHERE key = ?"),
                        {key});
        else
            t.query_sql(QStringLiteral("UPDATE attachments set need_sync = -3 WHERE key = ?"), {key});
        return true;
    });
    return again;
}

// True for -1 and -3 alike; an unknown key is not invalid.
bool wm_DB::query_attachment_invalid(const QString &key)
{
    auto rows = query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
    return !rows.isEmpty() && int_value(rows.first().value(0)) < 0;
}

QStringList wm_DB::get_all_need_upload_attachments()
{
    QStringList keys;
    for (const auto &row : query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2")))
        keys.append(row.value(0));
    return keys;
}

// Does not mark the row, unlike get_need_download_attachment, so repeated calls can answer the
// same key until its state changes.
QString wm_DB::get_need_upload_attachment()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 2 limit 1")));
}

QString wm_DB::get_need_delete_attachment()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = -1 limit 1")));
}

QString wm_DB::get_need_download_attachment()
{
    // Picked and marked in one step: two cycles never get the same download.
    QString key;
    const bool committed = run_transaction([&](wm_DBTxn &t) {
        key = first_value(t.query_sql(QStringLiteral("SELECT key FROM attachments WHERE need_sync = 1 limit 1")));
        if (!key.isNull())
            t.query_sql(QStringLiteral("UPDATE attachments set need_sync = 3 WHERE key = ?"), {key});
        return true;
    });
    // When the commit failed the row is still at 1, and another cycle could pick it too, so no key
    // is given out.
    return committed ? key : QString();
}

void wm_DB::clear_attachment()
{
    execute_sql(QStringLiteral("DELETE FROM attachments"));
}

// ---------------------------------------------------------------- AI requests

bool wm_DB::add_ai_request(const QString &key, const QString &ai_type, const QVariantList &messages)
{
    if (key.isEmpty() || messages.isEmpty())
        return false;
    const QString text = messages_text(messages);
    // messages_text answers "" for a list it cannot serialise; such a request is refused here
    // instead of being queued without content.
    if (text.isEmpty())
        return false;
    // The age of a request counts from this moment, not from its sending: has_need_download_ai and
    // the lost check in got_ai_results both compare with it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A key that is already queued is refused by the unique key: nothing stored.
    return run_transaction([&](wm_DBTxn &t) {
        t.query_sql(QStringLiteral("INSERT INTO ai (key, msg, type, need_sync, timestamp) values(?, ?, ?, 2, ?)"),
                    {key, text, proc_nil_string(ai_type), now});
        return true;
    });
}

// Takes up a request known only by its key, as already sent (1). A new row gets timestamp 0 and so
// passes for older than any waiting time: has_need_download_ai sees it at once, and the first poll
// that does not mention it may mark it lost. A known row keeps its timestamp and messages.
bool wm_DB::add_existing_ai_request(const QString &key)
{
    run_transaction([&](wm_DBTxn &t) {
        auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM ai WHERE key = ?"), {key});
        if (rows.isEmpty())
            t.query_sql(QStringLiteral("INSERT INTO ai (key, need_sync, timestamp) values(?, 1, 0)"), {key});
        else
            t.query_sql(QStringLiteral("UPDATE ai SET need_sync = 1 WHERE key = ?"), {key});
        return true;
    });
    return true;
}

// State 1 means sent and awaiting the answer. The timestamp is left alone, so time spent in the
// queue before sending counts as waiting.
void wm_DB::uploaded_ai(const QString &key)
{
    query_sql(QStringLiteral("UPDATE ai set need_sync = 1 WHERE key = ?"), {key});
}

bool wm_DB::error_upload_ai(const QString &key)
{
    // Stays -1 when the key has no row, which makes the answer false: there is nothing to send
    // again.
    qint64 count = -1;
    run_transaction([&](wm_DBTxn &t) {
        // Raised first and then read back in the same transaction, so the count includes this
        // failure: the fourth gives 4 and true, the fifth gives 5 and false.
        t.query_sql(QStringLiteral("UPDATE ai set err_count = err_count + 1 WHERE key = ?"), {key});
        auto rows = t.query_sql(QStringLiteral("SELECT err_count FROM ai WHERE key = ?"), {key});
        if (!rows.isEmpty())
            count = int_value(rows.first().value(0));
        return true;
    });
    return count >= 0 && count < kAiSendTries;
}

// Limited requests (3) are offered as well as plain ones (2). A request with five failed sends
// stays in the table but is no longer offered.
QString wm_DB::get_need_upload_ai()
{
    return first_value(query_sql(
        QStringLiteral("SELECT key FROM ai WHERE (need_sync = 2 or need_sync = 3) and (err_count < ?) limit 1"),
        {kAiSendTries}));
}

// Moves each request waiting to be sent to state 3, which get_ai_request reports as "limited";
// requests already sent are not touched. reset_ai_limited turns them back to 2.
void wm_DB::set_ai_request_limited()
{
    query_sql(QStringLiteral("UPDATE ai SET need_sync = 3 WHERE need_sync = 2"));
}

void wm_DB::reset_ai_limited()
{
    query_sql(QStringLiteral("UPDATE ai SET need_sync = 2 WHERE need_sync = 3"));
}

QString wm_DB::get_need_delete_ai()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = -1 limit 1")));
}

// Only marks the row, for get_need_delete_ai to find; real_delete_ai removes it. Until then
// get_ai_request no longer shows it, and an answer that still arrives is not stored over it.
void wm_DB::delete_ai(const QString &key)
{
    query_sql(QStringLiteral("UPDATE ai set need_sync = -1 WHERE key = ?"), {key});
}

void wm_DB::real_delete_ai(const QString &key)
{
    // Both tables change in one transaction, so no chat is left pointing at a request that was
    // removed.
    run_transaction([&](wm_DBTxn &t) {
        // A chat waiting for this request stops waiting.
        t.query_sql(QStringLiteral("UPDATE chat_sheet set ai_key = null WHERE ai_key = ?"), {key});
        t.query_sql(QStringLiteral("DELETE from ai WHERE key = ?"), {key});
        return true;
    });
}

bool wm_DB::has_need_download_ai(qint64 seconds)
{
    // Timestamps are in milliseconds. With seconds = 30 and a clock at 1000000, rows stamped
    // 970000 or earlier count.
    const qint64 threshold = QDateTime::currentMSecsSinceEpoch() - seconds * 1000;
    return !query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = 1 and timestamp <= ? limit 1"), {threshold})
                .isEmpty();
}

std::optional<QVariantMap> wm_DB::get_ai_request(const QString &key)
{
    // The state filter hides taken (-1) and vanished (-3) requests, so they look the same as a
    // missing row.
    auto rows = query_sql(QStringLiteral("SELECT msg, type, need_sync FROM ai WHERE key = ? and need_sync >= 0"), {key});
    if (rows.isEmpty())
        return std::nullopt;
    const QStringList &row = rows.first();
    const qint64 state = int_value(row.value(2));
    // The values are texts, and "messages" is the stored JSON text, not a list. States 1 and 2
    // both give "0" for downloaded and limited, so the map does not tell a sent request from a
    // queued one.
    return QVariantMap{{QStringLiteral("type"), row.value(1)},
                       {QStringLiteral("messages"), row.value(0)},
                       {QStringLiteral("key"), key},
                       {QStringLiteral("downloaded"), state == 0 ? QStringLiteral("1") : QStringLiteral("0")},
                       {QStringLiteral("limited"), state == 3 ? QStringLiteral("1") : QStringLiteral("0")},
                       {QStringLiteral("not_exists"), QStringLiteral("0")}};
}

namespace {

// Stores one answer: over a request still open (state above 0), or as a new
// row; an answer already stored or taken is left alone. Answers whether stored.
bool store_ai_answer(wm_DBTxn &t, const QString &key, const QString &text)
{
    // Runs inside the caller's transaction, so the state tested here is still the state when the
    // row is written.
    auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM ai WHERE key = ?"), {key});
    if (rows.isEmpty()) {
        t.query_sql(QStringLiteral("INSERT INTO ai (key, need_sync, msg, timestamp) values(?, 0, ?, 0)"), {key, text});
        return true;
    }
    // This also covers -3: an answer that comes after the request was declared lost is not stored.
    if (wm_DB::int_value(rows.first().value(0)) <= 0)
        return false;
    t.query_sql(QStringLiteral("UPDATE ai SET need_sync = 0, msg = ? WHERE key = ?"), {text, key});
    return true;
}

} // namespace

void wm_DB::got_ai_result(const QString &key, const QVariantList &messages)
{
    if (key.isEmpty())
        return;
    // An empty or unserialisable answer becomes "" and is stored all the same, which closes the
    // request instead of leaving it awaited.
    const QString text = messages_text(messages);
    run_transaction([&](wm_DBTxn &t) {
        store_ai_answer(t, key, text);
        return true;
    });
}

QVariantMap wm_DB::got_ai_results(const QVariantList &results, const QVariantList &queue)
{
    struct Answer
    {
        QString key;
        QString text;
    };
    // The assistant's processing runs before the transaction: it is not store work.
    const auto process = hooks().process_ai_answer;
    QList<Answer> answers;
    for (const QVariant &item : results) {
        const QVariantMap result = item.toMap();
        const QString key = result.value(QStringLiteral("key")).toString();
        const QVariantList messages = result.value(QStringLiteral("messages")).toList();
        // Without an installed hook the messages are stored as they came.
        const QVariantList processed =
            process ? process(messages, result.value(QStringLiteral("type")).toString()) : messages;
        if (!key.isEmpty())
            answers.append({key, messages_text(processed)});
    }
    // Collects the keys this reply accounts for, from the answers and from the server's queue. An
    // awaited request missing from this set is a candidate for being lost.
    QSet<QString> known;
    for (const Answer &a : answers)
        known.insert(a.key);
    for (const QVariant &item : queue) {
        const QString task = item.toMap().value(QStringLiteral("task")).toString();
        // Entries without a readable task are passed over and protect no request from being
        // declared lost.
        if (task.isEmpty())
            continue;
        const auto object = wm_StringUtils::dict_from_json_str(task);
        const QVariant key = object ? object->value(QStringLiteral("key")) : QVariant();
        // Only a JSON string counts as a key; a number, for instance, is ignored.
        if (key.typeId() == QMetaType::QString && !key.toString().isEmpty())
            known.insert(key.toString());
    }
    // A request queued 9 minutes ago is spared even when the reply does not mention it; one queued
    // 10 minutes ago or earlier may be marked lost.
    const qint64 threshold = QDateTime::currentMSecsSinceEpoch() - kAiLostAfterMs;

    QStringList updated, not_exists;
    const bool committed = run_transaction([&](wm_DBTxn &t) {
        // Answers are stored before the search for lost requests, so those just answered are at 0
        // and no longer match. When a key comes twice in one reply, the first answer is kept and
        // the second finds state 0, so the key is listed once in updated.
        for (const Answer &a : answers)
            if (store_ai_answer(t, a.key, a.text))
                updated.append(a.key);
        // Only a request that was sent and is still awaited can be lost by the
        // server; a stored answer or a request held back here is ours alone.
        auto rows = t.query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = 1 and timestamp <= ?"), {threshold});
        for (const auto &row : rows) {
            const QString key = row.value(0);
            if (known.contains(key))
                continue;
            t.query_sql(QStringLiteral("UPDATE ai set need_sync = -3 WHERE key = ?"), {key});
            not_exists.append(key);
        }
        return true;
    });
    // The lists were filled while the transaction ran; after a rollback they would name changes
    // the table does not hold.
    if (!committed)
        updated.clear(), not_exists.clear();
    return {{QStringLiteral("updated"), updated}, {QStringLiteral("not_exists"), not_exists}};
}

// Unlike real_delete_ai this leaves the ai_key of the chats as it is, so a chat may still name a
// request that is gone.
void wm_DB::clear_ai()
{
    execute_sql(QStringLiteral("DELETE FROM ai"));
}
