/*
 * Builds a fixed grid of icon buttons and reports a clicked one to the delegate by its key. The
 * icon's number ties the steps together: grid_order places it, the button's "tag" property carries
 * it, and btn_click reads it back for choose. Colours and tinted images are set apart from the
 * geometry, in theme_changed, which must run again after a theme switch.
 */
#include "browser/wm_group_icons_view.h"

#include "browser/wm_group_view.h"
#include "browser/wm_groups_view.h"
#include "library/wm_group.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>

namespace {
constexpr int k_columns = 10;
constexpr int k_pitch = 25;
constexpr int k_size = 20;
constexpr int k_intro = 66;
} // namespace

wm_GroupIconsView::wm_GroupIconsView(QWidget *parent)
    : wm_BaseView(parent)
{
    setObjectName(QStringLiteral("group_icons_view"));
    resize(255, 432);
    init_icons();
}

const QList<int> &wm_GroupIconsView::grid_order()
{
    // Built on first use and kept for the rest of the program, so the returned reference stays
    // valid.
    static const QList<int> order = [] {
        QList<int> o;
        auto run = [&o](int from, int to) {
            for (int n = from; n <= to; ++n)
                o.append(n);
        };
        run(1, 20);
        run(91, 101);
        run(21, 65);
        run(k_intro, k_intro);
        run(81, 90);
        run(102, 179);
        return o;
    }();
    return order;
}

QString wm_GroupIconsView::icon_key(int n)
{
    if (n == k_intro)
        return QStringLiteral("iocn-Introduce");
    // Two digits are a minimum width: 7 gives "icon-07" and 101 gives "icon-101".
    return QStringLiteral("icon-%1").arg(n, 2, 10, QLatin1Char('0'));
}

void wm_GroupIconsView::init_icons()
{
    const QList<int> &order = grid_order();
    for (int i = 0; i < order.size(); ++i) {
        auto *b = new wm_Button(this);
        b->setObjectName(icon_key(order[i]));
        b->setProperty("tag", order[i]);
        b->set_corner_radius(3);
        // The picker sits a little back (at 0.8) on the popover's colour.
        b->set_alpha(0.8);
        b->set_normal_alpha(0.8);
        b->set_mouseover_alpha(0.8);
        b->set_mousedown_alpha(0.8);
        b->set_action_delegate(this);
        // Index 20 holds icon 91 and lands in column 0 of row 2, at (5, 55). The last of the 165
        // buttons ends at y 425, inside the height of 432.
        b->setGeometry(5 + (i % k_columns) * k_pitch, 5 + (i / k_columns) * k_pitch, k_size, k_size);
        m_buttons.append(b);
    }
    // Must follow the loop: it reads the tags and gives the buttons their images.
    theme_changed();
}

void wm_GroupIconsView::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    for (wm_Button *b : std::as_const(m_buttons)) {
        const int n = b->property("tag").toInt();
        b->set_normal_color(Qt::transparent);
        b->set_mouseover_color(c->group_button_highlight_background());
        b->set_mousedown_color(c->group_button_mousedown_background());
        // The guide's icon is looked up as "iocn_introduce", which names the same image.
        const QString name = n == k_intro ? wm_Group::icon_name(QStringLiteral("iocn_introduce"))
                                          : wm_Group::icon_name(icon_key(n));
        b->set_image(wm_GroupView::tinted_icon(name));
    }
    update();
}

void wm_GroupIconsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->group_button_highlight_background());
}

void wm_GroupIconsView::choose(int n)
{
    // Without a delegate the choice is dropped.
    if (auto *d = m_delegate.get())
        d->group_icons_view_icon_name(this, icon_key(n));
}

void wm_GroupIconsView::btn_click(wm_Button *btn)
{
    choose(btn->property("tag").toInt());
}
