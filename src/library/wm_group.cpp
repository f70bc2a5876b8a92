/*
 * Turns stored folder rows into shared folder objects and works out which image a folder shows. A
 * list of records goes row by row through the same single builder, so the objects get their shared
 * ownership in one place. The object is tied to the GUI thread at the end of its construction,
 * because a rebuild creates folders on a background queue.
 */
#include "library/wm_group.h"

#include "library/wm_library_object.h"
#include "ui/themes/wm_colors.h"

wm_Group::wm_Group(const QString &guid, const QString &title, const QString &parent_guid,
                   const QString &original_parent, qint64 rank, qint64 sort_type, bool can_delete,
                   bool expanded, bool selected, const QString &icon, qint64 original_rank,
                   const QString &cur_sheet, bool locked)
    : m_guid(guid), m_title(title), m_parent_guid(parent_guid), m_original_parent(original_parent),
      m_rank(rank), m_sort_type(sort_type), m_can_delete(can_delete), m_expanded(expanded),
      m_selected(selected), m_icon(icon), m_original_rank(original_rank), m_cur_sheet_guid(cur_sheet),
      m_locked(locked)
{
    // A QObject belongs to the thread that creates it, here possibly the queue that rebuilds the
    // tree, so without this step its queued events would be tied to that thread.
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

wm_GroupPtr wm_Group::init_with_record(const wm_GroupRecord &r)
{
    return init_with_guid(r.guid, r.title, r.parent_guid, r.original_parent, r.rank, r.sort_type,
                          r.can_delete, r.expanded, r.selected, r.icon, r.original_rank, r.cur_sheet,
                          r.locked);
}

wm_GroupList wm_Group::list_with_records(const QList<wm_GroupRecord> &records)
{
    wm_GroupList list;
    list.reserve(records.size());
    for (const auto &r : records)
        list.append(init_with_record(r));
    return list;
}

QString wm_Group::icon_name(const QString &icon)
{
    QString key = icon;
    // The case changes only together with the dashes: "My-Icon" gives "group_my_icon", while
    // "MyIcon" stays "group_MyIcon".
    if (key.contains(QLatin1Char('-')))
        key = key.replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
    QString name = QStringLiteral("group_") + key;
    if (wm_Colors::shared_color()->is_dark_theme())
        name += QStringLiteral("_w");
    return name;
}

QString wm_Group::icon_name() const
{
    // The id decides before the stored icon does, so an icon set on an external folder has no
    // effect on its image.
    return icon_name(m_guid.startsWith(QStringLiteral("ext:")) ? QStringLiteral("ext") : m_icon);
}
