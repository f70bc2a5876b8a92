// External folders: folders on disk shown in the library tree.
#include "store/wm_db_external_folders.h"
#include "store/wm_file_path_utils.h"

namespace {

// A folder is below another when its key begins with the other's key. Linux
// paths are case-sensitive and may hold "%" or "_", so this is a plain prefix
// test on bound values, never LIKE.
const QString kUnderKey = QStringLiteral("substr(folder_key, 1, length(?)) = ?");

// The subquery looks for another row whose key is a prefix of this one and drops the row if it
// finds one. A sub-folder stored without its parent therefore counts as a root: "/a/b/" is one
// until "/a/" is added. Roots with equal rank have no fixed order between them.
const QString kRootsQuery = QStringLiteral(
    "SELECT folder_key, sort_type, rank, expanded, selected, sel_file, bookmark FROM external_folders "
    "AS f WHERE NOT EXISTS (SELECT 1 FROM external_folders AS parent WHERE "
    "substr(f.folder_key, 1, length(parent.folder_key)) = parent.folder_key AND "
    "f.folder_key <> parent.folder_key) order by rank");

// Marks sel_file values that hold a path on disk. update_external_folder_path matches on this
// prefix plus the folder key, so values without it stay unchanged when a folder moves.
const QString kExtPrefix = QStringLiteral("ext:");

QByteArray bookmark_from_text(const QString &text)
{
    // An empty column is a folder without a bookmark and skips the decoder.
    if (text.isEmpty())
        return QByteArray();
    // Characters outside Latin-1 become "?" in toLatin1, which is not a Base64 character, so they
    // too end in a failed decode and an empty bookmark.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

// Turns a row into a record by column position: key, sort_type, rank, expanded, selected,
// sel_file. The caller supplies what the row does not say, namely whether it is a root and which
// bookmark applies.
wm_ExternalFolderRecord folder_from_row(const QStringList &row, bool root, const QByteArray &bookmark)
{
    wm_ExternalFolderRecord folder;
    folder.key = row.value(0);
    folder.cur_sheet = row.value(5);
    folder.sort_type = wm_DBCore::int_value(row.value(1));
    folder.rank = wm_DBCore::int_value(row.value(2));
    folder.expanded = wm_DBCore::flag_value(row.value(3));
    folder.selected = wm_DBCore::flag_value(row.value(4));
    folder.root = root;
    folder.bookmark = bookmark;
    return folder;
}

} // namespace

QString wm_DBExternalFolders::new_external_folder(const QString &path, bool selected, bool expanded,
                                                  bool by_user, const QByteArray &bookmark)
{
    // Everything below works on the normalised key, which is also returned; callers should keep
    // that value for later calls, because the single-row updates compare the key exactly.
    const QString key = wm_FilePathUtils::add_path_char(path);
    const QString bookmark_text = QString::fromLatin1(bookmark.toBase64());
    run_transaction([&](wm_DBTxn &t) {
        // An existing row is updated in place, so adding the folder again keeps its position and
        // sort order. Skipping this test would insert a second row or fail on the key.
        if (!t.query_sql(QStringLiteral("SELECT folder_key FROM external_folders WHERE folder_key = ?"),
                         {key})
                 .isEmpty()) {
            t.query_sql(QStringLiteral("UPDATE external_folders SET selected = ?, expanded = ?, bookmark = ? "
                                       "WHERE folder_key = ?"),
                        {selected, expanded, bookmark_text, key});
            return true;
        }
        qint64 rank = 0;
        if (by_user) {
            // Runs inside the transaction so that two folders added at the same time do not read
            // the same maximum. With a highest rank of 7 the new folder gets 8.
            auto rows = t.query_sql(QStringLiteral("SELECT max(rank) FROM external_folders"));
            rank = (rows.isEmpty() ? 0 : int_value(rows.first().value(0))) + 1;
        }
        t.query_sql(
            QStringLiteral("INSERT INTO external_folders (folder_key, sort_type, rank, expanded, selected, "
                           "bookmark) values (?, 0, ?, ?, ?, ?)"),
            {key, rank, expanded, selected, bookmark_text});
        return true;
    });
    return key;
}

// The result is one flat list in which a root's sub-folders follow it directly, so a reader can
// rebuild the trees by starting a new one at each record with root set.
QList<wm_ExternalFolderRecord> wm_DBExternalFolders::load_external_folders()
{
    // Rows are read in one step, so a root and its sub-folders agree.
    QList<std::pair<QStringList, wm_Rows>> trees;
    run_transaction([&](wm_DBTxn &t) {
        trees.clear();
        for (const auto &root : t.query_sql(kRootsQuery)) {
            const QString key = root.value(0);
            // The select lists the same six leading columns as kRootsQuery, which is what allows
            // folder_from_row to read both. Sorting by key puts a parent before its descendants,
            // since a prefix sorts ahead of longer strings.
            trees.append(
                {root, t.query_sql(QStringLiteral("select folder_key, sort_type, rank, expanded, selected, "
                                                  "sel_file from external_folders where %1 and "
                                                  "folder_key <> ? order by folder_key")
                                       .arg(kUnderKey),
                                   {key, key, key})});
        }
        return true;
    });
    QList<wm_ExternalFolderRecord> folders;
    for (const auto &[root, subs] : trees) {
        // Index 6 exists in the root rows alone. Sub-folders take over the root's bookmark in
        // their records.
        const QByteArray bookmark = bookmark_from_text(root.value(6));
        folders.append(folder_from_row(root, true, bookmark));
        for (const auto &sub : subs)
            folders.append(folder_from_row(sub, false, bookmark));
    }
    return folders;
}

// Uses the same query as load_external_folders, so the keys come in the same order as the roots
// there.
QStringList wm_DBExternalFolders::load_external_root_folders()
{
    QStringList keys;
    for (const auto &row : query_sql(kRootsQuery))
        keys.append(row.value(0));
    return keys;
}

bool wm_DBExternalFolders::remove_external_folder(const QString &key)
{
    // An empty key would be the prefix of every folder.
    if (key.isEmpty())
        return true;
    // The caller may pass the path with or without the closing "/". Rows below the folder are
    // deleted with it; left behind, they would turn into roots of their own.
    const QString folder = wm_FilePathUtils::add_path_char(key);
    query_sql(QStringLiteral("DELETE FROM external_folders WHERE %1").arg(kUnderKey), {folder, folder});
    return true;
}

qint64 wm_DBExternalFolders::get_external_folder_sort_type(const QString &key)
{
    auto rows =
        query_sql(QStringLiteral("SELECT sort_type FROM external_folders WHERE folder_key = ?"), {key});
    // 0 stands both for an unknown folder and for the sort type a new folder is inserted with.
    return rows.isEmpty() ? 0 : int_value(rows.first().value(0));
}

bool wm_DBExternalFolders::get_external_folder_info(const QString &key, QString *cur_sheet, qint64 *sort_type)
{
    auto rows = query_sql(
        QStringLiteral("SELECT sel_file, sort_type FROM external_folders WHERE folder_key = ?"), {key});
    if (rows.isEmpty())
        return false;
    // The outs are written after the row is known to exist, which leaves a caller's defaults in
    // place on false.
    if (cur_sheet)
        *cur_sheet = rows.first().value(0);
    if (sort_type)
        *sort_type = int_value(rows.first().value(1));
    return true;
}

void wm_DBExternalFolders::update_external_folder_expanded(const QString &key, bool expanded)
{
    query_sql(QStringLiteral("UPDATE external_folders SET expanded = ? WHERE folder_key = ?"),
              {expanded, key});
}

void wm_DBExternalFolders::update_external_folder_selected(const QString &key, bool selected)
{
    query_sql(QStringLiteral("UPDATE external_folders SET selected = ? WHERE folder_key = ?"),
              {selected, key});
}

void wm_DBExternalFolders::update_external_folder_sort_type(const QString &key, qint64 sort_type)
{
    query_sql(QStringLiteral("UPDATE external_folders SET sort_type = ? WHERE folder_key = ?"),
              {sort_type, key});
}

void wm_DBExternalFolders::update_external_folder_cur_sheet(const QString &key, const QString &cur_sheet)
{
    query_sql(QStringLiteral("UPDATE external_folders SET sel_file = ? WHERE folder_key = ?"),
              {proc_nil_string(cur_sheet), key});
}

QString wm_DBExternalFolders::update_external_folder_path(const QString &old_key, const QString &new_path)
{
    const QString new_key = wm_FilePathUtils::add_path_char(new_path);
    if (old_key.isEmpty())
        return new_key;
    // The length of the closed old key is the cut position for the rows below. For "/a/b/" that is
    // 5, so "/a/b/c/" leaves "c/" to put behind the new key.
    const QString old = wm_FilePathUtils::add_path_char(old_key);
    const QString old_file_prefix = kExtPrefix + old;
    // The folder and everything below it move together, or nothing moves.
    run_transaction([&](wm_DBTxn &t) {
        const auto rows = t.query_sql(
            QStringLiteral("SELECT folder_key, sel_file FROM external_folders WHERE %1").arg(kUnderKey),
            {old, old});
        // The rows were read in full before the first update, so a key rewritten here cannot be
        // picked up again by the same select, even when the new path lies below the old one.
        for (const auto &row : rows) {
            const QString key = row.value(0);
            const QString file = row.value(1);
            const QString moved_key = wm_FilePathUtils::add_path_char(new_key + key.mid(old.size()));
            // Only a file inside the moved folder moves with it.
            const QString moved_file = file.startsWith(old_file_prefix)
                                           ? kExtPrefix + new_key + file.mid(old_file_prefix.size())
                                           : file;
            t.query_sql(QStringLiteral(
                            "UPDATE external_folders SET folder_key = ?, sel_file = ? WHERE folder_key = ?"),
                        {moved_key, moved_file, key});
        }
        return true;
    });
    return new_key;
}

void wm_DBExternalFolders::select_first_root_external_folder()
{
    // Reuses the root query so that "first" means lowest rank, the same order in which the folders
    // are loaded. With no folder stored nothing happens.
    const QStringList roots = load_external_root_folders();
    if (!roots.isEmpty())
        update_external_folder_selected(roots.first(), true);
}

void wm_DBExternalFolders::clear_external_folders()
{
    execute_sql(QStringLiteral("delete from external_folders"));
}
