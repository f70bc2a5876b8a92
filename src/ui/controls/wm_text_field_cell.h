#pragma once

#include "ui/controls/wm_text_field.h"

#include <QRectF>

// A text field drawn as the kit's cell: text inset by a left padding (and an
// extra right one), centred vertically by the font's metrics, scrolling
// sideways instead of wrapping, on the editor's background colour while a
// user is signed in.
class wm_TextFieldCell : public wm_TextField
{
    Q_OBJECT
public:
    explicit wm_TextFieldCell(QWidget *parent = nullptr);
    explicit wm_TextFieldCell(const QString &text, QWidget *parent = nullptr);

    double padding_left() const { return m_padding_left; }
    void set_padding_left(double v) { m_padding_left = v; }
    double padding_right() const { return m_padding_right; }
    void set_padding_right(double v) { m_padding_right = v; }
    bool no_drawing_background() const { return m_no_drawing_background; }
    void set_no_drawing_background(bool v) { m_no_drawing_background = v; }

    // The text's rectangle inside bounds for a font of the given ascender and
    // descender (descender below the baseline is negative).
    static QRectF drawingRectForBounds(const QRectF &bounds, double ascender, double descender,
                                       double padding_left, double padding_right);
    QRectF drawingRectForBounds(const QRectF &bounds) const;

    // Whether the next paint fills the background.
    bool paints_background() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply_margins();

    bool m_no_drawing_background = false;
    double m_padding_left = 5;
    double m_padding_right = 0;
};
