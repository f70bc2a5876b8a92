#include "store/wm_sheet_history.h"
#include "store_rows.h"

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
