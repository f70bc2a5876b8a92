// What the sync client reports about queued AI requests. Until the AI
// assistant's screens exist these are its announcements and the store steps
// that belong to them.
#include "ai/wm_ai.h"

#include "platform/wm_notification_center.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_db_chats.h"
#include "store/wm_string_utils.h"

namespace {

void post_key(const QString &name, const QString &key)
{
    wm_NotificationCenter::shared_center()->post_async(name, nullptr, {{QStringLiteral("key"), key}});
}

} // namespace

void wm_AI::ai_pending(const QString &key, bool for_subscripted)
{
    Q_UNUSED(for_subscripted);
    const auto db = wm_DBChats::shared_db();
    // A chat's request cannot wait for the limit to lift: the chat shows the
    // refusal and the request goes.
    if (!db->aikey_for_sheet(key).isEmpty()) {
        db->family<wm_DBAIRequests>().real_delete_ai(key);
        db->clear_aichat_aikey(key);
    }
    post_key(WM_AI_PENDING, key);
}

void wm_AI::ai_rate_limited(const QString &key)
{
    wm_DBChats::shared_db()->clear_aichat_aikey(key);
    post_key(WM_AI_RATELIMITED, key);
}

void wm_AI::ai_err(const QString &key)
{
    post_key(WM_AI_ERR, key);
}

void wm_AI::downloaded_ai_keys(const QStringList &updated, const QStringList &not_exists)
{
    const auto db = wm_DBAIRequests::shared_db();
    for (const QString &key : updated) {
        const std::optional<QVariantMap> request = db->get_ai_request(key);
        if (!request)
            continue;
        const QVariantList messages =
            wm_StringUtils::array_from_json_str(request->value(QStringLiteral("messages")).toString())
                .value_or(QVariantList());
        QString cur_msg;
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            const QVariantMap m = messages.at(i).toMap();
            if (m.value(QStringLiteral("role")).toString() == QStringLiteral("assistant")) {
                cur_msg = m.value(QStringLiteral("content")).toString();
                break;
            }
        }
        wm_NotificationCenter::shared_center()->post_async(
            WM_AI_GOTRESULT, nullptr,
            {{QStringLiteral("messages"), messages},
             {QStringLiteral("key"), key},
             {QStringLiteral("cur_msg"), cur_msg},
             {QStringLiteral("ai_type"), request->value(QStringLiteral("type"))}});
    }
    for (const QString &key : not_exists)
        post_key(WM_AI_NOTEXISTS, key);
}
