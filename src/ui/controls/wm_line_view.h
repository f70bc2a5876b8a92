#pragma once

#include "ui/controls/wm_base_view.h"

#include <QColor>

// One crisp horizontal 1-point line across the middle of the view.
class wm_LineView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_LineView(QWidget *parent = nullptr);

    QColor line_color() const { return m_line_color; }
    void set_line_color(const QColor &c);

    // The y at which the line is stroked: the middle rounded, plus half a
    // point so a 1-point pen covers exactly one pixel row.
    static double line_y(double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_line_color = Qt::black;
};
