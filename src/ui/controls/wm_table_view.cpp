/*
 * Routes a table's mouse and wheel input through the shared list helpers, handing them the
 * QTableView handlers as callbacks, and reports double clicks and library swipes to a delegate
 * that may be absent.
 */
#include "ui/controls/wm_table_view.h"

#include "ui/controls/wm_list_mouse.h"

#include <QMouseEvent>
#include <QWheelEvent>

wm_TableView::wm_TableView(QWidget *parent)
    : QTableView(parent)
{
    // The right click opens the menu itself (see mousePressEvent); Qt's own
    // context-menu event would open it a second time.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void wm_TableView::mousePressEvent(QMouseEvent *event)
{
    // A new single press drops a double click whose release never arrived.
    m_second_click = false;
    const int row = wm_list_mouse::press(this, event, m_menu, [this, event] { QTableView::mousePressEvent(event); });
    // Other buttons leave the row of the last right click untouched.
    if (event->button() == Qt::RightButton)
        m_clicked_row = row;
}

void wm_TableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_second_click = true;
    wm_list_mouse::press(this, event, m_menu, [this, event] { QTableView::mouseDoubleClickEvent(event); });
}

void wm_TableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_second_click) {
        // Cleared before the delegate runs, so a release handled during that call cannot report
        // the double click again.
        m_second_click = false;
        if (auto *d = m_delegate.get())
            d->table_view_double_clicked(this);
    }
    QTableView::mouseReleaseEvent(event);
}

void wm_TableView::wheelEvent(QWheelEvent *event)
{
    const bool scroll = wm_list_mouse::wheel(m_swipe, event, [this](bool show) {
        if (auto *d = m_delegate.get())
            d->table_view_show_hide_library(show);
    });
    if (scroll)
        QTableView::wheelEvent(event);
}
