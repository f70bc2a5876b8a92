/*
 * Shows a column of rows of fixed height with at most one selected; a selected row of -1 means
 * none. reloadData rebuilds the row views from numberOfRows and view_for_row. Clicks and the arrow
 * keys end in select_row or deselect_all, which set m_selected_row, update the look of the rows
 * and then report a change through selection_did_change. A row view paints the selection
 * background and passes the state on to the item view that fills it.
 */
#include "ui/controls/wm_list_table.h"

#include "ui/controls/wm_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

wm_ListItemView::wm_ListItemView(bool selected, QWidget *parent)
    : wm_BaseView(parent)
    , m_selected(selected)
{
}

void wm_ListItemView::setSelected(bool selected)
{
    m_selected = selected;
    update_text_color();
}

wm_ListRowView::wm_ListRowView(QWidget *parent)
    : wm_BaseView(parent)
{
}

void wm_ListRowView::setSelected(bool selected)
{
    m_selected = selected;
    if (m_item_view)
        m_item_view->setSelected(selected);
    update();
}

void wm_ListRowView::set_item_view(wm_ListItemView *view)
{
    // The row becomes the view's parent and so its owner; view must not be null.
    m_item_view = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void wm_ListRowView::resizeEvent(QResizeEvent *)
{
    if (m_item_view)
        m_item_view->setGeometry(rect());
}

void wm_ListRowView::paintEvent(QPaintEvent *event)
{
    if (!m_selected)
        return;
    QPainter p(this);
    p.fillRect(event->rect(), wm_Colors::shared_color()->sheet_card_selected_focused_background());
}

wm_ListTable::wm_ListTable(const QString &identifier, QWidget *parent)
    : wm_BaseView(parent)
    , m_identifier(identifier)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void wm_ListTable::reloadData()
{
    // An owner may reload from inside a row's own report (a box ticked):
    // the old rows leave the screen now and are deleted later.
    for (wm_ListRowView *old : std::as_const(m_rows)) {
        old->hide();
        old->deleteLater();
    }
    m_rows.clear();
    const int n = numberOfRows();
    // A selection past the new end is dropped without a report: with row 2 selected, a reload down
    // to two rows leaves -1. A row number still in range stays selected, whatever the row now
    // holds.
    if (m_selected_row >= n)
        m_selected_row = -1;
    for (int i = 0; i < n; ++i) {
        auto *row = new wm_ListRowView(this);
        row->setGeometry(0, i * k_row_height, width(), k_row_height);
        row->set_item_view(view_for_row(i, i == m_selected_row));
        row->setSelected(i == m_selected_row);
        row->show();
        m_rows.append(row);
    }
    setMinimumHeight(n * k_row_height);
    if (height() < n * k_row_height)
        resize(width(), n * k_row_height);
}

QRect wm_ListTable::rect_of_row(int row) const
{
    return QRect(0, row * k_row_height, width(), k_row_height);
}

int wm_ListTable::row_at(const QPoint &pos) const
{
    // Tested before the division, which rounds towards zero and would put a point just above the
    // table in row 0.
    if (pos.y() < 0)
        return -1;
    const int row = pos.y() / k_row_height;
    return row < numberOfRows() ? row : -1;
}

wm_ListRowView *wm_ListTable::row_view(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void wm_ListTable::apply_selection_look()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setSelected(i == m_selected_row);
}

void wm_ListTable::select_row(int row)
{
    // A row out of range or refused by shouldSelectRow leaves the present selection as it is.
    if (row < 0 || row >= numberOfRows() || !shouldSelectRow(row))
        return;
    // Only a change is reported: a click on the selected row (or Down on
    // the last one) must not make a dialog act twice.
    const bool changed = row != m_selected_row;
    m_selected_row = row;
    apply_selection_look();
    // Reported last, so the handler sees the new row and look already in place.
    if (changed)
        selection_did_change();
}

void wm_ListTable::deselect_all()
{
    const bool had = m_selected_row >= 0;
    m_selected_row = -1;
    apply_selection_look();
    if (had)
        selection_did_change();
}

void wm_ListTable::press_row(int row)
{
    // Takes the keyboard even for a press outside the rows, so the arrow keys work from there on.
    setFocus();
    if (row >= 0)
        select_row(row);
    else
        deselect_all();
}

void wm_ListTable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press_row(row_at(event->position().toPoint()));
}

void wm_ListTable::keyPressEvent(QKeyEvent *event)
{
    const int n = numberOfRows();
    if (event->key() == Qt::Key_Down && n > 0) {
        // With nothing selected, -1 + 1 makes Down start at row 0; on the last row the result is
        // the same row again.
        select_row(std::min(n - 1, m_selected_row + 1));
    } else if (event->key() == Qt::Key_Up && n > 0) {
        // Up from no selection also lands on row 0, as the -2 is raised to 0.
        select_row(std::max(0, m_selected_row - 1));
    } else {
        wm_BaseView::keyPressEvent(event);
        return;
    }
    // The row's centre with a margin of half a row above and below brings the whole row into view,
    // not just its middle.
    if (wm_ScrollView *sv = enclosing_scroll_view())
        sv->ensureVisible(0, rect_of_row(m_selected_row).center().y(), 0, k_row_height / 2);
}

void wm_ListTable::resizeEvent(QResizeEvent *)
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setGeometry(rect_of_row(i));
}

wm_ScrollView *wm_ListTable::enclosing_scroll_view() const
{
    // Climbs through all the ancestors, because a scroll area holds its content inside a viewport
    // and is not its direct parent.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *sv = qobject_cast<wm_ScrollView *>(w))
            return sv;
    }
    return nullptr;
}
