// Bringing what the server reports into the library: sheet lists, single
// downloaded sheets, upload replies, conflict copies and the folder list.
// Every merge runs as one transaction, so a crash or a failed statement never
// leaves half a merge behind.
#include "platform/wm_localized.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "store/wm_db_sync_values.h"
#include "store/wm_guid.h"
#include "store/wm_md5.h"
#include "store/wm_string_utils.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSysInfo>

using namespace wm_db_sync;

namespace {

const QString kLocalId = QStringLiteral("local_id");

// One server sheet entry, read by the rules every merge shares.
struct SheetEntry
{
    QString guid;
    QString folder;
    QString original_folder;
    qint64 create_time = 0;
    qint64 update_time = 0;
    qint64 rank = 0;
    qint64 usn = 0;
    qint64 content_usn = 0;
    qint64 get_api_ver = 1;
};

// The route to fetch the content with: v2 = 1 means the server keeps it as
// an object of its own.
qint64 api_ver_of(qint64 v2)
{
    return v2 == 1 ? 2 : 1;
}

// nullopt for a malformed entry: a number field no signed 64-bit integer
// holds. Such an entry changes nothing.
std::optional<SheetEntry> read_entry(const QVariantMap &e)
{
    SheetEntry s;
    s.guid = text_of(e.value(kLocalId));
    s.folder = text_of(e.value(QStringLiteral("directory_local_id")));
    s.original_folder = text_of(e.value(QStringLiteral("history_directory_local_id")));
    s.create_time = time_of(e.value(QStringLiteral("created_at")));
    const QString modified = text_of(e.value(QStringLiteral("modified_at")));
    s.update_time = modified.isEmpty() ? s.create_time : wm_DBCore::ms_from_server_time(modified);
    qint64 v2 = 0;
    if (!read_numbers(e, {{"sort", &s.rank}, {"usn", &s.usn}, {"content_usn", &s.content_usn}, {"v2", &v2}}))
        return std::nullopt;
    s.get_api_ver = api_ver_of(v2);
    return s;
}

// The sync state of a local row.
struct SheetRow
{
    qint64 version = 0;
    qint64 version_content = 0;
    qint64 need_sync = 0;
    qint64 need_sync_content = 0;
    QString fav;
    QString pin;
};

// version, version_content, need_sync, need_sync_content, fav, pin.
SheetRow row_of(const QStringList &r)
{
    SheetRow row;
    row.version = int_of_text(r.value(0));
    row.version_content = int_of_text(r.value(1));
    row.need_sync = int_of_text(r.value(2));
    row.need_sync_content = int_of_text(r.value(3));
    row.fav = r.value(4);
    row.pin = r.value(5);
    return row;
}

// The rows a query gives for many guids, its "%1" standing for their
// placeholders, a chunk of guids a statement (SQLite takes at most 999
// values a statement).
wm_Rows rows_of_guids(wm_DBTxn &txn, const QString &select, const QStringList &guids)
{
    wm_Rows out;
    constexpr qsizetype k_chunk = 900;
    for (qsizetype i = 0; i < guids.size(); i += k_chunk) {
        const QStringList part = guids.mid(i, k_chunk);
        const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(part.size() - 1);
        out += txn.query_sql(select.arg(marks), QVariantList(part.cbegin(), part.cend()));
    }
    return out;
}

std::optional<SheetRow> read_row(wm_DBTxn &txn, const QString &guid)
{
    auto rows = txn.query_sql(
        QStringLiteral("SELECT version, version_content, need_sync, need_sync_content, fav, pin FROM sheets "
                       "where guid = ?"),
        {guid});
    if (rows.isEmpty())
        return std::nullopt;
    return row_of(rows.first());
}

// The local rows of a listing, read a chunk of guids a statement: a look-up
// per listed sheet was most of a large library's listing merge. A sheet the
// listing names twice is read again on its second turn, so it sees what its
// first one wrote.
class ListedRows
{
public:
    ListedRows(wm_DBTxn &txn, const QStringList &guids) : m_txn(txn)
    {
        for (const QStringList &r : rows_of_guids(txn,
                                                  QStringLiteral("SELECT guid, version, version_content, need_sync, "
                                                                 "need_sync_content, fav, pin FROM sheets "
                                                                 "where guid IN (%1)"),
                                                  guids))
            m_rows.insert(r.value(0), row_of(r.mid(1)));
    }

    // The row as it stands at this entry's turn.
    std::optional<SheetRow> take(const QString &guid)
    {
        if (m_taken.contains(guid))
            return read_row(m_txn, guid);
        m_taken.insert(guid);
        const auto it = m_rows.constFind(guid);
        if (it == m_rows.cend())
            return std::nullopt;
        return *it;
    }

private:
    wm_DBTxn &m_txn;
    QHash<QString, SheetRow> m_rows;
    QSet<QString> m_taken;
};

bool has_unsent_content(const SheetRow &row)
{
    return row.need_sync_content == 1 || row.need_sync_content == 4;
}

// The info key that links a sheet re-created by a conflict to the copy that
// holds the local side, so further saves of the same edit land in that copy.
QString conflict_link_key(const QString &guid)
{
    return QStringLiteral("conflict_copy_") + guid;
}

void forget_conflict_link(wm_DBTxn &txn, const QString &guid)
{
    txn.query_sql(QStringLiteral("DELETE FROM info WHERE key = ?"), {conflict_link_key(guid)});
}

QString conflict_header(qint64 time_ms)
{
    QLocale locale = QLocale::system();
    QDateTime when = QDateTime::fromMSecsSinceEpoch(time_ms);
    // Qt has no medium date style: an abbreviated month name stands in for it.
    QString time_text = locale.toString(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
                        locale.toString(when.time(), QLocale::ShortFormat);
    QString device = QSysInfo::machineHostName();
    if (device.isEmpty())
        device = wm_localized(QStringLiteral("my_mac"));
    QString comment = wm_localized(QStringLiteral("conflict_comment"));
    comment.replace(QStringLiteral("#time"), time_text);
    comment.replace(QStringLiteral("#device"), device);
    return QStringLiteral("%% ") + comment;
}

QString copy_text(const QString &header, const QString &body)
{
    return header + QStringLiteral("\n\n") + body;
}

// A save of the same edit after its conflict copy was made: while the sheet
// still waits for the server's content, the copy takes the text. Answers the
// copy's guid, or "" when this is a new conflict.
QString continue_conflict(wm_DBTxn &txn, const QString &guid, const QString &content)
{
    auto link =
        txn.query_sql(QStringLiteral("SELECT value FROM info where key = ?"), {conflict_link_key(guid)});
    if (link.isEmpty())
        return QString();
    const QString value = link.first().value(0);
    const qsizetype cut = value.indexOf(QLatin1Char('\n'));
    if (cut <= 0)
        return QString();
    const QString copy = value.left(cut);
    const QString header = value.mid(cut + 1);
    auto waiting = txn.query_sql(
        QStringLiteral(
            "SELECT guid FROM sheets where guid = ? and need_sync >= 0 and need_sync_content = 2 and "
            "content IS NULL"),
        {guid});
    if (waiting.isEmpty())
        return QString();
    auto copy_rows = txn.query_sql(
        QStringLiteral("SELECT need_sync FROM sheets where guid = ? and need_sync >= 0"), {copy});
    if (copy_rows.isEmpty())
        return QString();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Same marks as any save: a copy the server does not know yet stays new.
    const int content_state = int_of_text(copy_rows.first().value(0)) == 2 ? 0 : 1;
    txn.query_sql(QStringLiteral(
                      "UPDATE sheets set content = ?, update_time = ?, need_sync_content = ? where guid = ?"),
                  {copy_text(header, content), now, content_state, copy});
    return copy;
}

} // namespace

// ---------------------------------------------------------------- conflict copy

QString wm_DBSync::process_conflict_for(const QString &guid, const std::optional<QString> &content)
{
    QString copy;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        copy = process_conflict_in(txn, guid, content);
        return true;
    });
    return committed ? copy : QString("");
}

QString wm_DBSync::process_conflict_in(wm_DBTxn &txn, const QString &guid,
                                       const std::optional<QString> &content)
{
    if (content) {
        QString copy = continue_conflict(txn, guid, *content);
        if (!copy.isEmpty())
            return copy;
    }
    auto rows = txn.query_sql(
        QStringLiteral("SELECT content, folder, original_folder, create_time, update_time, rank, "
                       "original_rank FROM sheets where guid = ?"),
        {guid});
    if (rows.isEmpty())
        return QString("");
    const QStringList &r = rows.first();
    const QString folder = r.value(1);
    const qint64 rank = int_of_text(r.value(5));
    const QString copy = wm_GUID::create_guid().toUpper();
    const qint64 when = content ? QDateTime::currentMSecsSinceEpoch() : int_of_text(r.value(4));
    const QString header = conflict_header(when);
    const QString body = content ? *content : r.value(0);

    // Room for the copy right after the sheet. Rows the user deleted keep
    // their deleted state: marking them changed would bring them back.
    txn.query_sql(
        QStringLiteral("UPDATE sheets set rank = rank + 1, need_sync = 1 WHERE folder = ? and rank >= ? "
                       "and need_sync <> 2 and need_sync >= 0"),
        {folder, rank});
    txn.query_sql(QStringLiteral("UPDATE sheets set rank = rank + 1 WHERE folder = ? and rank >= ? "
                                 "and (need_sync = 2 or need_sync < 0)"),
                  {folder, rank});
    txn.query_sql(
        QStringLiteral("UPDATE sheets set guid = ?, need_sync_content = 0, content = ?, need_sync = 2, "
                       "version = 0, version_content = 0, rank = ? where guid = ?"),
        {copy, copy_text(header, body), rank + 1, guid});
    txn.query_sql(
        QStringLiteral("INSERT INTO sheets (guid, folder, original_folder, rank, original_rank, create_time, "
                       "update_time, need_sync, version, need_sync_content, version_content) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 2, 0)"),
        {guid, folder, r.value(2), rank, int_of_text(r.value(6)), int_of_text(r.value(3)), when});
    txn.query_sql(
        QStringLiteral(
            "INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync) "
            "SELECT lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-' || '4' || "
            "substr(hex(randomblob(2)), 2) || '-' || substr('89AB', abs(random()) % 4 + 1, 1) || "
            "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))), ?, content, word_count, "
            "update_time, need_sync FROM sheets_history WHERE sheet_guid = ?"),
        {copy, guid});
    txn.query_sql(QStringLiteral("INSERT OR REPLACE INTO info (key, value) VALUES (?, ?)"),
                  {conflict_link_key(guid), copy + QLatin1Char('\n') + header});
    return copy;
}

// ---------------------------------------------------------------- sheet lists

bool wm_DBSync::sync_sheets(const QVariantList &sheets, const QVariantList &deleted_sheets)
{
    // The entries are read before the transaction: the store's queue need
    // not wait for their times to be parsed.
    struct Listed
    {
        QVariantMap entry;
        SheetEntry e;
    };
    QList<Listed> entries;
    entries.reserve(sheets.size());
    for (const QVariant &v : sheets) {
        QVariantMap entry = v.toMap();
        auto read = read_entry(entry);
        if (read && !read->guid.isEmpty())
            entries.append({std::move(entry), std::move(*read)});
    }
    bool changed = false;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        changed = !deleted_sheets.isEmpty();
        for (const QVariant &v : deleted_sheets) {
            const QString guid = text_of(v.toMap().value(kLocalId));
            if (guid.isEmpty())
                continue;
            // Edits the server never saw outlive the deletion as a new sheet.
            auto row = read_row(txn, guid);
            if (row && row->need_sync >= 0 && has_unsent_content(*row))
                process_conflict_in(txn, guid, std::nullopt);
            txn.query_sql(QStringLiteral("DELETE FROM sheets_history WHERE sheet_guid = ?"), {guid});
            txn.query_sql(QStringLiteral("DELETE FROM sheets where guid = ?"), {guid});
            forget_conflict_link(txn, guid);
        }
        QStringList guids;
        guids.reserve(entries.size());
        for (const Listed &l : entries)
            guids.append(l.e.guid);
        ListedRows rows(txn, guids);
        for (const Listed &l : entries) {
            const QVariantMap &entry = l.entry;
            const SheetEntry &e = l.e;
            auto row = rows.take(e.guid);
            if (!row) {
                txn.query_sql(
                    QStringLiteral(
                        "INSERT INTO sheets (guid, folder, original_folder, rank, create_time, update_time, "
                        "version, pos, need_sync, need_sync_content, version_content, get_api_ver, fav, "
                        "pin) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 2, ?, ?, ?, ?)"),
                    {e.guid, e.folder, e.original_folder, e.rank, e.create_time, e.update_time, e.usn,
                     e.content_usn, e.get_api_ver,
                     flag_field(entry, QStringLiteral("fav")).value_or(QString("")),
                     flag_field(entry, QStringLiteral("pin")).value_or(QStringLiteral("0"))});
                changed = true;
                continue;
            }
            if (row->need_sync < 0)
                continue;
            if (take_server_flags(txn, e.guid, entry, row->fav, row->pin, row->need_sync))
                changed = true;
            bool mark_content = false;
            if (e.content_usn > row->version_content && row->need_sync != 2) {
                if (has_unsent_content(*row))
                    process_conflict_in(txn, e.guid, std::nullopt);
                else
                    mark_content = true;
                changed = true;
            }
            if (e.usn > row->version && row->need_sync != 1) {
                txn.query_sql(QStringLiteral("UPDATE sheets set folder = ?, original_folder = ?, rank = ?, "
                                             "create_time = ?, update_time = ?, version = ?, need_sync = 0, "
                                             "get_api_ver = ? where guid = ?"),
                              {e.folder, e.original_folder, e.rank, e.create_time, e.update_time, e.usn,
                               e.get_api_ver, e.guid});
                changed = true;
            }
            if (mark_content)
                txn.query_sql(QStringLiteral("UPDATE sheets set version_content = ?, need_sync_content = 2, "
                                             "get_api_ver = ? where guid = ?"),
                              {e.content_usn, e.get_api_ver, e.guid});
        }
        return true;
    });
    return committed && changed;
}

bool wm_DBSync::sync_sheets_for_fullcheck(const QVariantList &sheets, const QVariantList &deleted_sheets)
{
    Q_UNUSED(deleted_sheets);
    bool changed = false;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        changed = false;
        QList<QVariantMap> entries;
        QStringList guids;
        for (const QVariant &v : sheets) {
            QVariantMap entry = v.toMap();
            const QString guid = text_of(entry.value(kLocalId));
            if (guid.isEmpty() || wm_DBSheets::guide_sheet_guids().contains(guid))
                continue;
            guids.append(guid);
            entries.append(std::move(entry));
        }
        ListedRows rows(txn, guids);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QVariantMap &entry = entries.at(i);
            const QString &guid = guids.at(i);
            auto row = rows.take(guid);
            if (!row || row->need_sync < 0)
                continue;
            qint64 content_usn = 0, v2 = 0;
            if (!read_numbers(entry, {{"content_usn", &content_usn}, {"v2", &v2}}))
                continue; // malformed: changes nothing
            const qint64 api_ver = api_ver_of(v2);
            if (take_server_flags(txn, guid, entry, row->fav, row->pin, row->need_sync, api_ver))
                changed = true;
            if (content_usn > row->version_content && row->need_sync != 2 && row->need_sync != 3 &&
                (row->need_sync_content == 0 || row->need_sync_content == 2)) {
                txn.query_sql(QStringLiteral("UPDATE sheets set version_content = ?, need_sync_content = 2, "
                                             "get_api_ver = ? where guid = ?"),
                              {content_usn, api_ver, guid});
                changed = true;
            }
        }
        return true;
    });
    return committed && changed;
}

namespace {

// One downloaded sheet merged inside the caller's transaction; answers
// whether the row changed.
bool sync_sheet_in(wm_DBTxn &txn, const QVariantMap &sheet)
{
    const auto read = read_entry(sheet);
    if (!read || read->guid.isEmpty())
        return false;
    const SheetEntry &e = *read;
    const QString content =
        wm_StringUtils::remove_zero_width_char(text_of(sheet.value(QStringLiteral("content"))));
    auto row = read_row(txn, e.guid);
    if (!row) {
        // Version 0: the next incremental list brings folder, rank and times.
        txn.query_sql(
            QStringLiteral(
                "INSERT INTO sheets (guid, folder, original_folder, rank, create_time, update_time, "
                "version, content, pos, need_sync, need_sync_content, version_content, fav, pin) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?)"),
            {e.guid, QString(""), QString(""), 0, 0, e.update_time, 0, content, e.content_usn,
             flag_field(sheet, QStringLiteral("fav")).value_or(QString("")),
             flag_field(sheet, QStringLiteral("pin")).value_or(QStringLiteral("0"))});
        return true;
    }
    // The download answers a re-download mark whatever else happens, or the
    // sync cycle would fetch this sheet forever and never ask for the list.
    // Version 0 (not the reply's usn) lets the next incremental list bring
    // the server's folder, rank and times.
    if (row->version < 0)
        txn.query_sql(QStringLiteral("UPDATE sheets set version = 0 where guid = ? and version < 0"),
                      {e.guid});
    if (row->need_sync < 0)
        return false;
    bool changed = take_server_flags(txn, e.guid, sheet, row->fav, row->pin, row->need_sync);
    bool store_content = false;
    if (e.content_usn > row->version_content) {
        if (row->need_sync == 2 || row->need_sync == 3) {
            txn.query_sql(
                QStringLiteral("UPDATE sheets set version_content = ?, need_sync = 0 where guid = ?"),
                {e.content_usn, e.guid});
            changed = true;
        } else if (has_unsent_content(*row)) {
            wm_DBSync::process_conflict_in(txn, e.guid, std::nullopt);
            changed = true;
        } else {
            store_content = true;
        }
    } else if (row->need_sync_content == 2) {
        store_content = true;
    }
    if (store_content) {
        txn.query_sql(QStringLiteral("UPDATE sheets set update_time = ?, content = ?, need_sync = 0, "
                                     "need_sync_content = 0, version_content = ? where guid = ?"),
                      {e.update_time, content, e.content_usn, e.guid});
        forget_conflict_link(txn, e.guid);
        changed = true;
    }
    return changed;
}

} // namespace

bool wm_DBSync::sync_sheet(const QVariantMap &sheet)
{
    const QList<bool> changed = sync_sheet_contents({sheet});
    return !changed.isEmpty() && changed.first();
}

QList<bool> wm_DBSync::sync_sheet_contents(const QList<QVariantMap> &sheets)
{
    QList<bool> changed;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        changed.clear();
        for (const QVariantMap &sheet : sheets)
            changed.append(sync_sheet_in(txn, sheet));
        return true;
    });
    return committed ? changed : QList<bool>(sheets.size(), false);
}

namespace {

// The live rows of guids as the list reads them, by guid.
QHash<QString, wm_SheetRecord> live_sheets_in(wm_DBTxn &txn, const QStringList &guids)
{
    QHash<QString, wm_SheetRecord> out;
    for (const QStringList &r :
         rows_of_guids(txn,
                       QStringLiteral("SELECT ") + wm_DBSheets::sheet_columns() +
                           QStringLiteral(" FROM sheets where guid IN (%1) and need_sync >= 0"),
                       guids))
        out.insert(r.value(0), wm_DBSheets::sheet_from_row(r));
    return out;
}

} // namespace

QList<wm_DBSync::MergedSheet> wm_DBSync::merge_downloaded_sheets(const QList<QVariantMap> &sheets)
{
    QList<MergedSheet> merged;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        merged.clear();
        QStringList guids;
        guids.reserve(sheets.size());
        for (const QVariantMap &sheet : sheets)
            guids.append(text_of(sheet.value(kLocalId)));
        const QHash<QString, wm_SheetRecord> before = live_sheets_in(txn, guids);
        QStringList changed;
        for (qsizetype i = 0; i < sheets.size(); ++i)
            if (sync_sheet_in(txn, sheets.at(i)))
                changed.append(guids.at(i));
        const QHash<QString, wm_SheetRecord> after = live_sheets_in(txn, changed);
        for (const QString &guid : changed) {
            MergedSheet m;
            m.guid = guid;
            if (auto it = before.constFind(guid); it != before.cend())
                m.before = *it;
            if (auto it = after.constFind(guid); it != after.cend())
                m.after = *it;
            merged.append(std::move(m));
        }
        return true;
    });
    return committed ? merged : QList<MergedSheet>();
}

bool wm_DBSync::sync_sheet_content(const QVariantMap &reply, const QString &synced_md5, bool *need_refresh)
{
    if (need_refresh)
        *need_refresh = false;
    bool refresh = false;
    bool newer = false;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        refresh = false;
        newer = false;
        const QString guid = text_of(reply.value(kLocalId));
        auto rows = txn.query_sql(
            QStringLiteral("SELECT need_sync_content, version_content, content, fav, need_sync, "
                           "pin FROM sheets where guid = ?"),
            {guid});
        if (guid.isEmpty() || rows.isEmpty())
            return true;
        const QStringList &r = rows.first();
        qint64 content_usn = 0, usn = 0;
        if (!read_numbers(reply, {{"content_usn", &content_usn}, {"usn", &usn}}))
            return true; // malformed: changes nothing
        // Text typed while the upload was out stays marked for the next one.
        if (wm_MD5::md5(r.value(2)) == synced_md5)
            txn.query_sql(
                QStringLiteral("UPDATE sheets set version_content = ?, version = ?, need_sync_content = 0 "
                               "where guid = ?"),
                {content_usn, usn, guid});
        else
            txn.query_sql(QStringLiteral("UPDATE sheets set version_content = ?, version = ? where guid = ?"),
                          {content_usn, usn, guid});
        refresh = take_server_flags(txn, guid, reply, r.value(3), r.value(5), int_of_text(r.value(4)));
        newer = int_of_text(r.value(1)) != content_usn;
        return true;
    });
    if (need_refresh)
        *need_refresh = committed && refresh;
    return committed && newer;
}

// ---------------------------------------------------------------- folder list

namespace {

struct FolderItem
{
    QString guid;
    QString parent;
    QString original_parent;
    QString title;
    QString icon;
    qint64 sort_type = 0;
    qint64 rank = 0;
    qint64 create_time = 0;
    qint64 update_time = 0;
    qint64 usn = 0;
    qint64 locked = 0;
    int can_delete = 1;
};

// nullopt for a malformed entry (a number field out of range): the group
// stays as it is.
std::optional<FolderItem> read_folder(const QVariantMap &m)
{
    FolderItem f;
    f.guid = text_of(m.value(kLocalId));
    f.parent = text_of(m.value(QStringLiteral("primary_directory_local_id")));
    f.original_parent = text_of(m.value(QStringLiteral("history_primary_directory_id")));
    f.title = text_of(m.value(QStringLiteral("name")));
    f.icon = text_of(m.value(QStringLiteral("icon")));
    f.create_time = time_of(m.value(QStringLiteral("created_at")));
    f.update_time = time_of(m.value(QStringLiteral("updated_at")));
    const auto locked = checked_int_of_text(text_of(m.value(QStringLiteral("is_locked"))));
    if (!locked || !read_numbers(m, {{"sort_type", &f.sort_type}, {"sort", &f.rank}, {"usn", &f.usn}}))
        return std::nullopt;
    f.locked = *locked;
    f.can_delete = (f.guid == QLatin1String("0") || f.guid == QLatin1String("1")) ? 0 : 1;
    return f;
}

bool is_fixed_group(const QString &guid)
{
    return guid == QLatin1String("0") || guid == QLatin1String("1") || guid == QLatin1String("2");
}

void take_whole_folder(wm_DBTxn &txn, const FolderItem &f)
{
    txn.query_sql(
        QStringLiteral("UPDATE groups set parent_folder = ?, original_parent = ?, title = ?, sort_type = ?, "
                       "rank = ?, can_delete = ?, create_time = ?, update_time = ?, icon = ?, need_sync = 0, "
                       "usn = ?, locked = ? where guid = ?"),
        {f.parent, f.original_parent, f.title, f.sort_type, f.rank, f.can_delete, f.create_time,
         f.update_time, f.icon, f.usn, f.locked, f.guid});
}

} // namespace

bool wm_DBSync::sync_groups(const QVariantList &groups, const std::optional<QVariantList> &sent_groups)
{
    struct Sent
    {
        QString name;
        QString icon;
        QString parent;
    };
    QHash<QString, Sent> sent;
    if (sent_groups) {
        for (const QVariant &v : *sent_groups) {
            const QVariantMap m = v.toMap();
            const QString id = text_of(m.value(kLocalId));
            if (id.isEmpty() || is_fixed_group(id))
                continue;
            sent.insert(id, Sent{text_of(m.value(QStringLiteral("name"))),
                                 text_of(m.value(QStringLiteral("icon"))),
                                 text_of(m.value(QStringLiteral("primary_directory_local_id")))});
        }
    }
    // The entries are read before the transaction: reading their times is
    // most of the work, and the store's queue need not wait for it.
    struct Entry
    {
        QString id;                      // "" for an entry without one
        std::optional<FolderItem> item;  // nullopt for a malformed entry
    };
    QList<Entry> entries;
    entries.reserve(groups.size());
    for (const QVariant &v : groups) {
        const QVariantMap m = v.toMap();
        const QVariant id = m.value(kLocalId);
        if (!id.isValid() || id.isNull())
            continue;
        entries.append({text_of(id), read_folder(m)});
    }
    bool changed = false;
    const bool committed = run_transaction([&](wm_DBTxn &txn) {
        changed = false;
        QSet<QString> seen;
        // Every group in one read (a lookup per listed group costs most of a
        // large tree's merge); each write below keeps its row here current,
        // for a group the list names twice.
        QHash<QString, QStringList> local;
        for (QStringList &row :
             txn.query_sql(QStringLiteral("SELECT guid, parent_folder, original_parent, title, sort_type, rank, "
                                          "create_time, update_time, icon, usn, need_sync, locked FROM groups"))) {
            const QString guid = row.takeFirst();
            local.insert(guid, std::move(row));
        }
        auto taken = [&](const FolderItem &f, qint64 need_sync) {
            local.insert(f.guid, {f.parent, f.original_parent, f.title, QString::number(f.sort_type),
                                  QString::number(f.rank), QString::number(f.create_time),
                                  QString::number(f.update_time), f.icon, QString::number(f.usn),
                                  QString::number(need_sync), QString::number(f.locked)});
        };
        for (const Entry &e : entries) {
            seen.insert(e.id); // a malformed entry still lists its group: it stays
            if (!e.item)
                continue;
            const FolderItem &f = *e.item;
            const auto found = local.find(f.guid);
            if (found == local.end()) {
                txn.query_sql(
                    QStringLiteral("INSERT INTO groups (guid, parent_folder, original_parent, title, "
                                   "sort_type, rank, can_delete, create_time, update_time, expanded, "
                                   "selected, icon, need_sync, usn, locked) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, 0, ?, ?)"),
                    {f.guid, f.parent, f.original_parent, f.title, f.sort_type, f.rank, f.can_delete,
                     f.create_time, f.update_time, f.icon, f.usn, f.locked});
                taken(f, 0);
                changed = true;
                continue;
            }
            QStringList &r = *found;
            const qint64 need_sync = int_of_text(r.value(9));
            if (need_sync < 0)
                continue;
            if (need_sync == 1 || need_sync == 2) {
                if (!sent_groups)
                    continue; // the local edit stays pending
                auto it = sent.constFind(f.guid);
                if (it == sent.constEnd()) {
                    txn.query_sql(QStringLiteral("UPDATE groups set sort_type = ?, need_sync = 0, usn = ?, "
                                                 "locked = ? where guid = ?"),
                                  {f.sort_type, f.usn, f.locked, f.guid});
                    r[3] = QString::number(f.sort_type);
                    r[8] = QString::number(f.usn);
                    r[9] = QStringLiteral("0");
                    r[10] = QString::number(f.locked);
                    changed = true;
                } else if (r.value(2) == it->name && r.value(7) == it->icon && r.value(0) == it->parent) {
                    take_whole_folder(txn, f);
                    taken(f, 0);
                    changed = true;
                } else if (need_sync == 2) {
                    // Edited again while being created: the newer values go out
                    // with the next update batch.
                    txn.query_sql(QStringLiteral("UPDATE groups set need_sync = 1, usn = ? where guid = ?"),
                                  {f.usn, f.guid});
                    r[8] = QString::number(f.usn);
                    r[9] = QStringLiteral("1");
                    changed = true;
                }
                continue;
            }
            // The server counts every change up: an entry older than the
            // stored row comes from a listing asked for before a change this
            // device already took (a lock's own answer overtaking the
            // periodic listing), and would undo it.
            if (f.usn < int_of_text(r.value(8)))
                continue;
            const bool same = r.value(0) == f.parent && r.value(1) == f.original_parent &&
                              r.value(2) == f.title && int_of_text(r.value(3)) == f.sort_type &&
                              int_of_text(r.value(4)) == f.rank && int_of_text(r.value(5)) == f.create_time &&
                              int_of_text(r.value(6)) == f.update_time && r.value(7) == f.icon &&
                              int_of_text(r.value(8)) == f.usn && int_of_text(r.value(10)) == f.locked;
            if (!same) {
                take_whole_folder(txn, f);
                taken(f, 0);
                changed = true;
            }
        }
        // Groups the server no longer lists go, except those never uploaded and
        // the inbox, trash and guide, which every library must keep.
        auto rows =
            txn.query_sql(QStringLiteral("SELECT guid FROM groups where need_sync <= 1 and guid <> '0' and "
                                         "guid <> '1' and guid <> '2'"));
        for (const auto &row : rows) {
            const QString guid = row.value(0);
            if (seen.contains(guid))
                continue;
            txn.query_sql(QStringLiteral("DELETE FROM groups WHERE guid = ?"), {guid});
            changed = true;
        }
        return true;
    });
    return committed && changed;
}
