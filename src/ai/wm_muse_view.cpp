#include "ai/wm_muse_view.h"

#include "ui/themes/wm_colors.h"

#include <QPainter>

wm_MuseView::wm_MuseView(QWidget *parent) : wm_BaseView(parent) {}

void wm_MuseView::theme_changed()
{
    update();
}

void wm_MuseView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->editor_background());
}
