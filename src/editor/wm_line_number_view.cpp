/*
 * Draws gutter numbers in the look that was current when they were handed over. update_attr
 * refreshes only m_font and m_color; set_linenumbers copies that pair to the shown one and
 * schedules the repaint, and paintEvent reads the shown pair alone. A style change thus needs a
 * later set_linenumbers to become visible.
 */
#include "editor/wm_line_number_view.h"

#include "platform/wm_notification_center.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QPaintEvent>
#include <QPainter>

wm_LineNumberView::wm_LineNumberView(QWidget *parent) : wm_BaseView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    update_attr();
    m_shown_font = m_font;
    m_shown_color = m_color;
    wm_NotificationCenter::shared_center()->add_observer(
        this, WM_OPTIONS_FONTNAME_NOTIFICATION, [this](const wm_Notification &) { nc_options_linewidth_refreshed(); });
}

void wm_LineNumberView::update_attr()
{
    QFont f(wm_Options::shared_options()->font_name());
    f.setBold(false);
    f.setItalic(false);
    f.setWeight(QFont::Normal);
    f.setPixelSize(12);
    m_font = f;
    m_color = wm_Colors::shared_color()->editor_line_number_text();
}

void wm_LineNumberView::set_linenumbers(const QList<wm_LineNumberRec> &numbers)
{
    m_linenumbers = numbers;
    m_shown_font = m_font;
    m_shown_color = m_color;
    update();
}

void wm_LineNumberView::paintEvent(QPaintEvent *event)
{
    if (m_linenumbers.isEmpty())
        return;
    QPainter p(this);
    p.setFont(m_shown_font);
    p.setPen(m_shown_color);
    const QRect dirty = event->rect();
    // Records may come in any order, since one outside the dirty area is skipped rather than
    // ending the loop.
    for (const wm_LineNumberRec &rec : m_linenumbers) {
        const QRectF box(0, rec.y, kBoxWidth, kBoxHeight);
        if (!box.intersects(dirty))
            continue;
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::number(rec.number));
    }
}
