#pragma once

#include "store/wm_db_core.h"

// The attachments table of the store: the images and files of sheets and
// their upload, download and deletion states.
class wm_DBAttachments : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its attachments.
    static std::shared_ptr<wm_DBAttachments> shared_db();
    static std::shared_ptr<wm_DBAttachments> shared_db_if_open();

    bool add_attachment(const QString &key, const QString &original_filename);
    // False when the attachment failed for good (state -3).
    bool add_remote_attachment(const QString &key, const QString &original_filename);
    void uploaded_attachment(const QString &key);
    void real_delete_attachment(const QString &key);
    void error_attachment(const QString &key);
    // True when the download is to be tried again (at most four tries in a row).
    bool download_attachment_failed(const QString &key);
    bool query_attachment_invalid(const QString &key);
    // The keys waiting for upload; empty when there is none.
    QStringList get_all_need_upload_attachments();
    // One key, or a null text when there is none.
    QString get_need_upload_attachment();
    QString get_need_delete_attachment();
    // Picks a key waiting for download and marks it as downloading, in one step.
    QString get_need_download_attachment();
    void clear_attachment();

  protected:
    wm_DBAttachments() = default;
};
