#include "editor/wm_overlay_buttons.h"

#include "ui/themes/wm_colors.h"

#include <QGuiApplication>

namespace {
constexpr int kButtonSide = 21;
} // namespace

wm_OverlayButton::wm_OverlayButton(QWidget *parent) : wm_Button(parent)
{
    set_corner_radius(0);
    resize(kButtonSide, kButtonSide);
    setMouseTracking(true);
    // The I-beam of the text underneath does not show over a button.
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void wm_OverlayButton::enterEvent(QEnterEvent *event)
{
    wm_Button::enterEvent(event);
    update_image_for_mouse_in();
}

void wm_OverlayButton::leaveEvent(QEvent *event)
{
    wm_Button::leaveEvent(event);
    update_image_for_mouse_out();
}

void wm_OverlayButton::mouseMoveEvent(QMouseEvent *event)
{
    wm_Button::mouseMoveEvent(event);
    // The delegate hears of the hover again while the pointer moves.
    update_image_for_mouse_in();
}

// ---------------------------------------------------------------- bullet

wm_Bullet::wm_Bullet(QWidget *parent) : wm_OverlayButton(parent)
{
    set_image(wm_Colors::shared_color()->text_bullet());
}

void wm_Bullet::set_folded(bool folded)
{
    m_folded = folded;
    update_image_for_mouse_out();
}

void wm_Bullet::set_action_delegate(wm_BulletDelegate *d)
{
    m_delegate.set(d);
    wm_Button::set_action_delegate(dynamic_cast<wm_ButtonDelegate *>(d));
}

void wm_Bullet::update_image_for_mouse_in()
{
    auto *colors = wm_Colors::shared_color();
    if (m_folded)
        set_image(colors->text_bullet_folded_mouseon());
    else if (m_foldable)
        set_image(colors->text_bullet_foldable_mouseon());
    else
        set_image(colors->text_bullet_mouseon());
    if (auto *d = m_delegate.get())
        d->bullet_hover(this);
}

void wm_Bullet::update_image_for_mouse_out()
{
    auto *colors = wm_Colors::shared_color();
    set_image(m_folded ? colors->text_bullet_folded() : colors->text_bullet());
    if (auto *d = m_delegate.get())
        d->bullet_leave(this);
}

// ---------------------------------------------------------------- mind-map button

wm_MindMapButton::wm_MindMapButton(QWidget *parent) : wm_OverlayButton(parent)
{
    set_image(wm_Colors::shared_color()->text_mindmap_button());
}

void wm_MindMapButton::set_action_delegate(wm_MindMapButtonDelegate *d)
{
    m_delegate.set(d);
    wm_Button::set_action_delegate(dynamic_cast<wm_ButtonDelegate *>(d));
}

void wm_MindMapButton::update_image_for_mouse_in()
{
    if (auto *d = m_delegate.get())
        d->mindmap_button_hover(this);
}

void wm_MindMapButton::update_image_for_mouse_out()
{
    if (auto *d = m_delegate.get())
        d->mindmap_button_leave(this);
}

// ---------------------------------------------------------------- table button

wm_TableButton::wm_TableButton(QWidget *parent) : wm_OverlayButton(parent)
{
    set_image(wm_Colors::shared_color()->text_table_button());
}

void wm_TableButton::set_action_delegate(wm_TableButtonDelegate *d)
{
    m_delegate.set(d);
    wm_Button::set_action_delegate(dynamic_cast<wm_ButtonDelegate *>(d));
}

void wm_TableButton::update_image_for_mouse_in()
{
    if (auto *d = m_delegate.get())
        d->table_button_hover(this);
}

void wm_TableButton::update_image_for_mouse_out()
{
    if (auto *d = m_delegate.get())
        d->table_button_leave(this);
}
