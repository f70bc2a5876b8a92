#include "library/wm_group.h"

#include "library/wm_library_object.h"

wm_Group::wm_Group(const QString &guid, const QString &title, const QString &parent_guid,
                   const QString &original_parent, qint64 rank, qint64 sort_type, bool can_delete,
                   bool expanded, bool selected, const QString &icon, qint64 original_rank,
                   const QString &cur_sheet, bool locked)
    : m_guid(guid), m_title(title), m_parent_guid(parent_guid), m_original_parent(original_parent),
      m_rank(rank), m_sort_type(sort_type), m_can_delete(can_delete), m_expanded(expanded),
      m_selected(selected), m_icon(icon), m_original_rank(original_rank), m_cur_sheet_guid(cur_sheet),
      m_locked(locked)
{
    wm_library_object::hand_to_gui_thread(this);
}

wm_Group::~wm_Group() = default;

wm_GroupPtr wm_Group::init_with_guid(const QString &guid, const QString &title, const QString &parent_guid,
                                     const QString &original_parent, qint64 rank, qint64 sort_type,
                                     bool can_delete, bool expanded, bool selected, const QString &icon,
                                     qint64 original_rank, const QString &cur_sheet, bool locked)
{
    return wm_library_object::make_shared<wm_Group>(guid, title, parent_guid, original_parent, rank,
                                                    sort_type, can_delete, expanded, selected, icon,
                                                    original_rank, cur_sheet, locked);
}
