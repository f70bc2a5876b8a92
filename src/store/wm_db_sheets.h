#pragma once

#include "store/wm_db_core.h"
#include "store/wm_db_records.h"

#include <QHash>

// The sheets table of the store: reading, creating, moving, editing and
// deleting sheets.
class wm_DBSheets : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its sheets.
    static std::shared_ptr<wm_DBSheets> shared_db();
    static std::shared_ptr<wm_DBSheets> shared_db_if_open();

    // Rows with a negative need_sync (deleted here or pending deletion on the
    // server) are left out of every list, count and single-sheet lookup; the
    // raw content reads include them.
    void clear_sheets();
    bool has_trashed_sheets();
    bool has_unsynced_need_content();
    // {local_id, usn, content_usn} for every live sheet.
    QVariantList get_all_local_sheets_and_version();
    // The same as rows of guid, version, content version (texts), read from
    // the covering index alone: the listing of a large library sends them all.
    wm_Rows get_all_local_sheet_version_rows();
    // The lists below read each text's head alone, kListHeadChars
    // characters and a character to tell that there is more (content_cut);
    // a shorter text is read whole.
    static constexpr qsizetype kListHeadChars = 16 * 1024;
    // sort_type: 1 by text, 2 by modification, 3 by creation, anything else by rank.
    QList<wm_SheetRecord> load_sheets_of_group(const QString &group, qint64 sort_type, bool sort_pin);
    qint64 get_sheets_count_of_group(const QString &group);
    // Every live sheet outside the trash and the locked folders (and all
    // their sub-folders); keyword: a plain text matched anywhere in the
    // content, ignoring ASCII case ("%", "_" and "\" match themselves).
    QList<wm_SheetRecord> load_all_sheets(bool include_guide_sheets, const QStringList &locked_groups,
                                          const QString &keyword, bool fav_only, bool sort_pin);
    QStringList load_all_contents(bool include_history);
    // nullopt when there is no live row. With head_only, its text's head
    // as the lists read it.
    std::optional<wm_SheetRecord> get_single_sheet(const QString &guid, bool head_only = false);
    // The live row's rank (its content left unread: a sheet may hold many
    // megabytes); nullopt when there is no live row.
    std::optional<qint64> get_sheet_rank(const QString &guid);
    // The live row's content version, or -1.
    qint64 sheet_exists(const QString &guid);
    QString get_content_of_sheet(const QString &guid);
    // The contents in the given order, separated by one empty line.
    QString get_content_of_sheets(const QStringList &guids);
    static const QSet<QString> &guide_sheet_guids();
    // Guids of the rows whose guid begins with "introduction"; nullopt when none.
    std::optional<QStringList> pro_query_guide_sheets_guids();
    // The folders whose sheets the lists of every sheet leave out: the trash,
    // the given locked folders and everything below them.
    QStringList excluded_folders(const QStringList &locked_groups);

    // Creating, moving, editing and deleting. A change of folder, rank,
    // favourite or pin marks a sheet changed (need_sync 1) unless it was never
    // uploaded (2). Operations of several statements apply all or none. The
    // creating operations answer the new guid, or "" when it was not stored.
    QString new_sheet_with_group(const QString &group, bool use_prefer_rank, qint64 prefer_rank,
                                 const QString &ref_sheet, const QString &content, bool fav);
    // Imports: times up to 10,000,000,000 are seconds, larger ones milliseconds.
    QString new_sheet_with_group(const QString &group, qint64 rank, const QString &content, bool fav,
                                 qint64 create_time_int, qint64 update_time_int);
    // Moves the ranks above rank_threadhold up by inc_rank.
    void pre_process_ranks_of_group(const QString &group, qint64 rank_threadhold, qint64 inc_rank);
    // Moves the sheets to the top of group, in order; true when the last one moved.
    bool update_sheets(const QStringList &guids, const QString &group);
    bool update_sheet(const QString &guid, const QString &group, const QString &original_group,
                      qint64 original_rank);
    bool update_sheet(const QString &guid, const QString &group, qint64 rank);
    void update_sheet(const QString &guid, qint64 rank);
    // True when the edit was kept as a conflict copy instead.
    bool update_sheet_content(const QString &guid, const QString &content, const QDateTime &update_time);
    // The same write, all or nothing, telling a failure apart: nullopt when
    // nothing was stored (the caller still holds the only copy of the edit).
    std::optional<bool> save_sheet_content(const QString &guid, const QString &content,
                                           const QDateTime &update_time);
    void update_sheet_pos(const QString &guid, qint64 pos, double scroll_pos);
    void update_sheet_fav(const QString &guid, bool fav);
    void update_sheet_pin(const QString &guid, bool pin);
    void update_sheet_used_ai(const QString &guid);
    void mark_delete_sheets(const QStringList &guids);
    // The same writes on a transaction the caller already holds, so that a
    // batch of them over several sheets applies all or none.
    static void update_sheet_in(wm_DBTxn &txn, const QString &guid, const QString &group,
                                const QString &original_group, qint64 original_rank);
    static void update_sheet_in(wm_DBTxn &txn, const QString &guid, const QString &group, qint64 rank);
    static void update_sheet_in(wm_DBTxn &txn, const QString &guid, qint64 rank);
    static void update_sheet_fav_in(wm_DBTxn &txn, const QString &guid, bool fav);
    static void update_sheet_pin_in(wm_DBTxn &txn, const QString &guid, bool pin);
    static void mark_delete_sheets_in(wm_DBTxn &txn, const QStringList &guids);
    void real_delete_sheets(const QStringList &guids);
    bool reset_sheets(const QStringList &guids);
    void make_sheets_as_newly_created(const QString &guid);

    // ---- counts kept per sheet (wm_db_sheet_counts.cpp) ----
    // A local table (never synced) holds each sheet's character and word
    // counts for the text it had at its modification time; the store drops a
    // sheet's row whenever its text is written or the sheet deleted, so a
    // kept count is always the count of the stored text.
    struct SheetCount
    {
        QString guid;
        qint64 update_time = 0;
        bool kept = false; // false: not counted yet for this text
        quint64 chars = 0;
        quint64 words = 0;
        QString text; // read with the counts of a folder only where none is kept
    };
    // The live sheets of a folder with their kept counts, and the texts of
    // those without one (a sheet whose count is kept is not read).
    QList<SheetCount> sheet_counts_of_group(const QString &group);
    // Keeps counts made from the texts stored at their update times; all or none.
    void keep_sheet_counts(const QList<SheetCount> &counts);

    // The columns every sheet loader selects, in the order
    // sheet_from_row reads them, and the one way a row becomes a record
    // (the sync's merges read rows the same way).
    static const QString &sheet_columns();
    static wm_SheetRecord sheet_from_row(const QStringList &row);
    // The same columns with the text's head in place of the text (see
    // kListHeadChars), and its record.
    static const QString &listed_sheet_columns();
    static wm_SheetRecord listed_sheet_from_row(const QStringList &row);

  protected:
    wm_DBSheets() = default;

  private:
    static QList<wm_SheetRecord> sheets_from_rows(const wm_Rows &rows);
};
