/*
 * Paints a list row's background from its selected state and hands both state flags down to the
 * folder views directly inside it.
 */
#include "browser/wm_external_root_folder_row.h"

#include "ui/themes/wm_colors.h"

#include <QPainter>

wm_ExternalRootFolderRow::wm_ExternalRootFolderRow(QWidget *parent)
    : wm_BaseView(parent)
{
}

void wm_ExternalRootFolderRow::set_selected(bool on)
{
    m_selected = on;
    // Children are looked up at each call, so a view added afterwards learns the state only at the
    // next one.
    for (auto *v : findChildren<wm_ExternalRootFolderView *>(Qt::FindDirectChildrenOnly))
        v->set_selected(on);
    update();
}

void wm_ExternalRootFolderRow::set_emphasized(bool on)
{
    // No repaint of the row, since its fill depends on the selection alone.
    m_emphasized = on;
    for (auto *v : findChildren<wm_ExternalRootFolderView *>(Qt::FindDirectChildrenOnly))
        v->set_emphasized(on);
}

QColor wm_ExternalRootFolderRow::background_color() const
{
    return m_selected ? wm_Colors::shared_color()->sheet_card_selected_focused_background() : QColor(Qt::transparent);
}

void wm_ExternalRootFolderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), background_color());
}
