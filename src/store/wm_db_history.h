#pragma once

#include "store/wm_db_core.h"

class wm_SheetHistory;

// The sheets_history table of the store: the kept versions of each sheet.
class wm_DBHistory : public virtual wm_DBCore
{
  public:
    // The process-wide store (see wm_DB::shared_db), as its history.
    static std::shared_ptr<wm_DBHistory> shared_db();
    static std::shared_ptr<wm_DBHistory> shared_db_if_open();

    // The stored versions of a sheet, newest first; with add_current the
    // sheet's own content first (not restorable) when it has any version.
    QList<std::shared_ptr<wm_SheetHistory>> get_sheet_history(const QString &sheet_guid, bool add_current);
    // Whether saving cur_content keeps prev_content as a new version, given the
    // newest version's content and the seconds since it (all texts trimmed).
    static bool should_save_history(QStringView prev_content, QStringView cur_content,
                                    QStringView history_content, qint64 seconds_gap);

  protected:
    wm_DBHistory() = default;
};
