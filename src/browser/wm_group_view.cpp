/*
 * Measures and paints the rows of the groups tree. paint reads the group straight from the index's
 * internal pointer, asks layout_for where the icon and title go, and takes the icon from a cache
 * of tinted images. The width comes from place_controls_with_width and not from the view, so it
 * must be set again when the tree is resized; theme_changed must follow a theme switch, or icons
 * keep the old tint.
 */
#include "browser/wm_group_view.h"

#include "browser/wm_groups_tree_model.h"
#include "library/wm_folder_ids.h"
#include "store/wm_image_utils.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QFontMetricsF>
#include <QPainter>

wm_GroupView::wm_GroupView(QObject *parent)
    : QAbstractItemDelegate(parent)
{
}

QSize wm_GroupView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const bool sep = index.data(Qt::UserRole).toString() == wm_FolderIds::separator;
    return QSize(int(m_width), sep ? kSeparatorHeight : kRowHeight);
}

void wm_GroupView::theme_changed()
{
    m_icons.clear();
}

QImage wm_GroupView::icon_for(const wm_Group &group) const
{
    if (group.icon().isEmpty())
        return {};
    const QString name = group.icon_name();
    // The key is the image name, so groups with the same icon share one tinted copy. A null image
    // is cached as well and is not looked up again until theme_changed.
    auto it = m_icons.constFind(name);
    if (it != m_icons.constEnd())
        return it.value();
    const QImage image = tinted_icon(name);
    m_icons.insert(name, image);
    return image;
}

QImage wm_GroupView::tinted_icon(const QString &image_name)
{
    const QImage image = wm_Colors::load_image(image_name);
    const QColor tint = wm_Colors::shared_color()->group_icon();
    if (image.isNull() || !tint.isValid() || tint.alpha() == 0)
        return image;
    return wm_ImageUtils::change_image_color(image, tint);
}

wm_GroupView::CellLayout wm_GroupView::layout_for(const wm_Group &group, double cell_x, double cell_y,
                                                  double cell_height) const
{
    CellLayout l;
    // For a width of 200, a cell at x 14 and an icon 16 wide, w is 161, the icon starts at 20 and
    // the title at 38 with a width of 140. Deep indentation can make w negative, hence the clamps
    // to 0.
    const double w = m_width - 25 - cell_x;
    l.cell = QRectF(cell_x, cell_y, std::max(0.0, w), cell_height);
    const QImage icon = icon_for(group);
    const QSizeF is = icon.isNull() ? QSizeF(0, 0) : icon.deviceIndependentSize();
    l.icon = QRectF(cell_x + wm_round((18 - is.width()) / 2 + 5), cell_y + wm_round((cell_height - is.height()) / 2),
                    is.width(), is.height());
    l.title = QRectF(cell_x + 24, cell_y + 4, std::max(0.0, w - is.width() - 5), 20);
    return l;
}

QRectF wm_GroupView::separator_line(double width, double row_y)
{
    // The line of a separator box 1 point below the row's top, 2 points
    // shorter than the row: one point across its middle.
    const double h = kSeparatorHeight - 2;
    // For a row at y 0 this gives 9.5 to 10.5, centred on the middle of the 20-point row.
    return QRectF(0, row_y + 1 + wm_round(h / 2) - 0.5, width - 12, 1);
}

void wm_GroupView::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const wm_Group *g = static_cast<const wm_Group *>(index.internalPointer());
    if (!g)
        return;
    auto *colors = wm_Colors::shared_color();
    p->save();
    if (g->guid() == wm_FolderIds::separator) {
        p->setOpacity(m_sep_alpha);
        // Drawn from the left edge and not from option.rect.x(), so indentation does not shift the
        // line.
        p->fillRect(separator_line(m_width, option.rect.y()), colors->group_button_highlight_background());
        p->restore();
        return;
    }
    // The row keeps its height and place; only its content is left out.
    if (g->guid() == m_hidden_text_guid) {
        p->restore();
        return;
    }
    p->setOpacity(0.8);
    const CellLayout l = layout_for(*g, option.rect.x(), option.rect.y(), option.rect.height());
    const QImage icon = icon_for(*g);
    if (!icon.isNull())
        p->drawImage(l.icon, icon);
    const QFont font = wm_system_font(13);
    p->setFont(font);
    p->setPen(colors->group_button_text());
    const QFontMetricsF fm(font);
    const QString title = fm.elidedText(g->title(), Qt::ElideRight, l.title.width());
    p->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    p->restore();
}
