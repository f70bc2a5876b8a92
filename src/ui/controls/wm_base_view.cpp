/*
 * Supplies the views' base widget, the interface font at a pixel size and the painting of a
 * centred image.
 */
#include "ui/controls/wm_base_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

wm_BaseView::wm_BaseView(QWidget *parent)
    : QWidget(parent)
{
}

QFont wm_system_font(double size)
{
    QFont f = QApplication::font();
    // Rounded and kept at 1 or more, as Qt takes no pixel size of 0: 12.5 gives 13, 0.2 gives 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return f;
}

void wm_draw_image_centred(QPainter &p, const QRectF &rect, const QImage &image)
{
    if (image.isNull())
        return;
    QSizeF s = image.deviceIndependentSize();
    if (s.width() > rect.width() || s.height() > rect.height())
        s = s.scaled(rect.size(), Qt::KeepAspectRatio);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect.x() + (rect.width() - s.width()) / 2, rect.y() + (rect.height() - s.height()) / 2,
                       s.width(), s.height()),
                image);
    p.restore();
}
