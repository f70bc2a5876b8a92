#pragma once

#include "platform/wm_range.h"
#include "ui/controls/wm_base_view.h"

#include <QColor>
#include <QPointer>

// The thin line a text view lays over a separator paragraph ("---"). A click
// hides it and gives the text view the focus, so the separator's own text
// becomes editable; the view's next overlay pass shows it again.
class wm_SeparatorView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_SeparatorView(QWidget *parent = nullptr);

    QWidget *owner() const { return m_owner; }
    void set_owner(QWidget *owner) { m_owner = owner; }
    wm_Range para_range() const { return m_para_range; }
    void set_para_range(wm_Range r) { m_para_range = r; }
    // Invalid colours fall back to the theme's background and separator colours.
    QColor background_color() const { return m_background_color; }
    void set_background_color(const QColor &c);
    QColor separator_color() const { return m_separator_color; }
    void set_separator_color(const QColor &c);

    // The line's y inside the view: half the height, rounded, plus 0.5.
    double line_y() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_owner;
    wm_Range m_para_range;
    QColor m_background_color;
    QColor m_separator_color;
};
