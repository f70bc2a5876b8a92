// The attachment cycle (uploads in parts, deletions, downloads) and the two
// reconciliation checks against the server's list of stored attachments.
#include "sync/wm_api_scheduler.h"

#include "format/wm_markdown_export.h"
#include "library/wm_attachments.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_zip.h"
#include "store/wm_db_attachments.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_md5.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_caller_reply.h"
#include "sync/wm_sync_wait.h"
#include "sync/wm_user_mgr.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Parts of the Base64 text of an attachment container, in characters.
constexpr qsizetype kPartLength = 0xE00000;
// Uploads pause this long after the server limited them.
constexpr double kUploadLimitedPause = 1800;

wm_APICaller *caller()
{
    return wm_APICaller::shared_caller();
}

wm_Attachments *attachments()
{
    return wm_Attachments::shared_attachments();
}

bool signed_in()
{
    return wm_UserMgr::shared_mgr()->signed_in();
}

// The password of attachment containers: 32 hexadecimal characters derived
// from the user's id, so only that user's installations open them.
QString attachment_password()
{
    // Both directions derive the password here. A change to the prefix or to the nesting of the
    // two hashes would leave containers already on the server unreadable.
    return wm_MD5::md5(QStringLiteral("attachment:") + wm_MD5::md5(wm_UserMgr::shared_mgr()->user_id()));
}

// The attachment's file packed alone into a container, as Base64 text; ""
// when it cannot be packed.
QString pack_attachment(const QString &key, const QString &file)
{
    const QString archive_path = wm_FilePathUtils::shared_filepath()->get_temp_file();
    if (archive_path.isEmpty())
        return QString();
    wm_Zip::Entry entry;
    // The key is the entry's name because do_download_attachment looks the entry up by that same
    // key.
    entry.name = key;
    entry.file_path = file;
    QByteArray archive;
    if (wm_Zip::write(archive_path, {entry}, attachment_password(), 6)) {
        QFile f(archive_path);
        if (f.open(QIODevice::ReadOnly))
            archive = f.readAll();
    }
    // Removed whether or not the container could be written and read back. An empty archive then
    // becomes the empty text that attachment_upload_job takes as a packing failure.
    QFile::remove(archive_path);
    return archive.isEmpty() ? QString() : QString::fromLatin1(archive.toBase64());
}

// Collects the "url" values of the listing, which are compared with the image keys found in
// sheets. Items without one are skipped, and duplicates fall together in the set.
QSet<QString> server_keys(const QVariantList &list)
{
    QSet<QString> out;
    for (const QVariant &v : list) {
        const QString url = v.toMap().value(QStringLiteral("url")).toString();
        if (!url.isEmpty())
            out.insert(url);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- the cycle

void wm_APIScheduler::check_attachments_sync()
{
    // A new pass waits until the upload or the downloads counted by an earlier one have ended.
    // Each counted job therefore has to lower the count on every way out, or the cycle stands
    // still.
    if (m_syncing_attachments.load() > 0 || m_terminated.load() || m_should_terminate.load())
        return;
    const double t = now();
    // After a download that could not reach the network, the whole pass waits, uploads and
    // deletions included. With the last pass begun at 100, a call at 129 returns and one at 130
    // clears the flag and goes on. Calls that return here leave the time as it is, so they don't
    // lengthen the wait.
    if (m_delay_download_attachment.load()) {
        if (t - m_last_sync_attachments.load() < 30)
            return;
        m_delay_download_attachment = false;
    }
    m_last_sync_attachments = t;

    const auto store = wm_DBAttachments::shared_db();
    const QString upload = store->get_need_upload_attachment();
    const bool limited = t - m_upload_limited.load() < kUploadLimitedPause;
    // An upload that may go takes the pass for itself. Otherwise one deletion is tried, and
    // downloads get their turn when nothing waits to be deleted.
    if (!upload.isEmpty() && !m_space_full.load() && !limited) {
        // Uploads run again, so the next pause is to be reported anew.
        m_upload_pause_reported = false;
        // Counted before the job is queued, so a pass that comes before the job starts already
        // sees it.
        ++m_syncing_attachments;
        run_job([this, upload] { attachment_upload_job(upload); });
        return;
    }

    const QString discarded = store->get_need_delete_attachment();
    if (!discarded.isEmpty()) {
        // The row goes once the server has confirmed the deletion. After a failure it is left as
        // it is.
        caller()->delete_attachment(discarded, [discarded](bool ok) {
            if (ok)
                wm_DBAttachments::shared_db()->real_delete_attachment(discarded);
        });
    } else {
        for (int i = 0; i < 4; ++i) {
            const QString key = store->get_need_download_attachment();
            if (key.isEmpty())
                break;
            do_download_attachment(key);
        }
    }

    // A key still held here means that full space or the server's limit kept the upload back. The
    // exchange lets one report through for each pause, and a report already made by the upload job
    // counts as that one.
    if (!upload.isEmpty() && !m_upload_pause_reported.exchange(true)) {
        // Uploads pause; the waiting images keep their files and their rows
        // and go up once space is freed or the limit has passed.
        attachments()->upload_full();
        post_main(m_space_full.load() ? WM_SPACE_FULL : WM_UPLOAD_LIMITED);
    }
}

// Packs the file, sends the text part by part, asks the server whether it holds the attachment and
// then declares it done. It blocks its thread through each request, and the row is marked as
// uploaded after the last confirmation, so an upload that breaks off earlier leaves it unmarked.
void wm_APIScheduler::attachment_upload_job(const QString &key)
{
    auto finish = [this] { --m_syncing_attachments; };
    const QString file = attachments()->get_attachment_file(key, false);
    if (file.isEmpty() || !signed_in()) {
        // Without the local file there is nothing to send; the server's copy
        // (another device may have sent it) stays.
        if (signed_in())
            wm_DBAttachments::shared_db()->error_attachment(key);
        finish();
        return;
    }
    // The size of the file itself, not of the container or its Base64 text. The parts and the
    // final call both report this number.
    const qint64 size = QFileInfo(file).size();
    const QString text = pack_attachment(key, file);
    if (text.isEmpty()) {
        wm_DBAttachments::shared_db()->error_attachment(key);
        finish();
        return;
    }

    qsizetype pos = 0;
    bool failed = false;
    auto stopping = [this] { return m_should_terminate.load() || m_terminated.load(); };
    auto blocked = [this, stopping] {
        return m_space_full.load() || now() - m_upload_limited.load() < kUploadLimitedPause || stopping();
    };
    while (pos < text.size() && signed_in() && !failed) {
        // A text of 20,000,000 characters goes as 14,680,064 and then 5,319,936. The part length
        // is a multiple of four, so no cut falls inside a Base64 group.
        const QString part = text.mid(pos, kPartLength);
        bool restart = false;
        // The callbacks write to this function's locals by reference, so the loop may not go on
        // before release is called. Each branch has to end in exactly one release.
        wm_wait_for([&](std::function<void()> release) {
            caller()->upload_attachment_part(
                key, part, pos, size, [key](qint64 progress) { attachments()->uploading_file(key, progress); },
                [&, release](const wm_APICaller::PartResult &r) {
                    if (r.ok) {
                        // The position moves after a confirmed part and at no other success, so a
                        // part that failed is sent again from the same place.
                        pos += part.size();
                        release();
                        return;
                    }
                    if (r.forbidden) {
                        // The flag makes blocked() true below, which ends the loop.
                        m_space_full = true;
                        attachments()->upload_full();
                        if (!m_upload_pause_reported.exchange(true))
                            post_main(WM_SPACE_FULL);
                    } else if (r.server_error) {
                        // The server could not store the part: its copy goes
                        // and the whole text is sent again.
                        caller()->delete_attachment(key, [&, release](bool ok) {
                            // When the deletion fails too, the position stays and the same part is
                            // tried again. Release comes from this inner callback, which is why
                            // the outer one returns without it.
                            if (ok)
                                restart = true;
                            failed = blocked();
                            release();
                        });
                        return;
                    } else if (r.rate_limited) {
                        m_upload_limited = now();
                        wm_DBInfo::shared_db()->save_info(QString::asprintf("%f", m_upload_limited.load()),
                                                          QStringLiteral("upload_limited"));
                        attachments()->upload_full();
                        if (!m_upload_pause_reported.exchange(true))
                            post_main(WM_UPLOAD_LIMITED);
                    } else {
                        // Other failures wait about ten seconds before the same part goes again.
                        // The wait is cut into single seconds so that quitting is noticed between
                        // them.
                        if (r.offline)
                            attachments()->upload_temp_failed_file(key);
                        for (int i = 0; i < 10 && !stopping(); ++i)
                            m_env.sleep(1.0);
                    }
                    failed = blocked();
                    release();
                });
        });
        if (restart)
            pos = 0;
    }

    // The loop also ends on a block or a sign-out, so the position alone does not show that the
    // upload is complete.
    if (pos >= text.size() && !failed && signed_in()) {
        bool exists = false;
        wm_wait_for([&](std::function<void()> release) {
            caller()->check_attachment_exists(key, [&, release](bool ok) {
                exists = ok;
                release();
            });
        });
        // The parts are already there, so a failed final call is repeated by itself after half a
        // second, until it succeeds, the user signs out or uploads are blocked.
        while (exists && signed_in()) {
            bool done = false;
            wm_wait_for([&](std::function<void()> release) {
                caller()->upload_attachment_done(key, size, [&, release](bool ok, qint64 space, qint64 used) {
                    if (ok) {
                        // Negative numbers become 0 first: cast directly, -1 would turn into
                        // 18446744073709551615.
                        wm_UserMgr::shared_mgr()->save_space(quint64(std::max<qint64>(space, 0)),
                                                             quint64(std::max<qint64>(used, 0)));
                        wm_DBAttachments::shared_db()->uploaded_attachment(key);
                        attachments()->uploaded_file(key);
                        done = true;
                    }
                    release();
                });
            });
            if (done)
                break;
            m_env.sleep(0.5);
            if (blocked())
                break;
        }
    }
    finish();
}

void wm_APIScheduler::do_download_attachment(const QString &key)
{
    // The count covers the request as well as the job and is given back at the end of the reply
    // callback. Four downloads started by one pass must all end before the next pass.
    ++m_syncing_attachments;
    run_job([this, key] {
        caller()->download_attachment(key, [this, key](qint64 code, const QByteArray &body) {
            const bool network_failure = wm_api_reply::is_offline(code);
            // These two answers are final for the key. Other failures go to
            // download_attachment_failed, whose result decides whether the file is shown as
            // disappeared.
            const bool gone = code == 403 || code == 404;
            bool done = false;
            if (code == 200 && signed_in()) {
                const QByteArray archive = QByteArray::fromBase64(body.trimmed());
                // Only the entry named by the key is read; nothing else of the
                // archive reaches the disk.
                const std::optional<QByteArray> bytes = wm_Zip::read_entry(archive, key, attachment_password());
                if (bytes) {
                    const QString temp = wm_FilePathUtils::shared_filepath()->get_temp_file();
                    QSaveFile f(temp);
                    // The entry counts as written when all its bytes went out and the commit
                    // succeeded, so downloaded_file does not get a partial file.
                    if (!temp.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(*bytes) == bytes->size() &&
                        f.commit())
                        done = attachments()->downloaded_file(key, temp);
                    QFile::remove(temp);
                }
            }
            // Asked again because the user may have signed out while the request ran. The store is
            // then left alone.
            if (signed_in()) {
                if (done) {
                    // The same call that closes an upload: in both cases the local file and the
                    // server's copy now exist.
                    wm_DBAttachments::shared_db()->uploaded_attachment(key);
                } else if (gone) {
                    wm_DBAttachments::shared_db()->error_attachment(key);
                    attachments()->disappeared_file(key);
                } else {
                    if (!wm_DBAttachments::shared_db()->download_attachment_failed(key))
                        attachments()->disappeared_file(key);
                    // Makes check_attachments_sync hold back its next passes.
                    if (network_failure)
                        m_delay_download_attachment = true;
                }
            }
            --m_syncing_attachments;
        });
    });
}

// ---------------------------------------------------------------- reconciliation

void wm_APIScheduler::set_need_check_attachments_upload(const QString &markdown)
{
    if (markdown.isEmpty())
        return;
    const QStringList keys = wm_MarkdownExport().get_all_images(markdown);
    if (keys.isEmpty())
        return;
    {
        // The set is shared with the jobs that check it, so each access takes this lock. A key
        // that is already waiting is not added twice.
        std::lock_guard<std::mutex> guard(m_keys_lock);
        for (const QString &k : keys)
            m_checking_attachments_upload_keys.insert(k);
    }
    // do_check_attachments_upload takes its own count before this one is given back, so the number
    // of background jobs does not touch zero in between.
    ++m_background_jobs;
    run_job([this] {
        do_check_attachments_upload();
        --m_background_jobs;
    });
}

void wm_APIScheduler::do_check_attachments_upload()
{
    ++m_background_jobs;
    caller()->get_attachments([this](bool ok, const QVariantList &list) {
        run_job([this, ok, list] {
            if (!ok) {
                // Asked again every second until the list arrives (while
                // someone is signed in and the program is not quitting).
                if (signed_in() && !m_should_terminate.load() && !m_terminated.load()) {
                    m_env.sleep(1.0);
                    // The new round raises the count before this one lowers it. If the user has
                    // signed out instead, the keys stay in the set for a later call.
                    do_check_attachments_upload();
                }
                --m_background_jobs;
                return;
            }
            const QSet<QString> on_server = server_keys(list);
            QSet<QString> checking;
            {
                std::lock_guard<std::mutex> guard(m_keys_lock);
                // Works on a copy so that the file look-ups below run without the lock.
                checking = m_checking_attachments_upload_keys;
            }
            QStringList missing;
            for (const QString &k : checking) {
                if (!on_server.contains(k) && !attachments()->get_attachment_file(k, false).isEmpty())
                    missing.append(k);
                // Keys are removed one by one instead of clearing the set. If a and b were copied
                // and c was added meanwhile, c remains and brings another round.
                std::lock_guard<std::mutex> guard(m_keys_lock);
                m_checking_attachments_upload_keys.remove(k);
            }
            for (const QString &k : missing)
                wm_DBAttachments::shared_db()->add_attachment(k, k);
            bool again = false;
            {
                std::lock_guard<std::mutex> guard(m_keys_lock);
                again = !m_checking_attachments_upload_keys.isEmpty();
            }
            if (again)
                do_check_attachments_upload();
            --m_background_jobs;
        });
    });
}

void wm_APIScheduler::init_check_attachment_deletion()
{
    // Set seven days ahead, so the one-day test in set_can_check_attachments_deletion first passes
    // after 604800 + 86400 = 691200 seconds, which is eight days.
    m_last_check_attachments_deletion = now() + 604800;
    wm_DBInfo::shared_db()->save_info(QString::asprintf("%f", m_last_check_attachments_deletion.load()),
                                      QStringLiteral("check_attachment_deletion"));
}

bool wm_APIScheduler::can_check_attachment_deletion(bool *checking, bool *recent_done) const
{
    // Either pointer may be null.
    if (checking)
        *checking = m_checking_attachments_deletion.load();
    if (recent_done)
        *recent_done = false;
    return m_can_check_attachments_deletion.load() && !m_checking_attachments_deletion.load();
}

void wm_APIScheduler::set_can_check_attachments_deletion()
{
    // Set even when no check is due now, since can_check_attachment_deletion reports it.
    m_can_check_attachments_deletion = true;
    if (m_checking_attachments_deletion.load() || now() - m_last_check_attachments_deletion.load() < 86400)
        return;
    // Time and flag are set before the job is queued, so a second call in the meantime starts no
    // second check.
    m_last_check_attachments_deletion = now();
    m_checking_attachments_deletion = true;
    ++m_background_jobs;
    run_job([this] {
        do_check_attachments_deletion();
        --m_background_jobs;
    });
}

void wm_APIScheduler::do_check_attachments_deletion()
{
    auto stopping = [this] { return m_should_terminate.load() || m_terminated.load(); };
    bool listed = false;
    QVariantList list;
    // The listing is taken before the texts are read. An image uploaded in between is missing from
    // it and so cannot be deleted as unused.
    wm_wait_for([&](std::function<void()> release) {
        caller()->get_attachments([&, release](bool ok, const QVariantList &l) {
            listed = ok;
            list = l;
            release();
        });
    });
    // A failed listing ends the check; no further check runs in this process.
    if (!listed)
        return;
    const QSet<QString> on_server = server_keys(list);

    QSet<QString> used;
    const QStringList contents = wm_DBSheets::shared_db()->load_all_contents(true);
    for (const QString &text : contents) {
        for (const QString &k : wm_MarkdownExport().get_all_images(text))
            used.insert(k);
        // An incomplete set would make images of the unread sheets look unused, so the check ends
        // here before anything is deleted.
        if (stopping())
            return;
    }
    // The open sheet's text may not be saved yet: what it showed at opening
    // and every image added since count as used.
    for (const QString &k : wm_MarkdownExport().get_all_images(m_env.cur_sheet_init_content()))
        used.insert(k);
    for (const QString &k : m_env.cur_sheet_newly_added_attachments())
        used.insert(k);

    // With a and b on the server and b and c in use, a is deleted here, and c gets a row below if
    // its file is on this device.
    for (const QString &k : on_server) {
        if (used.contains(k))
            continue;
        if (stopping())
            break;
        // Deletions go one after another, so a stop is noticed between two of them.
        wm_wait_for([&](std::function<void()> release) {
            caller()->delete_attachment(k, [release](bool) { release(); });
        });
        wm_DBAttachments::shared_db()->real_delete_attachment(k);
        attachments()->delete_file(k);
    }
    for (const QString &k : used) {
        if (!on_server.contains(k) && !attachments()->get_attachment_file(k, false).isEmpty())
            wm_DBAttachments::shared_db()->add_attachment(k, k);
    }
    // Stored here rather than on the GUI thread, which would wait behind
    // the store's writes.
    if (!stopping())
        wm_DBInfo::shared_db()->save_info(QString::asprintf("%f", m_last_check_attachments_deletion.load()),
                                          QStringLiteral("check_attachment_deletion"));
    // The flag is lowered last and on the main thread, after the space state has been reset: the
    // deletions may have made room for uploads that were waiting.
    wm_Dispatch::main_async([this, stopping] {
        if (!stopping()) {
            set_need_sync_username();
            reset_space_full();
        }
        m_checking_attachments_deletion = false;
    });
}
