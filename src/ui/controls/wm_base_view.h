#pragma once

#include <QFont>
#include <QWidget>

#include <cmath>

// Base of the program's own views. Qt's widget coordinates already have their
// origin at the top left with y growing downwards, which is what every view
// of the kit lays out in.
class wm_BaseView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_BaseView(QWidget *parent = nullptr);

    bool isFlipped() const { return true; }
};

// The interface font at a size in points. The kit lays out in points of 1
// logical pixel each, so the size is given in pixels: a 13-point title fits a
// 22-point row whatever the screen's DPI setting.
QFont wm_system_font(double size);

class QImage;
class QPainter;
class QRectF;

// Draws image centred in rect at its own size in points, scaled down (never
// up) to fit when it is larger.
void wm_draw_image_centred(QPainter &p, const QRectF &rect, const QImage &image);

// Rounds to the nearest whole point, halves away from zero, as every computed
// control coordinate is.
inline double wm_round(double v)
{
    return std::round(v);
}
