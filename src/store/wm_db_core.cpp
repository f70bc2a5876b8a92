#include "store/wm_db_core.h"

#include "platform/wm_installed.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_private_files.h"
#include "store/wm_key_derivation.h"
#include "store/wm_string_utils.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The library's last writes (a caret position queued without waiting, the
// checkpoint as the file closes) may run while the process ends, after the
// exit handler OpenSSL registers at its first use has freed what SQLCipher
// ciphers pages with: a write then crashed instead of landing. That handler
// is left out (the process's end frees its memory anyway); it must be asked
// for before OpenSSL's first use, hence at load time.
[[maybe_unused]] const int g_openssl_without_exit_handler = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

// Built-in database key, used when LUMRA_DB_KEY is not set. It must stay the
// same in every build: existing libraries are keyed with it.
constexpr char kDefaultDbKey[] = "Lm7Qx2Rv9TkW4pZa8NcY3HbE6uJd5SfG";

// The page cache of the library's connection, in KiB: room for the pages
// one save of a 5 MB sheet touches (its old and new text, a version kept and
// the oldest one dropped).
constexpr int kCacheKiB = 32 * 1024;
// What the write-ahead log is cut back to once a checkpoint has copied it
// into the library.
constexpr qint64 kLogLimitBytes = 4 * 1024 * 1024;

void log_db_error(int rc, sqlite3 *db, const QString &sql)
{
    const char *msg = db ? sqlite3_errmsg(db) : "no connection";
    std::fprintf(stderr, "db err(%d): %s (sql: %s)\n", rc, msg, sql.toUtf8().constData());
}

// Runs sql; answers the engine's result code (logged when not OK).
int exec_raw(const QString &sql, sqlite3 *db)
{
    if (!db)
        return SQLITE_MISUSE;
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (err)
        sqlite3_free(err);
    if (rc != SQLITE_OK)
        log_db_error(rc, db, sql);
    return rc;
}

QString bind_text(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return v.toString();
    }
}

// Prepares, binds, steps and finalizes; answers the prepare result code. A
// failed step only ends the rows; step_rc, when given, receives the last step
// result (SQLITE_DONE when every row was read). When bad_utf8 is given it is
// set if any value was not valid UTF-8 (such values still arrive, with U+FFFD
// in place of the bad bytes).
int query_raw(const QString &sql, const QVariantList &bind, sqlite3 *db, wm_Rows &rows,
              bool *bad_utf8 = nullptr, int *step_rc = nullptr)
{
    if (!db)
        return SQLITE_MISUSE;
    sqlite3_stmt *stmt = nullptr;
    QByteArray utf8 = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, utf8.constData(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        log_db_error(rc, db, sql);
        if (stmt)
            sqlite3_finalize(stmt);
        return rc;
    }
    // The values' bytes stay here until the statement is finalized, so
    // SQLite reads them in place: copied (SQLITE_TRANSIENT), a sheet of many
    // megabytes was held twice more while it was written.
    std::vector<QByteArray> bound;
    bound.reserve(size_t(bind.size()));
    for (int i = 0; i < bind.size(); ++i) {
        const QVariant &v = bind.at(i);
        if (!v.isValid() || v.isNull()) {
            if (v.typeId() == QMetaType::QString) {
                sqlite3_bind_text(stmt, i + 1, "", 0, SQLITE_TRANSIENT);
                continue;
            }
            sqlite3_bind_null(stmt, i + 1);
            continue;
        }
        bound.push_back(wm_StringUtils::utf8_exact(bind_text(v)));
        sqlite3_bind_text(stmt, i + 1, bound.back().constData(), int(bound.back().size()),
                          SQLITE_STATIC); // extra values: ignored
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        int n = sqlite3_column_count(stmt);
        QStringList row;
        row.reserve(n);
        for (int c = 0; c < n; ++c) {
            const unsigned char *t = sqlite3_column_text(stmt, c);
            int len = sqlite3_column_bytes(stmt, c);
            if (!t) {
                row.append(QString(""));
                continue;
            }
            // Invalid UTF-8 becomes U+FFFD rather than stopping anything.
            QByteArrayView bytes(reinterpret_cast<const char *>(t), len);
            if (bad_utf8) {
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                row.append(decoder.decode(bytes));
                *bad_utf8 = *bad_utf8 || decoder.hasError();
            } else {
                row.append(QString::fromUtf8(bytes));
            }
        }
        rows.append(row);
    }
    if (step_rc)
        *step_rc = step;
    sqlite3_finalize(stmt);
    return SQLITE_OK;
}

} // namespace

// ---------------------------------------------------------------- lifetime

wm_DBCore::wm_DBCore()
    : m_db_thread(std::make_unique<wm_SerialQueue>(QStringLiteral("org.lumra.mac.db_thread")))
{
}

wm_DBCore::~wm_DBCore()
{
    // Close on the queue so no statement is in flight; once only.
    m_db_thread->sync([this] {
        // After result 26 m_db is already null: that connection was closed then.
        m_closed.store(true);
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    });
}

QByteArray wm_DBCore::database_key()
{
    QByteArray key = qgetenv("LUMRA_DB_KEY");
    return key.isEmpty() ? QByteArray(kDefaultDbKey) : key;
}

namespace {

wm_Installed<wm_DBHooks> g_hooks;

} // namespace

void wm_DBCore::set_hooks(wm_DBHooks hooks)
{
    g_hooks.set(std::move(hooks));
}

wm_DBHooks wm_DBCore::hooks()
{
    return g_hooks.get();
}

QString wm_DBCore::data_folder()
{
    return wm_PrivateFiles::data_folder();
}

namespace {

// The library holds the session's key and the blog passwords under a key
// every build knows, so nobody else may read it. SQLite makes a new library
// with the umask's mode but gives its journals the library's own mode: a
// library made 0600 here keeps every file beside it 0600 too.
void create_private(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
}

void keep_library_private(const QString &file)
{
    wm_PrivateFiles::keep_private(file);
    for (const char *side : {"-wal", "-shm", "-journal"})
        wm_PrivateFiles::keep_private(file + QLatin1String(side));
}

// The library file of this start, made private and its folder tightened.
QString prepared_library_file()
{
    const QString folder = wm_DBCore::data_folder();
    // A library of an older build was open to every local user. A folder
    // made or narrowed before is not walked again: that walk reads every
    // attachment and preview entry, at every start.
    if (wm_PrivateFiles::take_data_folder_found_open(folder))
        wm_PrivateFiles::tighten(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("lumra.data"));
    create_private(file);
    return file;
}

// A connection to file under the library's key; null when it cannot be had.
sqlite3 *keyed_connection(const QString &file)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return nullptr;
    }
    const QByteArray key = wm_DBCore::database_key();
    if (sqlite3_key(handle, key.constData(), int(key.size())) != SQLITE_OK) {
        sqlite3_close(handle);
        return nullptr;
    }
    return handle;
}

// The cipher's settings the derivation below makes its key for (those of the
// cipher's version 3 at its defaults): a cipher that says otherwise derives
// its key itself.
constexpr int k_cipher_rounds = 64000;
constexpr int k_cipher_key_bytes = 32;
constexpr int k_cipher_salt_bytes = 16;

QByteArray pragma_text(sqlite3 *handle, const char *pragma)
{
    sqlite3_stmt *st = nullptr;
    QByteArray text;
    if (sqlite3_prepare_v2(handle, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return text;
}

// Whether a connection keyed with passphrase derives its key as
// wm_pbkdf2_hmac_sha1 does with the settings above. Asking derives nothing.
// A passphrase that is itself a key in hexadecimal is used as it is.
bool derives_as_expected(sqlite3 *handle, const QByteArray &passphrase)
{
    return !passphrase.toLower().startsWith("x'") && pragma_text(handle, "PRAGMA cipher_version").startsWith("3.") &&
           pragma_text(handle, "PRAGMA kdf_iter") == QByteArray::number(k_cipher_rounds) &&
           pragma_text(handle, "PRAGMA cipher").toUpper() == "AES-256-CBC";
}

// Keys handle with the key the cipher would derive from passphrase for file:
// the same key over the salt at the file's head, or a new random salt for a
// new, empty file (as the cipher gives it one), handed over in the cipher's
// form for a key with its salt, so the cipher derives nothing. A file too
// short to hold a salt keeps the passphrase.
void key_with_derived_key(sqlite3 *handle, const QString &file, const QByteArray &passphrase)
{
    QByteArray salt;
    QFile head(file);
    if (head.open(QIODevice::ReadOnly))
        salt = head.read(k_cipher_salt_bytes);
    if (head.size() == 0) {
        salt.resize(k_cipher_salt_bytes);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
            return;
    }
    if (salt.size() != k_cipher_salt_bytes)
        return;
    QByteArray key = wm_pbkdf2_hmac_sha1(passphrase, salt, k_cipher_rounds, k_cipher_key_bytes);
    QByteArray keyed = "x'" + key.toHex() + salt.toHex() + "'";
    sqlite3_key(handle, keyed.constData(), int(keyed.size()));
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    OPENSSL_cleanse(keyed.data(), size_t(keyed.size()));
}

// The connection open_ahead() started: its reading thread, and the
// connection once its first page was read under the key (null when that
// failed).
struct OpenedAhead
{
    std::mutex mutex;
    bool started = false;
    QString file;
    std::thread reader;
    sqlite3 *handle = nullptr;

    ~OpenedAhead()
    {
        if (reader.joinable())
            reader.join();
        if (handle)
            sqlite3_close(handle);
    }
};

OpenedAhead &opened_ahead()
{
    static OpenedAhead ahead;
    return ahead;
}

// The connection opened ahead for file, its key derived; null when none was
// (or for another file: it is closed). Taken, a later open_ahead() starts
// again.
sqlite3 *take_opened_ahead(const QString &file)
{
    OpenedAhead &ahead = opened_ahead();
    std::lock_guard lock(ahead.mutex);
    if (ahead.reader.joinable())
        ahead.reader.join();
    ahead.started = false;
    sqlite3 *handle = std::exchange(ahead.handle, nullptr);
    if (handle && ahead.file != file) {
        sqlite3_close(handle);
        handle = nullptr;
    }
    return handle;
}

} // namespace

void wm_DBCore::open_ahead()
{
    OpenedAhead &ahead = opened_ahead();
    std::lock_guard lock(ahead.mutex);
    if (std::exchange(ahead.started, true))
        return;
    ahead.file = prepared_library_file();
    // Opened and keyed here, where the cipher's library is set up (it reads
    // the environment, which the application may still be changing): the
    // reader only derives the key and reads.
    sqlite3 *handle = keyed_connection(ahead.file);
    if (!handle)
        return;
    const QByteArray passphrase = wm_DBCore::database_key();
    const bool derive_here = derives_as_expected(handle, passphrase);
    ahead.reader = std::thread([handle, &ahead, derive_here, passphrase, file = ahead.file] {
        // The key, derived here in a third of the time the cipher takes.
        if (derive_here)
            key_with_derived_key(handle, file, passphrase);
        // The first page read derives the key when the cipher is left to
        // derive it. A file that is not a library under this key fails here
        // and is left to open().
        sqlite3_stmt *st = nullptr;
        const bool read = sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) ==
                              SQLITE_OK &&
                          sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        if (read)
            ahead.handle = handle;
        else
            sqlite3_close(handle);
    });
}

bool wm_DBCore::open()
{
    m_db_file = prepared_library_file();
    sqlite3 *handle = take_opened_ahead(m_db_file);
    if (!handle)
        handle = keyed_connection(m_db_file);
    if (!handle)
        return false;
    m_db = handle;
    m_closed.store(false);
    // The library's pages are 1 KB: a long sheet's text is a chain of
    // thousands of them, and every column stored after it (its times and
    // states) is reached by walking that chain. With the default cache (2 MB)
    // a 5 MB sheet never stays cached, so each walk of one save read and
    // deciphered the whole text from disk again (about half a second of CPU
    // per save at 5 MB). Pages are cached only as they are used.
    exec_raw(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB), m_db);
    // A checkpoint copies the log into the library and the next commit
    // starts it again from its head, but the file keeps the size of the
    // largest commit it ever held (an import of thousands of sheets left
    // tens of megabytes beside the library for the rest of the run): past
    // this size it is cut back when it starts again.
    exec_raw(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kLogLimitBytes), m_db);
    create_schema();
    // Opening may have made the write-ahead log and its index.
    keep_library_private(m_db_file);
    return true;
}

// ---------------------------------------------------------------- primitives

QString wm_DBCore::proc_nil_string(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString("");
    const QString text = bind_text(value);
    return text.isNull() ? QString("") : text;
}

qint64 wm_DBCore::int_value(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

void wm_DBCore::execute_sql(const QString &sql, sqlite3 *db)
{
    exec_raw(sql, db);
}

wm_Rows wm_DBCore::query_sql(const QString &sql, const QVariantList &bind, sqlite3 *db)
{
    wm_Rows rows;
    query_raw(sql, bind, db, rows);
    return rows;
}

std::optional<wm_Rows> wm_DBCore::query_sql(const QString &sql, const QVariantList &bind,
                                            const QString &db_file, const QString &password, bool *ok)
{
    if (ok)
        *ok = false;
    sqlite3 *handle = nullptr;
    if (sqlite3_open(QFile::encodeName(db_file).constData(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return std::nullopt;
    }
    std::optional<wm_Rows> result;
    bool keyed = true;
    if (!password.isEmpty()) {
        QByteArray pw = password.toUtf8();
        keyed = sqlite3_key(handle, pw.constData(), int(pw.size())) == SQLITE_OK;
    }
    if (keyed) {
        wm_Rows rows;
        int step = SQLITE_ERROR;
        const int rc = query_raw(sql, bind, handle, rows, nullptr, &step);
        if (ok)
            *ok = rc == SQLITE_OK && step == SQLITE_DONE;
        result = std::move(rows);
    }
    sqlite3_close(handle);
    return result;
}

void wm_DBCore::check_not_a_database(int rc, const QString &sql)
{
    Q_UNUSED(sql);
    if (rc != SQLITE_NOTADB || m_closed.exchange(true))
        return;
    // The file is not a library under our key: stop using it and let the
    // application move it aside and create a new one.
    sqlite3_close(m_db);
    m_db = nullptr;
    wm_NotificationCenter::shared_center()->post_async(WM_DBFILE_ERR_NOTIFICATION);
}

namespace {

// Statements that write to the sheets table (a conservative test: anything
// that is not plainly a read and names the table counts).
bool writes(const QString &sql)
{
    static const QRegularExpression reads(
        QStringLiteral("^\\s*(SELECT|PRAGMA|BEGIN|COMMIT|ROLLBACK|END|SAVEPOINT|RELEASE|EXPLAIN)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return !reads.match(sql).hasMatch();
}

bool names_table(const QString &sql, const QRegularExpression &table)
{
    return table.match(sql).hasMatch();
}

const QRegularExpression &sheets_table()
{
    static const QRegularExpression table(QStringLiteral("\\bsheets\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return table;
}

const QRegularExpression &chats_table()
{
    static const QRegularExpression table(QStringLiteral("\\bchat_sheet\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return table;
}

// An update of one sheet row by its guid, the last value bound.
bool updates_one_sheet(const QString &sql)
{
    static const QRegularExpression one(
        QStringLiteral("^\\s*UPDATE\\s+sheets\\s+SET\\b[^;]*\\bWHERE\\s+guid\\s*=\\s*\\?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return one.match(sql).hasMatch();
}

// Long enough that reordering a large folder (a rank write per row) still
// leaves the log reaching back past it; an entry is a number and a shared
// guid string.
constexpr size_t k_change_log_size = 32768;

} // namespace

void wm_DBCore::note_statement(const QString &sql, const QVariantList &bind)
{
    if (!writes(sql))
        return;
    if (names_table(sql, chats_table()))
        m_chat_generation.fetch_add(1);
    if (!names_table(sql, sheets_table()))
        return;
    const QString guid = !bind.isEmpty() && updates_one_sheet(sql) ? bind.last().toString() : QString();
    std::lock_guard<std::mutex> lock(m_log_lock);
    ++m_generation;
    m_log.emplace_back(m_generation, guid);
    while (m_log.size() > k_change_log_size) {
        m_log_floor = m_log.front().first;
        m_log.pop_front();
    }
}

quint64 wm_DBCore::write_generation() const
{
    std::lock_guard<std::mutex> lock(m_log_lock);
    return m_generation;
}

wm_DBCore::Changes wm_DBCore::changes_since(quint64 generation, quint64 skip_after, quint64 skip_to) const
{
    std::lock_guard<std::mutex> lock(m_log_lock);
    Changes out;
    if (generation < m_log_floor) {
        out.structural = true;
        return out;
    }
    QSet<QString> seen;
    // The log is in generation order: start at the first entry after it.
    auto it = std::upper_bound(m_log.begin(), m_log.end(), generation,
                               [](quint64 g, const std::pair<quint64, QString> &e) { return g < e.first; });
    for (; it != m_log.end(); ++it) {
        const auto &[gen, guid] = *it;
        if (gen > skip_after && gen <= skip_to)
            continue;
        if (guid.isEmpty()) {
            out.structural = true;
            out.row_guids.clear();
            return out;
        }
        if (!seen.contains(guid)) {
            seen.insert(guid);
            out.row_guids.append(guid);
        }
    }
    return out;
}

wm_DBCore::ChangeMark wm_DBCore::change_mark()
{
    ChangeMark mark;
    mark.generation = write_generation();
    const wm_Rows rows = query_sql(QStringLiteral("PRAGMA data_version"));
    if (!rows.isEmpty())
        mark.data_version = int_value(rows.first().value(0));
    return mark;
}

void wm_DBCore::exec_on_queue(const QString &sql)
{
    if (!is_open())
        return;
    note_statement(sql);
    check_not_a_database(exec_raw(sql, m_db), sql);
}

wm_Rows wm_DBCore::query_on_queue(const QString &sql, const QVariantList &bind, bool *bad_utf8)
{
    wm_Rows rows;
    if (!is_open())
        return rows;
    note_statement(sql, bind);
    check_not_a_database(query_raw(sql, bind, m_db, rows, bad_utf8), sql);
    return rows;
}

void wm_DBCore::query_sql_async(const QString &sql, const QVariantList &bind)
{
    if (!is_open())
        return;
    // The store's destructor closes the connection in a job of this queue,
    // which runs after this one: this is still alive when it runs.
    m_db_thread->async([this, sql, bind] { query_on_queue(sql, bind); });
}

bool wm_DBCore::query_sql_soon(const QString &sql, const QVariantList &bind, wm_Rows *rows,
                               std::function<void(const wm_Rows &)> later)
{
    rows->clear();
    if (!is_open())
        return true;
    // As for query_sql_async: the connection closes in a later job of this
    // queue, so this is still alive when the late read runs.
    return m_db_thread->sync_if_brief(
        [&] { *rows = query_on_queue(sql, bind); },
        [this, sql, bind, later = std::move(later)] { later(query_on_queue(sql, bind)); });
}

void wm_DBCore::execute_sql(const QString &sql)
{
    if (!is_open())
        return;
    m_db_thread->sync([&] { exec_on_queue(sql); });
}

wm_Rows wm_DBCore::query_sql_in(const QString &sql, const QStringList &keys)
{
    constexpr qsizetype k_chunk = 900;
    wm_Rows rows;
    for (qsizetype i = 0; i < keys.size(); i += k_chunk) {
        const QStringList part = keys.mid(i, k_chunk);
        QVariantList bind;
        bind.reserve(part.size());
        for (const QString &k : part)
            bind.append(k);
        QString marks = QStringLiteral("?");
        marks += QStringLiteral(",?").repeated(part.size() - 1);
        rows += query_sql(sql.arg(marks), bind);
    }
    return rows;
}

wm_Rows wm_DBCore::query_sql(const QString &sql, const QVariantList &bind)
{
    wm_Rows rows;
    if (!is_open())
        return rows;
    m_db_thread->sync([&] { rows = query_on_queue(sql, bind); });
    return rows;
}

void wm_DBCore::release_page_cache()
{
    if (!is_open())
        return;
    m_db_thread->sync([this] {
        if (is_open())
            sqlite3_db_release_memory(m_db);
    });
}

void wm_DBCore::vacuum()
{
    execute_sql(QStringLiteral("VACUUM"));
}

bool wm_DBCore::run_transaction(const std::function<bool(wm_DBTxn &)> &work)
{
    if (!is_open())
        return false;
    bool committed = false;
    m_db_thread->sync([&] {
        wm_DBTxn txn(this);
        txn.execute_sql(QStringLiteral("BEGIN IMMEDIATE"));
        if (txn.failed())
            return;
        bool ok = work(txn) && !txn.failed();
        if (!is_open())
            return;
        if (ok) {
            int rc = exec_raw(QStringLiteral("COMMIT"), m_db);
            committed = rc == SQLITE_OK;
            if (!committed)
                exec_raw(QStringLiteral("ROLLBACK"), m_db);
        } else {
            exec_raw(QStringLiteral("ROLLBACK"), m_db);
        }
    });
    return committed;
}

qint64 wm_DBTxn::changes() const
{
    return m_db->m_db ? sqlite3_changes(m_db->m_db) : 0;
}

void wm_DBTxn::execute_sql(const QString &sql)
{
    if (!m_db->is_open()) {
        m_failed = true;
        return;
    }
    m_db->note_statement(sql);
    int rc = exec_raw(sql, m_db->m_db);
    if (rc != SQLITE_OK)
        m_failed = true;
    m_db->check_not_a_database(rc, sql);
}

wm_Rows wm_DBTxn::query_sql(const QString &sql, const QVariantList &bind)
{
    wm_Rows rows;
    if (!m_db->is_open()) {
        m_failed = true;
        return rows;
    }
    m_db->note_statement(sql, bind);
    int step = SQLITE_DONE;
    int rc = query_raw(sql, bind, m_db->m_db, rows, nullptr, &step);
    // Inside a transaction a refused write (a constraint, a full disk) must
    // not pass silently: the whole transaction is rolled back.
    if (rc != SQLITE_OK || step != SQLITE_DONE) {
        if (rc == SQLITE_OK)
            log_db_error(step, m_db->m_db, sql);
        m_failed = true;
    }
    m_db->check_not_a_database(rc, sql);
    return rows;
}

// ---------------------------------------------------------------- server time texts

namespace {

qint64 parse_server_time(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}):(\\d{1,6})$"));
    auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    QDateTime dt(date, time, Qt::LocalTime);
    if (!dt.isValid())
        return 0;
    // The fraction is microseconds; seconds times 1000 is what the store keeps.
    QString frac = m.captured(7).leftJustified(6, QLatin1Char('0'));
    qint64 ms = frac.left(3).toLongLong();
    return dt.toSecsSinceEpoch() * 1000 + ms;
}

} // namespace

qint64 wm_DBCore::ms_from_server_time(const QString &text)
{
    // Every listing brings the same times again (each folder's, each sheet's
    // that changed), and turning a local time into an instant asks the
    // system's time zone each time: answers are remembered.
    static std::mutex lock;
    static QHash<QString, qint64> known;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = known.constFind(text);
        if (it != known.constEnd())
            return *it;
    }
    const qint64 ms = parse_server_time(text);
    std::lock_guard<std::mutex> guard(lock);
    if (known.size() >= 20000)
        known.clear();
    known.insert(text, ms);
    return ms;
}

QString wm_DBCore::server_time_from_ms(qint64 ms)
{
    QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:")) +
           QString::number(dt.time().msec() * 1000).rightJustified(6, QLatin1Char('0'));
}
