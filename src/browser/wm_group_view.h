#pragma once

#include "library/wm_group.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QImage>

// The rows of the groups tree, painted by this delegate: a group row shows
// the folder's icon (tinted in the theme's icon colour) and its title cut
// with an ellipsis; a separator row ("-") one thin line. Rows are 27 points
// high, separators 20. The row's hover and selection fill is the outline's.
class wm_GroupView : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 27;
    static constexpr int kSeparatorHeight = 20;

    explicit wm_GroupView(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width the rows lay out for (the groups view's width, which the
    // groups view announces with WM_GROUPVIEW_RESIZED).
    double width() const { return m_width; }
    void place_controls_with_width(double width) { m_width = width; }

    // Layout of a group cell at x (its left edge in the row) for the width.
    struct CellLayout
    {
        QRectF cell, icon, title;
    };
    CellLayout layout_for(const wm_Group &group, double cell_x, double cell_y, double cell_height) const;
    static QRectF separator_line(double width, double row_y);

    // The tinted icon of a group; null without an icon key.
    QImage icon_for(const wm_Group &group) const;
    // An icon image by name in the theme's icon colour (a clear icon colour
    // keeps the image's own colours).
    static QImage tinted_icon(const QString &image_name);
    void theme_changed();

    // The row whose icon and title are hidden (the search row while the
    // search field lies over it); empty for none.
    void set_hidden_text_guid(const QString &guid) { m_hidden_text_guid = guid; }
    QString hidden_text_guid() const { return m_hidden_text_guid; }
    double sep_alpha() const { return m_sep_alpha; }
    void set_sep_alpha(double alpha) { m_sep_alpha = alpha; }

private:
    double m_width = 200;
    double m_sep_alpha = 1.0;
    QString m_hidden_text_guid;
    mutable QHash<QString, QImage> m_icons;
};
