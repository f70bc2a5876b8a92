// Every statement the merges run must find its rows through an index: with
// 10,000 sheets a scan per server entry turns a list merge into minutes.
#include "sync_fixture.h"

#include <sqlcipher/sqlite3.h>

#include <QMutex>
#include <QSet>

namespace {

// The trace callback is registered without a context pointer, so it reaches its set through these
// globals; the mutex lets statements arrive on another thread than the one that reads them.
QMutex g_lock;
QSet<QString> g_statements;

// sqlite3_sql returns the text with its placeholders, not the bound values, so a statement run for
// many sheets is kept once.
int record_statement(unsigned type, void *, void *stmt, void *)
{
    if (type == SQLITE_TRACE_STMT) {
        QMutexLocker locker(&g_lock);
        g_statements.insert(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
    }
    return 0;
}

QVariantMap sheet_entry(const QString &guid, qint64 usn, qint64 content_usn)
{
    return {{"local_id", guid},
            {"usn", usn},
            {"content_usn", content_usn},
            {"directory_local_id", "f"},
            {"sort", 3}};
}

} // namespace

using MergeQueryPlan = SyncFixture;

TEST_F(MergeQueryPlan, MergeLookupsUseIndexes)
{
    for (int i = 0; i < 200; ++i)
        put({.guid = QStringLiteral("s%1").arg(i), .folder = QStringLiteral("f%1").arg(i % 10), .rank = i});
    put({.guid = QStringLiteral("edited"), .need_sync_content = 1});
    put({.guid = QStringLiteral("edited_gone"), .need_sync_content = 1});
    put({.guid = QStringLiteral("waiting"), .need_sync_content = 2});
    // Three history rows a sheet: h0 to h2 belong to s0, h597 to h599 to s199.
    m_db->run_transaction([](wm_DBTxn &txn) {
        for (int i = 0; i < 600; ++i)
            txn.query_sql(
                QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content) VALUES (?, ?, 'x')"),
                {QStringLiteral("h%1").arg(i), QStringLiteral("s%1").arg(i / 3)});
        return true;
    });
    // Gives the planner statistics on the rows above, so it has to follow the inserts.
    m_db->query_sql(QStringLiteral("ANALYZE"));

    // Tracing starts after the seeding, which keeps the setup's own statements out of the set.
    sqlite3_trace_v2(m_db->db(), SQLITE_TRACE_STMT, record_statement, nullptr);
    // Mixes a plain sheet, a locally edited one and one not put in above, then deletes one plain
    // and one edited sheet, so that different branches of the merge run.
    m_db->sync_sheets({sheet_entry(QStringLiteral("s1"), 9, 9), sheet_entry(QStringLiteral("edited"), 9, 9),
                       sheet_entry(QStringLiteral("fresh"), 1, 1)},
                      {QVariantMap{{"local_id", "s2"}}, QVariantMap{{"local_id", "edited_gone"}}});
    m_db->sync_sheets_for_fullcheck({sheet_entry(QStringLiteral("s3"), 9, 9)}, {});
    m_db->sync_sheet({{"local_id", "s4"}, {"content_usn", 9}, {"content", "c"}});
    m_db->sync_sheet_content({{"local_id", "s5"}, {"usn", 9}, {"content_usn", 9}}, QString());
    m_db->process_conflict_for(QStringLiteral("waiting"), QStringLiteral("typed"));
    m_db->process_conflict_for(QStringLiteral("waiting"), QStringLiteral("typed again"));
    m_db->update_version_for_updated_sheets({QVariantMap{{"local_id", "s6"}, {"usn", 9}}});
    m_db->sync_groups({QVariantMap{{"local_id", "g"}, {"name", "G"}}});
    m_db->sync_groups({QVariantMap{{"local_id", "g"}, {"name", "H"}}});
    sqlite3_trace_v2(m_db->db(), 0, nullptr, nullptr);

    QSet<QString> statements;
    {
        QMutexLocker locker(&g_lock);
        statements = g_statements;
    }
    // Keeps the loop below from passing on an empty or nearly empty trace.
    EXPECT_LT(20, statements.size());
    for (const QString &sql : statements) {
        if (!sql.contains(QStringLiteral(" where "), Qt::CaseInsensitive))
            continue;
        // The folder merge's deletion pass looks at every group by design.
        if (sql.startsWith(QStringLiteral("SELECT guid FROM groups where need_sync <= 1")))
            continue;
        // The placeholders stay unbound: EXPLAIN QUERY PLAN reports the plan without running the
        // statement.
        auto plan = m_db->query_sql(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        ASSERT_FALSE(plan.isEmpty()) << sql.toStdString();
        for (const auto &step : plan) {
            // Column 3 holds the plan's text. A walk over a whole index also begins with SCAN and
            // fails here; a lookup begins with SEARCH.
            const QString detail = step.value(3);
            EXPECT_FALSE(detail.startsWith(QStringLiteral("SCAN")))
                << sql.toStdString() << "\n  " << detail.toStdString();
        }
    }
}
