// The folders-and-sheets cycle and the sheet-content cycle.
#include "sync/wm_api_scheduler.h"

#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "store/wm_md5.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_caller_reply.h"
#include "sync/wm_sheet_version_list.h"
#include "sync/wm_user_mgr.h"

using namespace wm_api_reply;

namespace {

// A first sync downloads thousands of texts. A pass takes a batch of them
// and keeps up to six requests in flight (the connections the network layer
// opens to one host); a pass per three sheets spent more on its own
// bookkeeping (the list of what waits, a transaction and a GUI pass for each
// sheet) than on the requests. Each request goes out as soon as the one
// before it has arrived, before that one's container is opened (a key
// derived for each, on the completion threads). The store takes the texts in
// slices, one transaction each, and the batch ends once they are stored.
// Profiled against bare fetches: a batch of 64 spent as long draining its
// last requests and its last store as on the rest; 256 still let the sheet
// the user opens meanwhile come first within a fraction of a second.
constexpr qsizetype k_download_batch = 256;
constexpr int k_downloads_in_flight = 6;
constexpr qsizetype k_download_slice = 64;

const QString kLocalId = QStringLiteral("local_id");

wm_APICaller *caller()
{
    return wm_APICaller::shared_caller();
}

wm_Sheets *sheets()
{
    return wm_Sheets::shared_sheets();
}

void reload_sheet_list()
{
    wm_Dispatch::main_async([] { sheets()->reload_sheets_with_select(QString()); });
}

// Every folder change answers with the server's whole list. What it changed
// in the store reaches the tree too: a later listing that finds the store
// already current changes nothing and rebuilds nothing, so the tree would
// keep, say, a group the server now holds locked unlocked, its sheets shown.
// Only what the tree shows counts (an upload's answer mostly changes the
// rows' sync state): a rebuild takes the rows from under a click.
wm_Rows shown_groups()
{
    return wm_DBGroups::shared_db()->query_sql(
        QStringLiteral("SELECT guid, parent_folder, original_parent, title, icon, rank, sort_type, locked "
                       "FROM groups ORDER BY guid"));
}

void take_groups(const QVariantList &list, const std::optional<QVariantList> &sent = std::nullopt)
{
    const wm_Rows before = shown_groups();
    if (wm_DBSync::shared_db()->sync_groups(list, sent) && shown_groups() != before)
        wm_Groups::shared_groups()->reload_groups();
}

// A confirmed upload of a sheet's content. The row is marked in sync only
// when its stored text is still the one sent: an edit made during the upload
// stays marked for the next one.
void take_upload_reply(const QVariantMap &sent, const QVariantMap &reply)
{
    const QString guid = sent.value(kLocalId).toString();
    const QString md5 = wm_MD5::md5(sent.value(QStringLiteral("content")).toString());
    bool refresh = false;
    if (wm_DBSync::shared_db()->sync_sheet_content(reply, md5, &refresh))
        sheets()->sheet_version_updated(guid, int_value(reply.value(QStringLiteral("content_usn"))));
    if (refresh)
        reload_sheet_list();
}

QStringList texts(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out.append(v.toString());
    return out;
}

} // namespace

// ---------------------------------------------------------------- folders and sheets

void wm_APIScheduler::check_groups_and_sheets_sync()
{
    if (m_syncing_groups_and_sheets.load() > 0 || m_should_terminate.load() || m_terminated.load())
        return;
    double interval;
    const qint64 r = m_env.random(0, 4);
    if (m_online_clients.load() < 2)
        interval = 180 + r;
    else
        interval = 10 + m_env.random(0, 2);
    if (m_need_sync_empty_trash.load())
        interval = 0;
    if (now() - m_last_sync_groups.load() < interval)
        return;

    const auto store = wm_DBSync::shared_db();
    auto start = [this](std::function<void()> job) {
        ++m_syncing_groups_and_sheets;
        run_job(std::move(job));
    };
    auto done = [this](bool failed, bool report) {
        --m_syncing_groups_and_sheets;
        if (report)
            report_result(failed);
    };

    // 1. New folders, one per pass.
    const QVariantList new_groups = store->family<wm_DBGroups>().get_need_sync_new_groups();
    if (!new_groups.isEmpty()) {
        const QVariantMap group = new_groups.first().toMap();
        start([=, this] {
            caller()->new_directory(group, [=, this](bool ok, const QVariantList &list) {
                if (ok)
                    take_groups(list, QVariantList{group});
                done(!ok, false);
            });
        });
        return;
    }

    // 2. New sheets with their content, one per pass. While uploads wait
    // after a try that could not reach the server, the pass goes on without
    // them: the steps below (the listing at the end) ask the server whether
    // it answers again, which ends the wait.
    if (!m_delay_upload.load()) {
        store->reset_uploading_sheets();
        const UploadStart upload = upload_start();
        const std::optional<QVariantList> new_sheets = store->get_unsynced_new_sheets();
        if (new_sheets && !new_sheets->isEmpty()) {
            wm_NotificationCenter::shared_center()->post(WM_UPLOADING_START_NOTIFICATION);
            const QVariantMap sheet = new_sheets->first().toMap();
            start([=, this] { new_sheet_job(sheet, upload); });
            return;
        }
    }
    wm_NotificationCenter::shared_center()->post(WM_UPLOADING_END_NOTIFICATION);

    // 3. Deleted sheets.
    if (const auto deleted = store->get_unsynced_deleted_sheets(); deleted && !deleted->isEmpty()) {
        const QStringList guids = *deleted;
        start([=, this] {
            caller()->delete_sheets(guids, [=, this](bool ok) {
                if (ok)
                    wm_DBSheets::shared_db()->real_delete_sheets(guids);
                done(!ok, false);
            });
        });
        return;
    }

    // 4. Changed folders.
    const QVariantList changed_groups = store->family<wm_DBGroups>().get_need_sync_updated_groups();
    if (!changed_groups.isEmpty()) {
        start([=, this] {
            caller()->batch_update_directories(
                changed_groups, [=, this](bool ok, bool conflict, const std::optional<QVariantList> &list) {
                    if (list)
                        take_groups(*list, changed_groups);
                    if (conflict)
                        m_last_sync_groups = 0;
                    done(!ok, false);
                });
        });
        return;
    }

    // 5. Deleted folders.
    const QStringList deleted_groups = store->family<wm_DBGroups>().get_need_sync_deleted_groups();
    if (!deleted_groups.isEmpty()) {
        start([=, this] {
            caller()->delete_groups(deleted_groups, [=, this](bool ok, const QVariantList &list) {
                if (ok) {
                    wm_DBGroups::shared_db()->real_delete_groups_for_empty_trash(false);
                    take_groups(list);
                }
                done(!ok, false);
            });
        });
        return;
    }

    // 6. Changed sheets' metadata, in one batch.
    if (const auto changed = store->get_unsynced_updated_sheets(); changed && !changed->isEmpty()) {
        const QVariantList sent = *changed;
        start([=, this] {
            caller()->batch_update_sheets(sent, [=, this](bool ok, const QVariantMap &reply) {
                if (ok) {
                    const QVariantList errors = reply.value(QStringLiteral("error_arr")).toList();
                    const QVariantList accepted = reply.value(QStringLiteral("success_arr")).toList();
                    if (!errors.isEmpty()) {
                        sheets()->reset_sheets(texts(errors));
                        set_need_sync_groups_and_sheets();
                    }
                    if (!accepted.isEmpty())
                        sheets()->set_sheets_version(accepted);
                    if (errors.isEmpty() && accepted.isEmpty()) {
                        // The server knows none of them: they are created anew.
                        for (const QVariant &s : sent)
                            wm_DBSheets::shared_db()->make_sheets_as_newly_created(
                                s.toMap().value(kLocalId).toString());
                    }
                }
                done(!ok, true);
            });
        });
        return;
    }

    // 7. A sheet to fetch again in full.
    if (const auto reset = store->get_reset_sheet(); reset && !reset->isEmpty()) {
        const QString guid = *reset;
        start([=, this] {
            caller()->get_sheet(guid, true, [=, this](bool ok, const std::optional<QVariantMap> &sheet) {
                if (ok && sheet)
                    sheets()->set_sheet(*sheet);
                else if (ok)
                    wm_DBSheets::shared_db()->real_delete_sheets({guid});
                done(!ok, false);
            });
        });
        return;
    }

    // 8. The emptied trash.
    if (m_need_sync_empty_trash.load()) {
        start([=, this] {
            caller()->empty_trash([=, this](bool ok, const QVariantList &list) {
                if (ok) {
                    wm_DBGroups::shared_db()->real_delete_groups_for_empty_trash(true);
                    m_need_sync_empty_trash = false;
                    wm_DBInfo::shared_db()->save_info(QStringLiteral("0"),
                                                      QStringLiteral("sync_empty_trash"));
                    take_groups(list);
                }
                done(!ok, false);
            });
        });
        return;
    }

    // 9. Nothing to send: the server's folders, then its sheets.
    start([=, this] {
        caller()->get_directory([=, this](bool ok, const QVariantList &groups) {
            m_last_sync_groups = now();
            if (!ok) {
                m_last_sync_groups = 0;
                done(true, true);
                return;
            }
            // The tree merges on its own queue; it reads its unlocked set on the GUI thread.
            wm_Dispatch::main_async([groups] { wm_Groups::shared_groups()->set_groups(groups); });
            if (m_syncing_sheet_content.load() == 0) {
                ++m_syncing_groups_and_sheets;
                if (!m_done_fullcheck.load()) {
                    caller()->get_sheets(QVariantList(), [=, this](bool sheets_ok, const QVariantMap &reply) {
                        if (sheets_ok)
                            sheets()->set_sheets_for_fullcheck(reply.value(QStringLiteral("article")).toList(),
                                                               reply.value(QStringLiteral("delete")).toList());
                        m_done_fullcheck = true;
                        set_need_sync_groups_and_sheets();
                        done(!sheets_ok, !sheets_ok);
                    });
                } else {
                    const wm_SheetVersionList::Listing local =
                        m_sheet_versions->listing(wm_DBSheets::shared_db());
                    caller()->get_sheets_of_listing(local.count, local.json, local.gzip,
                                                    [=, this](bool sheets_ok, const QVariantMap &reply) {
                                                        ++m_background_jobs;
                                                        run_job([=, this] {
                                                            if (sheets_ok)
                                                                sheets()->set_sheets(
                                                                    reply.value(QStringLiteral("article")).toList(),
                                                                    reply.value(QStringLiteral("delete")).toList());
                                                            if (sheets_ok &&
                                                                !wm_DBSheets::shared_db()
                                                                     ->has_unsynced_need_content())
                                                                wm_Dispatch::main_async(
                                                                    [this] { set_can_check_attachments_deletion(); });
                                                            if (!sheets_ok)
                                                                report_result(true);
                                                            --m_background_jobs;
                                                        });
                                                        done(false, false);
                                                    });
                }
            }
            done(false, true);
        });
    });
}

void wm_APIScheduler::new_sheet_job(const QVariantMap &sheet, UploadStart start)
{
    const QString guid = sheet.value(kLocalId).toString();
    wm_DBSync::shared_db()->uploading_sheet(guid);
    caller()->new_sheet(
        sheet, [=, this](bool ok, bool conflict, bool too_big, const QVariantMap &reply, bool offline) {
            bool failed = false;
            if (ok) {
                wm_DBSync::shared_db()->uploading_sheet_succ(guid);
                take_upload_reply(sheet, reply);
            } else if (conflict) {
                // The server holds this guid with other text: the local text
                // becomes a copy of its own and the server's text comes down.
                wm_DBSync::shared_db()->uploading_sheet_failed(guid);
                wm_DBSync::shared_db()->process_conflict_for(guid);
                m_force_sync_sheet_content = true;
                reload_sheet_list();
            } else if (too_big) {
                wm_DBSync::shared_db()->uploading_sheet_failed(guid);
                wm_DBSync::shared_db()->sheet_toobig(guid);
                post_main(WM_SHEET_TOO_BIG, {{QStringLiteral("guid"), guid}});
            } else {
                wm_DBSync::shared_db()->uploading_sheet_failed(guid);
                failed = true;
                if (offline)
                    delay_uploads(start);
            }
            --m_syncing_groups_and_sheets;
            report_result(failed);
        });
}

// ---------------------------------------------------------------- sheet contents

void wm_APIScheduler::check_sheet_sync()
{
    check_sheet_sync(selection());
}

void wm_APIScheduler::check_sheet_sync(const Selection &selected)
{
    if ((m_syncing_sheet_content.load() > 0 && !m_force_sync_sheet_content.load()) || m_terminated.load())
        return;
    const qint64 r = m_env.random(0, 2);
    double interval = 60 + r;
    if (m_force_sync_sheet_content.exchange(false))
        interval = 0;
    if (m_should_terminate.load())
        interval = 0;
    const double t = now();
    const double since = t - m_last_sync_sheet.load();
    if (!(since >= 1.0 && !m_last_sync_sheet_no_need.load()) && since < interval)
        return;

    // After a try that could not reach the server, uploads wait (and with
    // them this pass, which would otherwise go on to downloads); the drain at
    // quit never waits.
    if (!m_should_terminate.load() && m_delay_upload.load())
        return;

    const auto store = wm_DBSync::shared_db();
    // Upload: one edited sheet per pass.
    const UploadStart upload = upload_start();
    if (const QVariantMap sheet = sheet_to_upload(); !sheet.isEmpty()) {
        ++m_syncing_sheet_content;
        m_last_sync_sheet = t;
        run_job([this, sheet, upload] { sheet_upload_job(sheet, upload); });
        return;
    }
    if (m_should_terminate.load()) {
        // Nothing left to upload while quitting: the drain ends.
        if (m_syncing_sheet_content.load() == 0)
            m_terminated = true;
        return;
    }
    m_last_sync_sheet_no_need = false;

    // Downloads wait for a server that could not be reached, as the listing does.
    if (server_waiting())
        return;

    // A failed download pauses downloads for eleven passes.
    if (m_last_sync_sheet_err.load()) {
        if (m_last_sync_sheet_err_wait++ >= 10) {
            m_last_sync_sheet_err = false;
            m_last_sync_sheet_err_wait = 0;
        }
        return;
    }

    // Download: the sheets whose server content is newer, a batch a pass.
    const QStringList wanted =
        store->get_unsynced_need_content_sheets(selected.group, selected.sheet, k_download_batch);
    if (!wanted.isEmpty()) {
        wm_NotificationCenter::shared_center()->post(WM_DOWNLOADING_START_NOTIFICATION);
        m_last_sync_sheet = t;
        download_contents(wanted);
        return;
    }
    if (store->family<wm_DBSheets>().get_sheets_count_of_group(QStringLiteral("2")) > 0)
        wm_NotificationCenter::shared_center()->post(WM_DOWNLOADING_END_NOTIFICATION);
    m_last_sync_sheet_no_need = true;
    m_last_sync_sheet = t;
}

void wm_APIScheduler::continue_downloads()
{
    if (m_should_terminate.load() || m_terminated.load() || !wm_UserMgr::shared_mgr()->signed_in())
        return;
    // The pass reads the store, which the batch just stored may still be
    // writing: it runs on the pool, as the tick's checks do.
    const Selection selected = selection();
    ++m_background_jobs;
    run_job([this, selected] {
        {
            std::lock_guard<std::mutex> guard(m_checks_lock);
            // Due now, as after a request for a pass; the pass itself still
            // uploads an edited sheet first and starts nothing while a
            // content job is out.
            m_last_sync_sheet = 0;
            m_last_sync_sheet_no_need = false;
            check_sheet_sync(selected);
        }
        --m_background_jobs;
    });
}

QVariantMap wm_APIScheduler::sheet_to_upload()
{
    const auto store = wm_DBSync::shared_db();
    const quint64 generation = store->write_generation();
    std::lock_guard<std::mutex> guard(m_upload_lock);
    if (m_upload_sheet.isEmpty() || generation != m_upload_generation || m_upload_db.lock() != store) {
        const auto modified = store->get_unsynced_modified_sheets(1);
        m_upload_sheet = modified && !modified->isEmpty() ? modified->first().toMap() : QVariantMap();
        m_upload_generation = generation;
        m_upload_db = store;
    }
    return m_upload_sheet;
}

void wm_APIScheduler::sheet_upload_job(const QVariantMap &sheet, UploadStart start)
{
    const QString guid = sheet.value(kLocalId).toString();
    caller()->update_sheet(
        sheet, [=, this](bool ok, bool conflict, bool too_big, const QVariantMap &reply, bool offline) {
            bool failed = false;
            if (ok) {
                take_upload_reply(sheet, reply);
            } else if (conflict) {
                wm_DBSync::shared_db()->process_conflict_for(guid);
                m_force_sync_sheet_content = true;
            } else if (too_big) {
                wm_DBSync::shared_db()->sheet_toobig(guid);
                post_main(WM_SHEET_TOO_BIG, {{QStringLiteral("guid"), guid}});
            } else {
                failed = true;
                if (offline)
                    delay_uploads(start);
            }
            --m_syncing_sheet_content;
            report_result(failed);
            if (conflict)
                reload_sheet_list();
        });
}

struct wm_APIScheduler::DownloadBatch
{
    std::mutex lock;
    QStringList guids;
    QHash<QString, qint64> api_vers; // read for the whole batch at once
    qsizetype next = 0;
    int in_flight = 0; // asked for, not yet stored or given up
    bool failed = false;
    bool finished = false;
    QList<QVariantMap> fetched; // not yet stored
    QStringList gone;           // no longer on the server
};

void wm_APIScheduler::download_contents(const QStringList &guids)
{
    auto batch = std::make_shared<DownloadBatch>();
    batch->guids = guids;
    // Profiled: a look-up of each sheet's address kind just before its
    // request waited behind the store's commits, ~3 ms a sheet.
    batch->api_vers = wm_DBSync::shared_db()->get_sheets_get_api_ver(guids);
    // One count per sheet, as each had its own job: the pass after waits
    // for all of them.
    m_syncing_sheet_content += guids.size();
    for (int i = 0; i < k_downloads_in_flight; ++i)
        run_job([this, batch] { download_next(batch, true); });
}

void wm_APIScheduler::download_next(const std::shared_ptr<DownloadBatch> &batch, bool take_next)
{
    QString guid;
    qint64 api_ver = 0;
    {
        std::lock_guard<std::mutex> guard(batch->lock);
        // After a failure no new request starts: the sheets not asked for
        // keep their download mark and wait out the pause like the failed one.
        if (take_next && !batch->failed && batch->next < batch->guids.size()) {
            guid = batch->guids.at(batch->next++);
            api_ver = batch->api_vers.value(guid);
            ++batch->in_flight;
        } else if (batch->in_flight > 0 || batch->finished) {
            return;
        } else {
            batch->finished = true;
        }
    }
    if (guid.isEmpty()) {
        // The last request of the batch answered.
        QList<QVariantMap> rest;
        QStringList gone;
        bool failed = false;
        {
            std::lock_guard<std::mutex> guard(batch->lock);
            rest.swap(batch->fetched);
            gone = batch->gone;
            failed = batch->failed;
        }
        // The batch ends once its sheets are in the store: a pass after it
        // would otherwise find the last ones still waiting and fetch them again.
        store_downloads(std::move(rest), gone, [this, batch, failed] {
            m_last_sync_sheet_err = failed;
            if (failed)
                m_last_sync_sheet_err_wait = 0;
            // A full batch that ended well leaves more sheets waiting, as in a
            // first sync: the next pass starts now instead of at the next
            // tick, which held a first sync to one batch a second. Counted
            // before this batch's own count goes, so the scheduler never
            // looks idle in between; a failure keeps its pause.
            const bool more = !failed && batch->guids.size() >= k_download_batch;
            if (more)
                ++m_background_jobs;
            m_syncing_sheet_content -= batch->guids.size();
            report_result(failed);
            if (more)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        continue_downloads();
                        --m_background_jobs;
                    },
                    Qt::QueuedConnection);
        });
        return;
    }
    caller()->fetch_sheet(
        guid, api_ver, [=, this](bool ok, const std::optional<wm_APICaller::ArrivedSheet> &arrived) {
            std::optional<QVariantMap> sheet;
            bool took_next = false;
            if (ok && arrived) {
                // The next request goes out before this one's container is
                // opened (a key derived for each): the connection would
                // otherwise stand idle meanwhile.
                download_next(batch, true);
                took_next = true;
                sheet = wm_APICaller::open_sheet(*arrived);
                ok = sheet.has_value();
            }
            QList<QVariantMap> slice;
            {
                std::lock_guard<std::mutex> guard(batch->lock);
                if (ok && sheet)
                    batch->fetched.append(std::move(*sheet));
                else if (ok)
                    batch->gone.append(guid);
                else
                    batch->failed = true;
                // Stored while the rest still arrives.
                if (batch->fetched.size() >= k_download_slice)
                    slice.swap(batch->fetched);
            }
            // Handed to the store before the answer counts as done, so the
            // batch's last store comes after this one.
            store_downloads(std::move(slice), {});
            {
                std::lock_guard<std::mutex> guard(batch->lock);
                --batch->in_flight;
            }
            // Its place was taken above; otherwise it is taken now. The last
            // one to finish ends the batch.
            download_next(batch, !took_next);
        });
}

void wm_APIScheduler::store_downloads(QList<QVariantMap> fetched, const QStringList &gone,
                                      std::function<void()> stored)
{
    if (!gone.isEmpty()) {
        wm_DBSheets::shared_db()->real_delete_sheets(gone);
        reload_sheet_list();
    }
    sheets()->set_downloaded_sheets(fetched, std::move(stored));
}
