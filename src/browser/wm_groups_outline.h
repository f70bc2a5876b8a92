#pragma once

#include "library/wm_group.h"
#include "ui/controls/wm_outline_view.h"

class wm_GroupsView;

// The outline of the groups tree: the kit's outline view with the tree's
// row rules. Single-selection rows ("search", "all", "musing", "fav", the
// trash and external folders) take a click themselves; normal rows select
// as the outline does and are then reduced; a right click marks its row for
// the context menu without touching the selection. It paints the rows'
// hover and selection fills and the disclosure marks, and runs drags and
// drops with the tree's rules (a proposal is a folder, or the top level,
// and a child index: -1 onto the folder itself).
class wm_GroupsOutline : public wm_OutlineView
{
    Q_OBJECT
public:
    explicit wm_GroupsOutline(wm_GroupsView *owner, QWidget *parent = nullptr);

    static bool is_single_select(const QString &guid);

    // The drop proposal for a point of the viewport.
    struct Proposal
    {
        wm_GroupPtr item; // null: the top level
        int child_index = -1;
        QRect indicator; // line between rows, or the target row
        bool on_item = false;
    };
    Proposal proposal_at(const QPoint &pos) const;

    int hover_row_y() const { return m_hover_y; }
    // The row painted without fill (the search row under the search box).
    void set_hidden_row_guid(const QString &guid);
    // The fill of a row: pressed, else selected or under the pointer (the
    // "search" row never has one); clear for none.
    static QColor row_fill(const QString &guid, bool pressed, bool selected, bool hover);
    // Where a real-locked group's lock badge is drawn in a row (null: none).
    QRectF lock_badge_rect(const QModelIndex &index) const;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    wm_GroupPtr group_at(const QModelIndex &index) const;
    bool in_branch_area(const QModelIndex &index, const QPoint &pos) const;
    void handle_press(QMouseEvent *event, bool double_click);

    wm_GroupsView *m_owner;
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_pressed;
    int m_hover_y = -1;
    QString m_hidden_row_guid;
    QRect m_drop_indicator;
    bool m_drop_on_item = false;
    wm_SwipeTracker m_swipe_tracker;
};
