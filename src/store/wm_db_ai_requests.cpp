// The AI requests the sync layer sends and polls. Every read-then-write runs as
// one transaction on the store's queue, so two sync cycles never both act on
// what one of them has just changed.
#include "store/wm_db_ai_requests.h"
#include "store/wm_string_utils.h"

#include <QDateTime>
#include <QSet>

namespace {

// A request waits this long for its answer before a poll that does not
// mention it may declare it lost by the server.
constexpr qint64 kAiLostAfterMs = 600 * 1000;
constexpr int kAiSendTries = 5;

// The JSON text of a message list, "" for an empty or unserialisable list.
QString messages_text(const QVariantList &messages)
{
    if (messages.isEmpty())
        return QString("");
    QString text = wm_StringUtils::json_str_from_array(messages);
    return text.isNull() ? QString("") : text;
}

} // namespace

bool wm_DBAIRequests::add_ai_request(const QString &key, const QString &ai_type, const QVariantList &messages)
{
    if (key.isEmpty() || messages.isEmpty())
        return false;
    const QString text = messages_text(messages);
    if (text.isEmpty())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A key that is already queued is refused by the unique key: nothing stored.
    return run_transaction([&](wm_DBTxn &t) {
        t.query_sql(
            QStringLiteral("INSERT INTO ai (key, msg, type, need_sync, timestamp) values(?, ?, ?, 2, ?)"),
            {key, text, proc_nil_string(ai_type), now});
        return !t.failed();
    });
}

bool wm_DBAIRequests::add_existing_ai_request(const QString &key)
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

void wm_DBAIRequests::uploaded_ai(const QString &key)
{
    query_sql(QStringLiteral("UPDATE ai set need_sync = 1 WHERE key = ?"), {key});
}

bool wm_DBAIRequests::error_upload_ai(const QString &key)
{
    qint64 count = -1;
    run_transaction([&](wm_DBTxn &t) {
        t.query_sql(QStringLiteral("UPDATE ai set err_count = err_count + 1 WHERE key = ?"), {key});
        auto rows = t.query_sql(QStringLiteral("SELECT err_count FROM ai WHERE key = ?"), {key});
        if (!rows.isEmpty())
            count = int_value(rows.first().value(0));
        return true;
    });
    return count >= 0 && count < kAiSendTries;
}

QString wm_DBAIRequests::get_need_upload_ai()
{
    return first_value(query_sql(
        QStringLiteral(
            "SELECT key FROM ai WHERE (need_sync = 2 or need_sync = 3) and (err_count < ?) limit 1"),
        {kAiSendTries}));
}

void wm_DBAIRequests::set_ai_request_limited()
{
    query_sql(QStringLiteral("UPDATE ai SET need_sync = 3 WHERE need_sync = 2"));
}

void wm_DBAIRequests::reset_ai_limited()
{
    query_sql(QStringLiteral("UPDATE ai SET need_sync = 2 WHERE need_sync = 3"));
}

QString wm_DBAIRequests::get_need_delete_ai()
{
    return first_value(query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = -1 limit 1")));
}

void wm_DBAIRequests::delete_ai(const QString &key)
{
    query_sql(QStringLiteral("UPDATE ai set need_sync = -1 WHERE key = ?"), {key});
}

void wm_DBAIRequests::real_delete_ai(const QString &key)
{
    run_transaction([&](wm_DBTxn &t) {
        // A chat waiting for this request stops waiting.
        t.query_sql(QStringLiteral("UPDATE chat_sheet set ai_key = null WHERE ai_key = ?"), {key});
        t.query_sql(QStringLiteral("DELETE from ai WHERE key = ?"), {key});
        return true;
    });
}

bool wm_DBAIRequests::has_need_download_ai(qint64 seconds)
{
    const qint64 threshold = QDateTime::currentMSecsSinceEpoch() - seconds * 1000;
    return !query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = 1 and timestamp <= ? limit 1"),
                      {threshold})
                .isEmpty();
}

std::optional<QVariantMap> wm_DBAIRequests::get_ai_request(const QString &key)
{
    auto rows = query_sql(
        QStringLiteral("SELECT msg, type, need_sync FROM ai WHERE key = ? and need_sync >= 0"), {key});
    if (rows.isEmpty())
        return std::nullopt;
    const QStringList &row = rows.first();
    const qint64 state = int_value(row.value(2));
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
    auto rows = t.query_sql(QStringLiteral("SELECT need_sync FROM ai WHERE key = ?"), {key});
    if (rows.isEmpty()) {
        t.query_sql(QStringLiteral("INSERT INTO ai (key, need_sync, msg, timestamp) values(?, 0, ?, 0)"),
                    {key, text});
        return true;
    }
    if (wm_DBCore::int_value(rows.first().value(0)) <= 0)
        return false;
    t.query_sql(QStringLiteral("UPDATE ai SET need_sync = 0, msg = ? WHERE key = ?"), {text, key});
    return true;
}

} // namespace

void wm_DBAIRequests::got_ai_result(const QString &key, const QVariantList &messages)
{
    if (key.isEmpty())
        return;
    const QString text = messages_text(messages);
    run_transaction([&](wm_DBTxn &t) {
        store_ai_answer(t, key, text);
        return true;
    });
}

QVariantMap wm_DBAIRequests::got_ai_results(const QVariantList &results, const QVariantList &queue)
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
        const QVariantList processed =
            process ? process(messages, result.value(QStringLiteral("type")).toString()) : messages;
        if (!key.isEmpty())
            answers.append({key, messages_text(processed)});
    }
    QSet<QString> known;
    for (const Answer &a : answers)
        known.insert(a.key);
    for (const QVariant &item : queue) {
        const QString task = item.toMap().value(QStringLiteral("task")).toString();
        if (task.isEmpty())
            continue;
        const auto object = wm_StringUtils::dict_from_json_str(task);
        const QVariant key = object ? object->value(QStringLiteral("key")) : QVariant();
        if (key.typeId() == QMetaType::QString && !key.toString().isEmpty())
            known.insert(key.toString());
    }
    const qint64 threshold = QDateTime::currentMSecsSinceEpoch() - kAiLostAfterMs;

    QStringList updated, not_exists;
    const bool committed = run_transaction([&](wm_DBTxn &t) {
        for (const Answer &a : answers)
            if (store_ai_answer(t, a.key, a.text))
                updated.append(a.key);
        // Only a request that was sent and is still awaited can be lost by the
        // server; a stored answer or a request held back here is ours alone.
        auto rows = t.query_sql(QStringLiteral("SELECT key FROM ai WHERE need_sync = 1 and timestamp <= ?"),
                                {threshold});
        for (const auto &row : rows) {
            const QString key = row.value(0);
            if (known.contains(key))
                continue;
            t.query_sql(QStringLiteral("UPDATE ai set need_sync = -3 WHERE key = ?"), {key});
            not_exists.append(key);
        }
        return true;
    });
    if (!committed)
        updated.clear(), not_exists.clear();
    return {{QStringLiteral("updated"), updated}, {QStringLiteral("not_exists"), not_exists}};
}

void wm_DBAIRequests::clear_ai()
{
    execute_sql(QStringLiteral("DELETE FROM ai"));
}
