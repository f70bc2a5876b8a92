/*
 * Draws one theme preview and turns a click into a delegate call. set_preview stores the picture
 * and schedules a repaint; press and release then work as a pair, because only an accepted press
 * brings the release back to this widget.
 */
#include "preferences/wm_theme_selector_item_view.h"

#include "ui/themes/wm_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

wm_ThemeSelectorItemView::wm_ThemeSelectorItemView(QWidget *parent)
    : wm_View(parent)
{
}

void wm_ThemeSelectorItemView::set_preview(const QImage &image)
{
    m_preview = image;
    update();
}

void wm_ThemeSelectorItemView::paintEvent(QPaintEvent *event)
{
    wm_View::paintEvent(event);
    // The half-point inset centres the 1-wide border on pixels: a 100 by 80 item gives a frame
    // from 4.5 to 95.5 across. An item 9 points wide or less leaves nothing to draw.
    const QRectF r = QRectF(preview_rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (r.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath frame;
    frame.addRoundedRect(r, 6, 6);
    // A theme without its picture shows an empty frame.
    if (!m_preview.isNull()) {
        p.save();
        p.setClipPath(frame);
        p.drawImage(r, m_preview);
        p.restore();
    }
    p.setPen(QPen(wm_Colors::shared_color()->editor_flag(), 1));
    p.drawPath(frame);
}

// Taken, so that the release comes here.
void wm_ThemeSelectorItemView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void wm_ThemeSelectorItemView::mouseReleaseEvent(QMouseEvent *event)
{
    wm_View::mouseReleaseEvent(event);
    // Releasing outside the item cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (auto *d = m_delegate.get())
        d->theme_selector_item_view_clicked(this);
}

wm_ThemeButton::wm_ThemeButton(QWidget *parent)
    : wm_Button(parent)
{
}
