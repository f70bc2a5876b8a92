/*
 * Stores each account's folders and sheets and answers the requests that keep clients in step with
 * them. Changes draw numbers from next_usn: a sheet's usn stands for its metadata and content_usn
 * for its text. Clients send back the numbers they hold, so a listing returns what is newer and an
 * upload based on an older text is refused. Handlers check their input before they write. A
 * deleted sheet stays as a row without content so that other devices learn of it, whereas deleted
 * folders just vanish from the list that folder requests return. Text arrives as a container that
 * open_content verifies and take_content stores.
 */
#include "srv_library.h"

#include "srv_codec.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The ids that create_fixed_folders inserts. Requests can neither create nor delete these folders,
// and batch_folders changes nothing but their sorting.
bool is_fixed(const QString &id)
{
    return id == u"0" || id == u"1" || id == u"2";
}

// Reduces a number, a decimal text or a boolean to "1" or "0": 5, "5" and true all give "1".
// Anything else, such as "yes", is refused with 400.
QString flag_text(const QJsonValue &v)
{
    const auto n = srv_json_integer(v);
    if (n)
        return *n != 0 ? QStringLiteral("1") : QStringLiteral("0");
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    srv_bad_request(QStringLiteral("a flag is 1 or 0"));
}

// Wraps a form value as JSON so that form fields and JSON members follow the same rule.
QString flag_text(const QString &v)
{
    return flag_text(QJsonValue(v));
}

// Returns the id unchanged, so the check can stand inside an expression; what names the field in
// the error.
QString id_or_bad(const QString &id, const QString &what)
{
    if (!srv_Library::is_valid_id(id))
        srv_bad_request(QStringLiteral("\"%1\" is not an id").arg(what));
    return id;
}

// A folder id or the empty text (a top-level folder).
QString parent_or_bad(const QString &id, const QString &what)
{
    return id.isEmpty() ? id : id_or_bad(id, what);
}

// Empty parts are dropped and blanks around ids removed: "a, b,,c" gives a, b and c. One bad id
// refuses the entire list, and since the list is built first, this happens before the caller
// changes anything.
QStringList id_list(const QString &joined)
{
    QStringList ids;
    for (const QString &part : joined.split(u',', Qt::SkipEmptyParts))
        ids.append(id_or_bad(part.trimmed(), QStringLiteral("local_id")));
    return ids;
}

// Members of a JSON entry, with their kinds checked.
QString member_text(const QJsonObject &o, const char *key, bool required, const QString &def = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent member and a null one are treated alike: refused when required, else replaced by
    // def. A number is accepted as text, so 5 gives "5".
    if (v.isUndefined() || v.isNull()) {
        if (required)
            srv_bad_request(QStringLiteral("an entry lacks \"%1\"").arg(QLatin1String(key)));
        return def;
    }
    const auto t = srv_json_text(v);
    if (!t)
        srv_bad_request(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return *t;
}

// With required set, the result holds a value whenever the function returns, and callers
// dereference it without a test.
std::optional<qint64> member_int(const QJsonObject &o, const char *key, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            srv_bad_request(QStringLiteral("an entry lacks \"%1\"").arg(QLatin1String(key)));
        return std::nullopt;
    }
    const auto n = srv_json_integer(v);
    if (!n)
        srv_bad_request(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return n;
}

QJsonObject entry_object(const QJsonValue &v)
{
    if (!v.isObject())
        srv_bad_request(QStringLiteral("an entry is not an object"));
    return v.toObject();
}

// A client's sheet list: guid (UTF-8) -> the versions it holds.
struct Known
{
    qint64 usn = 0, content_usn = 0;
};
using KnownSheets = QHash<QByteArray, Known>;

// The sheet list in the form clients write it: an array of flat objects
// whose texts are ASCII without escapes and whose numbers are integers. A
// large library sends ten thousand entries at every listing, and this reads
// them in one pass without building JSON values. Anything else (escapes,
// other characters, fractions, nesting, a repeated member, a fault) answers
// nullopt: the general reader then takes it, and gives malformed input its
// reason.
std::optional<KnownSheets> read_plain_sheet_list(const QByteArray &json)
{
    const char *p = json.constData();
    const char *const end = p + json.size();
    // Checking for bytes beyond ASCII up front means the texts cut out below need no UTF-8
    // validation.
    for (const char *q = p; q < end; ++q)
        if (uchar(*q) >= 0x80)
            return std::nullopt;
    auto blanks = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    };
    // Skips blanks even when the character does not match but leaves that character in place, so a
    // caller may try "," first and then the closing bracket.
    auto take = [&](char c) {
        blanks();
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    };
    // The result is a view into json rather than a copy, so it must not outlive the input; the id
    // is copied when it goes into the table.
    auto text = [&](QByteArrayView *out) {
        blanks();
        if (p == end || *p != '"')
            return false;
        const char *from = ++p;
        while (p < end && *p != '"') {
            if (*p == '\\' || uchar(*p) < 0x20)
                return false;
            ++p;
        }
        if (p == end)
            return false;
        *out = QByteArrayView(from, p - from);
        ++p;
        return true;
    };
    auto integer = [&](qint64 *out) {
        blanks();
        const bool negative = p < end && *p == '-';
        if (negative)
            ++p;
        const char *digits = p;
        qint64 v = 0;
        while (p < end && *p >= '0' && *p <= '9')
            v = v * 10 + (*p++ - '0');
        // "07" is refused because JSON allows no leading zero, while a plain "0" passes. A
        // fraction or exponent behind the digits goes to the general reader.
        const qsizetype n = p - digits;
        // Up to 15 digits: exact in a double, as the general reader holds them.
        if (n == 0 || n > 15 || (n > 1 && *digits == '0') ||
            (p < end && (*p == '.' || *p == 'e' || *p == 'E')))
            return false;
        *out = negative ? -v : v;
        return true;
    };
    KnownSheets known;
    if (!take('['))
        return std::nullopt;
    blanks();
    // The empty array needs its own branch because the loop below insists on an entry after "["
    // and after each comma.
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            if (!take('{'))
                return std::nullopt;
            QByteArrayView id;
            bool has_id = false, has_usn = false, has_content_usn = false;
            Known k;
            blanks();
            if (p < end && *p == '}') {
                ++p;
            } else {
                for (;;) {
                    QByteArrayView key;
                    if (!text(&key) || !take(':'))
                        return std::nullopt;
                    bool ok;
                    if (key == "local_id") {
                        // The flag is tested before the value is read, so a second local_id in the
                        // same entry makes ok false and leaves the choice to the general reader.
                        ok = !has_id && text(&id);
                        has_id = true;
                    } else if (key == "usn") {
                        ok = !has_usn && integer(&k.usn);
                        has_usn = true;
                    } else if (key == "content_usn") {
                        ok = !has_content_usn && integer(&k.content_usn);
                        has_content_usn = true;
                    } else {
                        // Another member, which the listing does not read.
                        blanks();
                        QByteArrayView skipped_text;
                        qint64 skipped_number;
                        // Values that are neither text nor integer, such as true, null or a nested
                        // object, fail here and lead to the general reader.
                        ok = p < end && *p == '"' ? text(&skipped_text) : integer(&skipped_number);
                    }
                    if (!ok)
                        return std::nullopt;
                    // After a comma the loop demands another key, so a trailing comma as in
                    // {"usn":1,} is not accepted.
                    if (take(','))
                        continue;
                    if (take('}'))
                        break;
                    return std::nullopt;
                }
            }
            // An entry without an id is an error, but the general reader is the one that reports
            // it with a reason.
            if (!has_id)
                return std::nullopt;
            // Versions the entry did not name stay 0. When an id occurs twice the later entry
            // wins, the same as in read_sheet_list.
            known.insert(id.toByteArray(), k);
            if (take(','))
                continue;
            if (take(']'))
                break;
            return std::nullopt;
        }
    }
    // Nothing but blanks may follow the closing bracket.
    blanks();
    if (p != end)
        return std::nullopt;
    return known;
}

// Any sheet list, through the general JSON reader: malformed input is
// refused with its reason.
KnownSheets read_sheet_list(const QByteArray &json)
{
    // The quick reader is purely a shortcut: whatever it accepts must give the same table as the
    // code below, so a change to one needs the same change in the other.
    if (auto plain = read_plain_sheet_list(json))
        return std::move(*plain);
    const auto text = srv_Codec::utf8(json);
    if (!text)
        srv_bad_request(QStringLiteral("the sheet list is not UTF-8"));
    const QJsonArray arr = srv_Request::json_array_of(*text, QStringLiteral("data"));
    KnownSheets known;
    known.reserve(arr.size());
    for (const QJsonValue &v : arr) {
        const QJsonObject o = entry_object(v);
        // Missing versions count as 0, so the listing treats the client's copy as older than any
        // numbered change.
        known.insert(member_text(o, "local_id", true).toUtf8(),
                     {member_int(o, "usn", false).value_or(0), member_int(o, "content_usn", false).value_or(0)});
    }
    return known;
}

} // namespace

// The comma is not among the permitted characters, which keeps the comma-separated lists read by
// id_list unambiguous. The length is 1 to 128 characters, so an empty id is invalid; where empty
// is meaningful, parent_or_bad lets it through.
bool srv_Library::is_valid_id(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
    return re.match(id).hasMatch();
}

srv_Library::srv_Library(srv_Context &ctx) : m_ctx(ctx)
{
}

void srv_Library::add_routes(srv_Router &router)
{
    using M = srv_Methods;
    // The three flags are prefix, signed_in and raw_body. Each route here needs a sign-in, since
    // the handlers take r.user_id as the account in all their queries.
    router.add(this, M::get, "/api/v1/alldata/directory/locked", false, true, false, &srv_Library::list_folders);
    router.add(this, M::post, "/api/v1/directory", false, true, false, &srv_Library::new_folder);
    router.add(this, M::post, "/api/v1/directory/batch", false, true, false, &srv_Library::batch_folders);
    router.add(this, M::post, "/api/v1/directory/delete", false, true, false, &srv_Library::delete_folders);
    router.add(this, M::get, "/api/v1/rubbish/delete", false, true, false, &srv_Library::empty_trash);
    router.add(this, M::post, "/api/v1/alldata/article", false, true, false, &srv_Library::list_sheets);
    // Lives beside the exact POST paths under the same prefix. The router tries those first, so
    // POST "/api/v1/article/batch" reaches batch_sheets, while a GET of that path would look for a
    // sheet called "batch".
    router.add(this, M::get, "/api/v1/article/", true, true, false, &srv_Library::get_sheet);
    router.add(this, M::post, "/api/v1/article/batch", false, true, false, &srv_Library::batch_sheets);
    router.add(this, M::post, "/api/v1/article/delete", false, true, false, &srv_Library::delete_sheets);
    router.add(this, M::post, "/api/v2/article", false, true, false, &srv_Library::new_sheet);
    // The one route here whose body is raw JSON; update_sheet reads it with json_object() instead
    // of form fields.
    router.add(this, M::post, "/sheet", false, true, true, &srv_Library::update_sheet);
    router.add(this, M::get, "/data_v2/", true, true, false, &srv_Library::sheet_object);
}

// ---- folders ------------------------------------------------------------------

void srv_Library::create_fixed_folders(const QString &user_id)
{
    const qint64 now = m_ctx.now_ms();
    const QList<std::pair<const char *, const char *>> fixed = {{"0", "Inbox"}, {"1", "Trash"}, {"2", "Guide"}};
    int sort = 0;
    // OR IGNORE leaves a folder that already exists as it is, with its sorting and number, so
    // running this again for an account adds just what is absent. The sort values are 0, 1 and 2
    // in list order.
    for (const auto &[id, name] : fixed)
        m_ctx.db.run("INSERT OR IGNORE INTO folders(user_id, local_id, name, sort, usn, created, updated) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?)",
                     {user_id, QString::fromLatin1(id), QString::fromLatin1(name), sort++, m_ctx.next_usn(user_id),
                      now, now});
}

// Removes the rows outright, without the tombstones that deleting a single sheet leaves behind.
void srv_Library::delete_account(const QString &user_id)
{
    for (const char *sql : {"DELETE FROM folders WHERE user_id = ?", "DELETE FROM sheets WHERE user_id = ?",
                            "DELETE FROM contents WHERE user_id = ?"})
        m_ctx.db.run(sql, {user_id});
}

// Builds the complete folder list that the folder requests answer with. Folders leave no
// tombstones, so a client recognises a deleted one by its absence here. Ordering by local_id after
// sort keeps folders with equal sort values in a steady order.
QJsonArray srv_Library::folder_list(const QString &user_id)
{
    QJsonArray list;
    srv_Stmt st(m_ctx.db.handle(), "SELECT local_id, name, icon, parent, history_parent, sort, sort_type, usn, "
                                   "is_locked, created, updated FROM folders WHERE user_id = ? ORDER BY sort, local_id");
    st.bind(1, user_id);
    while (st.next())
        list.append(QJsonObject{
            {QStringLiteral("local_id"), st.text(0)},
            {QStringLiteral("name"), st.text(1)},
            {QStringLiteral("icon"), st.text(2)},
            {QStringLiteral("primary_directory_local_id"), st.text(3)},
            {QStringLiteral("history_primary_directory_id"), st.text(4)},
            {QStringLiteral("sort"), st.int64(5)},
            {QStringLiteral("sort_type"), st.int64(6)},
            {QStringLiteral("usn"), st.int64(7)},
            {QStringLiteral("is_locked"), st.int64(8)},
            {QStringLiteral("created_at"), srv_Context::wire_time(st.int64(9))},
            {QStringLiteral("updated_at"), srv_Context::wire_time(st.int64(10))},
        });
    return list;
}

QString srv_Library::parent_of(const QString &user_id, const QString &folder)
{
    return m_ctx.db.query_text("SELECT parent FROM folders WHERE user_id = ? AND local_id = ?", {user_id, folder});
}

// Lists root and the folders below it, each parent ahead of its children. The list grows while it
// is walked: if 1 holds a and a holds c, the rounds append a, then c, then nothing. The contains
// test also ends the walk when stored parents form a ring. Root is included even when no such
// folder exists.
QStringList srv_Library::subtree(const QString &user_id, const QString &root)
{
    QStringList all{root};
    for (qsizetype i = 0; i < all.size(); ++i) {
        srv_Stmt st(m_ctx.db.handle(), "SELECT local_id FROM folders WHERE user_id = ? AND parent = ?");
        st.bind(1, user_id).bind(2, all.at(i));
        while (st.next())
            if (!all.contains(st.text(0)))
                all.append(st.text(0));
    }
    return all;
}

void srv_Library::put_folder(const QString &user_id, const QString &local_id, const QString &name,
                             const QString &parent)
{
    const qint64 now = m_ctx.now_ms();
    // Replacing an existing row drops the columns not named here, so icon, sort, sort_type and the
    // lock return to the table's defaults.
    m_ctx.db.run("INSERT OR REPLACE INTO folders(user_id, local_id, name, parent, history_parent, usn, created, "
                 "updated) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
                 {user_id, local_id, name, parent, parent, m_ctx.next_usn(user_id), now, now});
}

// Collects the ids before returning, so callers can move or delete the sheets without altering the
// table under an open query.
QStringList srv_Library::live_sheets_in(const QString &user_id, const QString &folder)
{
    srv_Stmt st(m_ctx.db.handle(), "SELECT local_id FROM sheets WHERE user_id = ? AND folder = ? AND deleted = 0");
    st.bind(1, user_id).bind(2, folder);
    QStringList sheets;
    while (st.next())
        sheets.append(st.text(0));
    return sheets;
}

srv_Reply srv_Library::list_folders(srv_Request &r)
{
    return srv_Reply::ok(folder_list(r.user_id));
}

srv_Reply srv_Library::new_folder(srv_Request &r)
{
    const QString id = id_or_bad(r.text(QStringLiteral("local_id")).trimmed(), QStringLiteral("local_id"));
    // Asking for one of the fixed folders succeeds without a change; the values sent are not
    // looked at.
    if (is_fixed(id))
        return srv_Reply::ok(folder_list(r.user_id));
    const QString name = r.opt_text(QStringLiteral("name"));
    const QString icon = r.opt_text(QStringLiteral("icon"));
    QString parent = parent_or_bad(r.opt_text(QStringLiteral("primary_directory_local_id")).trimmed(),
                                   QStringLiteral("primary_directory_local_id"));
    // Without a history of its own, the folder takes the parent it was given.
    const QString history = parent_or_bad(r.opt_text(QStringLiteral("history_primary_directory_id"), parent).trimmed(),
                                          QStringLiteral("history_primary_directory_id"));
    const qint64 sort = r.opt_integer(QStringLiteral("sort"), 0);
    const qint64 sort_type = r.opt_integer(QStringLiteral("sort_type"), 0);
    // A folder that is its own parent would be a loop, so it is placed at the top level instead.
    if (parent == id)
        parent.clear();
    const qint64 now = m_ctx.now_ms();
    srv_Stmt st(m_ctx.db.handle(), "SELECT name, icon, parent, history_parent, sort, sort_type FROM folders "
                                   "WHERE user_id = ? AND local_id = ?");
    st.bind(1, r.user_id).bind(2, id);
    // The columns compared in the other branch follow the order of this SELECT.
    if (!st.next()) {
        m_ctx.db.run("INSERT INTO folders(user_id, local_id, name, icon, parent, history_parent, sort, sort_type, usn, "
                     "created, updated) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {r.user_id, id, name, icon, parent, history, sort, sort_type, m_ctx.next_usn(r.user_id), now, now});
    } else if (st.text(0) != name || st.text(1) != icon || st.text(2) != parent || st.text(3) != history ||
               st.int64(4) != sort || st.int64(5) != sort_type) {
        // A repeated creation takes the newer values; an identical one changes nothing.
        m_ctx.db.run("UPDATE folders SET name = ?, icon = ?, parent = ?, history_parent = ?, sort = ?, sort_type = ?, "
                     "usn = ?, updated = ? WHERE user_id = ? AND local_id = ?",
                     {name, icon, parent, history, sort, sort_type, m_ctx.next_usn(r.user_id), now, r.user_id, id});
    }
    return srv_Reply::ok(folder_list(r.user_id));
}

srv_Reply srv_Library::batch_folders(srv_Request &r)
{
    const QJsonArray arr = srv_Request::json_array_of(r.text(QStringLiteral("data")), QStringLiteral("data"));
    // Read every entry before changing anything: a bad entry refuses the batch.
    struct Change
    {
        QString id;
        // An unset optional means that the entry did not mention the member, and the stored value
        // then stays.
        std::optional<QString> name, icon, parent, history;
        std::optional<qint64> sort, sort_type, locked;
    };
    QList<Change> changes;
    for (const QJsonValue &v : arr) {
        const QJsonObject o = entry_object(v);
        Change c;
        c.id = id_or_bad(member_text(o, "local_id", true), QStringLiteral("local_id"));
        auto opt_text = [&](const char *key) -> std::optional<QString> {
            // Null counts as not mentioned. An empty text is a value of its own: as a parent it
            // moves the folder to the top level.
            if (!o.contains(QLatin1String(key)) || o.value(QLatin1String(key)).isNull())
                return std::nullopt;
            return member_text(o, key, true);
        };
        c.name = opt_text("name");
        c.icon = opt_text("icon");
        c.parent = opt_text("primary_directory_local_id");
        c.history = opt_text("history_primary_directory_id");
        // Called for its check alone; the value is already held in c.
        if (c.parent)
            parent_or_bad(*c.parent, QStringLiteral("primary_directory_local_id"));
        if (c.history)
            parent_or_bad(*c.history, QStringLiteral("history_primary_directory_id"));
        c.sort = member_int(o, "sort", false);
        c.sort_type = member_int(o, "sort_type", false);
        c.locked = member_int(o, "is_locked", false);
        changes.append(c);
    }
    const qint64 now = m_ctx.now_ms();
    for (const Change &c : changes) {
        srv_Stmt st(m_ctx.db.handle(), "SELECT name, icon, parent, history_parent, sort, sort_type, is_locked "
                                       "FROM folders WHERE user_id = ? AND local_id = ?");
        st.bind(1, r.user_id).bind(2, c.id);
        if (!st.next())
            continue; // deleted meanwhile: the complete list below tells the client
        QString name = st.text(0), icon = st.text(1), parent = st.text(2), history = st.text(3);
        qint64 sort = st.int64(4), sort_type = st.int64(5), locked = st.int64(6);
        // The three fixed folders keep their name, icon, parent, history and lock whatever the
        // entry says; sort and sort_type are applied to them below.
        const bool fixed = is_fixed(c.id);
        if (!fixed) {
            name = c.name.value_or(name);
            icon = c.icon.value_or(icon);
            history = c.history.value_or(history);
            // Any number other than 0 is stored as 1.
            locked = c.locked ? (*c.locked != 0) : locked;
            if (c.parent) {
                // A parent inside the folder's own subtree would make a loop: keep the old one.
                bool loop = false;
                // Climbs from the wanted parent towards the top level. If A holds B and A is to
                // move into B, the steps are B, then A, which is the folder itself: a loop.
                // Earlier entries of the batch are already stored, so their new parents count
                // here.
                QString p = *c.parent;
                // The limit ends the climb when stored parents already form a ring that does not
                // contain this folder.
                for (int depth = 0; !p.isEmpty() && depth < 10000; ++depth) {
                    if (p == c.id) {
                        loop = true;
                        break;
                    }
                    p = parent_of(r.user_id, p);
                }
                if (!loop)
                    parent = *c.parent;
            }
        }
        sort = c.sort.value_or(sort);
        sort_type = c.sort_type.value_or(sort_type);
        // The statement still stands on the row as it was read, so this compares old with new. An
        // entry that changes nothing draws no number and leaves the update time alone.
        if (name == st.text(0) && icon == st.text(1) && parent == st.text(2) && history == st.text(3) &&
            sort == st.int64(4) && sort_type == st.int64(5) && locked == st.int64(6))
            continue;
        m_ctx.db.run("UPDATE folders SET name = ?, icon = ?, parent = ?, history_parent = ?, sort = ?, sort_type = ?, "
                     "is_locked = ?, usn = ?, updated = ? WHERE user_id = ? AND local_id = ?",
                     {name, icon, parent, history, sort, sort_type, locked, m_ctx.next_usn(r.user_id), now, r.user_id,
                      c.id});
    }
    return srv_Reply::ok(folder_list(r.user_id));
}

srv_Reply srv_Library::delete_folders(srv_Request &r)
{
    const QStringList ids = id_list(r.text(QStringLiteral("local_id")));
    const qint64 now = m_ctx.now_ms();
    for (const QString &id : ids) {
        if (is_fixed(id))
            continue;
        // subtree() has gathered all folders before the first is deleted; looking for children
        // after their parent's row had gone would still work here, but mixing the two would change
        // the table while it is read. For an id without a folder the list is just that id, so
        // sheets that still name it are moved as well.
        for (const QString &folder : subtree(r.user_id, id)) {
            // Sheets another device put there meanwhile are not lost with the
            // folder: they move to the trash.
            for (const QString &sheet : live_sheets_in(r.user_id, folder))
                m_ctx.db.run("UPDATE sheets SET folder = '1', history_folder = ?, usn = ?, modified = ? "
                             "WHERE user_id = ? AND local_id = ?",
                             {folder, m_ctx.next_usn(r.user_id), now, r.user_id, sheet});
            m_ctx.db.run("DELETE FROM folders WHERE user_id = ? AND local_id = ?", {r.user_id, folder});
        }
    }
    return srv_Reply::ok(folder_list(r.user_id));
}

srv_Reply srv_Library::empty_trash(srv_Request &r)
{
    // Starts at the trash folder "1" and covers folders that were moved into it. Those folders are
    // deleted, while the trash itself stays.
    for (const QString &folder : subtree(r.user_id, QStringLiteral("1"))) {
        for (const QString &id : live_sheets_in(r.user_id, folder))
            if (auto s = load_sheet(r.user_id, id))
                tombstone(r.user_id, *s);
        if (folder != u"1")
            m_ctx.db.run("DELETE FROM folders WHERE user_id = ? AND local_id = ?", {r.user_id, folder});
    }
    return srv_Reply::ok(folder_list(r.user_id));
}

// ---- sheets -------------------------------------------------------------------

QJsonObject srv_Library::sheet_item(const Sheet &s) const
{
    // append_sheet_item writes the same members by hand for the listing, so a member added or
    // renamed here must be changed there too. Both "v" and "v2" carry the one v2 flag.
    return QJsonObject{
        {QStringLiteral("local_id"), s.local_id},
        {QStringLiteral("directory_local_id"), s.folder},
        {QStringLiteral("history_directory_local_id"), s.history_folder},
        {QStringLiteral("sort"), s.sort},
        {QStringLiteral("fav"), s.fav},
        {QStringLiteral("pin"), s.pin},
        {QStringLiteral("created_at"), srv_Context::wire_time(s.created)},
        {QStringLiteral("modified_at"), srv_Context::wire_time(s.modified)},
        {QStringLiteral("usn"), s.usn},
        {QStringLiteral("content_usn"), s.content_usn},
        {QStringLiteral("v"), s.v2 ? 1 : 0},
        {QStringLiteral("v2"), s.v2 ? 1 : 0},
    };
}

// Must produce the same object as sheet_item, including which values are texts and which are
// numbers: fav and pin are quoted, sort and the two versions are not.
void srv_Library::append_sheet_item(QByteArray &out, const Sheet &s) const
{
    // Keys are written without escaping, so they must be plain literals. first suppresses the
    // comma in front of the opening member.
    const auto member = [&out](const char *key, bool first = false) {
        if (!first)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
    };
    out += '{';
    member("local_id", true);
    srv_json_append_string(out, s.local_id);
    member("directory_local_id");
    srv_json_append_string(out, s.folder);
    member("history_directory_local_id");
    srv_json_append_string(out, s.history_folder);
    member("sort");
    out += QByteArray::number(s.sort);
    member("fav");
    srv_json_append_string(out, s.fav);
    member("pin");
    srv_json_append_string(out, s.pin);
    member("created_at");
    srv_json_append_string(out, srv_Context::wire_time(s.created));
    member("modified_at");
    srv_json_append_string(out, srv_Context::wire_time(s.modified));
    member("usn");
    out += QByteArray::number(s.usn);
    member("content_usn");
    out += QByteArray::number(s.content_usn);
    member("v");
    out += s.v2 ? '1' : '0';
    member("v2");
    out += s.v2 ? '1' : '0';
    out += '}';
}

namespace {

// The order is a contract: read_sheet takes columns by position, and list_sheets reads 0, 8, 9 and
// 10 directly. A new column belongs at the end, with a matching line in read_sheet.
const char *kSheetColumns = "local_id, folder, history_folder, sort, fav, pin, created, modified, usn, content_usn, "
                            "deleted, v2, first_usn";

srv_Library::Sheet read_sheet(const srv_Stmt &st)
{
    srv_Library::Sheet s;
    s.local_id = st.text(0);
    s.folder = st.text(1);
    s.history_folder = st.text(2);
    s.sort = st.int64(3);
    s.fav = st.text(4);
    s.pin = st.text(5);
    s.created = st.int64(6);
    s.modified = st.int64(7);
    s.usn = st.int64(8);
    s.content_usn = st.int64(9);
    s.deleted = st.int64(10) != 0;
    s.v2 = st.int64(11) != 0;
    s.first_usn = st.int64(12);
    return s;
}

} // namespace

// Also returns deleted sheets, because their versions and creation time are still needed; callers
// that want a live sheet must test deleted.
std::optional<srv_Library::Sheet> srv_Library::load_sheet(const QString &user_id, const QString &local_id)
{
    const QByteArray sql =
        QByteArray("SELECT ") + kSheetColumns + " FROM sheets WHERE user_id = ? AND local_id = ?";
    srv_Stmt st(m_ctx.db.handle(), sql.constData());
    st.bind(1, user_id).bind(2, local_id);
    if (!st.next())
        return std::nullopt;
    return read_sheet(st);
}

// Writes the complete row, so s must be loaded or filled in full beforehand: a member left at its
// default overwrites what was stored.
void srv_Library::save_sheet(const QString &user_id, const Sheet &s)
{
    m_ctx.db.run("INSERT OR REPLACE INTO sheets(user_id, local_id, folder, history_folder, sort, fav, pin, created, "
                 "modified, usn, content_usn, deleted, v2, first_usn) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {user_id, s.local_id, s.folder, s.history_folder, s.sort, s.fav, s.pin, s.created, s.modified, s.usn,
                  s.content_usn, s.deleted ? 1 : 0, s.v2 ? 1 : 0, s.first_usn});
}

// The md5 stored is that of the plain text, not of the container. The container may be empty, in
// which case sheet_object builds one when the sheet is first fetched there.
void srv_Library::save_content(const QString &user_id, const QString &local_id, const QString &text,
                               const QString &container)
{
    m_ctx.db.run("INSERT OR REPLACE INTO contents(user_id, local_id, text, md5, container) VALUES(?, ?, ?, ?, ?)",
                 {user_id, local_id, text, srv_Codec::md5_hex(text.toUtf8()), container});
}

// Gives nullopt for an unknown or deleted sheet, which the upload handlers' comparison keeps apart
// from a sheet whose text is empty.
std::optional<QString> srv_Library::sheet_text(const QString &user_id, const QString &local_id)
{
    const auto s = load_sheet(user_id, local_id);
    if (!s || s->deleted)
        return std::nullopt;
    return m_ctx.db.query_text("SELECT text FROM contents WHERE user_id = ? AND local_id = ?", {user_id, local_id});
}

void srv_Library::take_content(const QString &user_id, Sheet &s, qint64 modified, const QString &text,
                               const QString &container, bool with_metadata)
{
    // One number serves all versions set here. A creation that draws 41 has usn, first_usn and
    // content_usn at 41; a later text that draws 42 moves content_usn alone. new_sheet compares
    // content_usn with first_usn to see whether the text changed since creation. s is updated in
    // place, so the caller can answer from it.
    s.content_usn = m_ctx.next_usn(user_id);
    if (with_metadata)
        s.usn = s.first_usn = s.content_usn;
    s.modified = modified;
    s.v2 = true;
    save_sheet(user_id, s);
    save_content(user_id, s.local_id, text, container);
}

// Marks the sheet deleted under a new usn and removes its content. The row has to stay:
// list_sheets reports deletions from it, batch_sheets answers stale changes with it, and new_sheet
// takes the creation time from it when the id is used again.
void srv_Library::tombstone(const QString &user_id, Sheet &s)
{
    s.deleted = true;
    s.v2 = false;
    s.usn = m_ctx.next_usn(user_id);
    s.modified = m_ctx.now_ms();
    save_sheet(user_id, s);
    m_ctx.db.run("DELETE FROM contents WHERE user_id = ? AND local_id = ?", {user_id, s.local_id});
}

void srv_Library::put_sheet(const QString &user_id, const QString &local_id, const QString &folder,
                            const QString &text, const QString &container)
{
    Sheet s;
    s.local_id = local_id;
    s.folder = folder;
    s.history_folder = folder;
    s.created = m_ctx.now_ms();
    // The final argument marks this as a creation, so the sheet starts with its three version
    // numbers equal.
    take_content(user_id, s, s.created, text, container, true);
}

// Returns the plain text and repairs *zip_content in place, so the caller stores the container in
// the same form that was checked against zip_md5. A mismatch or an unreadable container is refused
// before anything is written.
QString srv_Library::open_content(const QString &user_id, QString *zip_content, const QString &zip_md5)
{
    // Base64 has no blanks: one here is a "+" that went through form decoding.
    zip_content->replace(u' ', u'+');
    if (zip_content->isEmpty())
        srv_bad_request(QStringLiteral("empty zip_content"));
    // The checksum covers the Base64 text and not the decoded bytes, which is why the blanks have
    // to be turned back into "+" first.
    if (srv_Codec::md5_hex(zip_content->toUtf8()) != zip_md5.trimmed().toLower())
        srv_bad_request(QStringLiteral("zip_md5 does not match zip_content"));
    const srv_Codec::Opened opened = srv_Codec::open_container(*zip_content, user_id, m_ctx.config.max_sheet);
    // Tested before ok so that an oversized sheet is answered with 413 and not with the general
    // 400.
    if (opened.too_big)
        throw srv_HttpError(413, QStringLiteral("sheet too big"));
    if (!opened.ok)
        srv_bad_request(opened.reason);
    return opened.text;
}

// Compares the versions the client holds with the stored ones and answers with two lists: sheets
// it lacks or holds in an older version, and sheets it holds that are deleted here. The client's
// list comes either compressed in zip_data or plain in data, and zip_data wins when both are
// present.
srv_Reply srv_Library::list_sheets(srv_Request &r)
{
    QByteArray json;
    if (r.has(QStringLiteral("zip_data"))) {
        const auto gz = srv_Codec::base64(r.text(QStringLiteral("zip_data")));
        bool too_big = false;
        // The limit bounds the unpacked size, since a small compressed body can expand to many
        // times its length. Invalid Base64 skips the unpacking and ends in the 400 below.
        const auto plain = gz ? srv_Codec::gunzip(*gz, 4 * m_ctx.config.max_body, &too_big) : std::nullopt;
        if (too_big)
            throw srv_HttpError(413, QStringLiteral("zip_data too big"));
        if (!plain)
            srv_bad_request(QStringLiteral("zip_data is not gzip in Base64"));
        json = *plain;
    } else {
        json = r.text(QStringLiteral("data")).toUtf8();
    }
    const KnownSheets known = read_sheet_list(json);
    // A client that holds nothing gets each live sheet, and no deletions, since it has no entry
    // for one to match.
    const bool full = known.isEmpty();
    // Written out directly: for ten thousand sheets, building the reply as
    // JSON objects costs several times what the rest of the request does.
    // Only the rows that go out are read whole.
    QByteArray article = "[", deleted = "[";
    const QByteArray sql = QByteArray("SELECT ") + kSheetColumns + " FROM sheets WHERE user_id = ?";
    srv_Stmt st(m_ctx.db.handle(), sql.constData());
    st.bind(1, r.user_id);
    while (st.next()) {
        // The table is keyed by UTF-8 bytes, so a row can be looked up without converting its id
        // to a QString.
        const auto it = known.constFind(st.text_bytes(0));
        if (st.int64(10) != 0) { // deleted
            // Tombstones of sheets the client does not list are left out; there is nothing for it
            // to remove.
            if (it != known.constEnd()) {
                // A size above 1 means something already follows the "[", so a comma is due.
                if (deleted.size() > 1)
                    deleted += ',';
                deleted += "{\"local_id\":";
                srv_json_append_string(deleted, st.text(0));
                deleted += '}';
            }
            continue;
        }
        // Either version being newer is enough. For a client at usn 10 and content_usn 8, a row at
        // 10 and 12 goes out because of its text, and a row at 10 and 8 does not.
        if (full || it == known.constEnd() || st.int64(8) > it->usn || st.int64(9) > it->content_usn) {
            if (article.size() > 1)
                article += ',';
            append_sheet_item(article, read_sheet(st));
        }
    }
    article += ']';
    deleted += ']';
    // Assembled by hand in the form srv_Reply::ok would give, so a change to the envelope has to
    // be repeated here.
    return srv_Reply::bytes("application/json", "{\"code\":200,\"msg\":\"success\",\"data\":{\"article\":" + article +
                                                    ",\"delete\":" + deleted + "}}");
}

srv_Reply srv_Library::get_sheet(srv_Request &r)
{
    // The tail is not checked as an id; it is bound as a parameter, so an odd one simply finds no
    // row.
    const auto s = load_sheet(r.user_id, r.tail);
    if (!s || s->deleted)
        return srv_Reply::envelope(404, QStringLiteral("no such sheet"));
    QJsonObject item = sheet_item(*s);
    const QString text =
        m_ctx.db.query_text("SELECT text FROM contents WHERE user_id = ? AND local_id = ?", {r.user_id, s->local_id});
    // Here zip_content is the gzipped text in Base64, while sheet_object sends the account's
    // container under the same name.
    item.insert(QStringLiteral("zip_content"), srv_Codec::gzip_base64(text));
    return srv_Reply::ok(item);
}

srv_Reply srv_Library::sheet_object(srv_Request &r)
{
    // "<user id>-<sheet guid>.json"; user ids hold no "-".
    QString name = r.tail;
    if (!name.endsWith(QLatin1String(".json")))
        return srv_Reply::http_error(404, QStringLiteral("no such object"));
    // Removes ".json", five characters.
    name.chop(5);
    // The first dash separates the two parts because a guid may hold dashes itself:
    // "u7-ab-12.json" gives the user u7 and the guid ab-12. A dash at position 0 would mean an
    // empty user id and is refused.
    const qsizetype dash = name.indexOf(u'-');
    if (dash <= 0)
        return srv_Reply::http_error(404, QStringLiteral("no such object"));
    // The object name carries an account of its own, which must be the one that signed in.
    if (name.left(dash) != r.user_id)
        return srv_Reply::http_error(403, QStringLiteral("not this account's sheet"));
    const QString guid = name.mid(dash + 1);
    auto s = load_sheet(r.user_id, guid);
    if (!s || s->deleted)
        return srv_Reply::envelope(404, QStringLiteral("no such sheet"));
    srv_Stmt st(m_ctx.db.handle(), "SELECT text, container FROM contents WHERE user_id = ? AND local_id = ?");
    st.bind(1, r.user_id).bind(2, guid);
    const bool has = st.next();
    const QString text = has ? st.text(0) : QString();
    QString container = has ? st.text(1) : QString();
    // Sheets saved without a container get one now. It is stored, so later requests return the
    // same bytes and therefore the same zip_md5.
    if (container.isEmpty()) {
        container = srv_Codec::make_container(text, r.user_id);
        if (container.isEmpty())
            throw srv_DbError("cannot build a container");
        save_content(r.user_id, guid, text, container);
    }
    QJsonObject item = sheet_item(*s);
    item.insert(QStringLiteral("zip_content"), container);
    item.insert(QStringLiteral("zip_md5"), srv_Codec::md5_hex(container.toUtf8()));
    // Unlike the other replies this one has no code and msg, just the data member.
    return srv_Reply::json(QJsonObject{{QStringLiteral("data"), item}});
}

srv_Reply srv_Library::batch_sheets(srv_Request &r)
{
    const QJsonArray arr = srv_Request::json_array_of(r.text(QStringLiteral("data")), QStringLiteral("data"));
    struct Change
    {
        QString id;
        // The metadata version the client's change is based on.
        qint64 usn;
        std::optional<QString> folder, history, fav, pin;
        std::optional<qint64> sort;
    };
    QList<Change> changes;
    for (const QJsonValue &v : arr) {
        const QJsonObject o = entry_object(v);
        Change c;
        c.id = id_or_bad(member_text(o, "local_id", true), QStringLiteral("local_id"));
        // The member is required, so the optional holds a value here.
        c.usn = *member_int(o, "usn", true);
        // A null folder turns into an empty text, which is ignored when the change is applied; a
        // null history clears the stored one.
        if (o.contains(QLatin1String("directory_local_id")))
            c.folder = parent_or_bad(member_text(o, "directory_local_id", false), QStringLiteral("directory_local_id"));
        if (o.contains(QLatin1String("history_directory_local_id")))
            c.history = parent_or_bad(member_text(o, "history_directory_local_id", false),
                                      QStringLiteral("history_directory_local_id"));
        if (o.contains(QLatin1String("fav")) && !o.value(QLatin1String("fav")).isNull())
            c.fav = flag_text(o.value(QLatin1String("fav")));
        if (o.contains(QLatin1String("pin")) && !o.value(QLatin1String("pin")).isNull())
            c.pin = flag_text(o.value(QLatin1String("pin")));
        c.sort = member_int(o, "sort", false);
        changes.append(c);
    }
    QJsonArray success, error;
    for (const Change &c : changes) {
        auto s = load_sheet(r.user_id, c.id);
        if (!s)
            continue; // unknown here: the client creates it anew
        // With the stored usn at 12, a change based on 10 is refused and one based on 12 is taken.
        // A sheet named twice in one batch with the same usn fails the second time, because the
        // first change has already raised it.
        if (s->deleted || c.usn < s->usn) {
            error.append(c.id); // the client fetches the server's sheet instead
            continue;
        }
        // An empty folder is not stored, so the sheet stays where it is; an empty history, by
        // contrast, is a valid value.
        if (c.folder && !c.folder->isEmpty())
            s->folder = *c.folder;
        if (c.history)
            s->history_folder = *c.history;
        s->fav = c.fav.value_or(s->fav);
        s->pin = c.pin.value_or(s->pin);
        s->sort = c.sort.value_or(s->sort);
        // Drawn even when the values are the same as before. content_usn stays untouched, so
        // moving or flagging a sheet does not make another device's text upload a conflict.
        s->usn = m_ctx.next_usn(r.user_id);
        save_sheet(r.user_id, *s);
        // Returns the new usn, which the client needs as the base of its next change.
        success.append(QJsonObject{{QStringLiteral("local_id"), s->local_id},
                                   {QStringLiteral("usn"), s->usn},
                                   {QStringLiteral("fav"), s->fav},
                                   {QStringLiteral("pin"), s->pin}});
    }
    return srv_Reply::ok(QJsonObject{{QStringLiteral("success_arr"), success}, {QStringLiteral("error_arr"), error}});
}

// Creates a sheet, revives a deleted one under the same id, or settles a repeated creation. The
// container is opened before the database is read, so bad content is refused in each of these
// cases.
srv_Reply srv_Library::new_sheet(srv_Request &r)
{
    const QString id = id_or_bad(r.text(QStringLiteral("local_id")).trimmed(), QStringLiteral("local_id"));
    QString zip = r.text(QStringLiteral("zip_content"));
    const QString text = open_content(r.user_id, &zip, r.text(QStringLiteral("zip_md5")));
    const QString folder = parent_or_bad(r.opt_text(QStringLiteral("directory_local_id"), QStringLiteral("0")).trimmed(),
                                         QStringLiteral("directory_local_id"));
    const QString history = parent_or_bad(r.opt_text(QStringLiteral("history_directory_local_id"), folder).trimmed(),
                                          QStringLiteral("history_directory_local_id"));
    const qint64 now = m_ctx.now_ms();
    // A missing or unreadable time falls back to the server's clock.
    const qint64 modified =
        srv_Context::parse_wire_time(r.opt_text(QStringLiteral("modified_at"))).value_or(now);

    auto existing = load_sheet(r.user_id, id);
    if (existing && !existing->deleted) {
        // A repeated creation: the same text answers the current versions.
        // A text edited since the first try is an upload based on the first
        // creation: taken while nobody changed the content since, else a
        // conflict (the client keeps its text as a conflict copy).
        if (sheet_text(r.user_id, id) == text)
            return srv_Reply::ok(sheet_item(*existing));
        // Equal numbers mean the text is still the one from the creation. At 41 and 41 the upload
        // is taken; at content_usn 44 and first_usn 41 somebody has edited it since, and the
        // client receives the server's item.
        if (existing->content_usn != existing->first_usn)
            return srv_Reply::envelope(400, QStringLiteral("the server holds newer content"), sheet_item(*existing));
        // Passing false leaves first_usn as it was, so another repeated creation with yet another
        // text will then count as a conflict.
        take_content(r.user_id, *existing, modified, text, zip, false);
        return srv_Reply::ok(sheet_item(*existing));
    }
    Sheet s;
    s.local_id = id;
    // A sheet needs a folder; an empty one in the request means the inbox, "0".
    s.folder = folder.isEmpty() ? QStringLiteral("0") : folder;
    s.history_folder = history;
    s.sort = r.opt_integer(QStringLiteral("sort"), 0);
    s.fav = r.has(QStringLiteral("fav")) ? flag_text(r.text(QStringLiteral("fav"))) : QStringLiteral("0");
    s.pin = r.has(QStringLiteral("pin")) ? flag_text(r.text(QStringLiteral("pin"))) : QStringLiteral("0");
    // A revived sheet keeps the creation time of its tombstone. A new one takes the client's time
    // of modification.
    s.created = existing ? existing->created : modified;
    take_content(r.user_id, s, modified, text, zip, true);
    return srv_Reply::ok(sheet_item(s));
}

srv_Reply srv_Library::update_sheet(srv_Request &r)
{
    const QJsonObject o = r.json_object();
    const QString id = id_or_bad(member_text(o, "local_id", true), QStringLiteral("local_id"));
    // The content version the client's edit started from.
    const qint64 base = *member_int(o, "content_usn", true);
    QString zip = member_text(o, "zip_content", true);
    const QString text = open_content(r.user_id, &zip, member_text(o, "zip_md5", true));
    const qint64 modified =
        srv_Context::parse_wire_time(member_text(o, "modified_at", false)).value_or(m_ctx.now_ms());
    // The folder is checked but not applied: an upload changes the text, and moving a sheet goes
    // through batch_sheets.
    parent_or_bad(member_text(o, "directory_local_id", false), QStringLiteral("directory_local_id"));

    auto s = load_sheet(r.user_id, id);
    if (s && !s->deleted) {
        // Compared before the versions on purpose of order: a client whose first reply was lost
        // repeats with the old base, and the same text must then succeed although content_usn has
        // moved on.
        if (sheet_text(r.user_id, id) == text)
            return srv_Reply::ok(sheet_item(*s)); // a retry, or both sides wrote the same
        // With the stored content_usn at 44, an edit based on 41 is refused along with the
        // server's item, and one based on 44 is taken.
        if (s->content_usn > base)
            return srv_Reply::envelope(400, QStringLiteral("the server holds newer content"), sheet_item(*s));
        // Only content_usn advances; usn stays, so metadata changes another device has pending are
        // not refused because of this text.
        take_content(r.user_id, *s, modified, text, zip, false);
        return srv_Reply::ok(sheet_item(*s));
    }
    // Unknown (its creation still on its way) or deleted elsewhere: the
    // client keeps the edit and tries again until a listing settles it.
    return srv_Reply::envelope(404, QStringLiteral("no such sheet"));
}

srv_Reply srv_Library::delete_sheets(srv_Request &r)
{
    // id_list checks all ids before the first sheet is touched. Unknown and already deleted sheets
    // are passed over, so a repeated request succeeds without drawing new numbers.
    for (const QString &id : id_list(r.text(QStringLiteral("local_id"))))
        if (auto s = load_sheet(r.user_id, id); s && !s->deleted)
            tombstone(r.user_id, *s);
    return srv_Reply::ok();
}
