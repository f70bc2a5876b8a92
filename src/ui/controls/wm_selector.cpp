/*
 * Draws a box showing the selected item and opens a menu of the items on a left press. The item
 * list and the selected index are the source of everything shown: each change to them is followed
 * by update_menu, which rebuilds the actions, and update_text, which refreshes the title and
 * resizes the box around it. A menu pick and toggle_next also tell the delegate, while set_items
 * and update_sel_item change the selection silently. The arrow's rectangle takes part in both the
 * width calculation and the title's room, so those sums must stay in step.
 */
#include "ui/controls/wm_selector.h"
#include "platform/wm_menu_text.h"

#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
const QString k_separator = QStringLiteral("-");
constexpr double k_title_font = 14;
} // namespace

wm_Selector::wm_Selector(QWidget *parent)
    : wm_BaseView(parent)
    , m_menu(new QMenu(this))
{
    m_menu->setTitle(QStringLiteral("selector"));
    setAttribute(Qt::WA_TranslucentBackground);
    update_menu();
    update_text();
}

void wm_Selector::set_items(const QStringList &items, qint64 sel_item)
{
    m_items = items;
    m_sel_item = sel_item;
    update_menu();
    update_text();
}

void wm_Selector::update_sel_item(qint64 index)
{
    m_sel_item = index;
    update_menu();
    update_text();
}

void wm_Selector::set_enabled(bool on)
{
    m_enabled = on;
    update_text();
}

QSizeF wm_Selector::title_size() const
{
    // No title means no height either, so the box then shrinks to its paddings and the arrow's
    // width.
    if (m_text.isEmpty())
        return QSizeF(0, 0);
    const QFontMetricsF fm(wm_system_font(k_title_font));
    return QSizeF(fm.horizontalAdvance(m_text), fm.height());
}

void wm_Selector::update_text()
{
    // An index outside the list is allowed and means no selection: the title is emptied and no
    // menu item gets checked.
    if (m_sel_item >= 0 && m_sel_item < m_items.size()) {
        m_text = m_items.at(m_sel_item);
        wm_Colors *colors = wm_Colors::shared_color();
        m_text_color = m_enabled ? colors->editor_text() : colors->gray_text();
    } else {
        m_text.clear();
    }
    auto_size();
    update();
}

void wm_Selector::update_menu()
{
    // A pick rebuilds the menu from inside the picked item's trigger: the old
    // items go later, never under the running signal.
    for (QAction *old : m_menu->actions()) {
        m_menu->removeAction(old);
        old->deleteLater();
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QAction *a;
        if (m_items.at(i) == k_separator) {
            a = m_menu->addSeparator();
        } else {
            a = m_menu->addAction(wm_menu_text(m_items.at(i)));
            connect(a, &QAction::triggered, this, [this, a] { sel_item(a); });
        }
        // The tag is the index in m_items with separators counted, so sel_item can use it directly
        // as the new selection.
        a->setData(static_cast<qint64>(i));
        a->setEnabled(true);
        a->setCheckable(true);
        a->setChecked(i == m_sel_item);
    }
}

QSize wm_Selector::get_auto_size() const
{
    const QSizeF t = title_size();
    // For a title 60.2 wide and the 11-wide arrow this is 60.2 + 10 + 20 + 11 + 5 = 106.2, rounded
    // up to 107. title_rect then has 107 - 11 - 25 = 71 for the title, so at its automatic size
    // the box never cuts it.
    const double w = t.width() + 10 + 20 + m_img_rect.width() + 5;
    const double h = t.height() + 10;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void wm_Selector::auto_size()
{
    // The resize comes first because place_controls works from the widget's current width and
    // height.
    resize(get_auto_size());
    place_controls();
}

void wm_Selector::place_controls()
{
    // The arrow ends 10 from the right edge: in a box 107 wide it starts at 107 - 11 - 10 = 86.
    const double x = wm_round(width() - m_img_rect.width() - 10);
    const double y = wm_round((height() - m_img_rect.height()) / 2.0);
    m_img_rect.moveTo(static_cast<int>(x), static_cast<int>(y));
    update();
}

// Until this has run the colours are invalid and the image is null, and paint_box leaves out each
// of those parts. The arrow's rectangle keeps its own size whatever image the theme supplies.
void wm_Selector::theme_changed()
{
    wm_Colors *colors = wm_Colors::shared_color();
    m_border_color = colors->editor_flag();
    m_background_color = colors->editor_background();
    m_img = colors->settings_font_selector();
    update_text();
}

QRectF wm_Selector::title_rect() const
{
    const QSizeF t = title_size();
    const double h = t.height();
    const double y = wm_round((height() - h) / 2) - 1;
    // A box made narrower than its automatic size limits the title here, and paint_box then cuts
    // it with an ellipsis; the maximum below keeps the width from going negative.
    const double w = std::min(t.width(), static_cast<double>(width() - m_img_rect.width() - 25));
    return QRectF(10, y, std::max(0.0, w), h);
}

void wm_Selector::paint_box(QPainter &p, const QRect &bounds, const QColor &background, const QColor &border,
                            const QImage &img, const QRect &img_rect, const QString &text, const QColor &text_color,
                            const QRectF &text_rect)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset keeps the whole one-wide frame line inside bounds, since a pen is
    // centred on its path.
    frame.addRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (background.isValid())
        p.fillPath(frame, background);
    if (border.isValid()) {
        p.setPen(QPen(border, 1));
        p.drawPath(frame);
    }
    if (!img.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(img_rect), img);
    }
    if (text.isEmpty())
        return;
    const QFont f = wm_system_font(k_title_font);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(text_color);
    // drawText takes the baseline, not the top, hence the added ascent.
    p.drawText(QPointF(text_rect.x(), text_rect.y() + fm.ascent()),
               fm.elidedText(text, Qt::ElideRight, text_rect.width()));
}

void wm_Selector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint_box(p, rect(), m_background_color, m_border_color, m_img, m_img_rect, m_text, m_text_color, title_rect());
}

void wm_Selector::mousePressEvent(QMouseEvent *event)
{
    wm_BaseView::mousePressEvent(event);
    if (!m_enabled || event->button() != Qt::LeftButton)
        return;
    update_menu();
    // The menu opens 5 below the box's lower edge. The signal goes out first, so a listener runs
    // before the menu is on screen.
    const QPoint at = mapToGlobal(QPoint(0, height() + 5));
    Q_EMIT menu_will_open(at);
    m_menu->popup(at);
}

// The second press of a double click must not open the menu again.
void wm_Selector::mouseDoubleClickEvent(QMouseEvent *)
{
}

void wm_Selector::sel_item(QAction *item)
{
    const qint64 tag = item->data().toLongLong();
    // The selection is stored and shown before the delegate is called, so cur_item() and title()
    // already give the new item there. The rebuild also puts the check mark back when the checked
    // item is picked again, because triggering a checkable action toggles it.
    m_sel_item = tag;
    update_menu();
    update_text();
    if (auto *d = m_delegate.get())
        d->selector(this, tag);
}

void wm_Selector::toggle_next()
{
    const qint64 n = m_items.size();
    if (n == 0)
        return;
    qint64 next = m_sel_item;
    // Separators are no choice: step over them; a list of separators only
    // leaves the selection where it is.
    for (qint64 step = 0; step < n; ++step) {
        // For "A", "-", "B" with 0 selected, the first step lands on the separator and the second
        // on 2; from 2 the next index would be 3, so it wraps to 0. A negative selection also
        // leads to index 0. With a single choice the walk returns to it, and the delegate is still
        // told.
        next = next + 1 >= n || next + 1 < 0 ? 0 : next + 1;
        if (m_items.at(next) != k_separator)
            break;
    }
    if (m_items.at(next) == k_separator)
        return;
    m_sel_item = next;
    update_menu();
    update_text();
    if (auto *d = m_delegate.get())
        d->selector(this, next);
}
