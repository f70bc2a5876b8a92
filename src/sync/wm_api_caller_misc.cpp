// Keep-alive, notices, token, settings, attachment and AI endpoints.
#include "sync/wm_api_caller.h"

#include "platform/wm_notification_center.h"
#include "store/wm_alpha.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller_reply.h"
#include "sync/wm_network.h"
#include "sync/wm_user_mgr.h"

#include <QJsonDocument>
#include <QUrl>

using namespace wm_api_reply;

namespace {

// Sends the account, settings, attachment and AI requests and reduces each reply to what the
// caller's block takes. ok_only, ok_map and ok_optional_map build the shared reply handlers; they
// differ in how a success without a map is treated, a failure for ok_map and a success with
// nullopt for ok_optional_map. An attachment goes up in parts through upload_attachment_part and
// is then announced by upload_attachment_done, while downloads and existence checks bypass send
// and go through plain_file_request. AI tasks are handed in by ai_request, and their results are
// read and deleted by separate calls.
wm_APICompleteBlock ok_only(const wm_APICaller::OkBlock &complete_block)
{
    return [complete_block](qint64 code, const QString &msg, const QVariant &) {
        if (complete_block)
            complete_block(is_success(code, msg));
    };
}

wm_APICompleteBlock ok_map(const wm_APICaller::MapBlock &complete_block)
{
    return [complete_block](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        // The value_or map is empty on failure, so the block can read keys without a null check
        // but must look at ok to tell a failure from an empty reply.
        const auto map = is_success(code, msg) ? as_map(data) : std::nullopt;
        complete_block(map.has_value(), map.value_or(QVariantMap()));
    };
}

wm_APICompleteBlock ok_optional_map(
    const std::function<void(bool ok, const std::optional<QVariantMap> &)> &complete_block)
{
    return [complete_block](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        const bool ok = is_success(code, msg);
        // Here ok follows the code and message alone. A caller may get true with nullopt and must
        // test the map before using it.
        complete_block(ok, ok ? as_map(data) : std::nullopt);
    };
}

} // namespace

void wm_APICaller::sync_alive(MapBlock complete_block)
{
    const QString device = wm_UserMgr::shared_mgr()->device_uuid();
    // Without a device id the path would name no device, so the call fails at once, before this
    // method returns and without a request.
    if (device.isEmpty()) {
        if (complete_block)
            complete_block(false, QVariantMap());
        return;
    }
    // Both values go into one arg call, which fills the markers in a single pass. With two chained
    // calls, an encoded "%2F" in the first value would be taken for the marker %2 and overwritten.
    send(QStringLiteral("sync/%1?name=%2").arg(path_encode(device), url_encode(computer_name())), std::nullopt,
         &wm_APICallerEngine::act, true, true, ok_map(complete_block));
}

void wm_APICaller::notice(ListBlock complete_block)
{
    send(QStringLiteral("user/notice"),
         QVariantMap{{QStringLiteral("system"), QStringLiteral("mac")},
                     {QStringLiteral("build"), wm_alpha::bundle_version()}},
         &wm_APICallerEngine::act, true, true, list_reply(complete_block));
}

void wm_APICaller::token_seconds_left(AnyBlock complete_block)
{
    // The data is passed on unread, even on failure, so the caller checks ok and converts the
    // value itself.
    send(QStringLiteral("jwt/validity"), std::nullopt, &wm_APICallerEngine::act, true, true,
         [complete_block](qint64 code, const QString &msg, const QVariant &data) {
             if (complete_block)
                 complete_block(is_success(code, msg), data);
         });
}

void wm_APICaller::refresh_token(AnyBlock complete_block)
{
    send(QStringLiteral("jwt/refresh"), std::nullopt, &wm_APICallerEngine::act, true, true,
         [complete_block](qint64 code, const QString &msg, const QVariant &data) {
             if (complete_block)
                 complete_block(is_success(code, msg), data);
         });
}

void wm_APICaller::get_settings(std::function<void(bool ok, const std::optional<QVariantMap> &)> complete_block)
{
    send(QStringLiteral("user/set"), std::nullopt, &wm_APICallerEngine::act, true, true,
         ok_optional_map(complete_block));
}

void wm_APICaller::update_settings(const QVariantMap &settings,
                                   std::function<void(bool ok, const std::optional<QVariantMap> &)> complete_block)
{
    // Shares its path with get_settings; the fields sent along make it an update.
    send(QStringLiteral("user/set"), settings, &wm_APICallerEngine::act, true, true,
         ok_optional_map(complete_block));
}

void wm_APICaller::update_username(const std::optional<QString> &name, const std::optional<QByteArray> &avatar,
                                   MapBlock complete_block)
{
    QVariantMap fields;
    // An absent value is left out of the request, while a present but empty name is sent as "".
    // The caller thus chooses what to update by what it passes.
    if (name)
        fields.insert(QStringLiteral("name"), *name);
    if (avatar) {
        fields.insert(QStringLiteral("avatar"), *avatar);
        // The part after "#" names the field this type belongs to, so it must stay the same as the
        // key "avatar". The bytes are declared as JPEG without being checked, so the caller has to
        // supply that format.
        fields.insert(QStringLiteral("content_type#avatar"), QStringLiteral("image/jpeg"));
    }
    send(QStringLiteral("user/update"), fields, &wm_APICallerEngine::act, true, true, ok_map(complete_block));
}

void wm_APICaller::update_ai_privacy_shown(OkBlock complete_block)
{
    send(QStringLiteral("user/set"), QVariantMap{{QStringLiteral("is_ai_tip"), QStringLiteral("1")}},
         &wm_APICallerEngine::act, true, true, ok_only(complete_block));
}

// ---------------------------------------------------------------- attachments

void wm_APICaller::upload_attachment_part(const QString &key, const QString &base64_part, qint64 pos, qint64 size,
                                          std::function<void(qint64)> progress_block,
                                          std::function<void(const PartResult &)> complete_block)
{
    // Position and size are written as decimal text, so the JSON holds "1024" and not the number
    // 1024.
    const QVariantMap part{{QStringLiteral("name"), key},
                           {QStringLiteral("content"), base64_part},
                           {QStringLiteral("position"), QString::number(pos)},
                           {QStringLiteral("size"), QString::number(size)}};
    send(
        QString(), QVariantMap{{QStringLiteral("raw#"), wm_StringUtils::json_str_from_dict(part)}},
        &wm_APICallerEngine::attachment_act, true, false,
        [this, complete_block](qint64 code, const QString &msg, const QVariant &) {
            PartResult r;
            // An invalid token is announced by notification rather than through the result: none
            // of the fields is filled in, and the block still gets its call. "clean_data" is false
            // in that notification.
            if (code == 401) {
                wm_NotificationCenter::shared_center()->post_async(WM_INVALID_TOKEN_NOTIFICATION, this,
                                                                    {{QStringLiteral("clean_data"), false}});
            } else {
                // The flags separate the reasons for a failed part so the caller can decide
                // whether to try again. Other codes leave ok and all of these flags false.
                r.ok = is_success(code, msg);
                r.forbidden = code == 403;
                r.server_error = code == 500;
                r.rate_limited = code == 429;
                r.offline = is_offline(code);
            }
            if (complete_block)
                complete_block(r);
        },
        std::move(progress_block));
}

void wm_APICaller::upload_attachment_done(const QString &key, qint64 size,
                                          std::function<void(bool ok, qint64 space, qint64 used_space)> complete_block)
{
    send(QStringLiteral("file"), QVariantMap{{QStringLiteral("url"), key}, {QStringLiteral("size"), QString::number(size)}},
         &wm_APICallerEngine::act, true, true, [complete_block](qint64 code, const QString &msg, const QVariant &data) {
             if (!complete_block)
                 return;
             const auto map = as_map(data);
             // int_value accepts a number or a decimal text, so 2048 and "2048" both give 2048.
             // Without a map both sizes are 0, which says nothing about the real space; the caller
             // must look at ok first.
             const qint64 space = map ? int_value(map->value(QStringLiteral("size"))) : 0;
             const qint64 used = map ? int_value(map->value(QStringLiteral("use_size"))) : 0;
             complete_block(is_success(code, msg), space, used);
         });
}

void wm_APICaller::delete_attachment(const QString &key, OkBlock complete_block)
{
    // Uses the same path as upload_attachment_done; the delete fields are what turn the request
    // into a removal, so they must not be dropped.
    send(QStringLiteral("file"),
         QVariantMap{{QStringLiteral("url"), key},
                     {QStringLiteral("is_delete"), QStringLiteral("1")},
                     {QStringLiteral("is_delete2"), QStringLiteral("1")}},
         &wm_APICallerEngine::act, true, true, ok_only(complete_block));
}

void wm_APICaller::get_attachments(ListBlock complete_block)
{
    send(QStringLiteral("user/file"), std::nullopt, &wm_APICallerEngine::act, true, true,
         list_reply(complete_block));
}

// Talks to the file host directly and hands back the raw bytes, with no code, message and data to
// unpack. The block gets one number for both kinds of outcome: an HTTP status as it is, or a
// transport error with its sign turned.
void wm_APICaller::plain_file_request(const QString &key, const QByteArray &method, int timeout_ms,
                                      std::function<void(qint64 code, const QByteArray &body)> complete)
{
    wm_NetRequest request;
    // StrictMode does not repair a malformed address, so the key has to be encoded before it is
    // joined to the domain.
    request.url = QUrl(wm_alpha::download_api_domain() + path_encode(key), QUrl::StrictMode);
    request.method = method;
    request.timeout_ms = timeout_ms;
    const QString t = token();
    // The file host serves an attachment only to its owner.
    if (!t.isEmpty())
        request.add_header("Authorization", "Bearer " + t.toUtf8());
    request.add_header("ver", "2");
    wm_Network::shared_network()->send(std::move(request), [complete](const wm_NetReply &reply) {
        if (!complete)
            return;
        // The minus keeps transport errors apart from HTTP statuses: error 1001 arrives as -1001,
        // the form is_offline recognises, while a missing file arrives as 404.
        if (reply.error_code != 0)
            complete(-reply.error_code, QByteArray());
        else
            complete(reply.http_status, reply.body);
    });
}

void wm_APICaller::download_attachment(const QString &key,
                                       std::function<void(qint64 code, const QByteArray &body)> complete)
{
    // The status is not judged here. An error page's body is passed on like a file's, so the
    // caller must check the code before storing the bytes.
    plain_file_request(key, "GET", 30 * 1000, std::move(complete));
}

void wm_APICaller::check_attachment_exists(const QString &key, std::function<void(bool exists)> complete)
{
    plain_file_request(key, "HEAD", 10 * 1000, [complete](qint64 code, const QByteArray &) {
        // Any 2xx status counts as present. A time-out or a refused token also gives false, so
        // false does not prove that the file is gone.
        if (complete)
            complete(code >= 200 && code < 300);
    });
}

// ---------------------------------------------------------------- AI queue

void wm_APICaller::ai_request(const QVariantMap &request, std::function<void(const AIResult &)> complte_block)
{
    // The whole request becomes one compact JSON text in the single field "task", which keeps
    // nested values intact in a flat form.
    const QString task = QString::fromUtf8(QJsonDocument::fromVariant(request).toJson(QJsonDocument::Compact));
    // Only the code and message are used. The reply tells whether the task was accepted, and
    // results are fetched through ai_results.
    send(QStringLiteral("ai"), QVariantMap{{QStringLiteral("task"), task}}, &wm_APICallerEngine::act, true, true,
         [complte_block](qint64 code, const QString &msg, const QVariant &) {
             AIResult r;
             r.ok = is_success(code, msg);
             r.unauthorised = code == 401;
             r.refused = code == 400;
             r.server_error = code == 500;
             r.rate_limited = code == -429;
             r.offline = is_offline(code);
             if (complte_block)
                 complte_block(r);
         });
}

void wm_APICaller::ai_results(MapBlock complete_block)
{
    // Goes through ok_map, so a success whose data is not a map is reported as a failure with an
    // empty map.
    send(QStringLiteral("ai/results"), std::nullopt, &wm_APICallerEngine::act, true, true, ok_map(complete_block));
}

void wm_APICaller::ai_delete(const QString &key, OkBlock complete_block)
{
    // The key becomes part of the path, so it is encoded to keep characters such as "/" or "?"
    // from changing the address.
    send(QStringLiteral("ai/delete/") + path_encode(key), std::nullopt, &wm_APICallerEngine::act, true, true,
         ok_only(complete_block));
}
