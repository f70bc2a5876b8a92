#pragma once

#include "library/wm_sheet.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

#include <functional>

class wm_Sheets;

// The rows of the sheets list: a view of the library model's shown list
// (wm_Sheets::get_sheet_list(), read by reference, never copied). The list
// object is replaced wholesale when the library model publishes a load or a
// re-sort, so the row count the views see is the one announced last. The
// row changes a publication reports ("del": removed rows in the old
// numbering, "ins": inserted rows in the new, "mov": moves in order) are
// applied as row removals, inserts and moves when, applied to the guids
// shown, they give exactly the new list; otherwise (or when they are too
// many to be worth it) the model resets once. Changes of one sheet (a new
// summary, a downloaded text, a new object for the same guid) repaint its
// row.
//
// Each index's internal id is its row; data(Qt::DisplayRole) is the sheet's
// guid and sheet(row) the object itself.
class wm_SheetsListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Role answering the sheet object (wm_SheetPtr) of a row.
    static constexpr int SheetRole = Qt::UserRole + 1;

    explicit wm_SheetsListModel(wm_Sheets *sheets = nullptr, QObject *parent = nullptr);
    ~wm_SheetsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The object of a row; null outside the announced rows.
    wm_SheetPtr sheet(int row) const;
    QString guid(int row) const;
    // The row of a guid (-1 when not listed).
    int row_of(const QString &guid) const;

    // Takes the library model's list again (a reset).
    void refresh();
    // Takes the library model's list again with the row changes of a
    // publication's user info; answers whether they were applied one by one
    // (false: a reset, also when there were none).
    bool apply_changes(const QVariantMap &info);
    // The guids of the rows as the views have them.
    const QStringList &shown_guids() const { return m_guids; }

    wm_Sheets *sheets() const { return m_sheets; }
    // While ignore() answers true, a sheet's refresh notification changes
    // nothing (the card delegate generating a summary while it paints).
    void set_ignore_refresh(std::function<bool()> ignore) { m_ignore = std::move(ignore); }

Q_SIGNALS:
    // Before rows change for a publication (removals or a reset may change
    // the selection on the way; the list waits for the new list).
    void changes_starting();
    // After the rows followed a published load; info is the load's user
    // info ("select", "for_search", row changes); animated: the rows changed
    // one by one (else a reset).
    void list_refreshed(const QVariantMap &info, bool animated);
    // The same after a re-sort in place ("select", "visible_sel", row changes).
    void list_resorted(const QVariantMap &info, bool animated);
    // A sheet's summary or object changed (its row was repainted).
    void sheet_changed(const QString &guid);

private:
    void sheet_refreshed(const QString &guid);

    wm_Sheets *m_sheets;
    std::function<bool()> m_ignore;
    void reset_rows(const QStringList &guids);

    int m_count = 0;
    QStringList m_guids;
    // The library model's list the rows were taken from, and
    // wm_Sheet::guid_changes() then: while no guid changed, a row whose
    // object is the same stands for the same guid, so comparing rows reads
    // no sheet.
    wm_SheetList m_shown;
    quint64 m_guids_seen = 0;
    // Whether row old_row shown and row new_row of list are the same sheet.
    bool same_row(qsizetype old_row, const wm_SheetList &list, qsizetype new_row) const;
    void take_shown(const wm_SheetList &list);
    // guid -> row of the announced list, built on the first lookup after a reset.
    mutable QHash<QString, int> m_rows;
    mutable bool m_rows_valid = false;
    // Look-ups answered by a scan since the rows changed: a change is
    // followed by a look-up or two (the selection), which cost less than
    // a new map of every row; the map is made once more are asked.
    mutable int m_scans = 0;
};
