// The endpoint methods against a scripted server: what each sends, what its
// block receives, and that bad replies hand nothing on.
#include "capture.h"
#include "fake_server.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_core.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_user_mgr.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace sync_test;

namespace {

// The user the fixture signs in. Containers are packed for this id unless a test names another,
// and the path of a stored object contains it.
const QString kUser = QStringLiteral("user-1");

// Member order matters: the library is opened first, and env is built from server, so server has
// to stand before it. Destruction runs the other way round. The caller is the shared one, not one
// made per test, so a test that reads its counters should compare them with a value taken at its
// own start.
class CallerTest : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    FakeServer server;
    ServerEnv env{server};
    wm_APICaller *caller = wm_APICaller::shared_caller();

    // Runs after the members are built, so after TempLibrary has recreated the store and reloaded
    // the user manager; a token saved earlier would go to the library before this one. TearDown
    // runs before the members go, so the session ends while the temporary library is still in
    // place.
    void SetUp() override { wm_UserMgr::shared_mgr()->save_token(QStringLiteral("tok"), kUser); }
    void TearDown() override { wm_UserMgr::shared_mgr()->save_token(QString()); }

    // The handler keeps its own copy of reply, so a temporary may be passed. Every request gets
    // this same reply, whatever its path, until the next call.
    void answer(const Reply &reply)
    {
        server.handler = [reply](const Request &) { return reply; };
    }

    // The container of a text, as the client sends it.
    static QString container(const QString &text, const QString &user = kUser)
    {
        // Gzip first, container second; a reader has to undo them in the opposite order. Passing
        // another user gives a well-formed container that kUser cannot open.
        return wm_APICaller::zip_string_for_user(wm_StringUtils::gzip_content(text), user);
    }
};

} // namespace

// The size of the list chooses the field: with 0 or 4 sheets the JSON goes as data, with 5 it goes
// compressed as zip_data, and never both at once. The two entry points take different input and
// must still send the same JSON.
TEST_F(CallerTest, SheetListGoesAsDataOrCompressedData)
{
    answer(Reply::success(QVariantMap{{QStringLiteral("article"), QVariantList()},
                                      {QStringLiteral("delete"), QVariantList()}}));
    // The list as maps, and as the store's rows of guid and versions (a guid
    // that needs escaping, a version the store reads as 0).
    for (int n : {0, 4, 5}) {
        QVariantList local;
        QList<QStringList> rows;
        for (int i = 0; i < n; ++i) {
            const QString guid = QStringLiteral("g\"%1").arg(i);
            local.append(QVariantMap{{QStringLiteral("local_id"), guid},
                                     {QStringLiteral("usn"), i == 1 ? qint64(0) : qint64(1000000000000) + i},
                                     {QStringLiteral("content_usn"), i}});
            // Mirrors the map above field by field. For i = 1 the version is an empty string here
            // and 0 there, and both must be sent as 0. The other versions, such as 1000000000002
            // for i = 2, do not fit in 32 bits, so a narrowing on the way would show.
            rows.append({guid, i == 1 ? QString() : QString::number(1000000000000 + i), QString::number(i)});
        }
        QString sent[2];
        for (int form_kind = 0; form_kind < 2; ++form_kind) {
            // Cleared for each form, so that the first request read below belongs to this call.
            server.clear_requests();
            Capture<bool, const QVariantMap &> got;
            if (form_kind == 0)
                caller->get_sheets(local, got.block());
            else
                caller->get_sheets_of_versions(rows, got.block());
            ASSERT_TRUE(got.wait());
            EXPECT_TRUE(got.get<0>());
            const auto form = server.requests().value(0).form();
            QString &json = sent[form_kind];
            if (n < 5) {
                EXPECT_FALSE(form.contains(QStringLiteral("zip_data")));
                json = form.value(QStringLiteral("data"));
            } else {
                EXPECT_FALSE(form.contains(QStringLiteral("data")));
                json = wm_StringUtils::gunzip_content(form.value(QStringLiteral("zip_data")));
            }
            // Compared as parsed values, which proves that the quote in the guid was escaped
            // properly. The comparison after the loop is stricter: there the two texts must agree
            // character by character.
            EXPECT_EQ(QVariant(local), QJsonDocument::fromJson(json.toUtf8()).toVariant()) << n;
        }
        EXPECT_EQ(sent[0], sent[1]) << n;
    }
}

// All guids go in one local_id field, joined by commas in the order given: a and b become "a,b",
// while a single guid stands alone with no comma after it.
TEST_F(CallerTest, DeletionsJoinTheirGuids)
{
    answer(Reply::success());
    struct Case
    {
        QStringList guids;
        QString sent;
    } cases[] = {{{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a,b")},
                 {{QStringLiteral("a")}, QStringLiteral("a")}};
    for (const Case &c : cases) {
        server.clear_requests();
        Capture<bool> got;
        caller->delete_sheets(c.guids, got.block());
        ASSERT_TRUE(got.wait());
        EXPECT_TRUE(got.get<0>());
        EXPECT_EQ(QByteArray("/api/v1/article/delete"), server.requests().value(0).path());
        EXPECT_EQ(c.sent, server.requests().value(0).form().value(QStringLiteral("local_id")));
    }
}

// Needs neither server nor session, as the user is passed to each call, so it does without the
// fixture and opens only a library of its own.
TEST(Container, OpensOnlyForItsUserAndSurvivesFormBlanks)
{
    lumra_test::TempLibrary lib;
    const QString text = QStringLiteral("# Title\n\nSome text with ünïcode and +/= signs");
    const QString gz = wm_StringUtils::gzip_content(text);
    const QString packed = wm_APICaller::zip_string_for_user(gz, kUser);
    ASSERT_FALSE(packed.isEmpty());
    EXPECT_EQ(gz, wm_APICaller::unzip_string_for_user(packed, kUser).value_or(QString()));
    QString blanks = packed;
    // Form decoding reads a plus sign as a blank, so a container that went through a form can come
    // back with blanks in it. Opening has to accept them as the plus signs they were.
    blanks.replace(QLatin1Char('+'), QLatin1Char(' '));
    EXPECT_EQ(gz, wm_APICaller::unzip_string_for_user(blanks, kUser).value_or(QString()));
    // A container of another user gives no value at all, not an empty text, so a caller can tell a
    // failure from a sheet that is empty. The same holds below for input that was never packed for
    // this user.
    EXPECT_FALSE(wm_APICaller::unzip_string_for_user(packed, QStringLiteral("user-2")).has_value());
    EXPECT_FALSE(wm_APICaller::unzip_string_for_user(QStringLiteral("bm90IGEgemlw"), kUser).has_value());
    // Two MD5 texts of 32 characters each make the 64. The order is part of the format: the hash
    // of the hash comes first, then the plain hash. Changing it would leave existing containers
    // unreadable.
    EXPECT_EQ(64, wm_APICaller::content_password(kUser).size());
    EXPECT_EQ(wm_MD5::md5(wm_MD5::md5(kUser)) + wm_MD5::md5(kUser), wm_APICaller::content_password(kUser));
}

// Covers both ways a sheet is fetched. Success alone does not mean that a text arrived: a sheet
// gone on the server answers ok without a sheet, while a damaged one answers not ok with a sheet
// whose content is empty. A caller therefore has to look at both values.
TEST_F(CallerTest, OneSheetArrivesWholeOrNotAtAll)
{
    const QString g1 = QStringLiteral("sheet-v1");
    const QString g2 = QStringLiteral("sheet-v2");
    lib.data_home();
    // get_sheet is given only the guid, so the way to fetch comes from the row: get_api_ver 1
    // leads to the article endpoint, 2 to the stored object. The rows must be in the store before
    // the first call.
    wm_DBCore::shared_db()->query_sql(
        QStringLiteral("INSERT INTO sheets (guid, content, need_sync, need_sync_content, get_api_ver) "
                       "VALUES (?, '', 0, 2, 1), (?, '', 0, 2, 2)"),
        {g1, g2});
    const QString text = QStringLiteral("server text");
    const QString box = container(text);
    // Entries in extra replace those of the same key. Some stored objects below are given an empty
    // local_id on purpose; the sheet handed on must carry the requested guid all the same.
    auto sheet = [](const QString &guid, const QVariantMap &extra) {
        QVariantMap m{{QStringLiteral("local_id"), guid}, {QStringLiteral("content_usn"), 3}};
        m.insert(extra);
        return m;
    };
    // Each row holds the reply, then what must come out. For "stored object" the body has only
    // data, without the usual code and message: the digest matches the container, the container
    // opens for user-1, and unzipping gives "server text". Take the digest away, or let it belong
    // to another text, and the result is not ok with empty content. A container of user-2 fails
    // even though its digest is right, so the digest check does not replace the check of the user.
    struct Case
    {
        const char *name;
        QString guid;
        Reply reply;
        bool ok;
        bool has_sheet;
        QString content;
    } cases[] = {
        {"first version, plain text", g1,
         Reply::success(sheet(g1, {{QStringLiteral("zip_content"), QString()},
                                   {QStringLiteral("plain_content"), text}})),
         true, true, text},
        {"first version, compressed", g1,
         Reply::success(sheet(g1, {{QStringLiteral("zip_content"), wm_StringUtils::gzip_content(text)}})), true,
         true, text},
        {"first version, damaged", g1, Reply::success(sheet(g1, {{QStringLiteral("zip_content"), QStringLiteral("H4sIAAAA")}})),
         false, true, QString("")},
        {"no content at all", g1, Reply::success(sheet(g1, {})), false, true, QString("")},
        {"another sheet's reply", g1,
         Reply::success(sheet(QStringLiteral("other"), {{QStringLiteral("plain_content"), text}})), false, false,
         QString()},
        {"gone on the server", g1, Reply::envelope(404, QStringLiteral("not found")), true, false, QString()},
        {"server error", g1, Reply::envelope(500, QStringLiteral("err")), false, false, QString()},
        {"stored object", g2,
         Reply{200,
               QJsonDocument::fromVariant(QVariantMap{
                                              {QStringLiteral("data"),
                                               sheet(QString(), {{QStringLiteral("zip_content"), box},
                                                                 {QStringLiteral("zip_md5"), wm_MD5::md5(box)}})}})
                   .toJson(),
               false, false},
         true, true, text},
        {"stored object without digest", g2,
         Reply{200,
               QJsonDocument::fromVariant(
                   QVariantMap{{QStringLiteral("data"), sheet(QString(), {{QStringLiteral("zip_content"), box}})}})
                   .toJson(),
               false, false},
         false, true, QString("")},
        {"stored object with a wrong digest", g2,
         Reply::success(sheet(g2, {{QStringLiteral("zip_content"), box},
                                   {QStringLiteral("zip_md5"), wm_MD5::md5(QStringLiteral("x"))}})),
         false, true, QString("")},
        {"stored object of another user", g2,
         Reply::success(sheet(g2, {{QStringLiteral("zip_content"), container(text, QStringLiteral("user-2"))},
                                   {QStringLiteral("zip_md5"),
                                    wm_MD5::md5(container(text, QStringLiteral("user-2")))}})),
         false, true, QString("")},
    };
    for (const Case &c : cases) {
        answer(c.reply);
        server.clear_requests();
        Capture<bool, const std::optional<QVariantMap> &> got;
        caller->get_sheet(c.guid, false, got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        EXPECT_EQ(c.ok, got.get<0>()) << c.name;
        const std::optional<QVariantMap> s = got.get<1>();
        EXPECT_EQ(c.has_sheet, s.has_value()) << c.name;
        // Only a sheet that was handed on is looked into; the has_sheet check above has already
        // reported one that is missing or unexpected.
        if (s) {
            EXPECT_EQ(c.content, s->value(QStringLiteral("content")).toString()) << c.name;
            EXPECT_EQ(c.guid, s->value(QStringLiteral("local_id")).toString()) << c.name;
        }
        const Request r = server.requests().value(0);
        // The stored object's name joins user id and guid with a hyphen, so the same guid under
        // another user is another file. Both ways carry the session token, as checked below.
        if (c.guid == g2)
            EXPECT_EQ(QByteArray("/data_v2/user-1-sheet-v2.json"), r.path()) << c.name;
        else
            EXPECT_EQ(QByteArray("/api/v1/article/sheet-v1"), r.path()) << c.name;
        EXPECT_EQ(QByteArray("Bearer tok"), r.header("Authorization")) << c.name;
    }
}

// A successful reply counts only when it names the uploaded sheet and gives its new content
// version. The failures are kept apart because a caller treats them differently: conflict, too big
// and offline each set one flag, and anything else leaves them all false.
TEST_F(CallerTest, ContentUploadsAndTheirOutcomes)
{
    const QString guid = QStringLiteral("g1");
    const QVariantMap sheet{{QStringLiteral("local_id"), guid},
                            {QStringLiteral("content_usn"), 2},
                            {QStringLiteral("content"), QStringLiteral("new text")},
                            {QStringLiteral("modified_at"), QStringLiteral("2024-01-01 10:00:00:000000")},
                            {QStringLiteral("directory_local_id"), QStringLiteral("0")}};
    // Serves both as the confirmation and as the server's sheet in a conflict. The upload was made
    // on content version 2, and the server answers with 3.
    const QVariantMap confirmed{{QStringLiteral("local_id"), guid},
                                {QStringLiteral("content_usn"), 3},
                                {QStringLiteral("usn"), 4}};
    // A conflict needs the server's sheet with it: code 400 with confirmed sets the flag, the same
    // code without data is a plain failure. Too big comes from the HTTP status 413, offline from a
    // connection that is dropped before a reply.
    struct Case
    {
        const char *name;
        Reply reply;
        bool ok, conflict, too_big, offline;
    } cases[] = {
        {"confirmed", Reply::success(confirmed), true, false, false, false},
        {"conflict", Reply::envelope(400, QStringLiteral("conflict"), confirmed), false, true, false, false},
        {"refusal without the server's sheet", Reply::envelope(400, QStringLiteral("conflict")), false, false,
         false, false},
        {"too big", Reply{413, "", false, false}, false, false, true, false},
        {"confirms another sheet",
         Reply::success(QVariantMap{{QStringLiteral("local_id"), QStringLiteral("g2")},
                                    {QStringLiteral("content_usn"), 3}}),
         false, false, false, false},
        {"connection dropped", Reply{200, "", true, false}, false, false, false, true},
        {"confirms no version", Reply::success(QVariantMap{{QStringLiteral("local_id"), guid}}), false, false,
         false, false},
    };
    for (const Case &c : cases) {
        answer(c.reply);
        server.clear_requests();
        Capture<bool, bool, bool, const QVariantMap &, bool> got;
        caller->update_sheet(sheet, got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        EXPECT_EQ(c.ok, got.get<0>()) << c.name;
        EXPECT_EQ(c.conflict, got.get<1>()) << c.name;
        EXPECT_EQ(c.too_big, got.get<2>()) << c.name;
        EXPECT_EQ(c.offline, got.get<4>()) << c.name;
    }
    // The text travels only inside its container.
    const QVariantMap sent = server.requests().value(0).json().toMap();
    // The requests are cleared before each case, so this is the upload of the last one. Each case
    // sends the same sheet, so any of them would do.
    EXPECT_FALSE(sent.contains(QStringLiteral("content")));
    const QString box = sent.value(QStringLiteral("zip_content")).toString();
    // The digest is taken over the container as sent, not over the text or its gzip form.
    // get_sheet checks downloads by the same rule, so the two must change together.
    EXPECT_EQ(wm_MD5::md5(box), sent.value(QStringLiteral("zip_md5")).toString());
    EXPECT_EQ(QStringLiteral("new text"),
              wm_StringUtils::gunzip_content(wm_APICaller::unzip_string_for_user(box, kUser).value_or(QString())));
}

// Offline, the same sheet was packed anew (gzip, container, JSON) at every
// try: a retry now sends the body of the first try, until the text changes or
// the server takes it.
TEST_F(CallerTest, ARetryOfTheSameSheetSendsTheBodyOfTheFirstTry)
{
    // Five uploads follow, and the number of bodies made after each is 1, 1, 2, 2 and 3 above the
    // start: made, reused, made for the edited text, reused when the server takes it, and made
    // again because a taken body is dropped.
    QVariantMap sheet{{QStringLiteral("local_id"), QStringLiteral("g-retry")},
                      {QStringLiteral("content_usn"), 2},
                      {QStringLiteral("content"), QStringLiteral("text that does not get through")},
                      {QStringLiteral("modified_at"), QStringLiteral("2024-01-01 10:00:00:000000")},
                      {QStringLiteral("directory_local_id"), QStringLiteral("0")}};
    const wm_PreparedUploads &bodies = caller->prepared_uploads();
    // Uses EXPECT_TRUE for the wait because gtest's ASSERT macros return without a value, which
    // does not compile in a lambda that returns a bool.
    auto upload = [&](const QVariantMap &s) {
        Capture<bool, bool, bool, const QVariantMap &, bool> got;
        caller->update_sheet(s, got.block());
        EXPECT_TRUE(got.wait());
        return got.get<0>();
    };
    answer(Reply::envelope(500, QStringLiteral("not now")));
    server.clear_requests();
    // Taken as a baseline, since the caller is shared and may have packed bodies in earlier tests.
    const qint64 made = bodies.made();
    EXPECT_FALSE(upload(sheet));
    EXPECT_FALSE(upload(sheet));
    EXPECT_EQ(made + 1, bodies.made());
    ASSERT_EQ(2, server.request_count());
    // The whole bodies are compared, byte for byte. Packing anew could give other bytes for the
    // same text, so the counter and this check support each other.
    EXPECT_EQ(server.requests().at(0).body, server.requests().at(1).body);

    // Only the text changes; guid, version and date stay. The kept body must not be chosen by
    // these alone, or the server would be sent the old text. The requests are not cleared from
    // here on, so this upload is the third, at index 2.
    sheet.insert(QStringLiteral("content"), QStringLiteral("edited meanwhile"));
    EXPECT_FALSE(upload(sheet));
    EXPECT_EQ(made + 2, bodies.made()) << "another text is packed anew";
    EXPECT_EQ(QStringLiteral("edited meanwhile"),
              wm_StringUtils::gunzip_content(
                  wm_APICaller::unzip_string_for_user(
                      server.requests().at(2).json().toMap().value("zip_content").toString(), kUser)
                      .value_or(QString())));

    // The reply has to name this sheet and a content version, or the upload would count as failed
    // and the body would be kept.
    answer(Reply::success(QVariantMap{{QStringLiteral("local_id"), QStringLiteral("g-retry")},
                                      {QStringLiteral("content_usn"), 3}}));
    EXPECT_TRUE(upload(sheet));
    EXPECT_EQ(made + 2, bodies.made()) << "the kept body went";
    EXPECT_TRUE(upload(sheet));
    EXPECT_EQ(made + 3, bodies.made()) << "a taken body is not kept";
}

// A reply is checked in layers: JSON at all, the envelope's code and message, the kind of the
// data, then the kind of each entry. Failing in any layer must give false and an empty list, never
// the part that could be read.
TEST_F(CallerTest, BadRepliesHandNothingOn)
{
    const QVariantMap folder{{QStringLiteral("local_id"), QStringLiteral("0")}};
    // "wrong message" has code 200 and a proper folder list, so only the message can make it fail.
    // "data of the other kind" is a map where a list is due, and the case after it is a list whose
    // entries are numbers instead of maps.
    struct Case
    {
        const char *name;
        Reply reply;
    } cases[] = {
        {"not json", Reply{200, "not json", false, false}},
        {"wrong message", Reply::envelope(200, QStringLiteral("ok"), QVariantList{folder})},
        {"data of the other kind", Reply::success(folder)},
        {"entries that are no folders", Reply::success(QVariantList{1, 2})},
        {"no data", Reply::success()},
    };
    for (const Case &c : cases) {
        answer(c.reply);
        Capture<bool, const QVariantList &> got;
        caller->get_directory(got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        EXPECT_FALSE(got.get<0>()) << c.name;
        EXPECT_TRUE(got.get<1>().isEmpty()) << c.name;
    }
    // A sheet list or batch reply that lacks one of its lists.
    answer(Reply::success(QVariantMap{{QStringLiteral("article"), QVariantList()}}));
    // The reply has article but no delete list. Taking the missing one as empty would hide a reply
    // that was cut short, so the whole call fails.
    Capture<bool, const QVariantMap &> list;
    caller->get_sheets({}, list.block());
    ASSERT_TRUE(list.wait());
    EXPECT_FALSE(list.get<0>());
    answer(Reply::success(QVariantMap{{QStringLiteral("success_arr"), QVariantList()}}));
    Capture<bool, const QVariantMap &> batch;
    caller->batch_update_sheets({}, batch.block());
    ASSERT_TRUE(batch.wait());
    EXPECT_FALSE(batch.get<0>());
    // Refused batch entries named by guid or by entry.
    answer(Reply::success(QVariantMap{
        {QStringLiteral("success_arr"), QVariantList()},
        {QStringLiteral("error_arr"),
         QVariantList{QStringLiteral("a"), QVariantMap{{QStringLiteral("local_id"), QStringLiteral("b")}}}}}));
    Capture<bool, const QVariantMap &> errors;
    caller->batch_update_sheets({}, errors.block());
    ASSERT_TRUE(errors.wait());
    // Both ways of naming a refused sheet come out as plain guids, in the server's order, so
    // callers handle one form only. The extra parentheses keep the macro from splitting the braces
    // at their commas.
    EXPECT_EQ((QVariantList{QStringLiteral("a"), QStringLiteral("b")}),
              errors.get<1>().value(QStringLiteral("error_arr")).toList());
}

TEST_F(CallerTest, FolderBatchSendsTheHighestVersionAndReportsConflicts)
{
    // One version is a number, the other a string. They have to be compared as numbers, giving 12;
    // compared as text, "7" would win over "12".
    const QVariantList groups{QVariantMap{{QStringLiteral("local_id"), QStringLiteral("a")}, {QStringLiteral("usn"), 7}},
                              QVariantMap{{QStringLiteral("local_id"), QStringLiteral("b")},
                                          {QStringLiteral("usn"), QStringLiteral("12")}}};
    const QVariantList list{QVariantMap{{QStringLiteral("local_id"), QStringLiteral("0")}}};
    // The refusal carries the server's own folder list. It must reach the block although the call
    // failed, because a caller needs it to settle the conflict.
    answer(Reply::envelope(400, QStringLiteral("conflict"), list));
    Capture<bool, bool, const std::optional<QVariantList> &> got;
    caller->batch_update_directories(groups, got.block());
    ASSERT_TRUE(got.wait());
    EXPECT_FALSE(got.get<0>());
    EXPECT_TRUE(got.get<1>());
    EXPECT_EQ(list, got.get<2>().value_or(QVariantList()));
    EXPECT_EQ(QStringLiteral("12"), server.requests().value(0).form().value(QStringLiteral("usn")));
}

// Both calls below are answered with 401, but only the folder request announces it; the profile
// request tells its own block and nobody else. Two requests therefore give one notification.
TEST_F(CallerTest, ARejectedSessionIsReportedOnceWhereChecked)
{
    QObject owner;
    int invalid = 0;
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_INVALID_TOKEN_NOTIFICATION,
                                                         [&](const wm_Notification &n) {
                                                             // An absent entry reads as false as well, so this
                                                             // checks that no cleaning of data is asked for, not
                                                             // that the key is there.
                                                             EXPECT_FALSE(n.user_info.value("clean_data").toBool());
                                                             ++invalid;
                                                         });
    answer(Reply{401, "", false, false});
    Capture<bool, const QVariantList &> folders;
    caller->get_directory(folders.block());
    ASSERT_TRUE(folders.wait());
    Capture<bool, const wm_APIUserInfo &> profile;
    caller->get_user_info(profile.block()); // answers for itself
    ASSERT_TRUE(profile.wait());
    lumra_test::drain_events();
    EXPECT_TRUE(lumra_test::wait_until([&] { return invalid == 1; }));
    // Once the first notification is in, the events are run again, so that a second one still
    // queued is counted before the final check. Stopping at the wait above would let it slip
    // through.
    lumra_test::drain_events();
    EXPECT_EQ(1, invalid);
}

// The fixture is signed in with "tok" while these run, so the missing Authorization header at the
// end shows that the token is left out on purpose and not merely absent.
TEST_F(CallerTest, SignInReplies)
{
    const QVariantMap session{{QStringLiteral("token"), QStringLiteral("t")}, {QStringLiteral("user_id"), kUser}};
    // The code tells where a refusal came from: the envelope's code is handed on as it is, an HTTP
    // status with its sign turned, so 409 and -409 differ and only the first sets code_409. Code
    // 200 is not enough for ok, as the case without a token shows. A message other than the usual
    // one is accepted here, unlike in the folder list.
    struct Case
    {
        const char *name;
        Reply reply;
        bool ok;
        qint64 code;
        bool code_409;
    } cases[] = {
        {"success", Reply::success(session), true, 200, false},
        {"success with notice", Reply::envelope(200, QStringLiteral("402"), session), true, 200, false},
        {"envelope 409", Reply::envelope(409, QStringLiteral("device")), false, 409, true},
        {"http 409", Reply{409, "", false, false}, false, -409, false},
        {"no token", Reply::success(QVariantMap{{QStringLiteral("user_id"), kUser}}), false, 200, false},
    };
    for (const Case &c : cases) {
        answer(c.reply);
        Capture<bool, qint64, const QString &, const QString &, bool> got;
        caller->email_login(QStringLiteral("a@b.c"), QStringLiteral("Secret123"), got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        EXPECT_EQ(c.ok, got.get<0>()) << c.name;
        EXPECT_EQ(c.code, got.get<1>()) << c.name;
        EXPECT_EQ(c.ok ? QStringLiteral("t") : QString(), got.get<2>()) << c.name;
        EXPECT_EQ(c.code_409, got.get<4>()) << c.name;
    }
    // Signing in sends no token of a previous session.
    EXPECT_EQ(QByteArray(), server.requests().value(0).header("Authorization"));

    server.clear_requests();
    Capture<bool> logout;
    // Without a token there is no session to end on the server: the block hears success, and no
    // request goes out.
    caller->logout(QString(), logout.block());
    ASSERT_TRUE(logout.wait());
    EXPECT_TRUE(logout.get<0>());
    EXPECT_EQ(0, server.request_count());
}

TEST_F(CallerTest, ProfileAndLockPassword)
{
    // The session is valid and the reply a success, but its data is a list where a profile is a
    // map. The info handed on must be the empty one.
    answer(Reply::success(QVariantList{1}));
    Capture<bool, const wm_APIUserInfo &> wrong_kind;
    caller->get_user_info(wrong_kind.block());
    ASSERT_TRUE(wrong_kind.wait());
    EXPECT_FALSE(wrong_kind.get<0>());
    EXPECT_TRUE(wrong_kind.get<1>().name.isEmpty());

    // A profile without _id is refused even though its name is readable.
    answer(Reply::success(QVariantMap{{QStringLiteral("name"), QStringLiteral("Ada")}}));
    Capture<bool, const wm_APIUserInfo &> no_id;
    caller->get_user_info(no_id.block());
    ASSERT_TRUE(no_id.wait());
    EXPECT_FALSE(no_id.get<0>());

    // The same kind of value comes as a number or as a string: size is 1024 and use_size "512".
    // Both have to be read, and is_ai_tip 1 has to become true.
    answer(Reply::success(QVariantMap{{QStringLiteral("_id"), kUser},
                                      {QStringLiteral("name"), QStringLiteral("Ada")},
                                      {QStringLiteral("sex"), QStringLiteral("1")},
                                      {QStringLiteral("size"), 1024},
                                      {QStringLiteral("use_size"), QStringLiteral("512")},
                                      {QStringLiteral("is_ai_tip"), 1},
                                      {QStringLiteral("ai_preset"), QVariantList{QStringLiteral("p")}}}));
    Capture<bool, const wm_APIUserInfo &> info;
    caller->get_user_info(info.block());
    ASSERT_TRUE(info.wait());
    const wm_APIUserInfo p = info.get<1>();
    EXPECT_TRUE(info.get<0>());
    EXPECT_EQ(QStringLiteral("Ada"), p.name);
    EXPECT_EQ(1, p.gender);
    EXPECT_EQ(1024u, p.space);
    EXPECT_EQ(512u, p.used_space);
    EXPECT_TRUE(p.ai_privacy);
    EXPECT_EQ(QVariant(QVariantList{QStringLiteral("p")}), p.ai_preset);

    answer(Reply::success());
    // Run once without a lock password held and once with one. The field for the old password must
    // be absent in the first run, not just empty, which is why contains() is asked and not
    // value(). The held password is saved before the call, since update_lock_password is given
    // only the new one.
    for (const QString &held : {QString(), QStringLiteral("abc1")}) {
        wm_UserMgr::shared_mgr()->save_lock_password(held);
        server.clear_requests();
        Capture<bool, qint64> got;
        caller->update_lock_password(QStringLiteral("new1"), got.block());
        ASSERT_TRUE(got.wait());
        const auto form = server.requests().value(0).form();
        EXPECT_EQ(QStringLiteral("new1"), form.value(QStringLiteral("dir_password")));
        EXPECT_EQ(!held.isEmpty(), form.contains(QStringLiteral("old_dir_password_md5")));
        if (!held.isEmpty())
            EXPECT_EQ(wm_MD5::md5(held), form.value(QStringLiteral("old_dir_password_md5")));
    }
}

TEST_F(CallerTest, ValuesInPathsAreEncoded)
{
    answer(Reply::success());
    Capture<bool, qint64> email;
    caller->check_email(QStringLiteral("a/b@c.d"), email.block());
    ASSERT_TRUE(email.wait());
    Capture<bool, qint64> phone;
    caller->get_phone_code(QStringLiteral("12?x=1"), phone.block());
    ASSERT_TRUE(phone.wait());
    Capture<bool, const QVariantMap &> alive;
    caller->sync_alive(alive.block());
    ASSERT_TRUE(alive.wait());
    const QList<Request> r = server.requests();
    ASSERT_EQ(3, r.size());
    EXPECT_EQ(QByteArray("/api/v1/mail/register/a%2Fb%40c.d"), r[0].target);
    EXPECT_EQ(QByteArray(), r[0].header("Authorization"));
    EXPECT_EQ(QByteArray("/api/v1/sms/12%3Fx%3D1"), r[1].target);
    // The device id and the computer's name differ between machines, so the expected target is put
    // together from the same functions instead of being written out.
    const QString device = wm_UserMgr::shared_mgr()->device_uuid();
    EXPECT_EQ((QStringLiteral("/api/v1/sync/") + device + QStringLiteral("?name=") +
               wm_APICallerEngine::url_encode(wm_APICaller::computer_name()))
                  .toUtf8(),
              r[2].target);
}

TEST_F(CallerTest, KeepAliveSettingsAndAttachmentReplies)
{
    // Success without data is a valid answer here: ok is true and the settings are absent. The
    // folder list treats the same reply as a failure.
    answer(Reply::success());
    Capture<bool, const std::optional<QVariantMap> &> settings;
    caller->get_settings(settings.block());
    ASSERT_TRUE(settings.wait());
    EXPECT_TRUE(settings.get<0>());
    EXPECT_FALSE(settings.get<1>().has_value());

    // The data is of the wrong kind, yet the upload still counts as done; only the two numbers are
    // lost and read as 0. Failing here would report an attachment the server has already accepted
    // as not stored.
    answer(Reply::success(QVariantList{1}));
    Capture<bool, qint64, qint64> done;
    caller->upload_attachment_done(QStringLiteral("k"), 10, done.block());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(std::make_tuple(true, qint64(0), qint64(0)), done.values());

    // The flags come from the envelope's code: 403, 500 and 429 each set one. A bare HTTP 403 is a
    // failure with no flag, so it is not mistaken for full space.
    struct PartCase
    {
        const char *name;
        Reply reply;
        bool ok, forbidden, server_error, rate_limited;
    } parts[] = {
        {"stored", Reply::success(), true, false, false, false},
        {"space full", Reply::envelope(403, QStringLiteral("full")), false, true, false, false},
        {"http 403", Reply{403, "", false, false}, false, false, false, false},
        {"store failed", Reply::envelope(500, QStringLiteral("gap")), false, false, true, false},
        {"limited", Reply::envelope(429, QStringLiteral("limited")), false, false, false, true},
    };
    for (const PartCase &c : parts) {
        answer(c.reply);
        server.clear_requests();
        Capture<const wm_APICaller::PartResult &> got;
        caller->upload_attachment_part(QStringLiteral("k"), QStringLiteral("QUJD"), 14680064, 3, {}, got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        const wm_APICaller::PartResult r = got.get<0>();
        EXPECT_EQ(c.ok, r.ok) << c.name;
        EXPECT_EQ(c.forbidden, r.forbidden) << c.name;
        EXPECT_EQ(c.server_error, r.server_error) << c.name;
        EXPECT_EQ(c.rate_limited, r.rate_limited) << c.name;
    }
    const QVariantMap part = server.requests().value(0).json().toMap();
    // Read through toString(), so the check holds whether the JSON carries a number or a string.
    EXPECT_EQ(QStringLiteral("14680064"), part.value(QStringLiteral("position")).toString());
    EXPECT_EQ(QStringLiteral("3"), part.value(QStringLiteral("size")).toString());
    EXPECT_EQ(QByteArray("/file"), server.requests().value(0).path());

    // The rate limit is read the other way round than for attachment parts: here HTTP status 429
    // sets it, while 429 in the envelope is a failure without a flag. Code 400 in the envelope
    // means refused.
    struct AICase
    {
        const char *name;
        Reply reply;
        bool ok, refused, rate_limited;
    } ai[] = {
        {"sent", Reply::success(), true, false, false},
        {"refused", Reply::envelope(400, QStringLiteral("limit")), false, true, false},
        {"http 429", Reply{429, "", false, false}, false, false, true},
        {"envelope 429", Reply::envelope(429, QStringLiteral("x")), false, false, false},
    };
    for (const AICase &c : ai) {
        answer(c.reply);
        Capture<const wm_APICaller::AIResult &> got;
        caller->ai_request(QVariantMap{{QStringLiteral("key"), QStringLiteral("k")}}, got.block());
        ASSERT_TRUE(got.wait()) << c.name;
        EXPECT_EQ(c.ok, got.get<0>().ok) << c.name;
        EXPECT_EQ(c.refused, got.get<0>().refused) << c.name;
        EXPECT_EQ(c.rate_limited, got.get<0>().rate_limited) << c.name;
    }

    // Attachment files are served to their owner only.
    answer(Reply{200, "QUJD", false, false});
    server.clear_requests();
    // The file comes as a bare body without an envelope, so the block is given the HTTP status
    // itself, not a bool.
    Capture<qint64, const QByteArray &> file;
    caller->download_attachment(QStringLiteral("0123456789abcdef0123456789abcdef.png"), file.block());
    ASSERT_TRUE(file.wait());
    EXPECT_EQ(200, file.get<0>());
    EXPECT_EQ(QByteArray("Bearer tok"), server.requests().value(0).header("Authorization"));
    EXPECT_EQ(QByteArray("/file/0123456789abcdef0123456789abcdef.png"), server.requests().value(0).target);
}
