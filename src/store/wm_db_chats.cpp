// The AI chat of each sheet.
#include "store/wm_db_chats.h"
#include "store/wm_string_utils.h"

// The statement names chat_sheet and is no read, so it also moves the chat generation on, and
// chat_waits_for_ai reads its copy again.
void wm_DBChats::clear_chat()
{
    execute_sql(QStringLiteral("DELETE FROM chat_sheet"));
}

// The row itself stays, emptied and with need_sync at 1, so get_chats_of_sheet then answers a map
// with two empty texts rather than none.
void wm_DBChats::clear_chat(const QString &sheet_guid)
{
    query_sql(
        QStringLiteral("UPDATE chat_sheet SET msg = null, ai_key = null, need_sync = 1 WHERE sheet_guid = ?"),
        {sheet_guid});
}

namespace {

// chat_of_rows reads these columns by position: msg first, ai_key second.
const QString k_chat_of_sheet = QStringLiteral("SELECT msg, ai_key FROM chat_sheet where sheet_guid = ?");

wm_DBChats::ChatRow chat_of_rows(const wm_Rows &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("msg"), rows.first().value(0)},
                       {QStringLiteral("ai_key"), rows.first().value(1)}};
}

} // namespace

std::optional<QVariantMap> wm_DBChats::get_chats_of_sheet(const QString &sheet_guid)
{
    return chat_of_rows(query_sql(k_chat_of_sheet, {sheet_guid}));
}

bool wm_DBChats::get_chats_of_sheet_soon(const QString &sheet_guid, ChatRow *now,
                                         std::function<void(const ChatRow &)> later)
{
    wm_Rows rows;
    const bool answered =
        query_sql_soon(k_chat_of_sheet, {sheet_guid}, &rows,
                       [later = std::move(later)](const wm_Rows &r) { later(chat_of_rows(r)); });
    // On false *now is left untouched and the chat goes to later instead. A closed store answers
    // true with no rows, so *now becomes none.
    if (answered)
        *now = chat_of_rows(rows);
    return answered;
}

namespace {

// Writes one column of a sheet's chat row, creating the row when missing.
void save_chat_column(wm_DBCore &db, const QString &column, const QString &value, const QString &sheet_guid)
{
    // The existence test and the write share a transaction, so two savers cannot both find the row
    // missing and insert it twice.
    db.run_transaction([&](wm_DBTxn &t) {
        const bool exists =
            !t.query_sql(QStringLiteral("SELECT id FROM chat_sheet WHERE sheet_guid = ?"), {sheet_guid})
                 .isEmpty();
        const QString sql = exists ? QStringLiteral("UPDATE chat_sheet SET %1 = ? WHERE sheet_guid = ?")
                                   : QStringLiteral("INSERT INTO chat_sheet (%1, sheet_guid) values(?, ?)");
        // Both statements take the value first and the guid second, so one list of values serves
        // either. The column name is put into the SQL text rather than bound, so it must be a
        // constant of the code, as it is in both callers.
        t.query_sql(sql.arg(column), {value, sheet_guid});
        return true;
    });
}

} // namespace

void wm_DBChats::save_aichat_of_sheet(const QString &sheet_guid, const QVariantList &msg)
{
    const QString text = wm_StringUtils::json_str_from_array(msg);
    if (text.isNull())
        return; // not serialisable: keep the transcript that is stored
    save_chat_column(*this, QStringLiteral("msg"), text, sheet_guid);
}

// An empty key is stored as "" and not as NULL, which is why the query in chat_waits_for_ai
// excludes both.
void wm_DBChats::save_aichat_ai_key_for_sheet(const QString &sheet_guid, const QString &ai_key)
{
    save_chat_column(*this, QStringLiteral("ai_key"), proc_nil_string(ai_key), sheet_guid);
}

bool wm_DBChats::append_aichat_message(const QString &sheet_guid, const QVariantMap &message,
                                       const QString &ai_key)
{
    if (sheet_guid.isEmpty())
        return false;
    // Reading the list, appending and writing back are one transaction; apart, two appends could
    // start from the same list and one message would be lost.
    return run_transaction([&](wm_DBTxn &t) {
        const wm_Rows rows =
            t.query_sql(QStringLiteral("SELECT msg FROM chat_sheet WHERE sheet_guid = ?"), {sheet_guid});
        QVariantList msg;
        if (!rows.isEmpty())
            msg = wm_StringUtils::array_from_json_str(rows.first().value(0)).value_or(QVariantList());
        msg.append(message);
        const QString text = wm_StringUtils::json_str_from_array(msg);
        // Returning false rolls back, so the stored chat stays as it was.
        if (text.isNull())
            return false;
        const QString sql = rows.isEmpty()
                                ? QStringLiteral("INSERT INTO chat_sheet (msg, ai_key, sheet_guid) values(?, ?, ?)")
                                : QStringLiteral("UPDATE chat_sheet SET msg = ?, ai_key = ? WHERE sheet_guid = ?");
        // The values follow the order of the placeholders, which is the same in both statements.
        // An empty ai_key is bound as NULL.
        t.query_sql(sql, {text, ai_key.isEmpty() ? QVariant() : QVariant(ai_key), sheet_guid});
        return !t.failed();
    });
}

bool wm_DBChats::chat_waits_for_ai(const QString &sheet_guid)
{
    // Taken before the read: a write that runs after it moves the generation
    // past this value, and the next question reads again.
    const quint64 generation = chat_generation();
    {
        std::lock_guard<std::mutex> lock(m_waiting_lock);
        // The second test covers a read already on its way for this generation: the old copy
        // answers and no further read is queued. For example, with the copy read at 7 and a write
        // moving the generation to 8, the first question asks for a read and the next ones at 8
        // wait for none.
        if (m_waiting_read_at == generation || m_waiting_asked_at == generation)
            return m_waiting.contains(sheet_guid);
    }
    // Not under the lock: the answer of an earlier question may be waiting
    // for it on the store's queue, ahead of this read.
    wm_Rows rows;
    // Reads the waiting sheets of the whole table, so one read serves the questions about every
    // sheet until the next chat write.
    const bool now = query_sql_soon(
        QStringLiteral("SELECT sheet_guid FROM chat_sheet WHERE ai_key IS NOT NULL AND ai_key != ''"), {},
        &rows, [this, generation](const wm_Rows &late) { keep_waiting(late, generation); });
    if (now) {
        keep_waiting(rows, generation);
    } else {
        // Behind a long write the copy as it stands answers until the read
        // comes: the menus ask again at their next refresh.
        std::lock_guard<std::mutex> lock(m_waiting_lock);
        m_waiting_asked_at = generation;
    }
    std::lock_guard<std::mutex> lock(m_waiting_lock);
    return m_waiting.contains(sheet_guid);
}

// Replaces the copy and its generation under one lock, because it may run on the queue's thread
// while another thread asks.
void wm_DBChats::keep_waiting(const wm_Rows &rows, quint64 generation)
{
    std::lock_guard<std::mutex> lock(m_waiting_lock);
    m_waiting.clear();
    for (const auto &row : rows)
        m_waiting.insert(row.value(0));
    // A closed store gives no rows, which does not mean that no chat waits; without a generation
    // the copy is not taken for current.
    m_waiting_read_at = is_open() ? std::optional<quint64>(generation) : std::nullopt;
}

// Should several chats wait for the same key, the first row read answers.
QString wm_DBChats::aikey_for_sheet(const QString &ai_key)
{
    auto rows = query_sql(QStringLiteral("SELECT sheet_guid FROM chat_sheet WHERE ai_key = ?"), {ai_key});
    return rows.isEmpty() ? QString("") : rows.first().value(0);
}

// Applies to each chat waiting for this key; their messages stay.
void wm_DBChats::clear_aichat_aikey(const QString &ai_key)
{
    query_sql(QStringLiteral("UPDATE chat_sheet SET ai_key = null WHERE ai_key = ?"), {ai_key});
}
