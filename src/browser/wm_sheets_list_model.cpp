#include "browser/wm_sheets_list_model.h"

#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"

wm_SheetsListModel::wm_SheetsListModel(wm_Sheets *sheets, QObject *parent)
    : QAbstractListModel(parent)
    , m_sheets(sheets ? sheets : wm_Sheets::shared_sheets())
{
    m_count = int(m_sheets->get_sheet_list().size());
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(
        this, WM_SHEETS_REFRESHED_NOTIFICATION,
        [this](const wm_Notification &n) {
            refresh();
            Q_EMIT list_refreshed(n.user_info);
        },
        m_sheets);
    auto by_guid = [this](const wm_Notification &n) {
        sheet_refreshed(n.user_info.value(QStringLiteral("guid")).toString());
    };
    nc->add_observer(this, WM_SINGLESHEET_CONTENT_REFRESHED_NOTIFICATION, by_guid);
    nc->add_observer(this, WM_SINGLESHEET_SYNCED_NOTIFICATION, by_guid);
    nc->add_observer(this, WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, by_guid);
}

wm_SheetsListModel::~wm_SheetsListModel()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

int wm_SheetsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

wm_SheetPtr wm_SheetsListModel::sheet(int row) const
{
    const wm_SheetList &list = m_sheets->get_sheet_list();
    if (row < 0 || row >= m_count || row >= list.size())
        return nullptr;
    return list.at(row);
}

QString wm_SheetsListModel::guid(int row) const
{
    const wm_SheetPtr s = sheet(row);
    return s ? s->guid() : QString();
}

int wm_SheetsListModel::row_of(const QString &g) const
{
    if (!m_rows_valid) {
        const wm_SheetList &list = m_sheets->get_sheet_list();
        m_rows.clear();
        m_rows.reserve(m_count);
        for (int i = 0; i < m_count && i < list.size(); ++i)
            m_rows.insert(list.at(i)->guid(), i);
        m_rows_valid = true;
    }
    const int i = m_rows.value(g, -1);
    if (i >= 0 && guid(i) == g)
        return i;
    // A conflict copy may have changed a listed object's guid since.
    m_rows_valid = false;
    const int j = m_sheets->sheet_index_by_guid(g);
    return j < m_count ? j : -1;
}

QVariant wm_SheetsListModel::data(const QModelIndex &index, int role) const
{
    const wm_SheetPtr s = sheet(index.row());
    if (!s)
        return {};
    if (role == Qt::DisplayRole)
        return s->guid();
    if (role == SheetRole)
        return QVariant::fromValue(s);
    return {};
}

Qt::ItemFlags wm_SheetsListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void wm_SheetsListModel::refresh()
{
    beginResetModel();
    m_count = int(m_sheets->get_sheet_list().size());
    m_rows_valid = false;
    endResetModel();
}

void wm_SheetsListModel::sheet_refreshed(const QString &guid)
{
    if (m_ignore && m_ignore())
        return;
    const int row = row_of(guid);
    if (row >= 0) {
        const QModelIndex i = index(row);
        Q_EMIT dataChanged(i, i);
    }
    Q_EMIT sheet_changed(guid);
}
