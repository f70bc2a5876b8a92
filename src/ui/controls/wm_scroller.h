#pragma once

#include <QScrollBar>

// The overlay scroller: a thin rounded knob in the theme's scroll-bar colour,
// no track. Its alpha fades it in and out over the content.
class wm_Scroller : public QScrollBar
{
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE set_alpha)
public:
    explicit wm_Scroller(QWidget *parent = nullptr);

    double alpha() const { return m_alpha; }
    void set_alpha(double a);

    // Width of the scroller strip in points.
    static int scrollerWidth() { return 5; }
    // The knob's rectangle in the scroller's coordinates, along its length
    // (empty when the content fits).
    QRectF knob_rect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void drawKnob(QPainter &p);

private:
    double m_alpha = 0;
};
