// Account, e-mail and phone endpoints.
#include "sync/wm_api_caller.h"

#include "sync/wm_api_caller_reply.h"
#include "sync/wm_user_mgr.h"

using namespace wm_api_reply;

namespace {

// (ok, code) of an endpoint that only answers whether it worked.
wm_APICompleteBlock ok_code(const wm_APICaller::OkCodeBlock &complete_block)
{
    // The callback takes its own copy of complete_block, because the reply arrives after the
    // caller's argument may be gone. The raw code goes along with the verdict so that a screen can
    // tell one refusal from another; the reply's data is dropped.
    return [complete_block](qint64 code, const QString &msg, const QVariant &) {
        if (complete_block)
            complete_block(is_success(code, msg), code);
    };
}

// A sign-in reply: ok with a token and user id when code 200 says "success"
// or "402" (signed in, with a notice the screen shows).
wm_APICompleteBlock login_reply(const wm_APICaller::LoginBlock &complete_block, bool report_409)
{
    // An empty block is accepted and the reply is then ignored. Both captures are copies, since
    // this runs long after login_reply has returned.
    return [complete_block, report_409](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        // Data that is no map leaves token and user_id empty, which makes the check below fail
        // without a separate branch.
        const std::optional<QVariantMap> map = as_map(data);
        const QString token = map ? text_value(map->value(QStringLiteral("token"))) : QString();
        const QString user_id = map ? text_value(map->value(QStringLiteral("user_id"))) : QString();
        // The text "402" is compared with msg, while the code must still be 200. Code 200 with
        // "402", a token and a user id is a sign-in; code 200 with "success" but no user_id is
        // reported as false with code 200.
        const bool ok = code == 200 && (msg == QStringLiteral("success") || msg == QStringLiteral("402")) && map &&
                        !token.isEmpty() && !user_id.isEmpty();
        // A failure never hands on half a sign-in: token and id go out empty even if one of them
        // was present. The last argument is true only for the envelope code 409 at an endpoint
        // that asked for it; an HTTP status 409 arrives as -409 and does not set it.
        if (ok)
            complete_block(true, code, token, user_id, false);
        else
            complete_block(false, code, QString(), QString(), report_409 && code == 409);
    };
}

} // namespace

namespace {

// Shared by both profile requests, so they accept and fill a profile by the same rules. On failure
// the block gets false and a default wm_APIUserInfo.
wm_APICompleteBlock user_info_reply(std::function<void(bool ok, const wm_APIUserInfo &info)> complete_block)
{
    return [complete_block](qint64 code, const QString &msg, const QVariant &data) {
        if (!complete_block)
            return;
        const std::optional<QVariantMap> map = as_map(data);
        wm_APIUserInfo info;
        // A profile without the user's id cannot be taken: the id decides
        // whose library this is.
        if (!is_success(code, msg) || !map || text_value(map->value(QStringLiteral("_id"))).isEmpty()) {
            complete_block(false, info);
            return;
        }
        // Refers into the local map, so it is valid only after the check above and only until this
        // callback ends.
        const QVariantMap &d = *map;
        // Only "_id" is required. QVariantMap::value gives an invalid QVariant for an absent key,
        // so the other fields go through their converters without being checked first.
        info.name = text_value(d.value(QStringLiteral("name")));
        info.avatar = text_value(d.value(QStringLiteral("avatar")));
        info.gender = int_value(d.value(QStringLiteral("sex")));
        info.unionid_id = text_value(d.value(QStringLiteral("unionid_id")));
        info.apple_id = text_value(d.value(QStringLiteral("apple_id")));
        info.user_id = text_value(d.value(QStringLiteral("_id")));
        info.email = text_value(d.value(QStringLiteral("email")));
        info.login_type = int_value(d.value(QStringLiteral("login_type")));
        // The clamp has to come before the cast: a size of -1 turned straight into quint64 would
        // read as 18446744073709551615 bytes instead of 0.
        info.space = quint64(std::max<qint64>(0, int_value(d.value(QStringLiteral("size")))));
        info.used_space = quint64(std::max<qint64>(0, int_value(d.value(QStringLiteral("use_size")))));
        info.dir_password = text_value(d.value(QStringLiteral("dir_password")));
        // Any number other than 0 counts as true.
        info.ai_privacy = int_value(d.value(QStringLiteral("is_ai_tip"))) != 0;
        info.mobile = text_value(d.value(QStringLiteral("mobile")));
        // Kept as the QVariant that came in, so a nested value keeps its structure; it is invalid
        // when the key is absent.
        info.ai_preset = d.value(QStringLiteral("ai_preset"));
        complete_block(true, info);
    };
}

} // namespace

void wm_APICaller::get_user_info(std::function<void(bool ok, const wm_APIUserInfo &info)> complete_block)
{
    // No fields are given, so the request carries no body.
    send(QStringLiteral("user/info"), std::nullopt, &wm_APICallerEngine::act, true, false,
         user_info_reply(std::move(complete_block)));
}

// Builds the engine itself instead of going through send, so that the given token authorises the
// request, whatever wm_UserMgr holds at the moment.
void wm_APICaller::get_user_info_with_token(const QString &token,
                                            std::function<void(bool ok, const wm_APIUserInfo &info)> complete_block)
{
    // The temporary pointer is gone at the end of this statement; the engine lives on because
    // do_act captures it in the network completion.
    wm_APICallerEngine::init_with_act(QStringLiteral("user/info"), token, std::nullopt,
                                      user_info_reply(std::move(complete_block)), false)
        ->act();
}

void wm_APICaller::logout(const QString &token, OkBlock complete_block)
{
    if (token.isEmpty()) {
        // Without a token there is no session to end, so this counts as success. The block runs
        // here, before logout returns, and not later from a network reply; callers must be ready
        // for both.
        if (complete_block)
            complete_block(true);
        return;
    }
    // Authorised with the given token, which may no longer be the manager's.
    auto engine = wm_APICallerEngine::init_with_act(
        QStringLiteral("user/logout"), token, std::nullopt,
        [complete_block](qint64 code, const QString &msg, const QVariant &) {
            if (complete_block)
                complete_block(is_success(code, msg));
        },
        false);
    engine->act();
}

void wm_APICaller::delete_accout(OkBlock complete_block)
{
    // Reports only the verdict, as logout does; the code behind a refusal is not passed on.
    send(QStringLiteral("user/cancellation"), std::nullopt, &wm_APICallerEngine::act, true, false,
         [complete_block](qint64 code, const QString &msg, const QVariant &) {
             if (complete_block)
                 complete_block(is_success(code, msg));
         });
}

void wm_APICaller::check_email(const QString &email, OkCodeBlock complete_block)
{
    send(QStringLiteral("mail/register/") + path_encode(email), std::nullopt, &wm_APICallerEngine::act, false,
         false, ok_code(complete_block));
}

void wm_APICaller::get_code(const QString &email, bool is_bind, OkCodeBlock complete_block)
{
    // The flag is sent as the text "1" or "0"; a bool in the QVariant would be written as "true"
    // or "false". The fields become "email=...&is_bind=1".
    send(QStringLiteral("mail"),
         QVariantMap{{QStringLiteral("email"), email},
                     {QStringLiteral("is_bind"), is_bind ? QStringLiteral("1") : QStringLiteral("0")}},
         &wm_APICallerEngine::act, false, true, ok_code(complete_block));
}

void wm_APICaller::verify_code(const QString &email, const QString &code, OkCodeBlock complete_block)
{
    // Nothing of this check is kept here: register_email and forget_password carry the code again
    // in their own requests.
    send(QStringLiteral("mail/verification"),
         QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}}, &wm_APICallerEngine::act,
         false, true, ok_code(complete_block));
}

void wm_APICaller::email_login(const QString &email, const QString &password, LoginBlock complete_block)
{
    // Passing true lets the screen see code 409 as a flag of its own, apart from the other
    // failures.
    send(QStringLiteral("mail/login"),
         QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}},
         &wm_APICallerEngine::act, false, false, login_reply(complete_block, true));
}

void wm_APICaller::register_email(const QString &email, const QString &password, const QString &code,
                                  LoginBlock complete_block)
{
    // Passing false keeps the last argument of the block false here; a 409 is visible only through
    // its code.
    send(QStringLiteral("mail/register"),
         QVariantMap{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("code"), code}},
         &wm_APICallerEngine::act, false, false, login_reply(complete_block, false));
}

void wm_APICaller::forget_password(const QString &email, const QString &password, const QString &code,
                                   bool is_login, LoginBlock complete_block)
{
    // As in get_code, the flag travels as "1" or "0". The reply is read by the sign-in rules, with
    // 409 flagged.
    send(QStringLiteral("mail/forget"),
         QVariantMap{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("code"), code},
                     {QStringLiteral("is_login"), is_login ? QStringLiteral("1") : QStringLiteral("0")}},
         &wm_APICallerEngine::act, false, false, login_reply(complete_block, true));
}

void wm_APICaller::change_password(const QString &password, const QString &new_password,
                                   OkCodeBlock complete_block)
{
    // The fields name no account, unlike those of forget_password, which identifies it by e-mail
    // and code.
    send(QStringLiteral("mail/reset"),
         QVariantMap{{QStringLiteral("password"), password}, {QStringLiteral("new_password"), new_password}},
         &wm_APICallerEngine::act, true, true, ok_code(complete_block));
}

void wm_APICaller::get_phone_code(const QString &mobile, OkCodeBlock complete_block)
{
    // The number is part of the path, so a leading "+" is sent as "%2B".
    send(QStringLiteral("sms/") + path_encode(mobile), std::nullopt, &wm_APICallerEngine::act, true, true,
         ok_code(complete_block));
}

void wm_APICaller::bind_phone(const QString &mobile, const QString &code, OkCodeBlock complete_block)
{
    send(QStringLiteral("bind/sms"), QVariantMap{{QStringLiteral("mobile"), mobile}, {QStringLiteral("code"), code}},
         &wm_APICallerEngine::act, true, true, ok_code(complete_block));
}

void wm_APICaller::update_lock_password(const QString &password, OkCodeBlock complete_block)
{
    QVariantMap fields{{QStringLiteral("dir_password"), password}};
    // Read while the request is being built, so the manager must still hold the old hash at this
    // point. Storing the new one before this call would send it as the old one.
    const QString old_md5 = wm_UserMgr::shared_mgr()->lock_password_md5();
    // Without an earlier lock password the field is left out altogether, not sent empty. The
    // manager is not updated here when the server accepts; the block only reports the result.
    if (!old_md5.isEmpty())
        fields.insert(QStringLiteral("old_dir_password_md5"), old_md5);
    send(QStringLiteral("user/set"), fields, &wm_APICallerEngine::act, true, true, ok_code(complete_block));
}
