/*
 * Builds a small form for a group's icon and name, and hands the user's input to a delegate
 * without changing the group itself. The constructor makes and colours the controls, but they get
 * their positions, icon and text only in set_group. The icon key is kept apart from the group, so
 * a newly picked icon can be shown, and read back by the owner, while the group still holds its
 * old one.
 */
#include "browser/wm_new_group_input_view.h"

#include "browser/wm_group_view.h"
#include "browser/wm_groups_view.h"
#include "library/wm_folder_ids.h"
#include "store/wm_image_utils.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QPainter>

wm_NewGroupInputView::wm_NewGroupInputView(QWidget *parent)
    : wm_BaseView(parent)
    , m_btn_img(new wm_Button(this))
    , m_textborder_view(new wm_View(this))
    , m_textfield(new QLineEdit(m_textborder_view))
{
    setObjectName(QStringLiteral("new_group_input_view"));
    resize(250, 38);
    m_btn_img->setObjectName(QStringLiteral("btn_img"));
    m_btn_img->set_normal_color(Qt::transparent);
    m_btn_img->set_corner_radius(3);
    m_btn_img->set_draw_border(true);
    connect(m_btn_img, &wm_Button::clicked, this, [this] { btn_click(); });

    m_textborder_view->setObjectName(QStringLiteral("textborder_view"));
    m_textborder_view->set_border_width(1);
    m_textborder_view->set_draw_border(true);
    m_textborder_view->set_background_color(Qt::transparent);
    m_textborder_view->set_corner_radius(3);

    m_textfield->setObjectName(QStringLiteral("textfield"));
    m_textfield->setFrame(false);
    m_textfield->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_textfield->setFont(wm_system_font(13.5));
    connect(m_textfield, &QLineEdit::returnPressed, this, [this] { text_action(); });
    // Comes last because it colours all three child controls. The icon key is still empty here, so
    // no icon is loaded yet.
    theme_changed();
}

void wm_NewGroupInputView::paintEvent(QPaintEvent *)
{
    // The background that fills the popover.
    QPainter p(this);
    p.fillRect(rect(), wm_Colors::shared_color()->group_button_highlight_background());
}

void wm_NewGroupInputView::show_icon(const QString &image_name)
{
    m_btn_img->set_image(wm_GroupView::tinted_icon(image_name));
}

// Positions are computed from the view's current size, and nothing here recomputes them on a later
// resize. A null group clears only the stored pointer; the icon, text and layout stay as they
// were.
void wm_NewGroupInputView::set_group(const wm_GroupPtr &group)
{
    m_group = group;
    if (!group)
        return;
    m_image_base_name = group->icon();
    show_icon(group->icon_name());
    // The icon has to be set before this point, since the button's size comes from it; 16 x 16
    // stands in when there is no image. With that size and a 250 x 38 view, the button is 24 x 24
    // at (10, 7), the frame starts at x = 39 and is 201 wide, and the field is 197 wide.
    const QSizeF is = m_btn_img->image().isNull() ? QSizeF(16, 16) : m_btn_img->image().deviceIndependentSize();
    const int H = height(), W = width();
    m_btn_img->setGeometry(10, int(wm_round((H - is.height()) / 2 - 4)), int(is.width() + 8), int(is.height() + 8));
    const int x = m_btn_img->x() + m_btn_img->width() + 5;
    m_textborder_view->setGeometry(x, 7, W - x - 10, 25);
    m_textfield->setText(group->title());
    // A line edit centres its text itself: it fills the frame but for a
    // point on each side, so the text sits where a 22-point field at y 4
    // shows it.
    m_textfield->setGeometry(2, 2, m_textborder_view->width() - 4, 21);
}

void wm_NewGroupInputView::set_icon_name(const QString &key)
{
    m_image_base_name = key;
    show_icon(wm_Group::icon_name(key));
}

void wm_NewGroupInputView::theme_changed()
{
    auto *c = wm_Colors::shared_color();
    m_btn_img->set_mouseover_color(c->group_button_highlight_background());
    m_btn_img->set_mousedown_color(c->group_button_mousedown_background());
    m_btn_img->set_border_color(c->group_button_mousedown_background());
    m_btn_img->set_mouseover_border_color(c->group_button_mousedown_background());
    m_btn_img->set_mousedown_border_color(c->group_button_mousedown_background());
    m_textborder_view->set_border_color(c->group_button_mousedown_background());
    QPalette pal = m_textfield->palette();
    pal.setColor(QPalette::Text, c->group_button_text());
    pal.setColor(QPalette::Base, Qt::transparent);
    m_textfield->setPalette(pal);
    // An external folder takes its icon name from the group. For other groups it is derived from
    // the stored key, so an icon chosen through set_icon_name survives a theme change.
    if (!m_image_base_name.isEmpty())
        show_icon(m_group && wm_FolderIds::is_external(m_group->guid()) ? m_group->icon_name()
                                                                        : wm_Group::icon_name(m_image_base_name));
    update();
}

// Selecting the whole name lets the first typed character replace it.
void wm_NewGroupInputView::focus_editor()
{
    m_textfield->setFocus(Qt::OtherFocusReason);
    m_textfield->selectAll();
}

QString wm_NewGroupInputView::get_text() const
{
    return m_textfield->text();
}

void wm_NewGroupInputView::btn_click()
{
    // The icon of an external folder cannot be picked here, so its button does nothing.
    if (m_group && wm_FolderIds::is_external(m_group->guid()))
        return;
    if (auto *d = m_delegate.get())
        d->new_group_input_view_icon_btn_clicked(this, m_btn_img);
}

// The text goes out exactly as typed, untrimmed and possibly empty; accepting or rejecting it is
// left to the delegate.
void wm_NewGroupInputView::text_action()
{
    if (auto *d = m_delegate.get())
        d->new_group_input_view_close_with_text(this, m_textfield->text());
}
