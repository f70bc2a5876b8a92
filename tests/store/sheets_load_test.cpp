/*
 * Seeds rows into a store and checks what the list, lookup, count and content reads return and how
 * SQLite carries them out. Records from the loaders become wm_Sheet objects whose guids are joined
 * into one string, so order is tested along with membership. Two tests hook SQLite's statement
 * trace on the database thread, collect the SQL in a shared, mutex-guarded list and ask for the
 * query plan of what was captured; the hook has to be off and the list emptied before the next
 * use. The last two look at page cache use and at cut texts.
 */
#include "library/wm_sheet.h"
#include "store/wm_db_sheets.h"
#include "store_rows.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

using namespace store_rows;

namespace {

// Keeps the order of the list, so "r2,r1" and "r1,r2" differ; an empty list gives an empty string.
QString guids_of(const wm_SheetList &sheets)
{
    QStringList list;
    for (const auto &sheet : sheets)
        list.append(sheet->guid());
    return list.join(QLatin1Char(','));
}

// One of the guids in wm_DBSheets::guide_sheet_guids(), which SmallQuestions confirms.
// load_all_sheets leaves such a sheet out when its first argument is false.
const QString kGuide = QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88");

} // namespace

class SheetsLoadTest : public StoreTest
{
};

TEST_F(SheetsLoadTest, RowBecomesSheet)
{
    // version and version_content differ on purpose (5 and 8), as do rank and original_rank (4 and
    // 9), so a loader that mixes up two columns is caught.
    sheet("a", "f", 4, 1,
          {{"original_folder", "o"},
           {"original_rank", 9},
           {"pos", 12},
           {"scroll_pos", 33},
           {"version", 5},
           {"version_content", 8},
           {"used_ai", 1},
           {"fav", 1},
           {"pin", 0},
           {"create_time", 1500},
           {"update_time", 0}});
    // need_sync_content 2 means the text has yet to be downloaded, so the sheet is not
    // content_ready. The null update_time, like the 0 of sheet a, falls back to the creation time,
    // here the row's default of 1000.
    sheet("b", "f", 5, 0, {{"need_sync_content", 2}, {"content", ""}, {"update_time", QVariant()}});
    // The negative fourth argument marks the row as deleted while leaving it in the table.
    sheet("c", "f", 6, -3);
    auto a = wm_Sheet::init_with_record(db->get_single_sheet("a"));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ("f|o", s(a->group() + "|" + a->original_group()));
    EXPECT_EQ(4, a->rank());
    EXPECT_EQ(9, a->original_rank());
    EXPECT_EQ(12, a->pos());
    EXPECT_EQ(33.0, a->scroll_pos());
    EXPECT_EQ(8, a->version()); // the content version, never the metadata one
    EXPECT_EQ(true, a->used_ai());
    EXPECT_EQ(true, a->fav());
    EXPECT_EQ(false, a->pin());
    EXPECT_EQ(1500, a->create_time().toMSecsSinceEpoch());
    EXPECT_EQ(1500, a->update_time().toMSecsSinceEpoch()); // no update time: the creation time
    EXPECT_EQ(true, a->content_ready());
    EXPECT_EQ("text of a", s(a->content()));
    EXPECT_EQ(false, a->empty());

    auto b = wm_Sheet::init_with_record(db->get_single_sheet("b"));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(false, b->content_ready());
    EXPECT_EQ(true, b->empty());
    EXPECT_EQ(1000, b->update_time().toMSecsSinceEpoch());

    // A deleted row is hidden from lookups but its content is still readable.
    EXPECT_EQ(nullptr, wm_Sheet::init_with_record(db->get_single_sheet("c")));
    // sheet_exists answers with the content version, 8 for sheet a, and with -1 for a deleted row,
    // so a caller must not treat the result as a plain yes or no.
    EXPECT_EQ(-1, db->sheet_exists("c"));
    EXPECT_EQ(8, db->sheet_exists("a"));
    EXPECT_EQ("text of c", s(db->get_content_of_sheet("c")));
    EXPECT_EQ("", s(db->get_content_of_sheet("nothing")));
    // Sheets a and b count; the deleted c does not.
    EXPECT_EQ(2, db->get_sheets_count_of_group("f"));
    EXPECT_EQ(0, db->get_sheets_count_of_group("empty"));
    EXPECT_EQ(true, wm_Sheet::list_with_records(db->load_sheets_of_group("empty", 0, false)).isEmpty());
    // Three texts for three rows: the deleted c and the empty b are both included.
    EXPECT_EQ(3, db->load_all_contents(false).size());
    EXPECT_EQ(2, db->get_all_local_sheets_and_version().size());
}

TEST_F(SheetsLoadTest, FolderOrderFollowsSortType)
{
    // r1 and r3 share rank 2, so the rank order needs its second key: the later update time (300
    // before 200) puts r1 first. The contents "b", "a" and "B" tell a byte-wise text order from
    // one that ignores case.
    sheet("r1", "f", 2, 0, {{"content", "b"}, {"create_time", 10}, {"update_time", 300}});
    sheet("r2", "f", 1, 0, {{"content", "a"}, {"create_time", 30}, {"update_time", 100}, {"pin", 1}});
    sheet("r3", "f", 2, 0, {{"content", "B"}, {"create_time", 20}, {"update_time", 200}});
    // Rank 0 would put this row first in the rank order if the deleted state were not filtered
    // out.
    sheet("gone", "f", 0, -1);
    struct Case
    {
        qint64 sort_type;
        bool pin;
        const char *order;
    };
    // 0 orders by rank, and the values 4 and -1 fall back to the same order. 1 orders by text in
    // byte order, so "B" comes before "a" and "b"; 2 puts the latest update first and 3 the latest
    // creation. With pin set, the pinned r2 moves to the front and the others keep their order:
    // r3,r2,r1 becomes r2,r3,r1 for type 1.
    const Case cases[] = {
        {0, false, "r2,r1,r3"}, {4, false, "r2,r1,r3"}, {-1, false, "r2,r1,r3"}, {1, false, "r3,r2,r1"},
        {2, false, "r1,r3,r2"}, {3, false, "r2,r3,r1"}, {2, true, "r2,r1,r3"},   {1, true, "r2,r3,r1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.order,
                  s(guids_of(wm_Sheet::list_with_records(db->load_sheets_of_group("f", c.sort_type, c.pin)))))
            << c.sort_type << c.pin;
}

TEST_F(SheetsLoadTest, VirtualListLeavesOutTrashLockedAndGuideSheets)
{
    // Folder "1" is the trash, with t2 two levels below it, and C is two levels below A. Leaving
    // out a folder has to reach its descendants at any depth, not just its direct children.
    group("1", "", 0);
    group("t1", "1", 0);
    group("t2", "t1", 0);
    group("A", "", 0);
    group("B", "A", 0);
    group("C", "B", 0);
    sheet("in_trash", "1", 0);
    sheet("in_t2", "t2", 0);
    sheet("in_c", "C", 0);
    sheet("in_inbox", "0", 0, 0, {{"update_time", 3000}, {"fav", 1}});
    // Folder B2 has no group row and merely begins like B, so the sheet must stay listed when A
    // and its subfolders are left out.
    sheet("other", "B2", 0, 0, {{"update_time", 2500}, {"pin", 1}});
    sheet(kGuide, "2", 0, 0, {{"update_time", 100}});
    sheet("deleted", "0", 0, -3);

    // The trash is left out without being named in the list of folders; A is left out because it
    // is named, and the guide sheet because the first argument is false.
    EXPECT_EQ(
        "in_inbox,other",
        s(guids_of(wm_Sheet::list_with_records(db->load_all_sheets(false, {"A"}, QString(), false, false)))));
    // With guide sheets let in and no folder named, in_c and the guide sheet return, while the
    // trash and the deleted row stay out. The order is newest update first: 3000, 2500, the row
    // default, 100.
    EXPECT_EQ(
        "in_inbox,other,in_c," + s(kGuide),
        s(guids_of(wm_Sheet::list_with_records(db->load_all_sheets(true, {}, QString(), false, false)))));
    // The last argument puts pinned sheets first, so "other" (2500) passes the newer in_inbox
    // (3000).
    EXPECT_EQ(
        "other,in_inbox",
        s(guids_of(wm_Sheet::list_with_records(db->load_all_sheets(false, {"A"}, QString(), false, true)))));
    // The fourth argument keeps favourites alone, which leaves in_inbox.
    EXPECT_EQ(
        "in_inbox",
        s(guids_of(wm_Sheet::list_with_records(db->load_all_sheets(false, {}, QString(), true, true)))));
    // Folder lists never filter guide sheets.
    EXPECT_EQ(1, db->get_sheets_count_of_group("2"));
}

TEST_F(SheetsLoadTest, KeywordMatchesLiterallyAndIgnoresAsciiCase)
{
    const QStringList contents = {"it's here",   "100% sure", "1000 sure",  "a_b",  "axb",
                                  "back\\slash", "backslash", "MiXeD case", "ÄRGER"};
    // Falling update times (1000, 999, ...) make the newest-first list follow the numbering, so
    // the expected strings can be written in ascending order.
    for (int i = 0; i < contents.size(); ++i)
        sheet(QStringLiteral("s%1").arg(i), "0", i, 0,
              {{"content", contents.at(i)}, {"update_time", 1000 - i}});
    struct Case
    {
        QString keyword;
        const char *found;
    };
    // "0%" finds "100% sure" but not "1000 sure", and "_" finds "a_b" but not "axb": LIKE's
    // wildcards and the backslash have to be escaped. "mixed" finds "MiXeD case", whereas "ärger"
    // misses "ÄRGER" because letters outside ASCII are not folded. An empty keyword filters
    // nothing.
    const Case cases[] = {
        {"it's", "s0"},      {"0%", "s1"},
        {"_", "s3"},         {"\\", "s5"},
        {"mixed", "s7"},     {"ärger", ""},
        {"' or 1=1 --", ""}, {"%", "s1"},
        {"sure", "s1,s2"},   {"", "s0,s1,s2,s3,s4,s5,s6,s7,s8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            c.found,
            s(guids_of(wm_Sheet::list_with_records(db->load_all_sheets(true, {}, c.keyword, false, false)))))
            << s(c.keyword);
}

TEST_F(SheetsLoadTest, FolderGuidsNeverBecomeSql)
{
    // Pasted into a quoted SQL list, this guid would close the literal and add a condition that is
    // true for every row.
    const QString hostile = QStringLiteral("x') or ('1'='1");
    group("1", "", 0);
    group(hostile, "1", 0);
    group("L", "", 0, {{"locked", 1}});
    group("L2", "L", 0);
    sheet("s1", hostile, 0);
    sheet("s2", "0", 0);
    sheet("s3", "L2", 0);
    // The folder "x" is the part of the hostile guid before its quote. If the guid were cut there,
    // this sheet would wrongly be left out; bound whole, it matches s1's folder alone.
    sheet("s4", "x", 0, 0, {{"update_time", 1500}});
    // s1 is in the trash as well as in a named folder, and s3 lies below L; both drop out.
    EXPECT_EQ("s2,s4", s(guids_of(wm_Sheet::list_with_records(
                           db->load_all_sheets(true, {"L", hostile}, QString(), false, false)))));
}

TEST_F(SheetsLoadTest, SmallQuestions)
{
    group("1", "", 0);
    group("t", "1", 0);
    sheet("a", "t", 0);
    // A sheet in a subfolder of the trash does not count, nor does a deleted row in the trash
    // itself. The answer turns true with a live sheet directly in folder "1".
    EXPECT_EQ(false, db->has_trashed_sheets());
    sheet("b", "1", 0, -3);
    EXPECT_EQ(false, db->has_trashed_sheets());
    sheet("c", "1", 0);
    EXPECT_EQ(true, db->has_trashed_sheets());
    EXPECT_EQ(false, db->has_unsynced_need_content());
    // The row is deleted, yet its waiting content still counts here.
    sheet("d", "0", 0, -3, {{"need_sync_content", 2}});
    EXPECT_EQ(true, db->has_unsynced_need_content());

    // With no guide sheet present the result is an empty optional, not an empty list. Afterwards
    // "introduction" has to stand at the start of the guid, so "xintroduction" is not returned.
    EXPECT_EQ(false, db->pro_query_guide_sheets_guids().has_value());
    sheet("introduction-1", "2", 0);
    sheet("xintroduction", "2", 0);
    EXPECT_EQ("introduction-1", s(db->pro_query_guide_sheets_guids().value_or(QStringList())));
    EXPECT_EQ(5, wm_DBSheets::guide_sheet_guids().size());
    EXPECT_EQ(true, wm_DBSheets::guide_sheet_guids().contains(kGuide));

    insert("sheets_history", {{"guid", "h"}, {"sheet_guid", "a"}, {"content", "old"}});
    // Six sheets, deleted ones included, plus the one history row: true adds the history texts.
    EXPECT_EQ(7, db->load_all_contents(true).size());
    db->clear_sheets();
    // Counts cannot be negative, so a sum of 0 proves both tables empty.
    EXPECT_EQ(0, count("sheets") + count("sheets_history"));
}

TEST_F(SheetsLoadTest, ContentsJoinWithOneEmptyLine)
{
    sheet("A", "0", 0, 0, {{"content", "A"}});
    sheet("An", "0", 0, 0, {{"content", "A\n"}});
    sheet("B", "0", 0, 0, {{"content", "B"}});
    sheet("E", "0", 0, 0, {{"content", ""}});
    sheet("D", "0", 0, -3, {{"content", "D"}});
    struct Case
    {
        QStringList guids;
        const char *text;
    };
    // The separator is filled up to one empty line: "A" gets two line breaks before "B", while
    // "A\n" gets one more. An empty text adds no separator, a missing guid is skipped, and a
    // deleted sheet's text is still joined. The order is that of the guids passed in.
    const Case cases[] = {
        {{"A", "B"}, "A\n\nB"}, {{"An", "B"}, "A\n\nB"}, {{"A", "missing", "B"}, "A\n\nB"},
        {{"E", "B"}, "B"},      {{"A", "D"}, "A\n\nD"},  {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, s(db->get_content_of_sheets(c.guids))) << s(c.guids);
}

// The list queries must read the sheets through their indexes, never by
// scanning the whole table: every statement the loaders run is captured and
// its plan checked.
namespace {

// The trace callback runs on the thread that steps the statement, while the test reads the list
// from its own, so both sides take this lock.
std::mutex g_trace_lock;
QStringList g_traced;

// For SQLITE_TRACE_STMT the third argument is the prepared statement. sqlite3_sql returns its text
// with the placeholders unfilled, which can be prepared again behind EXPLAIN; the text belongs to
// the statement, so it is copied into a QString.
int trace_statement(unsigned, void *, void *stmt, void *)
{
    std::lock_guard<std::mutex> lock(g_trace_lock);
    g_traced.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
    return 0;
}

} // namespace

TEST_F(SheetsLoadTest, ListQueriesStayOnIndexes)
{
    group("1", "", 0);
    group("t", "1", 0);
    group("L", "", 0);
    for (int i = 0; i < 50; ++i)
        sheet(QStringLiteral("s%1").arg(i), i % 2 ? "0" : "f", i);
    // Set after the seeding, so the inserts are not captured, and on the database thread, so it
    // cannot fall in the middle of a statement.
    db->db_thread().sync([&] { sqlite3_trace_v2(db->db(), SQLITE_TRACE_STMT, trace_statement, nullptr); });
    wm_Sheet::list_with_records(db->load_all_sheets(false, {"L"}, QString(), false, false));
    wm_Sheet::list_with_records(db->load_all_sheets(false, {"L"}, QStringLiteral("text"), true, true));
    wm_Sheet::list_with_records(db->load_sheets_of_group("f", 0, false));
    wm_Sheet::list_with_records(db->load_sheets_of_group("f", 2, true));
    db->get_sheets_count_of_group("f");
    wm_Sheet::init_with_record(db->get_single_sheet("s1"));
    // The hook goes off before the plans are asked for; otherwise the EXPLAIN statements would
    // land in the list as well.
    db->db_thread().sync([&] { sqlite3_trace_v2(db->db(), 0, nullptr, nullptr); });

    QStringList statements;
    {
        std::lock_guard<std::mutex> lock(g_trace_lock);
        statements = g_traced;
        g_traced.clear();
    }
    int checked = 0;
    for (const auto &sql : statements) {
        // Statements that do not read sheets, such as folder lookups, are passed over. The count
        // at the end guards against this filter silently matching nothing.
        if (!sql.startsWith(QStringLiteral("SELECT")) || !sql.contains(QStringLiteral("FROM sheets")))
            continue;
        ++checked;
        // EXPLAIN QUERY PLAN describes the statement without running it, so the placeholders may
        // stay unbound. Column 3 holds the readable step, such as "SEARCH sheets USING INDEX ...";
        // a bare "SCAN sheets" fails.
        for (const auto &row : db->query_sql(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) {
            const QString detail = row.value(3);
            if (detail.contains(QStringLiteral("sheets")))
                EXPECT_EQ(true, detail.contains(QStringLiteral("INDEX"))) << s(detail) << "\n" << s(sql);
        }
    }
    // One statement for each of the six loader calls above.
    EXPECT_EQ(6, checked);
}

// A folder's list was sorted whole, texts included, at every start (10,000
// sheets, 24 MB, spilled to temporary files), in its usual order and when
// listed by modification or by creation time. A library made before the
// indexes gets them when opened, lists the same sheets in the same order,
// and walks the index instead of sorting.
TEST_F(SheetsLoadTest, OlderLibraryGetsTheListIndexesAndListsTheSame)
{
    // The values set the three orders apart. Among rank 1, the update times 300, 200 and 100
    // decide; two unpinned sheets share update time 100, and there same_time comes before
    // plain_old although its rank is higher.
    sheet("plain_old", "f", 1, 0, {{"update_time", 100}, {"create_time", 10}});
    sheet("plain_new", "f", 1, 0, {{"update_time", 300}, {"create_time", 30}});
    sheet("same_time", "f", 3, 0, {{"update_time", 100}, {"create_time", 35}});
    sheet("ranked_first", "f", 0, 0, {{"update_time", 50}, {"create_time", 40}});
    sheet("pinned", "f", 5, 0, {{"update_time", 10}, {"create_time", 5}, {"pin", 1}});
    sheet("pinned_ranked", "f", 2, 0, {{"update_time", 20}, {"create_time", 50}, {"pin", 1}});
    sheet("changed", "f", 1, 1, {{"update_time", 200}, {"create_time", 20}});
    // Pinned, like "elsewhere", so that either row would show up near the front if the state or
    // folder filter failed.
    sheet("deleted", "f", 0, -1, {{"pin", 1}});
    sheet("elsewhere", "g", 0, 0, {{"pin", 1}});
    const struct
    {
        qint64 sort_type;
        const char *index;
        const char *order;
    } orders[] = {
        {0, "idx_sheets_folder_pin_rank_date",
         "pinned_ranked,pinned,ranked_first,plain_new,changed,plain_old,same_time"},
        {2, "idx_sheets_folder_pin_date",
         "pinned_ranked,pinned,plain_new,changed,same_time,plain_old,ranked_first"},
        {3, "idx_sheets_folder_pin_created",
         "pinned_ranked,pinned,ranked_first,same_time,plain_new,changed,plain_old"},
    };
    // Reads db when it is called, so after the reopening below it queries the new connection.
    const auto list = [&](qint64 sort_type) {
        return s(guids_of(wm_Sheet::list_with_records(db->load_sheets_of_group("f", sort_type, true))));
    };
    const auto has_index = [&](const char *index) {
        return count(QStringLiteral("sqlite_master"), QStringLiteral("type = 'index' AND name = ?"),
                     {QString::fromLatin1(index)});
    };
    // Checking that the index exists before the drop catches a renamed index, which would leave
    // this test proving nothing.
    for (const auto &o : orders) {
        ASSERT_EQ(1, has_index(o.index)) << o.index;
        db->execute_sql(QStringLiteral("DROP INDEX ") + QLatin1String(o.index));
        ASSERT_EQ(0, has_index(o.index)) << o.index;
    }
    // A loop of its own, so that no list is read until the three indexes are gone.
    for (const auto &o : orders)
        EXPECT_EQ(o.order, list(o.sort_type)) << "sorted without " << o.index;

    // Opening the library again has to put the indexes back; the rows survive, as the lists below
    // show.
    db = wm_DB::recreate_db();
    ASSERT_TRUE(db->is_open());
    for (const auto &o : orders) {
        EXPECT_EQ(1, has_index(o.index)) << o.index;
        db->db_thread().sync(
            [&] { sqlite3_trace_v2(db->db(), SQLITE_TRACE_STMT, trace_statement, nullptr); });
        EXPECT_EQ(o.order, list(o.sort_type)) << "read along " << o.index;
        db->db_thread().sync([&] { sqlite3_trace_v2(db->db(), 0, nullptr, nullptr); });
        QStringList statements;
        {
            std::lock_guard<std::mutex> lock(g_trace_lock);
            // Taking the list and leaving an empty one keeps this round's SQL out of the next.
            statements = std::exchange(g_traced, QStringList());
        }
        statements.removeIf([](const QString &sql) { return !sql.startsWith(QStringLiteral("SELECT")); });
        // Just the first statement's plan is read, so a second SELECT would go unexamined.
        ASSERT_EQ(1, statements.size()) << s(statements);
        QStringList plan;
        for (const auto &row : db->query_sql(QStringLiteral("EXPLAIN QUERY PLAN ") + statements.first()))
            plan.append(row.value(3));
        const QString shown = plan.join(QLatin1Char('\n'));
        // The space after the name stops a longer index name with the same beginning from
        // matching.
        EXPECT_EQ(true, shown.contains(QLatin1String(o.index) + QLatin1Char(' '))) << s(shown);
        // "TEMP B-TREE" is how SQLite's plan reports a separate sorting step.
        EXPECT_EQ(false, shown.contains(QStringLiteral("TEMP B-TREE"))) << s(shown);
    }
}

namespace {

// Bytes the connection's page cache holds now.
int cache_used(wm_DB &db)
{
    int used = 0, highest = 0;
    // The call insists on a place for the high-water mark, which goes unused here.
    db.db_thread().sync([&] { sqlite3_db_status(db.db(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0); });
    return used;
}

} // namespace

// A list read walks every sheet's text once: at the start of a library of
// 10,000 sheets it filled the large cache kept for long sheets' saves with
// 30 MB of pages, a fresh allocation each, and doubled the read's time.
TEST_F(SheetsLoadTest, ListReadsLeaveTheLargeCacheUnfilled)
{
    // 21 characters times 25,000 is 525,000 bytes; twelve sheets make about 6.3 MB, twice the 3 MB
    // allowed below, so a read that kept its pages would be noticed.
    const QString text = QStringLiteral("words and more words ").repeated(25000); // about 500 KB
    for (int i = 0; i < 12; ++i)
        sheet(QStringLiteral("s%1").arg(i), "f", i, 0, {{"content", text}});
    const struct
    {
        const char *name;
        std::function<qsizetype()> read;
    } reads[] = {
        {"folder", [&] { return db->load_sheets_of_group("f", 2, true).size(); }},
        {"every sheet", [&] { return db->load_all_sheets(false, {}, QString(), false, false).size(); }},
        {"every text", [&] { return db->load_all_contents(true).size(); }},
    };
    for (const auto &read : reads) {
        // Drops the pages left by the seeding or the previous read, so that the figure measured
        // belongs to this read.
        db->db_thread().sync([&] { sqlite3_db_release_memory(db->db()); });
        EXPECT_EQ(12, read.read()) << read.name;
        EXPECT_GT(3 * 1024 * 1024, cache_used(*db)) << read.name;
        // The large cache is back for the saves that follow.
        EXPECT_EQ("-32768", s(db->query_sql(QStringLiteral("PRAGMA cache_size")).value(0).value(0))) << read.name;
    }
}

// A list shows a title and the first lines of each sheet: a sheet of
// megabytes read whole for them held its whole text in every list made
// (twice over, the list before and the list after an import of it).
TEST_F(SheetsLoadTest, ListsHoldTheHeadOfALongTextAndReadTheRestWhenAsked)
{
    const qsizetype bound = wm_DBSheets::kListHeadChars;
    // One code point stored as two UTF-16 units, so a QString of these is twice as long as its
    // number of characters.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    const struct
    {
        const char *name;
        QString text;
        bool cut;
        bool summary_from_head; // its summary reads none of the rest
    } cases[] = {
        {"a short text", QStringLiteral("a short text"), false, true},
        {"at the bound", QString(bound, u'x'), false, true},
        {"one past the bound", QString(bound + 1, u'x'), true, false},
        {"at the bound in characters of two halves", astral.repeated(int(bound)), false, true},
        {"megabytes of lines", QStringLiteral("a line of the sheet\n").repeated(100000), true, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The guid is built before the folder's initializer raises n, so both carry the same
        // number. A folder of its own makes each folder list one record long.
        const QString guid = QStringLiteral("s%1").arg(n), folder = QStringLiteral("f%1").arg(n++);
        sheet(guid, folder, 0, 0, {{"content", c.text}});
        const QList<wm_SheetRecord> folder_list = db->load_sheets_of_group(folder, 0, true);
        const QList<wm_SheetRecord> every = db->load_all_sheets(true, {}, QString(), false, false);
        // This list also holds the sheets of the earlier cases, so the record is looked up by
        // guid.
        const auto in_every = std::find_if(every.cbegin(), every.cend(),
                                           [&](const wm_SheetRecord &r) { return r.guid == guid; });
        // true asks for the head alone, as the lists do; without it the lookup returns the whole
        // text.
        const std::optional<wm_SheetRecord> single = db->get_single_sheet(guid, true);
        ASSERT_EQ(1, folder_list.size());
        ASSERT_NE(every.cend(), in_every);
        ASSERT_TRUE(single.has_value());
        for (const wm_SheetRecord &r : {folder_list.first(), *in_every, *single}) {
            EXPECT_EQ(c.cut, r.content_cut);
            // Leaves room for one character past the bound, at two QChars each.
            EXPECT_LE(r.content.size(), 2 * (bound + 1));
            EXPECT_TRUE(c.text.startsWith(r.content));
        }
        // The whole text is still one lookup away, and what every other
        // reader of a sheet gets.
        EXPECT_FALSE(db->get_single_sheet(guid)->content_cut);
        EXPECT_TRUE(db->get_single_sheet(guid)->content == c.text);

        const wm_SheetPtr listed = wm_Sheet::init_with_record(folder_list.first());
        // The order of the checks matters from here on: abstract() may fetch the rest of the text
        // and content() does for a cut one, so the untouched state has to be looked at first.
        EXPECT_EQ(!c.cut, listed->content_at_hand());
        EXPECT_FALSE(listed->empty());
        ASSERT_TRUE(listed->abstract().has_value());
        // After the summary a cut text is at hand just when the head was not enough for it.
        EXPECT_EQ(!c.cut || !c.summary_from_head, listed->content_at_hand());
        const wm_SheetPtr whole = wm_Sheet::init_with_record(db->get_single_sheet(guid));
        // A summary made from the head must equal the one made from the whole text.
        EXPECT_TRUE(listed->abstract()->string() == whole->abstract()->string());
        EXPECT_TRUE(listed->content() == c.text);
        EXPECT_TRUE(listed->content_at_hand());
    }
}
