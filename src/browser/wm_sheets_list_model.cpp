/*
 * Keeps the rows that Qt views see in step with the library's sheet list, which already holds the
 * new content when a load or re-sort is handled. Such a notification goes through apply_changes,
 * which tries the reported changes on plain row numbers, then replays them as row signals or falls
 * back to reset_rows. m_count, m_guids and m_shown describe the rows last announced, while sheet()
 * reads objects from the current list. A notification about one sheet takes a shorter path,
 * through row_of to a repaint of its row.
 */
#include "browser/wm_sheets_list_model.h"

#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"

#include <algorithm>
#include <limits>
#include <numeric>

wm_SheetsListModel::wm_SheetsListModel(wm_Sheets *sheets, QObject *parent)
    : QAbstractListModel(parent)
    , m_sheets(sheets ? sheets : wm_Sheets::shared_sheets())
{
    m_count = int(m_sheets->get_sheet_list().size());
    for (const wm_SheetPtr &s : m_sheets->get_sheet_list())
        m_guids.append(s->guid());
    take_shown(m_sheets->get_sheet_list());
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(
        this, WM_SHEETS_REFRESHED_NOTIFICATION,
        [this](const wm_Notification &n) {
            // The rows must change before the signal goes out, so that its receivers look up rows
            // in the new numbering.
            const bool animated = apply_changes(n.user_info);
            Q_EMIT list_refreshed(n.user_info, animated);
        },
        m_sheets);
    nc->add_observer(
        this, WM_SHEETS_RESORTED_NOTIFICATION,
        [this](const wm_Notification &n) {
            const bool animated = apply_changes(n.user_info);
            Q_EMIT list_resorted(n.user_info, animated);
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
    // The observers capture this, so they must not outlive the model.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

int wm_SheetsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

wm_SheetPtr wm_SheetsListModel::sheet(int row) const
{
    const wm_SheetList &list = m_sheets->get_sheet_list();
    // Both bounds are needed: until the change is announced, the current list may be shorter or
    // longer than m_count.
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
    constexpr int kScansBeforeMap = 8;
    // The first eight look-ups after a row change scan the list; the ninth builds the map.
    if (!m_rows_valid && m_scans < kScansBeforeMap) {
        ++m_scans;
        const int j = m_sheets->sheet_index_by_guid(g);
        return j < m_count ? j : -1;
    }
    if (!m_rows_valid) {
        const wm_SheetList &list = m_sheets->get_sheet_list();
        m_rows.clear();
        m_rows.reserve(m_count);
        for (int i = 0; i < m_count && i < list.size(); ++i)
            m_rows.insert(list.at(i)->guid(), i);
        m_rows_valid = true;
    }
    const int i = m_rows.value(g, -1);
    // A hit is checked against the live object. A miss also falls through to a scan, because an
    // object may have taken this guid after the map was built. Setting m_scans to the limit makes
    // the next look-up rebuild the map at once.
    if (i >= 0 && guid(i) == g)
        return i;
    // A conflict copy may have changed a listed object's guid since.
    m_rows_valid = false;
    m_scans = kScansBeforeMap;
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

void wm_SheetsListModel::take_shown(const wm_SheetList &list)
{
    // The list and the guid counter must be taken together: same_row trusts equal objects only
    // while the counter is unchanged.
    m_shown = list;
    m_guids_seen = wm_Sheet::guid_changes();
}

bool wm_SheetsListModel::same_row(qsizetype old_row, const wm_SheetList &list, qsizetype new_row) const
{
    // The quick test compares objects only; if it fails, the guids decide, so a new object with
    // the same guid still counts as the same row.
    if (m_guids_seen == wm_Sheet::guid_changes() && m_shown.size() == m_guids.size() &&
        m_shown.at(old_row) == list.at(new_row))
        return true;
    return m_guids.at(old_row) == list.at(new_row)->guid();
}

void wm_SheetsListModel::refresh()
{
    QStringList guids;
    guids.reserve(m_sheets->get_sheet_list().size());
    for (const wm_SheetPtr &s : m_sheets->get_sheet_list())
        guids.append(s->guid());
    reset_rows(guids);
}

// guids must match the current list row for row, since m_shown is taken from that list here and
// same_row pairs the two by row.
void wm_SheetsListModel::reset_rows(const QStringList &guids)
{
    Q_EMIT changes_starting();
    beginResetModel();
    m_count = int(guids.size());
    m_guids = guids;
    take_shown(m_sheets->get_sheet_list());
    m_rows_valid = false;
    m_scans = 0;
    endResetModel();
}

namespace {

// Runs of consecutive indexes (sorted input) as (first, last) pairs.
QList<QPair<qint64, qint64>> runs_of(const wm_IndexSet &sorted)
{
    // For example, 2, 3, 4, 7 gives (2, 4) and (7, 7). A repeated index would start a run of its
    // own, so callers remove duplicates first.
    QList<QPair<qint64, qint64>> out;
    for (qint64 i : sorted) {
        if (!out.isEmpty() && out.last().second + 1 == i)
            out.last().second = i;
        else
            out.append({i, i});
    }
    return out;
}

// Past this many separate row changes a reset is cheaper than the changes.
constexpr qsizetype k_max_changes = 64;

} // namespace

bool wm_SheetsListModel::apply_changes(const QVariantMap &info)
{
    const wm_SheetList &list = m_sheets->get_sheet_list();
    auto target = [&list] {
        QStringList guids;
        guids.reserve(list.size());
        for (const wm_SheetPtr &s : list)
            guids.append(s->guid());
        return guids;
    };
    const bool has_changes = info.contains(QStringLiteral("del")) || info.contains(QStringLiteral("ins")) ||
                             info.contains(QStringLiteral("mov"));
    if (!has_changes) {
        // With no changes named, equal rows are only repainted, and the guid map stays valid
        // because no row moved. The answer is false here too, although nothing was reset.
        bool same = list.size() == m_guids.size();
        for (qsizetype i = 0; same && i < list.size(); ++i)
            same = same_row(i, list, i);
        if (same) {
            take_shown(list);
            // The same rows: their cards are drawn again, the selection stays.
            if (m_count > 0)
                Q_EMIT dataChanged(index(0), index(m_count - 1));
        } else {
            reset_rows(target());
        }
        return false;
    }
    wm_IndexSet del = info.value(QStringLiteral("del")).value<wm_IndexSet>();
    wm_IndexSet ins = info.value(QStringLiteral("ins")).value<wm_IndexSet>();
    const QList<wm_SheetChange> mov = info.value(QStringLiteral("mov")).value<QList<wm_SheetChange>>();
    Q_EMIT changes_starting();
    std::sort(del.begin(), del.end());
    del.erase(std::unique(del.begin(), del.end()), del.end());
    std::sort(ins.begin(), ins.end());
    ins.erase(std::unique(ins.begin(), ins.end()), ins.end());
    const auto del_runs = runs_of(del);
    const auto ins_runs = runs_of(ins);

    // The changes must lead from the rows shown to the new list exactly.
    // They are tried on the rows from the first one they name to the rows
    // alike at the end of both lists; the rows around are compared only,
    // so a one-row change copies no list of every row.
    qsizetype lo = std::numeric_limits<qsizetype>::max();
    for (qint64 i : std::as_const(del))
        lo = std::min<qsizetype>(lo, i);
    for (qint64 i : std::as_const(ins))
        lo = std::min<qsizetype>(lo, i);
    for (const wm_SheetChange &m : mov)
        lo = std::min<qsizetype>(lo, std::min(m.from_index, m.to_index));
    if (lo == std::numeric_limits<qsizetype>::max())
        lo = 0; // sets that name no row: the lists must be the same
    const qsizetype old_size = m_guids.size(), new_size = list.size();
    // Runs are counted, not rows, so removing 500 neighbouring rows costs one change. A negative
    // index makes lo negative and is refused here.
    bool fits = del_runs.size() + ins_runs.size() + mov.size() <= k_max_changes && lo >= 0 &&
                lo <= std::min(old_size, new_size);
    for (qsizetype i = 0; fits && i < lo; ++i)
        fits = same_row(i, list, i);
    // Subtracting lo keeps the tail from overlapping the rows already compared at the front, so
    // the window's size cannot become negative.
    qsizetype alike = 0;
    while (fits && alike < std::min(old_size, new_size) - lo &&
           same_row(old_size - 1 - alike, list, new_size - 1 - alike))
        ++alike;
    // The window's rows as places: a shown row by its row (0 up), a row the
    // changes insert by its new row (-1 down), so trying the changes copies
    // no guid and the rows are compared by their objects.
    QList<qsizetype> w;
    // Example: A B C D becomes A C X D with del 1 and ins 2. Then lo is 1 and alike is 1, so w
    // starts as 1, 2; the removal leaves 2, and the insert gives 2, -3. Old row 2 is C, as is new
    // row 1, and -3 stands for new row 2, so the changes fit.
    if (fits) {
        w.resize(old_size - alike - lo);
        std::iota(w.begin(), w.end(), lo);
    }
    // Removals use the old numbering, so they run from the last to the first to keep the remaining
    // indexes right.
    for (qsizetype r = del_runs.size() - 1; fits && r >= 0; --r) {
        const qsizetype first = del_runs[r].first - lo, last = del_runs[r].second - lo;
        if (first < 0 || last >= w.size())
            fits = false;
        else
            w.remove(first, last - first + 1);
    }
    // Inserts use the new numbering and run upwards, so each index already counts the inserts
    // before it.
    for (qsizetype i = 0; fits && i < ins.size(); ++i) {
        const qsizetype at = ins[i] - lo;
        if (at < 0 || at > w.size() || ins[i] >= new_size)
            fits = false;
        else
            w.insert(at, -1 - ins[i]);
    }
    for (qsizetype i = 0; fits && i < mov.size(); ++i) {
        const qsizetype from = mov[i].from_index - lo, to = mov[i].to_index - lo;
        if (from < 0 || to < 0 || from >= w.size() || to >= w.size())
            fits = false;
        else
            w.move(from, to);
    }
    // The sizes must agree before the rows are compared, which also keeps every row read below
    // inside the new list.
    fits = fits && w.size() == new_size - alike - lo;
    for (qsizetype i = 0; fits && i < w.size(); ++i) {
        const qsizetype at = w.at(i), row = lo + i;
        // An inserted row that a later move carries elsewhere fits only if both places hold the
        // same guid; otherwise the model resets.
        if (at >= 0)
            fits = same_row(at, list, row);
        else
            fits = -1 - at == row || list.at(-1 - at)->guid() == list.at(row)->guid();
    }
    if (!fits) {
        // reset_rows emits changes_starting again, so its receivers can get the signal twice for
        // one publication.
        reset_rows(target());
        return false;
    }

    // Dropped before the first row signal, because a view may look up a row while the changes are
    // being replayed.
    m_rows_valid = false;
    m_scans = 0;
    for (qsizetype r = del_runs.size() - 1; r >= 0; --r) {
        const auto [first, last] = del_runs[r];
        beginRemoveRows(QModelIndex(), int(first), int(last));
        m_guids.remove(first, last - first + 1);
        // The count changes between the begin and end calls, as Qt expects rowCount to give the
        // new value once the end call is made.
        m_count = int(m_guids.size());
        endRemoveRows();
    }
    for (const auto &[first, last] : ins_runs) {
        beginInsertRows(QModelIndex(), int(first), int(last));
        for (qint64 i = first; i <= last; ++i)
            m_guids.insert(i, list.at(i)->guid());
        m_count = int(m_guids.size());
        endInsertRows();
    }
    for (const wm_SheetChange &m : mov) {
        if (m.from_index == m.to_index)
            continue;
        // Moving row 1 to row 3 passes 4 to Qt, while moving row 3 to row 1 passes 1.
        const int from = int(m.from_index), to = int(m.to_index);
        // Qt names the row before which the moved row lands, counted before
        // the move.
        if (beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to)) {
            m_guids.move(from, to);
            endMoveRows();
        }
    }
    take_shown(list);
    // Dropped again, since a look-up during the signals above may have built a map of a halfway
    // state.
    m_rows_valid = false;
    m_scans = 0;
    return true;
}

void wm_SheetsListModel::sheet_refreshed(const QString &guid)
{
    // Returning here holds back both the repaint and sheet_changed. Otherwise sheet_changed goes
    // out even for a guid that has no row.
    if (m_ignore && m_ignore())
        return;
    const int row = row_of(guid);
    if (row >= 0) {
        const QModelIndex i = index(row);
        Q_EMIT dataChanged(i, i);
    }
    Q_EMIT sheet_changed(guid);
}
