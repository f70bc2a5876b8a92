/*
 * Chooses the image for each look of the button, and sends a click to the delegate when one is
 * set, else out through the clicked signal.
 */
#include "ui/controls/wm_image_button.h"

#include "ui/controls/wm_base_view.h"

#include <QPainter>

wm_ImageButton::wm_ImageButton(QWidget *parent)
    : wm_StateButton(parent)
{
}

void wm_ImageButton::set_normal_image(const QImage &image)
{
    m_normal_image = image;
    m_image = image;
    update();
}

void wm_ImageButton::show_content(Look look)
{
    QImage img;
    switch (look) {
    case Look::Normal:
    case Look::Disabled: img = m_normal_image; break;
    case Look::Over: img = m_mouseover_image; break;
    case Look::Down: img = m_mousedown_image.isNull() ? m_normal_image : m_mousedown_image; break;
    }
    // Only a missing pressed image falls back to the normal one; with no mouse-over image, the
    // image already on show stays.
    if (!img.isNull()) {
        m_image = img;
        update();
    }
}

void wm_ImageButton::report_click()
{
    if (auto *d = action_delegate())
        d->image_btn_click(this);
    else
        Q_EMIT clicked(false);
}

void wm_ImageButton::paint_content(QPainter &p)
{
    wm_draw_image_centred(p, QRectF(rect()), m_image);
}
