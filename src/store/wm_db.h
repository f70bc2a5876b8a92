#pragma once

#include "platform/wm_serial_queue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// Rows of a query: one QStringList per row, every value as text (NULL as "").
using wm_Rows = QList<QStringList>;

inline const QString WM_DBFILE_ERR_NOTIFICATION = QStringLiteral("WM_DBFILE_ERR_NOTIFICATION");

// Direct access to the open connection from inside a store transaction (see
// wm_DB::run_transaction); only valid on the store's queue.
class wm_DBTxn
{
public:
    void execute_sql(const QString &sql);
    wm_Rows query_sql(const QString &sql, const QVariantList &bind = {});
    // True once any statement of this transaction failed.
    bool failed() const { return m_failed; }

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
    // Opens a new store on the library file and makes it the shared one; the
    // previous one closes when its last holder lets it go.
    static std::shared_ptr<wm_DB> recreate_db();

    static QString proc_nil_string(const QVariant &value);
    static void execute_sql(const QString &sql, sqlite3 *db);
    static wm_Rows query_sql(const QString &sql, const QVariantList &bind, sqlite3 *db);
    // One query on another SQLite file, on the calling thread. An empty
    // password leaves the file unkeyed. nullopt when it cannot be opened or keyed.
    static std::optional<wm_Rows> query_sql(const QString &sql, const QVariantList &bind, const QString &db_file,
                                            const QString &password);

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

    // sheets

    // sync state and merges
    // Lists the sync cycle sends. "Absent" (nullopt) when nothing waits.
    QStringList get_unsynced_need_content_sheets(const QString &group, const QString &prefer_sheet);
    std::optional<QVariantList> get_unsynced_new_sheets();
    qint64 get_sheet_get_api_ver(const QString &guid);
    std::optional<QVariantList> get_unsynced_updated_sheets();
    std::optional<QVariantList> get_unsynced_modified_sheets();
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

    // attachments and AI requests

    // external folders, chats and history

    // ---- end of table families ----

private:
    friend class wm_DBTxn;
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
    std::unique_ptr<wm_SerialQueue> m_db_thread;
};
