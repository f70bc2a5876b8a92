#pragma once

#include "format/wm_attachment_source.h"
#include "format/wm_cached_image_object.h"
#include "library/wm_attachments_env.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class QWidget;

inline const QString WM_ATTACHMENT_REFRESH = QStringLiteral("WM_ATTACHMENT_REFRESH");
inline const QString WM_ATTACHMENT_TOO_BIG = QStringLiteral("WM_ATTACHMENT_TOO_BIG");
inline const QString WM_SPACE_FULL = QStringLiteral("WM_SPACE_FULL");

// The store of the image files that sheets show. Each image lives under its
// key ("<32 lower-case hex>.<ext>") in attachments/c1/c2/c3/c4/key below the
// data folder, with JPEG previews named "<key>_<size>.jpg" in cached/c1/…/c4/.
// Previews of images of external sheets and temporary copies for other
// applications live in this user's temporary folder ("c/" and "t/").
// Used from the main thread and from the sync scheduler's threads: the shared
// sets are guarded by one mutex, and status changes reach the cached inline
// objects on the main thread only.
class wm_Attachments : public wm_AttachmentSource
{
  public:
    // The process-wide store over the current data folder, made on first use.
    static wm_Attachments *shared_attachments();

    // A store over data_root ("…/lumra/") and temp_root (both ending "/").
    wm_Attachments(const QString &data_root, const QString &temp_root,
                   wm_AttachmentsEnv env = wm_AttachmentsEnv::standard());
    wm_Attachments(const wm_Attachments &) = delete;
    wm_Attachments &operator=(const wm_Attachments &) = delete;

    // Adding images
    // A dropped or pasted file ready to add: the file itself for the usual
    // image extensions, else a PNG copy in the temporary folder; null when it
    // is not an image.
    static QString pre_check_src_image_type(const QString &path);
    // Stores the image file under a new key and records it for upload; null
    // when it is no image or is refused (too big, no cloud space). w, h and
    // original_name (if given) receive the stored size and the file's name.
    QString add_image(const QString &src, QWidget *window, bool force_original, qint64 *w, qint64 *h,
                      QString *original_name);
    // The size an image of size is stored at when the store shrinks it
    // (size itself when it is small enough to keep).
    static QSize shrunk_size(QSize size);
    // The largest image file the store takes, in bytes.
    static qint64 max_file_size();
    // Whether the file may be stored: at most 20 MiB and within the free
    // cloud space (space_full tells which limit refused it).
    bool check_filesize(const QString &path, bool *space_full) const;
    // Records an image that is on the server and must be downloaded; false
    // when its row is marked failed or the key is not valid.
    bool add_remote_image(const QString &key, const QString &original_name);

    // Finding files
    QString get_real_file(const QString &key, bool *external_file) const;
    QString get_attachment_file(const QString &key, bool including_external_file) const override;
    QString get_preview_file(const QString &key, const QString &size) override;
    QString get_temp_file(const QString &key);
    QString get_temp_file_for_file(const QString &path);

    // Images of open external sheets, by file name
    void add_external_image(const QString &path);
    void remove_external_image(const QString &path);
    QString get_external_file(const QString &key) const;
    QString get_external_temp_file(const QString &key);

    // Transfer steps reported by the sync scheduler
    bool downloaded_file(const QString &key, const QString &temp_file);
    void uploading_file(const QString &key, qint64 progress);
    void uploaded_file(const QString &key);
    void disappeared_file(const QString &key);
    // The upload was refused for good. The file is the user's only copy, so
    // it stays; the key is remembered as failed.
    void upload_failed_file(const QString &key);
    void upload_temp_failed_file(const QString &key);
    // No cloud space left: every waiting image stops showing as uploading and
    // keeps its file and its upload mark, so it goes up once space is freed.
    void upload_full();
    bool is_uploading(const QString &key, qint64 *progress) const;
    bool is_disappeared(const QString &key) const;
    bool is_upload_failed(const QString &key) const;
    // Removes the attachment file and its previews (never an external file).
    void delete_file(const QString &key);

    // Life of the store
    void clear_temp();
    // At sign-out: removes previews and temporary copies, and every
    // attachment file except those not uploaded yet (the only copies).
    void clear();
    // Removes previews, temporary copies and the external-folder cache; the
    // attachment files stay.
    void clear_caches();

    // Inline image objects cached for the renderer, kept up to date here.
    wm_CachedImageObjectPtr cached_text_attachment(const QString &cache_key) const;
    void cache_text_attachment(const QString &cache_key, const wm_CachedImageObjectPtr &object);
    void clear_cached_text_attachments();
    double editor_width() const override;
    void set_editor_width(double width);

    // Reports a status change to the cached objects of key and posts
    // WM_ATTACHMENT_REFRESH for each, later, on the main thread.
    void attachment_status_changed(const QString &key, qint64 new_status);

    // Paths
    QString root_path() const { return m_root_path; }
    QString cache_path() const { return m_cache_path; }
    QString external_cache_path() const { return m_external_cache_path; }
    QString temp_path() const { return m_temp_path; }
    // Where the file (preview) of a valid key lives; null for an invalid key.
    QString attachment_path(const QString &key) const;
    QString preview_path(const QString &key, const QString &size, bool external) const;

  private:
    static QString key_folder(const QString &key);
    // A size name safe to use in a file name: unknown names keep their
    // behaviour but only letters, digits and "+" reach the path.
    static QString safe_size_name(const QString &size);
    bool make_preview(const QString &src, const QString &dest, const QString &size);
    void post_refused(bool space_full) const;
    // Takes key out of the uploading set, remembering a refusal for good.
    void end_upload(const QString &key, bool failed);
    QSet<QString> keys_to_keep() const;

    QString m_root_path;
    QString m_cache_path;
    QString m_external_cache_path;
    QString m_temp_path;
    wm_AttachmentsEnv m_env;

    mutable std::mutex m_lock;
    QHash<QString, wm_CachedImageObjectPtr> m_cached_text_attachments;
    QHash<QString, QStringList> m_external_attachments;
    QSet<QString> m_uploading_attachments;
    QHash<QString, QString> m_uploading_progress;
    QSet<QString> m_disappeared_attachments;
    QSet<QString> m_failed_uploads;
    double m_editor_width = 0;
    // Expires with the store; queued main-thread work checks it first.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
