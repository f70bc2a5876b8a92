/*
 * Keeps an item view and the outer scroll bar at the same vertical position. The item view covers
 * the viewport with its own bars hidden, while an empty document gives the outer bar its range;
 * sync_document refits that document when the inner range or the viewport size changes. m_syncing
 * is set while one bar is moved to follow the other, so the move is not echoed back.
 */
#include "ui/controls/wm_item_scroll_view.h"

#include <QAbstractScrollArea>
#include <QResizeEvent>
#include <QScrollBar>

wm_ItemScrollView::wm_ItemScrollView(QWidget *parent)
    : wm_ScrollView(parent)
    , m_document(new QWidget)
{
    m_document->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_document->setAutoFillBackground(false);
    setWidgetResizable(false);
    setWidget(m_document);
}

void wm_ItemScrollView::set_item_view(QAbstractScrollArea *view)
{
    m_view = view;
    if (!view)
        return;
    view->setParent(viewport());
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setGeometry(viewport()->rect());
    view->raise();
    // Changing the parent hides a widget, so it has to be shown again.
    view->show();
    QScrollBar *inner = view->verticalScrollBar();
    QScrollBar *outer = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this] { sync_document(); });
    connect(inner, &QScrollBar::valueChanged, this, [this, outer](int v) {
        if (m_syncing)
            return;
        m_syncing = true;
        outer->setValue(v);
        m_syncing = false;
    });
    connect(outer, &QScrollBar::valueChanged, this, [this](int v) {
        if (m_syncing || !m_view)
            return;
        m_syncing = true;
        m_view->verticalScrollBar()->setValue(v);
        m_syncing = false;
    });
    sync_document();
}

double wm_ItemScrollView::document_height() const
{
    return m_document->height();
}

void wm_ItemScrollView::sync_document()
{
    if (!m_view)
        return;
    const QScrollBar *inner = m_view->verticalScrollBar();
    // An inner maximum of 700 in a viewport 300 high gives a document of 1000, whose outer range
    // is again 0 to 700, so values can be copied between the bars unscaled.
    const int h = std::max(0, inner->maximum()) + viewport()->height();
    m_document->resize(viewport()->width(), h);
    m_syncing = true;
    verticalScrollBar()->setValue(inner->value());
    m_syncing = false;
}

void wm_ItemScrollView::resizeEvent(QResizeEvent *event)
{
    if (m_view)
        m_view->setGeometry(QRect(QPoint(0, 0), viewport()->size()));
    wm_ScrollView::resizeEvent(event);
    if (m_view) {
        m_view->setGeometry(QRect(QPoint(0, 0), viewport()->size()));
        sync_document();
    }
}
