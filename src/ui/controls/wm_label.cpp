/*
 * Draws lines of text and measures them by the same rules. The setters keep text, colour and font
 * as optionals and pass through update_text, which fills in those still unset and asks for a
 * repaint. None of them resizes the label, so an owner that wants it to fit calls sizeToFit after
 * changing the text or font.
 */
#include "ui/controls/wm_label.h"

#include "ui/controls/wm_base_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

wm_Label::wm_Label(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

// A setter given what the label shows already changes nothing: no repaint
// (the editor's marks are set again on every pass).
void wm_Label::setString(const QString &text)
{
    // Before the first call m_text is unset and equals no string, so even an empty text goes
    // through.
    if (m_text == text)
        return;
    m_text = text;
    update_text();
}

void wm_Label::setTextColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update_text();
}

void wm_Label::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    update_text();
}

QFont wm_Label::font() const
{
    return m_font.value_or(wm_system_font(18));
}

void wm_Label::update_text()
{
    // The defaults are kept once filled in, so a later setter changes only
    // its own part.
    if (!m_text)
        m_text = QString();
    if (!m_color)
        m_color = QColor(Qt::black);
    if (!m_font)
        m_font = wm_system_font(18);
    QWidget::setFont(*m_font);
    update();
}

QSize wm_Label::text_size() const
{
    const QFontMetricsF fm(font());
    const QStringList lines = string().split(QLatin1Char('\n'));
    double w = 0;
    for (const QString &line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    // An empty text still splits into one line, so the label keeps the height of one row.
    const double h = fm.lineSpacing() * lines.size();
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void wm_Label::sizeToFit()
{
    QSize s = text_size();
    // The border adds to the height only: a width of 1.5 adds 3, above and below together.
    if (m_border_width > 0)
        s.setHeight(s.height() + static_cast<int>(std::lround(2 * m_border_width)));
    resize(s);
}

void wm_Label::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(text_color());
    const QFontMetricsF fm(font());
    const QStringList lines = string().split(QLatin1Char('\n'));
    double y = 0;
    for (const QString &line : lines) {
        const QString shown = fm.elidedText(line, Qt::ElideRight, width());
        // drawText takes the baseline, not the top of the row, hence the ascent.
        p.drawText(QPointF(0, y + fm.ascent()), shown);
        y += fm.lineSpacing();
    }
}

void wm_Label::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (auto *d = m_delegate.get())
        d->label_mousedown();
}

void wm_Label::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (auto *d = m_delegate.get())
        d->label_mouseup();
}
