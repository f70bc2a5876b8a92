#include "ui/controls/wm_base_view.h"

#include <QApplication>

#include <cmath>

wm_BaseView::wm_BaseView(QWidget *parent)
    : QWidget(parent)
{
}

QFont wm_system_font(double size)
{
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return f;
}
