#pragma once

#include "library/wm_external_folder.h"
#include "library/wm_group.h"
#include "platform/wm_serial_queue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class wm_DBInfo;

inline const QString WM_GROUPS_REFRESHED_NOTIFICATION = QStringLiteral("WM_GROUPS_REFRESHED_NOTIFICATION");
// Posted (object null) after an external-folder rescan that found nothing to
// change; a rescan that changed the stored folders rebuilds the tree instead,
// which posts WM_GROUPS_REFRESHED_NOTIFICATION.
inline const QString WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION =
    QStringLiteral("WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION");

// One folder move of a drag and drop, for animating the groups tree.
struct wm_GroupChanges
{
    wm_GroupPtr from_parent; // null for top level
    qint64 from_index = -1;
    wm_GroupPtr to_parent; // null for top level
    qint64 to_index = -1;
};

// What a set of selected folder ids holds; the caller starts from the
// defaults, the classification only sets flags (and clears all_locked).
struct wm_GroupCheck
{
    bool has_search = false, has_all = false, has_musing = false, has_fav = false, has_inbox = false,
         has_guide = false, has_sep = false, has_trash = false, has_trashed = false, has_normal = false,
         has_locked = false, has_unlocked = false, has_removeable_lock = false, all_locked = true,
         has_ext = false;
};

// The library's one folder tree: built from the store on its own serial
// queue, published on the GUI thread in one go.
class wm_Groups : public QObject
{
    Q_OBJECT

  public:
    static wm_Groups *shared_groups();

    // ---- the tree (GUI thread) ----
    wm_GroupList get_groups() const { return m_groups; }
    wm_GroupPtr get_group_by_guid(const QString &guid) const { return m_nodes.value(guid); }
    qint64 get_group_sort_type_by_guid(const QString &guid) const;
    bool is_trash_group(const QString &guid) const;
    bool has_trashed_groups() const;
    bool has_locked_groups() const;
    bool has_external_groups() const;
    bool is_the_group_a_child_of(const QString &guid, const QStringList &ids) const;
    qint64 get_group_position_in_brothers(const wm_GroupPtr &group) const;
    void deselect_group_and_children(const QString &guid);
    void deselect_all_groups();
    void check_groups(const QStringList &ids, wm_GroupCheck &out) const;

    // Waits until every queued build of the tree ran (shutdown and tests).
    void wait_for_loads();
    // Builds the tree on the folder queue and publishes it.
    void load_groups(bool notify, const QSet<QString> &unlocked, bool rescan);
    void reload_groups(std::function<void()> block = {});
    // The same, with the build queued at once when called on the GUI thread
    // (reload_groups queues it at the event loop's next turn): a window
    // being made has its tree built while it is made.
    void reload_groups_from_now(std::function<void()> block = {});
    void reload_groups_after_create_new_gropu(std::function<void()> block = {});
    void reload_groups_if_has_locked_groups(std::function<void()> block = {});
    // A server folder list; merged only while signed_in_hook answers true.
    void set_groups(const QVariantList &groups);
    void clear();
    void show_introduction_updated();
    void check_unlocked_groups_after_reload();

    // ---- write-through setters of one folder, routed by its id ----
    static void set_group_expanded(const wm_GroupPtr &g, bool expanded);
    static void set_group_selected(const wm_GroupPtr &g, bool selected);
    // A selection is changed in steps (every group deselected, then one
    // selected), each stored at once. Loads read the stored selection and
    // store their corrections of it (one fixed entry at most, the muse page
    // when nothing is selected): one that read between the steps would
    // store "the muse page" over the change. On the GUI thread, before a
    // change that writes the store directly, this holds loads off until the
    // current turn of the event loop ends (and waits for a load that is
    // reading); the setters above call it themselves.
    static void begin_selection_change();
    // Whether a load waits for a selection change to end (for tests).
    static bool load_waits_for_selection_change();
    static void set_group_cur_sheet(const wm_GroupPtr &g, const QString &sheet);
    // The sheet db's stored selection shows first: the current sheet of
    // the selected group as set_group_cur_sheet stored it (the first of
    // several). Read before the tree is built (a start reads the sheet's
    // tables ahead while its window is made), so it only guesses: empty
    // where no sheet is remembered or a folder's sheets are listed
    // otherwise (every sheet, the muse page, an external folder).
    static QString remembered_sheet(wm_DBInfo &db);
    // The stored selection flag ("sel_muse", "sel_inbox", …) of the fixed
    // entry a start shows, the first of them set; empty when none is set (a
    // folder of the user's own or an external folder is shown).
    static QString stored_fixed_selection(wm_DBInfo &db);
    static void set_group_sort_type(const wm_GroupPtr &g, qint64 sort_type);
    static void set_group_rank(const wm_GroupPtr &g, qint64 rank);
    static void set_group_title(const wm_GroupPtr &g, const QString &title);
    static void set_group_icon(const wm_GroupPtr &g, const QString &icon);

    // ---- operations ----
    QString new_group(const QString &title, const QString &parent_guid, const QString &icon,
                      std::function<void()> block = {});
    // Moves one folder; false when refused (onto itself, into its own
    // descendant, or an external folder). The caller asks for the rebuild.
    bool update_parent(const wm_GroupPtr &g, const QString &parent, qint64 rank, bool save_original);
    qint64 get_prefer_rank_of_parent(const QString &parent, bool for_max) const;
    void move_groups(const QStringList &ids, const wm_GroupPtr &target, qint64 position,
                     std::function<void(const QList<wm_GroupChanges> &)> block = {});
    void empty_trash(bool select_trash, std::function<void()> block = {});
    void delete_groups(const QStringList &ids, std::function<void()> block = {});
    QStringList remove_children(const QStringList &ids) const;
    wm_GroupList remove_children_groups(const wm_GroupList &groups) const;
    QStringList remove_locked(const QStringList &ids) const;
    wm_GroupList remove_locked_groups(const wm_GroupList &groups) const;

    // ---- locks ----
    bool group_real_locked(const QString &guid) const;
    bool group_unlocked(const QString &guid) const { return !group_real_locked(guid); }
    bool group_in_real_locked(const QString &guid) const;
    bool group_can_remove_lock(const QString &guid) const;
    void unlock_group(const QString &guid) { m_unlocked_groups.insert(guid); }
    void lock_group(const QString &guid) { m_unlocked_groups.remove(guid); }
    QStringList get_all_real_locked_groups() const;
    bool has_unlock_groups() const { return !m_unlocked_groups.isEmpty(); }
    void remvoe_all_unlock_groups() { m_unlocked_groups.clear(); }

    // ---- external folders (GUI thread) ----
    // Adds a folder the user chose as a root, selected and expanded with
    // everything else deselected, and rebuilds (a rescan follows). False,
    // nothing stored, unless path is an absolute path to a directory. An
    // empty bookmark stores the path's own bookmark.
    bool add_external_folder(const QString &path, const QByteArray &bookmark = {});
    // Forgets a root and every folder below it (the directory stays on disk);
    // the first remaining root becomes selected; rebuilds.
    void delete_external_folder(const QString &path);
    // After the directory was renamed on disk: moves the stored folder and
    // everything below it; answers the new key. The caller rebuilds.
    QString update_external_folder(const QString &old_path, const QString &new_path);
    // The root shown in the tree under that path (with or without the
    // trailing "/"); null for a subfolder or an unknown path.
    wm_ExternalFolderPtr get_external_folder_by_key(const QString &path) const;
    bool is_external_folder_root(const QString &path) const;
    // The stored roots with their bookmarks, in rank order.
    QList<wm_ExternalFolderPtr> get_all_external_root_folders() const;
    void refresh_external_folders() { run_update_external_folders_thread(); }
    // Brings the stored folders in line with the disk on a global queue; a
    // request during a run asks for exactly one more run after it.
    void run_update_external_folders_thread();
    bool external_folders_updating() const { return m_update_thread_running; }

    // Whether a user is signed in: the user manager's answer unless the
    // account layer installs another test.
    std::function<bool()> signed_in_hook;

    // True when ancestor is guid itself or one of its ancestors in the
    // current tree; the walk stops at a repeat.
    bool is_self_or_descendant(const QString &guid, const QString &ancestor) const;

  private:
    wm_Groups();
    struct Built;
    // Walks from guid up through its parents, stopping at a repeat.
    bool self_or_ancestor_matches(const QString &guid, const std::function<bool(const QString &)> &pred) const;
    std::shared_ptr<Built> build(const QSet<QString> &unlocked);
    static wm_GroupPtr shown_node(const wm_GroupPtr &g);
    // What the GUI thread had changed when a build was asked for: a tree
    // built while the user renamed a group holds the old name and is built
    // again; one built while the user chose other groups is built again
    // before it is shown.
    struct Edits
    {
        quint64 renames = 0;
        quint64 selections = 0;
    };
    void publish(const std::shared_ptr<Built> &built, bool notify, bool rescan, quint64 load, const Edits &edits);
    void queue_load(bool rescan);
    void move_locked_children(const wm_GroupPtr &g, const QString &target, QSet<QString> &visited);
    void sort_top_level();
    // Puts the loaded external folders at the end of the tree being built;
    // answers whether one of them is selected.
    static bool build_external_folders(const QList<wm_ExternalFolderPtr> &externals,
                                       QHash<QString, wm_GroupPtr> &nodes, wm_GroupList &top);
    void finish_external_rescan(bool changed);

    wm_GroupList m_groups;
    QHash<QString, wm_GroupPtr> m_nodes;
    QHash<QString, wm_GroupPtr> m_trash_nodes;
    QSet<QString> m_unlocked_groups;
    // Completion blocks with the number of the load they wait for: a block
    // runs when that load (or a later one) publishes, never at the publish
    // of a load that was started before the block's own request.
    struct PendingBlock
    {
        quint64 load;
        std::function<void()> block;
    };
    QList<PendingBlock> m_complete_blocks;
    quint64 m_queued_loads = 0; // loads started from the GUI thread
    quint64 m_renames = 0;      // titles and icons set on the GUI thread
    quint64 m_selection_changes = 0; // selections stored from the GUI thread
    bool m_built_once = false;
    // Touched on the GUI thread only, so at most one rescan runs.
    qint64 m_continue_update = 0;
    bool m_update_thread_running = false;
    wm_SerialQueue m_set_group_thread;
};
