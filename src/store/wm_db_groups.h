#pragma once

#include "store/wm_db_core.h"
#include "store/wm_db_records.h"

// The groups table of the store: the folders of the library, their tree,
// their deletion cascades and their lists for the sync cycle.
class wm_DBGroups : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its groups.
    static std::shared_ptr<wm_DBGroups> shared_db();
    static std::shared_ptr<wm_DBGroups> shared_db_if_open();

    // Lists for the sync cycle are empty where nothing waits (the callers
    // treat "none" and an empty list alike). The deletion cascades apply all
    // their statements or none; every walk over the folder tree stops at a
    // folder it has already visited, as server data may link folders in a cycle.
    void clear_groups();
    void deselect_all_groups();
    // The new guid, or "" when the group was not stored.
    QString new_group(const QString &title, const QString &icon, const QString &parent, qint64 rank,
                      qint64 sort_type);
    QList<wm_GroupRecord> load_groups();
    void update_group_expanded(bool expanded, const QString &guid);
    void update_group_selected(bool selected, const QString &guid);
    void update_group_cur_sheet(const QString &sheet_guid, const QString &guid);
    void update_group_icon(const QString &icon, const QString &guid);
    void update_group_title(const QString &title, const QString &guid);
    void update_group_sort_type(qint64 sort_type, const QString &guid);
    // The inbox's sort type. Its row comes with the server's first folder
    // list; a sort chosen before that is stored in a row of its own, marked
    // changed, so that list leaves it and the next update batch sends it.
    void update_inbox_sort_type(qint64 sort_type);
    void update_group_rank(qint64 rank, const QString &guid);
    void update_group_parent(const QString &parent, qint64 rank, const QString &original_parent,
                             qint64 original_rank, const QString &guid);
    QVariantList get_need_sync_new_groups();
    QVariantList get_need_sync_updated_groups();
    QStringList get_need_sync_deleted_groups();
    // Appends every live descendant of guid, depth first, each parent before
    // its descendants.
    void get_all_children_groups(const QString &guid, QStringList &arr);
    QStringList get_all_sub_groups(const QString &guid);
    QStringList get_all_trashed_groups();
    QList<wm_GroupRecord> get_all_direct_sub_groups(const QString &guid);
    qint64 get_groups_version();
    QStringList get_locked_groups();
    void delete_children_groups_and_sheets(const QString &guid);
    void empty_trash(bool select_trash);
    void mark_delete_children_groups_and_sheets(const QString &guid);
    void mark_delete_groups(const QStringList &guids);
    void real_delete_groups_for_empty_trash(bool empty_trash);

  protected:
    wm_DBGroups() = default;

  private:
    // The cascades on a transaction the caller holds.
    static void delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid,
                                                     QSet<QString> &visited);
    static void mark_delete_children_groups_and_sheets_in(wm_DBTxn &txn, const QString &guid,
                                                          QSet<QString> &visited);
    void update_group_guarded(const QString &guid, const QString &set_clause, const QVariantList &values);
};
