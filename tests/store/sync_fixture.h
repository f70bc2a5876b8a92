#pragma once
// Rows in given sync states, written straight into a fresh library so each
// case starts from exactly the state it is about.

#include "lumra_test.h"
#include "store/wm_db.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>

struct SheetSeed
{
    QString guid;
    qint64 need_sync = 0;
    qint64 need_sync_content = 0;
    qint64 version = 1;
    qint64 version_content = 1;
    QString folder = QStringLiteral("f");
    qint64 rank = 0;
    QString content = QStringLiteral("text");
    QString fav = QStringLiteral("0");
    QString pin = QStringLiteral("0");
    qint64 update_time = 1000;
    qint64 get_api_ver = 1;
};

class SyncFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_lib = std::make_unique<lumra_test::TempLibrary>();
        m_db = wm_DB::shared_db();
        ASSERT_TRUE(m_db->is_open());
    }
    void TearDown() override
    {
        m_db.reset();
        m_lib.reset();
    }

    void put(const SheetSeed &s)
    {
        m_db->query_sql(QStringLiteral("INSERT INTO sheets (guid, need_sync, need_sync_content, version, "
                                       "version_content, folder, original_folder, rank, content, fav, pin, "
                                       "update_time, create_time, get_api_ver) "
                                       "VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, 500, ?)"),
                        {s.guid, s.need_sync, s.need_sync_content, s.version, s.version_content, s.folder,
                         s.rank, s.content, s.fav, s.pin, s.update_time, s.get_api_ver});
    }

    // The named columns of one sheet row joined by "|"; "-" when there is none.
    QString row(const QString &guid,
                const QString &columns = QStringLiteral("need_sync, need_sync_content, version, "
                                                        "version_content"))
    {
        auto rows =
            m_db->query_sql(QStringLiteral("SELECT %1 FROM sheets where guid = ?").arg(columns), {guid});
        return rows.isEmpty() ? QStringLiteral("-") : rows.first().join(QLatin1Char('|'));
    }

    qint64 count(const QString &sql, const QVariantList &bind = {})
    {
        auto rows = m_db->query_sql(sql, bind);
        return rows.isEmpty() ? -1 : rows.first().value(0).toLongLong();
    }

    std::unique_ptr<lumra_test::TempLibrary> m_lib;
    std::shared_ptr<wm_DB> m_db;
};

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The server's time text of a local time given in milliseconds.
inline QString server_time(qint64 ms)
{
    return wm_DBCore::server_time_from_ms(ms);
}

// Number fields no signed 64-bit integer holds, as a server (or a proxy in
// between) might send them: each makes its entry malformed.
inline QList<QVariant> hostile_server_numbers()
{
    return {1e300,
            -1e300,
            std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(),
            9223372036854775808.0, // 2^63
            QStringLiteral("123456789012345678901234"),
            QStringLiteral("1e300"),
            QStringLiteral("nan"),
            QStringLiteral("99999999999999999999abc"),
            QVariant::fromValue(quint64(1) << 63)};
}
