#pragma once

#include "library/wm_sheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class wm_ExternalSheet;
struct wm_LumraExtractResult;
using wm_ExternalSheetPtr = std::shared_ptr<wm_ExternalSheet>;

// Packing an external sheet's archive file failed (object nil, no user-info).
// The edit stays in the unpacked folder and is packed again at the next save
// and when the sheet is closed.
inline const QString WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION =
    QStringLiteral("WM_SAVE_EXTERNAL_SHEET_FAILED_NOTIFICATION");

// A sheet of an external folder: an archive file (".lumra") on disk. The
// list reads only its text and times (wm_LumraFile::read_sheet_summary); the
// archive is unpacked into a temporary folder of its own when the sheet is
// first opened or its folders are asked for, so a folder of large archives
// costs the disk nothing until one of them is opened. Saves go into the
// unpacked one-table database; the archive file is packed again 1.0 s after
// the last save. While the object lives the archive file is read-only and
// locked (wm_FileGuard), so other programs leave it alone while it is being
// edited.
//
// The unpacked folders of a run live in a folder of its own under the
// private temporary folder (work_root), locked for as long as the run lasts:
// a folder goes when its sheet is released, the rest at quit, and a start
// removes what a run that ended without quitting left behind. An edit that
// could not be packed is moved aside ("kept-…") and never removed.
//
// At most one object lives per archive path (open_sheet_of_file finds it), so
// two unpacked copies never pack over each other.
class wm_ExternalSheet : public wm_Sheet
{
    Q_OBJECT

  public:
    // Use init_with_filename: it registers the object as the open sheet of
    // its file and releases it on the GUI thread.
    wm_ExternalSheet(const QString &filename, const QString &temp_dir, qint64 rank, qint64 pos,
                     const QDateTime &update_time, const QDateTime &create_time, double scroll_pos,
                     bool used_ai);
    ~wm_ExternalSheet() override;

    static wm_ExternalSheetPtr init_with_filename(const QString &filename, const QString &temp_dir,
                                                  qint64 rank, qint64 pos, const QDateTime &update_time,
                                                  const QDateTime &create_time, double scroll_pos,
                                                  bool used_ai);
    // The living object of an archive path, else null. Waits (a bounded
    // while) for an object that is being released right now to finish its
    // last packing, so a new unpacking never starts from a stale file.
    static wm_ExternalSheetPtr open_sheet_of_file(const QString &filename);

    const QString &original_filename() const { return m_orignal_filename; }
    // The unpacked folder, its media folder and database; asking unpacks
    // the archive when it is not yet ("" when it cannot be unpacked).
    const QString &temp_dir();
    const QString &media_dir();
    const QString &db_path();
    // Ends the folder with "/" and creates its "media/" folder.
    void set_temp_dir(const QString &path);
    // Unpacks the archive into a new folder under work_root, once; answers
    // whether the sheet has its unpacked folder. The text read when it was
    // listed gives way to the archive's own, as long as nothing shows it.
    bool ensure_unpacked();
    void prepare_content() override { ensure_unpacked(); }
    // False until the archive was unpacked (or found unusable): a large
    // archive takes a while, so the editor asks for it to be unpacked on a
    // worker and shows the sheet once that is done, the window's thread
    // free meanwhile.
    bool content_prepared() const override { return m_prepared.load(); }
    // GUI thread. Unpacks on a worker, once however often it is asked; the
    // result is taken on the GUI thread, which then posts
    // WM_SHEET_CONTENT_PREPARED_NOTIFICATION. A sheet released meanwhile has
    // the folder removed instead.
    void prepare_content_in_background() override;
    // Runs on the thread that unpacks, right before it starts (tests hold a
    // worker there); null for none.
    static void set_unpack_hook(std::function<void()> hook);

    // The folder of this run's unpacked sheets (ends "/"), made and locked
    // at first use, when the leftovers of ended runs are removed too; "" with
    // no private temporary folder.
    static QString work_root();
    // Removes the run folders in parent whose run has ended (their lock is
    // free), leaving kept edits alone; answers how many went.
    static int remove_ended_runs(const QString &parent);
    // At quit: packs what is pending and removes the unpacked folders of the
    // sheets still alive (an edit that cannot be packed is kept aside).
    static void remove_work_folders_at_quit();

    // Registers an image file of the sheet with the attachment store.
    void add_attachment(const QString &file_path);
    // The same for an image the editor wrote into media_dir under its key.
    void add_attachment_by_key(const QString &key);
    QStringList attachments() const { return m_attachments; }

    // The content the sheets list unpacked; also taken as what the archive
    // holds now.
    void set_unpacked_content(const QString &content);

    // Saves a pending edit, then packs pending changes at once.
    void save_for_close() override;
    // Packs the archive file from the unpacked folder now.
    void sync_to_external_file();
    // The changes of the unpacked folder not packed yet (also after a failed
    // packing, until one succeeds).
    bool need_sync() const { return m_need_sync; }
    bool sync_pending() const;
    void nc_app_will_terminate();

    // What the sheets list sorts by, as last saved. Read from the list's
    // queue while the GUI thread edits the object, hence a copy of its own.
    struct SortKeys
    {
        QString content;
        QDateTime update_time;
        QDateTime create_time;
    };
    SortKeys sort_keys() const;

    // Delay between a save and the packing of the archive file.
    static constexpr int kSyncDelayMs = 1000;

  protected:
    std::optional<bool> __do_update_sheet_content() override;
    // The unpacked folder and its packing timer belong to the GUI thread.
    std::function<std::optional<bool>(const QString &)> __content_writer(const QDateTime &) override
    {
        return {};
    }
    void __do_update_pos() override {}
    void __do_update_used_ai() override {}
    void __do_update_fav() override {}

  private:
    wm_DelayedPerform *sync_timer();
    void set_sort_keys(const QString &content);
    // Removes the unpacked folder when it holds nothing unpacked yet,
    // else moves it aside and logs where the edit is.
    void let_go_of_temp_dir();
    // Takes an archive unpacked into folder ("" when it could not be): its
    // folder, pictures and, while nothing shows it, its text. Under
    // m_unpack_lock.
    void take_unpacked(const wm_LumraExtractResult &r, const QString &folder);

    QString m_orignal_filename;
    QString m_temp_dir;
    QString m_media_dir;
    QString m_db_path;
    bool m_need_sync = false;
    // After quit began: packings happen at once and leave the file writable.
    bool m_terminating = false;
    QStringList m_attachments;
    // The content last written into the unpacked database: the packing takes
    // the media files this text names.
    QString m_saved_content;
    wm_DelayedPerform *m_sync_timer = nullptr;

    std::recursive_mutex m_unpack_lock;
    bool m_unpack_tried = false;
    // Read by the GUI thread without the lock, which a listing may hold
    // while it unpacks.
    std::atomic<bool> m_prepared{false};
    bool m_unpacking = false; // a worker unpacks for us (GUI thread)

    mutable std::mutex m_keys_lock;
    SortKeys m_sort_keys;
};
