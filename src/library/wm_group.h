#pragma once

#include "store/wm_db_records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class wm_Group;

// Groups live in the one folder tree, which is rebuilt on a background queue
// and published to the GUI thread, while menus and the sheets list keep
// references to single folders across rebuilds. Shared ownership
// (std::shared_ptr, never a QObject parent) keeps a folder valid for whoever
// still holds it after the tree was replaced; QPointer serves non-owning
// connections. Build groups through their init_ functions, whose deleter
// destroys the object on the GUI thread wherever the last holder lets go.
using wm_GroupPtr = std::shared_ptr<wm_Group>;
using wm_GroupList = QList<wm_GroupPtr>;

// One folder of the library as its row in the groups table describes it.
// A QObject so that notifications can live on it; it is handed to the GUI
// thread as soon as it is built.
class wm_Group : public QObject
{
    Q_OBJECT

  public:
    wm_Group(const QString &guid, const QString &title, const QString &parent_guid,
             const QString &original_parent, qint64 rank, qint64 sort_type, bool can_delete, bool expanded,
             bool selected, const QString &icon, qint64 original_rank, const QString &cur_sheet, bool locked);
    ~wm_Group() override;

    static wm_GroupPtr init_with_guid(const QString &guid, const QString &title, const QString &parent_guid,
                                      const QString &original_parent, qint64 rank, qint64 sort_type,
                                      bool can_delete, bool expanded, bool selected, const QString &icon,
                                      qint64 original_rank, const QString &cur_sheet, bool locked);

    // The object of a row the store loaded; a list keeps the store's order.
    static wm_GroupPtr init_with_record(const wm_GroupRecord &record);
    static wm_GroupList list_with_records(const QList<wm_GroupRecord> &records);

    const QString &guid() const { return m_guid; }
    const QString &title() const { return m_title; }
    void set_title(const QString &title) { m_title = title; }
    const QString &parent_guid() const { return m_parent_guid; }
    const QString &original_parent() const { return m_original_parent; }
    qint64 rank() const { return m_rank; }
    void set_rank(qint64 rank) { m_rank = rank; }
    qint64 original_rank() const { return m_original_rank; }
    qint64 sort_type() const { return m_sort_type; }
    void set_sort_type(qint64 sort_type) { m_sort_type = sort_type; }
    bool can_delete() const { return m_can_delete; }
    void set_can_delete(bool can_delete) { m_can_delete = can_delete; }
    bool expanded() const { return m_expanded; }
    void set_expanded(bool expanded) { m_expanded = expanded; }
    bool selected() const { return m_selected; }
    void set_selected(bool selected) { m_selected = selected; }
    const QString &icon() const { return m_icon; }
    void set_icon(const QString &icon) { m_icon = icon; }
    const QString &cur_sheet_guid() const { return m_cur_sheet_guid; }
    void set_cur_sheet_guid(const QString &guid) { m_cur_sheet_guid = guid; }
    bool locked() const { return m_locked; }

    // Image name of an icon key: "group_" + the key (lower-cased with every
    // "-" as "_" when it holds one), "_w" appended in a dark theme.
    static QString icon_name(const QString &icon);
    // "group_ext" (dark: "group_ext_w") for a folder on disk, else the image
    // name of icon().
    QString icon_name() const;

    // In-memory placement only; the folder tree writes the row itself.
    void reset_parent() { m_parent_guid = QString(); }
    void set_place(const QString &parent_guid, const QString &original_parent, qint64 original_rank)
    {
        m_parent_guid = parent_guid;
        m_original_parent = original_parent;
        m_original_rank = original_rank;
    }

    // Child folders in display order; empty for a folder without visible children.
    const wm_GroupList &children() const { return m_children; }
    wm_GroupList &children() { return m_children; }
    void set_children(const wm_GroupList &children) { m_children = children; }

  protected:
    QString m_guid;
    QString m_title;
    QString m_parent_guid;
    QString m_original_parent;
    qint64 m_rank = 0;
    qint64 m_sort_type = 0;
    bool m_can_delete = false;
    bool m_expanded = false;
    bool m_selected = false;
    QString m_icon;
    qint64 m_original_rank = 0;
    QString m_cur_sheet_guid;
    bool m_locked = false;
    wm_GroupList m_children;
};
