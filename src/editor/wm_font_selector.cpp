/*
 * Draws a box showing the stored editor font and offers a menu for choosing another. A left press
 * rebuilds the menu from the options and pops it up, and the picked entry goes through sel_font to
 * the delegate. No option is written here: a new font comes back as a notification, which makes
 * update_text read the name again and place_controls resize the box around it. The menu and the
 * box therefore both follow the stored setting, not the last pick.
 */
#include "editor/wm_font_selector.h"

#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/controls/wm_selector.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr double k_text_font = 14;
} // namespace

// The title is the display name while the raw family is kept apart, because sel_font hands the
// delegate fontname() and not the translated title.
wm_FontMenuItem::wm_FontMenuItem(const QString &fontname, QObject *parent)
    : QAction(wm_FontSelector::display_fontname_for_fontname(fontname), parent)
    , m_fontname(fontname)
{
}

wm_FontSelector::wm_FontSelector(QWidget *parent)
    : wm_BaseView(parent)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("font_selector"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_menu->setObjectName(QStringLiteral("font_menu"));
    update_menu();
    update_text();
    wm_NotificationCenter::shared_center()->add_observer(this, WM_OPTIONS_FONTNAME_NOTIFICATION,
                                                         [this](const wm_Notification &) { nc_fontname_refreshed(); });
}

QString wm_FontSelector::display_fontname_for_fontname(const QString &fontname)
{
    if (fontname == QLatin1String("LXGW WenKai"))
        return QString::fromUtf8("霞鹜文楷");
    // Three spellings of one family share a title. The comparison is exact, so a name in other
    // letter case falls through and is shown as it is.
    if (fontname == QString::fromUtf8("汇文明朝体") || fontname == QLatin1String("Huiwen-mincho") ||
        fontname == QLatin1String("Huiwen Mincho"))
        return QString::fromUtf8("汇文明朝");
    if (fontname == QLatin1String("PingFang SC"))
        return QString::fromUtf8("苹方");
    return fontname;
}

void wm_FontSelector::theme_changed()
{
    wm_Colors *c = wm_Colors::shared_color();
    m_border_color = c->editor_flag();
    m_background_color = c->editor_background();
    m_img = c->settings_font_selector();
    update_text();
    update();
}

void wm_FontSelector::nc_fontname_refreshed()
{
    update_text();
    update();
}

QSizeF wm_FontSelector::text_size() const
{
    const QFontMetricsF fm(wm_system_font(k_text_font));
    return QSizeF(fm.horizontalAdvance(m_text), fm.height());
}

void wm_FontSelector::update_text()
{
    m_text = display_fontname_for_fontname(wm_Options::shared_options()->font_name());
    m_text_color = wm_Colors::shared_color()->editor_text();
    place_controls();
}

// The 35 covers a margin of 10 on each side and 15 between text and image. Text 60.2 wide with the
// 11 wide image gives ceil(106.2) = 107, and the image lands at 107 - 11 - 10 = 86.
void wm_FontSelector::place_controls()
{
    const QSizeF t = text_size();
    const int w = static_cast<int>(std::ceil(t.width() + m_img_rect.width() + 35));
    const int h = static_cast<int>(std::ceil(t.height() + 10));
    resize(w, h);
    m_img_rect.moveTo(static_cast<int>(wm_round(w - m_img_rect.width() - 10)),
                      static_cast<int>(wm_round((h - m_img_rect.height()) / 2.0)));
    update();
}

void wm_FontSelector::update_menu()
{
    // A pick rebuilds the menu from inside the picked entry's trigger: the old
    // entries go later, never under the running signal.
    for (QAction *old : m_menu->actions()) {
        // actions() returns a copy of the list, so removing entries does not disturb the loop.
        // Removal comes first because deleteLater alone would leave the old entries showing beside
        // the new ones.
        m_menu->removeAction(old);
        old->deleteLater();
    }
    const QString current = wm_Options::shared_options()->font_name();
    bool checked_one = false;
    auto add_font = [this](const QString &family, bool checked) {
        auto *item = new wm_FontMenuItem(family, m_menu);
        item->setCheckable(true);
        // setChecked does not emit triggered, so marking the current font reports nothing to the
        // delegate.
        item->setChecked(checked);
        connect(item, &QAction::triggered, this, [this, item] { sel_font(item); });
        m_menu->addAction(item);
    };
    for (const QString &family : wm_Options::shared_options()->get_prefer_font_list()) {
        const bool on = family == current;
        checked_one = checked_one || on;
        add_font(family, on);
    }
    if (!checked_one) {
        m_menu->addSeparator();
        add_font(current, true);
    }
    m_menu->addSeparator();
    QAction *custom = m_menu->addAction(wm_localized(QStringLiteral("custom_font")) + QStringLiteral("..."));
    custom->setObjectName(QStringLiteral("custom_font"));
    // sel_font recognises this entry by its negative data. An action without data reads as 0 and
    // is ignored there.
    custom->setData(-1);
    connect(custom, &QAction::triggered, this, [this, custom] { sel_font(custom); });
}

void wm_FontSelector::sel_font(QAction *item)
{
    wm_FontSelectorDelegate *d = m_delegate.get();
    if (!d)
        return;
    if (auto *font_item = qobject_cast<wm_FontMenuItem *>(item))
        d->font_selector_select_font(font_item->fontname());
    else if (item->data().toInt() < 0)
        d->font_selector_custom_font();
}

void wm_FontSelector::paintEvent(QPaintEvent *)
{
    const QSizeF t = text_size();
    const double y = wm_round((height() - t.height()) / 2) - 1;
    // Long text is cut to the room before the image, and the width handed on never drops below
    // zero in a very narrow box.
    const double w = std::min(t.width(), static_cast<double>(width() - m_img_rect.width() - 25));
    QPainter p(this);
    wm_Selector::paint_box(p, rect(), m_background_color, m_border_color, m_img, m_img_rect, m_text, m_text_color,
                           QRectF(10, y, std::max(0.0, w), t.height()));
}

void wm_FontSelector::mousePressEvent(QMouseEvent *event)
{
    wm_BaseView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A font notification leaves the menu alone, so it is rebuilt on each left press. This also
    // drops the check mark a picked entry toggled on itself when the setting did not follow.
    update_menu();
    const QPoint at = mapToGlobal(QPoint(0, height() + 5));
    // Emitted before popup, so directly connected listeners run while the menu is still closed.
    Q_EMIT menu_will_open(at);
    m_menu->popup(at);
}

// The second press of a double click opens nothing.
void wm_FontSelector::mouseDoubleClickEvent(QMouseEvent *)
{
}
