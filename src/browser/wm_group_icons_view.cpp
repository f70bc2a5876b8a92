#include "browser/wm_group_icons_view.h"

#include "browser/wm_group_view.h"
#include "browser/wm_groups_view.h"
#include "library/wm_group.h"
#include "store/wm_image_utils.h"
#include "ui/controls/wm_image_button.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>

namespace {
constexpr int k_columns = 7;
constexpr int k_cell = 34;
} // namespace

wm_GroupIconsView::wm_GroupIconsView(QWidget *parent)
    : wm_BaseView(parent)
{
    setObjectName(QStringLiteral("group_icons_view"));
    resize(255, 432);
    build();
}

QString wm_GroupIconsView::icon_key(int n)
{
    if (n == 66)
        return QStringLiteral("iocn-Introduce");
    return QStringLiteral("icon-%1").arg(n, 2, 10, QLatin1Char('0'));
}

void wm_GroupIconsView::build()
{
    auto *scroll = new wm_ScrollView(this);
    scroll->setGeometry(0, 0, 255, 432);
    m_grid = new QWidget;
    const int rows = (kIconCount + k_columns - 1) / k_columns;
    const int margin = (255 - k_columns * k_cell) / 2;
    m_grid->resize(255, rows * k_cell + 2 * margin);
    for (int n = 1; n <= kIconCount; ++n) {
        auto *b = new wm_ImageButton(m_grid);
        b->setObjectName(icon_key(n));
        b->set_corner_radius(5);
        b->setGeometry(margin + ((n - 1) % k_columns) * k_cell, margin + ((n - 1) / k_columns) * k_cell, k_cell - 2,
                       k_cell - 2);
        connect(b, &wm_ImageButton::clicked, this, [this, n] { choose(n); });
    }
    scroll->setWidget(m_grid);
    theme_changed();
}

void wm_GroupIconsView::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    for (int n = 1; n <= kIconCount; ++n) {
        auto *b = m_grid->findChild<wm_ImageButton *>(icon_key(n), Qt::FindDirectChildrenOnly);
        if (!b)
            continue;
        const QImage image = wm_GroupView::tinted_icon(wm_Group::icon_name(icon_key(n)));
        b->set_normal_color(Qt::transparent);
        b->set_mouseover_color(c->group_button_highlight_background());
        b->set_mousedown_color(c->group_button_mousedown_background());
        b->set_normal_image(image);
        b->set_mouseover_image(image);
        b->set_mousedown_image(image);
    }
}

void wm_GroupIconsView::choose(int n)
{
    if (auto *d = m_delegate.get())
        d->group_icons_view_icon_name(this, icon_key(n));
}
