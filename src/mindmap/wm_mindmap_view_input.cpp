// wm_MindMapView: the pointer, the keys, dragging, and the edits they ask
// of the sheet, each one undo step of the window when the sheet changed.
#include "mindmap/wm_edit_node_input_view.h"
#include "mindmap/wm_mindmap_view.h"

#include "format/wm_markdown_renderer.h"
#include "mindmap/wm_mindmap.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_undo_stack.h"
#include "store/wm_string_utils.h"
#include "ui/themes/wm_colors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace {

// Turns pointer and key events on the map into selection changes and requests to the action
// delegate. A press settles what follows: press_at selects a node and arms a drag, or arms a pan
// on empty ground; moves then act on whichever is armed, and the release sends a drop on as a move
// request. A request that answers true for a changed sheet is followed by register_undo_step. Fold
// clicks, drops and text kept by a closing popover go through main_async with guarded pointers,
// since the view may be gone by then. Editing a node fills m_editor_fit first, and every later
// resize of the editor reads it.
bool is_heading(const QString &para_id)
{
    return para_id.endsWith(QLatin1String("heading"));
}

} // namespace

// ---------------------------------------------------------------- hit testing

wm_MindMapNode *wm_MindMapView::get_node_by_point(QPointF p) const
{
    for (wm_MindMapNode *n : m_nodes) {
        // The fold button counts as part of its node. The first hit ends the search, so a node
        // listed in m_ai_confirm_paras gives null even if another node also covers the point.
        if (n->frame_including_fold_button().contains(p))
            return m_ai_confirm_paras.contains(n->para_id) ? nullptr : n;
    }
    return nullptr;
}

// Finds where a dragged node would land: sel_type becomes 0 on a node, 1 in the band just above it
// and -1 in the band just below. The band grows with the zoom: at scale 1.5 it is 15 high, so a
// node spanning y 100 to 140 answers 1 from 85 to 100 and -1 from 140 to 155. Level 0 has no bands
// and can only be dropped onto. With no target the answer is null and sel_type stays 0.
wm_MindMapNode *wm_MindMapView::get_target_node_by_point(QPointF p, int *sel_type) const
{
    *sel_type = 0;
    const double band = 10 * m_scale;
    for (wm_MindMapNode *n : m_nodes) {
        // The dragged node is no target for itself; it is told by its id, not by its address.
        if (m_sel_node && n->para_id == m_sel_node->para_id)
            continue;
        const QRectF f = n->frame;
        int type;
        if (f.contains(p))
            type = 0;
        else if (n->level > 0 && QRectF(f.x(), f.y() - band, f.width(), band).contains(p))
            type = 1;
        else if (n->level > 0 && QRectF(f.x(), f.bottom(), f.width(), band).contains(p))
            type = -1;
        else
            continue;
        // A node waiting for an AI answer to be confirmed blocks the spot: the search stops here
        // instead of trying the nodes after it, and sel_type keeps its 0.
        if (m_ai_confirm_paras.contains(n->para_id))
            return nullptr;
        *sel_type = type;
        return n;
    }
    return nullptr;
}

// Picks the neighbour for an arrow key; d is 1 up, 2 right, 3 down, 4 left, and anything else
// gives null. A candidate must lie wholly beyond the current node's edge on that side and be near
// enough crosswise; the shortest distance wins, and on a tie the earlier one in m_nodes.
wm_MindMapNode *wm_MindMapView::find_next_node(int d, const wm_MindMapNode *cur) const
{
    if (!cur || d < 1 || d > 4)
        return nullptr;
    const QRectF C = cur->frame;
    const QSizeF S = m_size;
    const bool vertical = d == 1 || d == 3;
    // The search starts from a length taken from the map's size, so a node at least that far off
    // is never chosen.
    double best =
        vertical ? std::hypot(S.height(), 1.1 * S.width()) : std::hypot(1.1 * S.height(), S.width());
    wm_MindMapNode *found = nullptr;
    for (wm_MindMapNode *n : m_nodes) {
        if (n == cur)
            continue;
        const QRectF R = n->frame;
        double dist;
        if (vertical) {
            const bool side = d == 1 ? R.bottom() <= C.y() : R.y() >= C.bottom();
            // The slack allowed to either side. At scale 0.5 a node 120 wide gets 150: a node
            // above it still counts if it ends no more than 150 left of it or starts no more than
            // 150 right of it.
            const double T = std::max(C.width(), 300 * m_scale);
            const bool close =
                (R.x() <= C.x() && R.right() >= C.x() - T) || (R.x() >= C.x() && R.x() <= C.right() + T);
            if (!side || !close)
                continue;
            const double edge = d == 1 ? R.bottom() : R.y();
            dist = std::hypot(edge - C.y() - C.height() / 2, 1.1 * std::abs(R.x() - C.x()));
        } else {
            const bool side = d == 2 ? R.x() >= C.right() : R.right() <= C.x();
            const double T = std::max(C.height(), 100 * m_scale);
            const bool close =
                (R.y() <= C.y() && R.bottom() >= C.y() - T) || (R.y() >= C.y() && R.y() <= C.bottom() + T);
            if (!side || !close)
                continue;
            const double edge = d == 2 ? R.x() : R.right();
            // Measured from the current node's centre to the facing edge, with the crosswise
            // offset between top edges weighted by 1.1, which favours nodes straight ahead. Going
            // right from a centre at x 140 and top at y 50, a node at (220, 50) scores 80 and one
            // at (200, 150) about 125, so the first wins although it starts further right.
            dist = std::hypot(edge - C.x() - C.width() / 2, 1.1 * std::abs(R.y() - C.y()));
        }
        if (dist < best) {
            best = dist;
            found = n;
        }
    }
    return found;
}

void wm_MindMapView::process_arrow_key(int direction)
{
    if (m_nodes.empty())
        return;
    // With nothing selected, any arrow selects the front node; otherwise a direction without a
    // neighbour leaves the selection as it is.
    if (!m_sel_node) {
        make_select_node(m_nodes.front(), true);
        return;
    }
    if (wm_MindMapNode *n = find_next_node(direction, m_sel_node))
        make_select_node(n, true);
}

// ---------------------------------------------------------------- pointer

void wm_MindMapView::leaveEvent(QEvent *)
{
    if (m_hover_node) {
        m_hover_node = nullptr;
        update();
    }
}

// Works in three modes: without the left button it tracks the hovered node and its fold button,
// with a drag armed it moves the selected node, and with a pan armed it scrolls. The drag is
// tested before the pan. Hover changes repaint only when the node or the button state differs from
// the last move.
void wm_MindMapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF P = map_point(event->position());
    m_pointer = P;
    if (!(event->buttons() & Qt::LeftButton)) {
        wm_MindMapNode *h = get_node_by_point(P);
        bool on_button = false;
        if (h && h->get_fold_button_path())
            on_button = h->fold_button_rect.contains(P);
        if (h != m_hover_node || on_button != m_hover_on_fold_button) {
            m_hover_node = h;
            m_hover_on_fold_button = on_button;
            update();
        }
        return;
    }
    if (m_dragging_selected_node_offset && m_sel_node) {
        const QPointF off = *m_dragging_selected_node_offset;
        // A small slip during a click is not a drag. For a node at (100, 50) pressed at (110, 55)
        // the offset is (10, 5): a pointer at (112, 56) is only 2 and 1 off and does nothing,
        // while (113, 55) reaches 3 and starts the drag.
        if (std::abs(P.x() - off.x() - m_sel_node->frame.x()) >= 3 ||
            std::abs(P.y() - off.y() - m_sel_node->frame.y()) >= 3) {
            m_dragged = true;
            reload(false, false, true);
        }
        int type = 0;
        if (wm_MindMapNode *t = get_target_node_by_point(P, &type)) {
            // Between targets the last one hit stays marked; the release looks the target up
            // afresh and does not rely on this mark.
            if (t != m_target_node || type != m_target_type) {
                m_target_node = t;
                m_target_type = type;
                update();
            }
        }
        // Towards a window edge the pointer crossed, by how far it lies beyond.
        if (QScrollArea *sa = scroll_area())
            sa->ensureVisible(int(event->position().x()), int(event->position().y()), 0, 0);
        return;
    }
    if (m_last_mousedown_point) {
        if (QScrollArea *sa = scroll_area()) {
            // The point under the pointer at the press stays under it.
            const QPointF delta = event->position() - (*m_last_mousedown_point + QPointF(kMargin, kMargin));
            // The press point is not updated while panning. Positions are relative to this widget,
            // so once it has scrolled along, the pointer reads as the press point again and the
            // next delta starts near zero. A pointer 30 to the right lowers the horizontal value
            // by 30.
            sa->horizontalScrollBar()->setValue(sa->horizontalScrollBar()->value() - int(delta.x()));
            sa->verticalScrollBar()->setValue(sa->verticalScrollBar()->value() - int(delta.y()));
        }
    }
}

void wm_MindMapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The key handlers below only receive keys while the view has the focus.
    setFocus(Qt::MouseFocusReason);
    m_pointer = map_point(event->position());
    press_at(m_pointer, false);
}

void wm_MindMapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pointer = map_point(event->position());
    press_at(m_pointer, true);
}

// Takes a point in map coordinates and tries the fold buttons first, because get_node_by_point
// counts a button as its node and would select the node instead of folding it. After that comes a
// node, then empty ground.
void wm_MindMapView::press_at(QPointF P, bool double_click)
{
    for (wm_MindMapNode *n : m_nodes) {
        // A button can be pressed only on a folded, selected or hovered node, and takes hits 1
        // unit beyond its edge.
        const bool shown = n->folded || n == m_sel_node || n == m_hover_node;
        if (shown && !n->fold_button_rect.isEmpty() &&
            n->fold_button_rect.adjusted(-1, -1, 1, 1).contains(P)) {
            if (action_delegate()) {
                QPointer<wm_MindMapView> self(this);
                // Id and range are copied, as the node itself may no longer exist when the request
                // runs.
                const QString id = n->para_id;
                const wm_Range range = n->para_range;
                wm_Dispatch::main_async([self, id, range] {
                    if (self && self->action_delegate())
                        self->action_delegate()->mindmap_view_foldbtn_clicked(id, range);
                });
            }
            return;
        }
    }
    wm_MindMapNode *n = get_node_by_point(P);
    if (!n) {
        // Empty ground arms a pan and leaves the selection alone.
        m_last_mousedown_point = P;
        return;
    }
    make_select_node(n, false);
    if (double_click) {
        // A double click opens the editor and must leave no drag armed, or moving the pointer
        // would pull the node along.
        m_dragging_selected_node_offset.reset();
        if (n->editable)
            edit_node(n);
    } else if (n->level > 0) {
        m_dragged = false;
        // Remembers where inside the node it was grabbed, so later moves can compare the node's
        // wanted corner with its frame. Level 0 never gets an offset and so cannot be dragged.
        m_dragging_selected_node_offset = P - n->frame.topLeft();
    }
}

// Ends a pan or a drag. A plain click only clears the state; a drag that yields no move request
// puts the layout back and asks the window to bring the selected node into sight.
void wm_MindMapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging_selected_node_offset) {
        m_last_mousedown_point.reset();
        return;
    }
    m_dragging_selected_node_offset.reset();
    if (m_dragged) {
        m_target_node = nullptr;
        int type = 0;
        const QPointF P = map_point(event->position());
        wm_MindMapNode *t = get_target_node_by_point(P, &type);
        if (t && m_sel_node && action_delegate()) {
            // What was dragged and where it went, as they are now: the
            // request runs later, when the selection may have moved.
            const QString id = m_sel_node->para_id, target = t->para_id;
            const wm_Range range = m_sel_node->para_range, target_range = t->para_range;
            // Dropping a node onto the parent it already has asks for nothing. Only type 0 counts:
            // a drop above or below the parent is still a move.
            const bool onto_parent = type == 0 && m_sel_node->parent && m_sel_node->parent->para_id == target;
            if (!onto_parent) {
                QPointer<wm_MindMapView> self(this);
                wm_Dispatch::main_async([self, id, range, target, target_range, type] {
                    wm_MindMapViewDelegate *d = self ? self->action_delegate() : nullptr;
                    if (!d)
                        return;
                    bool changed;
                    if (type == 1)
                        changed = d->mindmap_view_move_para_above(id, range, target, target_range);
                    else if (type == -1)
                        changed = d->mindmap_view_move_para_below(id, range, target, target_range);
                    else
                        changed = d->mindmap_view_move_para_to_parent(id, range, target, target_range);
                    // The view is checked again because it may have been destroyed during the
                    // request.
                    if (changed && self)
                        self->register_undo_step(false);
                });
                // No scrolling to the node here: it is still at its old
                // place, and the move's rebuild would leave the map shown
                // off to one side (the root partly past the window's edge).
                m_dragged = false;
                reload(false, false, true);
                m_last_mousedown_point.reset();
                return;
            }
        }
        m_dragged = false;
        reload(false, false, true);
        if (auto *d = action_delegate())
            d->mindmap_view_make_selected_node_visible(m_sel_node);
    }
    m_last_mousedown_point.reset();
}

// ---------------------------------------------------------------- keys

void wm_MindMapView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Alt and Meta do not count here, so Alt with Tab still reaches insert_subtopic if the event
    // arrives.
    const bool plain = !(mods & (Qt::ShiftModifier | Qt::ControlModifier));
    switch (event->key()) {
    case Qt::Key_Tab:
        if (plain)
            return insert_subtopic();
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (plain)
            return delete_node();
        break;
    // Both Enter keys add a topic: the main keyboard's Return is the one
    // most users press.
    case Qt::Key_Enter:
        return insert_topic();
    case Qt::Key_Return:
        if (plain)
            return insert_topic();
        break;
    case Qt::Key_Space:
        if (m_sel_node && m_sel_node->editable)
            edit_node(m_sel_node);
        // Space is used up even when no editable node is selected.
        return;
    case Qt::Key_Up:
        return process_arrow_key(1);
    case Qt::Key_Right:
        return process_arrow_key(2);
    case Qt::Key_Down:
        return process_arrow_key(3);
    case Qt::Key_Left:
        return process_arrow_key(4);
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool wm_MindMapView::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // The map's own keys are the map's while it has the focus: the menus'
        // shortcuts (Tab indents the editor's list) act on the sheet behind
        // it otherwise, whatever the menu showed last.
        auto *k = static_cast<QKeyEvent *>(e);
        if (handles_key(k)) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // firing the shortcut, so keyPressEvent gets it next.
            e->accept();
            return true;
        }
    }
    // Tab edits the map; it never moves the focus away from it.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            // Called directly, because QWidget::event would try to move the focus on Tab before
            // passing the key on.
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

// Names the keys that event claims from the shortcuts. Keep it in step with keyPressEvent: a key
// handled there but missing here can be lost to a menu shortcut. Space and arrows are claimed with
// Shift too, but not with Control, Alt or Meta.
bool wm_MindMapView::handles_key(const QKeyEvent *k)
{
    const Qt::KeyboardModifiers mods = k->modifiers();
    const bool plain = !(mods & (Qt::ShiftModifier | Qt::ControlModifier));
    switch (k->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return plain;
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Return:
        return plain;
    case Qt::Key_Space:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left:
        return !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    default:
        return false;
    }
}

// ---------------------------------------------------------------- editing

void wm_MindMapView::register_undo_step(bool undoing)
{
    QPointer<wm_MindMapView> self(this);
    m_undo->begin_undo_grouping();
    // The step stores no sheet data, only the direction to ask for. An edit registers with false,
    // so its step calls undo; undo registers with true, so that step calls redo, which registers
    // with false again. Each step that runs thus leaves its opposite behind.
    m_undo->register_undo([self, undoing] {
        if (!self)
            return;
        if (undoing)
            self->redo();
        else
            self->undo();
    });
    m_undo->end_undo_grouping();
}

void wm_MindMapView::undo()
{
    if (auto *d = action_delegate())
        d->mindmap_view_undo();
    // Registered unconditionally, since the delegate's undo gives no answer about a change.
    register_undo_step(true);
}

void wm_MindMapView::redo()
{
    if (auto *d = action_delegate())
        d->mindmap_view_redo();
    register_undo_step(false);
}

void wm_MindMapView::edit_undo()
{
    if (m_undo->can_undo())
        m_undo->undo();
}

bool wm_MindMapView::edit_can_undo() const
{
    return m_undo->can_undo();
}

bool wm_MindMapView::edit_can_redo() const
{
    return m_undo->can_redo();
}

void wm_MindMapView::edit_redo()
{
    if (m_undo->can_redo())
        m_undo->redo();
}

void wm_MindMapView::apply_text(const QString &text, const QString &para_id, wm_Range para_range)
{
    wm_MindMapViewDelegate *d = action_delegate();
    // Only a null id is refused; an empty one that is not null goes through.
    if (para_id.isNull() || !d)
        return;
    if (d->mindmap_view_apply_node_text(text, para_id, para_range))
        register_undo_step(false);
}

void wm_MindMapView::insert_topic()
{
    // The name follows the selected node's level: 2 or deeper gives the subtopic text; level 0,
    // level 1 or no selection gives the main topic text.
    const QString text = wm_localized(m_sel_node && m_sel_node->level > 1 ? QStringLiteral("subtopic")
                                                                          : QStringLiteral("main_topic"));
    wm_MindMapViewDelegate *d = action_delegate();
    if (!d)
        return;
    QString id;
    wm_Range range;
    bool at_last;
    if (!m_sel_node || m_sel_node->para_id == QLatin1String("DEFTITLE_unorderlist")) {
        // Without a selection, or on the node with this special id, there is no usable paragraph
        // to insert after, so the map's own leading paragraph stands in and the topic goes last.
        id = m_mindmap->leading_para_id();
        range = wm_Range(m_mindmap->para_loc(), 0);
        at_last = true;
    } else {
        id = m_sel_node->para_id;
        range = m_sel_node->para_range;
        at_last = is_heading(id);
    }
    if (d->mindmap_view_insert_topic(text, id, range, at_last))
        register_undo_step(false);
}

void wm_MindMapView::insert_subtopic()
{
    // With nothing or level 0 selected, Tab does the same as Enter.
    if (!m_sel_node || m_sel_node->level == 0)
        return insert_topic();
    wm_MindMapViewDelegate *d = action_delegate();
    if (d && d->mindmap_view_insert_subtopic(wm_localized(QStringLiteral("subtopic")), m_sel_node->para_id,
                                             m_sel_node->para_range))
        register_undo_step(false);
}

bool wm_MindMapView::edit_can_delete() const
{
    // Must match the guard in delete_node: level 0 cannot be deleted.
    return m_sel_node && m_sel_node->level > 0;
}

void wm_MindMapView::delete_node()
{
    wm_MindMapViewDelegate *d = action_delegate();
    if (!m_sel_node || m_sel_node->level == 0 || !d)
        return;
    if (d->mindmap_view_delete_para_id(m_sel_node->para_id, m_sel_node->para_range))
        register_undo_step(false);
}

void wm_MindMapView::fold_subtopic()
{
    // The same condition as in can_fold_subtopic; change both together.
    if (!m_sel_node || !(m_sel_node->folded || (m_sel_node->level > 0 && m_sel_node->has_children())))
        return;
    if (!action_delegate())
        return;
    QPointer<wm_MindMapView> self(this);
    wm_Dispatch::main_async([self] {
        // Unlike press_at, this reads the selection when the request runs, so it acts on whatever
        // is selected by then, or does nothing if the selection is gone.
        if (self && self->m_sel_node && self->action_delegate())
            self->action_delegate()->mindmap_view_foldbtn_clicked(self->m_sel_node->para_id,
                                                                  self->m_sel_node->para_range);
    });
}

bool wm_MindMapView::can_fold_subtopic(bool *folded) const
{
    // The out value is optional and is written whatever the answer, false when nothing is
    // selected.
    if (folded)
        *folded = m_sel_node && m_sel_node->folded;
    if (!m_sel_node)
        return false;
    // A folded node can be opened again at any level, even 0; only folding needs a level above 0
    // and children.
    if (m_sel_node->folded)
        return true;
    return m_sel_node->level > 0 && m_sel_node->has_children();
}

// ---------------------------------------------------------------- the node editor

wm_EditNodeInputView *wm_MindMapView::node_editor() const
{
    return m_edit_node_popover ? qobject_cast<wm_EditNodeInputView *>(m_edit_node_popover->content_view())
                               : nullptr;
}

void wm_MindMapView::close_node_editor()
{
    // Cleared first: a popover that is not ours any more applies nothing.
    if (wm_Popover *p = m_edit_node_popover.data()) {
        m_edit_node_popover = nullptr;
        p->set_action_delegate(nullptr);
        p->close();
        // Deleted later, because the call can come from the popover's own content through
        // edit_node_input_view_close_with_text.
        p->deleteLater();
    }
}

// The room the caret takes after a line's last character.
constexpr int kEditorCaretRoom = 4;

// The editor stands where the node is and takes the room the node will
// take: a box below the node, as wide as a paragraph, covered the topics
// around it.
void wm_MindMapView::edit_node(const wm_MindMapNode *node)
{
    // An editor still open is closed first and its text is not applied. With a null node that is
    // all that happens.
    close_node_editor();
    if (!node)
        return;
    const QRectF F = node->frame;
    const QString &para_id = node->para_id;
    const wm_Range para_range = node->para_range;
    // The node's own size, readable when the map is zoomed far out.
    const double fs = std::max(node->scaled_font_size, 12.0);
    wm_MarkdownRenderer *renderer = wm_MarkdownRenderer::shared_renderer();
    EditorFit fit;
    fit.font_size = fs;
    fit.para_id = para_id;
    fit.least = F.size();
    fit.padding = wm_MindMap::text_padding(node->level, node->scale);
    // The node wraps at its level's width; the editor's text, set at fs,
    // wraps where the node's would.
    const double ratio = node->scaled_font_size > 0 ? fs / node->scaled_font_size : 1;
    // The ratio undoes the enlarged font: a node drawn at size 6 is edited at 12, so a level width
    // of 100 becomes a wrap of 200 and lines break at the same words.
    fit.wrap = std::max(1.0, (m_mindmap ? m_mindmap->level_width(int(node->level)) : F.width()) * ratio);
    // The height of a single line, from a sample mixing a Chinese character with tall and
    // descending letters. The width of 10000 keeps it from wrapping, and the height does not shift
    // with what is typed.
    fit.line = wm_StringUtils::size_for_width(
                   10000, renderer->generate_single_para_content(QStringLiteral("\u6211gH"), fs, para_id), nullptr,
                   false)
                   .height();
    // U+FFFC stands for an embedded object in the text, which gets 4 units more.
    if (node->original_text.contains(QChar(0xFFFC)))
        fit.line += 4;
    // Within the window, less the popover's margins on both sides.
    const double room = window() ? std::max(window()->width() - 16, 100) : 600;
    // The limits never fall below the node's own size. In a window 400 wide the room is 384, but a
    // node 500 wide still gets 500.
    fit.most = QSizeF(std::max(room, F.width()), std::max(600.0, F.height()));
    // Must be stored before node_editor_size runs, which takes all its limits from here.
    m_editor_fit = fit;

    const QString text = action_delegate()
                             ? action_delegate()->mindmap_view_get_node_text_for_para_id(para_id, para_range)
                             : QString();
    const QSize size = node_editor_size(text);
    auto *input = new wm_EditNodeInputView(QRect(QPoint(0, 0), size), fs);
    input->set_action_delegate(this);
    input->set_text(text, fs, para_id, para_range);
    // The text where the node's is; the caret may stand in the right
    // padding after the last character.
    const QSize pad = fit.padding.toSize();
    // The right inset gives up the caret's room, so a padding of 10 becomes 6; it stops at 0 for
    // narrow paddings.
    input->set_inset(QMargins(pad.width(), pad.height(), std::max(0, pad.width() - kEditorCaretRoom), pad.height()));
    // Connected after set_text, so filling in the text triggers no resize; the size above was
    // already worked out from it.
    connect(input->textfield()->document(), &QTextDocument::contentsChanged, this, &wm_MindMapView::fit_node_editor);

    auto *popover = new wm_Popover(this);
    popover->set_content_view(input);
    popover->set_content_size(size);
    popover->set_action_delegate(this);
    wm_Colors::shared_color()->set_appearance_for_popover(popover);
    // Set before the popover is shown, because fit_node_editor and popover_should_close recognise
    // the open editor by this pointer.
    m_edit_node_popover = popover;
    // A node left of its parent grows to the left, as its text does.
    const bool from_right = node->parent && F.right() <= node->parent->frame.left();
    // The frame is in map coordinates; adding the margin turns it into widget coordinates.
    popover->show_over(QRectF(F.topLeft() + QPointF(kMargin, kMargin), F.size()).toAlignedRect(), this, from_right);
    input->scroll_to_end();
}

QSize wm_MindMapView::node_editor_size(const QString &markdown) const
{
    const EditorFit &fit = m_editor_fit;
    const wm_AttributedString rendered = wm_MarkdownRenderer::shared_renderer()->generate_single_para_content(
        wm_MindMapNodeEditor::one_line(markdown), fit.font_size, fit.para_id);
    qint64 lines = 1;
    const QSizeF used = wm_StringUtils::size_for_width(fit.wrap, rendered, &lines, false);
    // With a wrap of 200, padding of 10 and least width of 100, text 150 wide gives 170, and text
    // measured at 230 is held to 200 and gives 220. The upper limit is applied last.
    const double w =
        std::min(fit.most.width(), std::max(fit.least.width(), std::min(used.width(), fit.wrap) + 2 * fit.padding.width()));
    // The lines' own height once the text wraps: a line of the tallest
    // characters for each took more room than the node will.
    const double text_h = lines > 1 ? used.height() : fit.line;
    const double h =
        std::min(fit.most.height(), std::max(fit.least.height(), std::ceil(text_h) + 2 * fit.padding.height()));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void wm_MindMapView::fit_node_editor()
{
    wm_EditNodeInputView *input = node_editor();
    if (!input)
        return;
    const QSize size = node_editor_size(input->get_text());
    // Runs on each change of the text, so the popover is touched only when the size really
    // differs.
    if (size != input->size())
        m_edit_node_popover->set_content_size(size);
}

void wm_MindMapView::edit_node_input_view_close_with_text(wm_EditNodeInputView *, const QString &text,
                                                          const QString &para_id, wm_Range para_range)
{
    // Applied here and now; close_node_editor then cuts the delegate off before closing, so
    // popover_should_close does not apply the same text a second time.
    apply_text(text, para_id, para_range);
    close_node_editor();
}

bool wm_MindMapView::popover_should_close(wm_Popover *popover)
{
    if (popover != m_edit_node_popover)
        return true;
    // Fetched before the pointer is cleared, as node_editor finds the input through it. The input
    // stays readable below because deleteLater waits for the event loop.
    wm_EditNodeInputView *input = node_editor();
    m_edit_node_popover = nullptr;
    popover->deleteLater();
    // Escape drops the edit; any other close (a click outside) keeps it.
    if (popover->cancelled() || !input)
        return true;
    // Copies, since the input will be gone when the request runs.
    const QString text = input->get_text(), id = input->get_para_id();
    const wm_Range range = input->get_para_range();
    QPointer<wm_MindMapView> self(this);
    wm_Dispatch::main_async([self, text, id, range] {
        if (self)
            self->apply_text(text, id, range);
    });
    return true;
}
