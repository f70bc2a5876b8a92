/*
 * Draws a line edit with cell-like insets and an optional background. Each paint first turns the
 * padding and font metrics into text margins, then fills the background if allowed, and lastly
 * lets the base class draw the text. The padding setters only store their values, so a change
 * shows at the next paint.
 */
#include "ui/controls/wm_text_field_cell.h"

#include "services/wm_sign_in_state.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

wm_TextFieldCell::wm_TextFieldCell(QWidget *parent)
    : wm_TextField(parent)
{
    setFrame(false);
    // The field's own base colour would cover the cell's background rule.
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
}

wm_TextFieldCell::wm_TextFieldCell(const QString &text, QWidget *parent)
    : wm_TextFieldCell(parent)
{
    setText(text);
}

QRectF wm_TextFieldCell::drawingRectForBounds(const QRectF &b, double ascender, double descender,
                                              double pl, double pr)
{
    // Height 22, ascender 12 and descender -3 give dy = 11 - 12 + 3 = 2. The left padding is taken
    // off both sides, the right one once more: width 100 with 5 and 0 leaves 90.
    const float dy = std::ceil(static_cast<float>(b.height()) / 2.0f - static_cast<float>(ascender)
                               - static_cast<float>(descender));
    return QRectF(b.x() + pl, b.y() + dy, b.width() - pr - 2 * pl, b.height() - 2 * dy);
}

QRectF wm_TextFieldCell::drawingRectForBounds(const QRectF &bounds) const
{
    // Qt reports the descent as a positive number, while the rule expects it negative.
    const QFontMetricsF fm(font());
    return drawingRectForBounds(bounds, fm.ascent(), -fm.descent(), m_padding_left, m_padding_right);
}

bool wm_TextFieldCell::paints_background() const
{
    return !m_no_drawing_background && wm_SignInState::session_signed_in();
}

void wm_TextFieldCell::apply_margins()
{
    const QRectF r = drawingRectForBounds(QRectF(rect()));
    // The rule's vertical inset is the same at top and bottom, which is the
    // centring QLineEdit does by itself; only the horizontal insets are set.
    const int left = static_cast<int>(std::lround(r.left()));
    const int right = static_cast<int>(std::lround(width() - r.right()));
    const QMargins m(left, 0, right, 0);
    // Setting margins asks for another update, so doing it unconditionally would make each paint
    // cause the next.
    if (textMargins() != m)
        setTextMargins(m);
}

void wm_TextFieldCell::paintEvent(QPaintEvent *event)
{
    apply_margins();
    if (paints_background()) {
        // This painter must end with the block, before the base class opens its own on the same
        // widget.
        QPainter p(this);
        p.fillRect(rect(), wm_Colors::shared_color()->editor_background());
    }
    wm_TextField::paintEvent(event);
}
