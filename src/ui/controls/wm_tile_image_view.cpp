/*
 * Keeps an image and fills the widget with it as a repeating brush; a null image paints nothing.
 */
#include "ui/controls/wm_tile_image_view.h"

#include <QPainter>

wm_TileImageView::wm_TileImageView(QWidget *parent)
    : wm_BaseView(parent)
{
}

void wm_TileImageView::set_tile_image(const QImage &image)
{
    m_tile_image = image;
    update();
}

void wm_TileImageView::paintEvent(QPaintEvent *)
{
    if (m_tile_image.isNull())
        return;
    QPainter p(this);
    p.fillRect(rect(), QBrush(m_tile_image));
}
