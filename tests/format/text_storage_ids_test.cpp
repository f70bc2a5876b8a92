#include "format/wm_text_storage_ids.h"
#include "lumra_test.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

// Every id reads back as the very string it was given, whether the table
// keeps it as a GUID's bytes and a kind or as it is.
TEST(ParaIdTable, EveryIdReadsBackAsGiven)
{
    const QString guid = QStringLiteral("0123ABCD-4567-89EF-0A1B-2C3D4E5F6789");
    const QString ids[] = {
        guid + "_normal",
        guid + "_unorderlist",
        QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF_heading"),
        guid.toLower() + "_normal",     // lower case: kept as it is
        guid + "_",                     // no kind
        guid,                           // no "_" at all
        QStringLiteral("t_table"),
        QStringLiteral("0123ABCD-4567-89EF-0A1B-2C3D4E5F678X_sep"),
        QStringLiteral("0123ABCD+4567-89EF-0A1B-2C3D4E5F6789_sep"),
    };
    QTextDocument doc;
    wm_ParaIdTable *table = wm_ParaIdTable::make_for(&doc);
    EXPECT_EQ(wm_ParaIdTable::of(&doc), table);
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const int state = table->state_for(id);
        EXPECT_EQ(table->id(state), id);
        EXPECT_TRUE(table->holds(state, id));
        EXPECT_FALSE(table->holds(state, id + "x"));
        EXPECT_FALSE(table->holds(state, QString()));
    }
    EXPECT_TRUE(table->id(table->state_for(QString())).isEmpty());
    EXPECT_TRUE(table->id(wm_ParaIdTable::kNotSet).isEmpty());
}

// Entries no block names any more go when they outnumber the blocks; the
// blocks keep their ids, and blocks of one id share one entry.
TEST(ParaIdTable, CompactingKeepsEveryBlocksId)
{
    QTextDocument doc;
    wm_ParaIdTable *table = wm_ParaIdTable::make_for(&doc);
    QTextCursor c(&doc);
    for (int i = 1; i < 10; ++i)
        c.insertBlock();
    const auto id_for = [](int n) { return QStringLiteral("%1-4567-89EF-0A1B-2C3D4E5F6789_normal").arg(n, 8, 10, QLatin1Char('0')); };
    for (int round = 0; round < 400; ++round) {
        int n = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next(), ++n)
            table->set(b, n == 3 ? QString() : id_for(n % 5 == 4 ? 3 : n + round));
    }
    table->compact_if_sparse(&doc);
    EXPECT_LE(table->entries(), size_t(2 * doc.blockCount() + 1024));
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next(), ++n)
        EXPECT_EQ(wm_ParaIdTable::id_of(b), n == 3 ? QString() : id_for(n % 5 == 4 ? 3 : n + 399)) << n;
}
