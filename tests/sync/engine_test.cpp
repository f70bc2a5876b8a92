// The request engine: bodies, headers, addresses and the reading of replies,
// against a scripted HTTPS server.
#include "fake_server.h"
#include "lumra_test.h"
#include "sync/wm_api_caller_engine.h"
#include "sync/wm_json_writer.h"
#include "sync/wm_network.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>

using namespace sync_test;

namespace {

// Holds the three arguments of an engine completion so a test can compare them after the callback
// has returned. The starting -1 is a value that none of the replies tested below should produce.
struct Outcome
{
    qint64 code = -1;
    QString msg;
    QVariant data;
};

// Sends one request through the engine and waits for its completion.
class EngineTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The environment is made from the
    // server, so it must come after it, and it is gone before the server shuts down.
    lumra_test::TempLibrary lib;
    FakeServer server;
    ServerEnv env{server};

    // The member pointer picks which engine call starts the request, so one helper serves act,
    // act_v2 and the sheet calls. An empty result means that no completion came within ten
    // seconds, which callers check before reading the outcome.
    std::optional<Outcome> send(const QString &act, const std::optional<QVariantMap> &fields,
                                void (wm_APICallerEngine::*how)() = &wm_APICallerEngine::act,
                                const QString &token = QStringLiteral("tok"))
    {
        // The callback shares ownership of the result and its lock. A completion that arrives
        // after the wait has given up still writes to live memory, not to this function's dead
        // locals.
        auto result = std::make_shared<std::optional<Outcome>>();
        auto lock = std::make_shared<std::mutex>();
        auto engine = wm_APICallerEngine::init_with_act(
            act, token, fields,
            [result, lock](qint64 code, const QString &msg, const QVariant &data) {
                std::lock_guard<std::mutex> g(*lock);
                *result = Outcome{code, msg, data};
            },
            false);
        ((*engine).*how)();
        // The test lets go of its handle before waiting, so a request must complete without its
        // caller keeping the engine. If it depended on this handle, the wait would run out and the
        // result would stay empty.
        engine.reset();
        lumra_test::wait_until(
            [&] {
                std::lock_guard<std::mutex> g(*lock);
                return result->has_value();
            },
            10000);
        // Needed even after the wait: on a time-out the completion may still arrive on another
        // thread while the result is being copied.
        std::lock_guard<std::mutex> g(*lock);
        return *result;
    }
};

// Sends one exchange through the network layer and waits for its reply.
wm_NetReply exchange(const wm_NetRequest &request)
{
    std::optional<wm_NetReply> reply;
    std::mutex lock;
    wm_Network::shared_network()->send(request, [&](const wm_NetReply &r) {
        std::lock_guard<std::mutex> g(lock);
        reply = r;
    });
    // ASSERT macros return without a value and so cannot be used in a function that returns one. A
    // time-out is recorded as a failure here, and the caller then gets a default reply.
    EXPECT_TRUE(lumra_test::wait_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return reply.has_value();
    }));
    std::lock_guard<std::mutex> g(lock);
    return reply.value_or(wm_NetReply{});
}

} // namespace

TEST(EngineBody, UrlEncodingKeepsQueryCharactersButAmpersandAndPlus)
{
    // In a form body a raw & would start a new pair and a raw + would be read as a space, hence
    // %26 and %2B. A space becomes %20, not +, and ü is written as its two UTF-8 bytes, C3 and BC.
    struct Case
    {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a&b"), QStringLiteral("a%26b")},
        {QStringLiteral("a+b"), QStringLiteral("a%2Bb")},
        {QStringLiteral("a=b/c?d:e@f"), QStringLiteral("a=b/c?d:e@f")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("ü"), QStringLiteral("%C3%BC")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.out, wm_APICallerEngine::url_encode(c.in)) << c.in.toStdString();
    // A value put into a path can add neither a step nor a query.
    EXPECT_EQ(QStringLiteral("a%2Fb%3Fc%23d%40e"), wm_APICallerEngine::path_encode(QStringLiteral("a/b?c#d@e")));
}

TEST(EngineBody, FormRawAndMultipartBodies)
{
    auto form = wm_APICallerEngine::init_with_act(
        QStringLiteral("x"), QString(),
        QVariantMap{{QStringLiteral("a"), QStringLiteral("1&2")}, {QStringLiteral("b"), QStringLiteral("x+y=z")}},
        {}, false);
    const QByteArray body = form->post_data();
    // Either order of the pairs passes; only the encoding inside each is fixed. In a=1%262 the
    // escape is %26 and the last 2 is the digit from "1&2".
    EXPECT_TRUE(body == "a=1%262&b=x%2By=z" || body == "b=x%2By=z&a=1%262") << body.toStdString();
    EXPECT_EQ(QString(), form->content_type());
    EXPECT_FALSE(form->raw());

    // The value under the key raw# becomes the whole body as it stands: no key, no equals sign and
    // no percent-encoding of its quotes or braces.
    auto raw = wm_APICallerEngine::init_with_act(QStringLiteral("x"), QString(),
                                                 QVariantMap{{QStringLiteral("raw#"), QStringLiteral("{\"k\": 1}")}},
                                                 {}, false);
    EXPECT_EQ(QByteArray("{\"k\": 1}"), raw->post_data());
    EXPECT_TRUE(raw->raw());

    // The content_type#avatar entry describes the avatar part and is not sent as a field of its
    // own. It sets that part's Content-Type line, and image/jpeg also gives the file name its .jpg
    // ending.
    auto multi = wm_APICallerEngine::init_with_act(
        QStringLiteral("x"), QString(),
        QVariantMap{{QStringLiteral("avatar"), QByteArray("\xff\xd8JPEG")},
                    {QStringLiteral("content_type#avatar"), QStringLiteral("image/jpeg")},
                    {QStringLiteral("name"), QStringLiteral("Ada")}},
        {}, false);
    const QString type = multi->content_type();
    ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary="))) << type.toStdString();
    // The prefix checked above is 30 characters long, so the rest is the bare boundary. The body
    // must use this same boundary although it comes from a separate call; otherwise a server could
    // not split the parts.
    const QByteArray boundary = type.mid(30).toUtf8();
    const QByteArray m = multi->post_data();
    EXPECT_TRUE(m.contains("Content-Disposition: form-data; name=avatar; filename=")) << m.toStdString();
    // The blank line ends the part's headers, and the bytes after it must arrive unencoded,
    // including ff and d8, which are not valid UTF-8.
    EXPECT_TRUE(m.contains(".jpg\r\nContent-Type: image/jpeg\r\n\r\n\xff\xd8JPEG\r\n"));
    EXPECT_TRUE(m.contains("Content-Disposition: form-data; name=name\r\n\r\nAda\r\n"));
    EXPECT_FALSE(m.contains("content_type#"));
    // Two dashes after the boundary mark the end of the whole body. They must appear once and
    // last, since a reader ignores parts that follow the closing delimiter.
    EXPECT_TRUE(m.endsWith("--" + boundary + "--\r\n"));
    EXPECT_EQ(1, m.count("--" + boundary + "--"));
}

TEST_F(EngineTest, RequestsCarryTheirHeadersAndMethod)
{
    server.handler = [](const Request &) { return Reply::success(); };
    ASSERT_TRUE(send(QStringLiteral("user/info"), std::nullopt).has_value());
    ASSERT_TRUE(send(QStringLiteral("mail"), QVariantMap{{QStringLiteral("email"), QStringLiteral("a@b")}},
                     &wm_APICallerEngine::act, QString())
                    .has_value());
    ASSERT_TRUE(send(QString(), QVariantMap{{QStringLiteral("raw#"), QStringLiteral("{}")}},
                     &wm_APICallerEngine::updatesheet_act)
                    .has_value());
    ASSERT_TRUE(send(QStringLiteral("u-g.json"), std::nullopt, &wm_APICallerEngine::getsheet_act).has_value());
    ASSERT_TRUE(send(QStringLiteral("article"), QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}},
                     &wm_APICallerEngine::act_v2)
                    .has_value());
    // Each send waits for its completion before the next one starts, so the recorded requests are
    // in call order and the indexes below match the calls above. The size check ends the test
    // before an index could run past the list.
    const QList<Request> r = server.requests();
    ASSERT_EQ(5, r.size());

    // No fields at all gives a GET with an empty body; the second request has fields and goes out
    // as a POST.
    EXPECT_EQ(QByteArray("GET"), r[0].method);
    EXPECT_EQ(QByteArray("/api/v1/user/info"), r[0].target);
    EXPECT_EQ(QByteArray("Bearer tok"), r[0].header("Authorization"));
    EXPECT_EQ(QByteArray("2"), r[0].header("ver"));
    EXPECT_EQ(QByteArray(), r[0].body);

    EXPECT_EQ(QByteArray("POST"), r[1].method);
    EXPECT_EQ(QByteArray(), r[1].header("Authorization")); // before sign-in
    EXPECT_EQ(QStringLiteral("a@b"), r[1].form().value(QStringLiteral("email")));

    // The act was empty here, so the path comes from updatesheet_act alone. For getsheet_act
    // below, the act is the object's name, appended to /data_v2/.
    EXPECT_EQ(QByteArray("/sheet"), r[2].target);
    EXPECT_EQ(QByteArray("text/plain"), r[2].header("Content-Type"));

    EXPECT_EQ(QByteArray("/data_v2/u-g.json"), r[3].target);
    // Stored sheet objects are served to their owner only.
    EXPECT_EQ(QByteArray("Bearer tok"), r[3].header("Authorization"));

    EXPECT_EQ(QByteArray("/api/v2/article"), r[4].target);
}

TEST_F(EngineTest, RepliesBecomeCodeMessageAndData)
{
    struct Case
    {
        const char *name;
        // After the status and body come two flags: the first makes the server drop the
        // connection, the second makes it never answer.
        Reply reply;
        // A code from the envelope is passed on as it is, so a refusal gives 400, while a failed
        // HTTP status is negated. With 413 the result is -413 and the body's own code 200 and
        // message are ignored. A 200 reply without a readable code gives 0, yet any data found is
        // still delivered.
        qint64 code;
        QString msg;
        QVariant data;
    } cases[] = {
        {"success", Reply::success(QVariantMap{{QStringLiteral("k"), 1}}), 200, QStringLiteral("success"),
         QVariantMap{{QStringLiteral("k"), 1}}},
        {"code as text, null data", Reply::envelope(QStringLiteral("200"), QStringLiteral("success")), 200,
         QStringLiteral("success"), QVariant()},
        {"envelope refusal", Reply::envelope(400, QStringLiteral("conflict")), 400, QStringLiteral("conflict"),
         QVariant()},
        {"not json", Reply{200, "<html>", false, false}, 0, QString(), QVariant()},
        {"json without code", Reply{200, "{\"data\": [1]}", false, false}, 0, QString(), QVariantList{1}},
        {"http 413", Reply{413, "{\"code\": 200, \"msg\": \"success\"}", false, false}, -413, QString(),
         QVariant()},
        {"http 401", Reply{401, "", false, false}, -401, QString(), QVariant()},
        {"redirect is not followed", Reply{302, "", false, false}, -302, QString(), QVariant()},
        {"dropped connection", Reply{200, "", true, false}, -1009, QString(), QVariant()},
    };
    for (const Case &c : cases) {
        server.handler = [&](const Request &) { return c.reply; };
        const auto out = send(QStringLiteral("x"), std::nullopt);
        // An absent outcome ends the whole test because the lines below dereference it. Mismatched
        // values only mark their row as failed, and the remaining rows still run.
        ASSERT_TRUE(out.has_value()) << c.name;
        EXPECT_EQ(c.code, out->code) << c.name;
        EXPECT_EQ(c.msg, out->msg) << c.name;
        EXPECT_EQ(c.data, out->data) << c.name;
    }
}

TEST(EngineTransport, FailuresBecomeTheirCodes)
{
    lumra_test::TempLibrary lib;
    // A port nobody listens on: no connection.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the listener after reading the number
    // leaves a port where a connection attempt is refused at once, with no wait for a time-out.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    {
        // The surrounding block ends this environment before the one for the silent server is set
        // up, so the two never overlap.
        ServerEnv env(QStringLiteral("127.0.0.1:%1").arg(port));
        std::optional<qint64> code;
        std::mutex lock;
        auto e = wm_APICallerEngine::init_with_act(
            QStringLiteral("x"), QString(), std::nullopt,
            [&](qint64 c, const QString &, const QVariant &) {
                std::lock_guard<std::mutex> g(lock);
                code = c;
            },
            false);
        e->act();
        ASSERT_TRUE(lumra_test::wait_until([&] {
            std::lock_guard<std::mutex> g(lock);
            return code.has_value();
        }));
        EXPECT_EQ(-1009, *code);
    }

    // A server that never answers: the idle limit ends the exchange as a time-out.
    FakeServer silent;
    silent.handler = [](const Request &) { return Reply{200, "", false, true}; };
    ServerEnv env(silent);
    // This goes straight to the network layer because the limit is set on the request itself. At
    // 300 ms the exchange ends long before the helper would stop waiting.
    wm_NetRequest request;
    request.url = QUrl(QStringLiteral("https://%1/api/v1/x").arg(silent.host()));
    request.timeout_ms = 300;
    EXPECT_EQ(wm_NetReply::kTimedOut, exchange(request).error_code);
}

TEST(EngineTransport, ACertificateFromAnotherAuthorityIsRefused)
{
    lumra_test::TempLibrary lib;
    FakeServer impostor(QStringLiteral("other"));
    impostor.handler = [](const Request &) { return Reply::success(); };
    ServerEnv env(impostor);
    std::optional<qint64> code;
    std::mutex lock;
    auto e = wm_APICallerEngine::init_with_act(
        QStringLiteral("user/info"), QStringLiteral("secret-token"), std::nullopt,
        [&](qint64 c, const QString &, const QVariant &) {
            std::lock_guard<std::mutex> g(lock);
            code = c;
        },
        false);
    e->act();
    ASSERT_TRUE(lumra_test::wait_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return code.has_value();
    }));
    // The engine passes on the network layer's error constant with its sign reversed, so it stays
    // below zero like the HTTP failures and cannot be taken for a code from an envelope.
    EXPECT_EQ(-wm_NetReply::kSecureConnectionFailed, *code);
    // The token never reached the impostor.
    EXPECT_EQ(0, impostor.request_count());
}

// A connection is only ever used under the trust it was checked with: one
// refused for its certificate leaves nothing behind that a later request
// could ride on, and one verified under an authority trusted then is not
// kept once that authority is no longer trusted.
TEST(EngineTransport, NoConnectionOutlivesTheTrustItWasCheckedUnder)
{
    lumra_test::TempLibrary lib;
    FakeServer site(QStringLiteral("other"));
    site.handler = [](const Request &) { return Reply::success(); };
    wm_NetRequest request;
    request.url = QUrl(QStringLiteral("https://%1/api/v1/x").arg(site.host()));
    const struct
    {
        const char *ca;
        int status;
        qint64 error;
        // The running total over all steps, not the count for one step. Both refused steps leave
        // it at 0, the trusted one raises it to 1, and the last must leave it there. A reused
        // connection in the last step would show as status 200 and a total of 2.
        int requests_seen;
    } steps[] = {
        {"test_ca.pem", 0, wm_NetReply::kSecureConnectionFailed, 0},
        {"test_ca.pem", 0, wm_NetReply::kSecureConnectionFailed, 0},
        {"other_ca.pem", 200, 0, 1},
        {"test_ca.pem", 0, wm_NetReply::kSecureConnectionFailed, 1},
    };
    int i = 0;
    for (const auto &step : steps) {
        // Rebuilt on every pass with the same host, so only the trusted authority changes between
        // steps. A different host would need a new connection anyway and prove nothing about
        // reuse.
        ServerEnv env(site.host(), data_path(QString::fromLatin1(step.ca)));
        const wm_NetReply r = exchange(request);
        EXPECT_EQ(step.status, r.http_status) << "step " << i;
        EXPECT_EQ(step.error, r.error_code) << "step " << i;
        EXPECT_EQ(step.requests_seen, site.request_count()) << "step " << i;
        ++i;
    }
}

// Reading the system's authorities takes a few hundred milliseconds: it
// happens once a run, on the network thread, however often the servers'
// authority file changes and whichever thread sends.
TEST(EngineTransport, TheSystemsAuthoritiesAreReadOnceAndOffTheCallersThread)
{
    lumra_test::TempLibrary lib;
    FakeServer site(QStringLiteral("other"));
    site.handler = [](const Request &) { return Reply::success(); };
    wm_NetRequest request;
    request.url = QUrl(QStringLiteral("https://%1/api/v1/x").arg(site.host()));
    // The authority file changes and then changes back, so a list read again on each change would
    // be counted more than once. The replies are not checked, as the middle exchange is refused.
    for (const char *ca : {"other_ca.pem", "test_ca.pem", "other_ca.pem"}) {
        ServerEnv env(site.host(), data_path(QString::fromLatin1(ca)));
        exchange(request);
    }
    wm_Network *net = wm_Network::shared_network();
    // The network object is shared by the whole process, so this count includes reads caused by
    // earlier tests. It must be 1 whether this test runs alone or after them.
    EXPECT_EQ(1, net->system_list_reads());
    EXPECT_NE(QThread::currentThread(), net->system_list_reader()) << "the caller's thread read the list";
    // Without this check the comparison above would also pass if no reader had been recorded,
    // since null differs from the current thread.
    EXPECT_NE(nullptr, net->system_list_reader());
}

TEST(EngineBody, JsonWriterReadsBackAsWritten)
{
    // The samples cover what a writer easily gets wrong: empty containers at the top and nested, a
    // null, control characters that need escaping, and 9007199254740991, which is 2^53 - 1, the
    // end of the range where a double holds every integer exactly.
    const QVariantList cases{
        QVariantList(),
        QVariantList{QVariantMap{{QStringLiteral("local_id"), QStringLiteral("g")},
                                 {QStringLiteral("usn"), qint64(9007199254740991)},
                                 {QStringLiteral("content_usn"), 0}}},
        QVariantMap{{QStringLiteral("text"), QStringLiteral("quote \" backslash \\ tab\t line\n nul-ish \x01 ü 日本")},
                    {QStringLiteral("empty"), QVariantMap()},
                    {QStringLiteral("flag"), true},
                    {QStringLiteral("real"), 1.5},
                    {QStringLiteral("none"), QVariant()},
                    {QStringLiteral("nested"), QVariantList{1, QStringLiteral("two"), QVariantList{}}}},
    };
    for (const QVariant &c : cases) {
        const QByteArray text = wm_JsonWriter::pretty(c);
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        ASSERT_EQ(QJsonParseError::NoError, err.error) << text.toStdString();
        // Both sides are written out again in compact form by Qt, so the writer's indentation and
        // line breaks do not matter and only the content is compared.
        EXPECT_EQ(QJsonDocument::fromVariant(c).toJson(QJsonDocument::Compact), doc.toJson(QJsonDocument::Compact))
            << text.toStdString();
    }
}
