#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over one SQLite connection for the stand-in server. Every
// statement binds its values (never pasted into the SQL text), and a failed
// statement throws srv_DbError so the request that ran it is rolled back as
// a whole and answered with a server error instead of half a change.
//
// The connection belongs to the thread that opened it; the server runs every
// request on that one thread.
class srv_DbError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class srv_Stmt
{
  public:
    srv_Stmt(sqlite3 *db, const char *sql);
    ~srv_Stmt();
    srv_Stmt(const srv_Stmt &) = delete;
    srv_Stmt &operator=(const srv_Stmt &) = delete;

    srv_Stmt &bind(int index, const QVariant &value); // 1-based
    // Steps once; answers true while a row is available.
    bool next();
    // Runs to completion (for statements without rows).
    void run();

    qint64 int64(int col) const;
    QString text(int col) const;
    // The column's UTF-8 bytes in place, valid until the next step.
    QByteArray text_bytes(int col) const;
    QByteArray blob(int col) const;
    bool is_null(int col) const;

  private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

class srv_Db
{
  public:
    srv_Db() = default;
    ~srv_Db();
    srv_Db(const srv_Db &) = delete;
    srv_Db &operator=(const srv_Db &) = delete;

    bool open(const QString &path, QString *error);
    void close();
    bool is_open() const { return m_db != nullptr; }

    // Several statements separated by ";", without bound values.
    void exec(const char *sql);
    // One statement with positional values; answers the rows changed.
    qint64 run(const char *sql, const QVariantList &values = {});
    // First column of the first row, or def when there is none.
    qint64 query_int(const char *sql, const QVariantList &values = {}, qint64 def = 0);
    QString query_text(const char *sql, const QVariantList &values = {}, const QString &def = {});

    sqlite3 *handle() const { return m_db; }

    void begin();
    void commit();
    void rollback();
    bool in_transaction() const { return m_in_tx; }

  private:
    sqlite3 *m_db = nullptr;
    bool m_in_tx = false;
};
