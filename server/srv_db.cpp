/*
 * Turns SQL text and a list of values into prepared statements on one SQLite connection. The
 * helpers of srv_Db each build a srv_Stmt, bind the values in list order and step it; its
 * destructor finalizes it, also when a step throws. SQLite failures become srv_DbError, except
 * that open answers false with a text and rollback ignores its error.
 */
#include "srv_db.h"

#include <sqlcipher/sqlite3.h>

namespace {

// The message is read from the connection, so this has to run before another call on it replaces
// the error.
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw srv_DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

srv_Stmt::srv_Stmt(sqlite3 *db, const char *sql) : m_db(db)
{
    // On failure SQLite leaves m_stmt null, so nothing is lost although the destructor does not
    // run for a constructor that throws.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, sql);
}

srv_Stmt::~srv_Stmt()
{
    sqlite3_finalize(m_stmt);
}

srv_Stmt &srv_Stmt::bind(int index, const QVariant &value)
{
    int rc;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(m_stmt, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes; b is gone before the statement is stepped.
        rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    // Whatever has no case of its own is bound as text, so a double 1.5 arrives as "1.5".
    default: {
        const QByteArray u = value.toString().toUtf8();
        rc = sqlite3_bind_text64(m_stmt, index, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool srv_Stmt::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

void srv_Stmt::run()
{
    while (next()) {
    }
}

qint64 srv_Stmt::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

QString srv_Stmt::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray srv_Stmt::text_bytes(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    // fromRawData does not copy: the result points into SQLite's buffer. Use text or blob for a
    // value that must outlive the row.
    return p ? QByteArray::fromRawData(p, sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

QByteArray srv_Stmt::blob(int col) const
{
    const void *p = sqlite3_column_blob(m_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

bool srv_Stmt::is_null(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

srv_Db::~srv_Db()
{
    close();
}

bool srv_Db::open(const QString &path, QString *error)
{
    close();
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. Its message is read
        // first, then close releases it.
        if (error)
            *error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "cannot open");
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

void srv_Db::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_in_tx = false;
}

void srv_Db::exec(const char *sql)
{
    char *msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        // Copied before sqlite3_free, because the message belongs to SQLite and must be freed
        // before the throw.
        const std::string text = msg ? msg : "exec";
        sqlite3_free(msg);
        throw srv_DbError(text);
    }
}

qint64 srv_Db::run(const char *sql, const QVariantList &values)
{
    srv_Stmt st(m_db, sql);
    // The list counts from 0 and SQLite's parameters from 1.
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values.at(i));
    st.run();
    return sqlite3_changes(m_db);
}

qint64 srv_Db::query_int(const char *sql, const QVariantList &values, qint64 def)
{
    srv_Stmt st(m_db, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values.at(i));
    return st.next() ? st.int64(0) : def;
}

QString srv_Db::query_text(const char *sql, const QVariantList &values, const QString &def)
{
    srv_Stmt st(m_db, sql);
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values.at(i));
    return st.next() ? st.text(0) : def;
}

void srv_Db::begin()
{
    // IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway
    // through the changes.
    exec("BEGIN IMMEDIATE");
    m_in_tx = true;
}

void srv_Db::commit()
{
    if (!m_in_tx)
        return;
    exec("COMMIT");
    // Cleared only after COMMIT worked; if it throws, rollback still sees an open transaction.
    m_in_tx = false;
}

void srv_Db::rollback()
{
    if (!m_in_tx)
        return;
    // Cleared first and the result ignored, since SQLite may already have rolled back by itself
    // after an error.
    m_in_tx = false;
    char *msg = nullptr;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, &msg);
    sqlite3_free(msg);
}
