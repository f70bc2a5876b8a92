#pragma once

#include "platform/wm_serial_queue.h"
#include "store/wm_db_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>

struct sqlite3;
class wm_PublishingAccount;
class wm_SheetHistory;

// Rows of a query: one QStringList per row, every value as text (NULL as "").
using wm_Rows = QList<QStringList>;

inline const QString WM_DBFILE_ERR_NOTIFICATION = QStringLiteral("WM_DBFILE_ERR_NOTIFICATION");

// What the store asks of the layers above it while it writes. The shell
// installs them at start (wm_app_wiring); without them a kept version counts
// no words and an AI answer is kept as the server gave it.
struct wm_DBHooks
{
    // The words of a sheet's Markdown as a reader counts them (the versions
    // list shows them).
    std::function<qint64(const QString &markdown)> word_count;
    // A polled AI answer before it is kept: the messages with the last
    // "assistant" message processed for ai_type.
    std::function<QVariantList(const QVariantList &messages, const QString &ai_type)> process_ai_answer;
};

// Direct access to the open connection from inside a store transaction (see
// wm_DB::run_transaction); only valid on the store's queue.
class wm_DBTxn
{
public:
    void execute_sql(const QString &sql);
    wm_Rows query_sql(const QString &sql, const QVariantList &bind = {});
    // True once any statement of this transaction failed to prepare or to run
    // to its end (a write refused by a constraint counts).
    bool failed() const { return m_failed; }
    // Rows changed by the last INSERT, UPDATE or DELETE of this transaction.
    qint64 changes() const;

private:
    friend class wm_DB;
    explicit wm_DBTxn(class wm_DB *db) : m_db(db) {}
    class wm_DB *m_db;
    bool m_failed = false;
};

// The local store: the one connection to the encrypted library database
// "lumra.data", the serial queue every statement runs on, and the key/value
// info table. The table families (groups, sheets, …) are further member
// functions, defined in wm_db_<family>.cpp files.
class wm_DB
{
public:
    ~wm_DB();
    wm_DB(const wm_DB &) = delete;
    wm_DB &operator=(const wm_DB &) = delete;

    // The process-wide store, opened on first use. Never null: when the file
    // cannot be opened or keyed, a closed store (every operation a no-op that
    // answers empty) is returned and the next call tries to open again.
    static std::shared_ptr<wm_DB> shared_db();
    // The shared store when it is already open, else null; never opens it
    // (opening derives the key, which is slow).
    static std::shared_ptr<wm_DB> shared_db_if_open();
    // Opens a new store on the library file and makes it the shared one; the
    // previous one closes when its last holder lets it go.
    static std::shared_ptr<wm_DB> recreate_db();

    static QString proc_nil_string(const QVariant &value);
    // A column text read as a number: its leading integer ("" and text that
    // does not start with digits read 0; "12abc" reads 12, "-3" reads -3).
    static qint64 int_value(const QString &text);
    // A column text read as a flag: true for a non-zero number.
    static bool flag_value(const QString &text) { return int_value(text) != 0; }
    static void execute_sql(const QString &sql, sqlite3 *db);
    static wm_Rows query_sql(const QString &sql, const QVariantList &bind, sqlite3 *db);
    // One query on another SQLite file, on the calling thread. An empty
    // password leaves the file unkeyed. nullopt when it cannot be opened or keyed.
    // ok (when given) is set only when the statement ran to its end, which
    // tells a failed write apart from one that returns no rows.
    static std::optional<wm_Rows> query_sql(const QString &sql, const QVariantList &bind, const QString &db_file,
                                            const QString &password, bool *ok = nullptr);

    // Any thread; installed once at start, before the store is used.
    static void set_hooks(wm_DBHooks hooks);
    static wm_DBHooks hooks();

    // The database key: the LUMRA_DB_KEY setting, or the built-in default.
    static QByteArray database_key();
    // Folder of the library ("…/lumra/"), created when missing.
    static QString data_folder();

    // The server's time texts "yyyy-MM-dd HH:mm:ss:SSSSSS" (local time zone)
    // and milliseconds since 1970; an unparseable text gives 0.
    static qint64 ms_from_server_time(const QString &text);
    static QString server_time_from_ms(qint64 ms);

    // False before a successful opening and after result 26 closed the connection.
    bool is_open() const { return !m_closed.load(); }
    QString get_db_file() const { return m_db_file; }
    sqlite3 *db() const { return m_db; }
    wm_SerialQueue &db_thread() { return *m_db_thread; }

    void execute_sql(const QString &sql);
    wm_Rows query_sql(const QString &sql, const QVariantList &bind = {});
    void vacuum();
    void begin_transaction() {}
    void end_transaction() {}

    // Runs work as one SQL transaction in one submission to the store's queue:
    // every statement applies or none does. work returns false to roll back.
    // Answers whether the transaction committed.
    bool run_transaction(const std::function<bool(wm_DBTxn &)> &work);

    void clear();

    // info table
    void save_info(const QString &value, const QString &key);
    void save_info_data(const QByteArray &data, const QString &key);
    void save_info_array(const QVariant &value, const QString &key);
    QString load_info(const QString &key);
    std::optional<QByteArray> load_info_data(const QString &key);
    QVariant load_info_array(const QString &key);
    void clear_info();

    // ---- table families (declared here, defined in wm_db_<family>.cpp) ----
    // groups
    // Lists for the sync cycle are empty where nothing waits (the callers
    // treat "none" and an empty list alike). The deletion cascades apply all
    // their statements or none; every walk over the folder tree stops at a
    // folder it has already visited, as server data may link folders in a cycle.
    void clear_groups();
    void deselect_all_groups();
    // The new guid, or "" when the group was not stored.
    QString new_group(const QString &title, const QString &icon, const QString &parent, qint64 rank,
                      qint64 sort_type);
    QList<wm_GroupRecord> load_groups();
    void update_group_expanded(bool expanded, const QString &guid);
    void update_group_selected(bool selected, const QString &guid);
    void update_group_cur_sheet(const QString &sheet_guid, const QString &guid);
    void update_group_icon(const QString &icon, const QString &guid);
    void update_group_title(const QString &title, const QString &guid);
    void update_group_sort_type(qint64 sort_type, const QString &guid);
    void update_group_rank(qint64 rank, const QString &guid);
    void update_group_parent(const QString &parent, qint64 rank, const QString &original_parent,
                             qint64 original_rank, const QString &guid);
    QVariantList get_need_sync_new_groups();
    QVariantList get_need_sync_updated_groups();
    QStringList get_need_sync_deleted_groups();
    // Appends every live descendant of guid, depth first, each parent before
    // its descendants.
    void get_all_children_groups(const QString &guid, QStringList &arr);
    QStringList get_all_sub_groups(const QString &guid);
    QStringList get_all_trashed_groups();
    QList<wm_GroupRecord> get_all_direct_sub_groups(const QString &guid);
    qint64 get_groups_version();
    QStringList get_locked_groups();
    void delete_children_groups_and_sheets(const QString &guid);
    void empty_trash(bool select_trash);
    void mark_delete_children_groups_and_sheets(const QString &guid);
    void mark_delete_groups(const QStringList &guids);
    void real_delete_groups_for_empty_trash(bool empty_trash);

    // sheets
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
    // sort_type: 1 by text, 2 by modification, 3 by creation, anything else by rank.
    QList<wm_SheetRecord> load_sheets_of_group(const QString &group, qint64 sort_type, bool sort_pin);
    qint64 get_sheets_count_of_group(const QString &group);
    // Every live sheet outside the trash and the locked folders (and all
    // their sub-folders); keyword: a plain text matched anywhere in the
    // content, ignoring ASCII case ("%", "_" and "\" match themselves).
    QList<wm_SheetRecord> load_all_sheets(bool include_guide_sheets, const QStringList &locked_groups,
                                          const QString &keyword, bool fav_only, bool sort_pin);
    QStringList load_all_contents(bool include_history);
    // nullopt when there is no live row.
    std::optional<wm_SheetRecord> get_single_sheet(const QString &guid);
    // The live row's content version, or -1.
    qint64 sheet_exists(const QString &guid);
    QString get_content_of_sheet(const QString &guid);
    // The contents in the given order, separated by one empty line.
    QString get_content_of_sheets(const QStringList &guids);
    static const QSet<QString> &guide_sheet_guids();
    // Guids of the rows whose guid begins with "introduction"; nullopt when none.
    std::optional<QStringList> pro_query_guide_sheets_guids();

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

    // sync state and merges
    // Lists the sync cycle sends. "Absent" (nullopt) when nothing waits.
    // At most limit guids (all when negative), in the order of preference.
    QStringList get_unsynced_need_content_sheets(const QString &group, const QString &prefer_sheet,
                                                 qint64 limit = -1);
    std::optional<QVariantList> get_unsynced_new_sheets();
    qint64 get_sheet_get_api_ver(const QString &guid);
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
    bool sync_sheet_content(const QVariantMap &reply, const QString &synced_md5, bool *need_refresh = nullptr);
    // Keeps the local side of a sheet changed on both sides as a new sheet and
    // re-creates the guid empty, waiting for the server's content. Answers the
    // guid holding the local side ("" when the sheet does not exist). While the
    // re-created row still waits for its download, further saves of the same
    // edit (content given) update that copy instead of making another one.
    QString process_conflict_for(const QString &guid, const std::optional<QString> &content = std::nullopt);
    // The same inside a transaction the caller already holds.
    static QString process_conflict_in(wm_DBTxn &txn, const QString &guid, const std::optional<QString> &content);
    // Folder list from the server; sent_groups: the items just sent, if any.
    bool sync_groups(const QVariantList &groups, const std::optional<QVariantList> &sent_groups = std::nullopt);

    // messages and publishing accounts
    // Stores a server notice {"system", "_id", "build", "content", "format",
    // "created_at", "once"} meant for this platform; false when it was not
    // stored (another platform, no id or content, already stored, failed).
    bool message_add(const QVariantMap &msg);
    // The newest notice for a build above this application's that is
    // repeatable or not yet shown: {"content", "format", "msg_id"}.
    std::optional<QVariantMap> message_get();
    std::optional<QVariantMap> message_get_for_build(qint64 app_build);
    void message_shown(const QString &msg_id);
    QList<std::shared_ptr<wm_PublishingAccount>> load_publishing_accounts();
    // The new account's uid; "" when refused (a tab or line feed in a field
    // would break the account's line in the sync text) or not stored.
    QString add_publishing_account(const QString &account_type, const QString &url, const QString &title,
                                   const QString &username, const QString &password, bool comment_open);
    // False when refused as above; categories, selected categories and tags stay.
    bool update_publishing_account(const QString &uid, const QString &account_type, const QString &url,
                                   const QString &title, const QString &username, const QString &password,
                                   bool comment_open);
    void remove_publishing_account(const QString &uid);
    void update_publishing_account_categories(const QString &uid, const QString &categories);
    void update_publishing_account_selected_categories(const QString &uid, const QString &selected_categories);
    void update_publishing_account_tags(const QString &uid, const QString &tags);
    // All accounts as the account-wide "publishing" text: one line per account,
    // seven tab-separated fields (type, url, title, username, plain password,
    // comment_open, uid); a single line feed when there is none.
    QString get_publishing_accounts_sync();
    // Merges a downloaded sync text (it wins); answers whether anything changed.
    // An account is deleted for missing from the text only when the server
    // already knew it (it came in a downloaded text or went out in an uploaded one).
    bool set_publishing_accounts_sync(const QString &text);
    void clear_publishing_accounts();
    // The text cipher of stored account passwords (AES-256-CBC, key SHA-256 of
    // the LUMRA_ACCOUNTS_PASSWORD setting, zero IV, Base64); decipher answers
    // a null text for what does not decipher to UTF-8.
    static QString encipher_account_password(const QString &plain);
    static QString decipher_account_password(const QString &stored);

    // attachments and AI requests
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

    // external folders, chats and history
    // The folder key (path ending with "/").
    QString new_external_folder(const QString &path, bool selected, bool expanded, bool by_user,
                                const QByteArray &bookmark);
    // Each root folder followed by its sub-folders in key order.
    QList<wm_ExternalFolderRecord> load_external_folders();
    QStringList load_external_root_folders();
    bool remove_external_folder(const QString &key);
    qint64 get_external_folder_sort_type(const QString &key);
    // False, outs untouched, when the folder has no row.
    bool get_external_folder_info(const QString &key, QString *cur_sheet, qint64 *sort_type);
    void update_external_folder_expanded(const QString &key, bool expanded);
    void update_external_folder_selected(const QString &key, bool selected);
    void update_external_folder_sort_type(const QString &key, qint64 sort_type);
    void update_external_folder_cur_sheet(const QString &key, const QString &cur_sheet);
    // Moves the folder and every row below it to new_path; answers the new key.
    QString update_external_folder_path(const QString &old_key, const QString &new_path);
    void select_first_root_external_folder();
    void clear_external_folders();

    void clear_chat();
    void clear_chat(const QString &sheet_guid);
    // {"msg", "ai_key"} as stored ("" for NULL); none without a chat row.
    std::optional<QVariantMap> get_chats_of_sheet(const QString &sheet_guid);
    void save_aichat_of_sheet(const QString &sheet_guid, const QVariantList &msg);
    void save_aichat_ai_key_for_sheet(const QString &sheet_guid, const QString &ai_key);
    // The sheet whose chat waits for ai_key, or "".
    QString aikey_for_sheet(const QString &ai_key);
    void clear_aichat_aikey(const QString &ai_key);

    // The stored versions of a sheet, newest first; with add_current the
    // sheet's own content first (not restorable) when it has any version.
    QList<std::shared_ptr<wm_SheetHistory>> get_sheet_history(const QString &sheet_guid, bool add_current);
    // Whether saving cur_content keeps prev_content as a new version, given the
    // newest version's content and the seconds since it (all texts trimmed).
    static bool should_save_history(const QString &prev_content, const QString &cur_content,
                                    const QString &history_content, qint64 seconds_gap);

    // ---- end of table families ----

    // ---- local work for the server ----
    // Counts the writes that give the server something new: a saved sheet
    // text and a new sheet. A waiter (the sync scheduler pausing its uploads
    // while the server is unreachable) notices an edit by this count without
    // reading any row.
    quint64 local_edits() const { return m_local_edits.load(); }

    // ---- changes of the sheets table ----
    // Every write to the sheets table bumps a generation. An update of one
    // row by its guid ("UPDATE sheets SET … WHERE guid = ?": a content save,
    // a mark, a move) is noted with that guid; any other write (new rows,
    // deletions, updates of many rows) counts as structural. An in-memory
    // copy of the sheets (the search index) stays valid by asking what
    // changed since the generation it was built at and reading those rows.
    quint64 write_generation() const;
    struct Changes
    {
        bool structural = false;
        QStringList row_guids; // sheets updated row by row, oldest first
    };
    // What changed after generation (structural as well when the log no
    // longer reaches back that far).
    Changes changes_since(quint64 generation) const;
    // The folders whose sheets the lists of every sheet leave out: the trash,
    // the given locked folders and everything below them.
    QStringList excluded_folders(const QStringList &locked_groups);

private:
    friend class wm_DBTxn;
    // Notes a statement about to run on the queue.
    void note_statement(const QString &sql, const QVariantList &bind = {});

    // groups: the cascades on a transaction the caller holds.
    static void delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid, QSet<QString> &visited);
    static void mark_delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid,
                                                          QSet<QString> &visited);
    void update_group_guarded(const QString &guid, const QString &set_clause, const QVariantList &values);

    // sheets: the columns every sheet loader selects, in the order
    // sheet_from_row reads them, and the one way a row becomes a record.
    static const QString &sheet_columns();
    static wm_SheetRecord sheet_from_row(const QStringList &row);
    static QList<wm_SheetRecord> sheets_from_rows(const wm_Rows &rows);

    wm_DB();
    bool open();
    void create_schema();
    // Runs on the queue: the primitives against m_db, with the result-26 check.
    void exec_on_queue(const QString &sql);
    wm_Rows query_on_queue(const QString &sql, const QVariantList &bind, bool *bad_utf8 = nullptr);
    void check_not_a_database(int rc, const QString &sql);

    QString m_db_file;
    sqlite3 *m_db = nullptr;
    // Set until opening succeeds, and again once the connection was closed by
    // result 26; read from any thread (m_db itself only on the queue).
    std::atomic<bool> m_closed{true};
    std::atomic<quint64> m_local_edits{0};
    std::unique_ptr<wm_SerialQueue> m_db_thread;

    // The change log (see write_generation); entries with an empty guid are
    // structural.
    mutable std::mutex m_log_lock;
    quint64 m_generation = 0;
    quint64 m_log_floor = 0;
    std::deque<std::pair<quint64, QString>> m_log;
};
