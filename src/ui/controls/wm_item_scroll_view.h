#pragma once

#include "ui/controls/wm_scroll_view.h"

#include <QPointer>

class QAbstractScrollArea;

// A wm_ScrollView around a list or tree that scrolls itself. The item view
// fills the viewport and paints only its visible rows; this view keeps an
// empty document as tall as the item view's content, so its overlay
// scroller, fade, scroll reports and saved position work as for any
// document, and the two vertical positions follow each other.
//
// Wheel events the item view leaves unaccepted reach this view (and its
// scroller fade); the kit's list views pass them on unless they are part
// of a horizontal swipe.
class wm_ItemScrollView : public wm_ScrollView
{
    Q_OBJECT
public:
    explicit wm_ItemScrollView(QWidget *parent = nullptr);

    // The item view shown; it is re-parented into the viewport.
    void set_item_view(QAbstractScrollArea *view);
    QAbstractScrollArea *item_view() const { return m_view; }

    // The height of the item view's whole content.
    double document_height() const override;
    void bounds_changed() override {}

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync_document();

    QPointer<QAbstractScrollArea> m_view;
    QWidget *m_document;
    bool m_syncing = false;
};
