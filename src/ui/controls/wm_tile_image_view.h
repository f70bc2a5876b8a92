#pragma once

#include "ui/controls/wm_base_view.h"

#include <QImage>

// Fills itself with a repeated image, the first tile at the top left.
class wm_TileImageView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_TileImageView(QWidget *parent = nullptr);

    QImage tile_image() const { return m_tile_image; }
    void set_tile_image(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_tile_image;
};
