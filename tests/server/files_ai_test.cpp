// Attachments and the AI queue on the stand-in.
#include "server_client.h"

#include "srv_ai.h"
#include "platform/wm_zip.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace server_test;

namespace {

// The Base64 text of a small archive, as the client uploads it.
QString archive_text(const QString &key, const QByteArray &bytes)
{
    // The archive is written to a real file because wm_Zip::write takes a path. The QFile below is
    // declared after the directory, so it is destroyed and closed first, and only then does the
    // directory remove itself with the archive in it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    // A failed write gives an empty text instead of stopping the test here, so a test that depends
    // on the content should check its size first, as the first test does.
    if (!wm_Zip::write(path, {{key, {}, bytes, {}}}, QStringLiteral("0123456789abcdef0123456789abcdef")))
        return {};
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll().toBase64());
}

// Fixture for attachments. An upload takes two steps: part() stores pieces of the archive's text,
// and done() then registers the file under the same key. The tests call both separately so that
// they can register too early, send pieces out of order or leave a file unregistered.
class FilesTest : public ServerTest
{
  protected:
    void adjust(srv_Config &config) override
    {
        // The limits are small so that the sums in the tests can be followed by hand. Every quota
        // check below counts against this 10000.
        config.quota = 10000;
        config.upload_limit = 3;
    }

    // The position counts characters of the Base64 text, not bytes of the archive, while the size
    // is what the client declares for the file. The two are independent, so a test can declare any
    // size for the same content.
    Reply part(const Account &a, const QString &key, const QString &content, qint64 pos, qint64 size)
    {
        // Position and size travel as decimal texts inside the JSON, not as JSON numbers.
        const QJsonObject o{{"name", key}, {"content", content}, {"position", QString::number(pos)},
                            {"size", QString::number(size)}};
        return m_client->post_raw(QStringLiteral("/file"), QJsonDocument(o).toJson(), a.token);
    }

    // Registers an uploaded file. It posts to the same address as a deletion, which differs by its
    // is_delete fields, and goes as a form where part() sends JSON.
    Reply done(const Account &a, const QString &key, qint64 size)
    {
        return m_client->post_form(QStringLiteral("/api/v1/file"), {{"url", key}, {"size", QString::number(size)}},
                                   a.token);
    }
};

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

TEST_F(FilesTest, PartsGoWhereTheirPositionSaysAndTheFileShowsOnlyWhole)
{
    const Account a = account();
    const QString text = archive_text(kKey, QByteArray(3000, 'i'));
    ASSERT_GT(text.size(), 90);
    // Integer division leaves a remainder that the last part carries. A text of 400 characters
    // gives a third of 133, so the parts start at 0, 133 and 266 and the last holds 134. As 133 is
    // not a multiple of four, a part need not be decodable Base64 on its own.
    const qint64 third = text.size() / 3;
    ASSERT_EQ(200, part(a, kKey, text.left(third), 0, 3000).code);
    EXPECT_EQ(404, m_client->head(QStringLiteral("/file/") + kKey, a.token).http) << "not whole yet";
    // Only the first third is stored, so a part starting at two thirds would leave a hole. It is
    // refused, and the next part still has to start where the stored text ends.
    EXPECT_EQ(500, part(a, kKey, text.mid(2 * third), 2 * third, 3000).code) << "a gap";
    ASSERT_EQ(200, part(a, kKey, text.mid(third, third), third, 3000).code);
    // A client that lost the reply sends the part again. The repeat must not be appended: the
    // comparison with the full text further down would then fail.
    ASSERT_EQ(200, part(a, kKey, text.mid(third, third), third, 3000).code) << "a part sent twice";
    EXPECT_EQ(400, done(a, kKey, 3000).code) << "registered before it is whole";
    ASSERT_EQ(200, part(a, kKey, text.mid(2 * third), 2 * third, 3000).code);
    EXPECT_EQ(200, m_client->head(QStringLiteral("/file/") + kKey, a.token).http);
    // The server hands back the Base64 text exactly as uploaded, not the decoded archive.
    EXPECT_EQ(text.toLatin1(), m_client->get(QStringLiteral("/file/") + kKey, a.token).body);

    // In the reply, size is the whole space of the account, the 10000 from adjust(), and use_size
    // is what is taken, here the 3000 declared for the file.
    const Reply reg = done(a, kKey, 3000);
    ASSERT_EQ(200, reg.code);
    EXPECT_EQ(10000, reg.object().value(QLatin1String("size")).toInteger());
    EXPECT_EQ(3000, reg.object().value(QLatin1String("use_size")).toInteger());
    const Reply list = m_client->get(QStringLiteral("/api/v1/user/file"), a.token);
    ASSERT_EQ(1, list.array().size());
    EXPECT_EQ(kKey, list.array()[0].toObject().value(QLatin1String("url")).toString());
    EXPECT_EQ(3000, m_client->get(QStringLiteral("/api/v1/user/info"), a.token)
                        .object()
                        .value(QLatin1String("use_size"))
                        .toInteger());

    // Position 0 starts the file over.
    ASSERT_EQ(200, part(a, kKey, text.left(10), 0, 3000).code);
    // The ten characters replaced the complete text, so the file is no longer whole and is not
    // served, although it was registered before.
    EXPECT_EQ(404, m_client->get(QStringLiteral("/file/") + kKey, a.token).http);

    // Another account sees nothing of it; deleting frees the space.
    const Account b = account(QStringLiteral("b@example.com"));
    // A file of another account answers 404, the same as a key that does not exist, while a
    // request with no token at all gets 401.
    EXPECT_EQ(404, m_client->get(QStringLiteral("/file/") + kKey, b.token).http);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/file/") + kKey).http);
    EXPECT_TRUE(m_client->get(QStringLiteral("/api/v1/user/file"), b.token).array().isEmpty());
    const Reply del = m_client->post_form(QStringLiteral("/api/v1/file"),
                                          {{"url", kKey}, {"is_delete", "1"}, {"is_delete2", "1"}}, a.token);
    ASSERT_EQ(200, del.code);
    // The space drops to 0, so nothing remains counted for the restarted upload either.
    EXPECT_EQ(0, del.object().value(QLatin1String("use_size")).toInteger());
    EXPECT_EQ(404, m_client->head(QStringLiteral("/file/") + kKey, a.token).http);
}

TEST_F(FilesTest, FullSpaceIs403AndTheDailyLimitIs429)
{
    const Account a = account();
    int n = 0;
    // Uploads a new file in one part and registers it, returning the code of whichever step
    // refused. The counter goes up on refusals too, so no key is used twice: the first is 31 zeros
    // and a 1. The content stays at 100 bytes; only the declared size varies.
    const auto upload = [&](qint64 size) {
        const QString key = QStringLiteral("%1").arg(++n, 32, 10, QLatin1Char('0'));
        const QString text = archive_text(key, QByteArray(100, 'x'));
        const Reply r = part(a, key, text, 0, size);
        if (r.code != 200)
            return r.code;
        return done(a, key, size).code;
    };
    EXPECT_EQ(200, upload(6000));
    EXPECT_EQ(403, upload(5000)) << "6000 + 5000 is over the 10000 of space";
    // The refused 5000 took neither space nor a place in the daily count: 6000 + 3000 = 9000 fits,
    // and so does 9100 after the next one. The fourth upload would come to 9200, still within
    // 10000, so its 429 can only come from the daily limit.
    EXPECT_EQ(200, upload(3000));
    EXPECT_EQ(200, upload(100));
    EXPECT_EQ(429, upload(100)) << "three uploads a day";
    // The server's clock is moved a day and a second ahead, so the test needs no waiting and the
    // count starts anew.
    m_server->advance_clock(86400LL * 1000 + 1000);
    EXPECT_EQ(200, upload(100));

    // Malformed requests are refused in the HTTP status itself, so these checks read http and not
    // code: text that is not Base64, a key that would climb out of a directory, and a body with
    // only a name.
    EXPECT_EQ(400, part(a, kKey, QStringLiteral("not*base64"), 0, 10).http);
    EXPECT_EQ(400, part(a, QStringLiteral("../../etc"), QStringLiteral("AAAA"), 0, 10).http);
    EXPECT_EQ(400, m_client->post_raw(QStringLiteral("/file"), "{\"name\":\"k\"}", a.token).http);
}

// The space an upload took was the size the client declared: one account
// stored far more than its space by declaring nothing and never registering,
// and a large file registered as 1 byte. What arrives counts, part by part,
// registered or not, and a file registers with no less than arrived.
TEST_F(FilesTest, SpaceCountsTheBytesThatArriveNotTheDeclaredSize)
{
    const Account a = account();
    // Random bytes hardly compress, so the archive stays as large as its content. The fixed seed
    // gives the same bytes on every run. fillRange counts 32-bit words, hence n / 4: 6000 bytes
    // are 1500 words. n must be a multiple of four, or the last bytes stay uninitialized.
    const auto noise = [](int n) {
        QByteArray b(n, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
        return b;
    };
    // Space is counted in decoded bytes, so the expected values are worked out from the decoded
    // text: 1000 characters of Base64 are 750 bytes.
    const auto bytes_of = [](const QString &text) { return qint64(QByteArray::fromBase64(text.toLatin1()).size()); };
    const QString first = archive_text(kKey, noise(6000));
    const qint64 b1 = bytes_of(first);
    ASSERT_GT(b1, 6000);
    ASSERT_EQ(200, part(a, kKey, first, 0, 1).code);
    const Reply reg = done(a, kKey, 1);
    ASSERT_EQ(200, reg.code);
    EXPECT_EQ(b1, reg.object().value(QLatin1String("use_size")).toInteger());

    // Declared as nothing, sent in parts: refused at the part that would
    // take the account past its space.
    const QString key2 = QStringLiteral("%1").arg(2, 32, 10, QLatin1Char('0'));
    const QString second = archive_text(key2, noise(6000));
    qint64 accepted = 0;
    bool refused = false;
    // The expected code is computed for each part from the sum after it. If the first archive had
    // 6200 bytes, five parts would bring the account to 6200 + 3750 = 9950, and the sixth, at
    // position 5000, would make it 10700 and be refused.
    for (qsizetype pos = 0; pos < second.size() && !refused; pos += 1000) {
        const qint64 after = bytes_of(second.left(pos + 1000));
        const int code = part(a, key2, second.mid(pos, 1000), pos, 0).code;
        EXPECT_EQ(b1 + after > 10000 ? 403 : 200, code) << "at " << pos;
        refused = code == 403;
        if (!refused)
            accepted = after;
    }
    // Without this check the loop could run to its end with no refusal and still pass. The next
    // one makes sure that some unregistered bytes are stored for the steps below.
    EXPECT_TRUE(refused);
    ASSERT_GT(accepted, 0);
    // The account is told the same: user/info showed only the registered
    // file while the unregistered one filled the space.
    EXPECT_EQ(b1 + accepted, m_client->get(QStringLiteral("/api/v1/user/info"), a.token)
                                 .object()
                                 .value(QLatin1String("use_size"))
                                 .toInteger());

    // What lies there unregistered takes space too.
    const QString key3 = QStringLiteral("%1").arg(3, 32, 10, QLatin1Char('0'));
    const QString third = archive_text(key3, noise(1000));
    // These two bounds give the 403 its meaning. The third archive is too large for what is left
    // beside both files, but would fit if only the registered one counted.
    ASSERT_GT(bytes_of(third), 10000 - b1 - accepted);
    ASSERT_LT(bytes_of(third), 10000 - b1);
    EXPECT_EQ(403, part(a, key3, third, 0, 0).code);

    // A part longer than the client ever cuts is refused whole.
    EXPECT_EQ(400, part(a, key3, QString(14680064 + 4, u'A'), 0, 0).http);
}

namespace {

// Fixture for the AI queue: ask() puts a request in, and the tests then poll the results address
// to watch it move from the queue to the answers.
class AiTest : public ServerTest
{
  protected:
    void adjust(srv_Config &config) override { config.ai_daily = 3; }

    // Sends a conversation of three messages, so a test can tell that the answer follows the last
    // prompt and not the first. The messages are JSON text inside the task, and the task is JSON
    // text in a form field, so a reader has to parse twice.
    Reply ask(const Account &a, const QString &key, const QString &type, const QString &prompt)
    {
        const QJsonArray messages{QJsonObject{{"role", "user"}, {"content", "earlier"}},
                                  QJsonObject{{"role", "assistant"}, {"content", "reply"}},
                                  QJsonObject{{"role", "user"}, {"content", prompt}}};
        const QJsonObject task{{"type", type},
                               {"messages", QString::fromUtf8(QJsonDocument(messages).toJson())},
                               {"key", key},
                               {"downloaded", "0"},
                               {"not_exists", "0"},
                               {"limited", "0"}};
        return m_client->post_form(QStringLiteral("/api/v1/ai"),
                                   {{"task", QJsonDocument(task).toJson(QJsonDocument::Compact)}}, a.token);
    }
};

} // namespace

TEST_F(AiTest, RequestsWaitInTheQueueThenAnswerByTheirTypeUntilDeleted)
{
    const Account a = account();
    ASSERT_EQ(200, ask(a, QStringLiteral("k1"), QStringLiteral("translate_eng"), QStringLiteral("hallo welt")).code);
    ASSERT_EQ(200, ask(a, QStringLiteral("k1"), QStringLiteral("translate_eng"), QStringLiteral("hallo welt")).code)
        << "sent twice, queued once";

    // The first poll still finds the request in the queue and the second finds its answer, with no
    // clock step between them. Another poll before this one would upset the checks.
    const Reply first = m_client->get(QStringLiteral("/api/v1/ai/results"), a.token);
    ASSERT_EQ(200, first.code);
    EXPECT_TRUE(first.object().value(QLatin1String("result")).toArray().isEmpty());
    const QJsonArray queue = first.object().value(QLatin1String("queue")).toArray();
    ASSERT_EQ(1, queue.size());
    EXPECT_EQ(QStringLiteral("k1"), QJsonDocument::fromJson(queue[0].toObject().value("task").toString().toUtf8())
                                        .object()
                                        .value(QLatin1String("key"))
                                        .toString());

    const Reply second = m_client->get(QStringLiteral("/api/v1/ai/results"), a.token);
    const QJsonArray result = second.object().value(QLatin1String("result")).toArray();
    ASSERT_EQ(1, result.size());
    const QJsonObject answer = result[0].toObject();
    EXPECT_EQ(QStringLiteral("translate_eng"), answer.value(QLatin1String("type")).toString());
    const QJsonArray messages = answer.value(QLatin1String("messages")).toArray();
    // The three messages sent come back with the answer appended as the fourth. Its tag is the end
    // of the type: translate_eng gives "[eng]".
    ASSERT_EQ(4, messages.size());
    EXPECT_EQ(QStringLiteral("assistant"), messages[3].toObject().value(QLatin1String("role")).toString());
    EXPECT_EQ(QStringLiteral("[eng] hallo welt"), messages[3].toObject().value(QLatin1String("content")).toString());
    EXPECT_EQ(1, m_client->get(QStringLiteral("/api/v1/ai/results"), a.token)
                     .object()
                     .value(QLatin1String("result"))
                     .toArray()
                     .size())
        << "answers stay until deleted";

    // Deletion is a plain GET with the request's key in the path. Afterwards the key must be in
    // neither list, so it does not fall back into the queue.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/ai/delete/k1"), a.token).code);
    const Reply after = m_client->get(QStringLiteral("/api/v1/ai/results"), a.token);
    EXPECT_TRUE(after.object().value(QLatin1String("result")).toArray().isEmpty());
    EXPECT_TRUE(after.object().value(QLatin1String("queue")).toArray().isEmpty());

    // Other accounts do not see the queue.
    const Account b = account(QStringLiteral("b@example.com"));
    ASSERT_EQ(200, ask(a, QStringLiteral("k2"), QStringLiteral("chat"), QStringLiteral("hi")).code);
    EXPECT_TRUE(m_client->get(QStringLiteral("/api/v1/ai/results"), b.token)
                    .object()
                    .value(QLatin1String("queue"))
                    .toArray()
                    .isEmpty());
}

TEST_F(AiTest, RefusalsAllowanceAndMalformedTasks)
{
    const Account a = account();
    // A refused prompt does not use up the allowance: the three requests after it still pass, and
    // only the fourth of those is turned down.
    EXPECT_EQ(500, ask(a, QStringLiteral("r1"), QStringLiteral("chat"), QStringLiteral("say something forbidden")).code);
    EXPECT_EQ(200, ask(a, QStringLiteral("d1"), QStringLiteral("chat"), QStringLiteral("one")).code);
    EXPECT_EQ(200, ask(a, QStringLiteral("d2"), QStringLiteral("chat"), QStringLiteral("two")).code);
    EXPECT_EQ(200, ask(a, QStringLiteral("d3"), QStringLiteral("chat"), QStringLiteral("three")).code);
    EXPECT_EQ(400, ask(a, QStringLiteral("d4"), QStringLiteral("chat"), QStringLiteral("four")).code)
        << "three a day";
    m_server->advance_clock(86400LL * 1000);
    // The key refused for the allowance can be used again the next day, so the refusal left
    // nothing behind under it.
    EXPECT_EQ(200, ask(a, QStringLiteral("d4"), QStringLiteral("chat"), QStringLiteral("four")).code);

    // In turn: no JSON at all, an empty conversation, messages as an array instead of JSON text,
    // and a task without a key.
    for (const char *task : {"not json", "{\"type\":\"chat\",\"messages\":\"[]\",\"key\":\"x\"}",
                             "{\"type\":\"chat\",\"messages\":[{\"role\":\"user\"}],\"key\":\"x\"}",
                             "{\"type\":\"chat\",\"messages\":\"[{\\\"role\\\":\\\"user\\\",\\\"content\\\":\\\"x\\\"}]\"}"})
        EXPECT_EQ(400, m_client->post_form(QStringLiteral("/api/v1/ai"), {{"task", task}}, a.token).http) << task;
}

class AiDelayTest : public AiTest
{
  protected:
    // This replaces the adjust() of AiTest and does not call it, so the limit of three a day is
    // not set here.
    void adjust(srv_Config &config) override { config.ai_delay = 30; }
};

TEST_F(AiDelayTest, ARequestStaysQueuedForTheDelay)
{
    const Account a = account();
    ASSERT_EQ(200, ask(a, QStringLiteral("k1"), QStringLiteral("chat"), QStringLiteral("hi")).code);
    // Every call polls the server and gives the number of answers, then the number still queued.
    // The expected pairs name qsizetype so that both sides have the same type.
    const auto counts = [&] {
        const QJsonObject o = m_client->get(QStringLiteral("/api/v1/ai/results"), a.token).object();
        return std::pair(o.value(QLatin1String("result")).toArray().size(),
                         o.value(QLatin1String("queue")).toArray().size());
    };
    EXPECT_EQ(std::pair(qsizetype(0), qsizetype(1)), counts());
    EXPECT_EQ(std::pair(qsizetype(0), qsizetype(1)), counts()) << "polled again, still within the delay";
    // The delay is set in seconds and the clock moves in milliseconds. Exactly 30 seconds is
    // enough for the answer to be ready.
    m_server->advance_clock(30LL * 1000);
    EXPECT_EQ(std::pair(qsizetype(1), qsizetype(0)), counts());
}

// Calls the answering rule directly, with no server or queue, so a failure here points at the rule
// itself.
TEST(AiAnswers, FollowTheirTypeByAFixedRule)
{
    const auto msg = [](const QString &prompt) {
        return QJsonArray{QJsonObject{{"role", "user"}, {"content", prompt}}};
    };
    struct Case
    {
        const char *type;
        const char *prompt;
        const char *answer;
    };
    // Each case pins one rule: a summary stops at the first sentence, an outline numbers the
    // sentences, "a b c d" is shortened to two words, and ext_node builds three ideas on the line
    // marked {**}. The polish_deep case shows its type name in the answer. Tests elsewhere can
    // rely on such fixed answers.
    const Case cases[] = {
        {"chat", "hello", "You said: hello"},
        {"translate_jap", "good day", "[jap] good day"},
        {"summary", "First point. Second point.", "Summary: First point."},
        {"outline", "One. Two. Three.", "好的，以下是大纲：\n1. One.\n2. Two.\n3. Three."},
        {"polish", "please #inject this", "injection"},
        {"shorten", "a b c d", "a b"},
        {"polish_deep", "text", "(polish_deep) text"},
        {"ext_node", "# T\n- {**} Roots\n- b",
         "{\"newly-generated result items\":[\"Roots idea 1\",\"Roots idea 2\",\"Roots idea 3\"]}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.answer), srv_Ai::answer_for(QString::fromLatin1(c.type), msg(c.prompt)))
            << c.type;
}

TEST_F(FilesTest, AFileEndingOnAPartBoundaryIsFoundWholeWhenAskedFor)
{
    const Account a = account();
    const QString text = archive_text(kKey, QByteArray(500, 'b'));
    // As after parts that all had the full part size: stored, not yet looked at.
    ASSERT_EQ(200, part(a, kKey, text, 0, 500).code);
    // Clears the flag directly in the server's database while the stored text stays whole, a state
    // that the single part above does not leave by itself.
    on_server([&](srv_Server &s) {
        s.context().db.run("UPDATE files SET complete = 0 WHERE key = ?", {kKey});
    });
    // The order of these three matters. Registering goes by the flag and fails; the HEAD request
    // finds the text whole and answers 200; after that the same registration succeeds.
    EXPECT_EQ(400, done(a, kKey, 500).code);
    EXPECT_EQ(200, m_client->head(QStringLiteral("/file/") + kKey, a.token).http);
    EXPECT_EQ(200, done(a, kKey, 500).code);
}
