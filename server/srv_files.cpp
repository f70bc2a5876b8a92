/*
 * Takes attachments in as parts of Base64 text, keeps each as one text file per account and key,
 * and hands that text back unchanged. A row in the files table follows each one: received is the
 * count of characters stored, complete says the text decoded to an archive, and registered is set
 * when the client confirms the upload. A client therefore sends its parts in order and then
 * registers the file. The row and the file on disk have to stay in step, and the row's count
 * decides where the next part may begin.
 */
#include "srv_files.h"

#include "srv_accounts.h"
#include "srv_codec.h"
#include "srv_library.h"

#include "platform/wm_zip.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// One day in milliseconds, the unit of now_ms and registered_at.
constexpr qint64 kDay = 86400 * 1000;
// The client cuts the Base64 text into parts of at most this many characters;
// only a shorter part can be the last one.
constexpr qsizetype kPartSize = 14680064;

// Checks a key before it becomes part of a file name. It returns the key so that callers can use
// it inline.
QString key_or_bad(const QString &key)
{
    if (!srv_Library::is_valid_id(key))
        srv_bad_request(QStringLiteral("not an attachment key"));
    return key;
}

// The bytes a Base64 text of chars characters ending in tail stands for.
qint64 base64_bytes(qint64 chars, QStringView tail)
{
    qint64 pad = 0;
    for (qsizetype i = tail.size() - 1; i >= 0 && pad < 2 && tail.at(i) == u'='; --i)
        ++pad;
    // Four characters stand for three bytes, a rest of two or three for one or two, and each "="
    // takes one off. For "QUJDRA==" that is 8 / 4 * 3 = 6, less 2, so 4 bytes; for an unpadded
    // "QUI" it is 0 + 2 = 2.
    return std::max<qint64>(0, chars / 4 * 3 + std::max<qint64>(0, chars % 4 - 1) - pad);
}

// Looks at single characters only. Length and the place of "=" are not judged here, because a part
// need not be Base64 that stands on its own; is_whole_archive decodes the joined text.
bool is_base64_piece(QStringView text)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
              u == '='))
            return false;
    }
    return true;
}

} // namespace

srv_Files::srv_Files(srv_Context &ctx, srv_Accounts &accounts) : m_ctx(ctx), m_accounts(accounts)
{
}

void srv_Files::add_routes(srv_Router &router)
{
    using M = srv_Methods;
    router.add(this, M::post, "/file", false, true, true, &srv_Files::upload_part);
    // This request carries its key in the path, and file_text reads it from r.tail.
    router.add(this, M::get, "/file/", true, true, false, &srv_Files::file_text);
    router.add(this, M::post, "/api/v1/file", false, true, false, &srv_Files::register_or_delete);
    router.add(this, M::get, "/api/v1/user/file", false, true, false, &srv_Files::list);
}

QString srv_Files::file_path(const QString &user_id, const QString &key) const
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the first value
    // would not be replaced again.
    return m_ctx.path(QStringLiteral("files/%1/%2.b64").arg(user_id, key));
}

void srv_Files::delete_account(const QString &user_id)
{
    m_ctx.db.run("DELETE FROM files WHERE user_id = ?", {user_id});
    // The folder's path is the id appended to "files/", so this check decides what may be removed
    // recursively. The rows go in either case.
    if (srv_Library::is_valid_id(user_id))
        QDir(m_ctx.path(QStringLiteral("files/") + user_id)).removeRecursively();
}

// Reads and decodes the complete file in memory, which is why callers avoid it where they can. An
// archive without entries does not count as whole.
bool srv_Files::is_whole_archive(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const auto bytes = srv_Codec::base64(QString::fromLatin1(f.readAll()));
    if (!bytes)
        return false;
    const auto names = wm_Zip::entry_names(*bytes);
    return names && !names->isEmpty();
}

QJsonObject srv_Files::space_of(const QString &user_id)
{
    return QJsonObject{{QStringLiteral("size"), m_accounts.space(user_id)},
                       {QStringLiteral("use_size"), m_accounts.used_space(user_id)}};
}

// Checks the request, then the space and the daily limit, then the position, and touches the disk
// only after all of them passed. The file is written before its row, so the row does not count
// characters that failed to be written.
srv_Reply srv_Files::upload_part(srv_Request &r)
{
    const QJsonObject o = r.json_object();
    // The helpers dereference the value right after reporting a bad one, so they rely on
    // srv_bad_request not returning.
    const auto text_of = [&](const char *key) {
        const auto t = srv_json_text(o.value(QLatin1String(key)));
        if (!t)
            srv_bad_request(QStringLiteral("missing or bad \"%1\"").arg(QLatin1String(key)));
        return *t;
    };
    const auto int_of = [&](const char *key) {
        const auto n = srv_json_integer(o.value(QLatin1String(key)));
        if (!n || *n < 0)
            srv_bad_request(QStringLiteral("missing or bad \"%1\"").arg(QLatin1String(key)));
        return *n;
    };
    const QString key = key_or_bad(text_of("name"));
    QString part = text_of("content");
    // Form decoding turns "+" into a blank. It is put back before the alphabet check and before
    // writing, and the length stays the same, so positions still match.
    part.replace(u' ', u'+');
    const qint64 position = int_of("position");
    const qint64 size = int_of("size");
    if (part.isEmpty() || !is_base64_piece(part))
        srv_bad_request(QStringLiteral("\"content\" is not a piece of Base64 text"));

    // Exactly kPartSize characters are allowed. The test for a last part further down relies on no
    // part being longer.
    if (part.size() > kPartSize)
        srv_bad_request(QStringLiteral("a part is longer than %1 characters").arg(kPartSize));

    // The space an upload takes is what arrives, never only what the client
    // says: the file counts with the larger of the two, and so do the
    // account's other files, also those not registered yet (they lie on
    // the disk all the same).
    const qint64 now = m_ctx.now_ms();
    // The position counts the characters already sent. A second part "QQ==" at 14680064 makes
    // 14680068 characters, or 11010051 - 2 = 11010049 bytes, and a smaller size from the client is
    // raised to that.
    const qint64 counted = std::max(size, base64_bytes(position + part.size(), part));
    // The file's own row is left out, so sending it again replaces its share and does not add to
    // it. COALESCE covers an account without other files, where SUM gives null.
    const qint64 others =
        m_ctx.db.query_int("SELECT COALESCE(SUM(size), 0) FROM files WHERE user_id = ? AND key <> ?", {r.user_id, key});
    // Filling the space exactly is still accepted.
    if (others + counted > m_accounts.space(r.user_id))
        return srv_Reply::envelope(403, QStringLiteral("the account's space is full"));
    // Only a first part is held against the daily limit, so a file already under way is not
    // stopped by it. The window is the last 24 hours, not the calendar day.
    if (m_ctx.config.upload_limit > 0 && position == 0 &&
        m_ctx.db.query_int("SELECT count(*) FROM files WHERE user_id = ? AND registered = 1 AND registered_at > ?",
                           {r.user_id, now - kDay}) >= m_ctx.config.upload_limit)
        return srv_Reply::envelope(429, QStringLiteral("upload limit of the day reached"));

    srv_Stmt st(m_ctx.db.handle(), "SELECT received FROM files WHERE user_id = ? AND key = ?");
    st.bind(1, r.user_id).bind(2, key);
    const bool known = st.next();
    const qint64 received = known ? st.int64(0) : 0;
    // With 100 characters received, a part at 100 continues and one at 40 rewrites from there, but
    // one at 101 would leave a gap and is refused.
    if (position > received || (!known && position != 0))
        return srv_Reply::envelope(500, QStringLiteral("a part before position %1 is missing").arg(position));

    const QString path = file_path(r.user_id, key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The database's count of received characters is what counts: a part
    // written before a crash but never committed is overwritten.
    const QByteArray bytes = part.toLatin1();
    // Resizing to the position cuts off everything after it, so a repeated part leaves no older
    // tail behind. The flush brings out write errors before the row is changed.
    if (!f.open(QIODevice::ReadWrite) || !f.resize(position) || !f.seek(position) ||
        f.write(bytes) != bytes.size() || !f.flush())
        throw srv_DbError("cannot write " + path.toStdString());
    // Closed first because is_whole_archive opens the same path again.
    f.close();
    // Decoding the whole text after every part would cost as much again as
    // the upload; a text that ends exactly on a part boundary is looked at
    // when it is first asked for instead.
    const bool whole = bytes.size() < kPartSize && is_whole_archive(path);
    // A file that is no longer whole (started over) must be registered again.
    if (known)
        m_ctx.db.run("UPDATE files SET size = ?, received = ?, complete = ?, "
                     "registered = CASE WHEN ? = 1 THEN registered ELSE 0 END WHERE user_id = ? AND key = ?",
                     {counted, position + bytes.size(), whole ? 1 : 0, whole ? 1 : 0, r.user_id, key});
    else
        m_ctx.db.run("INSERT INTO files(user_id, key, size, received, complete) VALUES(?, ?, ?, ?, ?)",
                     {r.user_id, key, counted, position + bytes.size(), whole ? 1 : 0});
    return srv_Reply::ok();
}

srv_Reply srv_Files::file_text(srv_Request &r)
{
    const QString key = r.tail;
    if (!srv_Library::is_valid_id(key))
        return srv_Reply::http_error(404, QStringLiteral("no such file"));
    // Three outcomes: 1 is served directly, 0 is decoded now and marked complete if it proves
    // whole, and -1 means there is no row and ends in a 404 like a text that is not whole.
    const qint64 complete =
        m_ctx.db.query_int("SELECT complete FROM files WHERE user_id = ? AND key = ?", {r.user_id, key}, -1);
    if (complete == 0 && is_whole_archive(file_path(r.user_id, key)))
        m_ctx.db.run("UPDATE files SET complete = 1 WHERE user_id = ? AND key = ?", {r.user_id, key});
    else if (complete != 1)
        return srv_Reply::http_error(404, QStringLiteral("no such file"));
    QFile f(file_path(r.user_id, key));
    if (!f.open(QIODevice::ReadOnly))
        return srv_Reply::http_error(404, QStringLiteral("no such file"));
    return srv_Reply::bytes("text/plain", f.readAll());
}

// Serves both directions of one endpoint and answers with the account's space afterwards.
// Registering a file that is already registered keeps its first registered_at, so it does not
// count as a new upload of the day.
srv_Reply srv_Files::register_or_delete(srv_Request &r)
{
    const QString key = key_or_bad(r.text(QStringLiteral("url")).trimmed());
    if (r.opt_integer(QStringLiteral("is_delete"), 0) != 0) {
        // Deleting a key that has no row or file changes nothing and still answers success.
        m_ctx.db.run("DELETE FROM files WHERE user_id = ? AND key = ?", {r.user_id, key});
        QFile::remove(file_path(r.user_id, key));
        return srv_Reply::ok(space_of(r.user_id));
    }
    const qint64 size = r.integer(QStringLiteral("size"));
    if (size < 0)
        srv_bad_request(QStringLiteral("a size is not negative"));
    // A missing row gives the default 0, so an unknown key is refused in the same way as an
    // unfinished upload.
    if (m_ctx.db.query_int("SELECT complete FROM files WHERE user_id = ? AND key = ?", {r.user_id, key}) != 1)
        return srv_Reply::envelope(400, QStringLiteral("the file has not been uploaded whole"));
    // Registered with no less than arrived (the upload stored that).
    m_ctx.db.run("UPDATE files SET size = MAX(size, ?), registered = 1, registered_at = CASE WHEN registered = 1 THEN "
                 "registered_at ELSE ? END WHERE user_id = ? AND key = ?",
                 {size, m_ctx.now_ms(), r.user_id, key});
    return srv_Reply::ok(space_of(r.user_id));
}

srv_Reply srv_Files::list(srv_Request &r)
{
    QJsonArray list;
    srv_Stmt st(m_ctx.db.handle(), "SELECT key, size, registered_at FROM files WHERE user_id = ? AND complete = 1 "
                                   "ORDER BY key");
    st.bind(1, r.user_id);
    // An account without complete files gets an empty array.
    while (st.next())
        list.append(QJsonObject{{QStringLiteral("url"), st.text(0)},
                                {QStringLiteral("size"), st.int64(1)},
                                {QStringLiteral("created_at"), srv_Context::wire_time(st.int64(2))}});
    return srv_Reply::ok(list);
}
