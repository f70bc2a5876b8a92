// External folders: the roots the user added, the rescan that keeps their
// stored subfolders in line with the directories on disk, and their place at
// the end of the folder tree.
#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_file_path_utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

const QString &k_ext = wm_FolderIds::ext_prefix;

QString parent_id(const QString &key) { return k_ext + wm_FilePathUtils::get_parent_path(key); }

// Every directory below root, at any depth, hidden ones too, as folder keys.
// Symbolic links are neither listed nor entered: a link back up the tree
// would otherwise make the listing endless. A directory that cannot be read
// simply yields nothing below it.
template <typename Visit> void list_subdirectories(const QString &root, Visit visit)
{
    const QDir base(root);
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        visit(wm_FilePathUtils::add_path_char(root + base.relativeFilePath(path)));
    }
}

// One pass over the stored folders (roots first, each followed by the folders
// below it in path order). `shown` holds the availability of the roots the
// tree shows now, so a root that went away or came back counts as a change.
// Answers whether the tree must be rebuilt.
bool scan_external_folders(const QHash<QString, bool> &shown)
{
    const auto db = wm_DBExternalFolders::shared_db();
    const QList<wm_ExternalFolderPtr> folders =
        wm_ExternalFolder::list_with_records(db->load_external_folders());
    QHash<QString, bool> seen;
    for (const auto &f : folders)
        seen.insert(f->key(), false);
    const auto mark_subtree_seen = [&](const QString &key) {
        for (const auto &f : folders)
            if (f->key().startsWith(key))
                seen[f->key()] = true;
    };
    bool changed = false;
    for (const auto &f : folders) {
        const QString &key = f->key();
        if (seen.value(key))
            continue;
        if (f->root()) {
            const bool available = wm_ExternalFolder::directory_available(key);
            if (shown.contains(key) && shown.value(key) != available)
                changed = true;
            if (!available) {
                // An unmounted disk or a withdrawn permission must not cost
                // the user the root and the state stored below it: keep the
                // rows until the directory returns or the user removes it.
                mark_subtree_seen(key);
                continue;
            }
        } else if (!wm_ExternalFolder::is_plain_directory(key)) {
            bool selected = false;
            for (const auto &g : folders)
                selected = selected || (g->selected() && g->key().startsWith(key));
            if (selected)
                db->update_external_folder_selected(wm_FilePathUtils::get_parent_path(key), true);
            db->remove_external_folder(key);
            mark_subtree_seen(key);
            changed = true;
            continue;
        }
        list_subdirectories(key, [&](const QString &sub) {
            if (seen.contains(sub)) {
                seen[sub] = true;
                return;
            }
            db->new_external_folder(sub, false, false, false, QByteArray());
            seen.insert(sub, false);
            changed = true;
        });
        seen[key] = true;
    }
    return changed;
}

} // namespace

// ---------------------------------------------------------------------------
// The tree build's external side (runs on the folder queue)

bool wm_Groups::build_external_folders(const QList<wm_ExternalFolderPtr> &externals,
                                       QHash<QString, wm_GroupPtr> &nodes, wm_GroupList &top)
{
    bool something_selected = false;
    wm_ExternalFolderPtr root; // the root of the folders that follow it in load order
    for (const auto &ef : externals) {
        if (ef->root()) {
            root = ef;
            ef->set_available(wm_ExternalFolder::directory_available(ef->key()));
            something_selected = something_selected || ef->selected();
            top.append(ef);
            nodes.insert(ef->guid(), ef);
            continue;
        }
        if (root && ef->key().startsWith(root->key()) && !root->available()) {
            // Nothing below an unavailable root is shown; its selection goes
            // to the root, which stays visible.
            if (ef->selected()) {
                set_group_selected(ef, false);
                set_group_selected(root, true);
                something_selected = true;
            }
            continue;
        }
        // A directory gone since the last rescan stays out until the next
        // rescan removes its row.
        if (!wm_ExternalFolder::is_plain_directory(ef->key()))
            continue;
        const auto parent = nodes.value(parent_id(ef->key()));
        if (!parent)
            continue;
        if (ef->selected()) {
            something_selected = true;
            QSet<QString> seen;
            for (auto n = parent; n && !seen.contains(n->guid());) {
                seen.insert(n->guid());
                if (!n->expanded())
                    set_group_expanded(n, true);
                const auto e = std::dynamic_pointer_cast<wm_ExternalFolder>(n);
                if (!e || e->root())
                    break;
                n = nodes.value(parent_id(e->key()));
            }
        }
        parent->children().append(ef);
        nodes.insert(ef->guid(), ef);
    }
    return something_selected;
}

// ---------------------------------------------------------------------------
// Roots

bool wm_Groups::add_external_folder(const QString &path, const QByteArray &bookmark)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    if (!QFileInfo(clean).isDir())
        return false;
    const auto db = wm_DBGroups::shared_db();
    begin_selection_change();
    db->deselect_all_groups();
    db->family<wm_DBExternalFolders>().new_external_folder(
        clean, true, true, true, bookmark.isEmpty() ? wm_ExternalFolder::bookmark_for_path(clean) : bookmark);
    reload_groups();
    return true;
}

void wm_Groups::delete_external_folder(const QString &path)
{
    // An empty key would name every folder.
    if (path.isEmpty())
        return;
    const auto db = wm_DBExternalFolders::shared_db();
    begin_selection_change();
    db->remove_external_folder(path);
    db->family<wm_DBGroups>().deselect_all_groups();
    db->select_first_root_external_folder();
    reload_groups();
}

QString wm_Groups::update_external_folder(const QString &old_path, const QString &new_path)
{
    if (old_path.isEmpty() || new_path.isEmpty())
        return QString();
    return wm_DBExternalFolders::shared_db()->update_external_folder_path(old_path, new_path);
}

wm_ExternalFolderPtr wm_Groups::get_external_folder_by_key(const QString &path) const
{
    if (path.isEmpty())
        return nullptr;
    const QString key = wm_FilePathUtils::add_path_char(path);
    for (const auto &g : m_groups)
        if (const auto e = std::dynamic_pointer_cast<wm_ExternalFolder>(g); e && e->key() == key)
            return e;
    return nullptr;
}

bool wm_Groups::is_external_folder_root(const QString &path) const
{
    const auto e = get_external_folder_by_key(path);
    return e && e->root();
}

QList<wm_ExternalFolderPtr> wm_Groups::get_all_external_root_folders() const
{
    QList<wm_ExternalFolderPtr> roots;
    for (const auto &f :
         wm_ExternalFolder::list_with_records(wm_DBExternalFolders::shared_db()->load_external_folders()))
        if (f->root())
            roots.append(f);
    return roots;
}

// ---------------------------------------------------------------------------
// Rescan

void wm_Groups::run_update_external_folders_thread()
{
    // The two fields below are only touched on the GUI thread; that is what
    // keeps a second scan from starting while one runs.
    if (!wm_Dispatch::is_main_thread()) {
        wm_Dispatch::main_async([this] { run_update_external_folders_thread(); });
        return;
    }
    if (m_update_thread_running) {
        ++m_continue_update;
        return;
    }
    m_update_thread_running = true;
    QHash<QString, bool> shown;
    for (const auto &g : std::as_const(m_groups))
        if (const auto e = std::dynamic_pointer_cast<wm_ExternalFolder>(g))
            shown.insert(e->key(), e->available());
    wm_Dispatch::global_async([this, shown] {
        const bool changed = scan_external_folders(shown);
        wm_Dispatch::main_async([this, changed] { finish_external_rescan(changed); });
    });
}

void wm_Groups::finish_external_rescan(bool changed)
{
    m_update_thread_running = false;
    if (changed)
        load_groups(true, m_unlocked_groups, false);
    else
        wm_NotificationCenter::shared_center()->post(WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION, nullptr);
    if (m_continue_update >= 1) {
        m_continue_update = 0;
        run_update_external_folders_thread();
    }
}
