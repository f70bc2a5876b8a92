#pragma once

// Direct access to a library file beside the store, for tests that build
// old-shaped files or check what is really on disk.
#include "store/wm_db_core.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace raw_sqlite {

// Opens path (created when missing), keys it when key is not empty, runs each
// statement; answers the result code of the first failing one (SQLITE_OK when all ran).
inline int exec(const QString &path, const QByteArray &key, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (rc == SQLITE_OK && !key.isEmpty())
        rc = sqlite3_key(db, key.constData(), int(key.size()));
    for (const QString &sql : statements) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return rc;
}

// Points XDG_DATA_HOME at a new folder below base and writes a keyed library
// file there made of statements; the next wm_DB::recreate_db() opens it.
inline QString prepare_library(const QString &base, const QStringList &statements)
{
    static int n = 0;
    QString home = base + QStringLiteral("/home%1").arg(++n);
    QDir().mkpath(home + QStringLiteral("/lumra"));
    qputenv("XDG_DATA_HOME", home.toUtf8());
    QString file = home + QStringLiteral("/lumra/lumra.data");
    if (!statements.isEmpty())
        exec(file, wm_DBCore::database_key(), statements);
    return file;
}

// Column names of a table of the shared store, in order.
inline QStringList columns(const QString &table)
{
    QStringList names;
    for (const auto &row :
         wm_DBCore::shared_db()->query_sql(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.value(1));
    return names;
}

// The declared default of a column of the shared store ("" when none).
inline QString column_default(const QString &table, const QString &column)
{
    for (const auto &row :
         wm_DBCore::shared_db()->query_sql(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        if (row.value(1) == column)
            return row.value(4);
    return QStringLiteral("<missing>");
}

} // namespace raw_sqlite
