/*
 * Paints a flat background whose colour follows a focus flag; the focus and theme calls only
 * schedule the repaint.
 */
#include "ai/wm_aichat_view.h"

#include "ui/themes/wm_colors.h"

#include <QPainter>

wm_AIChatView::wm_AIChatView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wm_AIChatView"));
}

void wm_AIChatView::theme_changed()
{
    // No colour is kept between paints, so a repaint alone picks up the new theme.
    update();
}

void wm_AIChatView::app_got_focus()
{
    m_app_focusing = true;
    update();
}

void wm_AIChatView::app_lost_focus()
{
    m_app_focusing = false;
    update();
}

void wm_AIChatView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const wm_Colors *colors = wm_Colors::shared_color();
    // The flag starts true: the focused colour shows until app_lost_focus is first called.
    p.fillRect(rect(), m_app_focusing ? colors->library_app_got_focus_background()
                                      : colors->library_app_lost_focus_background());
}
