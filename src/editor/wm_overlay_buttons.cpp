/*
 * Buttons that report the pointer to a delegate and, in part, change image with it.
 * wm_OverlayButton turns enter, move and leave events into two hooks, which its subclasses fill
 * with their images and reports. Each set_action_delegate feeds two channels: hover reports
 * through m_delegate and clicks through wm_Button. The AI buttons stand apart from this and have
 * no hover delegate; wm_AIConfirmButton derives its whole look from its type, once, in the
 * constructor.
 */
#include "editor/wm_overlay_buttons.h"

#include "platform/wm_localized.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QGuiApplication>

namespace {
constexpr int kButtonSide = 21;
} // namespace

wm_OverlayButton::wm_OverlayButton(QWidget *parent) : wm_Button(parent)
{
    set_corner_radius(0);
    resize(kButtonSide, kButtonSide);
    // Without tracking, Qt sends move events only while a mouse button is held, and the repeated
    // hover reports of mouseMoveEvent would stop.
    setMouseTracking(true);
    // The I-beam of the text underneath does not show over a button.
    setCursor(Qt::ArrowCursor);
    // A click must not take the keyboard focus away from the widget that has it.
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

// Goes through the leave hook to pick the resting image, so the delegate also gets a bullet_leave,
// even when the value is unchanged or no hover came before. If the pointer is over the bullet, the
// resting image stands until the next enter or move event.
void wm_Bullet::set_folded(bool folded)
{
    m_folded = folded;
    update_image_for_mouse_out();
}

// The cast goes sideways, from one interface of the object to another. An object that is no
// wm_ButtonDelegate, or a null d, gives null, which then replaces the earlier click target while
// hover reports still follow m_delegate.
void wm_Bullet::set_action_delegate(wm_BulletDelegate *d)
{
    m_delegate.set(d);
    wm_Button::set_action_delegate(dynamic_cast<wm_ButtonDelegate *>(d));
}

// Folded wins over foldable: a bullet with both flags set shows the folded hover image. As moves
// run this too, a flag changed under a resting pointer shows at the next move.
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

// Foldable has no resting image of its own; it shows only under the pointer.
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

// Reports only: the image from the constructor serves both the resting and the hovered state.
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

// ---------------------------------------------------------------- AI answer bar

wm_AIConfirmButton::wm_AIConfirmButton(qint64 type, QWidget *parent) : wm_Button(parent), m_type(type)
{
    // Types 0 and 1 share the bordered look, and every other value, 2 for instance, gets the
    // filled one without a border.
    auto *colors = wm_Colors::shared_color();
    const bool bordered = type == 0 || type == 1;
    set_corner_radius(5);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    if (bordered) {
        set_draw_border(true);
        // One background for all three states, so hovering shows in the border and title colours
        // alone. The filled look does the reverse: its background changes and its title stays.
        set_normal_color(colors->ai_background());
        set_mouseover_color(colors->ai_background());
        set_mousedown_color(colors->ai_background());
        set_border_color(colors->ai_confirm_btn_border());
        set_mouseover_border_color(colors->ai_confirm_btn_border_mouse_over());
        set_mousedown_border_color(colors->ai_confirm_btn_border_mouse_over());
    } else {
        set_draw_border(false);
        set_normal_color(colors->ai_keep_btn_background());
        set_mouseover_color(colors->ai_keep_btn_background_mouse_over());
    }
    const QString key = type == 0 ? QStringLiteral("ai_more") : type == 1 ? QStringLiteral("ai_delete") : QStringLiteral("ai_keep");
    // The leading blank is part of the title and so is counted in the measured width below.
    const QString title = QStringLiteral(" ") + wm_localized(key);
    const QFont font = wm_system_font(15);
    const wm_AttributedString normal =
        make_title(title, font, bordered ? colors->ai_confirm_btn_text() : colors->ai_keep_btn_text());
    set_normal_title(normal);
    set_mouseover_title(bordered ? make_title(title, font, colors->ai_confirm_btn_text_mouse_over()) : normal);
    set_image(type == 0 ? colors->ai_btn_edit() : type == 1 ? colors->ai_btn_discard() : colors->ai_btn_keep());
    const QImage img = image();
    // Image width in logical pixels, the unit of the font metrics: 32 pixels at a device ratio of
    // 2 count as 16. A null image counts as 0.
    const double img_w = img.isNull() ? 0 : img.width() / img.devicePixelRatio();
    // The 20 is spare room beside the contents: an image of 16 and a title of 50 give 86. The
    // button does not resize itself here; the width is only stored for should_width.
    m_should_width = img_w + QFontMetricsF(font).horizontalAdvance(title) + 20;
}

// ---------------------------------------------------------------- AI region close

wm_AICloseButton::wm_AICloseButton(QWidget *parent) : wm_Button(parent)
{
    set_corner_radius(0);
    resize(kButtonSide, kButtonSide);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    set_image(wm_Colors::shared_color()->ai_close());
}

void wm_AICloseButton::enterEvent(QEnterEvent *event)
{
    wm_Button::enterEvent(event);
    set_image(wm_Colors::shared_color()->ai_close_mouseon());
}

void wm_AICloseButton::leaveEvent(QEvent *event)
{
    wm_Button::leaveEvent(event);
    set_image(wm_Colors::shared_color()->ai_close());
}
