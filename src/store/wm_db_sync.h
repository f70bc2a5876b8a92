#pragma once

#include "store/wm_db_core.h"
#include "store/wm_db_records.h"

#include <QHash>

// The sync bookkeeping of the store: which sheets wait for the server, the
// upload marks, and the merges of the server's lists into the library.
class wm_DBSync : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its sync.
    static std::shared_ptr<wm_DBSync> shared_db();
    static std::shared_ptr<wm_DBSync> shared_db_if_open();

    // Lists the sync cycle sends. "Absent" (nullopt) when nothing waits.
    // At most limit guids (all when negative), in the order of preference.
    QStringList get_unsynced_need_content_sheets(const QString &group, const QString &prefer_sheet,
                                                 qint64 limit = -1);
    std::optional<QVariantList> get_unsynced_new_sheets();
    qint64 get_sheet_get_api_ver(const QString &guid);
    // The same for a batch of sheets, in one visit to the store (0 for a
    // guid not found, as above).
    QHash<QString, qint64> get_sheets_get_api_ver(const QStringList &guids);
    std::optional<QVariantList> get_unsynced_updated_sheets();
    // The sheets whose edited text waits for upload (at most limit, when above 0).
    std::optional<QVariantList> get_unsynced_modified_sheets(qint64 limit = 0);
    qint64 get_unsynced_modified_or_toobig_sheets_count();
    bool has_uploading_sheets();
    // A live row marked for a fresh download (version < 0).
    std::optional<QString> get_reset_sheet();
    std::optional<QStringList> get_unsynced_deleted_sheets();
    // Items of a metadata batch reply: local_id, usn, fav, pin.
    bool update_version_for_updated_sheets(const QVariantList &items);
    void uploading_sheet(const QString &guid);
    void uploading_sheet_failed(const QString &guid);
    void uploading_sheet_succ(const QString &guid);
    void reset_uploading_sheets();
    void sheet_toobig(const QString &guid);
    void duplicate_dbfile() {}

    // Server lists. Each merge applies all of its statements or none.
    bool sync_sheets(const QVariantList &sheets, const QVariantList &deleted_sheets);
    bool sync_sheets_for_fullcheck(const QVariantList &sheets, const QVariantList &deleted_sheets);
    bool sync_sheet(const QVariantMap &sheet);
    // Downloaded sheets merged as sync_sheet does, in one transaction: whether
    // each row changed (all false when the transaction did not commit, and
    // then every sheet still waits for its download).
    QList<bool> sync_sheet_contents(const QList<QVariantMap> &sheets);
    // The same, with each changed sheet's live row as the list reads it
    // before and after the merge (absent when there is none), all in one
    // visit to the store: a first sync merges thousands, and a read of each
    // row apart waited behind every other user of the store. Empty when the
    // transaction did not commit (every sheet then still waits).
    struct MergedSheet
    {
        QString guid;
        std::optional<wm_SheetRecord> before;
        std::optional<wm_SheetRecord> after;
    };
    QList<MergedSheet> merge_downloaded_sheets(const QList<QVariantMap> &sheets);
    bool sync_sheet_content(const QVariantMap &reply, const QString &synced_md5,
                            bool *need_refresh = nullptr);
    // Keeps the local side of a sheet changed on both sides as a new sheet and
    // re-creates the guid empty, waiting for the server's content. Answers the
    // guid holding the local side ("" when the sheet does not exist). While the
    // re-created row still waits for its download, further saves of the same
    // edit (content given) update that copy instead of making another one.
    QString process_conflict_for(const QString &guid, const std::optional<QString> &content = std::nullopt);
    // The same inside a transaction the caller already holds.
    static QString process_conflict_in(wm_DBTxn &txn, const QString &guid,
                                       const std::optional<QString> &content);
    // Folder list from the server; sent_groups: the items just sent, if any.
    bool sync_groups(const QVariantList &groups,
                     const std::optional<QVariantList> &sent_groups = std::nullopt);

  protected:
    wm_DBSync() = default;
};
