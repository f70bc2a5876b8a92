#include "library/wm_sheet.h"

#include "library/wm_library_object.h"

wm_Sheet::wm_Sheet(const QString &guid, const QString &group, const QString &original_group, qint64 rank,
                   qint64 original_rank, qint64 pos, const QDateTime &update_time,
                   const QDateTime &create_time, double scroll_pos, qint64 version, bool used_ai, bool fav,
                   bool pin)
    : m_guid(guid), m_group(group), m_original_group(original_group), m_rank(rank),
      m_original_rank(original_rank), m_pos(pos), m_update_time(update_time), m_create_time(create_time),
      m_scroll_pos(scroll_pos), m_version(version), m_used_ai(used_ai), m_fav(fav), m_pin(pin)
{
    wm_library_object::hand_to_gui_thread(this);
}

wm_Sheet::~wm_Sheet() = default;

wm_SheetPtr wm_Sheet::init_with_guid(const QString &guid, const QString &group, const QString &original_group,
                                     qint64 rank, qint64 original_rank, qint64 pos,
                                     const QDateTime &update_time, const QDateTime &create_time,
                                     double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin)
{
    return wm_library_object::make_shared<wm_Sheet>(guid, group, original_group, rank, original_rank, pos,
                                                    update_time, create_time, scroll_pos, version, used_ai,
                                                    fav, pin);
}

void wm_Sheet::set_content(const QString &content)
{
    m_content = content;
    m_empty = content.isEmpty();
    m_abstract.reset();
    m_abstract_max_loc = 0;
}
