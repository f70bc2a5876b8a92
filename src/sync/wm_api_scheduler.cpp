// The scheduler's frame: creation, the tick, the flags other subsystems raise,
// the reset at sign-out and the drain at quit. The cycles live in
// wm_api_scheduler_<cycle>.cpp.
#include "sync/wm_api_scheduler.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_db_info.h"
#include "sync/wm_network.h"
#include "sync/wm_server_reach.h"
#include "sync/wm_sheet_version_list.h"
#include "sync/wm_sync_wait.h"
#include "sync/wm_user_mgr.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkInformation>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace {

// The first wait for a server that could not be reached, and the longest.
constexpr double kFirstServerWait = 30;
constexpr double kLastServerWait = 300;

} // namespace

wm_APISchedulerEnv wm_APISchedulerEnv::standard()
{
    wm_APISchedulerEnv env;
    env.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    env.random = [](qint64 lo, qint64 hi) { return lo + qint64(QRandomGenerator::global()->bounded(hi - lo + 1)); };
    env.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    env.cur_group = [] { return QString(); };
    env.cur_sheet = [] { return QString(); };
    env.cur_sheet_init_content = [] { return QString(); };
    env.cur_sheet_newly_added_attachments = [] { return QStringList(); };
    env.set_api_last_err = [](bool) {};
    return env;
}

wm_APIScheduler *wm_APIScheduler::shared_scheduler()
{
    static wm_APIScheduler *scheduler = [] {
        auto *s = new wm_APIScheduler();
        // Its jobs and their requests end while the application object and
        // the network stack still stand; a job left running into static
        // destruction crashes a process that quit mid-sync.
        // Post routines run last added first, and the network's waits for
        // its completions, some of which wait between tries until the
        // scheduler stops (an attachment part that failed offline, up to
        // ten seconds): the network is made first so that the scheduler's
        // routine, added after it, tells them before the network waits.
        wm_Network::shared_network();
        qAddPostRoutine([] { shared_scheduler()->shut_down(); });
        return s;
    }();
    return scheduler;
}

void wm_APIScheduler::shut_down()
{
    m_should_terminate = true;
    m_terminated = true;
    if (m_timer)
        m_timer->stop();
    // Cancelling the requests in flight releases the jobs waiting for them;
    // a job's later request is refused at once.
    wm_Network::shut_down_shared();
    wm_wait_for_pool_on_gui_thread(m_pool.get());
    wm_Network::shut_down_shared();
}

wm_APIScheduler::wm_APIScheduler(wm_APISchedulerEnv env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_pool(std::make_unique<QThreadPool>()),
      m_sheet_versions(std::make_unique<wm_SheetVersionList>())
{
    // Jobs may wait for their requests (attachment parts, deletions), so the
    // pool has room for every cycle's jobs at once.
    m_pool->setMaxThreadCount(16);
    reset();
}

wm_APIScheduler::~wm_APIScheduler()
{
    m_should_terminate = true;
    m_terminated = true;
    if (m_timer)
        m_timer->stop();
    m_pool->waitForDone();
}

void wm_APIScheduler::set_env(wm_APISchedulerEnv env)
{
    const wm_APISchedulerEnv standard = wm_APISchedulerEnv::standard();
    // Entries left empty keep the standard behaviour.
    if (!env.now)
        env.now = standard.now;
    if (!env.random)
        env.random = standard.random;
    if (!env.sleep)
        env.sleep = standard.sleep;
    if (!env.cur_group)
        env.cur_group = standard.cur_group;
    if (!env.cur_sheet)
        env.cur_sheet = standard.cur_sheet;
    if (!env.cur_sheet_init_content)
        env.cur_sheet_init_content = standard.cur_sheet_init_content;
    if (!env.cur_sheet_newly_added_attachments)
        env.cur_sheet_newly_added_attachments = standard.cur_sheet_newly_added_attachments;
    if (!env.set_api_last_err)
        env.set_api_last_err = standard.set_api_last_err;
    // The tick's checks call the surroundings on the pool (the shell
    // installs them again at each start, while the tick runs): they change
    // between two passes, never under one.
    std::lock_guard<std::mutex> guard(m_checks_lock);
    m_env = std::move(env);
}

void wm_APIScheduler::start()
{
    auto begin = [this] {
        if (m_timer || m_should_terminate)
            return;
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &QTimer::timeout, this, &wm_APIScheduler::check_tasks);
        m_timer->start();
    };
    if (wm_Dispatch::is_main_thread())
        begin();
    else
        wm_Dispatch::main_async(begin);
}

bool wm_APIScheduler::is_started() const
{
    return m_timer && m_timer->isActive();
}

void wm_APIScheduler::reset()
{
    const auto db = wm_DBInfo::shared_db();
    m_last_sync_sheet = 0;
    m_last_sync_sheet_no_need = false;
    m_last_sync_sheet_err = false;
    m_last_sync_sheet_err_wait = 0;
    m_last_sync_groups = 0;
    m_last_sync_alive = 0;
    m_last_sync_token_seconds = 0;
    m_syncing_groups_and_sheets = 0;
    m_syncing_sheet_content = 0;
    m_online_clients = 0;
    m_done_fullcheck = false;
    m_space_full = false;
    m_delay_download_attachment = false;
    m_syncing_ai = 0;
    m_ai_limited = false;
    m_last_sync_settings = 0;
    m_updating_settings = false;
    m_syncing_settings = false;
    m_need_sync_settings = false;
    m_syncing_attachments = 0;
    m_can_check_attachments_deletion = false;
    m_upload_pause_reported = false;
    m_delay_upload = false;
    m_delay_upload_for = kFirstServerWait;
    m_server_wait_until = 0;
    m_server_wait_step = kFirstServerWait;
    m_seen_unreachable = wm_ServerReach::shared_reach()->unreachable_count();
    m_seen_answers = wm_ServerReach::shared_reach()->answer_count();
    {
        std::lock_guard<std::mutex> guard(m_upload_lock);
        m_upload_sheet.clear();
    }
    // The first keep-alive check asks for notices at once.
    m_last_check_notice = now() - 86400 - 10;
    m_sync_alive_interval = 240;
    m_need_sync_empty_trash = wm_DBCore::flag_value(db->load_info(QStringLiteral("sync_empty_trash")));
    m_need_update_username = wm_DBCore::flag_value(db->load_info(QStringLiteral("sync_username")));
    m_need_update_avatar = wm_DBCore::flag_value(db->load_info(QStringLiteral("sync_avatar")));
    m_need_update_settings = wm_DBCore::flag_value(db->load_info(QStringLiteral("sync_settings")));
    m_token_seconds_left = wm_DBCore::int_value(db->load_info(QStringLiteral("token_seconds")));
    m_upload_limited = db->load_info(QStringLiteral("upload_limited")).toDouble();
    m_last_check_attachments_deletion = db->load_info(QStringLiteral("check_attachment_deletion")).toDouble();
    std::lock_guard<std::mutex> guard(m_keys_lock);
    m_checking_attachments_upload_keys.clear();
}

void wm_APIScheduler::check_tasks()
{
    if (!wm_UserMgr::shared_mgr()->signed_in())
        return;
    update_server_wait();
    end_upload_wait_when_over();
    // Offline, every check below would ask again at every tick (hundreds of
    // connection attempts a minute, each logged): they wait for the server.
    // An AI request is the user's own and fails at once with its notice;
    // sheet uploads keep their own wait, which an edit ends.
    const bool waiting = server_waiting();
    const Selection selected = selection();
    {
        std::lock_guard<std::mutex> guard(m_pass_lock);
        m_pass_waiting = waiting;
        m_pass_selection = selected;
        if (m_pass_running) {
            m_pass_again = true;
            return;
        }
        m_pass_running = true;
    }
    // Counted before the pass starts, so the scheduler never looks idle
    // between the tick and the jobs its checks start.
    ++m_background_jobs;
    run_job([this] {
        run_passes();
        --m_background_jobs;
    });
}

wm_APIScheduler::Selection wm_APIScheduler::selection() const
{
    return {m_env.cur_group(), m_env.cur_sheet()};
}

void wm_APIScheduler::run_passes()
{
    std::unique_lock<std::mutex> pass(m_pass_lock);
    do {
        m_pass_again = false;
        const bool waiting = m_pass_waiting;
        const Selection selected = m_pass_selection;
        pass.unlock();
        run_checks(waiting, selected);
        pass.lock();
    } while (m_pass_again);
    m_pass_running = false;
}

void wm_APIScheduler::run_checks(bool waiting, const Selection &selected)
{
    std::lock_guard<std::mutex> guard(m_checks_lock);
    // The user may have signed out since the tick.
    if (!wm_UserMgr::shared_mgr()->signed_in())
        return;
    if (!waiting)
        check_sync_alive();
    check_ai_sync();
    check_sheet_sync(selected);
    if (!waiting) {
        check_attachments_sync();
        check_groups_and_sheets_sync();
    }
}

void wm_APIScheduler::update_server_wait()
{
    const wm_ServerReach *reach = wm_ServerReach::shared_reach();
    const quint64 unreachable = reach->unreachable_count();
    const quint64 answers = reach->answer_count();
    if (answers != m_seen_answers) {
        // The server answered something since the last tick: it is there.
        m_server_wait_until = 0;
        m_server_wait_step = kFirstServerWait;
    } else if (unreachable != m_seen_unreachable && now() >= m_server_wait_until.load()) {
        // Failures of requests sent after the last wait ended: wait longer.
        // Those of the same burst (several requests go out at one tick)
        // count once.
        const double step = m_server_wait_step.load();
        m_server_wait_until = now() + step;
        m_server_wait_step = std::min(step * 2, kLastServerWait);
        watch_network();
    }
    m_seen_unreachable = unreachable;
    m_seen_answers = answers;
}

void wm_APIScheduler::watch_network()
{
    if (m_watching_network)
        return;
    m_watching_network = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
                if (r == QNetworkInformation::Reachability::Online)
                    network_came_back();
            });
}

void wm_APIScheduler::network_came_back()
{
    // Failures not yet looked at happened without the network: they must
    // not start a wait at the next tick.
    m_seen_unreachable = wm_ServerReach::shared_reach()->unreachable_count();
    m_server_wait_until = 0;
    m_server_wait_step = kFirstServerWait;
    m_delay_upload_since = 0;
}

void wm_APIScheduler::run_job(std::function<void()> job)
{
    m_pool->start(std::move(job));
}

void wm_APIScheduler::report_result(bool failed)
{
    m_api_last_err = failed;
    wm_Dispatch::main_async([this, failed] {
        m_env.set_api_last_err(failed);
        wm_NotificationCenter::shared_center()->post(WM_SYNC_RESULT_UPDATED);
    });
}

void wm_APIScheduler::post_main(const QString &name, const QVariantMap &user_info)
{
    wm_NotificationCenter::shared_center()->post_async(name, nullptr, user_info);
}

wm_APIScheduler::UploadStart wm_APIScheduler::upload_start()
{
    return {wm_DBCore::shared_db()->local_edits(), wm_Network::shared_network()->replies()};
}

void wm_APIScheduler::delay_uploads(const UploadStart &start)
{
    m_delay_upload_edits = start.edits;
    m_delay_upload_replies = start.replies;
    m_delay_upload_since = now();
    m_delay_upload_for = m_server_wait_step.load();
    m_delay_upload = true;
}

void wm_APIScheduler::end_upload_wait_when_over()
{
    if (!m_delay_upload.load())
        return;
    const UploadStart current = upload_start();
    if (now() - m_delay_upload_since.load() < m_delay_upload_for.load() && current.edits == m_delay_upload_edits.load() &&
        current.replies == m_delay_upload_replies.load())
        return;
    m_delay_upload = false;
    // What waited goes at this tick, whatever the cycles' intervals.
    m_last_sync_groups = 0;
    m_last_sync_sheet = 0;
    m_last_sync_sheet_no_need = false;
}

bool wm_APIScheduler::is_idle() const
{
    return m_syncing_sheet_content.load() == 0 && m_syncing_groups_and_sheets.load() == 0 &&
           m_syncing_attachments.load() == 0 && m_syncing_ai.load() == 0 && !m_syncing_username.load() &&
           !m_updating_username.load() && !m_updating_avatar.load() && !m_updating_settings.load() &&
           !m_syncing_settings.load() && !m_syncing_token.load() && m_background_jobs.load() == 0;
}

QSet<QString> wm_APIScheduler::checking_attachments_upload_keys() const
{
    std::lock_guard<std::mutex> guard(m_keys_lock);
    return m_checking_attachments_upload_keys;
}

// ---------------------------------------------------------------- flags

namespace {

// A flag that survives restarts: stored first, then raised.
void persist_flag(std::atomic<bool> &flag, const char *key)
{
    wm_DBInfo::shared_db()->save_info(QStringLiteral("1"), QLatin1String(key));
    flag = true;
}

} // namespace

void wm_APIScheduler::set_need_sync_groups_and_sheets()
{
    ++m_groups_and_sheets_requests;
    m_last_sync_groups = 0;
}

void wm_APIScheduler::set_need_sync_single_sheet()
{
    ++m_single_sheet_requests;
    m_last_sync_groups = 0;
    m_last_sync_sheet = 0;
    m_last_sync_sheet_no_need = false;
}

void wm_APIScheduler::set_need_sync_empty_trash()
{
    ++m_empty_trash_requests;
    persist_flag(m_need_sync_empty_trash, "sync_empty_trash");
}

void wm_APIScheduler::set_need_upload_username()
{
    persist_flag(m_need_update_username, "sync_username");
}

void wm_APIScheduler::set_need_upload_avatar()
{
    persist_flag(m_need_update_avatar, "sync_avatar");
}

void wm_APIScheduler::set_need_upload_settings()
{
    persist_flag(m_need_update_settings, "sync_settings");
}

void wm_APIScheduler::set_need_sync_settings()
{
    m_need_sync_settings = true;
}

void wm_APIScheduler::set_need_sync_username()
{
    m_need_sync_username = true;
}

void wm_APIScheduler::reset_space_full()
{
    m_space_full = false;
}

void wm_APIScheduler::reset_upload_limited()
{
    m_upload_limited = 0;
    wm_DBInfo::shared_db()->save_info(QStringLiteral("0"), QStringLiteral("upload_limited"));
}

void wm_APIScheduler::reset_ai_limited()
{
    wm_DBAIRequests::shared_db()->reset_ai_limited();
    m_ai_limited = false;
}

// ---------------------------------------------------------------- the drain

void wm_APIScheduler::set_should_terminate(std::function<void()> complete_block)
{
    m_should_terminate = true;
    m_last_sync_sheet = 0;
    auto stop_timer = [this] {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    };
    if (wm_Dispatch::is_main_thread())
        stop_timer();
    else
        wm_Dispatch::main_async(stop_timer);
    run_job([this, complete_block = std::move(complete_block)] {
        const double start = now();
        const quint64 unreachable_before = wm_ServerReach::shared_reach()->unreachable_count();
        while (!m_terminated.load()) {
            {
                // The drain only uploads: no selection is read.
                std::lock_guard<std::mutex> guard(m_checks_lock);
                check_sheet_sync(Selection{});
            }
            m_env.sleep(0.1);
            if (now() - start >= 20)
                break;
            // A server that takes connections and drops them (a proxy, a
            // portal, a server going down) passes the reach test at quit;
            // each try failed at once and the next went a second later, so
            // the quit took the whole 20 s. The edit waits for the next start.
            if (wm_ServerReach::shared_reach()->unreachable_count() != unreachable_before &&
                m_syncing_sheet_content.load() == 0)
                break;
        }
        if (complete_block)
            complete_block();
    });
}
