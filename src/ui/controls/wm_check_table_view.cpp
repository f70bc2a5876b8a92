/*
 * Shows a list of check boxes whose state lives in wm_CheckItem objects shared between the table
 * and its cells. A cell reports presses and ticks to the table as its delegate; for a tick the
 * table stores the new state, moves the highlight to that row and then informs its own delegate.
 * Rows are matched by item pointer, so equal texts stay apart. Both update_items overloads build
 * new items and reload, which makes pointers kept from before match no row.
 */
#include "ui/controls/wm_check_table_view.h"
#include "platform/wm_menu_text.h"

#include "ui/controls/wm_scroll_view.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>

#include <algorithm>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

wm_CheckItemView::wm_CheckItemView(const wm_CheckItemPtr &item, bool selected, QWidget *parent)
    : wm_ListItemView(selected, parent)
    , m_item(item)
    , m_checkbtn(new QCheckBox(this))
{
    m_checkbtn->setChecked(item->checked);
    m_checkbtn->setFont(wm_system_font(13));
    // clicked comes from a user's click and not from setChecked, so filling the box in above
    // reports nothing.
    connect(m_checkbtn, &QCheckBox::clicked, this, [this] { checkbtn_click(); });
    update_text_color();
}

void wm_CheckItemView::update_text_color()
{
    wm_Colors *colors = wm_Colors::shared_color();
    // A check box reads "&" as the mark of its shortcut letter: names show as they are.
    m_checkbtn->setText(wm_menu_text(m_item->text));
    QPalette pal = m_checkbtn->palette();
    pal.setColor(QPalette::WindowText, m_selected ? colors->sheet_card_selected_focused_text() : colors->text());
    m_checkbtn->setPalette(pal);
    m_checkbtn->adjustSize();
    // Level 2 puts the box at 5 + 16 * 2 = 37. Levels beyond 6 stop at 101, and a negative level
    // counts as 0.
    m_checkbtn->move(5 + k_indent * std::clamp(m_item->level, 0, k_max_indented_levels), 2);
}

void wm_CheckItemView::checkbtn_click()
{
    if (auto *d = m_delegate.get())
        d->check_updated(m_item, m_checkbtn->isChecked());
}

// setChecked does not emit clicked, so the change has to be reported here by hand.
void wm_CheckItemView::toggle_checked()
{
    m_checkbtn->setChecked(!m_checkbtn->isChecked());
    if (auto *d = m_delegate.get())
        d->check_updated(m_item, m_checkbtn->isChecked());
}

void wm_CheckItemView::mousePressEvent(QMouseEvent *event)
{
    // The row is selected first, as a press on the table would; then the
    // list hears which item was pressed.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest table up the parent chain is the one meant; being an ancestor, it is also a
        // valid target for mapTo.
        if (auto *list = qobject_cast<wm_ListTable *>(w)) {
            list->press_row(list->row_at(mapTo(list, event->position().toPoint())));
            break;
        }
    }
    if (auto *d = m_delegate.get())
        d->clicked_item(m_item);
}

wm_CheckTableView::wm_CheckTableView(QWidget *parent)
    : wm_ListTable(QStringLiteral("checktableview"), parent)
{
}

// Checks are matched by text, so rows with the same text are checked together. The ids stay empty
// and the levels 0.
void wm_CheckTableView::update_items(const QStringList &items, const QStringList &checked_items)
{
    m_items.clear();
    for (const QString &text : items)
        m_items.push_back(std::make_shared<wm_CheckItem>(wm_CheckItem{checked_items.contains(text), text, QString(), 0}));
    reloadData();
}

// The rows are copied: later checks change the table's items, not the caller's vector.
void wm_CheckTableView::update_items(const std::vector<wm_CheckItem> &items)
{
    m_items.clear();
    for (const wm_CheckItem &item : items)
        m_items.push_back(std::make_shared<wm_CheckItem>(item));
    reloadData();
}

wm_ListItemView *wm_CheckTableView::view_for_row(int row, bool selected)
{
    // The cell shares the table's item, so a view built later for the same row starts with the
    // check stored by check_updated.
    auto *v = new wm_CheckItemView(m_items.at(row), selected);
    v->set_action_delegate(this);
    return v;
}

// The cast relies on view_for_row making wm_CheckItemView cells. Null when the row has no view.
wm_CheckItemView *wm_CheckTableView::item_view(int row) const
{
    wm_ListRowView *rv = row_view(row);
    return rv ? static_cast<wm_CheckItemView *>(rv->item_view()) : nullptr;
}

QStringList wm_CheckTableView::checked_items() const
{
    QStringList out;
    for (const wm_CheckItemPtr &item : m_items) {
        if (item->checked)
            out.append(item->text);
    }
    return out;
}

// The state is stored before the delegate hears of it, so checked_items() already answers with the
// change.
void wm_CheckTableView::check_updated(const wm_CheckItemPtr &item, bool checked)
{
    item->checked = checked;
    clicked_item(item);
    if (auto *d = m_delegate.get())
        d->check_table_view_checked_items_changed();
}

void wm_CheckTableView::clicked_item(const wm_CheckItemPtr &item)
{
    // Only the rows' look follows the pressed item; the list's own
    // selection stays where it was.
    for (int i = 0; i < numberOfRows(); ++i) {
        // Every row that has a view is set, not just the pressed one, which clears the earlier
        // highlight.
        if (wm_ListRowView *rv = row_view(i))
            rv->setSelected(m_items.at(i) == item);
    }
}

// Does not stop at the first match: with equal texts each matching row is selected in turn, ending
// with the last.
void wm_CheckTableView::make_item_selected(const QString &text)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->text == text)
            make_row_selected(static_cast<int>(i));
    }
}

void wm_CheckTableView::make_row_selected(int row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    // The selection comes first because the scrolling below works from selected_row().
    select_row(row);
    make_selected_item_visible(true);
}

void wm_CheckTableView::make_selected_item_visible(bool animated)
{
    if (selected_row() < 0)
        return;
    const QRect target = rect_of_row(selected_row());
    wm_ScrollView *sv = enclosing_scroll_view();
    if (!sv)
        return;
    QScrollBar *vsb = sv->verticalScrollBar();
    const int vis_h = sv->viewport()->height();
    int value = vsb->value();
    // Scrolls only as far as needed, and not at all for a row in full view. With 100 visible from
    // 0, a row from 120 to 139 gives 139 + 1 - 100 = 40; the 1 is there because QRect::bottom() is
    // the last pixel inside.
    if (target.top() < value)
        value = target.top();
    else if (target.bottom() + 1 > value + vis_h)
        value = target.bottom() + 1 - vis_h;
    value = std::clamp(value, vsb->minimum(), vsb->maximum());
    if (!animated) {
        vsb->setValue(value);
        return;
    }
    // The scroll bar owns the animation, which deletes itself when it ends, so no pointer to it is
    // kept.
    auto *anim = new QPropertyAnimation(vsb, "value", vsb);
    anim->setDuration(200);
    anim->setStartValue(vsb->value());
    anim->setEndValue(value);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}
