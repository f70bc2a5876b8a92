// The keep-alive check (profile, settings, token, notices) and the AI cycle.
#include "sync/wm_api_scheduler.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_db_info.h"
#include "store/wm_db_messages.h"
#include "store/wm_db_publishing_accounts.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_caller_reply.h"
#include "sync/wm_sync_handlers.h"
#include "sync/wm_user_mgr.h"

using namespace wm_api_reply;

namespace {

wm_APICaller *caller()
{
    return wm_APICaller::shared_caller();
}

wm_UserMgr *user()
{
    return wm_UserMgr::shared_mgr();
}

// Tokens with at most this many seconds left (under 360 days) are renewed.
constexpr qint64 kRefreshBelow = 31103999;

} // namespace

// ---------------------------------------------------------------- keep-alive

QVariantMap wm_APIScheduler::settings_to_upload() const
{
    const wm_Options *options = wm_Options::shared_options();
    const QString accounts = wm_DBPublishingAccounts::shared_db()->get_publishing_accounts_sync();
    QString publishing = QStringLiteral("");
    // An account list that is empty or only white space goes up as "", which apply_settings skips
    // when it comes back, so it cannot replace a list there with nothing.
    if (!accounts.trimmed().isEmpty()) {
        publishing = wm_StringUtils::gzip_content(accounts);
        if (publishing.isNull())
            publishing = QStringLiteral("");
    }
    // These are the four keys apply_settings reads back, so a key added or renamed here has to
    // change there too. The reading speed travels as decimal text.
    return {{QStringLiteral("footer"), options->export_footer()},
            {QStringLiteral("readingspeed"), QString::number(options->reading_speed())},
            {QStringLiteral("publishing"), publishing},
            {QStringLiteral("image_size"), options->show_image_size()}};
}

// Reached from request completions, so the map is copied into the block and the method returns
// before anything is applied. Each key is handled by itself: one that is missing or unusable
// leaves the local value as it is.
void wm_APIScheduler::apply_settings(const QVariantMap &settings)
{
    // The settings object belongs to the GUI thread.
    wm_Dispatch::main_async([settings] {
        wm_Options *options = wm_Options::shared_options();
        const QVariant footer = settings.value(QStringLiteral("footer"));
        // The type is tested instead of emptiness because an empty footer is a valid setting and
        // has to be applied, while a missing key gives an invalid variant and keeps the local
        // footer.
        if (footer.typeId() == QMetaType::QString)
            options->set_export_footer(footer.toString());
        const qint64 speed = int_value(settings.value(QStringLiteral("readingspeed")));
        if (speed > 0 && speed != options->reading_speed())
            options->set_reading_speed(speed);
        const QString size = text_value(settings.value(QStringLiteral("image_size")));
        if (!size.isEmpty())
            options->set_show_image_size(size);
        const QString publishing = text_value(settings.value(QStringLiteral("publishing")));
        // Reverses the packing in settings_to_upload. The handler hears of a change only if the
        // text unpacked to something and the store accepted it.
        if (!publishing.isEmpty()) {
            const QString text = wm_StringUtils::gunzip_content(publishing);
            if (!text.isEmpty() && wm_DBPublishingAccounts::shared_db()->set_publishing_accounts_sync(text)) {
                if (const auto changed = wm_SyncHandlers::current().publishing_accounts_changed)
                    changed(true);
            }
        }
    });
}

// Starts whatever is due and waits for none of it; the completions finish the work. Token,
// keep-alive and notice requests stamp their time before asking, the profile and the settings only
// on success, so an overdue profile that fails is asked for again at the next pass, while a failed
// notice request waits a whole day.
void wm_APIScheduler::check_sync_alive()
{
    if (m_should_terminate.load() || m_terminated.load())
        return;
    const double t = now();
    // Settings waiting to go up come down only in a pass after the upload:
    // its reply may arrive while this pass is still running (on the pool,
    // the server answers meanwhile), and the fetch must not follow it here.
    const bool settings_to_send = m_need_update_settings.load() || m_updating_settings.load();

    // One upload per pass: the name, else the avatar, else the settings.
    if (m_need_update_username.load() && !m_updating_username.load()) {
        // Raised before the request goes out, so that a later pass skips this branch while the
        // reply is under way. That pass may then start the next kind: with all three waiting and
        // slow replies, the name goes in one pass, the avatar in the second and the settings in
        // the third.
        m_updating_username = true;
        caller()->update_username(user()->name(), std::nullopt, [this](bool ok, const QVariantMap &reply) {
            if (ok) {
                m_need_update_username = false;
                // The stored flag is cleared along with the one in memory, since reset reads the
                // persisted flags back and would otherwise raise an upload that is already done.
                wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("sync_username"));
                const QVariant name = reply.value(QStringLiteral("name"));
                if (name.typeId() == QMetaType::QString)
                    user()->save_name(name.toString());
            }
            // Lowered last, after the need flag is settled. In the other order a pass in between
            // would see the name still needed and nothing under way, and send it twice. After a
            // failure the need flag stays up and the next pass tries again.
            m_updating_username = false;
        });
    } else if (m_need_update_avatar.load() && !m_updating_avatar.load()) {
        m_updating_avatar = true;
        const QByteArray avatar = user()->get_avatar_data();
        // With no picture to send, the need is dropped without a request. Left up, it would take
        // this branch at every pass and the settings below would never get their turn.
        if (avatar.isEmpty()) {
            m_updating_avatar = false;
            m_need_update_avatar = false;
            wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("sync_avatar"));
        } else {
            caller()->update_username(std::nullopt, avatar, [this](bool ok, const QVariantMap &reply) {
                if (ok) {
                    m_need_update_avatar = false;
                    wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("sync_avatar"));
                    const QVariant url = reply.value(QStringLiteral("avatar"));
                    if (url.typeId() == QMetaType::QString)
                        user()->save_avatar_url(url.toString());
                }
                m_updating_avatar = false;
            });
        }
    } else if (m_need_update_settings.load() && !m_updating_settings.load()) {
        m_updating_settings = true;
        caller()->update_settings(settings_to_upload(), [this](bool ok, const std::optional<QVariantMap> &reply) {
            if (ok) {
                // Success clears the need even if the reply holds no settings; when it does hold
                // them, they are applied here like fetched ones.
                m_need_update_settings = false;
                wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("sync_settings"));
                if (reply)
                    apply_settings(*reply);
            }
            m_updating_settings = false;
        });
    }

    // The token's validity, and its renewal; one such request at a time.
    if (!m_syncing_token.load()) {
        // Zero means the validity is unknown, so it is asked for whatever the time of the last
        // request. For example, an answer of 2592000 (30 days) makes the next pass renew the
        // token, the renewal sets 0, and the pass after that asks for the new token's validity. An
        // answer of 31104000 (360 days) is just above the limit and rests for a day.
        if (m_token_seconds_left.load() == 0 || t - m_last_sync_token_seconds.load() >= 86400) {
            m_syncing_token = true;
            m_last_sync_token_seconds = t;
            caller()->token_seconds_left([this](bool ok, const QVariant &data) {
                const std::optional<QVariantMap> map = as_map(data);
                // A reply without the period leaves the old figure in place instead of storing a
                // false zero.
                if (ok && map && map->contains(QStringLiteral("validity_period"))) {
                    const qint64 seconds = int_value(map->value(QStringLiteral("validity_period")));
                    m_token_seconds_left = seconds;
                    wm_DBInfo::shared_db()->save_info(QString::number(seconds),
                                                      QStringLiteral("token_seconds"));
                }
                m_syncing_token = false;
            });
        } else if (m_token_seconds_left.load() <= kRefreshBelow) {
            m_syncing_token = true;
            caller()->refresh_token([this](bool ok, const QVariant &data) {
                const std::optional<QVariantMap> map = as_map(data);
                const QString token = map ? text_value(map->value(QStringLiteral("token"))) : QString();
                // The user may have signed out while the request travelled; a token arriving then
                // must not be saved. After a failed renewal the seconds stay at or below the
                // limit, so the next pass tries again.
                if (ok && !token.isEmpty() && user()->signed_in()) {
                    user()->save_token(token);
                    m_token_seconds_left = 0;
                    wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("token_seconds"));
                }
                m_syncing_token = false;
            });
        }
    }

    // Keep-alive: how many of the account's clients are online.
    if (t - m_last_sync_alive.load() >= m_sync_alive_interval.load()) {
        m_last_sync_alive = t;
        // This request has no flag of its own, so it is counted here and the completion takes the
        // count back on success and failure alike.
        ++m_background_jobs;
        caller()->sync_alive([this](bool ok, const QVariantMap &reply) {
            if (ok) {
                m_online_clients = int_value(reply.value(QStringLiteral("count")));
                // The reply gives milliseconds and the interval is kept in whole seconds: 90500
                // becomes 90. A failed reply keeps the previous interval and client count.
                m_sync_alive_interval = int_value(reply.value(QStringLiteral("time"))) / 1000;
            }
            --m_background_jobs;
        });
    }

    // The profile.
    if (!m_syncing_username.load() &&
        (user()->name().isEmpty() || m_need_sync_username.load() || t - m_last_sync_username.load() >= 960)) {
        m_syncing_username = true;
        // What the user changes here while the reply travels stays.
        const quint64 asked_at = user()->change_mark();
        caller()->get_user_info([this, asked_at](bool ok, const wm_APIUserInfo &info) {
            // A profile of another user than the one whose library this is
            // is never taken (the user id decides whose library it is).
            const QString held = user()->user_id();
            // An empty held id accepts any profile, as there is no library owner to compare with
            // yet. A mismatch is treated as a failed request, so neither the profile, the presets
            // nor the time stamp is touched.
            if (ok && !held.isEmpty() && held != info.user_id)
                ok = false;
            if (ok) {
                m_last_sync_username = now();
                user()->save_profile(info.name, info.avatar, info.gender, info.unionid_id, info.apple_id,
                                     info.email, info.login_type, info.user_id, info.space, info.used_space,
                                     info.dir_password, info.ai_privacy, info.mobile, asked_at);
                // Presets are replaced only when the reply carries a list, and an empty list
                // counts as one. They are saved before the handler is told.
                if (info.ai_preset.typeId() == QMetaType::QVariantList) {
                    wm_DBInfo::shared_db()->save_info_array(info.ai_preset, QStringLiteral("ai_preset"));
                    if (const auto changed = wm_SyncHandlers::current().ai_presets_changed)
                        changed(info.ai_preset.toList());
                }
            }
            m_need_sync_username = false;
            m_syncing_username = false;
        });
    }

    // The account-wide settings.
    if (!settings_to_send && !m_need_update_settings.load() && !m_syncing_settings.load() &&
        (m_need_sync_settings.load() || t - m_last_sync_settings.load() >= 960)) {
        m_syncing_settings = true;
        caller()->get_settings([this](bool ok, const std::optional<QVariantMap> &settings) {
            if (ok) {
                m_last_sync_settings = now();
                if (settings)
                    apply_settings(*settings);
            }
            m_need_sync_settings = false;
            m_syncing_settings = false;
        });
    }

    // Server notices, once a day.
    if (t - m_last_check_notice.load() >= 86400) {
        m_last_check_notice = t;
        ++m_background_jobs;
        caller()->notice([this](bool ok, const QVariantList &notices) {
            bool added = false;
            if (ok) {
                // message_add stands before the "or" so that it runs for each notice. The other
                // way round, the first new notice of three would keep the other two from being
                // stored.
                for (const QVariant &n : notices)
                    added = wm_DBMessages::shared_db()->message_add(n.toMap()) || added;
            }
            // One notification covers the whole batch, and none is posted when nothing was new.
            if (added)
                post_main(WM_NEWMSG_NOTIFICATION);
            --m_background_jobs;
        });
    }
}

// ---------------------------------------------------------------- AI requests

void wm_APIScheduler::check_ai_sync()
{
    // A pass does at most one thing here: send a request, else fetch results, else delete a
    // discarded one. While a send or fetch is in flight the whole check rests.
    if (m_syncing_ai.load() > 0 || m_terminated.load() || m_should_terminate.load())
        return;
    const auto store = wm_DBAIRequests::shared_db();
    const QString key = store->get_need_upload_ai();
    // While the account is limited, a waiting request is passed over, so fetching results and
    // deleting still go on.
    if (!key.isEmpty() && !m_ai_limited.load()) {
        ++m_syncing_ai;
        if (!user()->signed_in()) {
            --m_syncing_ai;
            return;
        }
        const std::optional<QVariantMap> request = store->get_ai_request(key);
        // A key whose request cannot be read is removed; otherwise it would come up first at every
        // pass and hold back the fetches and deletions below.
        if (!request) {
            store->real_delete_ai(key);
            --m_syncing_ai;
            return;
        }
        // The count raised above now belongs to the job, whose completion lowers it. Key and
        // request are captured by value because the job outlives this call.
        run_job([this, key, request] { ai_send_job(key, *request); });
        return;
    }
    if (store->has_need_download_ai(4)) {
        ++m_syncing_ai;
        caller()->ai_results([this](bool ok, const QVariantMap &reply) {
            if (ok && !reply.isEmpty()) {
                // The store takes in the reply first; the lists it returns then tell the handler
                // which requests changed and which do not exist.
                const QVariantMap changed = wm_DBAIRequests::shared_db()->got_ai_results(
                    reply.value(QStringLiteral("result")).toList(),
                    reply.value(QStringLiteral("queue")).toList());
                if (const auto downloaded = wm_SyncHandlers::current().ai_downloaded)
                    downloaded(changed.value(QStringLiteral("updated")).toStringList(),
                               changed.value(QStringLiteral("not_exists")).toStringList());
            }
            --m_syncing_ai;
        });
        return;
    }
    const QString discarded = store->get_need_delete_ai();
    if (!discarded.isEmpty()) {
        // The local entry goes only after the server confirmed the deletion, so a failed try
        // leaves it to be found again by a later pass.
        caller()->ai_delete(discarded, [discarded](bool ok) {
            if (ok)
                wm_DBAIRequests::shared_db()->real_delete_ai(discarded);
        });
    }
}

// Sends one request and settles its fate in the completion, where the first matching outcome
// decides and the later ones are not looked at.
void wm_APIScheduler::ai_send_job(const QString &key, const QVariantMap &request)
{
    caller()->ai_request(request, [this, key, request](const wm_APICaller::AIResult &r) {
        // One copy of the handlers serves the whole completion, so a set installed meanwhile does
        // not mix with it.
        const wm_SyncHandlers ai = wm_SyncHandlers::current();
        if (r.ok) {
            wm_DBAIRequests::shared_db()->uploaded_ai(key);
        } else if (r.unauthorised || r.refused) {
            // Stops further sends, as check_ai_sync tests this flag. The request is not deleted
            // here, and the handler learns through the second argument whether authorisation was
            // the cause.
            m_ai_limited = true;
            wm_DBAIRequests::shared_db()->set_ai_request_limited();
            if (ai.ai_pending)
                ai.ai_pending(key, r.unauthorised);
        } else if (r.server_error) {
            // The answer was withheld: the request ends with a notice in place
            // of the answer.
            const QString text = request.value(QStringLiteral("messages")).toString();
            std::optional<QVariantList> messages = wm_StringUtils::array_from_json_str(text);
            // If the stored conversation cannot be parsed or is empty, no notice is saved, but the
            // handler is still told about the key.
            if (messages && !messages->isEmpty()) {
                messages->append(QVariantMap{
                    {QStringLiteral("role"), QStringLiteral("assistant")},
                    {QStringLiteral("content"),
                     QStringLiteral("**%1**").arg(wm_localized(QStringLiteral("ai_censor")))}});
                wm_DBAIRequests::shared_db()->got_ai_result(key, *messages);
            }
            if (ai.ai_downloaded)
                ai.ai_downloaded({key}, {});
        } else if (r.rate_limited) {
            wm_DBAIRequests::shared_db()->real_delete_ai(key);
            if (ai.ai_rate_limited)
                ai.ai_rate_limited(key);
        } else if (r.offline || !wm_DBAIRequests::shared_db()->error_upload_ai(key)) {
            // Reached when offline, or when error_upload_ai returns false. Being offline is tested
            // first, so that call is then skipped and the request is dropped at once. If the call
            // returns true, the request is kept and no handler runs.
            wm_DBAIRequests::shared_db()->real_delete_ai(key);
            if (ai.ai_err)
                ai.ai_err(key);
        }
        // Lowered once for all outcomes, and only after the store was updated; earlier, a pass
        // could pick the same key and send it a second time.
        --m_syncing_ai;
    });
}
