#pragma once

#include "store/wm_db_core.h"

// The ai table of the store: the AI requests queued for the server and the
// answers polled back.
class wm_DBAIRequests : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its AI requests.
    static std::shared_ptr<wm_DBAIRequests> shared_db();
    static std::shared_ptr<wm_DBAIRequests> shared_db_if_open();

    // False when nothing was stored (empty key or messages, key already queued).
    bool add_ai_request(const QString &key, const QString &ai_type, const QVariantList &messages);
    bool add_existing_ai_request(const QString &key);
    void uploaded_ai(const QString &key);
    // True while the request may be sent again (fewer than five failed sends).
    bool error_upload_ai(const QString &key);
    QString get_need_upload_ai();
    void set_ai_request_limited();
    void reset_ai_limited();
    QString get_need_delete_ai();
    void delete_ai(const QString &key);
    void real_delete_ai(const QString &key);
    // A sent request queued at least seconds ago exists.
    bool has_need_download_ai(qint64 seconds);
    // {"type", "messages", "key", "downloaded", "limited", "not_exists"}; none
    // for a missing, taken (-1) or vanished (-3) request.
    std::optional<QVariantMap> get_ai_request(const QString &key);
    void got_ai_result(const QString &key, const QVariantList &messages);
    // Merges one poll reply: results [{"key", "messages", "type"}] and the
    // server's queue [{"task": JSON text with "key"}]. Answers
    // {"updated": keys stored, "not_exists": sent requests the server lost}.
    QVariantMap got_ai_results(const QVariantList &results, const QVariantList &queue);
    void clear_ai();

  protected:
    wm_DBAIRequests() = default;
};
