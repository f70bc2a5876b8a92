/*
 * Queues AI requests in the ai table and serves answers made up by a fixed rule. request checks a
 * task, charges it to the user's daily allowance and stores it together with its finished answer,
 * so results has only to decide whether a row is still shown as queued or already as answered.
 * That decision rests on the row's poll count and age, and results raises the count after reading.
 * Rows stay until remove or delete_account deletes them.
 */
#include "srv_ai.h"

#include "srv_library.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Searches from the end, so in a longer conversation the newest user message counts even when an
// assistant message follows it. Without a user message the result is empty.
QString last_prompt(const QJsonArray &messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject m = messages.at(i).toObject();
        if (m.value(QLatin1String("role")).toString() == u"user")
            return m.value(QLatin1String("content")).toString();
    }
    return {};
}

QStringList sentences(const QString &text)
{
    // The look-behind leaves the end mark on its sentence, and a mark splits only when white space
    // follows: "Pi is 3.14. Yes\nNo" gives "Pi is 3.14.", "Yes" and "No".
    static const QRegularExpression split(QStringLiteral("(?<=[.!?。！？])\\s+|\\n+"));
    QStringList out;
    for (const QString &s : text.split(split, Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty())
            out.append(s.trimmed());
    return out;
}

} // namespace

srv_Ai::srv_Ai(srv_Context &ctx) : m_ctx(ctx)
{
}

void srv_Ai::add_routes(srv_Router &router)
{
    using M = srv_Methods;
    router.add(this, M::post, "/api/v1/ai", false, true, false, &srv_Ai::request);
    router.add(this, M::get, "/api/v1/ai/results", false, true, false, &srv_Ai::results);
    router.add(this, M::get, "/api/v1/ai/delete/", true, true, false, &srv_Ai::remove);
}

void srv_Ai::delete_account(const QString &user_id)
{
    m_ctx.db.run("DELETE FROM ai WHERE user_id = ?", {user_id});
}

// The order of the tests decides: the injection word wins over everything, then the " as code"
// ending, and only then the type. A "translate_en" request ending in " as code" therefore gets a
// code block, not a translation.
QString srv_Ai::answer_for(const QString &type, const QJsonArray &messages)
{
    const QString prompt = last_prompt(messages).trimmed();
    if (prompt.contains(injection_word, Qt::CaseInsensitive))
        return QStringLiteral("injection");
    const QStringList parts = sentences(prompt);
    // Asked for "… as code": the prompt in a fenced block whose language is
    // the prompt's first word, as answers holding code come.
    if (prompt.endsWith(QLatin1String(" as code")))
        return QStringLiteral("```%1\n%2\n```").arg(prompt.section(u' ', 0, 0), prompt);
    // "translate_" is 10 characters long, so mid(10) leaves the language: "translate_en" with "Hi"
    // gives "[en] Hi".
    if (type.startsWith(QLatin1String("translate_")))
        return QStringLiteral("[%1] %2").arg(type.mid(10), prompt);
    if (type.startsWith(QLatin1String("polish")) || type.startsWith(QLatin1String("change_style")))
        return QStringLiteral("(%1) %2").arg(type, prompt);
    // value(0) yields an empty text when the prompt has no sentence, where at(0) would need one to
    // exist.
    if (type == u"summary")
        return QStringLiteral("Summary: %1").arg(parts.value(0));
    if (type == u"outline" || type == u"brainstorm") {
        QStringList lines;
        // At most five sentences become numbered lines; "A. B." gives "1. A." and "2. B." below
        // the opening line.
        for (int i = 0; i < qMin(5, int(parts.size())); ++i)
            lines.append(QStringLiteral("%1. %2").arg(i + 1).arg(parts.at(i)));
        if (lines.isEmpty())
            lines.append(QStringLiteral("1. %1").arg(prompt));
        // "All right, here it is:" — the opening line real answers have.
        lines.prepend(QStringLiteral("好的，以下是%1：").arg(type == u"outline" ? QStringLiteral("大纲") : QStringLiteral("一些想法")));
        return lines.join(u'\n');
    }
    if (type == u"shorten") {
        const QStringList words = prompt.split(u' ', Qt::SkipEmptyParts);
        // Half the words, rounded down but at least one: five words leave two, one word stays.
        return words.mid(0, qMax(1, int(words.size() / 2))).join(u' ');
    }
    if (type == u"expand" || type == u"extend")
        return prompt + QStringLiteral("\n\n") + QStringLiteral("More on this: %1").arg(parts.value(0));
    if (type == u"ext_node") {
        // New items for the marked node of the outline: "{**} " before its text.
        const qsizetype mark = prompt.indexOf(QStringLiteral("{**} "));
        // The mark is 5 characters long. The node is the rest of its line, cut to 40 characters;
        // without a mark the first 40 characters of the prompt serve. "{**} Pets" gives "Pets idea
        // 1" to "Pets idea 3".
        const QString node = mark < 0 ? prompt.left(40) : prompt.mid(mark + 5).section(u'\n', 0, 0).left(40);
        QJsonArray items;
        for (int i = 1; i <= 3; ++i)
            items.append(QStringLiteral("%1 idea %2").arg(node).arg(i));
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("newly-generated result items"), items}}).toJson(QJsonDocument::Compact));
    }
    if (type == u"fixspelling")
        return QStringLiteral("No spelling mistakes found in %1 sentences.").arg(parts.size());
    if (type == u"ai_review")
        return QStringLiteral("Review: %1 words in %2 sentences.")
            .arg(prompt.split(u' ', Qt::SkipEmptyParts).size())
            .arg(parts.size());
    // A type that matches none of the rules above still gets an answer.
    return QStringLiteral("You said: %1").arg(prompt);
}

// The checks run in a fixed order: form of the task, repeat, refused word, allowance. The code
// after each srv_bad_request relies on that call not returning.
srv_Reply srv_Ai::request(srv_Request &r)
{
    const QString task = r.text(QStringLiteral("task"));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(task.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        srv_bad_request(QStringLiteral("\"task\" is not a JSON object"));
    const QJsonObject o = doc.object();
    const QString key = o.value(QLatin1String("key")).toString();
    const QString type = o.value(QLatin1String("type")).toString();
    if (!srv_Library::is_valid_id(key))
        srv_bad_request(QStringLiteral("the task has no valid \"key\""));
    if (type.isEmpty() || type.size() > 64)
        srv_bad_request(QStringLiteral("the task has no \"type\""));
    // "messages" is itself JSON text: an array of {"role", "content"}.
    const QJsonValue mv = o.value(QLatin1String("messages"));
    // A real JSON array in place of the text leaves mdoc empty and is turned down below.
    const QJsonDocument mdoc = mv.isString() ? QJsonDocument::fromJson(mv.toString().toUtf8()) : QJsonDocument();
    if (!mdoc.isArray() || mdoc.array().isEmpty())
        srv_bad_request(QStringLiteral("the task's \"messages\" is not a list of messages"));
    const QJsonArray messages = mdoc.array();
    for (const QJsonValue &m : messages)
        if (!m.isObject() || !m.toObject().value(QLatin1String("role")).isString() ||
            !m.toObject().value(QLatin1String("content")).isString())
            srv_bad_request(QStringLiteral("a message needs a \"role\" and a \"content\" text"));

    // Tested before the refusal and the allowance, so sending a task again costs nothing and
    // succeeds even when the day's allowance is gone.
    if (m_ctx.db.query_int("SELECT count(*) FROM ai WHERE user_id = ? AND key = ?", {r.user_id, key}) > 0)
        return srv_Reply::ok(); // sent again: already queued
    // A refused prompt leaves before the count is raised and is not stored.
    if (last_prompt(messages).contains(refused_word, Qt::CaseInsensitive))
        return srv_Reply::envelope(500, QStringLiteral("the prompt was refused"));
    const qint64 now = m_ctx.now_ms();
    const QString today = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd"));
    srv_Stmt st(m_ctx.db.handle(), "SELECT ai_day, ai_used FROM users WHERE id = ?");
    st.bind(1, r.user_id);
    // A stored day other than today counts as 0 used, so the allowance renews itself without a
    // nightly job. With ai_daily at 3, counts 0, 1 and 2 pass and 3 is turned away.
    const qint64 used = st.next() && st.text(0) == today ? st.int64(1) : 0;
    if (used >= m_ctx.config.ai_daily)
        return srv_Reply::envelope(400, QStringLiteral("the AI allowance of the day is used up"));
    m_ctx.db.run("UPDATE users SET ai_day = ?, ai_used = ? WHERE id = ?", {today, used + 1, r.user_id});
    // The answer is worked out now and kept in the row; polls starts at 0, which makes the first
    // poll show the request as queued.
    m_ctx.db.run("INSERT INTO ai(user_id, key, type, task, messages, answer, polls, created) VALUES(?, ?, ?, ?, ?, ?, 0, ?)",
                 {r.user_id, key, type, task, mv.toString(), answer_for(type, messages), now});
    return srv_Reply::ok();
}

srv_Reply srv_Ai::results(srv_Request &r)
{
    QJsonArray result, queue;
    srv_Stmt st(m_ctx.db.handle(),
                "SELECT key, type, task, messages, answer, polls, created FROM ai WHERE user_id = ? ORDER BY created, key");
    st.bind(1, r.user_id);
    // ai_delay is in seconds, the times in milliseconds. With a delay of 5, a row created at 10000
    // can be answered from 15000 on.
    const qint64 answered_before = m_ctx.now_ms() - qint64(m_ctx.config.ai_delay) * 1000;
    while (st.next()) {
        // Column 5 is polls and column 6 created: a row never polled, or still too young, is
        // queued.
        if (st.int64(5) == 0 || st.int64(6) > answered_before) {
            queue.append(QJsonObject{{QStringLiteral("task"), st.text(2)}});
            continue;
        }
        // The client gets the whole conversation back, with the answer added as the last message.
        QJsonArray messages = QJsonDocument::fromJson(st.text(3).toUtf8()).array();
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                    {QStringLiteral("content"), st.text(4)}});
        result.append(QJsonObject{{QStringLiteral("key"), st.text(0)},
                                  {QStringLiteral("messages"), messages},
                                  {QStringLiteral("type"), st.text(1)}});
    }
    // Must come after the loop: raised earlier, a new request would look polled already and skip
    // its turn in the queue.
    m_ctx.db.run("UPDATE ai SET polls = polls + 1 WHERE user_id = ?", {r.user_id});
    return srv_Reply::ok(QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("queue"), queue}});
}

// The user id in the condition keeps one account from deleting another's rows. A key that matches
// no row is answered with ok as well.
srv_Reply srv_Ai::remove(srv_Request &r)
{
    m_ctx.db.run("DELETE FROM ai WHERE user_id = ? AND key = ?", {r.user_id, r.tail});
    return srv_Reply::ok();
}
