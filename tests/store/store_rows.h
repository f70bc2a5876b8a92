#pragma once

// Raw rows for the store's table-family tests: a fixture opens a fresh
// library; rows are written and read back with plain SQL, so a test states
// the stored situation exactly and checks exactly what was stored.

#include "lumra_test.h"
#include "store/wm_db.h"

#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace store_rows {

inline std::string s(const QString &text)
{
    return text.toStdString();
}

inline std::string s(const QStringList &list)
{
    return list.join(QLatin1Char(',')).toStdString();
}

class StoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_lib = std::make_unique<lumra_test::TempLibrary>();
        db = wm_DB::shared_db();
        ASSERT_TRUE(db->is_open());
    }
    void TearDown() override
    {
        db.reset();
        m_lib.reset();
    }

    void insert(const QString &table, const QVariantMap &values)
    {
        QStringList names = values.keys();
        QStringList marks;
        QVariantList bind;
        for (const auto &name : names) {
            marks.append(QStringLiteral("?"));
            bind.append(values.value(name));
        }
        db->query_sql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                      bind);
    }

    // A group row; further columns in extra override the defaults.
    void group(const QString &guid, const QString &parent, int need_sync, const QVariantMap &extra = {})
    {
        QVariantMap v{{"guid", guid},
                      {"parent_folder", parent},
                      {"title", guid},
                      {"need_sync", need_sync},
                      {"can_delete", guid == "0" || guid == "1" ? 0 : 1},
                      {"usn", 1},
                      {"rank", 0}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            v.insert(it.key(), it.value());
        insert(QStringLiteral("groups"), v);
    }

    // A sheet row; further columns in extra override the defaults.
    void sheet(const QString &guid, const QString &folder, qint64 rank, int need_sync = 0,
               const QVariantMap &extra = {})
    {
        QVariantMap v{
            {"guid", guid},        {"folder", folder},       {"original_folder", folder},
            {"rank", rank},        {"need_sync", need_sync}, {"need_sync_content", 0},
            {"version", 1},        {"version_content", 1},   {"content", QStringLiteral("text of ") + guid},
            {"create_time", 1000}, {"update_time", 2000}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            v.insert(it.key(), it.value());
        insert(QStringLiteral("sheets"), v);
    }

    // One column of the row with that guid (key column named by key_column);
    // "<none>" when there is no such row.
    QString col(const QString &table, const QString &guid, const QString &column,
                const QString &key_column = QStringLiteral("guid"))
    {
        auto rows = db->query_sql(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(column, table, key_column), {guid});
        return rows.isEmpty() ? QStringLiteral("<none>") : rows.first().value(0);
    }

    qint64 count(const QString &table, const QString &where = QStringLiteral("1"),
                 const QVariantList &bind = {})
    {
        auto rows = db->query_sql(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where), bind);
        return rows.isEmpty() ? -1 : rows.first().value(0).toLongLong();
    }

    // Makes every statement that would change table fail, to show that an
    // operation's other statements do not apply without it.
    void break_writes_to(const QString &table)
    {
        for (const char *op : {"INSERT", "UPDATE", "DELETE"})
            db->execute_sql(
                QStringLiteral("CREATE TRIGGER broken_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, "
                               "'broken'); END")
                    .arg(table, QLatin1String(op)));
    }

    std::shared_ptr<wm_DB> db;

  private:
    std::unique_ptr<lumra_test::TempLibrary> m_lib;
};

} // namespace store_rows
