// The server's notices to this application.
#include "store/wm_db_messages.h"
#include "store/wm_alpha.h"

namespace {

// Notices are addressed to client platforms; this client answers to this name.
const QString kNoticeSystem = QStringLiteral("mac");

} // namespace

// Turns the server's map into one row of messages. Fields are read through toString, so a number
// and its text form are handled alike, and a missing field reads as an empty string.
bool wm_DBMessages::message_add(const QVariantMap &msg)
{
    const QString id = msg.value(QStringLiteral("_id")).toString();
    if (msg.value(QStringLiteral("system")).toString() != kNoticeSystem || id.isEmpty())
        return false;
    const QVariant content = msg.value(QStringLiteral("content"));
    // Missing and null content are refused, but an empty string passes and is stored.
    if (!content.isValid() || content.isNull())
        return false; // nothing to show
    const qint64 build = int_value(msg.value(QStringLiteral("build")).toString());
    // Any nonzero number selects "url": 1 and 2 both do, 0 gives "text".
    const QString format = int_value(msg.value(QStringLiteral("format")).toString()) != 0
                               ? QStringLiteral("url")
                               : QStringLiteral("text");
    // "1" retires the notice after its first showing, "0" keeps it eligible in
    // message_get_for_build.
    const QString once =
        msg.value(QStringLiteral("once")).toBool() ? QStringLiteral("1") : QStringLiteral("0");
    const qint64 timestamp = ms_from_server_time(msg.value(QStringLiteral("created_at")).toString());

    // A notice is stored once and never updated; the answer says whether this
    // call stored it.
    return run_transaction([&](wm_DBTxn &t) {
        // Lookup and insert share one transaction, so the check for an earlier copy still holds
        // when the row is written.
        if (!t.query_sql(QStringLiteral("SELECT id FROM messages WHERE msg_id = ?"), {id}).isEmpty())
            return false;
        t.query_sql(
            QStringLiteral("INSERT INTO messages (msg_id, timestamp, build, content, format, once, shown) "
                           "VALUES(?, ?, ?, ?, ?, ?, 0)"),
            {id, timestamp, build, content.toString(), format, once});
        return t.changes() == 1;
    });
}

std::optional<QVariantMap> wm_DBMessages::message_get()
{
    return message_get_for_build(int_value(wm_alpha::bundle_version()));
}

std::optional<QVariantMap> wm_DBMessages::message_get_for_build(qint64 app_build)
{
    // For app_build 120 a notice with build 121 qualifies and one with 120 does not, so a notice
    // stops appearing once its build is installed.
    auto rows = query_sql(QStringLiteral("SELECT content, format, msg_id FROM messages WHERE build > ? and "
                                         "((once = 0) or (shown = 0)) ORDER BY timestamp DESC limit 1"),
                          {app_build});
    if (rows.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("content"), rows[0].value(0)},
                       {QStringLiteral("format"), rows[0].value(1)},
                       {QStringLiteral("msg_id"), rows[0].value(2)}};
}

// Marking matters to notices stored with once = 1; repeatable ones are selected whatever shown
// holds.
void wm_DBMessages::message_shown(const QString &msg_id)
{
    query_sql(QStringLiteral("UPDATE messages set shown = 1 where msg_id = ?"), {msg_id});
}
