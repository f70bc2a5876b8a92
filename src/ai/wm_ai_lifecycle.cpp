// AI requests from the user's action to the answer: the queue in the local
// store, what the sync cycle reports back, and the chats waiting for answers.
#include "ai/wm_ai.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_db_chats.h"
#include "store/wm_guid.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

#include <QRegularExpression>

namespace {

// A request carries at most this many earlier messages.
constexpr qsizetype k_max_context = 8;

QVariantMap message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Searches from the end, so the newest message of the role wins. Without one the result is empty
// but not null.
QString last_content_of(const QVariantList &messages, const QString &role)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QVariantMap m = messages.at(i).toMap();
        if (m.value(QStringLiteral("role")).toString() == role)
            return m.value(QStringLiteral("content")).toString();
    }
    return QStringLiteral("");
}

std::shared_ptr<wm_DBAIRequests> requests_db()
{
    // May be null, so callers test it and skip their store work. The same holds for chats_db().
    return wm_DBAIRequests::shared_db_if_open();
}

std::shared_ptr<wm_DBChats> chats_db()
{
    return wm_DBChats::shared_db_if_open();
}

} // namespace

// ---- messages -------------------------------------------------------------------------

wm_AIMessage::wm_AIMessage(const QString &role, const QString &content) : m_role(role), m_content(content)
{
    // The first marker counts: "Why? >>>>some text" is shown as "Why?", while m_content keeps all
    // of it. A marker at the very start leaves nothing to show.
    const qsizetype quote = content.indexOf(QStringLiteral(">>>>"));
    m_chat_content = quote < 0 ? content : wm_StringUtils::trim_right(content.left(quote));
}

bool wm_AIMessage::is_command() const
{
    // The role is tested first, so an answer that happens to read like a command is not taken for
    // one.
    return m_role == QLatin1String("user") && wm_AI::shared_ai()->is_command(m_content);
}

QString wm_AI::create_key()
{
    // Lower case is required: is_request_key rejects capitals, and replay_request would then
    // ignore the key.
    return wm_GUID::create_guid_without_minus().toLower();
}

bool wm_AI::is_request_key(const QString &key)
{
    // \A and \z pin the match to the whole string; with "$" a key followed by a line break would
    // pass as well.
    static const QRegularExpression hex32(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    return hex32.match(key).hasMatch();
}

QString wm_AI::get_cur_msg_from_messages(const QVariantList &messages)
{
    return last_content_of(messages, QStringLiteral("assistant"));
}

QString wm_AI::get_user_msg_from_messages(const QVariantList &messages)
{
    return last_content_of(messages, QStringLiteral("user"));
}

void wm_AI::replace_cur_msg_in_messages(QVariantList &messages, const QString &cur_msg)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        QVariantMap m = messages.at(i).toMap();
        if (m.value(QStringLiteral("role")).toString() != QLatin1String("assistant"))
            continue;
        // m is a copy, so it has to be written back into the list. Its other fields survive, and
        // older answers are not touched. Without an assistant message nothing changes.
        m.insert(QStringLiteral("content"), cur_msg);
        messages[i] = m;
        return;
    }
}

// Picks the messages that may go along as context. For user A, user B, assistant C, user D the
// result is B and C: A is followed by its own role, and D is the closing question.
QVariantList wm_AI::clone_messages_to_contexts(const wm_AIMessageList &messages)
{
    QVariantList out;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const wm_AIMessage &m = messages.at(i);
        if (m.is_command())
            continue;
        // A closing user message is left out because add_ai appends the prompt as a user message
        // of its own.
        if (i == messages.size() - 1 && m.role() == QLatin1String("user"))
            continue;
        if (m.role() != QLatin1String("user") && m.role() != QLatin1String("assistant"))
            continue;
        // The neighbour is taken from the full list, before filtering, so a question directly
        // followed by a command is dropped too.
        if (i + 1 < messages.size() && messages.at(i + 1).role() == m.role())
            continue;
        out.append(message(m.role(), m.content()));
    }
    return out;
}

wm_AIMessageList wm_AI::clone_contexts_to_messages(const QVariantList &contexts)
{
    wm_AIMessageList out;
    for (const QVariant &entry : contexts) {
        const QVariantMap m = entry.toMap();
        QString role = m.value(QStringLiteral("role")).toString();
        QString content = m.value(QStringLiteral("content")).toString();
        if (content.isNull())
            content = QStringLiteral("");
        // Commands are stored by ai_command_in_sheet under their own role. Here they turn back
        // into user messages with a leading slash: a stored "expand" becomes "/expand".
        if (role == QLatin1String("ai_cmd")) {
            role = QStringLiteral("user");
            content = u'/' + content;
        }
        // Entries with another role, or without one, are not shown.
        if (role == QLatin1String("user") || role == QLatin1String("assistant"))
            out.append(wm_AIMessage(role, content));
    }
    return out;
}

void wm_AI::ai_thinking_in_sheet(const QString &sheet_guid, const QString &key, const QString &msg_content)
{
    if (const auto db = chats_db())
        db->append_aichat_message(sheet_guid, message(QStringLiteral("user"), msg_content), key);
}

void wm_AI::ai_command_in_sheet(const QString &sheet_guid, const QString &command, const QString &awaited_key)
{
    if (const auto db = chats_db())
        db->append_aichat_message(sheet_guid, message(QStringLiteral("ai_cmd"), command), awaited_key);
}

bool wm_AI::check_ai_privacy()
{
    return wm_UserMgr::shared_mgr()->ai_privacy_shown();
}

bool wm_AI::check_mobile()
{
    return wm_UserMgr::shared_mgr()->bind_mobile();
}

void wm_AI::update_ai_privacy_shown(const std::function<void(bool success)> &done)
{
    wm_APICaller::shared_caller()->update_ai_privacy_shown([done](bool ok) {
        // The reply comes on the request's thread; the flag and the caller's
        // window live on the GUI thread.
        wm_Dispatch::main_async([done, ok] {
            // The flag is set before the callback runs, so the callback already sees the new
            // state. It hears of a failure as well, with the flag unchanged.
            if (ok)
                wm_UserMgr::shared_mgr()->update_ai_privacy_shown();
            if (done)
                done(ok);
        });
    });
}

// ---- the queue ------------------------------------------------------------------------

QString wm_AI::add_ai(const QString &prompt, const QVariantList &context, const QString &ai_type)
{
    const auto db = requests_db();
    if (!db)
        return QStringLiteral("");
    const QString key = create_key();
    // Keeps the newest messages: of 11 the first 3 are skipped, of 5 none, because max() stops the
    // start from going below 0. The prompt comes on top, so a request can hold nine.
    QVariantList messages = context.mid(std::max<qsizetype>(0, context.size() - k_max_context));
    messages.append(message(QStringLiteral("user"), prompt));
    // An empty key tells the caller that nothing was queued; neither the navigation manager nor
    // the history then hears of the request.
    if (!db->add_ai_request(key, ai_type, messages))
        return QStringLiteral("");
    // Only a request that was queued holds the next one back.
    wm_NaviMgr::shared_mgr()->ai_request_committed();
    update_history(get_feature_id_by_ai_type(ai_type));
    return key;
}

void wm_AI::post_on_main(const QString &name, const QVariantMap &info, const QString &drop_pending_key)
{
    // Everything is captured by value because the block runs after this call has returned.
    wm_Dispatch::main_async([name, info, drop_pending_key] {
        // The drop comes before the post, so listeners no longer find the old request object in
        // the cache. An empty key drops nothing.
        if (!drop_pending_key.isEmpty())
            wm_TextAttachmentAI::cache(false).remove(drop_pending_key);
        wm_NotificationCenter::shared_center()->post(name, nullptr, info);
    });
}

void wm_AI::downloaded_ai(const QString &key, const QString &messages_context)
{
    const auto db = requests_db();
    if (!db)
        return;
    QVariantList messages;
    QString ai_type;
    // The stored row takes precedence. The conversation passed in is used only when there is no
    // row, and it then counts as a chat; with neither there is nothing to announce.
    if (const std::optional<QVariantMap> record = db->get_ai_request(key)) {
        messages = wm_StringUtils::array_from_json_str(record->value(QStringLiteral("messages")).toString())
                       .value_or(QVariantList());
        ai_type = record->value(QStringLiteral("type")).toString();
        if (ai_type.isNull())
            ai_type = QStringLiteral("");
    } else if (!messages_context.isEmpty()) {
        messages = wm_StringUtils::array_from_compressed_base64_json_str(messages_context).value_or(QVariantList());
        ai_type = QStringLiteral("chat");
    } else {
        return;
    }
    // Unreadable JSON ends here too, since it was turned into an empty list. Row and placeholder
    // stay as they are.
    if (messages.isEmpty())
        return;
    const QString answer = get_cur_msg_from_messages(messages);
    if (const auto chats = chats_db()) {
        const QString sheet = chats->aikey_for_sheet(key);
        // The chat gets its answer and stops waiting in one step, before
        // anyone hears of the answer.
        if (!sheet.isEmpty() && chats->append_aichat_message(sheet, message(QStringLiteral("assistant"), answer), {}))
            db->delete_ai(key);
    }
    post_on_main(WM_AI_GOTRESULT,
                 {{QStringLiteral("messages"), messages},
                  {QStringLiteral("key"), key},
                  {QStringLiteral("cur_msg"), answer},
                  {QStringLiteral("ai_type"), ai_type}},
                 key);
}

void wm_AI::downloaded_ai_keys(const QStringList &updated, const QStringList &not_exists)
{
    for (const QString &key : updated)
        downloaded_ai(key, QStringLiteral(""));
    for (const QString &key : not_exists)
        not_exists_ai(key);
}

void wm_AI::not_exists_ai(const QString &key)
{
    // The chat stops waiting before the news is posted, so a listener that asks
    // chat_ai_is_thinking no longer gets this request as the reason.
    if (const auto chats = chats_db())
        chats->clear_aichat_aikey(key);
    post_on_main(WM_AI_NOTEXISTS, {{QStringLiteral("key"), key}}, key);
}

void wm_AI::ai_pending(const QString &key, bool)
{
    const auto chats = chats_db();
    // A chat's request cannot wait for the limit to lift: the chat shows the
    // refusal and the request goes.
    if (chats && !chats->aikey_for_sheet(key).isEmpty()) {
        if (const auto db = requests_db())
            db->real_delete_ai(key);
        chats->clear_aichat_aikey(key);
    }
    // The empty last argument keeps the placeholder cached, as a request outside a chat may still
    // be answered. The rate-limit and error reports below do the same.
    post_on_main(WM_AI_PENDING, {{QStringLiteral("key"), key}}, {});
}

void wm_AI::ai_rate_limited(const QString &key)
{
    // Only the chat's wait ends here; the stored request is not removed.
    if (const auto chats = chats_db())
        chats->clear_aichat_aikey(key);
    post_on_main(WM_AI_RATELIMITED, {{QStringLiteral("key"), key}}, {});
}

void wm_AI::ai_err(const QString &key)
{
    post_on_main(WM_AI_ERR, {{QStringLiteral("key"), key}}, {});
}

void wm_AI::check_ai_request(const QString &key)
{
    // True means that a key without a stored row is queued, so that its state gets asked for.
    replay_request(key, true);
}

void wm_AI::replay_request(const QString &key, bool queue_when_missing)
{
    const auto db = requests_db();
    // Only our own keys go to the server; anything else in a sheet is just
    // written back as it is.
    if (!db || !is_request_key(key))
        return;
    if (const std::optional<QVariantMap> record = db->get_ai_request(key)) {
        // The marks are compared as text, "1" meaning set. A row with neither mark is still on its
        // way and needs nothing, and a row marked with both counts as downloaded.
        if (record->value(QStringLiteral("downloaded")).toString() == QLatin1String("1"))
            downloaded_ai(key, QStringLiteral(""));
        else if (record->value(QStringLiteral("not_exists")).toString() == QLatin1String("1"))
            not_exists_ai(key);
    } else if (queue_when_missing) {
        db->add_existing_ai_request(key);
    }
}

void wm_AI::editor_processed_ai(const QString &key_ref)
{
    // A copy: the key may be the dropped object's own field.
    const QString key = key_ref;
    // Only the request object goes. An answer object under the same key lives in the other cache
    // and stays.
    wm_TextAttachmentAI::cache(false).remove(key);
    if (const auto db = requests_db())
        db->delete_ai(key);
}

void wm_AI::editor_deleted_ai(const QString &key_ref)
{
    // The key is often the dropped object's own field: the first removal
    // can free it, so keep a copy.
    const QString key = key_ref;
    wm_TextAttachmentAI::cache(false).remove(key);
    wm_TextAttachmentAI::cache(true).remove(key);
    // A remembered edit must go with the objects, or it would remain under a key whose flag has
    // been deleted.
    m_edited_ai.remove(key);
}

void wm_AI::editor_edited_ai(const QString &key, const QString &new_cur_msg)
{
    m_edited_ai.insert(key, new_cur_msg);
    // value() yields a null pointer for an unknown key and adds no entry, and the cast passes null
    // on. The raw pointer stays valid after the temporary is gone because the cache still holds
    // the object.
    if (auto *answer = dynamic_cast<wm_TextAttachmentAI *>(wm_TextAttachmentAI::cache(true).value(key).data()))
        set_cur_msg(answer, new_cur_msg);
}

QString wm_AI::context_for_ai(const QString &key) const
{
    // The request cache is searched first, so its conversation wins when both caches know the key.
    for (const bool confirm : {false, true})
        if (auto *ai = dynamic_cast<wm_TextAttachmentAI *>(wm_TextAttachmentAI::cache(confirm).value(key).data()))
            return ai->context;
    return QStringLiteral("");
}

bool wm_AI::chat_ai_is_thinking() const
{
    const QString sheet = wm_NaviMgr::shared_mgr()->get_cur_sheet();
    const auto chats = chats_db();
    // Without a current sheet or an open chat store nothing can be waiting.
    if (sheet.isEmpty() || !chats)
        return false;
    return chats->chat_waits_for_ai(sheet);
}
