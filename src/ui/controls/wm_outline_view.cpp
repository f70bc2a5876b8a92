/*
 * Routes clicks and wheel events of the tree through wm_list_mouse, handing it the QTreeView
 * handlers as callbacks for presses. The wheel helper's answer decides whether the tree scrolls,
 * and its swipe result goes to the delegate.
 */
#include "ui/controls/wm_outline_view.h"

#include "ui/controls/wm_list_mouse.h"

#include <QMouseEvent>
#include <QWheelEvent>

wm_OutlineView::wm_OutlineView(QWidget *parent)
    : QTreeView(parent)
{
    // With this policy Qt delivers right presses to mousePressEvent(), where m_menu is passed on.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFrameShape(QFrame::NoFrame);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
}

void wm_OutlineView::mousePressEvent(QMouseEvent *event)
{
    const int row = wm_list_mouse::press(this, event, m_menu, [this, event] { QTreeView::mousePressEvent(event); });
    // Other buttons leave the last right-clicked row in place.
    if (event->button() == Qt::RightButton)
        m_clicked_row = row;
}

void wm_OutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    wm_list_mouse::press(this, event, m_menu, [this, event] { QTreeView::mouseDoubleClickEvent(event); });
}

void wm_OutlineView::wheelEvent(QWheelEvent *event)
{
    const bool scroll = wm_list_mouse::wheel(m_swipe, event, [this](bool show) {
        if (auto *d = m_delegate.get())
            d->outline_view_show_hide_library(show);
    });
    if (scroll)
        QTreeView::wheelEvent(event);
}
