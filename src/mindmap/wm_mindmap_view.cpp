// wm_MindMapView: rebuilding, painting, scale, style and selection. The
// pointer, the keys and the edits are in wm_mindmap_view_input.cpp.
#include "mindmap/wm_mindmap_view.h"

#include "format/wm_markdown_exporter.h"
#include "mindmap/wm_edit_node_input_view.h"
#include "mindmap/wm_mindmap_style_render.h"
#include "platform/wm_attributes.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_undo_stack.h"
#include "ui/themes/wm_colors.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {

// The thinking icon's frames change every half second: a blank frame and
// the three drawings, two seconds a round.
constexpr int kThinkingFrameMs = 500;

QPainterPath path_of(const wm_BezierPath &p)
{
    return p.painter_path();
}

} // namespace

// ---------------------------------------------------------------- AI buttons

wm_MindMapAIConfirmButton::wm_MindMapAIConfirmButton(const QRect &frame, int type, QWidget *parent)
    : wm_Button(parent), m_type(type)
{
    setGeometry(frame);
    set_corner_radius(5);
    wm_Colors *c = wm_Colors::shared_color();
    // Type 1 is the discard button and any other type is keep; btn_click splits on the same value.
    if (type == 1) {
        set_draw_border(true);
        set_border_color(c->ai_confirm_btn_border());
        set_mouseover_border_color(c->ai_confirm_btn_border_mouse_over());
        set_mousedown_border_color(c->ai_confirm_btn_border_mouse_over());
        set_normal_color(c->ai_background());
        set_mouseover_color(c->ai_background());
        set_mousedown_color(c->ai_background());
        set_image(c->ai_btn_discard());
        setToolTip(wm_localized(QStringLiteral("ai_discard")));
    } else {
        set_normal_color(c->ai_keep_btn_background());
        set_mouseover_color(c->ai_keep_btn_background_mouse_over());
        set_image(c->ai_btn_keep());
        setToolTip(wm_localized(QStringLiteral("ai_keep")));
    }
    reset();
}

// ---------------------------------------------------------------- construction

wm_MindMapView::wm_MindMapView(std::unique_ptr<wm_MindMap> mindmap, bool saving_image)
    : m_mindmap(std::move(mindmap)), m_saving_image(saving_image)
{
    m_undo = new wm_UndoStack(this);
    // A view made for an image gets no pointer tracking, focus or timer, which is why reload tests
    // m_thinking_timer before using it. Without mouse tracking, move events would arrive only
    // while a button is held, and hovering could not be followed.
    if (!saving_image) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        m_thinking_timer = new QTimer(this);
        m_thinking_timer->setInterval(kThinkingFrameMs);
        connect(m_thinking_timer, &QTimer::timeout, this, [this] {
            // Runs through 0, 1, 2, 3 and back to 0, matching the four entries of the frames array
            // in paint_thinking_node. Only the thinking nodes are repainted, with their frames
            // moved by the margin from map to widget coordinates.
            m_thinking_frame = (m_thinking_frame + 1) % 4;
            for (const wm_MindMapNode *n : m_thinking_nodes)
                update(n->frame.translated(kMargin, kMargin).toAlignedRect());
        });
    }
}

wm_MindMapView::wm_MindMapView(std::unique_ptr<wm_MindMap> mindmap, wm_MindMapViewDelegate *delegate,
                               QWidget *parent, int style)
    : wm_MindMapView(std::move(mindmap), false)
{
    // The parent, the delegate and the style must be in place before theme_changed, because it
    // runs the first reload, which looks for the scroll area among the parents, reports the size
    // to the delegate and lays the map out in m_style.
    setParent(parent);
    m_delegate.set(delegate);
    m_style = wm_MindMapStyleRender::get_style_by_id(style);
    theme_changed();
}

std::unique_ptr<wm_MindMapView> wm_MindMapView::for_saving_image(std::unique_ptr<wm_MindMap> mindmap, double scale,
                                                                 int style)
{
    std::unique_ptr<wm_MindMapView> v(new wm_MindMapView(std::move(mindmap), true));
    v->m_scale = scale;
    v->m_style = wm_MindMapStyleRender::get_style_by_id(style);
    // The caller's scale is kept, since no preferred scale is asked for. The explicit resize below
    // gives the view its size without a scroll area around it, where reload would not do so.
    v->reload(true, false, true);
    v->resize(v->m_size.toSize());
    return v;
}

wm_MindMapView::~wm_MindMapView()
{
    close_node_editor();
}

QSize wm_MindMapView::sizeHint() const
{
    // Rounded up so that a fractional map size does not lose its last pixel column or row.
    return QSize(int(std::ceil(m_size.width())), int(std::ceil(m_size.height())));
}

QString wm_MindMapView::theme_key() const
{
    // An image is coloured by the light theme whatever theme the window uses; the live view passes
    // an empty key.
    return m_saving_image ? QStringLiteral("light") : QString();
}

QColor wm_MindMapView::line_color() const
{
    return wm_Colors::shared_color()->mindmap_line(theme_key());
}

QScrollArea *wm_MindMapView::scroll_area() const
{
    // Walks all the way up because a scroll area's widget is a child of its viewport, not of the
    // area itself. The result is null when no ancestor is a scroll area, so callers have to test
    // it.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *sa = qobject_cast<QScrollArea *>(w))
            return sa;
    return nullptr;
}

void wm_MindMapView::theme_changed()
{
    // The reload after the colours also chooses the preferred scale anew, so a zoom set by the
    // user does not survive a theme change, while the selection does.
    apply_theme_colors();
    reload(false, true, true);
}

void wm_MindMapView::apply_theme_colors()
{
    const QColor bg = wm_Colors::shared_color()->editor_background();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bg);
    setPalette(pal);
    if (QScrollArea *sa = scroll_area()) {
        // Both the area and its viewport are coloured, so that the space around the map matches
        // the map's own background.
        for (QWidget *w : {static_cast<QWidget *>(sa), sa->viewport()}) {
            QPalette sp = w->palette();
            sp.setColor(QPalette::Window, bg);
            w->setPalette(sp);
        }
    }
}

// ---------------------------------------------------------------- rebuild

void wm_MindMapView::reload(bool change_size, bool find_prefer_scale, bool keep_sel)
{
    // The editor, hover, selection and drop target all refer to nodes of the tree that is about to
    // be replaced. They are let go here, and only paragraph ids are kept, by which the pass below
    // finds the matching new nodes.
    close_node_editor();
    m_hover_node = nullptr;
    const QString sel_id = keep_sel && m_sel_node ? m_sel_node->para_id : QString();
    // The flags are kept apart from the ids, because an empty id alone could not tell a missing
    // selection from a selected node whose id is empty.
    const bool had_sel = keep_sel && m_sel_node;
    const QString target_id = m_target_node ? m_target_node->para_id : QString();
    const bool had_target = m_target_node != nullptr;
    m_sel_node = nullptr;
    m_target_node = nullptr;

    // Set only while the selected node is being dragged and has an id, so the layout can treat
    // that node apart from the rest.
    const QString dragging_id =
        had_sel && !sel_id.isEmpty() && m_dragging_selected_node_offset ? sel_id : QString();
    // An image keeps the scale it was asked for, whatever the screen.
    const bool prefer_scale = find_prefer_scale && !m_saving_image;
    QRect v; // the screen's available area, for the preferred scale
    if (prefer_scale) {
        // A map bigger than the screen opens smaller, but stays readable:
        // at the ratio of 90 % of the screen to its size at scale 1, never
        // below 0.75.
        m_scale = 1;
        const QScreen *screen = window() && window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
        v = screen ? screen->availableGeometry() : QRect();
        // Laying a large map out at scale 1 only to learn that it opens at
        // 0.75 doubled the opening. Its frames alone cover more than
        // 1.2 x 1.2 screens, so one side is over 1.2 screens and the ratio
        // is at most 0.75.
        if (!v.isEmpty() && m_mindmap->least_frames_area(1) > 1.44 * double(v.width()) * double(v.height()))
            m_scale = 0.75;
    }
    m_root = m_mindmap->generate_layout(m_scale, m_style, dragging_id);
    // Frames start at the map's own origin and the margin is added around them, so m_size is in
    // widget coordinates and counts the margin on both sides.
    m_size = m_root->full_size + QSizeF(2 * kMargin, 2 * kMargin);
    m_title = wm_MarkdownExporter::shared_exporter()->export_for_title(m_root->original_text).string();

    // Skipped when the area estimate has already settled on 0.75. On a screen of 1600 x 900, a map
    // of 1600 x 900 gives 1440 / 1600 = 0.9 and is laid out again at 0.9; one of 2000 x 1000 gives
    // 0.72 across and 0.81 down, and the smaller ratio is raised to 0.75.
    if (prefer_scale && m_scale == 1) {
        const double wr = 0.9 * v.width() / m_size.width();
        const double hr = 0.9 * v.height() / m_size.height();
        const double r = std::isnan(hr) ? wr : std::min(wr, hr);
        if (r < 1) {
            m_scale = std::max(0.75, r);
            m_root = m_mindmap->generate_layout(m_scale, m_style, dragging_id);
            m_size = m_root->full_size + QSizeF(2 * kMargin, 2 * kMargin);
        }
    }
    // Reported after the scale is settled, so the delegate hears one final size for each reload
    // rather than the trial size as well.
    if (auto *d = action_delegate())
        d->mindmap_view_prefer_size_changed(m_size, change_size);

    m_nodes.clear();
    m_thinking_nodes.clear();
    m_ai_confirms.clear();
    // Deletion waits for the event loop, so a reload reached from a button's own click does not
    // destroy that button while its handler is still running.
    for (wm_MindMapAIConfirmButton *b : std::as_const(m_ai_confirm_buttons))
        b->deleteLater();
    m_ai_confirm_buttons.clear();
    m_ai_confirm_paras.clear();

    // The pass: carries the selection and the drop target over by para id.
    std::function<void(wm_MindMapNode *)> pass = [&](wm_MindMapNode *n) {
        if (had_sel && n->para_id == sel_id) {
            // The dragged node ignores its place in the layout and stays under the pointer at the
            // spot where it was grabbed.
            if (m_dragging_selected_node_offset)
                n->frame.moveTopLeft(m_pointer - *m_dragging_selected_node_offset);
            m_sel_node = n;
        }
        if (had_target && n->para_id == target_id) {
            // Checks whether the pointer is still on the old target in the new layout. Type 0 is
            // inside the frame, 1 the strip above it and -1 the strip below; the strips scale with
            // the map, 5 units high at scale 0.5. With type 2 the target is dropped and
            // m_target_node stays null.
            const double band = 10 * m_scale;
            const QRectF f = n->frame;
            int type = 2;
            if (f.contains(m_pointer))
                type = 0;
            else if (QRectF(f.x(), f.y() - band, f.width(), band).contains(m_pointer))
                type = 1;
            else if (QRectF(f.x(), f.bottom(), f.width(), band).contains(m_pointer))
                type = -1;
            if (type != 2) {
                m_target_node = n;
                m_target_type = type;
            }
        }
        // A thinking node goes into its own list and never into m_nodes, so node_for_para_id
        // cannot find it and it gets no fold button. Its children are not visited, and an image
        // leaves it out.
        if (n->is_thinking()) {
            if (!m_saving_image)
                m_thinking_nodes.push_back(n);
            return;
        }
        add_ai_confirm_node(n);
        m_nodes.push_back(n);
        if (n->folded)
            n->get_fold_button_path();
        if (n->dragging)
            return; // drawn at the pointer, without its branch
        for (auto &c : n->children)
            pass(c.get());
    };
    pass(m_root.get());
    // Has to wait for the whole pass, because the region of an answer keeps growing as further
    // nodes of that answer are met.
    draw_ai_confirms();
    // The timer runs only while something is thinking, so an idle map causes no repaints.
    if (m_thinking_timer) {
        if (m_thinking_nodes.empty())
            m_thinking_timer->stop();
        else if (!m_thinking_timer->isActive())
            m_thinking_timer->start();
    }
    report_selection_async();
    m_root_pos = m_root->frame.topLeft();
    if (m_sel_node)
        m_sel_node->get_fold_button_path();
    // If the dragged node is gone from the new layout, the drag ends here; otherwise the offset
    // would apply to whichever node is selected next.
    if (m_dragging_selected_node_offset && !m_sel_node)
        m_dragging_selected_node_offset.reset();
    if (QScrollArea *sa = scroll_area())
        resize(size_in(sa->viewport()->size()));
    // Comes after the resize, because the scroll bars' ranges follow the size of the view and a
    // position outside the old range would be cut off.
    reveal_new_ai_confirms();
    update();
}

QSize wm_MindMapView::size_in(QSize viewport) const
{
    // The extra room on the right lets the map scroll far enough to bring the rightmost answer
    // buttons clear of the window's controls. Neither side gets smaller than the viewport, so a
    // small map still fills it.
    const int room = m_ai_confirm_buttons.isEmpty() ? 0 : kClearOfControlsX;
    return QSize(std::max(int(std::ceil(m_size.width())) + room, viewport.width()),
                 std::max(int(std::ceil(m_size.height())), viewport.height()));
}

void wm_MindMapView::reveal_new_ai_confirms()
{
    // An answer's Keep and Discard stand at its lower right corner, which
    // in a window smaller than the map can lie past the part shown or under
    // the window's zoom buttons (a window opened without a window manager
    // cannot even be enlarged): the map scrolls them into sight once, when
    // the answer arrives, clear of the window's controls. (Asking the scroll
    // area to show them moved nothing for buttons already in sight, even
    // under the zoom buttons.) A map built before its window is shown has
    // no part shown yet: the answers already waiting as it opens (one that
    // arrived while no map was open) are brought into sight when it shows,
    // the first of them in reading order.
    QScrollArea *sa = scroll_area();
    // Leaving early keeps m_revealed_ai_confirms as it was, so answers met while hidden still
    // count as new when showEvent calls again.
    if (!sa || !isVisible())
        return;
    QHash<QString, QRect> arrived;
    // Keep and discard carry the same key, so their rectangles merge into one and are scrolled
    // into sight together.
    for (wm_MindMapAIConfirmButton *b : std::as_const(m_ai_confirm_buttons))
        arrived[b->key] |= b->geometry();
    const QRect *first = nullptr;
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
        if (m_revealed_ai_confirms.contains(it.key()))
            continue;
        const QRect &r = it.value();
        // The hash has no useful order, so the topmost answer is searched for, and the leftmost
        // among equals.
        if (!first || r.top() < first->top() || (r.top() == first->top() && r.left() < first->left()))
            first = &r;
    }
    if (first) {
        // The visible part in view coordinates starts at the scroll values. It is narrowed by what
        // the controls cover and by 10 pixels on the other two sides.
        QScrollBar *across = sa->horizontalScrollBar(), *down = sa->verticalScrollBar();
        const QRect clear = QRect(QPoint(across->value(), down->value()), sa->viewport()->size())
                                .adjusted(10, kClearOfControlsY, -kClearOfControlsX, -10);
        const QRect r = *first;
        // Scrolls by the overlap alone: a right edge at 900 against a clear limit of 700 moves the
        // bar by 200. A button pair already within the limits leaves the bars untouched.
        if (r.right() > clear.right())
            across->setValue(across->value() + r.right() - clear.right());
        else if (r.left() < clear.left())
            across->setValue(across->value() - (clear.left() - r.left()));
        if (r.bottom() > clear.bottom())
            down->setValue(down->value() + r.bottom() - clear.bottom());
        else if (r.top() < clear.top())
            down->setValue(down->value() - (clear.top() - r.top()));
    }
    // Replaces the set rather than adding to it, so a key that disappears and later comes back is
    // revealed again.
    m_revealed_ai_confirms = QSet<QString>(arrived.keyBegin(), arrived.keyEnd());
}

void wm_MindMapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reveal_new_ai_confirms();
}

void wm_MindMapView::add_ai_confirm_node(wm_MindMapNode *n)
{
    for (auto it = m_mindmap->ai_confirm().cbegin(); it != m_mindmap->ai_confirm().cend(); ++it) {
        if (!it.value().contains(n->para_id))
            continue;
        // Recorded for images as well, before the skip. In the live view these paragraphs cannot
        // be selected until their answer is kept or discarded.
        m_ai_confirm_paras << n->para_id;
        if (m_saving_image)
            continue;
        // Takes the width of the whole branch but only the height of the node itself; descendants
        // belonging to the same answer add their own rectangles through the union below.
        const QRectF r(n->frame.x() - 5, n->frame.y() - 5, n->full_size.width() + 10, n->frame.height() + 10);
        auto found = m_ai_confirms.find(it.key());
        if (found == m_ai_confirms.end())
            m_ai_confirms.insert(it.key(), r);
        else
            *found = found->united(r);
    }
}

void wm_MindMapView::draw_ai_confirms()
{
    if (m_saving_image)
        return;
    for (auto it = m_ai_confirms.cbegin(); it != m_ai_confirms.cend(); ++it) {
        const QRectF r = *it;
        // Regions are in map coordinates and buttons in view coordinates, hence the margin. If the
        // region ends at 500 in the view, keep spans 467 to 495 and discard 434 to 462, which
        // leaves 5 pixels at the edge and between them.
        const QRect keep_frame(int(r.right() + kMargin - 28 - 5), int(r.bottom() + kMargin - 28 - 5), 28, 28);
        auto *keep = new wm_MindMapAIConfirmButton(keep_frame, 2, this);
        auto *discard = new wm_MindMapAIConfirmButton(keep_frame.translated(-5 - 28, 0), 1, this);
        for (wm_MindMapAIConfirmButton *b : {keep, discard}) {
            b->key = it.key();
            b->set_action_delegate(this);
            b->show();
            m_ai_confirm_buttons << b;
        }
    }
}

void wm_MindMapView::btn_click(wm_Button *btn)
{
    auto *b = qobject_cast<wm_MindMapAIConfirmButton *>(btn);
    wm_MindMapViewDelegate *d = action_delegate();
    if (!b || !d)
        return;
    // The answer's change is the sheet's newest edit: a step of the window,
    // so the map's Undo takes back the keep or discard, not an older edit.
    const QString key = b->key;
    // An undo step is registered only if the delegate reports a change, so a click without effect
    // leaves no empty step.
    const bool changed = b->type() == 1 ? d->mindmap_view_ai_discard(key) : d->mindmap_view_ai_confirm(key);
    if (changed)
        register_undo_step(false);
}

void wm_MindMapView::report_selection_async()
{
    if (!action_delegate())
        return;
    // The call is put off to the main queue, so the delegate is not entered in the middle of a
    // reload. The selection is read when the call runs, not when it was queued, so several queued
    // reports all give the latest state. The guarded pointer covers a view deleted in between.
    QPointer<wm_MindMapView> self(this);
    wm_Dispatch::main_async([self] {
        if (!self || !self->action_delegate())
            return;
        if (self->m_sel_node)
            self->action_delegate()->mindmap_view_select_para_id(self->m_sel_node->para_id,
                                                                 self->m_sel_node->para_range);
        else
            self->action_delegate()->mindmap_view_select_para_id(QString(), wm_Range::none());
    });
}

// ---------------------------------------------------------------- scale and style

void wm_MindMapView::set_scale(double scale, QPointF b)
{
    // Compared after clamping, so zooming further at either limit, for example asking for 5 when
    // already at 4, does not rebuild the map.
    const double s = std::clamp(scale, 0.25, 4.0);
    if (s == m_scale)
        return;
    QScrollArea *sa = scroll_area();
    // The scroll position and the size have to be read before the reload, which changes both the
    // layout and the size of the view.
    const QPointF o = sa ? QPointF(sa->horizontalScrollBar()->value(), sa->verticalScrollBar()->value()) : QPointF();
    const QSizeF s0 = m_size;
    m_scale = s;
    reload(false, false, true);
    // With a base point at 200, a scroll value of 100 and a width going from 1000 to 1500, the
    // point moves to 300 and the new scroll value is 100 - (200 - 300) = 200, so it stays 100
    // pixels from the viewport's edge.
    const QSizeF s1 = m_size;
    if (sa) {
        // The base point stays where it was on the screen.
        sa->horizontalScrollBar()->setValue(int(o.x() - (b.x() - s1.width() * b.x() / s0.width())));
        sa->verticalScrollBar()->setValue(int(o.y() - (b.y() - s1.height() * b.y() / s0.height())));
    }
    if (auto *d = action_delegate())
        d->mindmap_view_scale_changed(m_scale);
}

void wm_MindMapView::set_scale_delta(double factor, QPointF base_point)
{
    set_scale(factor * m_scale, base_point);
}

void wm_MindMapView::reset_scale()
{
    // Returns to the preferred scale, which is 1 only for a map that fits; a larger one goes back
    // to between 0.75 and 1.
    reload(false, true, true);
}

void wm_MindMapView::set_style(int style)
{
    m_style = wm_MindMapStyleRender::get_style_by_id(style);
    m_scale = 1.0;
    // Only the rebuild is deferred. Until it runs, the view goes on painting the tree laid out in
    // the previous style, since painting works from the finished nodes.
    QPointer<wm_MindMapView> self(this);
    wm_Dispatch::main_async([self] {
        if (self)
            self->reload(true, true, true);
    });
}

// ---------------------------------------------------------------- selection and the sheet

wm_MindMapNode *wm_MindMapView::node_for_para_id(const QString &para_id) const
{
    // Searches the nodes collected by the last reload, so a thinking node, or one below a node
    // being dragged, gives null.
    for (wm_MindMapNode *n : m_nodes)
        if (n->para_id == para_id)
            return n;
    return nullptr;
}

void wm_MindMapView::make_select_node(wm_MindMapNode *n, bool make_visible)
{
    // Nodes of an answer still waiting for keep or discard cannot be selected, and a null node is
    // ignored, leaving the current selection in place.
    if (!n || m_ai_confirm_paras.contains(n->para_id))
        return;
    m_sel_node = n;
    n->get_fold_button_path();
    report_selection_async();
    update();
    if (make_visible)
        if (auto *d = action_delegate())
            d->mindmap_view_make_selected_node_visible(n);
}

void wm_MindMapView::select_node(const QString &para_id)
{
    if (m_ai_confirm_paras.contains(para_id))
        return;
    wm_MindMapNode *n = node_for_para_id(para_id);
    if (!n || !action_delegate())
        return;
    make_select_node(n, false);
    // Asks for 50 pixels of surroundings on each side of the node, after moving its frame into
    // view coordinates.
    scroll_map_rect_visible(QRectF(n->frame.x() + kMargin - 50, n->frame.y() + kMargin - 50,
                                   n->frame.width() + 100, n->frame.height() + 100));
    QPointer<wm_MindMapView> self(this);
    wm_Dispatch::main_async([self, para_id] {
        if (!self)
            return;
        // The node is looked up again by id, because a reload in the meantime would have replaced
        // the one found above.
        if (wm_MindMapNode *n = self->node_for_para_id(para_id))
            self->edit_node(n);
    });
}

void wm_MindMapView::scroll_map_rect_visible(const QRectF &r)
{
    if (QScrollArea *sa = scroll_area()) {
        const QPointF c = r.center();
        // ensureVisible takes a point and margins around it, so a rectangle is passed as its
        // centre and half its size: 200 x 100 at (300, 400) becomes the point (400, 450) with
        // margins 100 and 50.
        sa->ensureVisible(int(c.x()), int(c.y()), int(r.width() / 2), int(r.height() / 2));
    }
}

void wm_MindMapView::update_folded_paras(const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets)
{
    m_mindmap->update_folded_paras(folded_paras, folded_bullets);
    // The selection is not carried over here, but the scale is kept.
    reload(false, false, false);
}

void wm_MindMapView::update_para_range(wm_Range replace_range, qint64 delta_length)
{
    // A reload, which also drops the selection, happens only when the map reports that the new
    // ranges call for one.
    if (m_mindmap->update_para_range(replace_range, delta_length))
        reload(false, false, false);
}

// ---------------------------------------------------------------- painting

void wm_MindMapView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    paint_map(p, event->rect());
}

// The order of drawing is the stacking order: answer regions, outlines, connectors, nodes, fold
// buttons, the drop mark and finally the dragged node, which therefore floats above everything
// else.
void wm_MindMapView::paint_map(QPainter &p, const QRectF &exposed)
{
    wm_Colors *c = wm_Colors::shared_color();
    p.fillRect(exposed, m_saving_image ? QColor(Qt::white) : c->editor_background());
    if (!m_root)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.save();
    p.translate(kMargin, kMargin);
    // The exposed area is moved back by the margin, so that it can be compared directly with node
    // frames, which are in map coordinates.
    const QRectF clip = exposed.translated(-kMargin, -kMargin);
    const double r8 = 8 * m_scale;

    // AI answers waiting for keep or discard: a dashed region under them.
    QPen dashed(c->ai_border(), 1);
    dashed.setDashPattern({4, 4});
    for (const QRectF &r : std::as_const(m_ai_confirms)) {
        p.setPen(dashed);
        p.setBrush(c->ai_background());
        p.drawRoundedRect(r, r8, r8);
    }
    // Outlines lie under the nodes they ring.
    auto outline = [&](const wm_MindMapNode *n) {
        p.setPen(QPen(c->mindmap_selected_frame(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(n->frame.adjusted(-4, -4, 4, 4), r8, r8);
    };
    if (m_hover_node && m_hover_node != m_sel_node)
        outline(m_hover_node);
    // During a drag the outline is left to the end, where it is drawn together with the dragged
    // node.
    if (m_sel_node && !m_dragging_selected_node_offset)
        outline(m_sel_node);

    // Connectors.
    p.setPen(QPen(line_color(), 2));
    p.setBrush(Qt::NoBrush);
    auto connector = [&](const wm_MindMapNode *n) {
        if (n->dragging)
            return;
        // Culled on the points the stroke draws through: the painter path's
        // own bounds take in the closing move to the origin, and stroking
        // every connector of a large map on each repaint was most of it.
        if (auto path = n->get_line_path())
            if (path->drawn_bounds().adjusted(-2, -2, 2, 2).intersects(clip))
                p.drawPath(path_of(*path));
    };
    for (const wm_MindMapNode *n : m_nodes)
        connector(n);
    for (const wm_MindMapNode *n : m_thinking_nodes)
        connector(n);

    for (const wm_MindMapNode *n : m_thinking_nodes)
        if (n->frame.intersects(clip))
            paint_thinking_node(p, n);
    wm_MindMapNode *dragged = nullptr;
    for (wm_MindMapNode *n : m_nodes) {
        // Set aside so that later nodes and fold buttons cannot cover it.
        if (n->dragging) {
            dragged = n;
            continue;
        }
        // Tested with the fold button included, so the test uses the node's full extent and not
        // just its frame.
        if (n->frame_including_fold_button().intersects(clip))
            paint_node(p, n, 1.0);
    }
    // Fold buttons: folded branches, the selection and the hovered node.
    for (wm_MindMapNode *n : m_nodes) {
        if (n->dragging)
            continue;
        // The hovered node comes first in this choice, so its button shows the hover colour even
        // when the node is also folded or selected.
        if (n == m_hover_node)
            paint_fold_button(p, n, m_hover_on_fold_button ? c->mindmap_hover_fold_button_background()
                                                           : c->editor_background());
        else if (n->folded || n == m_sel_node)
            paint_fold_button(p, n, m_saving_image ? QColor(Qt::white) : c->editor_background());
    }
    // The drop target's mark.
    if (m_target_node) {
        const QRectF f = m_target_node->frame;
        p.setPen(QPen(c->sheet_card_selected_focused_background(), 1.5));
        p.setBrush(Qt::NoBrush);
        if (m_target_type == 0) {
            p.drawRoundedRect(f.adjusted(-4, -4, 4, 4), 6 * m_scale, 6 * m_scale);
        } else {
            // A positive type marks the place above the target and a negative one the place below
            // it, 3 units outside the frame. The half pixel is added towards the frame in both
            // cases.
            const double y = m_target_type > 0 ? wm_mm_round(f.y() - 3) + 0.5 : wm_mm_round(f.bottom() + 3) - 0.5;
            p.drawLine(QPointF(f.x(), y), QPointF(f.right(), y));
        }
    }
    if (dragged) {
        const double opacity = m_dragged ? 0.4 : 1.0;
        if (dragged == m_sel_node) {
            p.setOpacity(opacity);
            outline(dragged);
        }
        // paint_node sets the opacity itself and leaves it at 1, so the outline above needs its
        // own setting.
        paint_node(p, dragged, opacity);
        p.setOpacity(1);
    }
    p.restore();
}

void wm_MindMapView::paint_node(QPainter &p, wm_MindMapNode *n, double opacity) const
{
    wm_Colors *c = wm_Colors::shared_color();
    const QString key = theme_key();
    const double r8 = 8 * m_scale;
    p.setOpacity(opacity);
    QColor fill;
    QPen pen(Qt::NoPen);
    if (n->level == 0) {
        fill = c->mindmap_rootnode_background(key);
    } else if (n->level == 1) {
        fill = c->mindmap_level1node_background(key);
    } else {
        fill = c->mindmap_level2node_background(key);
        // Only level 2 has a border; the root, level 1 and everything deeper than level 2 are
        // filled without one.
        if (n->level == 2)
            pen = QPen(line_color(), 2);
    }
    p.setPen(pen);
    p.setBrush(fill);
    p.drawRoundedRect(n->frame, r8, r8);

    const double pad = n->level == 0 ? 20 * m_scale : n->level == 1 ? 15 * m_scale : 10 * m_scale;
    // Height used so far by the items, which are stacked from the top padding down. With padding
    // 10 and items 40 and 20 high, the first starts at 10 and the second at 10 + 40 + 10 = 60,
    // before rounding and rendering_offset.
    double acc = 0;
    if (n->text_items) {
        for (const wm_MindMapNodeDrawingItem &item : *n->text_items) {
            const bool text = item.drawing_type == QLatin1String("text");
            // Text sizes are rounded up, because a line even a fraction too narrow could wrap its
            // last word.
            const double w = text ? std::ceil(item.drawing_width) : wm_mm_round(item.drawing_width);
            const double h = text ? std::ceil(item.drawing_height) : wm_mm_round(item.drawing_height);
            const double x = std::floor((n->frame.width() - w) / 2 + n->frame.x());
            const double y = wm_mm_round(pad + n->frame.y() + acc - n->rendering_offset);
            if (text) {
                if (!item.layout) {
                    // Built once per measurement and shared by every layout
                    // that reuses it.
                    auto layout = std::make_shared<QTextLayout>(item.text.string());
                    QList<QTextLayout::FormatRange> formats;
                    QFont base;
                    item.text.for_each_run({0, item.text.length()}, [&](wm_Range r, const wm_Attributes &a) {
                        QTextLayout::FormatRange fr;
                        fr.start = int(r.location);
                        fr.length = int(r.length);
                        const QVariant font = a.value(WM_ATTR_FONT);
                        if (font.canConvert<QFont>()) {
                            fr.format.setFont(font.value<QFont>());
                            // The font of the first run becomes the layout's base font, used for
                            // text whose run brings no font of its own.
                            if (r.location == 0)
                                base = font.value<QFont>();
                        }
                        const QVariant fg = a.value(WM_ATTR_FOREGROUND);
                        if (fg.canConvert<QColor>())
                            fr.format.setForeground(fg.value<QColor>());
                        if (a.value(WM_ATTR_UNDERLINE).toInt())
                            fr.format.setFontUnderline(true);
                        if (a.value(WM_ATTR_STRIKETHROUGH).toInt())
                            fr.format.setFontStrikeOut(true);
                        const QVariant bg = a.value(WM_ATTR_BACKGROUND);
                        if (bg.canConvert<QColor>())
                            fr.format.setBackground(bg.value<QColor>());
                        formats.append(fr);
                    });
                    layout->setFont(base);
                    layout->setFormats(formats);
                    QTextOption opt(Qt::AlignHCenter);
                    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                    layout->setTextOption(opt);
                    layout->beginLayout();
                    double ly = 0;
                    // Each line must get its width before its height is read and the next line is
                    // created. An invalid line means the text is used up.
                    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                        line.setLineWidth(w);
                        line.setPosition(QPointF(0, ly));
                        ly += line.height();
                    }
                    layout->endLayout();
                    item.layout = layout;
                }
                // The pen colours only those runs without a foreground of their own. As it is set
                // at each draw, the cached layout still follows a change of theme.
                p.setPen(c->mindmap_level2node_text(key));
                item.layout->draw(&p, QPointF(x, y));
            } else if (item.drawing_type == QLatin1String("image")) {
                QPainterPath clip;
                clip.addRoundedRect(QRectF(x, y, w, h), r8, r8);
                p.save();
                // Intersecting keeps the clip already in force, and the save and restore around it
                // confine the rounded corners to this image.
                p.setClipPath(clip, Qt::IntersectClip);
                p.drawImage(QRectF(x, y, w, h), item.image);
                p.restore();
            }
            acc += item.drawing_height + 10;
        }
    }
    p.setOpacity(1);
}

void wm_MindMapView::paint_thinking_node(QPainter &p, const wm_MindMapNode *n) const
{
    wm_Colors *c = wm_Colors::shared_color();
    QPen dashed(c->ai_border(), 1);
    dashed.setDashPattern({4, 4});
    p.setPen(dashed);
    p.setBrush(c->ai_background());
    const double r = 0.12 * n->frame.height();
    p.drawRoundedRect(n->frame, r, r);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(16 * m_scale);
    const QString hint = wm_localized(QStringLiteral("ai_thinking")) + QStringLiteral("...");
    const QFontMetricsF fm(font);
    const double t = std::ceil(fm.horizontalAdvance(hint));
    // Icon and text are centred as one group: 14 units for the icon, 5 for the gap and the width
    // of the text.
    const double W = wm_mm_round(19 * m_scale + t);
    const double x0 = std::floor((n->frame.width() - W) / 2 + n->frame.x());
    const double s = wm_mm_round(14 * m_scale);
    const QRectF icon(x0, wm_mm_round((n->frame.height() - 14 * m_scale) / 2 + n->frame.y()), s, s);
    const QImage frames[] = {QImage(), c->ai_thinking_1(), c->ai_thinking_2(), c->ai_thinking_3()};
    const QImage &img = frames[m_thinking_frame % 4];
    // The first frame is a null image, so the icon blinks off while its room stays reserved and
    // the text does not move.
    if (!img.isNull())
        p.drawImage(icon, img);
    const double H = std::ceil(fm.height());
    p.setFont(font);
    p.setPen(c->ai_thinking_text());
    p.drawText(QRectF(x0 + 19 * m_scale, wm_mm_round((n->frame.height() - H) / 2 + n->frame.y()), t, H),
               Qt::AlignCenter, hint);
}

void wm_MindMapView::paint_fold_button(QPainter &p, wm_MindMapNode *n, const QColor &fill) const
{
    auto path = n->get_fold_button_path();
    // A node without a fold button path simply gets no button, so callers need not check first.
    if (!path)
        return;
    p.setPen(QPen(line_color(), 2));
    p.setBrush(fill);
    p.drawPath(path_of(*path));
}
