#pragma once

#include "library/wm_group.h"

#include <QAbstractItemModel>
#include <QHash>

#include <functional>

class QMimeData;
class wm_Groups;

// The rows of the groups tree: a view of the library model's published folder
// tree (wm_Groups::get_groups() and each folder's children). It holds the
// published top-level list, so every folder it hands out stays valid until
// the next reset, even after the library model published a newer tree; it
// resets only when its owner reloads (on the model's refresh notifications).
// An index's internal pointer is its wm_Group.
//
// Drops are decided by the owner: canDropMimeData and dropMimeData ask the
// installed tests with the target folder (null for the top level) and the
// child index (-1: onto the folder itself); mimeData asks the writer.
class wm_GroupsTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static constexpr int GroupRole = Qt::UserRole + 1;

    explicit wm_GroupsTreeModel(wm_Groups *groups = nullptr, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // Takes the library model's current tree (a reset).
    void reload();

    wm_Group *group(const QModelIndex &index) const;
    wm_GroupPtr group_ptr(const QModelIndex &index) const;
    QModelIndex index_of(const wm_Group *group) const;
    // The index of the first folder (in depth-first row order) with guid.
    QModelIndex index_of_guid(const QString &guid) const;
    const wm_GroupList &top_groups() const { return m_top; }

    // The owner's drag and drop rules.
    using ValidateDrop = std::function<Qt::DropAction(const QMimeData *, const wm_GroupPtr &, int)>;
    using AcceptDrop = std::function<bool(const QMimeData *, const wm_GroupPtr &, int)>;
    using Writer = std::function<QMimeData *(const wm_GroupList &)>;
    void set_drop_rules(ValidateDrop validate, AcceptDrop accept)
    {
        m_validate = std::move(validate);
        m_accept = std::move(accept);
    }
    void set_writer(Writer writer) { m_writer = std::move(writer); }

private:
    struct Place
    {
        wm_Group *parent = nullptr;
        int row = 0;
    };
    void index_places(const wm_GroupList &list, wm_Group *parent);
    const wm_GroupList *children_of(const wm_Group *parent) const;

    wm_Groups *m_groups;
    wm_GroupList m_top;
    QHash<const wm_Group *, Place> m_places;
    QHash<const wm_Group *, wm_GroupPtr> m_owners;
    ValidateDrop m_validate;
    AcceptDrop m_accept;
    Writer m_writer;
};
