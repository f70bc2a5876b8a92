#include "store/wm_sheet_history.h"
#include "store_rows.h"

#include <sqlcipher/sqlite3.h>

using namespace store_rows;

class SheetsContentTest : public StoreTest
{
};

TEST_F(SheetsContentTest, SavingContentByState)
{
    const QString guide = QStringLiteral("17007251-7dbe-4cc2-a60d-74e31b561cb8");
    struct Case
    {
        QString guid;
        int need_sync;
        int content_state;
        bool conflict;
        const char *content_state_after;
    };
    const Case cases[] = {
        {"new", 2, 0, false, "0"},    {"new4", 2, 4, false, "0"},    {guide, 0, 0, false, "0"},
        {"synced", 0, 0, false, "1"}, {"changed", 1, 1, false, "1"}, {"waiting", 0, 2, true, ""},
        {"toobig", 1, 4, true, ""},
    };
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    for (const auto &c : cases) {
        sheet(c.guid, "f", 0, c.need_sync, {{"need_sync_content", c.content_state}, {"content", "old"}});
        EXPECT_EQ(c.conflict, db->update_sheet_content(c.guid, "new text", when)) << s(c.guid);
        if (c.conflict)
            continue;
        EXPECT_EQ(c.content_state_after, s(col("sheets", c.guid, "need_sync_content"))) << s(c.guid);
        EXPECT_EQ(std::to_string(c.need_sync), s(col("sheets", c.guid, "need_sync"))) << s(c.guid);
        EXPECT_EQ("new text|1700000000123", s(col("sheets", c.guid, "content || '|' || update_time")));
    }
    // The edits kept as copies live on as new sheets beside their originals.
    EXPECT_EQ(2, count("sheets",
                       "content LIKE '%new text%' and guid NOT IN ('new', 'new4', 'synced', 'changed', ?)",
                       {guide}));
    // "old" has fewer than 4 characters: no version was kept.
    EXPECT_EQ(0, count("sheets_history"));
}

TEST_F(SheetsContentTest, SavingKeepsTheReplacedContentAsAVersion)
{
    const QString before = QStringLiteral("  first words of the sheet\n");
    sheet("s", "f", 0, 0, {{"content", before}, {"update_time", 5000}});
    const QString after = before + QString(40, QLatin1Char('x')); // a large change: kept at once
    EXPECT_EQ(false, db->update_sheet_content("s", after, QDateTime::fromMSecsSinceEpoch(9000)));
    auto rows =
        db->query_sql("SELECT content, word_count, update_time FROM sheets_history WHERE sheet_guid = 's'");
    ASSERT_EQ(1, rows.size());
    // No count was kept for the replaced text (a sheet saved for the first
    // time since it was opened): the save does not count it, the versions
    // list does once, when it first shows the version.
    EXPECT_EQ("first words of the sheet||5000", s(rows.first().join(QLatin1Char('|'))));
    const auto versions = db->family<wm_DBHistory>().get_sheet_history("s", false);
    ASSERT_EQ(1, versions.size());
    EXPECT_EQ(5, versions.first()->word_count());
    EXPECT_EQ("5", s(col("sheets_history", "s", "word_count", "sheet_guid")));
    // A version's words are those the overview kept for that text, unless
    // the text opened with blanks its version is kept without.
    for (const bool blanks : {false, true}) {
        db->execute_sql("DELETE FROM sheets_history");
        const QString text = (blanks ? QStringLiteral("  ") : QString()) + QStringLiteral("five words of the sheet");
        const QString guid = blanks ? QStringLiteral("k1") : QStringLiteral("k0");
        sheet(guid, "f", 0, 0, {{"content", text}, {"update_time", 7000}});
        insert("sheet_counts", {{"guid", guid}, {"update_time", 7000}, {"chars", 23}, {"words", 42}});
        db->update_sheet_content(guid, text + QString(40, QLatin1Char('x')), QDateTime::fromMSecsSinceEpoch(9000));
        EXPECT_EQ(blanks ? "" : "42", s(col("sheets_history", guid, "word_count", "sheet_guid"))) << s(guid);
        EXPECT_EQ(blanks ? 5 : 42, db->family<wm_DBHistory>().get_sheet_history(guid, false).value(0)->word_count());
    }
    // Content equal to the newest version is not kept twice.
    db->execute_sql("UPDATE sheets SET content = 'first words of the sheet' WHERE guid = 's'");
    db->update_sheet_content("s", after, QDateTime::fromMSecsSinceEpoch(9600));
    EXPECT_EQ(1, count("sheets_history", "sheet_guid = 's'"));

    // With 15 versions, a 16th pushes out the oldest.
    db->execute_sql("DELETE FROM sheets_history");
    db->execute_sql("UPDATE sheets SET content = 'short content' WHERE guid = 's'");
    for (int i = 0; i < 15; ++i)
        insert("sheets_history", {{"guid", QStringLiteral("h%1").arg(i)},
                                  {"sheet_guid", "s"},
                                  {"content", QStringLiteral("version %1").arg(i)},
                                  {"update_time", 100 + i}});
    db->update_sheet_content("s", QString(80, QLatin1Char('y')), QDateTime::fromMSecsSinceEpoch(20000));
    EXPECT_EQ(15, count("sheets_history", "sheet_guid = 's'"));
    EXPECT_EQ(0, count("sheets_history", "guid = 'h0'"));
}

// The newest version decides whether a save keeps one, the oldest goes when
// there are more than 15: both by their time, whatever order the rows were
// written in.
TEST_F(SheetsContentTest, VersionsAreFoundByTheirTimeNotTheirRowOrder)
{
    sheet("s", "f", 0, 0, {{"content", "the newest version"}, {"update_time", 5000}});
    for (int i = 0; i < 15; ++i) // written newest first
        insert("sheets_history", {{"guid", QStringLiteral("h%1").arg(i)},
                                  {"sheet_guid", "s"},
                                  {"content", i == 0 ? QStringLiteral("the newest version") : QStringLiteral("v%1").arg(i)},
                                  {"update_time", 1000 - i}});
    // Other sheets' versions, older and newer, lie on the same index.
    for (int i = 0; i < 3; ++i) {
        insert("sheets_history", {{"guid", QStringLiteral("o%1").arg(i)}, {"sheet_guid", "o"}, {"update_time", 10 + i}});
        insert("sheets_history", {{"guid", QStringLiteral("n%1").arg(i)}, {"sheet_guid", "o"}, {"update_time", 9000 + i}});
    }
    // The stored text is the newest version already: not kept again.
    db->update_sheet_content("s", "the newest version" + QString(40, QLatin1Char('x')),
                             QDateTime::fromMSecsSinceEpoch(6000));
    EXPECT_EQ(15, count("sheets_history", "sheet_guid = 's'"));
    // A large change keeps it; the oldest by time (written last) goes.
    db->update_sheet_content("s", QString(90, QLatin1Char('y')), QDateTime::fromMSecsSinceEpoch(7000));
    EXPECT_EQ(15, count("sheets_history", "sheet_guid = 's'"));
    EXPECT_EQ(0, count("sheets_history", "guid = 'h14'"));
    EXPECT_EQ(1, count("sheets_history", "guid = 'h13'"));
    EXPECT_EQ(6, count("sheets_history", "sheet_guid = 'o'"));
}

// Regression: every save of a long sheet sorted its versions by a time stored
// after their text, reading every kept text (15 of them for a sheet edited
// over time) to find the newest. The pages a save reads now follow the
// sheet's own text, not how many versions it keeps.
TEST_F(SheetsContentTest, SavingALongSheetReadsNoVersionButTheNewest)
{
    QString text;
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += QStringLiteral("Line %1 of a long sheet, with words enough to fill it.\n").arg(i);
    auto pages_read_by_a_save = [&](const QString &guid, int versions) {
        sheet(guid, "f", 0, 0, {{"content", text}, {"update_time", 5000}});
        for (int i = 0; i < versions; ++i)
            insert("sheets_history", {{"guid", guid + QString::number(i)},
                                      {"sheet_guid", guid},
                                      {"content", text + QString::number(i)},
                                      {"update_time", 4000 - i}});
        int current = 0, highest = 0;
        sqlite3_db_status(db->db(), SQLITE_DBSTATUS_CACHE_HIT, &current, &highest, 1);
        sqlite3_db_status(db->db(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
        // A few keys typed: no version is kept.
        db->update_sheet_content(guid, "abc" + text, QDateTime::fromMSecsSinceEpoch(6000));
        int hits = 0, misses = 0;
        sqlite3_db_status(db->db(), SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
        sqlite3_db_status(db->db(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
        EXPECT_EQ(versions, count("sheets_history", "sheet_guid = ?", {guid}));
        return hits + misses;
    };
    const int few = pages_read_by_a_save("few", 1);
    const int many = pages_read_by_a_save("many", 14);
    const int text_pages = int(text.size() / 1024); // 1 KB pages, one byte a character
    EXPECT_LT(many - few, text_pages) << few << " pages with one version, " << many << " with 14";
}
