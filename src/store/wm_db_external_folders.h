#pragma once

#include "store/wm_db_core.h"
#include "store/wm_db_records.h"

// The external folders table of the store: folders on disk shown in the
// library, with their view state.
class wm_DBExternalFolders : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its external folders.
    static std::shared_ptr<wm_DBExternalFolders> shared_db();
    static std::shared_ptr<wm_DBExternalFolders> shared_db_if_open();

    // The folder key (path ending with "/").
    QString new_external_folder(const QString &path, bool selected, bool expanded, bool by_user,
                                const QByteArray &bookmark);
    // Each root folder followed by its sub-folders in key order.
    QList<wm_ExternalFolderRecord> load_external_folders();
    QStringList load_external_root_folders();
    bool remove_external_folder(const QString &key);
    qint64 get_external_folder_sort_type(const QString &key);
    // False, outs untouched, when the folder has no row.
    bool get_external_folder_info(const QString &key, QString *cur_sheet, qint64 *sort_type);
    void update_external_folder_expanded(const QString &key, bool expanded);
    void update_external_folder_selected(const QString &key, bool selected);
    void update_external_folder_sort_type(const QString &key, qint64 sort_type);
    void update_external_folder_cur_sheet(const QString &key, const QString &cur_sheet);
    // Moves the folder and every row below it to new_path; answers the new key.
    QString update_external_folder_path(const QString &old_key, const QString &new_path);
    void select_first_root_external_folder();
    void clear_external_folders();

  protected:
    wm_DBExternalFolders() = default;
};
