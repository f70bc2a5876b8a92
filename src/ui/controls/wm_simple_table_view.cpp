/*
 * Shows a list of strings as rows, one label cell per row, and reports the selected one. The table
 * keeps the strings, and view_for_row hands each new cell its own string and selected state. The
 * cell fits the text to its width, while the delegate gets the full string from the table.
 */
#include "ui/controls/wm_simple_table_view.h"

#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QLabel>

wm_SimpleItemView::wm_SimpleItemView(const QString &item, bool selected, QWidget *parent)
    : wm_ListItemView(selected, parent)
    , m_item(item)
    , m_textfield(new QLabel(this))
{
    m_textfield->setFont(wm_system_font(13));
    m_textfield->setWordWrap(false);
    // Items are names from elsewhere (a site's categories): never markup.
    m_textfield->setTextFormat(Qt::PlainText);
    m_textfield->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textfield->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Cell and label both let the mouse through, so a press reaches the widget behind them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    update_text_color();
}

QString wm_SimpleItemView::shown_text() const
{
    return m_textfield->text();
}

void wm_SimpleItemView::resizeEvent(QResizeEvent *)
{
    // The text is cut afresh from the full m_item on each resize, so widening the row brings
    // letters back. The label gets its text only here, so shown_text() is empty before the first
    // resize.
    m_textfield->setGeometry(5, 2, std::max(0, width() - 5), height() - 2);
    const QFontMetricsF fm(m_textfield->font());
    m_textfield->setText(fm.elidedText(m_item, Qt::ElideRight, std::max(0, width() - 5)));
}

void wm_SimpleItemView::update_text_color()
{
    wm_Colors *colors = wm_Colors::shared_color();
    QPalette pal = m_textfield->palette();
    pal.setColor(QPalette::WindowText, m_selected ? colors->sheet_card_selected_focused_text() : colors->text());
    m_textfield->setPalette(pal);
}

wm_SimpleTableView::wm_SimpleTableView(QWidget *parent)
    : wm_ListTable(QStringLiteral("simpletableview"), parent)
{
}

void wm_SimpleTableView::update_items(const QStringList &items)
{
    // The strings must be in place before the reload, as numberOfRows and view_for_row read them.
    m_items = items;
    reloadData();
}

wm_ListItemView *wm_SimpleTableView::view_for_row(int row, bool selected)
{
    return new wm_SimpleItemView(m_items.value(row), selected);
}

void wm_SimpleTableView::selection_did_change()
{
    const int row = selected_row();
    // A negative row means nothing is selected, and the delegate is not told of that.
    if (row < 0)
        return;
    if (auto *d = m_delegate.get())
        d->simple_table_view_item_selected(row, m_items.value(row));
}
