/*
 * Exercises the library file itself: its schema, migration and key, the statement and transaction
 * calls, and the info table of settings. Most tests make a TempLibrary, act through db() and read
 * back with SQL, or go around the store with raw_sqlite to see the file as another program would.
 * Reopening is done with wm_DB::recreate_db(), which replaces the shared store, so files have to
 * be prepared before it and db() asked again after it. A library that cannot be read is reported
 * by a notification delivered later, which is why those tests run the event loop before they
 * count.
 */
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "raw_sqlite.h"
#include "store/wm_db.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace lumra_test;

namespace {

// Asks for the shared store on every call instead of keeping it, because recreate_db() puts
// another one in its place in the middle of a test.
std::shared_ptr<wm_DB> db()
{
    return wm_DB::shared_db();
}

// Gives the first column of the first row. "<no row>" keeps a missing row apart from a NULL or
// empty value, since both of those read as an empty text.
QString scalar(const QString &sql, const QVariantList &bind = {})
{
    auto rows = db()->query_sql(sql, bind);
    return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().value(0);
}

// The groups table with 17 columns, ending in cur_sheet and without locked, which opening adds.
const QString kGroups17 =
    "CREATE TABLE groups (id INTEGER PRIMARY KEY ASC, parent_folder, original_parent, title, can_delete BOOLEAN, "
    "sort_type INTEGER default 0, rank INTEGER default 0, original_rank INTEGER default 0, create_time INTEGER, "
    "update_time INTEGER, expanded BOOLEAN, selected BOOLEAN, guid, icon, need_sync INTEGER, usn INTEGER, cur_sheet, "
    "UNIQUE (guid))";
// The sheets table with 20 columns. %1 sits behind summary, so a case can append further columns
// and get the shapes with 21 and 22.
const QString kSheets20 =
    "CREATE TABLE sheets (id INTEGER PRIMARY KEY ASC, content TEXT, folder, original_folder, create_time INTEGER, "
    "update_time INTEGER, rank INTEGER default 0, original_rank INTEGER default 0, guid, version INTEGER, "
    "version_content INTEGER, pos INTEGER, fav BOOLEAN, scroll_pos INTEGER, tags, notes, keywords, need_sync INTEGER, "
    "need_sync_content INTEGER, summary TEXT%1, UNIQUE (guid))";

// Counts into posted the notifications of a library that cannot be read,
// while owner lives.
void count_db_errors(QObject *owner, int *posted)
{
    // The observer writes through posted for as long as owner lives, so the counter must outlive
    // it. The tests declare the counter first, and owner is then destroyed before it.
    wm_NotificationCenter::shared_center()->add_observer(owner, WM_DBFILE_ERR_NOTIFICATION,
                                                         [posted](const wm_Notification &) { ++*posted; });
}

// Fills file with bytes that are no library.
bool write_garbage(const QString &file)
{
    QFile garbage(file);
    return garbage.open(QIODevice::WriteOnly) && garbage.write(QByteArray(8192, 'x')) == 8192;
}

} // namespace

// ---------------------------------------------------------------- schema

TEST(DbSchema, NewFileHasTwelveTablesTheirIndexesAndTriggers)
{
    TempLibrary lib;
    ASSERT_TRUE(db()->is_open());
    QStringList tables, indexes; // indexes and triggers
    // Anything that is not a table goes into the second list, so indexes and triggers are compared
    // together, in order of name.
    for (const auto &row : db()->query_sql("SELECT type, name FROM sqlite_master ORDER BY name"))
        (row.value(0) == "table" ? tables : indexes).append(row.value(1));
    // SQLite makes these by itself for UNIQUE constraints; they are no part of the named schema.
    indexes.removeIf([](const QString &n) { return n.startsWith("sqlite_autoindex"); });
    EXPECT_EQ(tables, QStringList({"ai", "attachments", "chat_sheet", "external_folders", "groups", "info",
                                   "messages", "published_posts", "publishing_accounts", "sheet_counts", "sheets",
                                   "sheets_history"}));
    EXPECT_EQ(indexes,
              QStringList({"idx_ai_requests_sync", "idx_ai_requests_ts", "idx_attachments_sync",
                           "idx_chat_sheet_ai_key", "idx_chat_sheet_need_sync", "idx_external_folders_key",
                           "idx_folders_parent_folder", "idx_folders_parent_folder_rank", "idx_messages_time",
                           "idx_publishing_accounts_type", "idx_sheets_content_date",
                           "idx_sheets_content_folder_date", "idx_sheets_date", "idx_sheets_folder_live",
                           "idx_sheets_folder_pin_created", "idx_sheets_folder_pin_date",
                           "idx_sheets_folder_pin_rank_date", "idx_sheets_folder_rank_create_time",
                           "idx_sheets_folder_rank_date", "idx_sheets_history_sheet_guid",
                           "idx_sheets_history_update_time", "idx_sheets_sync", "idx_sheets_sync_content",
                           "idx_sheets_sync_versions", "idx_sheets_version", "sheet_counts_gone",
                           "sheet_counts_text"}));
    EXPECT_EQ(raw_sqlite::columns("groups").size(), 18);
    EXPECT_EQ(raw_sqlite::columns("sheets").size(), 23);
    EXPECT_EQ(raw_sqlite::columns("messages").size(), 8);
    EXPECT_EQ(raw_sqlite::columns("publishing_accounts").size(), 13);
    // Created fresh, not migrated: once and shown carry no default.
    EXPECT_EQ(raw_sqlite::column_default("messages", "once"), "");
    // The setting is there right after the file is made, although nothing here saved it.
    EXPECT_EQ(db()->load_info("forget_folder_password"), "1");
}

// A new library once waited for the disk some forty times before the first
// window: each statement of its schema was a commit of its own. Made in one
// commit, the log holds each page of the new file about once (a commit per
// statement wrote the first page, among others, again for every one).
TEST(DbSchema, NewLibraryIsMadeInOneCommit)
{
    TempLibrary lib;
    ASSERT_TRUE(db()->is_open());
    const qint64 page = scalar("PRAGMA page_size").toLongLong();
    const qint64 pages = scalar("PRAGMA page_count").toLongLong();
    const QFileInfo log(db()->get_db_file() + "-wal");
    ASSERT_TRUE(log.exists());
    // SQLite's log starts with a header of 32 bytes, and each page in it is preceded by a frame
    // header of 24. With pages of 4096 bytes, a log of 412032 bytes holds (412032 - 32) / 4120 =
    // 100 frames.
    const qint64 frames = (log.size() - 32) / (page + 24);
    // The schema's pages, and the few the settings written after it touch.
    EXPECT_LE(frames, pages + 4) << "pages " << pages;
}

// The log keeps the size of the largest commit it held unless it is cut back
// after a checkpoint: a library that took 10 MB in one commit (an import, the
// start benchmark's library) kept a log of that size beside it while open.
TEST(DbSchema, TheLogIsCutBackAfterALargeCommit)
{
    TempLibrary lib;
    ASSERT_TRUE(db()->is_open());
    const QString text(512 * 1024, QLatin1Char('x'));
    // Twenty values of 512 KB in one transaction make a single commit of over 10 MB. Separate
    // commits could be checkpointed in between, and the log would not have to grow that far.
    db()->run_transaction([&text](wm_DBTxn &txn) {
        for (int i = 0; i < 20; ++i)
            txn.query_sql(QStringLiteral("INSERT INTO info (key, value) VALUES (?, ?)"),
                          {QStringLiteral("large-%1").arg(i), text});
        return true;
    });
    const QFileInfo log(db()->get_db_file() + "-wal");
    ASSERT_GT(log.size(), 10 * 1024 * 1024) << "the commit went through the log";
    // Copied into the library at that commit; the next one starts the log again.
    db()->save_info(QStringLiteral("small"), QStringLiteral("after"));
    // SQLite reuses the log from its start without shortening the file, so the size drops only if
    // a limit is applied when the log begins again.
    EXPECT_LE(QFileInfo(log.filePath()).size(), 4 * 1024 * 1024);
    // save_info takes the value first and the key second: "small" was stored under "after".
    EXPECT_EQ(QStringLiteral("small"), db()->load_info(QStringLiteral("after")));
}

// Regression: every start wrote a setting the library held already, a
// commit that waited for the disk before the window's first frame. Opening
// a library, or saving a setting's own value, adds nothing to the log; a
// new value does.
TEST(DbSchema, ASettingsOwnValueIsNotWrittenAgain)
{
    // writes tells whether act should add to the log. Each case gets a library of its own, in
    // which forget_folder_password already holds "1".
    struct Case
    {
        const char *name;
        std::function<void()> act;
        bool writes;
    };
    const Case cases[] = {
        {"reopening the library", [] { ASSERT_TRUE(wm_DB::recreate_db()->is_open()); }, false},
        {"the same value", [] { db()->save_info(QStringLiteral("1"), QStringLiteral("forget_folder_password")); },
         false},
        {"a new value", [] { db()->save_info(QStringLiteral("0"), QStringLiteral("forget_folder_password")); },
         true},
    };
    for (const Case &c : cases) {
        TempLibrary lib;
        ASSERT_TRUE(db()->is_open());
        // Copies the log into the library and cuts it to zero bytes, so that any commit made by
        // act shows up as a size above 0.
        scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString log = db()->get_db_file() + QStringLiteral("-wal");
        ASSERT_EQ(0, QFileInfo(log).size()) << c.name;
        c.act();
        EXPECT_EQ(c.writes, QFileInfo(log).size() > 0) << c.name << ": " << QFileInfo(log).size() << " bytes";
        EXPECT_EQ(c.writes ? QStringLiteral("0") : QStringLiteral("1"),
                  db()->load_info(QStringLiteral("forget_folder_password")))
            << c.name;
    }
}

// One old table and what opening should make of it. The name also becomes part of the test's name,
// where GoogleTest allows just letters, digits and underscores.
struct MigrationCase
{
    const char *name;
    QString old_table;
    QString table;
    QStringList expected_tail; // last columns after opening, "name=default"
    int expected_count;
};

class DbMigration : public ::testing::TestWithParam<MigrationCase>
{};

TEST_P(DbMigration, OpeningOldShapedTable)
{
    const MigrationCase &c = GetParam();
    TempLibrary lib;
    // Writes a library holding nothing but the old table. It has to be in place before
    // recreate_db(), as the migration happens while the file is being opened.
    raw_sqlite::prepare_library(lib.data_home(), {c.old_table});
    wm_DB::recreate_db();
    ASSERT_TRUE(db()->is_open());
    QStringList cols = raw_sqlite::columns(c.table);
    EXPECT_EQ(cols.size(), c.expected_count);
    QStringList tail;
    // Takes as many columns from the end as the case lists. With 18 columns and two expected
    // entries these are 16 and 17, counted from 0; a column without a default gives "name=".
    for (qsizetype i = cols.size() - c.expected_tail.size(); i < cols.size(); ++i)
        tail << cols[i] + "=" + raw_sqlite::column_default(c.table, cols[i]);
    EXPECT_EQ(tail, c.expected_tail);
}

// The shapes cover both columns being added and tables being left alone. A groups table that
// already has 18 columns gets no locked, even though its last column is another one, and
// external_folders with a bookmark keeps its four columns. Sheets grows to 23 from 20, 21 or 22
// columns, adding just what is missing. The columns added to messages do carry defaults, unlike
// those of a fresh table, so notices from before the migration read as once 1 and shown 0.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DbMigration,
    ::testing::Values(
        MigrationCase{"groups17", kGroups17, "groups", {"cur_sheet=", "locked=0"}, 18},
        MigrationCase{"groups18_left_alone",
                      QString(kGroups17).replace("cur_sheet,", "cur_sheet, other,"),
                      "groups",
                      {"cur_sheet=", "other="},
                      18},
        MigrationCase{"sheets20", kSheets20.arg(""), "sheets", {"get_api_ver=1", "used_ai=0", "pin=0"}, 23},
        MigrationCase{"sheets21",
                      kSheets20.arg(", get_api_ver INTEGER default 1"),
                      "sheets",
                      {"get_api_ver=1", "used_ai=0", "pin=0"},
                      23},
        MigrationCase{"sheets22",
                      kSheets20.arg(", get_api_ver INTEGER default 1, used_ai INTEGER default 0"),
                      "sheets",
                      {"used_ai=0", "pin=0"},
                      23},
        MigrationCase{"messages6",
                      "CREATE TABLE messages (id INTEGER PRIMARY KEY ASC, msg_id, timestamp INTEGER, build INTEGER, "
                      "content, format)",
                      "messages",
                      {"format=", "once=1", "shown=0"},
                      8},
        MigrationCase{"external_without_bookmark",
                      "CREATE TABLE external_folders (id INTEGER PRIMARY KEY ASC, folder_key, sort_type INTEGER "
                      "default 0, rank INTEGER default 0, sel_file, expanded, selected BOOLEAN, UNIQUE(folder_key))",
                      "external_folders",
                      {"selected=", "bookmark="},
                      8},
        MigrationCase{"external_with_bookmark",
                      "CREATE TABLE external_folders (id INTEGER PRIMARY KEY ASC, folder_key, bookmark, extra)",
                      "external_folders",
                      {"bookmark=", "extra="},
                      4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DbSchema, OpeningRepairsTransientRows)
{
    TempLibrary lib;
    // The value 3 in need_sync does not outlast an opening: sheets go to 2, attachments to 1. An
    // attachment with -3 is deleted, and rows with 1 or 2 are left as they are.
    db()->execute_sql("INSERT INTO sheets (guid, need_sync) VALUES ('s3', 3), ('s1', 1)");
    db()->execute_sql("INSERT INTO attachments (key, need_sync) VALUES ('a3', 3), ('af', -3), ('a2', 2)");
    // Opening sets this back to "1". When it holds "1" already nothing is written, as the log test
    // above checks.
    db()->save_info("0", "forget_folder_password");
    wm_DB::recreate_db();
    // The inner SELECT puts the rows in order before group_concat joins them.
    EXPECT_EQ(scalar("SELECT group_concat(r) FROM (SELECT guid || ':' || need_sync AS r FROM sheets ORDER BY id)"),
              "s3:2,s1:1");
    EXPECT_EQ(scalar("SELECT group_concat(key || ':' || need_sync) FROM attachments ORDER BY id"), "a3:1,a2:2");
    EXPECT_EQ(db()->load_info("forget_folder_password"), "1");
}

TEST(DbSchema, LibraryFileDoesNotOpenWithoutTheKey)
{
    TempLibrary lib;
    db()->save_info("secret value", "probe");
    const QString file = db()->get_db_file();
    // SQLite reads nothing from the file while opening it, so a wrong key comes to light with the
    // first statement. Counting sqlite_master forces that read.
    EXPECT_EQ(raw_sqlite::exec(file, {}, {"SELECT count(*) FROM sqlite_master"}), SQLITE_NOTADB);
    EXPECT_EQ(raw_sqlite::exec(file, "wrong key wrong key wrong key 32", {"SELECT count(*) FROM sqlite_master"}),
              SQLITE_NOTADB);
    EXPECT_EQ(raw_sqlite::exec(file, wm_DBCore::database_key(), {"SELECT count(*) FROM info"}), SQLITE_OK);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("secret value"));
}

TEST(DbSchema, GarbageFileClosesTheStoreAndPostsOnce)
{
    TempLibrary lib;
    int posted = 0;
    QObject owner;
    count_db_errors(&owner, &posted);
    ASSERT_TRUE(write_garbage(raw_sqlite::prepare_library(lib.data_home(), {})));

    wm_DB::recreate_db();
    EXPECT_FALSE(db()->is_open());
    EXPECT_EQ(posted, 0); // delivered on the main queue, later
    // Every further statement fails at once, without another notification.
    db()->save_info("v", "k");
    EXPECT_EQ(db()->load_info("k"), "");
    EXPECT_TRUE(db()->query_sql("SELECT 1").isEmpty());
    EXPECT_TRUE(wait_until([&] { return posted > 0; }));
    // Lets a second notification, if one were queued, arrive before the count is compared.
    // Stopping at the first would miss it.
    drain_events();
    EXPECT_EQ(posted, 1);
}

// A start opens its library ahead, beside the making of the application,
// and the opening takes that connection: the same library as opening it
// without, and a file that is no library under the key still reported once.
// A library the start made opens under the passphrase alone, as a later
// start without the opening ahead (or an older build) opens it.
TEST(DbSchema, ALibraryOpenedAheadOpensAsWithout)
{
    // What lies at the library's path before the opening. None leaves the path empty, so the store
    // makes a new library there.
    enum class File { Library, None, Garbage, OtherKey };
    const struct
    {
        const char *name;
        File file;
        bool opens;
        const char *kept; // the info value read back, when it opens
    } cases[] = {
        {"a library", File::Library, true, "kept"},
        {"no file yet", File::None, true, ""},
        {"bytes that are no library", File::Garbage, false, ""},
        {"a library under another key", File::OtherKey, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempLibrary lib;
        int posted = 0;
        QObject owner;
        count_db_errors(&owner, &posted);
        // Prepares the place and returns the path without running a statement; the lines below
        // then fill in what the case asks for.
        const QString file = raw_sqlite::prepare_library(lib.data_home(), {});
        const QStringList made = {"CREATE TABLE info (id INTEGER PRIMARY KEY ASC, key, value, UNIQUE (key))",
                                 "INSERT INTO info (key, value) VALUES ('probe', 'kept')"};
        if (c.file == File::Library)
            ASSERT_EQ(raw_sqlite::exec(file, wm_DBCore::database_key(), made), SQLITE_OK);
        if (c.file == File::OtherKey)
            ASSERT_EQ(raw_sqlite::exec(file, "another key of the same length 32", made), SQLITE_OK);
        if (c.file == File::Garbage)
            ASSERT_TRUE(write_garbage(file));

        // Has to come after the file is in place and before recreate_db(), which takes over the
        // connection made here.
        wm_DBCore::open_ahead();
        wm_DB::recreate_db();
        EXPECT_EQ(db()->is_open(), c.opens);
        EXPECT_EQ(db()->load_info("probe"), c.kept);
        if (c.opens)
            EXPECT_EQ(raw_sqlite::exec(file, wm_DBCore::database_key(), {"SELECT count(*) FROM info"}), SQLITE_OK);
        // wait_until returns whether the condition came true in time. A library that opens should
        // post nothing, so it gets no waiting time and must return false; a failing one gets up to
        // 20 seconds and must return true.
        EXPECT_EQ(wait_until([&] { return posted > 0; }, c.opens ? 0 : 20000), !c.opens);
        drain_events();
        EXPECT_EQ(posted, c.opens ? 0 : 1);
    }
    // Taken, the next opening ahead starts again.
    wm_DBCore::open_ahead();
    wm_DB::recreate_db();
    EXPECT_TRUE(db()->is_open());
}

// ---------------------------------------------------------------- primitives

TEST(DbPrimitives, ResultShapeAndBinding)
{
    TempLibrary lib;
    // No rows gives an empty list, but an aggregate over an empty table gives one row, whose NULL
    // reads as an empty text.
    EXPECT_EQ(db()->query_sql("SELECT * FROM groups"), wm_Rows());
    EXPECT_EQ(db()->query_sql("SELECT max(usn) FROM groups"), wm_Rows({{""}}));
    EXPECT_EQ(db()->query_sql("SELECT NULL, -42, 1.5, 'x'"), wm_Rows({{"", "-42", "1.5", "x"}}));

    // Values beyond the placeholders are dropped and a placeholder without a value stays NULL,
    // while a null QString is bound as empty text. "41" goes in as text, and SQLite turns it into
    // a number for the addition. A statement that does not compile gives an empty list, the same
    // as one without matches.
    struct Case
    {
        const char *sql;
        QVariantList bind;
        wm_Rows expected;
    } cases[] = {
        {"SELECT ?, ?", {QString("a"), 7}, {{"a", "7"}}},
        {"SELECT ?, ?", {true, false}, {{"1", "0"}}},
        {"SELECT ?", {QString("a"), QString("extra")}, {{"a"}}},     // more values than placeholders
        {"SELECT ?, ? IS NULL", {QString("only")}, {{"only", "1"}}}, // a placeholder without a value
        {"SELECT ?", {QString()}, {{""}}},                           // absent text binds as empty
        {"SELECT ? + 1", {QString("41")}, {{"42"}}},
        {"SELEC broken", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(db()->query_sql(c.sql, c.bind), c.expected) << c.sql;

    // Values never change what a statement does.
    db()->save_info("x", "k'); DROP TABLE sheets; --");
    EXPECT_EQ(db()->load_info("k'); DROP TABLE sheets; --"), "x");
    // The statement inside the key was stored as plain text: sheets still exists with its 23
    // columns.
    EXPECT_EQ(raw_sqlite::columns("sheets").size(), 23);
}

// A list of keys longer than a statement may bind runs in parts whose rows
// are all returned: none lost or repeated where the parts meet.
TEST(DbPrimitives, QueryForAListOfKeysOfAnyLength)
{
    TempLibrary lib;
    // Makes the texts k0 to k2999 without needing a table and keeps those in the list. %1 is where
    // query_sql_in puts the placeholders for the keys.
    const QString sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                                       "SELECT 'k' || i FROM n WHERE 'k' || i IN (%1)");
    // The lengths lie just below, at and just above 900, and one past twice 900, where a key could
    // get lost or come twice between two parts. An empty list must give no rows.
    for (const qsizetype count : {0, 1, 899, 900, 901, 1801, 2500}) {
        QStringList keys;
        for (qsizetype i = 0; i < count; ++i)
            keys << QStringLiteral("k%1").arg(i);
        QStringList got;
        for (const auto &row : db()->query_sql_in(sql, keys))
            got << row.value(0);
        // Both lists are sorted as text, because the order of the rows is not fixed and "k10"
        // sorts before "k2" while the keys were made in number order.
        got.sort();
        keys.sort();
        EXPECT_EQ(keys, got) << count;
    }
}

TEST(DbPrimitives, QueryOnAnotherFile)
{
    TempLibrary lib;
    const QString plain = lib.data_home() + "/plain.db";
    ASSERT_EQ(raw_sqlite::exec(plain, {}, {"CREATE TABLE sheet (v)", "INSERT INTO sheet VALUES ('p')"}), SQLITE_OK);
    const QString keyed = lib.data_home() + "/keyed.db";
    ASSERT_EQ(raw_sqlite::exec(keyed, "pw", {"CREATE TABLE sheet (v)", "INSERT INTO sheet VALUES ('k')"}), SQLITE_OK);

    // This form opens the file at the given path and not the library; an empty password stands for
    // a file without a key.
    EXPECT_EQ(wm_DBCore::query_sql("SELECT v FROM sheet", {}, plain, ""),
              std::optional<wm_Rows>(wm_Rows{{"p"}}));
    EXPECT_EQ(wm_DBCore::query_sql("SELECT v FROM sheet", {}, keyed, "pw"),
              std::optional<wm_Rows>(wm_Rows{{"k"}}));
    // Not readable under the password: an empty list, and the library is untouched.
    EXPECT_EQ(wm_DBCore::query_sql("SELECT v FROM sheet", {}, keyed, ""), std::optional<wm_Rows>(wm_Rows{}));
    // nullopt means the file could not be opened at all. A file that opens but cannot be read
    // gives an empty list instead, so a caller can tell the two apart.
    EXPECT_EQ(wm_DBCore::query_sql("SELECT 1", {}, lib.data_home() + "/no/such/dir/x.db", ""), std::nullopt);
    EXPECT_TRUE(db()->is_open());
}

TEST(DbPrimitives, TransactionAppliesAllOrNothing)
{
    TempLibrary lib;
    // The callback's result decides: true commits, false takes back what it did.
    EXPECT_TRUE(db()->run_transaction([](wm_DBTxn &t) {
        t.execute_sql("INSERT INTO info (key, value) VALUES ('a', '1')");
        t.query_sql("INSERT INTO info (key, value) VALUES (?, ?)", {QString("b"), QString("2")});
        return true;
    }));
    EXPECT_FALSE(db()->run_transaction([](wm_DBTxn &t) {
        t.execute_sql("INSERT INTO info (key, value) VALUES ('c', '3')");
        return false;
    }));
    // Returning true is not enough once a statement has failed. The key 'a' exists already, so the
    // second insert fails and takes the good row 'd' with it.
    EXPECT_FALSE(db()->run_transaction([](wm_DBTxn &t) {
        t.execute_sql("INSERT INTO info (key, value) VALUES ('d', '4')");
        t.execute_sql("INSERT INTO info (key, value) VALUES ('a', 'duplicate')"); // unique key refuses
        return true;
    }));
    EXPECT_EQ(scalar("SELECT group_concat(key) FROM info WHERE key IN ('a','b','c','d')"), "a,b");
}

TEST(DbPrimitives, ServerTimeTexts)
{
    // TZ is Europe/Berlin under CTest; pin it for direct runs too.
    qputenv("TZ", "Europe/Berlin");
    const qint64 winter = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
    // The last six digits are microseconds and are cut to milliseconds, not rounded: 123999 gives
    // 123. A text without them, a month 13 and an empty text give 0, so 0 stands for "no valid
    // time".
    struct Case
    {
        const char *text;
        qint64 ms;
    } cases[] = {
        {"2021-03-04 05:06:07:000000", winter},
        {"2021-03-04 05:06:07:123999", winter + 123},
        {"2021-03-04 05:06:07", 0},
        {"2021-13-04 05:06:07:000000", 0},
        {"yesterday", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_DBCore::ms_from_server_time(c.text), c.ms) << c.text;
    EXPECT_EQ(wm_DBCore::server_time_from_ms(winter + 5), "2021-03-04 05:06:07:005000");
    // 120 days after 4 March is 2 July, when Berlin is two hours ahead of UTC and not one. The way
    // there and back agrees only if both directions use the offset of that date.
    const qint64 summer = winter + 120LL * 86400 * 1000 + 250;
    EXPECT_EQ(wm_DBCore::ms_from_server_time(wm_DBCore::server_time_from_ms(summer)), summer);
}

// ---------------------------------------------------------------- info table

TEST(DbInfo, TextDataAndArrays)
{
    TempLibrary lib;
    EXPECT_EQ(db()->load_info("never"), "");
    // A null text still makes a row. Had nothing been saved, scalar would give "<no row>" and not
    // an empty text.
    db()->save_info(QString(), "absent");
    EXPECT_EQ(scalar("SELECT value FROM info WHERE key = 'absent'"), "");
    db()->save_info("a", "k");
    db()->save_info("b", "k");
    EXPECT_EQ(db()->load_info("k"), "b");
    EXPECT_EQ(scalar("SELECT count(*) FROM info WHERE key = 'k'"), "1");

    // The factor 7 spreads the values over the range of a byte: i = 37 gives 259, which is kept as
    // 3.
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes.append(char(i * 7));
    db()->save_info_data(bytes, "data");
    const QString stored = db()->load_info("data");
    // 100 bytes make 136 Base64 characters, stored in lines of 64, 64 and 8. That is two line
    // breaks, with none after the last line.
    EXPECT_EQ(stored.left(66), bytes.toBase64().left(64) + "\r\n");
    EXPECT_EQ(stored.count("\r\n"), 2);
    EXPECT_FALSE(stored.endsWith("\n"));
    EXPECT_EQ(db()->load_info_data("data"), std::optional<QByteArray>(bytes));
    EXPECT_EQ(db()->load_info_data("never"), std::nullopt);
    db()->save_info("abcde!", "bad"); // five alphabet characters cannot be Base64
    EXPECT_EQ(db()->load_info_data("bad"), std::nullopt);

    const QVariantMap value{{"list", QVariantList{1, "two", true, QVariant()}}, {"n", 2.5}};
    db()->save_info_array(value, "arr");
    // Compares as JSON text, because a number may come back from storage as another numeric type
    // than the int that went in.
    auto as_json = [](const QVariant &v) { return QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact); };
    EXPECT_EQ(as_json(db()->load_info_array("arr")), as_json(value));
    // What JSON cannot hold writes nothing and keeps the old value.
    const QVariant not_json[] = {QVariant(QStringLiteral("plain text")), QVariant(QImage(2, 2, QImage::Format_RGB32)),
                                 QVariant(QVariantList{QDateTime::currentDateTime()}),
                                 QVariant(QVariantMap{{"x", std::nan("")}}), QVariant()};
    // The first valid value stays under "arr" through the whole loop, so each refused one is
    // checked against it.
    for (const QVariant &v : not_json) {
        db()->save_info_array(v, "arr");
        EXPECT_EQ(as_json(db()->load_info_array("arr")), as_json(value)) << v.typeName();
    }
    db()->save_info("", "empty");
    // An empty stored text is not JSON and gives an invalid QVariant, the same as nothing to load.
    EXPECT_FALSE(db()->load_info_array("empty").isValid());

    // A stored value that is not UTF-8 text reads as absent.
    db()->execute_sql("INSERT INTO info (key, value) VALUES ('blob', X'FF41')");
    // The byte FF cannot occur in UTF-8. The result is a null string and not just an empty one,
    // while a text that can be read is not null.
    EXPECT_TRUE(db()->load_info("blob").isNull());
    EXPECT_FALSE(db()->load_info("k").isNull());
}

TEST(DbInfo, ConcurrentWritersOfOneNewKeyLeaveOneRow)
{
    TempLibrary lib;
    // Four threads save the same 50 keys, 200 calls in all. If looking a key up and inserting it
    // were separate steps, two threads could both find it missing and one insert would be lost or
    // doubled.
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([i] {
            for (int j = 0; j < 50; ++j)
                wm_DBInfo::shared_db()->save_info(QString::number(i), QStringLiteral("race%1").arg(j));
        });
    // The threads must have ended before the rows are counted and before lib goes out of scope.
    for (auto &t : writers)
        t.join();
    EXPECT_EQ(scalar("SELECT count(*) FROM info WHERE key LIKE 'race%'"), "50");
}

TEST(DbInfo, ClearKeepsDeviceIdentityAndMessages)
{
    TempLibrary lib;
    db()->save_info("dev", "device_uuid");
    db()->save_info("215", "last_installed_ver");
    db()->save_info("tok", "token");
    db()->execute_sql("INSERT INTO messages (msg_id) VALUES ('m1')");
    // One row in each table, so that the zeros checked after clear() mean something. chat_sheet
    // gets its row separately, through sheet_guid.
    for (const char *table :
         {"groups", "sheets", "sheets_history", "publishing_accounts", "attachments", "ai", "external_folders"})
        db()->execute_sql(QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(table));
    db()->execute_sql("INSERT INTO chat_sheet (sheet_guid) VALUES ('s')");

    db()->clear();
    // Just the two settings that describe the device are left. The token is gone, and so is
    // forget_folder_password, which a new library holds from the start.
    EXPECT_EQ(scalar("SELECT group_concat(key) FROM (SELECT key FROM info ORDER BY key)"),
              "device_uuid,last_installed_ver");
    EXPECT_EQ(scalar("SELECT count(*) FROM messages"), "1");
    for (const char *table : {"groups", "sheets", "sheets_history", "publishing_accounts", "attachments", "ai",
                              "external_folders", "chat_sheet"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)), "0") << table;
}
