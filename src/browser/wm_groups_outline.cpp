/*
 * Turns mouse, key and drag events on the groups tree into calls on its owner, and paints what
 * surrounds the delegate's icon and title: row fills, chevrons, lock badges, the menu ring and the
 * drop mark. Event handlers record the pressed row, the hovered row and the drop mark, then ask
 * for a repaint that reads them. The owner decides whether a selection may change and whether a
 * drop is valid. The model must be a wm_GroupsTreeModel and the delegate a wm_GroupView, since
 * both are cast without a check.
 */
#include "browser/wm_groups_outline.h"

#include "browser/wm_group_view.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_app_state.h"
#include "ui/controls/wm_list_mouse.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
const QString k_groupsheet = QStringLiteral("org.lumra.groupsheet");
} // namespace

// The press, key and drag handlers use the owner without testing it, so it must be set and stay
// alive as long as the view takes input.
wm_GroupsOutline::wm_GroupsOutline(wm_GroupsView *owner, QWidget *parent)
    : wm_OutlineView(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("groups_outline"));
    setHeaderHidden(true);
    setIndentation(14);
    setRootIsDecorated(true);
    // Separators are 20 points high and groups 27; with uniform heights Qt would measure one row
    // and use its height for the rest.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Expanding is left to the disclosure mark in handle_press; a double click on the row itself
    // is reported to the owner instead.
    setExpandsOnDoubleClick(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Without tracking, move events come only while a button is down, and the hover fill would not
    // follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // paintEvent draws its own drop mark from m_drop_indicator.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The rows draw their own selection: no highlight from the view.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, Qt::transparent);
        pal.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(pal);
}

// Rows that handle_press gives to the owner without passing the press to QTreeView, so Ctrl or
// Shift held during the click does not extend the selection through Qt.
bool wm_GroupsOutline::is_single_select(const QString &guid)
{
    return guid == wm_FolderIds::search || guid == wm_FolderIds::all || guid == wm_FolderIds::fav ||
           guid == wm_FolderIds::trash || guid == wm_FolderIds::musing || wm_FolderIds::is_external(guid);
}

// Hides the fill and the chevron of one row. Its icon and title are the delegate's, which keeps a
// hidden guid of its own, so both must be set to blank the whole row.
void wm_GroupsOutline::set_hidden_row_guid(const QString &guid)
{
    m_hidden_row_guid = guid;
    viewport()->update();
}

wm_GroupPtr wm_GroupsOutline::group_at(const QModelIndex &index) const
{
    return static_cast<wm_GroupsTreeModel *>(model())->group_ptr(index);
}

// A row's visual rectangle starts after its indentation. Unscrolled, a top-level row starts at x
// 14, so a press at x 10 hits the chevron's area; one level down the area reaches to 28.
bool wm_GroupsOutline::in_branch_area(const QModelIndex &index, const QPoint &pos) const
{
    return index.isValid() && pos.x() < visualRect(index).x();
}

// ---------------------------------------------------------------- painting

QColor wm_GroupsOutline::row_fill(const QString &guid, bool pressed, bool selected, bool hover)
{
    // These rows get no fill even while pressed, selected or hovered.
    if (guid == wm_FolderIds::search || guid == wm_FolderIds::separator)
        return Qt::transparent;
    auto *colors = wm_Colors::shared_color();
    // Tested first, so a selected row still changes colour while the button is down.
    if (pressed)
        return colors->group_button_mousedown_background();
    if (selected || hover)
        return colors->group_button_highlight_background();
    return Qt::transparent;
}

// An empty rectangle means no badge, which is what drawRow tests: the group is not locked, or the
// theme has no lock image.
QRectF wm_GroupsOutline::lock_badge_rect(const QModelIndex &index) const
{
    const wm_Group *g = static_cast<const wm_Group *>(index.internalPointer());
    if (!g || !wm_Groups::shared_groups()->group_real_locked(g->guid()))
        return {};
    const QImage lock = wm_Colors::shared_color()->group_lock();
    if (lock.isNull())
        return {};
    const QSizeF s = lock.deviceIndependentSize();
    const QRect cell = visualRect(index);
    const auto *rows = static_cast<const wm_GroupView *>(itemDelegate());
    // Just left of the group's icon, centred on the row.
    const double icon_left = rows ? rows->layout_for(*g, cell.x(), cell.y(), cell.height()).icon.left() : cell.x() + 5;
    // With the icon at x 20 and a lock 10 wide, the badge starts at 9 and leaves a gap of one
    // point.
    return QRectF(wm_round(icon_left - s.width() - 1), cell.y() + wm_round((cell.height() - s.height()) / 2),
                  s.width(), s.height());
}

// The order makes the layers: the fill goes under the icon and title that the base class paints,
// and the lock goes over them.
void wm_GroupsOutline::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const wm_Group *g = static_cast<const wm_Group *>(index.internalPointer());
    if (g && g->guid() != m_hidden_row_guid) {
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        const QColor fill = row_fill(g->guid(), index == m_pressed, selected, index == m_hover);
        if (fill.alpha() > 0) {
            // Spans the viewport regardless of indentation. In a viewport 200 wide, a 27-point row
            // gets a fill from x 2 to 194, 24 points high.
            const QRectF area(2, option.rect.y() + 1.5, viewport()->width() - 8, option.rect.height() - 3);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(area, 5, 5);
            painter->fillPath(path, fill);
            painter->restore();
        }
    }
    wm_OutlineView::drawRow(painter, option, index);
    const QRectF badge = lock_badge_rect(index);
    if (!badge.isNull()) {
        painter->save();
        painter->setOpacity(0.5);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(badge, wm_Colors::shared_color()->group_lock());
        painter->restore();
    }
}

// Replaces Qt's own branch drawing, so rows without children show nothing here.
void wm_GroupsOutline::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (!model()->hasChildren(index))
        return;
    const wm_Group *g = static_cast<const wm_Group *>(index.internalPointer());
    if (g && g->guid() == m_hidden_row_guid)
        return;
    // A small chevron in the last indentation step: right while collapsed,
    // down while expanded.
    const QRectF box(rect.right() - indentation() + 1, rect.y(), indentation(), rect.height());
    const QPointF c = box.center();
    // A clear icon colour means that images keep their own colours, which gives the chevron
    // nothing to draw with, so it takes the text colour.
    QColor ink = wm_Colors::shared_color()->group_icon();
    if (!ink.isValid() || ink.alpha() == 0)
        ink = wm_Colors::shared_color()->group_button_text();
    ink.setAlphaF(ink.alphaF() * 0.6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (isExpanded(index))
        painter->drawPolyline(QPolygonF({c + QPointF(-3, -1.5), c + QPointF(0, 1.5), c + QPointF(3, -1.5)}));
    else
        painter->drawPolyline(QPolygonF({c + QPointF(-1.5, -3), c + QPointF(1.5, 0), c + QPointF(-1.5, 3)}));
    painter->restore();
}

void wm_GroupsOutline::paintEvent(QPaintEvent *event)
{
    // The base class paints the rows first, so the ring and the drop mark lie on top of them.
    wm_OutlineView::paintEvent(event);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // Read from the application's palette because this view's own Highlight was made transparent
    // in the constructor.
    const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // The context menu's target row: a ring that leaves the selection alone.
    const int marked = m_owner ? m_owner->clicked_row() : -1;
    if (marked >= 0) {
        int n = 0;
        // clicked_row counts the rows as displayed, children of expanded groups included, from 0
        // at the top. handle_press counts the same way, and the two walks must stay alike.
        for (QModelIndex i = model()->index(0, 0); i.isValid(); i = indexBelow(i), ++n) {
            if (n == marked) {
                const QRect r = visualRect(i);
                p.setPen(QPen(accent, 1.5));
                // Half of the 1.5-point pen falls outside the rectangle, so the ring's outer edge
                // starts at x 2 and 1.5 points below the row's top, exactly where the fill of
                // drawRow does.
                p.drawRoundedRect(QRectF(2.75, r.y() + 2.25, viewport()->width() - 9.5, r.height() - 4.5), 5, 5);
                break;
            }
        }
    }
    if (!m_drop_indicator.isNull()) {
        p.setPen(QPen(accent, 2));
        if (m_drop_on_item)
            p.drawRoundedRect(QRectF(m_drop_indicator).adjusted(3, 2, -4, -2), 5, 5);
        else
            p.drawLine(QPointF(m_drop_indicator.left() + 4, m_drop_indicator.top()),
                       QPointF(m_drop_indicator.right() - 4, m_drop_indicator.top()));
    }
}

// ---------------------------------------------------------------- mouse

void wm_GroupsOutline::mousePressEvent(QMouseEvent *event)
{
    handle_press(event, false);
}

void wm_GroupsOutline::mouseDoubleClickEvent(QMouseEvent *event)
{
    handle_press(event, true);
}

// The order of the tests matters: right button first, then the chevron's area, then separators and
// single-selection rows, and only then an ordinary group, whose press reaches Qt's selection code.
void wm_GroupsOutline::handle_press(QMouseEvent *event, bool double_click)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const wm_GroupPtr group = group_at(index);

    if (event->button() == Qt::RightButton) {
        // The menu's target is marked; the selection stays as it is.
        if (!wm_AppState::is_active())
            return;
        // Stays -1 for a click beside the rows, which takes the mark off any row marked before.
        int row = -1;
        if (index.isValid()) {
            int n = 0;
            for (QModelIndex i = model()->index(0, 0); i.isValid(); i = indexBelow(i), ++n) {
                if (i == index) {
                    row = n;
                    break;
                }
            }
        }
        // Set before the menu opens, so that the target is known by the time a menu item is
        // chosen.
        m_owner->set_clicked_row(row);
        if (QMenu *m = menu())
            m->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (!wm_AppState::is_active())
        activateWindow();
    // Set before the early returns below, so a press on the chevron colours its row too.
    m_pressed = index;
    viewport()->update();
    if (!index.isValid())
        return; // a click beside the rows keeps the selection
    if (in_branch_area(index, pos)) {
        // The disclosure mark: expand or collapse, nothing else.
        if (model()->hasChildren(index))
            setExpanded(index, !isExpanded(index));
        return;
    }
    if (!group || group->guid() == wm_FolderIds::separator)
        return;
    if (is_single_select(group->guid())) {
        // The second press of a double click makes both calls, the double click first. The owner
        // has already had a plain click from the first press.
        if (double_click)
            m_owner->group_table_row_view_double_click_single_selection_group(group);
        m_owner->group_table_row_view_click_single_selection_group(group);
        return;
    }
    // The owner can refuse here, before Qt touches the selection; after the call to Qt it would be
    // too late.
    if (!m_owner->selection_should_change())
        return;
    if (double_click)
        wm_OutlineView::mouseDoubleClickEvent(event);
    else
        QTreeView::mousePressEvent(event);
    // Called after Qt has handled the press, so the owner finds the new selection in place.
    if (double_click)
        m_owner->group_table_row_view_double_click_normal_group(group);
    m_owner->group_table_row_view_click_normal_group(group);
}

void wm_GroupsOutline::mouseReleaseEvent(QMouseEvent *event)
{
    wm_OutlineView::mouseReleaseEvent(event);
    if (m_pressed.isValid()) {
        m_pressed = QPersistentModelIndex();
        viewport()->update();
    }
}

void wm_GroupsOutline::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press released outside its row loses its colour at the next move.
    if (m_pressed.isValid() && index != m_pressed && !(event->buttons() & Qt::LeftButton)) {
        m_pressed = QPersistentModelIndex();
        viewport()->update();
    }
    // Repaints only when the pointer crosses into another row, not at each move within one.
    if (index != m_hover) {
        m_hover = index;
        viewport()->update();
    }
    wm_OutlineView::mouseMoveEvent(event);
}

// No move over another row will clear the colours once the pointer is outside, so both are reset
// here.
void wm_GroupsOutline::leaveEvent(QEvent *event)
{
    m_hover = QModelIndex();
    m_pressed = QPersistentModelIndex();
    viewport()->update();
    wm_OutlineView::leaveEvent(event);
}

void wm_GroupsOutline::keyPressEvent(QKeyEvent *event)
{
    // The key is dropped entirely: it neither moves the selection nor saves it.
    if (m_owner->freezing())
        return;
    // The selection is remembered only when the key changes it: a modifier
    // or a key the tree has no use for must not overwrite the memory (a
    // search cancelled afterwards brings back the groups from before it).
    const QStringList before = m_owner->selected_guids();
    wm_OutlineView::keyPressEvent(event);
    // Moving down from group A to group B saves A, the selection before the key. Pressing Shift
    // alone leaves the lists equal and saves nothing.
    if (m_owner->selected_guids() != before)
        m_owner->save_selected_groups(before);
}

void wm_GroupsOutline::wheelEvent(QWheelEvent *event)
{
    // The enclosing scroll view scrolls (and shows its scroller); a
    // horizontal swipe asks to show or hide the library instead.
    const bool scroll = wm_list_mouse::wheel(m_swipe_tracker, event, [this](bool show) {
        if (auto *d = action_delegate())
            d->outline_view_show_hide_library(show);
    });
    // An ignored event goes on to the parent widget, which does the scrolling. Otherwise it stays
    // accepted and ends here.
    if (scroll)
        event->ignore();
}

// ---------------------------------------------------------------- drag and drop

void wm_GroupsOutline::startDrag(Qt::DropActions)
{
    wm_GroupList groups;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        groups.append(group_at(i));
    // Qt makes no promise about the order of selected rows, so they are sorted from top to bottom
    // as displayed before they are written out.
    std::sort(groups.begin(), groups.end(), [this](const wm_GroupPtr &a, const wm_GroupPtr &b) {
        return m_owner->row_of_guid(a->guid()) < m_owner->row_of_guid(b->guid());
    });
    // A null result means these groups cannot be dragged, and no drag starts.
    QMimeData *mime = m_owner->pasteboard_writer(groups);
    if (!mime)
        return;
    // The drag takes ownership of the mime data. The result of exec is not used, so no rows are
    // removed here after a move, unlike in Qt's own startDrag; changing the tree is up to
    // accept_drop.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Inside the library a drag moves; other programs are offered a copy.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Turns a pointer position into a target group, a child index and the mark to draw. A child index
// of -1 means onto the group itself; other values are the position to insert at, counted with the
// dragged rows still in place.
wm_GroupsOutline::Proposal wm_GroupsOutline::proposal_at(const QPoint &pos) const
{
    Proposal p;
    const QModelIndex index = indexAt(pos);
    auto *m = static_cast<wm_GroupsTreeModel *>(model());
    if (!index.isValid()) {
        // Below the last row: the end of the top level.
        p.child_index = int(m->top_groups().size());
        QModelIndex last;
        for (QModelIndex i = m->index(0, 0); i.isValid(); i = indexBelow(i))
            last = i;
        const QRect r = last.isValid() ? visualRect(last) : QRect(0, 0, viewport()->width(), 0);
        p.indicator = QRect(0, r.bottom() + 1, viewport()->width(), 2);
        return p;
    }
    const QRect r = visualRect(index);
    const QRect row(0, r.y(), viewport()->width(), r.height());
    // The outer quarters of a row mean between rows, the middle half means onto it. In a 27-point
    // row, 5 points down gives 0.19 (above), 10 gives 0.37 (onto) and 21 gives 0.78 (below).
    const double f = double(pos.y() - r.y()) / std::max(1, r.height());
    const QModelIndex parent = index.parent();
    const wm_GroupPtr parent_group = m->group_ptr(parent);
    if (f < 0.25) {
        p.item = parent_group;
        p.child_index = index.row();
        p.indicator = QRect(0, r.y(), viewport()->width(), 2);
    } else if (f > 0.75) {
        // Under an expanded row the next thing on screen is its first child, so the drop goes to
        // the front of its children. Otherwise it goes after the row among its siblings: below row
        // 2 gives index 3.
        if (isExpanded(index) && m->hasChildren(index)) {
            p.item = m->group_ptr(index);
            p.child_index = 0;
        } else {
            p.item = parent_group;
            p.child_index = index.row() + 1;
        }
        p.indicator = QRect(0, r.bottom() + 1, viewport()->width(), 2);
    } else {
        p.item = m->group_ptr(index);
        p.child_index = -1;
        p.indicator = row;
        p.on_item = true;
    }
    return p;
}

void wm_GroupsOutline::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted whatever the data is, because Qt sends no move events after a refused enter.
    // dragMoveEvent then decides for each position.
    event->acceptProposedAction();
}

void wm_GroupsOutline::dragMoveEvent(QDragMoveEvent *event)
{
    const Proposal p = proposal_at(event->position().toPoint());
    const Qt::DropAction op = m_owner->validate_drop(event->mimeData(), p.item, p.child_index);
    if (op == Qt::IgnoreAction) {
        // An empty rectangle draws nothing, so m_drop_on_item can keep its old value here.
        m_drop_indicator = QRect();
        event->ignore();
    } else {
        m_drop_indicator = p.indicator;
        m_drop_on_item = p.on_item;
        event->setDropAction(op);
        event->accept();
    }
    viewport()->update();
}

void wm_GroupsOutline::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_drop_indicator = QRect();
    viewport()->update();
    event->accept();
}

void wm_GroupsOutline::dropEvent(QDropEvent *event)
{
    // Cleared before anything can return, so a refused drop leaves no mark behind.
    m_drop_indicator = QRect();
    viewport()->update();
    const Proposal p = proposal_at(event->position().toPoint());
    const Qt::DropAction op = m_owner->validate_drop(event->mimeData(), p.item, p.child_index);
    // Validated again at the point of release, and accept_drop runs only if that passes. Either
    // refusal leaves the event ignored.
    if (op == Qt::IgnoreAction || !m_owner->accept_drop(event->mimeData(), p.item, p.child_index)) {
        event->ignore();
        return;
    }
    event->setDropAction(op);
    event->accept();
}
