/*
 * Adapts the library's folder tree to Qt's item model by taking a snapshot of it: the top-level
 * list is kept, and one recursive walk records each folder's parent, row and shared owner. An
 * index carries the raw folder pointer, and its parent and row are read back from those tables, so
 * they must be filled before a view asks for rows. A reload replaces the list and the tables
 * inside one model reset. Drops and drag data are left to installed functions; until these are
 * set, no drop is accepted and no drag data is made.
 */
#include "browser/wm_groups_tree_model.h"

#include "library/wm_groups.h"

#include <QMimeData>

namespace {
const QString k_groupsheet = QStringLiteral("org.lumra.groupsheet");
}

wm_GroupsTreeModel::wm_GroupsTreeModel(wm_Groups *groups, QObject *parent)
    : QAbstractItemModel(parent)
    , m_groups(groups ? groups : wm_Groups::shared_groups())
{
    m_top = m_groups->get_groups();
    index_places(m_top, nullptr);
}

void wm_GroupsTreeModel::index_places(const wm_GroupList &list, wm_Group *parent)
{
    for (int i = 0; i < list.size(); ++i) {
        wm_Group *g = list.at(i).get();
        if (m_places.contains(g))
            continue; // a folder listed twice would make the walk endless
        m_places.insert(g, Place{parent, i});
        // Indexes carry raw pointers only, so this shared pointer keeps the folder alive until the
        // next reload.
        m_owners.insert(g, list.at(i));
        index_places(g->children(), g);
    }
}

void wm_GroupsTreeModel::reload()
{
    beginResetModel();
    // The tables are keyed by pointer and index_places skips keys it finds, so leftovers would
    // keep an old row and parent.
    m_places.clear();
    m_owners.clear();
    m_top = m_groups->get_groups();
    index_places(m_top, nullptr);
    endResetModel();
}

const wm_GroupList *wm_GroupsTreeModel::children_of(const wm_Group *parent) const
{
    return parent ? &parent->children() : &m_top;
}

wm_Group *wm_GroupsTreeModel::group(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<wm_Group *>(index.internalPointer()) : nullptr;
}

wm_GroupPtr wm_GroupsTreeModel::group_ptr(const QModelIndex &index) const
{
    // An invalid index looks up the null key, which is not in the table, and so gives a null
    // pointer.
    return m_owners.value(group(index));
}

QModelIndex wm_GroupsTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const wm_GroupList *list = children_of(group(parent));
    if (row >= list->size())
        return {};
    return createIndex(row, 0, list->at(row).get());
}

QModelIndex wm_GroupsTreeModel::parent(const QModelIndex &child) const
{
    const wm_Group *g = group(child);
    if (!g)
        return {};
    wm_Group *p = m_places.value(g).parent;
    if (!p)
        return {};
    // The row is the parent's own place among its siblings, not the child's: for a child at row 2
    // of the top-level folder at row 1, this is row 1.
    return createIndex(m_places.value(p).row, 0, p);
}

QModelIndex wm_GroupsTreeModel::index_of(const wm_Group *g) const
{
    // A folder from an earlier tree is not in the table; without this test it would get the
    // default row 0.
    if (!g || !m_places.contains(g))
        return {};
    return createIndex(m_places.value(g).row, 0, const_cast<wm_Group *>(g));
}

// Walks the data and not the view, so it also finds folders under collapsed ones.
QModelIndex wm_GroupsTreeModel::index_of_guid(const QString &guid) const
{
    // Depth first in row order, as the rows are shown when expanded.
    std::function<QModelIndex(const wm_GroupList &)> walk = [&](const wm_GroupList &list) -> QModelIndex {
        for (const wm_GroupPtr &g : list) {
            if (g->guid() == guid)
                return index_of(g.get());
            const QModelIndex found = walk(g->children());
            if (found.isValid())
                return found;
        }
        return {};
    };
    return walk(m_top);
}

int wm_GroupsTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(children_of(group(parent))->size());
}

int wm_GroupsTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool wm_GroupsTreeModel::hasChildren(const QModelIndex &parent) const
{
    return !children_of(group(parent))->isEmpty();
}

QVariant wm_GroupsTreeModel::data(const QModelIndex &index, int role) const
{
    const wm_Group *g = group(index);
    if (!g)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return g->title();
    case Qt::UserRole:
        return g->guid();
    case GroupRole:
        return QVariant::fromValue(m_owners.value(g));
    default:
        return {};
    }
}

Qt::ItemFlags wm_GroupsTreeModel::flags(const QModelIndex &index) const
{
    const wm_Group *g = group(index);
    // The invalid index stands for the top level, which must take drops too.
    if (!g)
        return Qt::ItemIsDropEnabled;
    if (g->guid() == QStringLiteral("-"))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList wm_GroupsTreeModel::mimeTypes() const
{
    return {k_groupsheet, QStringLiteral("text/uri-list")};
}

QMimeData *wm_GroupsTreeModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_writer)
        return nullptr;
    QModelIndexList sorted = indexes;
    // Selection order depends on how the rows were picked; sorting puts siblings in row order.
    std::sort(sorted.begin(), sorted.end());
    wm_GroupList groups;
    for (const QModelIndex &i : sorted) {
        if (wm_GroupPtr g = group_ptr(i))
            groups.append(g);
    }
    return m_writer(groups);
}

Qt::DropActions wm_GroupsTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions wm_GroupsTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool wm_GroupsTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                         const QModelIndex &parent) const
{
    return m_validate && m_validate(data, group_ptr(parent), row) != Qt::IgnoreAction;
}

bool wm_GroupsTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                      const QModelIndex &parent)
{
    return m_accept && m_accept(data, group_ptr(parent), row);
}
