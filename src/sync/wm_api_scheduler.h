#pragma once

#include "sync/wm_sync_notifications.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;
class QTimer;
class wm_DBSync;
class wm_SheetVersionList;

// What the scheduler asks of its surroundings: the clock, the random draws
// of its intervals, the pauses of its jobs, and the interface state of the
// shell (current group and sheet, the last sync error). The standard set uses
// the system clock and answers "nothing selected"; the shell installs its
// registry's answers, tests install a fake clock.
struct wm_APISchedulerEnv
{
    // Seconds since 1970.
    std::function<double()> now;
    // A uniform draw from lo..hi, both included.
    std::function<qint64(qint64 lo, qint64 hi)> random;
    // A pause inside a job (retries of attachment uploads).
    std::function<void(double seconds)> sleep;
    // The id of the single selected group or virtual entry, or "".
    std::function<QString()> cur_group;
    // The guid of the sheet bound to the main editor, or "".
    std::function<QString()> cur_sheet;
    // That sheet's content when it was bound, and the attachment keys added since.
    std::function<QString()> cur_sheet_init_content;
    std::function<QStringList()> cur_sheet_newly_added_attachments;
    // Records whether the last reporting sync job failed (GUI thread).
    std::function<void(bool)> set_api_last_err;

    static wm_APISchedulerEnv standard();
};

// The sync scheduler. Other subsystems never talk to the server for sync:
// they raise a flag (set_need_…) and return at once. A 1.0 s tick on the GUI
// thread, while a user is signed in, runs five checks in a fixed order —
// keep-alive, AI requests, sheet contents, attachments, folders and sheets —
// each of which starts its own network work only when its interval has passed
// or a flag asks for it, and returns at once while its previous job is in
// flight. Jobs run on the scheduler's own thread pool; request completions on
// the network layer's. Results go back through the store and the library
// model and are announced by notifications on the main queue.
// The tick itself never reads the store: its checks do, and a store busy with
// a long write (an import's sheets) would hold the window for as long. The
// tick looks at the server's reach and reads the interface's selection on the
// GUI thread, then hands the checks, in their order, to a pass on the pool.
// One pass runs at a time; a tick that comes while one is out has the pass
// run the checks once more when it ends, so no check is left out.
// Counters and flags are atomic (they change on the GUI thread, in passes, in
// jobs and in completions); the checks themselves never run two at once (the
// pass, the next download pass and the drain at quit take turns); the set of
// attachment keys waiting for a check is guarded by a mutex. Nothing is
// marked synced before the server confirmed it.
class wm_APIScheduler : public QObject
{
    Q_OBJECT

public:
    static wm_APIScheduler *shared_scheduler();

    explicit wm_APIScheduler(wm_APISchedulerEnv env = wm_APISchedulerEnv::standard(), QObject *parent = nullptr);
    ~wm_APIScheduler() override;

    // Replaces the surroundings (the shell's registry, a test's clock).
    void set_env(wm_APISchedulerEnv env);
    const wm_APISchedulerEnv &env() const { return m_env; }

    // Starts the repeating 1.0 s tick (the application at launch).
    void start();
    bool is_started() const;

    // Sets the fields to their start values; the persisted flags are read
    // back from the info table.
    void reset();
    // One tick (GUI thread): returns at once; the checks follow on the pool.
    void check_tasks();

    // ---- flags other subsystems raise
    void set_need_sync_groups_and_sheets();
    void set_need_sync_single_sheet();
    void set_need_sync_empty_trash();
    void set_need_upload_username();
    void set_need_upload_avatar();
    void set_need_upload_settings();
    void set_need_sync_settings();
    void set_need_sync_username();
    // Queues the image keys of the Markdown text for the upload check.
    void set_need_check_attachments_upload(const QString &markdown);
    void set_can_check_attachments_deletion();
    // Postpones the attachment-deletion check by a week (sign-in success).
    void init_check_attachment_deletion();
    // YES when a deletion check may run and none is running; checking
    // receives whether one is running, recent_done NO.
    bool can_check_attachment_deletion(bool *checking, bool *recent_done) const;
    void reset_space_full();
    void reset_upload_limited();
    void reset_ai_limited();
    // The drain at quit: no new work but the uploads of edited sheets, repeated
    // until none is left, a try could not reach the server, or 20 s have
    // passed; then complete_block on a pool thread.
    void set_should_terminate(std::function<void()> complete_block);
    // The end of the process (the shared scheduler, as the application object
    // goes): no tick, no new job, the requests in flight cancelled, and back
    // only when every job has finished. GUI thread.
    void shut_down();

    // ---- the five checks (GUI thread; the content check also from the drain)
    void check_sync_alive();
    void check_ai_sync();
    void check_sheet_sync();
    void check_attachments_sync();
    void check_groups_and_sheets_sync();
    void do_download_attachment(const QString &key);
    void do_check_attachments_upload();
    void do_check_attachments_deletion();

    // ---- state, for the interface and for tests
    qint64 online_clients() const { return m_online_clients.load(); }
    qint64 sync_alive_interval() const { return m_sync_alive_interval.load(); }
    bool space_full() const { return m_space_full.load(); }
    double upload_limited() const { return m_upload_limited.load(); }
    bool ai_limited() const { return m_ai_limited.load(); }
    bool need_sync_empty_trash() const { return m_need_sync_empty_trash.load(); }
    bool need_update_username() const { return m_need_update_username.load(); }
    bool need_update_avatar() const { return m_need_update_avatar.load(); }
    bool need_update_settings() const { return m_need_update_settings.load(); }
    bool need_sync_settings() const { return m_need_sync_settings.load(); }
    bool need_sync_username() const { return m_need_sync_username.load(); }
    qint64 token_seconds_left() const { return m_token_seconds_left.load(); }
    bool done_fullcheck() const { return m_done_fullcheck.load(); }
    bool should_terminate() const { return m_should_terminate.load(); }
    // Sheet uploads wait after a try that could not reach the server.
    bool uploads_waiting() const { return m_delay_upload.load(); }
    // The account requests, the folder and sheet listing and the attachments
    // wait after the server could not be reached: 30 s after the first
    // failure, each later wait twice the one before, up to five minutes. An
    // answer of the server to any request ends the wait, as does the network
    // coming back (network_came_back). The sheet uploads' own wait grows
    // with it.
    bool server_waiting() const { return now() < m_server_wait_until.load(); }
    double server_wait_seconds() const { return m_server_wait_step.load(); }
    // The system reports the network up again: what waits for the server
    // goes at the next tick.
    void network_came_back();
    bool terminated() const { return m_terminated.load(); }
    double last_sync_groups() const { return m_last_sync_groups.load(); }
    double last_sync_sheet() const { return m_last_sync_sheet.load(); }
    double last_check_attachments_deletion() const { return m_last_check_attachments_deletion.load(); }
    bool checking_attachments_deletion() const { return m_checking_attachments_deletion.load(); }
    QSet<QString> checking_attachments_upload_keys() const;
    // The last reporting job's failure flag, as also given to set_api_last_err.
    bool api_last_err() const { return m_api_last_err.load(); }
    // No job of any cycle or check is in flight.
    bool is_idle() const;
    // How many content-sync requests arrived since start (diagnostics).
    quint64 single_sheet_requests() const { return m_single_sheet_requests.load(); }
    // How many groups-and-sheets requests arrived since start (diagnostics).
    quint64 groups_and_sheets_requests() const { return m_groups_and_sheets_requests.load(); }
    // How many empty-trash requests arrived since start (diagnostics).
    quint64 empty_trash_requests() const { return m_empty_trash_requests.load(); }

private:
    double now() const { return m_env.now(); }
    void run_job(std::function<void()> job);
    // What the content check reads of the interface: the selected group and
    // the sheet in the editor, whose downloads come first. Read on the GUI
    // thread (the shell's registry belongs to it) and handed to the pass.
    struct Selection
    {
        QString group;
        QString sheet;
    };
    Selection selection() const;
    // The passes asked for by ticks, one after the other, until no tick came
    // during the last one (a pool job).
    void run_passes();
    // The five checks of a tick, in their order; waiting: the server could
    // not be reached and only the AI and content checks run.
    void run_checks(bool waiting, const Selection &selected);
    void check_sheet_sync(const Selection &selected);
    // On the GUI thread: records the failure flag and posts WM_SYNC_RESULT_UPDATED.
    void report_result(bool failed);
    void post_main(const QString &name, const QVariantMap &user_info = {});
    // What a sheet upload starts from: the store's count of local edits and
    // the network's count of replies, so a failed try can wait for news.
    struct UploadStart
    {
        quint64 edits = 0;
        quint64 replies = 0;
    };
    static UploadStart upload_start();
    // A sheet upload failed for want of the server (time-out, no connection):
    // sheet uploads (new sheets and edited texts) wait 30 s, or until an
    // edit is saved or the server answers anything, whichever comes first,
    // as attachment downloads do; trying at every tick would pack and send
    // the same text each second.
    void delay_uploads(const UploadStart &start);
    // At every tick: once the wait is over, the cycles run at once.
    void end_upload_wait_when_over();
    // At every tick: starts, grows or ends the wait for the server from what
    // the server client's exchanges found since the last tick.
    void update_server_wait();
    // Asks the system to report the network coming back (once, at the
    // first wait: loading its backend costs time a start need not spend).
    void watch_network();

    // cycles' jobs
    // The first sheet whose edited text waits for upload (empty: none).
    QVariantMap sheet_to_upload();
    void sheet_upload_job(const QVariantMap &sheet, UploadStart start);
    // Downloads the sheets' contents, a bounded number of requests in flight,
    // and stores them in slices of one transaction each.
    struct DownloadBatch;
    void download_contents(const QStringList &guids);
    // Asks for the batch's next sheet (take_next); when nothing is left to
    // ask for and no answer is out, ends the batch.
    void download_next(const std::shared_ptr<DownloadBatch> &batch, bool take_next);
    // The next content pass, at once, after a full batch ended (GUI thread).
    void continue_downloads();
    // stored runs once the sheets are in the store (at once when none are).
    void store_downloads(QList<QVariantMap> fetched, const QStringList &gone, std::function<void()> stored = {});
    void new_sheet_job(const QVariantMap &sheet, UploadStart start);
    void attachment_upload_job(const QString &key);
    void ai_send_job(const QString &key, const QVariantMap &request);
    void apply_settings(const QVariantMap &settings);
    QVariantMap settings_to_upload() const;

    wm_APISchedulerEnv m_env;
    QTimer *m_timer = nullptr;
    // The tick's pass: whether one is out, whether a tick came meanwhile, and
    // what the last tick saw.
    std::mutex m_pass_lock;
    bool m_pass_running = false;
    bool m_pass_again = false;
    bool m_pass_waiting = false;
    Selection m_pass_selection;
    // Held while checks run on the pool: a check tests its "in flight"
    // counter and then raises it, which two at once would both pass.
    std::mutex m_checks_lock;
    std::unique_ptr<QThreadPool> m_pool;
    // The local sheet list of the listings, kept between them.
    std::unique_ptr<wm_SheetVersionList> m_sheet_versions;
    std::atomic<bool> m_api_last_err{false};
    std::atomic<quint64> m_single_sheet_requests{0};
    std::atomic<quint64> m_groups_and_sheets_requests{0};
    std::atomic<quint64> m_empty_trash_requests{0};
    std::atomic<int> m_background_jobs{0};

    std::atomic<double> m_last_sync_sheet{0};
    std::atomic<bool> m_last_sync_sheet_no_need{false};
    std::atomic<bool> m_last_sync_sheet_err{false};
    std::atomic<qint64> m_last_sync_sheet_err_wait{0};
    std::atomic<qint64> m_syncing_sheet_content{0};
    std::atomic<double> m_last_sync_groups{0};
    std::atomic<qint64> m_syncing_groups_and_sheets{0};
    std::atomic<bool> m_need_sync_empty_trash{false};
    std::atomic<bool> m_force_sync_sheet_content{false};
    // The edited sheet last read for upload, with the store's write
    // generation then: while the sheets table saw no write since, a retry
    // sends it without reading (and comparing) its whole text again.
    std::mutex m_upload_lock;
    QVariantMap m_upload_sheet;
    quint64 m_upload_generation = 0;
    std::weak_ptr<wm_DBSync> m_upload_db;
    std::atomic<bool> m_delay_upload{false};
    std::atomic<double> m_delay_upload_since{0};
    std::atomic<quint64> m_delay_upload_edits{0};
    std::atomic<quint64> m_delay_upload_replies{0};
    std::atomic<double> m_delay_upload_for{30};
    std::atomic<double> m_server_wait_until{0};
    std::atomic<double> m_server_wait_step{30};
    quint64 m_seen_unreachable = 0; // GUI thread
    quint64 m_seen_answers = 0;
    bool m_watching_network = false;
    std::atomic<double> m_last_sync_settings{0};
    std::atomic<double> m_last_sync_alive{0};
    std::atomic<double> m_last_sync_username{0};
    std::atomic<double> m_last_check_notice{0};
    std::atomic<bool> m_syncing_username{false};
    std::atomic<bool> m_need_sync_username{false};
    std::atomic<bool> m_updating_username{false};
    std::atomic<bool> m_need_update_username{false};
    std::atomic<bool> m_updating_avatar{false};
    std::atomic<bool> m_need_update_avatar{false};
    std::atomic<bool> m_updating_settings{false};
    std::atomic<bool> m_need_update_settings{false};
    std::atomic<bool> m_syncing_settings{false};
    std::atomic<bool> m_need_sync_settings{false};
    std::atomic<qint64> m_online_clients{0};
    std::atomic<qint64> m_sync_alive_interval{240};
    std::atomic<qint64> m_syncing_attachments{0};
    std::atomic<double> m_last_sync_attachments{0};
    std::atomic<bool> m_space_full{false};
    std::atomic<double> m_upload_limited{0};
    std::atomic<bool> m_delay_download_attachment{false};
    std::atomic<bool> m_can_check_attachments_deletion{false};
    std::atomic<double> m_last_check_attachments_deletion{0};
    std::atomic<bool> m_checking_attachments_deletion{false};
    mutable std::mutex m_keys_lock;
    QSet<QString> m_checking_attachments_upload_keys;
    std::atomic<qint64> m_syncing_ai{0};
    std::atomic<bool> m_ai_limited{false};
    std::atomic<qint64> m_token_seconds_left{0};
    std::atomic<double> m_last_sync_token_seconds{0};
    // One token validity or refresh request at a time.
    std::atomic<bool> m_syncing_token{false};
    // A paused upload (space full, upload limited) was reported; cleared when
    // uploads run again, so the notice is posted once per pause.
    std::atomic<bool> m_upload_pause_reported{false};
    std::atomic<bool> m_done_fullcheck{false};
    std::atomic<bool> m_should_terminate{false};
    std::atomic<bool> m_terminated{false};
};
