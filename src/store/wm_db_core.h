#pragma once

#include "platform/wm_serial_queue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;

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
// wm_DBCore::run_transaction); only valid on the store's queue.
class wm_DBTxn
{
  public:
    void execute_sql(const QString &sql);
    wm_Rows query_sql(const QString &sql, const QVariantList &bind = {});
    // A write the caller does not wait for: it joins the store's queue and
    // runs in turn, so every statement submitted after it (from any thread)
    // sees it, and an earlier one never overwrites it.
    void query_sql_async(const QString &sql, const QVariantList &bind = {});
    // True once any statement of this transaction failed to prepare or to run
    // to its end (a write refused by a constraint counts).
    bool failed() const { return m_failed; }
    // Rows changed by the last INSERT, UPDATE or DELETE of this transaction.
    qint64 changes() const;

  private:
    friend class wm_DBCore;
    explicit wm_DBTxn(class wm_DBCore *db) : m_db(db) {}
    class wm_DBCore *m_db;
    bool m_failed = false;
};

// The core of the local store: the one connection to the encrypted library
// database "lumra.data", the serial queue every statement runs on, and the
// transactions. Each family of tables (wm_db_sheets.h, wm_db_groups.h, …)
// builds on it and declares only its own queries, so that code reading one
// family compiles against that family alone; wm_DB (wm_db.h) is all of them
// in one object.
class wm_DBCore
{
  public:
    virtual ~wm_DBCore();
    wm_DBCore(const wm_DBCore &) = delete;
    wm_DBCore &operator=(const wm_DBCore &) = delete;

    // The process-wide store (see wm_DB::shared_db), as its core.
    static std::shared_ptr<wm_DBCore> shared_db();
    static std::shared_ptr<wm_DBCore> shared_db_if_open();

    static QString proc_nil_string(const QVariant &value);
    // A column text read as a number: its leading integer ("" and text that
    // does not start with digits read 0; "12abc" reads 12, "-3" reads -3).
    static qint64 int_value(const QString &text);
    // A column text read as a flag: true for a non-zero number.
    static bool flag_value(const QString &text) { return int_value(text) != 0; }
    // The first column of the first row; a null text when there is no row.
    static QString first_value(const wm_Rows &rows)
    {
        return rows.isEmpty() ? QString() : rows.first().value(0);
    }
    static void execute_sql(const QString &sql, sqlite3 *db);
    static wm_Rows query_sql(const QString &sql, const QVariantList &bind, sqlite3 *db);
    // One query on another SQLite file, on the calling thread. An empty
    // password leaves the file unkeyed. nullopt when it cannot be opened or keyed.
    // ok (when given) is set only when the statement ran to its end, which
    // tells a failed write apart from one that returns no rows.
    static std::optional<wm_Rows> query_sql(const QString &sql, const QVariantList &bind,
                                            const QString &db_file, const QString &password,
                                            bool *ok = nullptr);

    // Any thread; installed once at start, before the store is used.
    static void set_hooks(wm_DBHooks hooks);
    static wm_DBHooks hooks();

    // Starts opening the library of this start beside the thread that goes
    // on making the application: the file is opened and keyed here, and a
    // thread of its own derives the key from the passphrase (a tenth of a
    // second of CPU before the first frame, or a third of that with
    // wm_pbkdf2_hmac_sha1 where the cipher's settings are the ones it
    // knows) and reads the first page.
    // The next opening of the same file takes that connection; one that did
    // not open under the key (or a new, empty file) is left to the opening
    // as it always was, which reports it. Before anything else opens the
    // library; a second call before that opening does nothing.
    static void open_ahead();

    // The database key: the LUMRA_DB_KEY setting, or the built-in default.
    static QByteArray database_key();
    // Folder of the library ("…/lumra/"), created when missing.
    static QString data_folder();

    // The server's time texts "yyyy-MM-dd HH:mm:ss:SSSSSS" (local time zone)
    // and milliseconds since 1970; an unparseable text gives 0.
    static qint64 ms_from_server_time(const QString &text);
    static QString server_time_from_ms(qint64 ms);

    // The same store seen as another family of tables, for work that spans
    // two of them (every store has them all: see wm_DB).
    template <class Family> Family &family() { return dynamic_cast<Family &>(*this); }

    // False before a successful opening and after result 26 closed the connection.
    bool is_open() const { return !m_closed.load(); }
    QString get_db_file() const { return m_db_file; }
    sqlite3 *db() const { return m_db; }
    wm_SerialQueue &db_thread() { return *m_db_thread; }

    void execute_sql(const QString &sql);
    wm_Rows query_sql(const QString &sql, const QVariantList &bind = {});
    // A read that never waits behind long work on the store's queue: while
    // the work ahead is brief (wm_SerialQueue::sync_if_brief) it answers
    // true with its rows; behind a long write (an import's) it answers false
    // soon and hands its rows to later on the queue's thread once it ran in
    // its turn. Either way it sees every write submitted before it.
    bool query_sql_soon(const QString &sql, const QVariantList &bind, wm_Rows *rows,
                        std::function<void(const wm_Rows &)> later);
    // A write the caller does not wait for: it joins the store's queue and
    // runs in turn, so every statement submitted after it (from any thread)
    // sees it, and an earlier one never overwrites it.
    void query_sql_async(const QString &sql, const QVariantList &bind = {});
    // The rows of sql for every key, where sql names the list of keys as
    // "IN (%1)": the store binds at most 999 values a statement, so a long
    // list runs as several queries of a few hundred keys and their rows are
    // joined in that order.
    wm_Rows query_sql_in(const QString &sql, const QStringList &keys);
    void vacuum();
    // Hands back the pages the connection keeps cached (after a one-off
    // write of many megabytes, an import's, whose pages no save reads
    // again); the cache fills again as it is used.
    void release_page_cache();
    void begin_transaction() {}
    void end_transaction() {}

    // Runs work as one SQL transaction in one submission to the store's queue:
    // every statement applies or none does. work returns false to roll back.
    // Answers whether the transaction committed.
    bool run_transaction(const std::function<bool(wm_DBTxn &)> &work);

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
    // longer reaches back that far). The writes noted in (skip_after,
    // skip_to] are left out: a caller that made them and already holds
    // their result (a reorder that set every row's rank in memory too).
    Changes changes_since(quint64 generation, quint64 skip_after = 0, quint64 skip_to = 0) const;
    // Whether anything may have changed the sheets since a mark was taken:
    // this process's writes move the generation, another process's commits
    // to the file move SQLite's data version. Window activation compares two
    // marks and does nothing more when they are equal.
    struct ChangeMark
    {
        quint64 generation = 0;
        qint64 data_version = -1;
        bool operator==(const ChangeMark &) const = default;
    };
    ChangeMark change_mark();
    // Moves at every write that names the chat table, when it runs on the
    // queue: a copy of what the chats hold, taken at one value, is current
    // while the value stays.
    quint64 chat_generation() const { return m_chat_generation.load(); }

  protected:
    wm_DBCore();
    bool open();
    void create_schema();

    // Notes a statement about to run on the queue.
    void note_statement(const QString &sql, const QVariantList &bind = {});
    // Runs on the queue: the primitives against m_db, with the result-26 check.
    void exec_on_queue(const QString &sql);
    wm_Rows query_on_queue(const QString &sql, const QVariantList &bind, bool *bad_utf8 = nullptr);
    void check_not_a_database(int rc, const QString &sql);

    std::atomic<quint64> m_local_edits{0};
    std::atomic<quint64> m_chat_generation{0};
    std::unique_ptr<wm_SerialQueue> m_db_thread;

  private:
    friend class wm_DBTxn;

    QString m_db_file;
    sqlite3 *m_db = nullptr;
    // Set until opening succeeds, and again once the connection was closed by
    // result 26; read from any thread (m_db itself only on the queue).
    std::atomic<bool> m_closed{true};

    // The change log (see write_generation); entries with an empty guid are
    // structural.
    mutable std::mutex m_log_lock;
    quint64 m_generation = 0;
    quint64 m_log_floor = 0;
    std::deque<std::pair<quint64, QString>> m_log;
};
