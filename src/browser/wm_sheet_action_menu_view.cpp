/*
 * Places three icon buttons and draws them from a handful of state flags. The selected,
 * emphasized, pinned and fav setters store their flag and run update_states, which picks the
 * colours, applies visibility, lays the buttons out and tints the icons, in that order. The
 * show_fav and show_pin setters hide a button at once but leave showing it to the next
 * update_states, such as the one at the start of a hover. Clicks come back through image_btn_click
 * and go on to the delegate.
 */
#include "browser/wm_sheet_action_menu_view.h"

#include "store/wm_image_utils.h"
#include "ui/themes/wm_colors.h"

namespace {
constexpr int k_btn = 22;
} // namespace

wm_SheetActionMenuView::wm_SheetActionMenuView(QWidget *parent)
    : wm_BaseView(parent)
{
    setObjectName(QStringLiteral("sheet_action_menu"));
    // The buttons must exist before update_states runs, since it uses them without a null check.
    create_view();
    update_states();
}

void wm_SheetActionMenuView::create_view()
{
    auto make = [this](const char *name) {
        auto *b = new wm_ImageButton(this);
        b->setObjectName(QLatin1String(name));
        b->set_corner_radius(4);
        b->set_action_delegate(this);
        b->resize(k_btn, k_btn);
        return b;
    };
    m_pinned_btn = make("pinned_btn");
    m_fav_btn = make("fav_btn");
    m_info_btn = make("info_btn");
    place_buttons();
}

void wm_SheetActionMenuView::place_buttons()
{
    const int w = width(), h = height();
    // 26 is the button's 22 plus a margin of 4. In a view 200 wide the pin sits at x 174 and the
    // favourite at 174 - 22 - 4 = 148.
    m_pinned_btn->setGeometry(w - 26, 4, k_btn, k_btn);
    // isHidden reads the button's own flag, so the choice also holds while the whole menu is
    // hidden; isVisible would be false for a child then.
    if (m_pinned_btn->isHidden())
        m_fav_btn->setGeometry(w - 26, 4, k_btn, k_btn);
    else
        m_fav_btn->setGeometry(m_pinned_btn->x() - m_pinned_btn->width() - 4, 4, k_btn, k_btn);
    m_info_btn->setGeometry(w - 26, h - 26, k_btn, k_btn);
}

void wm_SheetActionMenuView::resizeEvent(QResizeEvent *event)
{
    wm_BaseView::resizeEvent(event);
    place_buttons();
}

void wm_SheetActionMenuView::set_selected(bool on)
{
    m_selected = on;
    update_states();
}

void wm_SheetActionMenuView::set_emphasized(bool on)
{
    m_emphasized = on;
    update_states();
}

void wm_SheetActionMenuView::set_pinned(bool on)
{
    m_pinned = on;
    update_states();
}

void wm_SheetActionMenuView::set_fav(bool on)
{
    m_fav = on;
    update_states();
}

void wm_SheetActionMenuView::set_show_fav(bool on)
{
    m_show_fav = on;
    if (!on)
        m_fav_btn->hide();
}

void wm_SheetActionMenuView::set_show_pin(bool on)
{
    m_show_pin = on;
    if (!on)
        m_pinned_btn->hide();
    // Without the pin the favourite button takes over its corner, so the layout has to follow at
    // once. Hiding the favourite moves no other button, which is why set_show_fav does not lay
    // out.
    place_buttons();
}

void wm_SheetActionMenuView::mouse_enter()
{
    show();
    // Repeated calls during one hover only keep the menu shown; the colours and icons are redone
    // once, on entry. mouse_exit drops the flag so that the next entry redoes them.
    if (!m_mouse_over) {
        m_mouse_over = true;
        update_states();
    }
}

void wm_SheetActionMenuView::mouse_exit()
{
    hide();
    m_mouse_over = false;
}

void wm_SheetActionMenuView::update_states()
{
    auto *c = wm_Colors::shared_color();
    QColor n, o, d;
    // Emphasis counts only for a selected card; an unselected one gets the plain colours whatever
    // m_emphasized says.
    if (!m_selected) {
        n = c->sheet_action_btn_background();
        o = c->sheet_action_btn_background_mouse_over();
        d = c->sheet_action_btn_background_mouse_down();
    } else if (!m_emphasized) {
        n = c->sheet_action_btn_select_background();
        o = c->sheet_action_btn_select_background_mouse_over();
        d = c->sheet_action_btn_select_background_mouse_down();
    } else {
        n = c->sheet_action_btn_select_focused_background();
        o = c->sheet_action_btn_select_focused_background_mouse_over();
        d = c->sheet_action_btn_select_focused_background_mouse_down();
    }
    for (wm_ImageButton *b : {m_fav_btn, m_pinned_btn, m_info_btn}) {
        b->set_normal_color(n);
        b->set_mouseover_color(o);
        b->set_mousedown_color(d);
        b->set_normal_alpha(1);
        b->set_mouseover_alpha(1);
        b->set_mousedown_alpha(1);
    }
    // Visibility is set before place_buttons, because the favourite's position depends on whether
    // the pin is hidden.
    m_fav_btn->setVisible(m_show_fav);
    m_pinned_btn->setVisible(m_show_pin);
    place_buttons();
    update_button_icon();
}

// Makes the three state images from one source image by recolouring it. The case is chosen by the
// same flags as in update_states, so that icon and background belong to the same state.
void wm_SheetActionMenuView::set_images(wm_ImageButton *btn, const QImage &image)
{
    auto *c = wm_Colors::shared_color();
    QColor n, o, d;
    if (!m_selected) {
        n = c->sheet_action_btn_icon_background();
        o = c->sheet_action_btn_icon_background_mouse_over();
        d = c->sheet_action_btn_icon_background_mouse_down();
    } else if (!m_emphasized) {
        n = c->sheet_action_btn_icon_select_background();
        o = c->sheet_action_btn_icon_select_background_mouse_over();
        d = c->sheet_action_btn_icon_select_background_mouse_down();
    } else {
        n = c->sheet_action_btn_icon_select_focused_background();
        o = c->sheet_action_btn_icon_select_focused_background_mouse_over();
        d = c->sheet_action_btn_icon_select_focused_background_mouse_down();
    }
    btn->set_mouseover_image(wm_ImageUtils::change_image_color(image, o));
    btn->set_mousedown_image(wm_ImageUtils::change_image_color(image, d));
    btn->set_normal_image(wm_ImageUtils::change_image_color(image, n));
}

void wm_SheetActionMenuView::update_button_icon()
{
    auto *c = wm_Colors::shared_color();
    set_images(m_pinned_btn, m_pinned ? c->sheet_action_menu_pinned() : c->sheet_action_menu_unpinned());
    set_images(m_fav_btn, m_fav ? c->sheet_action_menu_fav() : c->sheet_action_menu_unfav());
    set_images(m_info_btn, c->sheet_action_menu_info());
}

void wm_SheetActionMenuView::image_btn_click(wm_ImageButton *btn)
{
    auto *d = m_delegate.get();
    if (!d)
        return;
    if (btn == m_fav_btn)
        d->sheet_action_menu_fav_btn_click();
    else if (btn == m_pinned_btn)
        d->sheet_action_menu_pinned_btn_click();
    else if (btn == m_info_btn)
        d->sheet_action_menu_info_btn_click();
}
