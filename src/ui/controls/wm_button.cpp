/*
 * Draws a push button's image and attributed title, and swaps the title when the look changes.
 * Whichever title is to be shown goes through set_attributed_title, and that one copy is what
 * sizeHint measures and paint_content draws. Font, colour and alignment are read at the title's
 * first character and applied to the whole string. Group buttons are ordinary buttons filled in
 * from the current theme, once on creation and again through update_group_button_theme.
 */
#include "ui/controls/wm_button.h"

#include "store/wm_image_utils.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double k_group_icon_padding = 20;
constexpr double k_image_title_gap = 0;

// Pixels divided by the device pixel ratio: a 40 x 40 image with ratio 2 takes 20 x 20 points.
// Layout has to use this size, or high-density icons would come out too large.
QSizeF image_points(const QImage &image)
{
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
}

} // namespace

wm_Button::wm_Button(QWidget *parent)
    : wm_StateButton(parent)
{
}

wm_AttributedString wm_Button::make_title(const QString &text, const QFont &font, const QColor &color,
                                          wm_ParagraphStyle::Alignment align)
{
    wm_ParagraphStyle ps;
    ps.alignment = align;
    return wm_AttributedString(text, {{WM_ATTR_FONT, QVariant::fromValue(font)},
                                      {WM_ATTR_FOREGROUND, QVariant::fromValue(color)},
                                      {WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(ps)}});
}

// Also puts the title on show at once, whatever look the button has; a mouseover title waits for
// show_content.
void wm_Button::set_normal_title(const wm_AttributedString &t)
{
    m_normal_title = t;
    set_attributed_title(t);
}

void wm_Button::set_attributed_title(const wm_AttributedString &t)
{
    m_title = t;
    setText(t.string());
    update();
}

// Compares cache keys, not pixels: an equal picture loaded separately has another key and does
// repaint.
void wm_Button::set_image(const QImage &image)
{
    // The same image (a shared copy) again needs no repaint.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    update();
}

// Disabling keeps the title on show.
void wm_Button::show_content(Look look)
{
    // An empty state title leaves the current one in place, as does a look other than Normal and
    // Over. With only a mouseover title set, that title therefore stays after the pointer has
    // gone.
    if (look == Look::Normal && !m_normal_title.is_empty())
        set_attributed_title(m_normal_title);
    else if (look == Look::Over && !m_mouseover_title.is_empty())
        set_attributed_title(m_mouseover_title);
}

// With a delegate set, clicked() is not emitted, so an action connected by create_group_button
// does not run either.
void wm_Button::report_click()
{
    if (auto *d = action_delegate())
        d->btn_click(this);
    else
        Q_EMIT clicked(false);
}

QSize wm_Button::sizeHint() const
{
    QFont f = wm_system_font(13);
    if (!m_title.is_empty()) {
        const QVariant fv = m_title.attributes_at(0).value(WM_ATTR_FONT);
        if (fv.isValid())
            f = fv.value<QFont>();
    }
    const QFontMetricsF fm(f);
    const QSizeF img = image_points(m_image);
    // The 12 points are split between both sides. A title 50.2 wide beside an image of 16 gives
    // 78.2, and rounding up to 79 keeps the text from losing its last fraction.
    const double w = fm.horizontalAdvance(m_title.string()) + img.width() + 12;
    const double h = std::max(fm.height(), img.height()) + 6;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void wm_Button::sizeToFit()
{
    resize(sizeHint());
}

void wm_Button::paint_content(QPainter &p)
{
    const QSizeF img = image_points(m_image);
    QFont font = wm_system_font(13);
    QColor color = Qt::black;
    auto align = wm_ParagraphStyle::Alignment::Center;
    double indent = 0;
    if (!m_title.is_empty()) {
        const wm_Attributes a = m_title.attributes_at(0);
        if (a.contains(WM_ATTR_FONT))
            font = a.value(WM_ATTR_FONT).value<QFont>();
        if (a.contains(WM_ATTR_FOREGROUND))
            color = a.value(WM_ATTR_FOREGROUND).value<QColor>();
        if (a.contains(WM_ATTR_PARAGRAPH_STYLE)) {
            const auto ps = a.value(WM_ATTR_PARAGRAPH_STYLE).value<wm_ParagraphStyle>();
            align = ps.alignment;
            indent = ps.first_line_head_indent;
        }
    }
    const QFontMetricsF fm(font);
    const double text_w = fm.horizontalAdvance(m_title.string());
    const double content_w = img.width() + (img.isEmpty() ? 0 : k_image_title_gap) + text_w;
    // A left-aligned title starts at its first-line indent (the detail
    // panel's headings indent by level).
    double x = align == wm_ParagraphStyle::Alignment::Left ? indent : 0;
    // Image and title are aligned as one block: content 60 wide in a button of 100 starts at 20
    // when centred and at 40 when right aligned.
    if (align == wm_ParagraphStyle::Alignment::Center)
        x = (width() - content_w) / 2;
    else if (align == wm_ParagraphStyle::Alignment::Right)
        x = width() - content_w;
    if (!img.isEmpty()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(x, (height() - img.height()) / 2, img.width(), img.height()), m_image);
        // The title begins where the image ends, so the image must be placed first.
        x += img.width() + k_image_title_gap;
    }
    if (m_title.is_empty())
        return;
    p.setFont(font);
    p.setPen(color);
    // The title gets what is left up to the right edge; the lower bound of 0 covers an image that
    // already fills the button.
    const QString shown = fm.elidedText(m_title.string(), Qt::ElideRight, std::max(0.0, width() - x));
    // drawText places the baseline, not the top of the text: in a height of 30, a font 16 high
    // with an ascent of 12 is drawn at 7 + 12 = 19.
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(x, baseline), shown);
}

wm_Button *wm_Button::create_group_button(const QString &title, const QImage &image, QObject *target,
                                          std::function<void()> action, QWidget *parent)
{
    wm_Colors *colors = wm_Colors::shared_color();
    auto *btn = new wm_Button(parent);
    btn->set_normal_color(Qt::transparent);
    btn->set_mouseover_color(colors->group_button_highlight_background());
    btn->set_mousedown_color(colors->group_button_mousedown_background());
    btn->set_corner_radius(5);
    if (!image.isNull())
        btn->set_image(wm_ImageUtils::add_left_padding_for_image(image, k_group_icon_padding));
    // Set as the shown title only: no state look replaces it.
    btn->set_attributed_title(make_title(QStringLiteral(" %1").arg(title), wm_system_font(13),
                                         colors->group_button_text(), wm_ParagraphStyle::Alignment::Left));
    // The target serves as the connection's context, so the action is dropped when the target is
    // destroyed. Without a target the button itself takes that part.
    if (action)
        connect(btn, &wm_Button::clicked, target ? target : btn, [action] { action(); });
    btn->set_alpha(0.8);
    return btn;
}

// Expects the icon without its padding: the space is added afresh here, so passing back image()
// would widen it a second time. A null image leaves the present icon as it is, old tint included.
void wm_Button::update_group_button_theme(const QImage &image)
{
    wm_Colors *colors = wm_Colors::shared_color();
    set_mouseover_color(colors->group_button_highlight_background());
    set_mousedown_color(colors->group_button_mousedown_background());
    if (!image.isNull()) {
        // A clear icon colour means "keep the icon's own colours".
        const QColor tint = colors->group_icon();
        const QImage icon = tint.isValid() && tint.alpha() > 0 ? wm_ImageUtils::change_image_color(image, tint) : image;
        set_image(wm_ImageUtils::add_left_padding_for_image(icon, k_group_icon_padding));
    }
    if (!m_title.is_empty()) {
        // Only the colour is exchanged, on a copy; font and alignment stay. Going through
        // set_attributed_title keeps the result out of the normal title.
        wm_AttributedString t = m_title;
        const wm_Range all{0, t.length()};
        t.remove_attribute(WM_ATTR_FOREGROUND, all);
        t.add_attribute(WM_ATTR_FOREGROUND, QVariant::fromValue(colors->group_button_text()), all);
        set_attributed_title(t);
    }
}
