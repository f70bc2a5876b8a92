#pragma once

#include "ui/controls/wm_base_view.h"

#include <QColor>

// A container that paints a background, an optional border and rounded
// corners. Setters only store and schedule a repaint; the look is applied in
// one place when the view paints.
class wm_View : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_View(QWidget *parent = nullptr);

    QColor background_color() const { return m_background_color; }
    void set_background_color(const QColor &c);
    bool draw_border() const { return m_draw_border; }
    void set_draw_border(bool on);
    QColor border_color() const { return m_border_color; }
    void set_border_color(const QColor &c);
    double border_width() const { return m_border_width; }
    void set_border_width(double w);
    double corner_radius() const { return m_corner_radius; }
    void set_corner_radius(double r);

    // The look the next paint applies: the border takes the background colour
    // and width 0 while draw_border is off.
    QColor effective_border_color() const { return m_draw_border ? m_border_color : m_background_color; }
    double effective_border_width() const { return m_draw_border ? m_border_width : 0.0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_draw_border = false;
    QColor m_background_color;
    QColor m_border_color;
    double m_border_width = 0;
    double m_corner_radius = 0;
};
