// External folders (folders on disk shown in the tree), the AI chat of each
// sheet, and the history list with the rule that decides when a save keeps
// the replaced content as a version.
#include "store/wm_db.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_sheet_history.h"
#include "store/wm_string_utils.h"

#include <QDateTime>

namespace {

// A folder is below another when its key begins with the other's key. Linux
// paths are case-sensitive and may hold "%" or "_", so this is a plain prefix
// test on bound values, never LIKE.
const QString kUnderKey = QStringLiteral("substr(folder_key, 1, length(?)) = ?");

// A root is a row whose key has no other row's key as a prefix. With "/a/", "/a/b/" and "/c/"
// stored, "/a/" and "/c/" come back, while "/a/b/" is dropped because its first three characters
// equal "/a/". The inequality is needed because a key is also a prefix of itself. The column order
// matters: folder_from_row reads by position, and the bookmark sits last at index 6.
const QString kRootsQuery =
    QStringLiteral("SELECT folder_key, sort_type, rank, expanded, selected, sel_file, bookmark FROM external_folders "
                   "AS f WHERE NOT EXISTS (SELECT 1 FROM external_folders AS parent WHERE "
                   "substr(f.folder_key, 1, length(parent.folder_key)) = parent.folder_key AND "
                   "f.folder_key <> parent.folder_key) order by rank");

// Stands before the path in sel_file values that update_external_folder_path rewrites, so
// comparing and rebuilding such a value must include it.
const QString kExtPrefix = QStringLiteral("ext:");

// Reverses the Base64 text that new_external_folder stores. Missing and damaged text both give an
// empty array, so a caller cannot tell the two apart.
QByteArray bookmark_from_text(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    // The abort option makes an illegal character fail the whole decode. The result then tests
    // false and the partly decoded bytes are dropped instead of being passed on as a bookmark.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// Reads the six leading columns shared by kRootsQuery and the sub-folder select in
// load_external_folders; change both selects together with these indexes. The bookmark is a
// parameter because the sub-folder select does not fetch one.
wm_ExternalFolderRecord folder_from_row(const QStringList &row, bool root, const QByteArray &bookmark)
{
    wm_ExternalFolderRecord folder;
    folder.key = row.value(0);
    folder.cur_sheet = row.value(5);
    folder.sort_type = wm_DB::int_value(row.value(1));
    folder.rank = wm_DB::int_value(row.value(2));
    folder.expanded = wm_DB::flag_value(row.value(3));
    folder.selected = wm_DB::flag_value(row.value(4));
    folder.root = root;
    folder.bookmark = bookmark;
    return folder;
}

} // namespace

// ---------------------------------------------------------------- external folders

QString wm_DB::new_external_folder(const QString &path, bool selected, bool expanded, bool by_user,
                                   const QByteArray &bookmark)
{
    // The key form with its closing "/" keeps the prefix tests honest: "/ab/" does not begin with
    // "/a/", though "/ab" does begin with "/a".
    const QString key = wm_FilePathUtils::add_path_char(path);
    const QString bookmark_text = QString::fromLatin1(bookmark.toBase64());
    run_transaction([&](wm_DBTxn &t) {
        // Adding a folder that is already stored refreshes its flags and bookmark but leaves
        // sort_type, rank and sel_file as they were. The lookup and the write share one
        // transaction, so no second row for the key can slip in between them.
        if (!t.query_sql(QStringLiteral("SELECT folder_key FROM external_folders WHERE folder_key = ?"), {key})
                 .isEmpty()) {
            t.query_sql(QStringLiteral("UPDATE external_folders SET selected = ?, expanded = ?, bookmark = ? "
                                       "WHERE folder_key = ?"),
                        {selected, expanded, bookmark_text, key});
            return true;
        }
        qint64 rank = 0;
        // A folder added by the user goes behind the highest rank, so with ranks 0, 1 and 4 it
        // gets 5. Others get 0 and come first in kRootsQuery. On an empty table max(rank) still
        // returns one row holding null, so it is int_value that handles that case, not the isEmpty
        // test.
        if (by_user) {
            auto rows = t.query_sql(QStringLiteral("SELECT max(rank) FROM external_folders"));
            rank = (rows.isEmpty() ? 0 : int_value(rows.first().value(0))) + 1;
        }
        t.query_sql(QStringLiteral("INSERT INTO external_folders (folder_key, sort_type, rank, expanded, selected, "
                                   "bookmark) values (?, 0, ?, ?, ?, ?)"),
                    {key, rank, expanded, selected, bookmark_text});
        return true;
    });
    return key;
}

// Collects each root with the rows below it inside the transaction and builds the records
// afterwards. The result is flat: a root, its sub-folders sorted by key, then the next root by
// rank. The root flag marks where a new tree begins.
QList<wm_ExternalFolderRecord> wm_DB::load_external_folders()
{
    // Rows are read in one step, so a root and its sub-folders agree.
    QList<std::pair<QStringList, wm_Rows>> trees;
    run_transaction([&](wm_DBTxn &t) {
        // The list lives outside the callback, so it is emptied first; a repeated run would
        // otherwise append the trees twice.
        trees.clear();
        for (const auto &root : t.query_sql(kRootsQuery)) {
            const QString key = root.value(0);
            // The first two bound keys fill the placeholders of kUnderKey and the third keeps the
            // root out of its own sub-folder list. Sub-folders at any depth match, not just direct
            // children.
            trees.append({root, t.query_sql(QStringLiteral("select folder_key, sort_type, rank, expanded, selected, "
                                                           "sel_file from external_folders where %1 and "
                                                           "folder_key <> ? order by folder_key")
                                                .arg(kUnderKey),
                                            {key, key, key})});
        }
        return true;
    });
    QList<wm_ExternalFolderRecord> folders;
    for (const auto &[root, subs] : trees) {
        // The root's bookmark is decoded once and handed to its sub-folders too, whose own
        // bookmark column is not read.
        const QByteArray bookmark = bookmark_from_text(root.value(6));
        folders.append(folder_from_row(root, true, bookmark));
        for (const auto &sub : subs)
            folders.append(folder_from_row(sub, false, bookmark));
    }
    return folders;
}

QStringList wm_DB::load_external_root_folders()
{
    QStringList keys;
    for (const auto &row : query_sql(kRootsQuery))
        keys.append(row.value(0));
    return keys;
}

bool wm_DB::remove_external_folder(const QString &key)
{
    // An empty key would be the prefix of every folder.
    if (key.isEmpty())
        return true;
    // Closing the key with "/" before the prefix test keeps siblings out of the delete: removing
    // "/a" must not take "/ab/" along. The folder's own row matches as well, since a key is a
    // prefix of itself.
    const QString folder = wm_FilePathUtils::add_path_char(key);
    query_sql(QStringLiteral("DELETE FROM external_folders WHERE %1").arg(kUnderKey), {folder, folder});
    return true;
}

// The key is compared as given, so it must already have the stored form with the closing "/". An
// unknown folder answers 0, which is also the value new rows start with; use
// get_external_folder_info to tell the two apart.
qint64 wm_DB::get_external_folder_sort_type(const QString &key)
{
    auto rows = query_sql(QStringLiteral("SELECT sort_type FROM external_folders WHERE folder_key = ?"), {key});
    return rows.isEmpty() ? 0 : int_value(rows.first().value(0));
}

bool wm_DB::get_external_folder_info(const QString &key, QString *cur_sheet, qint64 *sort_type)
{
    auto rows = query_sql(QStringLiteral("SELECT sel_file, sort_type FROM external_folders WHERE folder_key = ?"), {key});
    if (rows.isEmpty())
        return false;
    // Either out pointer may be null when the caller wants just one of the values.
    if (cur_sheet)
        *cur_sheet = rows.first().value(0);
    if (sort_type)
        *sort_type = int_value(rows.first().value(1));
    return true;
}

void wm_DB::update_external_folder_expanded(const QString &key, bool expanded)
{
    query_sql(QStringLiteral("UPDATE external_folders SET expanded = ? WHERE folder_key = ?"), {expanded, key});
}

void wm_DB::update_external_folder_selected(const QString &key, bool selected)
{
    query_sql(QStringLiteral("UPDATE external_folders SET selected = ? WHERE folder_key = ?"), {selected, key});
}

void wm_DB::update_external_folder_sort_type(const QString &key, qint64 sort_type)
{
    query_sql(QStringLiteral("UPDATE external_folders SET sort_type = ? WHERE folder_key = ?"), {sort_type, key});
}

void wm_DB::update_external_folder_cur_sheet(const QString &key, const QString &cur_sheet)
{
    query_sql(QStringLiteral("UPDATE external_folders SET sel_file = ? WHERE folder_key = ?"),
              {proc_nil_string(cur_sheet), key});
}

QString wm_DB::update_external_folder_path(const QString &old_key, const QString &new_path)
{
    // The new key is computed before the empty check because it is the answer in that case too,
    // with no row changed.
    const QString new_key = wm_FilePathUtils::add_path_char(new_path);
    if (old_key.isEmpty())
        return new_key;
    const QString old = wm_FilePathUtils::add_path_char(old_key);
    const QString old_file_prefix = kExtPrefix + old;
    // The folder and everything below it move together, or nothing moves.
    run_transaction([&](wm_DBTxn &t) {
        const auto rows =
            t.query_sql(QStringLiteral("SELECT folder_key, sel_file FROM external_folders WHERE %1").arg(kUnderKey),
                        {old, old});
        for (const auto &row : rows) {
            const QString key = row.value(0);
            const QString file = row.value(1);
            // Cuts the old prefix off and puts the new one in front. Moving "/a/b/" to "/x/" turns
            // "/a/b/c/" into "/x/" plus "c/". For the folder itself the remainder is empty and the
            // result is the new key.
            const QString moved_key = wm_FilePathUtils::add_path_char(new_key + key.mid(old.size()));
            // Only a file inside the moved folder moves with it.
            const QString moved_file =
                file.startsWith(old_file_prefix) ? kExtPrefix + new_key + file.mid(old_file_prefix.size()) : file;
            t.query_sql(QStringLiteral("UPDATE external_folders SET folder_key = ?, sel_file = ? WHERE folder_key = ?"),
                        {moved_key, moved_file, key});
        }
        return true;
    });
    return new_key;
}

void wm_DB::select_first_root_external_folder()
{
    // Takes the root with the lowest rank. Other selections are left as they are, so a caller that
    // wants a single selected folder has to clear them first.
    const QStringList roots = load_external_root_folders();
    if (!roots.isEmpty())
        update_external_folder_selected(roots.first(), true);
}

void wm_DB::clear_external_folders()
{
    execute_sql(QStringLiteral("delete from external_folders"));
}

// ---------------------------------------------------------------- AI chat

void wm_DB::clear_chat()
{
    execute_sql(QStringLiteral("DELETE FROM chat_sheet"));
}

// Empties the row instead of deleting it and sets need_sync to 1. The row is still found
// afterwards, so get_chats_of_sheet then answers a map with empty values, not nullopt.
void wm_DB::clear_chat(const QString &sheet_guid)
{
    query_sql(QStringLiteral("UPDATE chat_sheet SET msg = null, ai_key = null, need_sync = 1 WHERE sheet_guid = ?"),
              {sheet_guid});
}

std::optional<QVariantMap> wm_DB::get_chats_of_sheet(const QString &sheet_guid)
{
    auto rows = query_sql(QStringLiteral("SELECT msg, ai_key, need_sync FROM chat_sheet where sheet_guid = ?"),
                          {sheet_guid});
    if (rows.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("msg"), rows.first().value(0)},
                       {QStringLiteral("ai_key"), rows.first().value(1)}};
}

namespace {

// Writes one column of a sheet's chat row, creating the row when missing.
void save_chat_column(wm_DB &db, const QString &column, const QString &value, const QString &sheet_guid)
{
    db.run_transaction([&](wm_DBTxn &t) {
        // Looks for the row first because the two columns are saved by separate calls, and either
        // call may be the first for a sheet.
        const bool exists =
            !t.query_sql(QStringLiteral("SELECT id FROM chat_sheet WHERE sheet_guid = ?"), {sheet_guid}).isEmpty();
        // The column name becomes part of the SQL text, so it must be a fixed name from this code,
        // never input. Both statements take the value first and the sheet second, which lets one
        // bind list serve either.
        const QString sql = exists ? QStringLiteral("UPDATE chat_sheet SET %1 = ? WHERE sheet_guid = ?")
                                   : QStringLiteral("INSERT INTO chat_sheet (%1, sheet_guid) values(?, ?)");
        t.query_sql(sql.arg(column), {value, sheet_guid});
        return true;
    });
}

} // namespace

void wm_DB::save_aichat_of_sheet(const QString &sheet_guid, const QVariantList &msg)
{
    const QString text = wm_StringUtils::json_str_from_array(msg);
    if (text.isNull())
        return; // not serialisable: keep the transcript that is stored
    save_chat_column(*this, QStringLiteral("msg"), text, sheet_guid);
}

void wm_DB::save_aichat_ai_key_for_sheet(const QString &sheet_guid, const QString &ai_key)
{
    save_chat_column(*this, QStringLiteral("ai_key"), proc_nil_string(ai_key), sheet_guid);
}

// Works in the direction opposite to its name: given an ai_key it answers the guid of a sheet that
// holds it, or an empty string. If several rows share the key, the query sets no order among them.
QString wm_DB::aikey_for_sheet(const QString &ai_key)
{
    auto rows = query_sql(QStringLiteral("SELECT sheet_guid FROM chat_sheet WHERE ai_key = ?"), {ai_key});
    return rows.isEmpty() ? QString("") : rows.first().value(0);
}

void wm_DB::clear_aichat_aikey(const QString &ai_key)
{
    query_sql(QStringLiteral("UPDATE chat_sheet SET ai_key = null WHERE ai_key = ?"), {ai_key});
}

// ---------------------------------------------------------------- history

QList<wm_SheetHistoryPtr> wm_DB::get_sheet_history(const QString &sheet_guid, bool add_current)
{
    QList<wm_SheetHistoryPtr> list;
    const auto rows = query_sql(QStringLiteral("SELECT guid, content, word_count, update_time FROM sheets_history "
                                               "where sheet_guid = ? order by update_time desc"),
                                {sheet_guid});
    // Without a stored version the list stays empty even when add_current is set, so the current
    // content appears only as the head of an existing history.
    if (rows.isEmpty())
        return list;
    for (const auto &row : rows)
        list.append(wm_SheetHistory::init_with_guid(
            row.value(0), sheet_guid, row.value(1), int_value(row.value(2)),
            QDateTime::fromMSecsSinceEpoch(int_value(row.value(3)), Qt::UTC), true));
    if (add_current) {
        const auto sheet =
            query_sql(QStringLiteral("SELECT guid, content, update_time FROM sheets where guid = ?"), {sheet_guid});
        if (!sheet.isEmpty()) {
            // The current sheet has no stored count here, so its words are counted through the
            // hook, or given as 0 when no hook is set. The entry carries the sheet's own guid and
            // false as last argument, where stored versions pass true.
            const auto count = hooks().word_count;
            const qint64 words = count ? count(sheet.first().value(1)) : 0;
            list.prepend(wm_SheetHistory::init_with_guid(
                sheet.first().value(0), sheet_guid, sheet.first().value(1), words,
                QDateTime::fromMSecsSinceEpoch(int_value(sheet.first().value(2)), Qt::UTC), false));
        }
    }
    return list;
}

// Decides whether prev_content, which a save is about to replace with cur_content, becomes a
// version; history_content is the newest one kept. The order of the tests matters: a large edit is
// accepted before the time test, so it counts even within 30 seconds of the last version.
bool wm_DB::should_save_history(const QString &prev_content, const QString &cur_content,
                                const QString &history_content, qint64 seconds_gap)
{
    if (prev_content == history_content)
        return false; // already the newest version
    // The length difference is a cheap lower bound for the edit distance. Going from 1000 to 1031
    // characters differs by 31 and passes at once; a difference of 30 goes on to the distance
    // test.
    if (std::abs(cur_content.size() - prev_content.size()) > 30)
        return true;
    if (wm_StringUtils::get_levenshtein_distance(prev_content, cur_content, 50) > 50)
        return true;
    if (seconds_gap < 30)
        return false;
    // Content this close to the newest version would add almost a duplicate, however much time has
    // passed.
    if (wm_StringUtils::get_levenshtein_distance(prev_content, history_content, 10) < 10)
        return false;
    // The further the newest version lies back, the smaller the change that
    // is worth a version of its own.
    const qint64 distance = wm_StringUtils::get_levenshtein_distance(history_content, cur_content, 100);
    // The limits are strict and tested from the longest gap down. A gap of 3601 seconds needs a
    // distance above 50, while exactly 3600 fails that test and needs more than 70. Gaps from 30
    // to 600 seconds keep the starting value of 100.
    qint64 must_exceed = 100;
    if (seconds_gap > 10800)
        must_exceed = 30;
    else if (seconds_gap > 3600)
        must_exceed = 50;
    else if (seconds_gap > 1800)
        must_exceed = 70;
    else if (seconds_gap > 600)
        must_exceed = 90;
    return distance > must_exceed;
}
