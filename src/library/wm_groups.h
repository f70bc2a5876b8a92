#pragma once

#include "library/wm_group.h"
#include "platform/wm_serial_queue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

inline const QString WM_GROUPS_REFRESHED_NOTIFICATION = QStringLiteral("WM_GROUPS_REFRESHED_NOTIFICATION");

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

    // Builds the tree on the folder queue and publishes it.
    void load_groups(bool notify, const QSet<QString> &unlocked, bool rescan);
    void reload_groups(std::function<void()> block = {});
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
    static void set_group_cur_sheet(const wm_GroupPtr &g, const QString &sheet);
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

    // Neighbours not built here yet, called through these hooks:
    // the external-folder rescan, and whether a user is signed in.
    std::function<void()> external_rescan_hook;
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
    void publish(const std::shared_ptr<Built> &built, bool notify, bool rescan, quint64 load);
    void queue_load(bool rescan);
    void move_locked_children(const wm_GroupPtr &g, const QString &target, QSet<QString> &visited);
    void sort_top_level();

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
    bool m_built_once = false;
    wm_SerialQueue m_set_group_thread;
};
