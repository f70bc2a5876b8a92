/*
 * Checks how rows of the attachments and ai tables move between the states held in need_sync. Rows
 * are planted with plain SQL, a store method is called, and the row is read back, so the tests
 * depend on the column values as well as on the answers. Each test creates a TempLibrary before it
 * touches the store. The attachment tests cover upload, download, failure and picking from several
 * threads; the AI tests follow a request from adding through sending and polling to its deletion.
 */
#include "lumra_test.h"
#include "store/wm_db.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace lumra_test;

namespace {

// The AI store's query_sql serves for every table here, attachments and chat_sheet included. It is
// asked for anew on each use and not kept across recreate_db().
std::shared_ptr<wm_DBAIRequests> db()
{
    return wm_DBAIRequests::shared_db();
}

// "need_sync/err_count" of a row, or "none".
QString row_state(const QString &table, const QString &key)
{
    // A table name cannot be bound to a "?", so it is put into the text, while the key is bound. A
    // row with need_sync 2 and err_count 0 reads "2/0".
    auto rows = db()->query_sql(QStringLiteral("SELECT need_sync, err_count FROM %1 WHERE key = ?").arg(table), {key});
    return rows.isEmpty() ? QStringLiteral("none") : rows.first().join('/');
}

// Writes the row past the store's own rules, so a case can start in any state. The fixed name
// old.png shows later whether an add has replaced it.
void put_attachment(const QString &key, int state, int err_count = 0)
{
    db()->query_sql("INSERT INTO attachments (key, original_filename, need_sync, err_count) VALUES (?, 'old.png', ?, ?)",
                    {key, state, err_count});
}

// The age becomes a timestamp in milliseconds: 601 s is now minus 601000. The poll tests use it to
// make a request old without waiting.
void put_ai(const QString &key, int state, qint64 age_seconds, int err_count = 0)
{
    db()->query_sql("INSERT INTO ai (key, msg, type, need_sync, err_count, timestamp) VALUES (?, 'm', 't', ?, ?, ?)",
                    {key, state, err_count, QDateTime::currentMSecsSinceEpoch() - age_seconds * 1000});
}

// The smallest valid chat. The adding test looks for its "hello" in the stored msg.
const QVariantList kMessages{QVariantMap{{"role", "user"}, {"content", "hello"}}};

} // namespace

// ---------------------------------------------------------------- attachments

TEST(DbAttachments, StateTransitions)
{
    // need_sync as the attachment tests use it: 2 waits for upload, 1 waits for download, 3 is
    // being downloaded, 0 is done, -1 is to be deleted and -3 has failed.
    enum Op { AddLocal, AddRemote, Uploaded, Error, DownloadFailed };
    struct Case
    {
        const char *name;
        int state; // 99: no row
        int err_count;
        Op op;
        bool answer; // for the operations that answer
        // Expected row in the form of row_state. "2/1" for a local file over a done row shows that
        // adding keeps the error count.
        const char *after;
    } cases[] = {
        {"local new", 99, 0, AddLocal, true, "2/0"},
        {"local over done", 0, 1, AddLocal, true, "2/1"},
        {"local over downloading", 3, 0, AddLocal, true, "2/0"},
        {"local over failed", -3, 0, AddLocal, true, "-3/0"},
        {"remote new", 99, 0, AddRemote, true, "1/0"},
        {"remote over done", 0, 2, AddRemote, true, "1/2"},
        {"remote over to-delete", -1, 0, AddRemote, true, "1/0"},
        {"remote over upload", 2, 0, AddRemote, true, "2/0"},
        {"remote over downloading", 3, 0, AddRemote, true, "3/0"},
        {"remote over failed", -3, 0, AddRemote, false, "-3/0"},
        {"uploaded", 3, 2, Uploaded, true, "0/0"},
        {"error", 2, 0, Error, true, "-3/0"},
        {"download failed, retry", 3, 2, DownloadFailed, true, "1/3"},
        {"download failed, give up", 3, 3, DownloadFailed, false, "-3/3"},
        {"download failed, no row", 99, 0, DownloadFailed, true, "none"},
    };
    TempLibrary lib;
    for (const auto &c : cases) {
        const QString k = c.name; // one row per case
        if (c.state != 99)
            put_attachment(k, c.state, c.err_count);
        // Uploaded and Error return nothing, so the true set here stands and matches the true in
        // their rows.
        bool answer = true;
        switch (c.op) {
        // A local file asks for upload from done and from downloading, but a failed row stays at
        // -3, although the answer is still true.
        case AddLocal:
            answer = wm_DBAttachments::shared_db()->add_attachment(k, "new.png");
            break;
        // A remote file brings back rows that are done or to be deleted. A waiting upload stays at
        // 2, so the local file is not given up for a download, and a failed row is the one case
        // answered with false.
        case AddRemote:
            answer = wm_DBAttachments::shared_db()->add_remote_attachment(k, "new.png");
            break;
        // Success clears the error count too: 3/2 becomes 0/0.
        case Uploaded:
            wm_DBAttachments::shared_db()->uploaded_attachment(k);
            break;
        // No second try here: one call takes 2/0 to -3 and leaves the count alone.
        case Error:
            wm_DBAttachments::shared_db()->error_attachment(k);
            break;
        // With two failures so far the row goes back to 1 with a count of 3. With three it gives
        // up: -3, false, and the count stays at 3. A key without a row answers true and no row is
        // made.
        case DownloadFailed:
            answer = wm_DBAttachments::shared_db()->download_attachment_failed(k);
            break;
        }
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(row_state("attachments", k), c.after) << c.name;
        // An add over an existing row passes new.png, yet the stored name must remain old.png.
        if (c.state != 99)
            EXPECT_EQ(db()->query_sql("SELECT original_filename FROM attachments WHERE key = ?", {k}),
                      wm_Rows({{"old.png"}}))
                << c.name;
    }
}

TEST(DbAttachments, FourDownloadTriesThenFailedForGood)
{
    TempLibrary lib;
    wm_DBAttachments::shared_db()->add_remote_attachment("k", "a.png");
    QList<bool> answers;
    // The calls follow each other without a pick in between. The count goes 1, 2, 3 with the
    // answer true, and the fourth call finds 3 and gives up.
    for (int i = 0; i < 4; ++i)
        answers << wm_DBAttachments::shared_db()->download_attachment_failed("k");
    EXPECT_EQ(answers, QList<bool>({true, true, true, false}));
    EXPECT_EQ(row_state("attachments", "k"), "-3/3");
    EXPECT_TRUE(wm_DBAttachments::shared_db()->query_attachment_invalid("k"));
    // A key without a row is not invalid, merely unknown.
    EXPECT_FALSE(wm_DBAttachments::shared_db()->query_attachment_invalid("missing"));
    wm_DB::recreate_db(); // failed rows are forgotten at the next opening
    EXPECT_EQ(row_state("attachments", "k"), "none");
}

// First the pickers on an empty table and on a few rows, then four threads that empty the download
// list together. A key must never go to two of them.
TEST(DbAttachments, PickersAndConcurrentDownloadPicks)
{
    TempLibrary lib;
    EXPECT_EQ(wm_DBAttachments::shared_db()->get_all_need_upload_attachments(), QStringList());
    // A null string means that nothing is waiting, and the loop in the threads below ends on it.
    EXPECT_TRUE(wm_DBAttachments::shared_db()->get_need_upload_attachment().isNull());
    EXPECT_TRUE(wm_DBAttachments::shared_db()->get_need_download_attachment().isNull());
    wm_DBAttachments::shared_db()->add_attachment("up1", "a");
    wm_DBAttachments::shared_db()->add_attachment("up2", "b");
    // Planted by SQL, since neither add call leads to -1.
    put_attachment("del", -1);
    QStringList ups = wm_DBAttachments::shared_db()->get_all_need_upload_attachments();
    ups.sort();
    EXPECT_EQ(ups, QStringList({"up1", "up2"}));
    // Either of the two may be picked; the order is not fixed.
    EXPECT_TRUE(ups.contains(wm_DBAttachments::shared_db()->get_need_upload_attachment()));
    EXPECT_EQ(wm_DBAttachments::shared_db()->get_need_delete_attachment(), "del");

    for (int i = 0; i < 40; ++i)
        wm_DBAttachments::shared_db()->add_remote_attachment(QStringLiteral("dl%1").arg(i), "f");
    // Guards the list picked and not the store. The pick runs outside the lock, so the threads
    // really do compete inside the store.
    std::mutex lock;
    QStringList picked;
    std::vector<std::thread> cycles;
    for (int c = 0; c < 4; ++c)
        cycles.emplace_back([&] {
            for (QString key;
                 !(key = wm_DBAttachments::shared_db()->get_need_download_attachment()).isNull();) {
                std::lock_guard guard(lock);
                picked << key;
            }
        });
    // All threads must have ended before picked is read without the lock.
    for (auto &t : cycles)
        t.join();
    EXPECT_EQ(picked.size(), 40);
    // 40 picks with 40 different keys: none was lost and none was given out twice.
    EXPECT_EQ(QSet<QString>(picked.begin(), picked.end()).size(), 40);
    // A pick moves the row from 1 to 3, which takes it off the list for the other threads. The
    // upload and delete rows are not touched.
    EXPECT_EQ(db()->query_sql("SELECT count(*) FROM attachments WHERE need_sync = 3"), wm_Rows({{"40"}}));

    wm_DBAttachments::shared_db()->clear_attachment();
    EXPECT_EQ(db()->query_sql("SELECT count(*) FROM attachments"), wm_Rows({{"0"}}));
}

// ---------------------------------------------------------------- AI requests

TEST(DbAi, AddingRequests)
{
    TempLibrary lib;
    // An empty key or an empty message list is refused and must leave no row behind.
    EXPECT_FALSE(db()->add_ai_request("", "chat", kMessages));
    EXPECT_FALSE(db()->add_ai_request("k", "chat", {}));
    EXPECT_EQ(db()->query_sql("SELECT count(*) FROM ai"), wm_Rows({{"0"}}));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(db()->add_ai_request("k", QString(), kMessages));
    auto rows = db()->query_sql("SELECT type, need_sync, timestamp, msg FROM ai WHERE key = 'k'");
    ASSERT_EQ(rows.size(), 1);
    // A null type is stored as an empty string.
    EXPECT_EQ(rows[0][0], "");
    EXPECT_EQ(rows[0][1], "2");
    EXPECT_GE(rows[0][2].toLongLong(), before);
    EXPECT_TRUE(rows[0][3].contains("\"hello\""));
    // The same key again is not stored, and says so.
    EXPECT_FALSE(db()->add_ai_request("k", "other", kMessages));
    // The type is still empty and not "other", so the refused call did not change the row either.
    EXPECT_EQ(db()->query_sql("SELECT type FROM ai WHERE key = 'k'"), wm_Rows({{""}}));

    // For a request known by its key alone: it waits for an answer at once, with timestamp 0 and
    // no message text.
    EXPECT_TRUE(db()->add_existing_ai_request("gone"));
    EXPECT_EQ(db()->query_sql("SELECT need_sync, timestamp, msg IS NULL FROM ai WHERE key = 'gone'"),
              wm_Rows({{"1", "0", "1"}}));
    db()->delete_ai("k");
    // After delete_ai the key can be used again and ends up waiting for an answer, without old
    // errors.
    EXPECT_TRUE(db()->add_existing_ai_request("k"));
    EXPECT_EQ(row_state("ai", "k"), "1/0");
}

// States in the ai table: 2 waits to be sent, 3 is held back by the limit, 1 is sent and awaits
// its answer. Here 3 differs in meaning from the attachments table.
TEST(DbAi, SendingLimitsAndPolling)
{
    TempLibrary lib;
    put_ai("q", 2, 0);
    QList<bool> answers;
    // Four failures still allow another try and the fifth does not; after that the request is no
    // longer picked for sending.
    for (int i = 0; i < 5; ++i)
        answers << db()->error_upload_ai("q");
    EXPECT_EQ(answers, QList<bool>({true, true, true, true, false}));
    EXPECT_TRUE(db()->get_need_upload_ai().isNull());
    // A missing row answers false here, while download_attachment_failed answers true for one.
    EXPECT_FALSE(db()->error_upload_ai("missing"));

    put_ai("held", 2, 0);
    db()->set_ai_request_limited();
    EXPECT_EQ(row_state("ai", "held"), "3/0");
    EXPECT_EQ(db()->get_need_upload_ai(), "held"); // held requests are still picked
    // Readers learn of the hold from "limited", as the request is otherwise returned as usual.
    EXPECT_EQ(db()->get_ai_request("held")->value("limited"), "1");
    db()->reset_ai_limited();
    EXPECT_EQ(row_state("ai", "held"), "2/0");
    db()->uploaded_ai("held");
    EXPECT_EQ(row_state("ai", "held"), "1/0");

    // Sent 3 s ago: not yet due for a poll at 4 s; 5 s ago: due.
    db()->query_sql("UPDATE ai SET timestamp = ? WHERE key = 'held'", {QDateTime::currentMSecsSinceEpoch() - 3000});
    // Both ages lie a second away from the 4 s asked for, so a short delay in the test does not
    // change the result.
    EXPECT_FALSE(db()->has_need_download_ai(4));
    db()->query_sql("UPDATE ai SET timestamp = ? WHERE key = 'held'", {QDateTime::currentMSecsSinceEpoch() - 5000});
    EXPECT_TRUE(db()->has_need_download_ai(4));
}

// Which states a reader can see, and what a single result does to a waiting, an answered and an
// unknown key.
TEST(DbAi, ReadingAndSingleResults)
{
    TempLibrary lib;
    struct Case
    {
        int state;
        bool present;
        // "1" for state 0 alone, where the answer is stored. Requests in state -1 or -3 are not
        // returned at all.
        const char *downloaded;
    } cases[] = {{2, true, "0"}, {1, true, "0"}, {0, true, "1"}, {-1, false, ""}, {-3, false, ""}};
    for (const auto &c : cases) {
        // The keys s1 and s0 made here are used again after the loop.
        const QString key = QStringLiteral("s%1").arg(c.state);
        put_ai(key, c.state, 0);
        auto request = db()->get_ai_request(key);
        EXPECT_EQ(request.has_value(), c.present) << c.state;
        if (request) {
            EXPECT_EQ(request->value("downloaded").toString(), c.downloaded);
            EXPECT_EQ(request->value("messages").toString(), "m");
            EXPECT_EQ(request->value("type").toString(), "t");
            EXPECT_EQ(request->value("key").toString(), key);
            EXPECT_EQ(request->value("not_exists").toString(), "0");
        }
    }
    // An empty result still finishes the request: the state becomes 0 and the question "m" is
    // replaced by an empty text.
    db()->got_ai_result("s1", {});
    EXPECT_EQ(db()->query_sql("SELECT need_sync, msg FROM ai WHERE key = 's1'"), wm_Rows({{"0", ""}}));
    // The row is already at 0, so the later result is dropped and "m" stays.
    db()->got_ai_result("s0", kMessages);
    EXPECT_EQ(db()->query_sql("SELECT need_sync, msg FROM ai WHERE key = 's0'"), wm_Rows({{"0", "m"}}));
    // A result for a key without a row creates one, done and with timestamp 0.
    db()->got_ai_result("fresh", kMessages);
    EXPECT_EQ(db()->query_sql("SELECT need_sync, timestamp FROM ai WHERE key = 'fresh'"), wm_Rows({{"0", "0"}}));
}

// One poll brings answers and the server's queue. A request counts as lost when it is in state 1,
// in neither list and older than its grace time; the rows with 599 and 601 s enclose that limit.
TEST(DbAi, PollMergeStoresAnswersAndExpiresOnlyAwaitedRequests)
{
    TempLibrary lib;
    struct Row
    {
        const char *key;
        int state;
        qint64 age;
        const char *after;
    } rows[] = {
        {"answered_now", 1, 10, "0"},  // its answer is in the poll
        {"taken", -1, 10, "-1"},       // an answer for a taken request is ignored
        {"lost", 1, 601, "-3"},        // sent, awaited, unknown to the server
        {"young", 1, 599, "1"},        // still within its grace time
        {"in_queue", 1, 700, "1"},     // the server still has it queued
        {"stored_answer", 0, 700, "0"}, // answered earlier: ours, never lost
        {"held", 3, 700, "3"},
        {"queued", 2, 700, "2"},
        {"taken_old", -1, 700, "-1"},
    };
    for (const auto &r : rows)
        put_ai(r.key, r.state, r.age);
    // Four cases: an answer that is awaited, one for a request in state -1, one for an unknown key
    // with no messages, and one with an empty key, which is skipped.
    const QVariantList results{
        QVariantMap{{"key", "answered_now"},
                    {"type", "chat"},
                    {"messages", QVariantList{QVariantMap{{"role", "assistant"}, {"content", "answer"}}}}},
        QVariantMap{{"key", "taken"}, {"messages", kMessages}},
        QVariantMap{{"key", "new_one"}, {"messages", QVariantList{}}},
        QVariantMap{{"key", ""}, {"messages", kMessages}},
    };
    // Each queue entry carries its task as JSON text, and the key is read from inside it. Text
    // that is empty or not JSON must be passed over without harm to the rest.
    const QVariantList queue{QVariantMap{{"task", R"({"key": "in_queue", "x": 1})"}}, QVariantMap{{"task", "not json"}},
                             QVariantMap{{"task", ""}}};
    QVariantMap reply = db()->got_ai_results(results, queue);

    // new_one is reported although its message list is empty, while "taken" is not, as its row did
    // not change.
    EXPECT_EQ(reply.value("updated").toStringList(), QStringList({"answered_now", "new_one"}));
    EXPECT_EQ(reply.value("not_exists").toStringList(), QStringList({"lost"}));
    // Cuts row_state down to need_sync: "-3/0" gives "-3".
    for (const auto &r : rows)
        EXPECT_EQ(row_state("ai", r.key).section('/', 0, 0), r.after) << r.key;
    EXPECT_TRUE(db()->query_sql("SELECT msg FROM ai WHERE key = 'answered_now'")[0][0].contains("\"answer\""));
    EXPECT_EQ(db()->query_sql("SELECT need_sync, timestamp, msg FROM ai WHERE key = 'new_one'"),
              wm_Rows({{"0", "0", ""}}));
}

// Chats refer to a request by ai_key, and removing the request must empty that field, or they
// would go on waiting for an answer.
TEST(DbAi, RealDeleteReleasesWaitingChats)
{
    TempLibrary lib;
    put_ai("k", -1, 0);
    // Two chats wait for k and one for another request, which must keep its key.
    db()->query_sql("INSERT INTO chat_sheet (sheet_guid, ai_key) VALUES ('s1', 'k'), ('s2', 'k'), ('s3', 'other')");
    db()->real_delete_ai("k");
    db()->real_delete_ai("k"); // no ai row any more: chats are still released
    EXPECT_EQ(row_state("ai", "k"), "none");
    EXPECT_EQ(db()->query_sql("SELECT sheet_guid, ai_key FROM chat_sheet ORDER BY sheet_guid"),
              wm_Rows({{"s1", ""}, {"s2", ""}, {"s3", "other"}}));
    EXPECT_TRUE(db()->get_need_delete_ai().isNull());
    db()->clear_ai();
}
