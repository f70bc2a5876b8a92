/*
 * Paints a rounded card with a faint lock at its centre, and passes a mouse release inside that
 * card to the delegate as an unlock request. Painting and hit testing share one fixed rectangle.
 */
#include "browser/wm_locked_sheets_view.h"

#include "ui/themes/wm_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

wm_LockedSheetsView::wm_LockedSheetsView(QWidget *parent)
    : wm_BaseView(parent)
    , m_rect(3, 10, 243, 122)
{
    setObjectName(QStringLiteral("lockedsheetsview"));
}

void wm_LockedSheetsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto *colors = wm_Colors::shared_color();
    QPainterPath path;
    path.addRoundedRect(QRectF(m_rect), 6, 6);
    p.fillPath(path, colors->sheet_card_placeholder());
    const QImage lock = colors->lock_big();
    if (lock.isNull())
        return;
    // The logical size keeps a high-density image from being drawn too large. A 40 x 40 lock lands
    // at x = 3 + (243 - 40) / 2 = 104.5, y = 10 + (122 - 40) / 2 = 51.
    const QSizeF s = lock.deviceIndependentSize();
    const QPointF at(m_rect.x() + (m_rect.width() - s.width()) / 2, m_rect.y() + (m_rect.height() - s.height()) / 2);
    p.setOpacity(0.15);
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(at, s), lock);
}

void wm_LockedSheetsView::mouseReleaseEvent(QMouseEvent *event)
{
    wm_BaseView::mouseReleaseEvent(event);
    if (!m_rect.contains(event->position().toPoint()))
        return;
    if (auto *d = m_delegate.get())
        d->locked_sheets_view_unlock();
}
