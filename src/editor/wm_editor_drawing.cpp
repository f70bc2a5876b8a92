// wm_Editor: what it paints behind and over the text (records of the last
// overlay pass, table borders, its own caret), the margins that follow the
// width and typewriter mode, scrolling and its switches, and the pointer.
#include "editor/wm_editor.h"
#include "editor/wm_cell_borders.h"

#include "editor/wm_line_number_view.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "library/wm_attachments.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "ui/controls/wm_base_view.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {
constexpr double kInsetWidth = 80;
constexpr double kInsetHeight = 100;
constexpr double kGutterWidth = 42;
// How long the storing of a long text's rest waits after a scroll step, and
// how many screens of stored text below the view let it wait.
constexpr int kScrollPauseMs = 150;
constexpr double kStoredAheadScreens = 3;
constexpr double kCornerRadius = 6;
constexpr int kMarginsDelayMs = 300;

double round_half_away(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

QPen dashed_pen(const QColor &c)
{
    QPen pen(c, 1);
    pen.setDashPattern({4, 4});
    return pen;
}
} // namespace

// ---------------------------------------------------------------- coordinates

double wm_Editor::visible_y() const
{
    return verticalScrollBar()->value();
}

QRectF wm_Editor::visible_rect() const
{
    return QRectF(horizontalScrollBar()->value(), visible_y(), viewport()->width(), viewport()->height());
}

QPointF wm_Editor::content_to_viewport(const QPointF &p) const
{
    return p - QPointF(horizontalScrollBar()->value(), visible_y());
}

QPointF wm_Editor::viewport_to_content(const QPointF &p) const
{
    return p + QPointF(horizontalScrollBar()->value(), visible_y());
}

double wm_Editor::content_height() const
{
    return std::max<double>(document()->documentLayout()->documentSize().height(), viewport()->height());
}

void wm_Editor::sync_scroll_range()
{
    // QTextEdit follows the layout's size change on its next turn; the
    // editor scrolls at once, so it brings the range up now.
    auto *layout = document()->documentLayout();
    Q_EMIT layout->documentSizeChanged(layout->documentSize());
}

void wm_Editor::set_scroll_y(double y)
{
    sync_scroll_range();
    m_self_scrolling = true;
    verticalScrollBar()->setValue(int(std::lround(std::max(0.0, y))));
    m_self_scrolling = false;
    if (m_disabled_scroll)
        m_held_scroll = verticalScrollBar()->value();
}

void wm_Editor::hold_scroll(bool on)
{
    m_disabled_scroll = on;
    m_held_scroll = on ? verticalScrollBar()->value() : -1;
}

// ---------------------------------------------------------------- the caret

QRectF wm_Editor::platform_caret_rect() const
{
    return storage() ? platform_caret_rect(document(), textCursor().position()) : QRectF();
}

QRectF wm_Editor::platform_caret_rect(const QTextDocument *document, int pos)
{
    auto *layout = qobject_cast<wm_LayoutManager *>(document->documentLayout());
    const QTextBlock block = document->findBlock(pos);
    if (!layout || !block.isValid() || !block.layout())
        return {};
    const QRectF br = layout->line_block_rect(block);
    const int in_block = pos - block.position();
    const wm_LayoutManager::CaretLine line = layout->line_holding(block, in_block);
    if (!line.valid())
        return QRectF(br.left(), br.top(), 1, br.height());
    // The caret spans the line's fragment: the line with its spacing.
    const QRectF frag = layout->line_fragment_rect(block, line.number());
    return QRectF(br.left() + line.x(in_block), frag.top(), 1, frag.height());
}

wm_Editor::CaretNeighbours wm_Editor::caret_neighbours(const wm_TextStorage *storage, const QTextDocument *document,
                                                       qsizetype pos)
{
    const qsizetype len = document->characterCount() - 1;
    const QChar object(0xFFFC);
    auto cell_size_at = [storage](qsizetype p) -> QSizeF {
        const auto att = storage->attribute(WM_ATTR_ATTACHMENT, p).value<wm_TextAttachmentPtr>();
        if (!att)
            return {};
        return wm_TextAttachmentCell::cell_for(*att).cell_size(*att);
    };
    CaretNeighbours n;
    n.object_before = pos > 0 && document->characterAt(int(pos - 1)) == object;
    n.object_after = pos < len && document->characterAt(int(pos)) == object;
    if (n.object_before)
        n.before = cell_size_at(pos - 1);
    if (n.object_after)
        n.after = cell_size_at(pos);
    return n;
}

QRectF wm_Editor::caret_beside_objects(const QRectF &line, const CaretNeighbours &n, double C, double S, double T,
                                       double left_edge, double right_edge)
{
    const double x = line.x(), y = line.y(), w = line.width(), h = line.height();
    if (h > T) {
        if (n.object_before && x > left_edge)
            return n.before.isValid() ? QRectF(x, y + h - n.before.height() - 2 * S, w, n.before.height() + 2 * S)
                                      : line;
        if (n.object_after) {
            if (!n.after.isValid())
                return line;
            if (x + w + n.after.width() > right_edge)
                return QRectF(x, y + h - C, w, C);
            return QRectF(x, y + h - n.after.height() - 2 * S, w, n.after.height() + 2 * S);
        }
        if (n.object_before)
            return QRectF(x, y, w, C);
        return QRectF(x, y + h - C, w, C);
    }
    if (h > C)
        return QRectF(x, y, w, C);
    return QRectF(x, y + 1, w, h - 3);
}

QRectF wm_Editor::caret_rect_for(const QRectF &line_rect) const
{
    const wm_Range sel = selected_range();
    if (!sel.is_found() || is_in_table(sel.location))
        return {};
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    const qsizetype loc = sel.location;
    const qsizetype len = document()->characterCount() - 1;

    double H = round_half_away(renderer->normal_line_full_height() + 1);
    double S = renderer->half_line_spacing();
    const QString id = get_current_para_id(loc);
    if (id.endsWith(QLatin1String("heading"))) {
        const qint64 level = get_current_para_level(loc);
        const double full[4] = {renderer->heading1_line_full_height(), renderer->heading2_line_full_height(),
                                renderer->heading3_line_full_height(), renderer->heading4_line_full_height()};
        const double half[4] = {renderer->half_heading1_line_spacing(), renderer->half_heading2_line_spacing(),
                                renderer->half_heading3_line_spacing(), renderer->half_heading4_line_spacing()};
        if (level >= 1 && level <= 4) {
            H = round_half_away(full[level - 1] + 1);
            S = half[level - 1];
        }
    }
    const double T = H + renderer->half_line_spacing();
    QRectF r = caret_beside_objects(line_rect, caret_neighbours(storage(), document(), loc), H, S, T,
                                    m_inset.width() + 5, m_should_width - m_inset.width());
    // The empty last line after a list item does not take the item's indent.
    if (len > 0 && sel.length == 0 && loc == len && document()->characterAt(int(len - 1)) == QChar::ParagraphSeparator &&
        get_current_para_id(loc - 1).endsWith(QLatin1String("unorderlist")))
        r.moveLeft(m_inset.width() + 5);
    return r;
}

void wm_Editor::blink_caret()
{
    m_caret_on = !m_caret_on;
    update_caret_area();
}

void wm_Editor::update_caret_area()
{
    // Inside an edit the caret moves with the text; its rectangle would lay
    // out the text (and bring the layout's heights up to date) once per
    // edit of a step of many (a tidied sheet, its Undo). It is repainted
    // once the step is done.
    if (m_edit_depth > 0) {
        if (!m_caret_area_pending) {
            m_caret_area_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_caret_area_pending = false;
                update_caret_area();
            });
        }
        return;
    }
    // The caret is drawn one point wider all round, so it leaves no trace.
    if (!m_last_caret_rect.isEmpty())
        viewport()->update(QRectF(content_to_viewport(m_last_caret_rect.topLeft()), m_last_caret_rect.size())
                               .adjusted(-1, -1, 1, 1)
                               .toAlignedRect());
    const QRectF now = caret_rect_for(platform_caret_rect());
    if (!now.isEmpty())
        viewport()->update(QRectF(content_to_viewport(now.topLeft()), now.size()).adjusted(-1, -1, 1, 1).toAlignedRect());
    m_last_caret_rect = now;
}

void wm_Editor::focusInEvent(QFocusEvent *event)
{
    wm_TextView::focusInEvent(event);
    m_caret_on = true;
    m_caret_timer->start();
    update_caret_area();
    // The host hides its title bar and dims the library a moment later.
    // Told from the event loop: the host may move the focus itself, which
    // must not happen inside Qt's focus change.
    if (action_delegate())
        QTimer::singleShot(0, this, [this] {
            if (auto *d = action_delegate(); d && hasFocus())
                d->editor_got_focus();
        });
}

void wm_Editor::focusOutEvent(QFocusEvent *event)
{
    wm_TextView::focusOutEvent(event);
    // Editing ended: the popups at the caret go (a context menu of the
    // editor's own does not end it).
    if (event->reason() != Qt::PopupFocusReason)
        close_caret_popups();
    m_caret_timer->stop();
    m_caret_on = false;
    update_caret_area();
}

// ---------------------------------------------------------------- painting

void wm_Editor::paintEvent(QPaintEvent *event)
{
    if (!storage())
        return wm_TextView::paintEvent(event);
    auto *colors = wm_Colors::shared_color();
    const QPointF offset(horizontalScrollBar()->value(), visible_y());
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-offset);
        if (m_cover_rect.height() > 0)
            p.fillRect(m_cover_rect, colors->editor_list_hover_background());
        for (const wm_TableCellRec &cell : draw_table_cells()) {
            if (cell.drawing_background_color.isValid() && cell.cell_rect.intersects(dirty))
                p.fillRect(cell.cell_rect, cell.drawing_background_color);
        }
        for (const wm_BlockRec &b : m_draw_blocks) {
            if (!b.rect.intersects(dirty))
                continue;
            if (b.round_corner) {
                QPainterPath path;
                path.addRoundedRect(b.rect, kCornerRadius, kCornerRadius);
                p.fillPath(path, b.color);
            } else {
                p.fillRect(b.rect, b.color);
            }
        }
        const double frame_w = m_should_width;
        // Regions out of view were not measured (empty boxes).
        for (const auto &[key, rec] : m_ai_confirms) {
            if (rec->hidden || rec->full_rect.isEmpty())
                continue;
            QPainterPath path;
            path.addRoundedRect(rec->full_rect, kCornerRadius, kCornerRadius);
            p.fillPath(path, colors->ai_background());
            p.setPen(dashed_pen(colors->ai_border()));
            p.drawPath(path);
            p.setPen(QPen(colors->editor_line(), 1));
            const double y = rec->full_rect.bottom() - 55;
            p.drawLine(QPointF(rec->btn_x, y), QPointF(frame_w - m_inset.width(), y));
            if (!rec->in_unorderlist && !rec->attr_user_msg.isEmpty() &&
                rec->user_msg_draw_rect.left() > m_inset.width() && rec->user_msg_draw_rect.width() > 5) {
                p.setPen(colors->ai_thinking_text());
                // The font the bar's layout measured the line's room in.
                p.setFont(wm_system_font(15));
                p.drawText(rec->user_msg_draw_rect, Qt::TextWordWrap,
                           p.fontMetrics().elidedText(rec->attr_user_msg, Qt::ElideRight,
                                                      int(rec->user_msg_draw_rect.width())));
            }
        }
        for (const auto &[key, rec] : m_ai_thinkings) {
            if (rec->hidden || rec->full_rect.isEmpty())
                continue;
            const QRectF r = rec->full_rect;
            QPainterPath path;
            const double radius = rec->in_unorderlist ? 0.12 * r.height() : kCornerRadius;
            path.addRoundedRect(r, radius, radius);
            p.fillPath(path, colors->ai_background());
            p.setPen(dashed_pen(colors->ai_border()));
            p.drawPath(path);
            QFont hint_font = font();
            hint_font.setPixelSize(16);
            p.setFont(hint_font);
            const double hint_h = QFontMetricsF(hint_font).height();
            // The waiting animation's frame of this step (none between rounds).
            const QImage frame = m_ai_thinking_steps == 1   ? colors->ai_thinking_1()
                                 : m_ai_thinking_steps == 2 ? colors->ai_thinking_2()
                                 : m_ai_thinking_steps == 3 ? colors->ai_thinking_3()
                                                            : QImage();
            if (rec->in_unorderlist) {
                if (!rec->got_result && !m_ai_thinking_hint.isEmpty()) {
                    if (!frame.isNull())
                        p.drawImage(QRectF(r.x() + 10, r.y() + (r.height() - 14) / 2, 14, 14), frame);
                    p.setPen(colors->ai_thinking_text());
                    p.drawText(QPointF(r.x() + 10 + 14 + 5, r.y() + (r.height() - hint_h) / 2 + QFontMetricsF(hint_font).ascent()),
                               m_ai_thinking_hint);
                }
            } else {
                p.setPen(QPen(colors->editor_line(), 1));
                const double mid = r.y() + r.height() / 2;
                p.drawLine(QPointF(m_inset.width(), mid), QPointF(frame_w - m_inset.width(), mid));
                if (!rec->got_result && !m_ai_thinking_hint.isEmpty()) {
                    if (!frame.isNull())
                        p.drawImage(QRectF(m_inset.width(), r.y() + (r.height() / 2 - 14) / 2, 14, 14), frame);
                    p.setPen(colors->ai_thinking_text());
                    p.drawText(QPointF(m_inset.width() + 19,
                                       r.y() + (r.height() / 2 - hint_h) / 2 + QFontMetricsF(hint_font).ascent()),
                               m_ai_thinking_hint);
                }
            }
        }
        if (!m_draw_lines.isEmpty()) {
            QPainterPath path;
            for (const wm_LineRec &l : m_draw_lines) {
                path.moveTo(l.start);
                path.lineTo(l.end);
            }
            p.setRenderHint(QPainter::Antialiasing, false);
            p.strokePath(path, QPen(colors->editor_line(), 1));
        }
    }

    wm_TextView::paintEvent(event);

    QPainter p(viewport());
    p.translate(-offset);
    if (!draw_table_cells().isEmpty()) {
        // Drawn at once: a pen set and a rectangle drawn per cell was most
        // of painting the 25,000 cells a table of 1,000 columns shows.
        QList<QRectF> borders;
        borders.reserve(m_draw_table_cells.size());
        for (const wm_TableCellRec &cell : m_draw_table_cells) {
            if (cell.cell_rect.adjusted(-2, -2, 2, 2).intersects(dirty))
                borders.append(cell.cell_rect);
        }
        wm_draw_cell_borders(p, borders, colors->table_border());
    }
    // The caret, in the headings' colour, as tall as the rendered line.
    const wm_Range sel = selected_range();
    if (m_caret_on && hasFocus() && m_editable && sel.is_found() && sel.length == 0) {
        const QRectF caret = caret_rect_for(platform_caret_rect());
        if (!caret.isEmpty())
            p.fillRect(QRectF(caret.x(), caret.y(), std::max(1.0, caret.width()), caret.height()),
                       colors->editor_headings());
    }
    // Once the sheet is on screen, the fonts of the kinds of text it does
    // not show yet are made ready while the user reads, after this paint.
    if (!m_text_styles_warm_posted) {
        m_text_styles_warm_posted = true;
        QTimer::singleShot(0, this, [this] { warm_text_styles(); });
    }
}

// ---------------------------------------------------------------- margins

void wm_Editor::reset_margins(bool reset, bool adjust_scroll)
{
    if (!storage())
        return;
    if (viewport()->height() <= 0 && !reset)
        return;
    const double old_h = m_inset.height();
    double h = m_fixed_inset_height >= 0 ? m_fixed_inset_height : kInsetHeight;
    if (m_fixed_inset_height < 0 && wm_Options::shared_options()->typewriter_mode()) {
        const double v = viewport()->height();
        h = std::isnan(0.8 * v + 100) ? v : std::min(v, 0.8 * v + 100);
    }
    m_inset = QSizeF(kInsetWidth, h);
    // The layout holds the inset itself: a new height moves every block
    // without laying any out again.
    storage()->layout_manager()->set_text_container_inset(m_inset);
    if (reset) {
        sync_scroll_range();
        viewport()->update();
        refresh_editor();
    }
    if (adjust_scroll) {
        scroll_by(m_inset.height() - old_h);
        if (wm_Options::shared_options()->typewriter_mode()) {
            const double d = get_out_of_client_y();
            if (d != 0)
                scroll_by(d);
            m_last_caret_y = get_caret_y();
        } else {
            scroll_range_to_visible(selected_range());
        }
    }
}

void wm_Editor::place_controls()
{
    if (!storage())
        return; // being destroyed
    // A popover hangs from its object: once the object moved (a scroll,
    // another size or width) it goes, and what was typed into it is
    // written first, as any close but Escape on a link does. A pass over
    // the view as it lay when the popover opened leaves it open: the end of
    // a scroll that came to rest just before is reported a moment later,
    // and on a busy machine it closed the footnote's window under the first
    // keys typed into it, which then went into the sheet over the footnote.
    if (m_edit_attachment_popover && view_place() != m_popover_view_place)
        apply_and_close_edit_attachment_popover();
    // Leaving the storage (the editor going) resizes the viewport once more.
    if (!storage())
        return;
    if (m_should_width <= 0)
        set_should_width(viewport()->width());
    if (m_linenumber_view) {
        const double h = std::min<double>(content_height(), QWIDGETSIZE_MAX);
        m_linenumber_view->setGeometry(QRectF(m_should_width - kGutterWidth - horizontalScrollBar()->value(),
                                              -visible_y(), kGutterWidth, h)
                                           .toAlignedRect());
    }
    wm_Attachments::shared_attachments()->set_editor_width(m_should_width - 2 * m_inset.width());
    const double vw = viewport()->width(), vh = viewport()->height();
    if (vw != m_last_width) {
        const QRectF visible = visible_rect();
        const bool at_bottom = visible.bottom() >= content_height() - 1;
        const int first = document()->documentLayout()->hitTest(QPointF(0, std::max(0.0, visible.top() - 2 * m_inset.height())), Qt::FuzzyHit);
        const int last = document()->documentLayout()->hitTest(QPointF(0, visible.bottom() + 2 * m_inset.height()), Qt::FuzzyHit);
        if (first >= 0 && last >= first)
            storage()->layout_manager()->invalidate_range(first, last - first);
        if (document()->characterCount() > 1 && at_bottom && !wm_Options::shared_options()->typewriter_mode()) {
            QPointer<wm_Editor> self(this);
            wm_Dispatch::main_async([self] {
                if (self)
                    self->scroll_range_to_visible(wm_Range(self->document()->characterCount() - 2, 0));
            });
        }
        m_last_width = vw;
    }
    // Only an inset that follows the view's height has to be set again once
    // the height settles; a fixed one would only repeat the pass and the
    // paint just done.
    if (vh != m_last_height && m_fixed_inset_height < 0) {
        QPointer<wm_Editor> self(this);
        m_margins_timer->arm(kMarginsDelayMs, [self] {
            if (self)
                self->update_margins();
        });
    }
    m_last_height = vh;
    // A selected object moves with the column: its frame is taken again
    // where it is drawn now, or it would lose its focus frame.
    check_attachment_selection(selected_range());
    refresh_editor();
    check_folded_got_result_ai();
    if (wm_Options::shared_options()->typewriter_mode() && !m_no_update_caret_y && !m_disabled_scroll)
        schedule_update_caret_y();
}

bool wm_Editor::margins_pending() const
{
    return m_margins_timer->is_pending();
}

void wm_Editor::resizeEvent(QResizeEvent *event)
{
    wm_TextView::resizeEvent(event);
    place_controls();
}

void wm_Editor::scrollContentsBy(int dx, int dy)
{
    if (m_disabled_scroll && !m_self_scrolling && m_held_scroll >= 0 && verticalScrollBar()->value() != m_held_scroll) {
        // Scrolling is switched off (a slide, the host's layout, typewriter
        // mode while Qt handles a key): Qt's own scrolling (keeping the
        // caret visible) is taken back at once.
        m_self_scrolling = true;
        verticalScrollBar()->setValue(m_held_scroll);
        m_self_scrolling = false;
        return;
    }
    wm_TextView::scrollContentsBy(dx, dy);
    if (!storage())
        return;
    if (m_linenumber_view)
        m_linenumber_view->move(int(std::lround(m_should_width - kGutterWidth - horizontalScrollBar()->value())),
                                int(-visible_y()));
    // While the user scrolls, the rest of a long text waits to be stored
    // until scrolling pauses: a slice run between two steps lengthens the
    // second. Near the end of what is stored it goes on, or the user would
    // reach that end.
    if (storage()->is_rendering()) {
        const double ahead = content_height() - (visible_y() + viewport()->height());
        storage()->hold_slices(ahead < kStoredAheadScreens * viewport()->height() ? 0 : kScrollPauseMs);
    }
    refresh_editor();
}

// ---------------------------------------------------------------- scrolling

void wm_Editor::scroll_range_to_visible(wm_Range range)
{
    if (m_disabled_scroll || !range.is_found())
        return;
    const qsizetype len = document()->characterCount() - 1;
    const qsizetype pos = std::clamp<qsizetype>(range.location, 0, len);
    const QTextBlock block = document()->findBlock(int(pos));
    if (!block.isValid())
        return;
    wm_LayoutManager *layout = storage()->layout_manager();
    const QRectF br = layout->line_block_rect(block);
    QRectF r(br.left(), br.top(), 1, br.height());
    const int in_block = int(pos - block.position());
    if (const wm_LayoutManager::CaretLine line = layout->line_holding(block, in_block); line.valid())
        r = QRectF(br.left() + line.x(in_block), br.top() + line.y(), 1, line.height());
    const QRectF visible = visible_rect();
    if (r.top() < visible.top())
        set_scroll_y(r.top());
    else if (r.bottom() > visible.bottom())
        set_scroll_y(r.bottom() - visible.height());
}

void wm_Editor::disable_scroll()
{
    hold_scroll(true);
    m_draw_lines.clear();
}

void wm_Editor::end_slide()
{
    hold_scroll(false);
    QPointer<wm_Editor> self(this);
    wm_Dispatch::main_async([self] {
        if (self)
            self->check_caret_y(false);
    });
}

// ---------------------------------------------------------------- pointer

bool wm_Editor::extend_table_press_selection(QMouseEvent *event)
{
    if (m_table_press_at < 0)
        return false;
    if (!(event->buttons() & Qt::LeftButton) || m_table_press_at > storage()->length()) {
        m_table_press_at = -1;
        return false;
    }
    const qsizetype at = cursorForPosition(event->position().toPoint()).position();
    const wm_Range proposed(std::min(at, m_table_press_at), std::abs(at - m_table_press_at));
    if (proposed.length == 0)
        return true;
    const wm_Range old = selected_range();
    set_selected_range(text_view_will_change_selection(old, proposed));
    text_view_did_change_selection();
    return true;
}

void wm_Editor::mouseMoveEvent(QMouseEvent *event)
{
    if (start_drag_from_press(event) || extend_table_press_selection(event)) {
        event->accept();
        return;
    }
    const QPointF content = viewport_to_content(event->position());
    wm_TextTablePtr table;
    qint64 row = -1, col = -1;
    wm_Range para;
    if (viewport()->rect().contains(event->position().toPoint()) &&
        get_table_by_pos(content, &table, &row, &col, &para))
        viewport()->setCursor(Qt::IBeamCursor);
    wm_TextView::mouseMoveEvent(event);
    // Only a drag selects: a caret left at the stored end by Ctrl+End stays
    // there, with the rest still stored in slices, as the mouse passes.
    if (event->buttons() != Qt::NoButton)
        keep_selection_off_the_stored_end();
}
