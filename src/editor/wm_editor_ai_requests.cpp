// The editor's link to the AI manager's queue and vocabulary and to the flag
// contexts. The queue is the store's ai table; re-delivery posts the stored
// answer as the sync cycle does when it polls one.
#include "editor/wm_editor_ai_requests.h"

#include "ai/wm_ai.h"
#include "format/wm_text_attachment.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_string_utils.h"

#include <QVariantMap>

namespace wm_editor_ai {

namespace {
const QString k_added_breaks = QStringLiteral("added_breaks");
} // namespace

QString create_key()
{
    return wm_AI::create_key();
}

QString add_ai(const QString &prompt, const QVariantList &contexts, const QString &ai_type)
{
    return wm_AI::shared_ai()->add_ai(prompt, contexts, ai_type);
}

void withdraw(const QString &key)
{
    if (const auto db = wm_DBAIRequests::shared_db_if_open())
        db->real_delete_ai(key);
}

void processed(const QString &key)
{
    wm_AI::shared_ai()->editor_processed_ai(key);
}

void deleted(const QString &key)
{
    wm_AI::shared_ai()->editor_deleted_ai(key);
}

void redeliver(const QString &key, const QString &context)
{
    // A request still waiting for its answer has nothing to deliver; one
    // whose row is gone (held back, or kept in a sheet from elsewhere) has
    // its answer in the flag.
    if (const auto db = wm_DBAIRequests::shared_db_if_open()) {
        if (const std::optional<QVariantMap> request = db->get_ai_request(key)) {
            if (request->value(QStringLiteral("downloaded")).toBool())
                wm_AI::shared_ai()->downloaded_ai(key, QString());
            return;
        }
    }
    if (!wm_AI::get_cur_msg_from_messages(decode(context)).isEmpty())
        wm_AI::shared_ai()->downloaded_ai(key, context);
}

QString context_for_ai(const QString &key)
{
    const QString held = wm_AI::shared_ai()->context_for_ai(key);
    if (!held.isEmpty())
        return held;
    // The objects the sheet's renderer made.
    if (wm_TextAttachmentAI *object = wm_TextAttachmentAI::cached_confirm(key))
        return object->context;
    return {};
}

QString type_of_feature(const QString &feature_id)
{
    return wm_AI::shared_ai()->get_ai_type_by_feature_id(feature_id);
}

bool allows_empty(const QString &ai_type)
{
    return wm_AI::shared_ai()->get_ai_type_allows_empty(ai_type);
}

QString result_at(const QString &ai_type, const QString &from)
{
    return wm_AI::shared_ai()->get_result_at_by_ai_type(ai_type, from);
}

QString censor_marker()
{
    return QStringLiteral("**%1**").arg(wm_localized(QStringLiteral("ai_censor")));
}

QString trimmed_for_censor(const QString &text)
{
    QString t = text.trimmed();
    qsizetype a = 0, e = t.size();
    auto dash_or_blank = [](QChar c) { return c == u'-' || c == u' '; };
    while (a < e && dash_or_blank(t.at(a)))
        ++a;
    while (e > a && dash_or_blank(t.at(e - 1)))
        --e;
    return t.mid(a, e - a);
}

QString encode(const QVariantList &messages)
{
    return wm_StringUtils::compressed_base64_json_str_from_array(messages);
}

QVariantList decode(const QString &context)
{
    if (context.isEmpty())
        return {};
    return wm_StringUtils::array_from_compressed_base64_json_str(context).value_or(QVariantList());
}

int added_breaks(const QString &context)
{
    const QVariantList messages = decode(context);
    if (messages.isEmpty())
        return -1;
    const QVariantMap first = messages.first().toMap();
    return first.contains(k_added_breaks) ? first.value(k_added_breaks).toInt() : -1;
}

QVariantList with_added_breaks(QVariantList messages, int bits)
{
    if (messages.isEmpty() || bits < 0)
        return messages;
    QVariantMap first = messages.first().toMap();
    first.insert(k_added_breaks, bits);
    messages[0] = first;
    return messages;
}

QVariantList replace_cur_msg(QVariantList messages, const QString &cur_msg)
{
    wm_AI::replace_cur_msg_in_messages(messages, cur_msg);
    return messages;
}

QString request_only(const QString &user_msg)
{
    return user_msg.left(user_msg.indexOf(QLatin1String("\n>>>>")));
}

void fill_fields(wm_TextAttachmentAI &object)
{
    // A request always carries the user's words and an answer its text: an
    // object that has them was filled already.
    if (object.is_confirm() ? !object.cur_msg.isEmpty() : !object.user_msg.isEmpty())
        return;
    const QString got_result = object.got_result;
    wm_AI::set_full_context_json(&object, object.context);
    if (object.is_confirm()) {
        const QString edited = wm_AI::shared_ai()->edited_ai(object.key());
        if (!edited.isEmpty())
            object.cur_msg = edited;
    } else if (object.got_result.isEmpty()) {
        object.got_result = got_result;
    }
}

} // namespace wm_editor_ai
