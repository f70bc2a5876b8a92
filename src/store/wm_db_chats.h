#pragma once

#include "store/wm_db_core.h"

#include <mutex>
#include <optional>

// The chat table of the store: each sheet's AI chat and the request it waits for.
class wm_DBChats : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its chats.
    static std::shared_ptr<wm_DBChats> shared_db();
    static std::shared_ptr<wm_DBChats> shared_db_if_open();

    void clear_chat();
    void clear_chat(const QString &sheet_guid);
    // {"msg", "ai_key"} as stored ("" for NULL); none without a chat row.
    std::optional<QVariantMap> get_chats_of_sheet(const QString &sheet_guid);
    // The same, without waiting behind long work on the store's queue (see
    // query_sql_soon): true with the chat in *now, or false and the chat
    // handed to later on the queue's thread once read in its turn.
    using ChatRow = std::optional<QVariantMap>;
    bool get_chats_of_sheet_soon(const QString &sheet_guid, ChatRow *now,
                                 std::function<void(const ChatRow &)> later);
    void save_aichat_of_sheet(const QString &sheet_guid, const QVariantList &msg);
    void save_aichat_ai_key_for_sheet(const QString &sheet_guid, const QString &ai_key);
    // Appends message to the sheet's chat (an absent or unreadable list
    // counts as empty) and sets the key the chat waits for ("" clears it), in
    // one transaction; makes the row when missing. False when nothing was
    // written.
    bool append_aichat_message(const QString &sheet_guid, const QVariantMap &message, const QString &ai_key);
    // Whether the sheet's chat waits for an answer (its ai_key is set). Read
    // from a copy of the waiting chats kept while no write touched the chat
    // table: the menus ask at every refresh, and must not wait behind a long
    // write (an import) on the store's queue to learn that nothing changed.
    // A copy grown old is read again without waiting behind such a write
    // (query_sql_soon); until the read comes, the old copy answers.
    bool chat_waits_for_ai(const QString &sheet_guid);
    // The sheet whose chat waits for ai_key, or "".
    QString aikey_for_sheet(const QString &ai_key);
    void clear_aichat_aikey(const QString &ai_key);

  protected:
    wm_DBChats() = default;

  private:
    std::mutex m_waiting_lock;
    QSet<QString> m_waiting;                   // sheets whose chat waits
    std::optional<quint64> m_waiting_read_at; // chat_generation() of that copy
    // The generation of a read still on its way (asked behind a long write).
    std::optional<quint64> m_waiting_asked_at;
    void keep_waiting(const wm_Rows &rows, quint64 generation);
};
