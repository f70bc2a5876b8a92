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

#include <QUuid>
#include <QVariantMap>

namespace wm_editor_ai {

namespace {
const QString k_added_breaks = QStringLiteral("added_breaks");
const QString k_role = QStringLiteral("role");
const QString k_content = QStringLiteral("content");
} // namespace

QString create_key()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QString add_ai(const QString &prompt, const QVariantList &contexts, const QString &ai_type)
{
    const auto db = wm_DBAIRequests::shared_db();
    if (!db)
        return {};
    QVariantList messages = contexts;
    messages.append(QVariantMap{{k_role, QStringLiteral("user")}, {k_content, prompt}});
    const QString key = create_key();
    return db->add_ai_request(key, ai_type, messages) ? key : QString();
}

void withdraw(const QString &key)
{
    if (const auto db = wm_DBAIRequests::shared_db_if_open())
        db->real_delete_ai(key);
}

void processed(const QString &key)
{
    if (const auto db = wm_DBAIRequests::shared_db_if_open())
        db->delete_ai(key);
}

void deleted(const QString &key)
{
    wm_AI::shared_ai()->editor_deleted_ai(key);
}

void redeliver(const QString &key, const QString &context)
{
    if (const auto db = wm_DBAIRequests::shared_db_if_open()) {
        const std::optional<QVariantMap> request = db->get_ai_request(key);
        if (request && request->value(QStringLiteral("downloaded")).toBool()) {
            wm_AI::shared_ai()->downloaded_ai_keys({key}, {});
            return;
        }
    }
    const QVariantList messages = decode(context);
    const QString answer = last_content(messages, QStringLiteral("assistant"));
    if (answer.isEmpty())
        return;
    wm_NotificationCenter::shared_center()->post_async(
        WM_AI_GOTRESULT, nullptr,
        {{QStringLiteral("messages"), messages}, {QStringLiteral("key"), key}, {QStringLiteral("cur_msg"), answer}});
}

QString context_for_ai(const QString &key)
{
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
    // Asking a question, brainstorming and writing from a map's outline
    // start from the user's own words, not from sheet text.
    return ai_type == QLatin1String("chat") || ai_type == QLatin1String("brainstorm") ||
           ai_type == QLatin1String("ai_brainstorm");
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
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        QVariantMap m = messages.at(i).toMap();
        if (m.value(k_role).toString() != QLatin1String("assistant"))
            continue;
        m.insert(k_content, cur_msg);
        messages[i] = m;
        break;
    }
    return messages;
}

QString last_content(const QVariantList &messages, const QString &role)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QVariantMap m = messages.at(i).toMap();
        if (m.value(k_role).toString() == role)
            return m.value(k_content).toString();
    }
    return {};
}

void fill_fields(wm_TextAttachmentAI &object)
{
    // A request always carries the user's words and an answer its text: an
    // object that has them was filled already.
    if (object.is_confirm() ? !object.cur_msg.isEmpty() : !object.user_msg.isEmpty())
        return;
    const QVariantList messages = decode(object.context);
    if (object.user_msg.isEmpty())
        object.user_msg = last_content(messages, QStringLiteral("user"));
    if (object.is_confirm()) {
        const QString edited = wm_AI::shared_ai()->edited_ai(object.key());
        object.cur_msg = !edited.isEmpty() ? edited : last_content(messages, QStringLiteral("assistant"));
    } else if (object.got_result.isEmpty()) {
        object.got_result = last_content(messages, QStringLiteral("assistant"));
    }
}

} // namespace wm_editor_ai
