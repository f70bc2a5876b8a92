// The attachment and AI cycles and the attachment checks on the fake clock:
// parts and registration, refusals that pause uploads (and keep every file and
// row), downloads and their pauses, AI requests and their refusals.
#include "capture.h"
#include "library/wm_attachments.h"
#include "scheduler_fixture.h"
#include "store/wm_db_ai_requests.h"
#include "store/wm_db_attachments.h"
#include "store/wm_db_core.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>

using namespace sync_test;

namespace {

// TearDown deletes the file of this one key, so a test that writes a file under another key has to
// remove it itself.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// Gives SchedulerTest a waiting image, a look at its row and a small file server. The upload
// routes hold this fixture's pointer and share the stored member, so a test that runs several
// rounds must empty stored between them.
class TransferTest : public SchedulerTest
{
protected:
    // The path is asked of the attachments object itself, so the tests look where the code under
    // test reads and writes.
    QString file_of(const QString &key) { return wm_Attachments::shared_attachments()->attachment_path(key); }

    // An image of the library that waits for its upload.
    void local_attachment(const QString &key, const QByteArray &bytes)
    {
        const QString path = file_of(key);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed open leaves this helper alone, not the calling test: the row is then missing
        // and the test's own checks fail further on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing first puts the bytes on disk before the row exists, so a tick that finds the row
        // also finds the whole file.
        f.close();
        wm_DBAttachments::shared_db()->add_attachment(key, QStringLiteral("picture.png"));
    }

    // Reads need_sync, the mark by which an attachment is queued. In these tests 2 waits for an
    // upload, 1 waits for a download, 0 is done and -3 has failed for good. A key without a row
    // gives -100, which is none of these, so a missing row can't pass for a state.
    qint64 state(const QString &key)
    {
        const wm_Rows rows = db()->query_sql(QStringLiteral("SELECT need_sync FROM attachments WHERE key = ?"), {key});
        return rows.isEmpty() ? -100 : wm_DBCore::int_value(rows.first().value(0));
    }

    void TearDown() override
    {
        // The base class takes its set-up down afterwards, because file_of still needs the shared
        // attachments object. Removing a file that a test already deleted just returns false.
        QFile::remove(file_of(kKey));
        SchedulerTest::TearDown();
    }

    // The server keeps the parts and serves the whole text back.
    QByteArray stored;
    void accept_uploads()
    {
        // Parts are appended in order of arrival and their position is not looked at. The lambda
        // reads stored at each request, so the answers change as parts come in and again after a
        // test clears it.
        routes.insert("/file", [this](const Request &r) {
            if (r.method == "POST") {
                const QVariantMap part = r.json().toMap();
                stored += part.value(QStringLiteral("content")).toString().toLatin1();
                return Reply::success();
            }
            // Whatever is not a POST, HEAD included, gets 404 until the first part has arrived and
            // the whole text after that.
            return stored.isEmpty() ? Reply{404, "", false, false} : Reply{200, stored, false, false};
        });
        routes.insert("/api/v1/file", [](const Request &) {
            return Reply::success(QVariantMap{{QStringLiteral("size"), 1000}, {QStringLiteral("use_size"), 10}});
        });
    }
};

} // namespace

// One tick has to carry the image all the way: the part is posted, the stored file is asked for
// with HEAD, and the key is registered. The second half turns the same row into a download, so
// both directions are checked against each other.
TEST_F(TransferTest, AnUploadGoesInPartsIsRegisteredAndComesBackWhole)
{
    // The length is passed explicitly and must stay within the literal. It sets what the size
    // checks expect: "50", the bytes of the file, whatever the length of the text sent as content.
    const QByteArray image("\x89PNG\r\n\x1a\n not quite a picture, but bytes all the same", 50);
    local_attachment(kKey, image);
    accept_uploads();
    tick();
    EXPECT_EQ(0, state(kKey));
    const Request part = server.requests_to("/file").value(0);
    EXPECT_EQ(QByteArray("POST"), part.method);
    EXPECT_EQ(kKey, part.json().toMap().value(QStringLiteral("name")).toString());
    // Reading through toString lets the position and size match whether the client writes them as
    // JSON numbers or as strings.
    EXPECT_EQ(QStringLiteral("0"), part.json().toMap().value(QStringLiteral("position")).toString());
    EXPECT_EQ(QString::number(image.size()), part.json().toMap().value(QStringLiteral("size")).toString());
    EXPECT_EQ(QByteArray("HEAD"), server.requests_to("/file/").value(0).method);
    const auto registered = server.requests_to("/api/v1/file").value(0).form();
    // The url field of a registration holds the bare key, not an address.
    EXPECT_EQ(kKey, registered.value(QStringLiteral("url")));
    EXPECT_EQ(QString::number(image.size()), registered.value(QStringLiteral("size")));
    // The text the server holds opens here again into the same bytes.
    ASSERT_TRUE(QFile::remove(file_of(kKey)));
    // Setting need_sync to 1 by hand makes the finished upload a waiting download. The local file
    // is already gone, so the bytes compared at the end can come from nowhere but the server.
    db()->query_sql(QStringLiteral("UPDATE attachments SET need_sync = 1 WHERE key = ?"), {kKey});
    advance(1);
    tick();
    EXPECT_EQ(0, state(kKey));
    QFile back(file_of(kKey));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(image, back.readAll());
}

// Each case runs a full round: the refusal, some quiet ticks, the release, then an upload that
// succeeds.
TEST_F(TransferTest, RefusedUploadsPauseAndKeepTheirFiles)
{
    struct Case
    {
        const char *name;
        int envelope;
        QString notice;
        double resume_after; // seconds; 0: only by reset_space_full
    } cases[] = {
        {"space full", 403, WM_SPACE_FULL, 0},
        {"upload limited", 429, WM_UPLOAD_LIMITED, 1800},
    };
    // Both rounds use the same key and fixture. In the second one the row already exists with
    // state 0, and local_attachment has to put it back in the queue or no request would be made.
    for (const Case &c : cases) {
        local_attachment(kKey, QByteArray("image bytes"));
        // The case is captured by value because the route belongs to the fixture's server, which
        // outlives the local array.
        routes.insert("/file", [c](const Request &) { return Reply::envelope(c.envelope, QStringLiteral("no")); });
        server.clear_requests();
        advance(31);
        tick();
        EXPECT_EQ(1, count("/file")) << c.name;
        // Three more ticks, one second apart, show that the refusal stopped the uploads. With a
        // single tick, a cycle that merely skips a turn would pass as well.
        for (int i = 0; i < 3; ++i) {
            advance(1);
            tick();
        }
        // Nothing more went up, the refusal was told once, and the image
        // keeps its file and its place in the queue.
        EXPECT_EQ(1, count("/file")) << c.name;
        EXPECT_EQ(1, heard_count(c.notice)) << c.name;
        EXPECT_EQ(2, state(kKey)) << c.name;
        EXPECT_TRUE(QFile::exists(file_of(kKey))) << c.name;
        // The accepting routes replace the refusing one before the pause ends, so the released
        // tick meets a server that takes the image.
        accept_uploads();
        // The limited case is released by time alone: 3 s have passed in the loop and 1800 more
        // follow, so the tick comes 1803 s after the refusal. The full-space case gets no clock
        // step, which shows that reset_space_full lifts the pause by itself.
        if (c.resume_after > 0)
            advance(c.resume_after);
        else
            sched->reset_space_full();
        tick();
        EXPECT_EQ(0, state(kKey)) << c.name;
        // Left in place, this round's text would stay in front of the next round's parts, and the
        // server would answer for a file before it had received any of it.
        stored.clear();
        heard.clear();
    }
}

TEST_F(TransferTest, AMissingLocalFileNeverDeletesTheServersCopy)
{
    // The row asks for an upload while its file is missing. Such a row must end at -3 without a
    // part being sent, since a lost local file says nothing about the copy other devices may use.
    wm_DBAttachments::shared_db()->add_attachment(kKey, QStringLiteral("gone.png"));
    QFile::remove(file_of(kKey));
    tick();
    EXPECT_EQ(-3, state(kKey));
    // With no registration request at all the loop passes too; what it rules out is one that
    // carries is_delete.
    for (const Request &r : server.requests_to("/api/v1/file"))
        EXPECT_FALSE(r.form().contains(QStringLiteral("is_delete")));
    EXPECT_EQ(0, count("/file"));
}

TEST_F(TransferTest, DownloadsThatFailPauseOrEndForGood)
{
    // A remote attachment starts with state 1 and no local file, so the next tick tries to fetch
    // it.
    wm_DBAttachments::shared_db()->add_remote_attachment(kKey, QStringLiteral("remote.png"));
    // No connection: the whole cycle waits 30 s.
    routes.insert("/file/", [](const Request &) { return Reply{200, "", true, false}; });
    tick();
    // How often one tick tries is left open, so the later check compares with this count instead
    // of a fixed number.
    const int after_first = count("/file/");
    EXPECT_GE(after_first, 1);
    EXPECT_EQ(1, state(kKey));
    // At 29 s the pause still holds. The single second added further down makes 30, and the fetch
    // is tried again at exactly that point.
    advance(29);
    tick();
    EXPECT_EQ(after_first, count("/file/"));
    // Gone on the server: failed for good at once.
    routes.insert("/file/", [](const Request &) { return Reply{404, "", false, false}; });
    advance(1);
    tick();
    // A lost connection left the row at 1, to be tried again, while a 404 moves it to -3 in one
    // attempt.
    EXPECT_EQ(-3, state(kKey));
    EXPECT_TRUE(wm_Attachments::shared_attachments()->is_disappeared(kKey));
}

// Follows the rows of the ai table through need_sync: 2 is queued, 1 is sent and waiting for its
// answer, 3 is held after a refusal.
TEST_F(TransferTest, AIRequestsGoOneAtATimeAndRefusalsHoldTheQueue)
{
    const QVariantList messages{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                            {QStringLiteral("content"), QStringLiteral("summarise")}}};
    ASSERT_TRUE(wm_DBAIRequests::shared_db()->add_ai_request(QStringLiteral("k1"), QStringLiteral("summary"),
                                                             messages));
    ASSERT_TRUE(wm_DBAIRequests::shared_db()->add_ai_request(QStringLiteral("k2"), QStringLiteral("summary"),
                                                             messages));
    routes.insert("/api/v1/ai", [](const Request &) { return Reply::success(); });
    routes.insert("/api/v1/ai/results", [](const Request &) {
        return Reply::success(QVariantMap{{QStringLiteral("result"), QVariantList()}, {QStringLiteral("queue"), QVariantList()}});
    });
    tick();
    EXPECT_EQ(1, count("/api/v1/ai"));
    // The task field of the form is itself JSON, and its key names the request. Finding k1 there
    // shows that the request added first is sent first.
    EXPECT_EQ(QStringLiteral("k1"), QJsonDocument::fromJson(server.requests_to("/api/v1/ai").value(0).form().value("task").toUtf8())
                                        .object()
                                        .value("key")
                                        .toString());
    tick();
    // The count for the shorter path takes in the result polls beneath it, so these are subtracted
    // to leave the requests that were sent.
    EXPECT_EQ(2, count("/api/v1/ai") - count("/api/v1/ai/"));

    // A refusal holds what is queued; sent requests are still polled.
    ASSERT_TRUE(wm_DBAIRequests::shared_db()->add_ai_request(QStringLiteral("k3"), QStringLiteral("summary"),
                                                             messages));
    ASSERT_TRUE(wm_DBAIRequests::shared_db()->add_ai_request(QStringLiteral("k4"), QStringLiteral("summary"),
                                                             messages));
    routes.insert("/api/v1/ai", [](const Request &) { return Reply::envelope(401, QStringLiteral("no")); });
    tick();
    EXPECT_TRUE(sched->ai_limited());
    const auto held = db()->query_sql(QStringLiteral("SELECT need_sync FROM ai WHERE key = 'k4'"));
    // k4 was added behind k3 and one tick sends one request, yet k4 is held too: the refusal stops
    // the whole queue, not just the request that met it.
    EXPECT_EQ(QStringLiteral("3"), held.value(0).value(0));
    server.clear_requests();
    // The sent requests were queued long enough ago to be asked for.
    db()->query_sql(QStringLiteral("UPDATE ai SET timestamp = timestamp - 10000 WHERE need_sync = 1"));
    tick();
    EXPECT_EQ(0, count("/api/v1/ai") - count("/api/v1/ai/"));
    EXPECT_EQ(1, count("/api/v1/ai/results"));
    // The reset itself moves held rows from 3 back to 2; no tick runs before the check.
    sched->reset_ai_limited();
    EXPECT_EQ(QStringLiteral("2"), db()->query_sql(QStringLiteral("SELECT need_sync FROM ai WHERE key = 'k4'")).value(0).value(0));
}

// Code 500 ends this one request, unlike the 401 of the test above, which holds the queue. The row
// stays, marked as downloaded, and its messages gain an assistant entry that tells the user.
TEST_F(TransferTest, AWithheldAnswerEndsTheRequestWithANotice)
{
    const QVariantList messages{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                            {QStringLiteral("content"), QStringLiteral("something")}}};
    ASSERT_TRUE(
        wm_DBAIRequests::shared_db()->add_ai_request(QStringLiteral("k1"), QStringLiteral("chat"), messages));
    routes.insert("/api/v1/ai", [](const Request &) { return Reply::envelope(500, QStringLiteral("refused")); });
    tick();
    const std::optional<QVariantMap> request =
        wm_DBAIRequests::shared_db()->get_ai_request(QStringLiteral("k1"));
    // Must stay fatal, because the lines below dereference the optional.
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(QStringLiteral("1"), request->value(QStringLiteral("downloaded")).toString());
    // This local name hides the fixture's stored member, which this test doesn't use.
    const QString stored = request->value(QStringLiteral("messages")).toString();
    EXPECT_TRUE(stored.contains(QStringLiteral("\"assistant\""))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("**"))) << stored.toStdString();
}

// Three keys cover the choices: kKey has a row and a file but is not on the server, listed is on
// the server, and no_file is in neither place. Just the first may be queued.
TEST_F(TransferTest, AttachmentChecksQueueWhatTheServerLacks)
{
    local_attachment(kKey, QByteArray("bytes"));
    // Marks the image as already synced, so the 2 expected later can have come from nothing but
    // the check.
    db()->query_sql(QStringLiteral("UPDATE attachments SET need_sync = 0"));
    const QString listed = QStringLiteral("11111111111111111111111111111111.png");
    const QString no_file = QStringLiteral("22222222222222222222222222222222.png");
    routes.insert("/api/v1/user/file", [listed](const Request &) {
        return Reply::success(QVariantList{QVariantMap{{QStringLiteral("url"), listed}}});
    });
    const QString text = QStringLiteral("![img:%1?a.png?10x10?small] ![img:%2?b.png?10x10?small] ![img:%3?c.png?10x10?small]")
                             .arg(kKey, listed, no_file);
    sched->set_need_check_attachments_upload(text);
    settle();
    EXPECT_EQ(2, state(kKey));
    // Here -100 means that the check added no row for a key that has nothing to upload.
    EXPECT_EQ(-100, state(listed));
    EXPECT_EQ(-100, state(no_file));
    EXPECT_TRUE(sched->checking_attachments_upload_keys().isEmpty());
}

// The server lists three files. The open sheet's content names kKey, a history row names
// in_history and nothing names unused, so exactly one deletion is due.
TEST_F(TransferTest, TheDeletionCheckSparesWhatTheOpenSheetShows)
{
    const QString in_history = QStringLiteral("33333333333333333333333333333333.png");
    const QString unused = QStringLiteral("44444444444444444444444444444444.png");
    // The environment is copied, changed in one place and set again, which keeps the fixture's
    // other hooks.
    wm_APISchedulerEnv e = sched->env();
    e.cur_sheet_init_content = [] { return QStringLiteral("![img:%1?a.png?10x10?small]").arg(kKey); };
    sched->set_env(e);
    // The saved sheet names no image, so nothing but the open content protects kKey.
    const QString sheet = synced_sheet(QStringLiteral("no images now"));
    db()->query_sql(QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, need_sync) VALUES ('h', ?, ?, 0)"),
                    {sheet, QStringLiteral("![img:%1?x.png?1x1?small]").arg(in_history)});
    routes.insert("/api/v1/user/file", [=](const Request &) {
        return Reply::success(QVariantList{QVariantMap{{QStringLiteral("url"), kKey}},
                                           QVariantMap{{QStringLiteral("url"), in_history}},
                                           QVariantMap{{QStringLiteral("url"), unused}}});
    });
    routes.insert("/api/v1/file", [](const Request &) { return Reply::success(); });
    sched->set_can_check_attachments_deletion();
    settle();
    QStringList deleted;
    // Gathers the url of every request to the registration path, so an upload or a second deletion
    // would break the comparison as well.
    for (const Request &r : server.requests_to("/api/v1/file"))
        deleted << r.form().value(QStringLiteral("url"));
    EXPECT_EQ(QStringList{unused}, deleted);
    EXPECT_FALSE(sched->checking_attachments_deletion());

    // After a sign-in the check waits a week, however often it is offered.
    sched->init_check_attachment_deletion();
    server.clear_requests();
    // A week is 604800 s and the clock stops at 604790, ten seconds short. Even the server's file
    // list must not be asked for by then.
    advance(7 * 86400 - 10);
    sched->set_can_check_attachments_deletion();
    settle();
    EXPECT_EQ(0, count("/api/v1/user/file"));
}
