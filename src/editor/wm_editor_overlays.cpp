// wm_Editor: the overlay pass. After every change, scroll, resize, fold and
// theme change it rebuilds, for the visible part of the text, what is drawn
// behind the text (block backgrounds, guide lines, table cells), the
// overlay widgets (separators, heading and block marks, bullets, mind-map
// and table buttons) and the line numbers. Widgets are kept across passes
// by para id and only moved: new widgets per keystroke would cost more than
// the keystroke itself.
#include "editor/wm_editor.h"

#include "editor/wm_line_counter.h"
#include "editor/wm_line_number_view.h"
#include "editor/wm_separator_view.h"
#include "format/wm_cell_place.h"
#include "format/wm_html_to_markdown.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_storage_ids.h"
#include "store/wm_options.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_image_view.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {
constexpr double kLevelIndent = 40;
constexpr int kButtonSide = 21;
// Hidden answer-bar buttons kept for reuse beyond this many are deleted.
constexpr int kMaxPooled = 400;

double round_half_away(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

bool ends_with(const QString &id, const char *kind)
{
    return id.endsWith(QLatin1String(kind));
}

// How far the text of a paragraph's first line sits below where it sits on a
// line of text alone: an inline object (a picture) taller than the text makes
// the line taller above its baseline. 0 for a line without objects.
double first_line_drop(const wm_LayoutManager *layout, const QTextBlock &block, const QFont &text_font)
{
    if (!block.isValid() || !block.layout() || layout->line_count(block) == 0)
        return 0;
    const int end = block.position() + layout->line_range(block, 0).second;
    const int attachment = wm_text_property(WM_ATTR_ATTACHMENT);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.position() >= end)
            break;
        if (f.charFormat().hasProperty(attachment))
            return std::max(0.0, layout->line_number(block, 0).ascent() - QFontMetricsF(text_font).ascent());
    }
    return 0;
}

// The natural height of one line of text in font.
double line_height_of(const QString &text, const QFont &font)
{
    QTextLayout tl(text, font);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    tl.endLayout();
    return line.isValid() ? line.height() : QFontMetricsF(font).height();
}

// The fonts of the marks beside headings, quotes and code blocks.
QFont heading_mark_font()
{
    QFont f = wm_system_font(11);
    f.setBold(true);
    return f;
}

QFont block_mark_font(const QString &family, int pixel_size)
{
    QFont f(family);
    f.setBold(true);
    f.setPixelSize(pixel_size);
    return f;
}

QFont quote_mark_font()
{
    return block_mark_font(wm_Options::shared_options()->quoteflag_fontname(), 20);
}

QFont code_mark_font()
{
    return block_mark_font(wm_Options::shared_options()->fixedwidth_fontname(), 12);
}
} // namespace

struct wm_Editor::OverlayPass
{
    double W = 0, Iw = 0, Ih = 0, L = 0, N0 = 0;
    wm_Bullet *prev_bullet = nullptr;
    std::optional<wm_LeadingParaRec> cur_leading, prev_leading;
    wm_MindMapButton *list_button = nullptr;
    bool empty_line = false, after_list = false;
    int open_quote = -1, open_code = -1, open_comment = -1; // index in m_draw_blocks
    std::optional<wm_LineRec> pending_line;
    qint64 counter = 0;
    QString id_before;
    qsizetype start = 0;
    QHash<const void *, wm_TableButton *> table_buttons;
    QList<wm_LineNumberRec> numbers;
};

// ---------------------------------------------------------------- geometry

QList<QRectF> wm_Editor::line_rects(wm_Range range) const
{
    QList<QRectF> out;
    auto *layout = storage()->layout_manager();
    const qsizetype end = range.end();
    for (QTextBlock b = document()->findBlock(int(range.location));
         b.isValid() && (b.position() < end || (range.length == 0 && b.position() == range.location)); b = b.next()) {
        if (!b.isVisible())
            continue;
        const QRectF br = layout->line_block_rect(b); // lays the block out
        const int bpos = b.position();
        const qsizetype from = std::max<qsizetype>(range.location, bpos) - bpos;
        const qsizetype to = std::min<qsizetype>(end, bpos + b.length() - 1) - bpos;
        // The lines stand in text order: the first that may meet the range
        // is found by halving, and none past it is read (walked from the
        // first line for each range, the backgrounds of a paragraph of
        // thousands of lines with code every few characters took seconds).
        const int lines = layout->line_count(b);
        int first = 0;
        for (int hi = lines; first < hi;) {
            const int mid = first + (hi - first) / 2;
            if (layout->line_range(b, mid).second < from)
                first = mid + 1;
            else
                hi = mid;
        }
        for (int i = first; i < lines; ++i) {
            const auto [ls, le] = layout->line_range(b, i);
            if (ls > to)
                break;
            if (le < from || (range.length > 0 && le == from && from != ls))
                continue;
            const QRectF frag = layout->line_fragment_rect(b, i);
            ++m_fragment_rects_read;
            const wm_LayoutManager::CaretLine places = layout->line_number(b, i);
            const double x0 = places.x(int(std::max<qsizetype>(from, ls)));
            const double x1 = places.x(int(std::min<qsizetype>(to, le)));
            // A whole line ends at its text's natural end.
            const double right = to >= le ? places.line_x() + places.natural_text_width() : x1;
            out.append(QRectF(br.left() + x0, frag.top(), std::max(0.0, right - x0), frag.height()));
        }
        if (b.position() + b.length() > end)
            break;
    }
    return out;
}

QRectF wm_Editor::table_top_rect(wm_Range range, double enough) const
{
    QRectF r;
    const qsizetype end = range.end();
    QTextBlock b = document()->findBlock(int(range.location));
    while (b.isValid() && b.position() < end) {
        const int row = wm_CellPlace::of(b).row;
        QTextBlock last = b;
        while (last.next().isValid() && last.next().position() < end &&
               wm_CellPlace::of(last.next()).row == row)
            last = last.next();
        const qsizetype row_end = std::min<qsizetype>(last.position() + last.length(), end);
        const QRectF rows = rect_for_range(wm_Range(b.position(), row_end - b.position()));
        if (r.isNull()) {
            r = rows;
        } else {
            r.setWidth(std::max(r.width(), rows.right() - r.x()));
            r.setHeight(std::max(r.height(), rows.bottom() - r.y()));
        }
        if (r.height() >= enough)
            break;
        b = last.next();
    }
    return r;
}

QRectF wm_Editor::rect_for_range(wm_Range range) const
{
    // Whole paragraphs (what the overlay pass asks for): their lines' extent
    // without measuring characters.
    const QTextBlock first = document()->findBlock(int(range.location));
    if (range.length > 0 && first.isValid() && first.position() == range.location) {
        auto *layout = storage()->layout_manager();
        QRectF r;
        bool any = false;
        const qsizetype end = range.end();
        for (QTextBlock b = first; b.isValid() && b.position() < end; b = b.next()) {
            if (!b.isVisible())
                continue;
            const QRectF br = layout->line_block_rect(b);
            // A block's line fragments stand one under the other: its last
            // one's bottom is the lowest, and only the lines' widths are
            // read in between (a fragment measured for every line, each a
            // look-up of the block's place, made a paragraph of a million
            // characters cost the overlay pass of every key 13 M
            // instructions).
            const QRectF lines = layout->lines_extent(b);
            if (lines.isNull())
                continue;
            const QRectF here = lines.translated(br.topLeft());
            if (!any) {
                ++m_fragment_rects_read;
                r = here;
                any = true;
            } else {
                r.setWidth(std::max(r.width(), here.right() - r.x()));
            }
            ++m_fragment_rects_read;
            r.setHeight(std::max(r.height(), here.bottom() - r.y()));
        }
        if (any)
            return r;
    }
    const QList<QRectF> rects = line_rects(range);
    if (rects.isEmpty()) {
        const QTextBlock b = document()->findBlock(int(range.location));
        return b.isValid() ? document()->documentLayout()->blockBoundingRect(b) : QRectF();
    }
    QRectF r = rects.front();
    for (qsizetype i = 1; i < rects.size(); ++i) {
        r.setWidth(std::max(r.width(), rects[i].right() - r.x()));
        r.setHeight(std::max(r.height(), rects[i].bottom() - r.y()));
    }
    return r;
}

QRectF wm_Editor::union_rect(const QRectF &a, const QRectF &b)
{
    const double x = std::min(a.x(), b.x()), y = std::min(a.y(), b.y());
    return QRectF(x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y);
}

bool wm_Editor::separator_should_hide(wm_Range range) const
{
    const wm_Range sel = selected_range();
    const qsizetype len = document()->characterCount() - 1;
    const qsizetype s = sel.location;
    const qsizetype e = sel.end();
    const bool unterminated = len > 0 && document()->characterAt(int(len - 1)) != QChar::ParagraphSeparator;
    if (e >= len && unterminated)
        return range.location <= s && s <= range.end();
    return range.location <= s && s < range.end();
}

// ---------------------------------------------------------------- line numbers

bool wm_Editor::block_counts_as_line(const QTextBlock &b) const
{
    const qsizetype text_len = b.length() - 1;
    if (text_len <= 0)
        return false;
    // Only a table's first cell counts.
    const QTextBlockFormat bf = b.blockFormat();
    if (bf.hasProperty(wm_block_property::table_id)) {
        const QTextBlock prev = b.previous();
        return !(prev.isValid() && prev.blockFormat().stringProperty(wm_block_property::table_id) ==
                                       bf.stringProperty(wm_block_property::table_id));
    }
    return true;
}

void wm_Editor::rebuild_line_counter()
{
    std::vector<quint8> flags;
    flags.reserve(size_t(document()->blockCount()));
    m_ai_objects.clear();
    QSet<int> plain;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        flags.push_back(block_counts_as_line(b));
        collect_ai_objects(b, m_ai_objects, &plain);
    }
    m_line_counter->assign(std::move(flags));
}

void wm_Editor::document_contents_changed(int from, int removed, int added)
{
    // The document reports an edit made inside its own change signal (a
    // re-render) itself, then the outer one again with from = -1.
    if (from < 0)
        return;
    const int count = document()->blockCount();
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(from + added);
    if (!first.isValid() || size_t(count) < 1) {
        rebuild_line_counter();
        return;
    }
    const int f = first.blockNumber();
    const int l = last.isValid() ? last.blockNumber() : count - 1;
    const int delta = count - int(m_line_counter->size());
    const int old_l = l - delta;
    if (old_l < f - 1 || size_t(old_l) >= m_line_counter->size() + 1) {
        rebuild_line_counter();
        return;
    }
    std::vector<quint8> fresh;
    QTextBlock b = first;
    for (int n = f; n <= l && b.isValid(); ++n, b = b.next())
        fresh.push_back(block_counts_as_line(b));
    // The block after the change may have become (or stopped being) a
    // table's first cell.
    m_line_counter->splice(size_t(f), size_t(old_l - f + 1), fresh);
    // The AI flags: those before the edited blocks stay, those after them
    // move by the change of length, the edited blocks are looked at again.
    // A remembered answer check holds while the edit stays clear of the
    // answer.
    {
        const qsizetype start = first.position();
        const qsizetype new_end = last.isValid() ? last.position() + last.length() : document()->characterCount();
        const qsizetype shift = qsizetype(added) - removed;
        const qsizetype old_end = new_end - shift;
        std::vector<wm_AIObjectAt> objects;
        objects.reserve(m_ai_objects.size() + 1);
        auto it = m_ai_objects.begin();
        for (; it != m_ai_objects.end() && it->pos < start; ++it)
            objects.push_back(std::move(*it));
        // A long edit (a paste) is walked only when the document may hold
        // an AI flag at all (profiled: the walk over a long paste's
        // fragments cost as much as a tenth of it).
        const bool walk = l - f < 256 || any_format_holds(m_ai_formats, [](const wm_TextAttachment *a) {
                              return dynamic_cast<const wm_TextAttachmentAI *>(a) != nullptr;
                          });
        QSet<int> plain;
        for (QTextBlock c = first; walk && c.isValid() && c.blockNumber() <= l; c = c.next())
            collect_ai_objects(c, objects, &plain);
        for (; it != m_ai_objects.end(); ++it) {
            if (it->pos < old_end)
                continue;
            if (it->checked_gap >= 0 && it->pos - it->checked_gap - it->checked_answer.size() < from + removed)
                it->checked_gap = -1;
            // Taking the line end before the paragraph joins it to the one above.
            if (it->paragraph.is_found() && it->paragraph.location <= from + removed)
                it->paragraph = wm_Range::none();
            else if (it->paragraph.is_found())
                it->paragraph.location += shift;
            it->pos += shift;
            objects.push_back(std::move(*it));
        }
        m_ai_objects = std::move(objects);
    }
    if (b.isValid())
        m_line_counter->set(size_t(b.blockNumber()), block_counts_as_line(b));
}

// ---------------------------------------------------------------- widget pools

template <typename U, typename T> U *wm_Editor::reuse_widget(wm_OverlayPool<T> &pool, const QString &key)
{
    U *w = pool.template take<U>(key, viewport());
    m_used_overlays.insert(w);
    return w;
}

void wm_Editor::drop_unused_overlays()
{
    m_bullet_pool.sweep(m_used_overlays);
    m_mindmap_pool.sweep(m_used_overlays);
    m_table_pool.sweep(m_used_overlays);
    m_sep_pool.sweep(m_used_overlays);
    m_mark_pool.sweep(m_used_overlays);
    // The answer bars' buttons are few: those of answers gone are hidden,
    // the rest wait for their answer to show again.
    for (auto it = m_ai_button_pool.begin(); it != m_ai_button_pool.end();) {
        QWidget *w = it->data();
        if (!w) {
            it = m_ai_button_pool.erase(it);
            continue;
        }
        if (!m_used_overlays.contains(w)) {
            if (m_ai_button_pool.size() > kMaxPooled) {
                w->deleteLater();
                it = m_ai_button_pool.erase(it);
                continue;
            }
            w->hide();
        }
        ++it;
    }
}

// ---------------------------------------------------------------- the pass

void wm_Editor::refresh_editor()
{
    if (!m_loaded)
        return;
    ++m_overlay_passes;
    OverlayPass pass;
    pass.N0 = QFontMetricsF(wm_system_font(12)).boundingRect(QRectF(0, 0, 40, 40), 0, QStringLiteral("0")).height();
    m_used_overlays.clear();
    m_sep_item_keys.clear();
    m_bullet_item_keys.clear();
    m_mindmap_button_keys.clear();
    m_mindmap_leading_paras.clear();
    m_table_buttons.clear();
    m_draw_lines.clear();
    m_draw_blocks.clear();
    m_draw_table_cells.clear();
    m_table_cells_due = false;

    const QRectF visible = visible_rect();
    if (storage() && visible.height() > 0) {
        refresh_editor_ai();
        pass.W = m_should_width > 0 ? m_should_width : viewport()->width();
        pass.Iw = m_inset.width();
        pass.Ih = m_inset.height();
        pass.L = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
        // The visible rectangle widened by two insets above and below.
        QRectF wide = visible;
        if (wide.top() >= 2 * pass.Ih)
            wide.adjust(0, -2 * pass.Ih, 0, 2 * pass.Ih);
        else
            wide = QRectF(wide.x(), 0, wide.width(), wide.bottom() + 2 * pass.Ih);
        auto *layout = document()->documentLayout();
        const int g_pos = std::max(0, layout->hitTest(QPointF(pass.Iw, wide.top()), Qt::FuzzyHit));
        const int h_pos = std::max(g_pos, layout->hitTest(QPointF(pass.W, wide.bottom()), Qt::FuzzyHit));
        // Whole paragraphs: from the start of the one at the top.
        QTextBlock gb = document()->findBlock(g_pos);
        qsizetype G = gb.isValid() ? gb.position() : 0;
        qsizetype end = document()->findBlock(h_pos).isValid()
                            ? document()->findBlock(h_pos).position() + document()->findBlock(h_pos).length()
                            : document()->characterCount();
        const wm_Range first_table = G > 0 ? get_table_full_range(G) : wm_Range::none();
        if (first_table.is_found() && first_table.length > 0)
            G = first_table.location;
        const qsizetype len = document()->characterCount() - 1;
        end = std::min(end, len);
        if (end > 0) {
            const wm_Range last_table = get_table_full_range(end - 1);
            if (last_table.is_found() && last_table.length > 0)
                end = std::max(end, last_table.end());
        }
        pass.start = G;
        if (G > 0) {
            if (m_line_counter->size() != size_t(document()->blockCount()))
                rebuild_line_counter();
            const QTextBlock at = document()->findBlock(int(G));
            pass.counter = m_line_counter->prefix(size_t(at.blockNumber())) - ai_uncounted_before(G);
            pass.id_before = para_id_of_block_at(G - 1);
            pass.after_list = ends_with(pass.id_before, "unorderlist");
        }
        // The para-id runs: consecutive blocks of one id (a table's cells)
        // are one run.
        QTextBlock b = document()->findBlock(int(G));
        while (b.isValid() && b.position() < end) {
            const QString id = wm_TextStorage::para_id(b);
            qsizetype run_start = b.position();
            QTextBlock last = b;
            // A table's cells are one run, stepped over at once: comparing
            // the ids of each of a wide table's 100,000 cells was most of
            // every pass.
            if (const auto *cells = qobject_cast<const wm_LayoutManager *>(document()->documentLayout());
                cells && !id.isEmpty()) {
                const auto [first, table_end] = cells->table_blocks(b.blockNumber());
                if (first == b.blockNumber() && table_end - 1 > first) {
                    const QTextBlock t = document()->findBlockByNumber(table_end - 1);
                    if (t.isValid() && t.position() < end &&
                        wm_ParaIdTable::holds(t, id))
                        last = t;
                }
            }
            while (last.next().isValid() && last.next().position() < end &&
                   !id.isEmpty() && wm_ParaIdTable::holds(last.next(), id))
                last = last.next();
            qsizetype run_end = last.position() + last.length() - (last.next().isValid() ? 0 : 1);
            if (run_end > run_start || last.next().isValid())
                place_paragraph_overlays(pass, id, wm_Range(run_start, run_end - run_start));
            b = last.next();
        }
        // The cells drawn are those in view: the rows of the blocks at its
        // top and bottom and those between (a pass over a large table's
        // whole range laid out every row). The view's own, not the band of
        // the overlays: its rows beyond the view were laid out and
        // collected at every pass, never drawn.
        const int v_top = std::max(0, layout->hitTest(QPointF(pass.Iw, visible.top()), Qt::FuzzyHit));
        const int v_bottom = std::max(v_top, layout->hitTest(QPointF(pass.W, visible.bottom()), Qt::FuzzyHit));
        const wm_Range shown_rows = whole_rows(document()->findBlock(v_top), document()->findBlock(v_bottom));
        m_table_cells_range = shown_rows.is_found() ? shown_rows : wm_Range(G, end - G);
        m_table_cells_due = true;
    }
    drop_unused_overlays();
    // A shown version is no sheet being written: no line numbers.
    if (m_linenumber_view)
        m_linenumber_view->set_linenumbers(m_shows_unbound ? QList<wm_LineNumberRec>() : pass.numbers);
    viewport()->update();
    update_touchbar_mindmap_button_status(selected_range());
}

qint64 wm_Editor::ai_uncounted_before(qsizetype g) const
{
    // Paragraphs of AI flags and pending regions outside lists carry no
    // number; they are few, so they are taken off the cached count here.
    qint64 n = 0;
    for (const auto &[key, c] : m_ai_confirms) {
        if (c->in_unorderlist || !c->flag_range.is_found() || c->flag_range.location >= g)
            continue;
        const wm_Range para = ai_flag_paragraph(*c);
        if (para.location + (para.length > 0 ? para.length - 1 : 0) > 0 && para.end() <= g && para.length > 1)
            ++n;
    }
    for (const auto &[key, t] : m_ai_thinkings) {
        if (t->in_unorderlist || !t->full_range.is_found() || t->full_range.end() > g)
            continue;
        if (t->full_range.length > 0)
            ++n;
    }
    return n;
}

void wm_Editor::place_paragraph_overlays(OverlayPass &pass, const QString &id, wm_Range range)
{
    auto *colors = wm_Colors::shared_color();
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    auto *options = wm_Options::shared_options();
    const qsizetype loc = range.location, len = range.length;
    const double W = pass.W, Iw = pass.Iw, L = pass.L;
    // Only what changed: a move, a resize or a show each reach Qt's
    // handling of the viewport's children, every pass.
    auto place = [this](QWidget *w, const QRectF &content_rect, bool visible = true) {
        const QRect r = QRectF(content_to_viewport(content_rect.topLeft()), content_rect.size()).toRect();
        if (w->geometry() != r)
            w->setGeometry(r);
        if (!visible) {
            w->hide();
        } else if (w->isHidden()) {
            w->show();
            w->raise();
            // Qt follows a child's show with an update of its own from the
            // event loop, which paints the widget and the text under it
            // again after the paint that ends this pass (the pass updates the
            // whole viewport, the newly shown widget with it).
            QCoreApplication::removePostedEvents(w, QEvent::UpdateLater);
        }
    };

    // AI regions.
    bool in_ai_result = false, uncounted = false;
    for (const auto &[key, c] : m_ai_confirms) {
        if (c->full_range.location <= loc && loc + len <= c->full_range.end() + 1) {
            in_ai_result = true;
            uncounted = c->flag_range.location <= loc && loc + len <= c->flag_range.end() + 1 && !c->in_unorderlist;
            break;
        }
    }
    if (!in_ai_result) {
        for (const auto &[key, t] : m_ai_thinkings) {
            if (t->full_range.location == loc && t->full_range.length + 1 == len && !t->in_unorderlist)
                uncounted = true;
        }
    }

    double line_h = L;
    enum class Kind { Sep, Heading, Quote, Code, Comment, List, Table, Other } kind = Kind::Other;
    if (ends_with(id, "sep"))
        kind = Kind::Sep;
    else if (ends_with(id, "heading"))
        kind = Kind::Heading;
    else if (ends_with(id, "quote"))
        kind = Kind::Quote;
    else if (ends_with(id, "codeblock"))
        kind = Kind::Code;
    else if (ends_with(id, "commentblock"))
        kind = Kind::Comment;
    else if (ends_with(id, "unorderlist"))
        kind = Kind::List;
    else if (ends_with(id, "table"))
        kind = Kind::Table;
    // A table's overlays (its button, its line number) stand at its top
    // and are as high as a line at most: its first rows tell all they use.
    // Measuring the whole table laid out every row of a large table at
    // every pass.
    const QRectF R = kind == Kind::Table ? table_top_rect(range, L) : rect_for_range(range);

    auto open_block = [&](int &open, const QColor &color) {
        if (open >= 0) {
            QRectF &r = m_draw_blocks[open].rect;
            r.setHeight(R.bottom() - r.y());
            return false;
        }
        m_draw_blocks.append({QRectF(Iw - 40, R.y(), W - Iw + 40 - (Iw), R.height()), color, true});
        open = int(m_draw_blocks.size() - 1);
        return true;
    };
    auto mark_label = [&](const QString &key, const QString &text, const QFont &font, const QColor &color) {
        auto *l = reuse_widget<wm_Label>(m_mark_pool, key);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setFont(font);
        l->setTextColor(color);
        l->setString(text);
        l->sizeToFit();
        return l;
    };

    switch (kind) {
    case Kind::Sep: {
        auto *sep = reuse_widget<wm_SeparatorView>(m_sep_pool, id);
        double h = round_half_away(L) - 1;
        if (int(h) % 2 != 0)
            h -= 1;
        sep->set_owner(this);
        sep->set_para_range(range);
        place(sep, QRectF(Iw, round_half_away(R.y()) + 1, W - 2 * Iw, h), !separator_should_hide(range));
        m_sep_item_keys.insert(id, sep);
        break;
    }
    case Kind::Heading: {
        const qint64 level = get_current_para_level(loc);
        const double full[4] = {renderer->heading1_line_full_height(), renderer->heading2_line_full_height(),
                                renderer->heading3_line_full_height(), renderer->heading4_line_full_height()};
        const QFont fonts[4] = {renderer->heading1_font(), renderer->heading2_font(), renderer->heading3_font(),
                                renderer->heading4_font()};
        const int i = level >= 1 && level <= 3 ? int(level - 1) : 3;
        const double Lh = full[i];
        auto *l = mark_label(QStringLiteral("H:") + id, QStringLiteral("H%1").arg(level), heading_mark_font(),
                             colors->editor_flag());
        // The marker sits on the heading's first line: centred on a line of
        // the heading's size, moved by what the first line's own text adds.
        const double Hs = heading_sample_height(i, fonts[i]);
        const QTextBlock block = document()->findBlock(int(loc));
        double Ht = Hs;
        if (const auto line = storage()->layout_manager()->line_number(block, 0); block.isValid() && line.valid())
            Ht = line.height();
        place(l, QRectF(Iw - l->width(), R.y() + (Lh - l->height()) / 2 + (Hs - Ht) / 2, l->width(), l->height()));
        pass.cur_leading = wm_LeadingParaRec{id, R, loc};
        line_h = Lh;
        break;
    }
    case Kind::Quote:
        if (open_block(pass.open_quote, colors->editor_quotes_background())) {
            auto *l = mark_label(QStringLiteral("Q:") + id, QStringLiteral("\u201C"), quote_mark_font(),
                                 colors->editor_quotes_flag());
            place(l, QRectF(Iw - l->width(), R.y() + (L - l->height()) / 2, l->width(), l->height()));
        }
        break;
    case Kind::Code:
        if (open_block(pass.open_code, colors->editor_codeblock_background())) {
            auto *l = mark_label(QStringLiteral("C:") + id, QStringLiteral("</>"), code_mark_font(),
                                 colors->editor_codeblock_flag());
            place(l, QRectF(Iw - l->width(), R.y() + (L - l->height()) / 2, l->width(), l->height()));
        }
        break;
    case Kind::Comment:
        if (open_block(pass.open_comment, colors->editor_commentblock_background())) {
            auto *img = reuse_widget<wm_ImageView>(m_mark_pool, QStringLiteral("M:") + id);
            img->setAttribute(Qt::WA_TransparentForMouseEvents);
            img->set_image(colors->comment_flag());
            place(img, QRectF(Iw - 15, round_half_away(R.y() + (L - 15) / 2), 15, 15));
        }
        break;
    case Kind::List: {
        if (m_folded_paras.contains(id))
            break;
        const qint64 v = get_current_para_level(loc);
        auto *bullet = reuse_widget<wm_Bullet>(m_bullet_pool, id);
        bullet->set_action_delegate(this);
        bullet->set_level(v);
        bullet->set_para_id(id);
        bullet->set_foldable(false);
        bullet->set_folded(m_folded_bullets.contains(id));
        // On the first line's text, as on an ordinary item, however tall a
        // picture makes the line.
        const double drop =
            first_line_drop(storage()->layout_manager(), document()->findBlock(int(loc)), renderer->normal_font());
        place(bullet, QRectF(Iw + kLevelIndent * double(v), R.y() + drop + (L - kButtonSide) / 2, kButtonSide,
                             kButtonSide));
        if (pass.prev_bullet && v > pass.prev_bullet->level() && !in_ai_result)
            pass.prev_bullet->set_foldable(true);
        bullet->set_para_rect(QRectF(R.x() - 40, R.y(), W - Iw - (R.x() - 40), R.height()));
        bullet->set_para_loc(loc);
        m_bullet_item_keys.insert(id, bullet);
        for (qint64 i = 0; i < v; ++i) {
            const double x = Iw + kLevelIndent * double(i) + 10.5;
            wm_LineRec line{QPointF(x, R.y()), QPointF(x, R.bottom())};
            if (pass.pending_line && pass.pending_line->start.x() == x) {
                line.start.setY(pass.pending_line->start.y());
                pass.pending_line.reset();
            }
            m_draw_lines.append(line);
        }
        if (R.height() > L) {
            const double x = Iw + kLevelIndent * double(v) + 10.5;
            const double below_bullet = std::min(R.y() + L + drop, R.bottom());
            pass.pending_line = wm_LineRec{QPointF(x, below_bullet), QPointF(x, R.bottom())};
        } else {
            pass.pending_line.reset();
        }
        pass.prev_bullet = bullet;
        if (!m_no_show_mindmap_btn) {
            if (pass.list_button) {
                pass.list_button->set_para_rect(union_rect(pass.list_button->para_rect(), R));
            } else {
                std::optional<wm_LeadingParaRec> lead;
                if (pass.cur_leading)
                    lead = pass.cur_leading;
                else if (pass.prev_leading && pass.empty_line)
                    lead = pass.prev_leading;
                else if (!pass.after_list)
                    lead = wm_LeadingParaRec{id, R, loc};
                if (lead) {
                    auto *btn = reuse_widget<wm_MindMapButton>(m_mindmap_pool, lead->para_id);
                    btn->set_action_delegate(this);
                    btn->set_para_id(lead->para_id);
                    btn->set_para_loc(lead->para_loc);
                    btn->set_para_rect(union_rect(lead->para_rect, QRectF(Iw, R.y(), W - 2 * Iw + 25, R.height())));
                    m_mindmap_button_keys.insert(lead->para_id, btn);
                    if (options->show_mindmapbtn()) {
                        btn->set_normal_alpha(colors->editor_mindmap_button_alpha());
                        btn->set_alpha(colors->editor_mindmap_button_alpha());
                        place(btn, QRectF(W - Iw + 1, lead->para_rect.y() + (L - kButtonSide) / 2, kButtonSide,
                                          kButtonSide));
                    } else {
                        btn->hide();
                        m_mindmap_leading_paras.insert(lead->para_id);
                    }
                    pass.list_button = btn;
                }
            }
        }
        break;
    }
    case Kind::Table: {
        const auto table = char_attribute(wm_MarkdownRenderer::keys().text_table, loc).value<wm_TextTablePtr>();
        if (!table) {
            uncounted = true;
            break;
        }
        if (auto *btn = pass.table_buttons.value(table.data())) {
            uncounted = true;
            const wm_Range r = btn->para_range();
            if (r.end() < loc + len)
                btn->set_para_range(wm_Range(r.location, loc + len - r.location));
            break;
        }
        auto *btn = reuse_widget<wm_TableButton>(m_table_pool, id);
        btn->set_action_delegate(this);
        btn->set_para_range(range);
        btn->set_table_id(id);
        btn->set_table_text(table->table_text());
        // A shown version has no table editor to open.
        if (options->show_tablebtn() && !m_shows_unbound) {
            btn->set_normal_alpha(colors->editor_table_button_alpha());
            btn->set_alpha(colors->editor_table_button_alpha());
            place(btn, QRectF(W - Iw + 1, R.y(), kButtonSide, kButtonSide));
        } else {
            btn->hide();
        }
        pass.table_buttons.insert(table.data(), btn);
        m_table_buttons.append(btn);
        break;
    }
    case Kind::Other:
        pass.empty_line = len == 1 && document()->characterAt(int(loc)) == QChar::ParagraphSeparator;
        break;
    }

    // What each kind leaves for the next paragraph.
    auto move_leading = [&pass] {
        pass.prev_leading = pass.cur_leading;
        pass.cur_leading.reset();
    };
    if (kind != Kind::List) {
        pass.prev_bullet = nullptr;
        pass.list_button = nullptr;
        pass.pending_line.reset();
    }
    if (kind != Kind::Other)
        pass.empty_line = false;
    pass.after_list = kind == Kind::List;
    if (kind != Kind::Quote)
        pass.open_quote = -1;
    if (kind != Kind::Code)
        pass.open_code = -1;
    if (kind != Kind::Comment)
        pass.open_comment = -1;
    if (kind == Kind::Heading)
        pass.prev_leading.reset();
    else
        move_leading();

    // The line number and the inline backgrounds.
    const bool folded = m_folded_paras.contains(id);
    if (!folded && !in_ai_result && !pass.empty_line && !uncounted) {
        const double lh = std::isnan(R.height()) ? line_h : std::min(line_h, R.height());
        pass.numbers.append({quint64(pass.counter + 1), R.y() + (lh - pass.N0) / 2});
        collect_inline_backgrounds(range);
    }
    if (!(loc == pass.start && id == pass.id_before) && !uncounted && !pass.empty_line)
        ++pass.counter;
}

double wm_Editor::heading_sample_height(int index, const QFont &font)
{
    const QString key = font.toString();
    if (m_heading_sample_font[index] != key) {
        m_heading_sample_font[index] = key;
        m_heading_sample_height[index] = line_height_of(QStringLiteral("我gH"), font);
    }
    return m_heading_sample_height[index];
}

void wm_Editor::collect_inline_backgrounds(wm_Range range)
{
    auto *colors = wm_Colors::shared_color();
    const QTextBlock block = document()->findBlock(int(range.location));
    if (!block.isValid())
        return;
    const double L = wm_MarkdownRenderer::shared_renderer()->normal_line_full_height();
    const double m = m_inset.width() + block.blockFormat().leftMargin() + 5;
    const int type_prop = wm_text_property(WM_ATTR_TYPE);
    // The colour of a run type: code and its tokens, marked text and its
    // tokens; none for the rest.
    auto color_of = [colors](const QString &type) -> QColor {
        if (type == QLatin1String("code") || type == QLatin1String("codeflag"))
            return colors->editor_code_background();
        if (type == QLatin1String("marked") || type == QLatin1String("markedflag"))
            return colors->editor_marked_background();
        return QColor();
    };
    // The colour of each format of the text, looked up once: a paragraph
    // of a million runs repeats a few formats, a wide table's cells one or
    // two.
    QHash<int, QColor> colors_by_format;
    const bool table = block.blockFormat().hasProperty(wm_block_property::table_id);
    auto collect_block = [&](const QTextBlock &b) {
        // A paragraph of many lines measures only the runs that meet the
        // lines in view, a line more above and below: a pasted line of a
        // million marks, code every few characters, measured each of its
        // runs at every pass, shaping the whole paragraph again.
        const qsizetype bpos = b.position();
        const wm_Range shown = table ? wm_Range(bpos, b.length()) : shown_lines(b);
        const qsizetype shown_end = shown.end();
        // Runs of one colour inside the block: a token and its text fill as
        // one, so no seam shows between them.
        qsizetype run_start = -1;
        QColor run_color;
        auto flush = [&](qsizetype run_end) {
            if (run_start < 0 || !run_color.isValid() || run_end <= shown.location || run_start >= shown_end)
                return;
            // A run cut at the edge of the lines measured goes on out of
            // them: its lines there are neither its first nor its last.
            const qsizetype a = std::max(run_start, shown.location), z = std::min(run_end, shown_end);
            const bool cut = a > run_start || z < run_end;
            const QList<QRectF> rects = line_rects(wm_Range(a, z - a));
            const qsizetype n = rects.size();
            for (qsizetype i = 0; i < n; ++i) {
                QRectF r = rects[i];
                const double left = std::max(m, r.x());
                const double width = r.x() < m ? r.width() - (m - r.x()) : r.width();
                bool keep = cut ? a > run_start || i > 0
                                : (n > 2 && i > 0) || (n == 2 && r.height() > rects[1 - i].height());
                if (!keep)
                    r = QRectF(r.x(), r.bottom() - L, r.width(), L);
                m_draw_blocks.append({QRectF(left, r.y(), std::max(0.0, width), r.height()), run_color, false});
            }
        };
        // Positions are counted along: a fragment's own is looked up in the
        // document's tree.
        qsizetype at = bpos;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const qsizetype f_at = at;
            at += f.length();
            const int index = f.charFormatIndex();
            auto known = colors_by_format.constFind(index);
            if (known == colors_by_format.cend())
                known = colors_by_format.insert(index, color_of(f.charFormat().stringProperty(type_prop)));
            const QColor color = *known;
            if (run_start >= 0 && color == run_color)
                continue;
            flush(f_at);
            run_start = f_at;
            run_color = color;
            // The runs after the lines measured are not looked at.
            if (f_at >= shown_end) {
                run_start = -1;
                break;
            }
        }
        flush(bpos + b.length() - 1);
    };
    // A table is one paragraph: of its cells only those in view are looked
    // through, the rows in view and the columns across it. The whole table's were, at every pass: a
    // large table's 100,000 cells held the window for a frame and more
    // after its first paint, and the rows of a table of 1,000 columns a
    // frame after each key.
    if (table) {
        const auto *cells = qobject_cast<const wm_LayoutManager *>(document()->documentLayout());
        // (Not those of the overlays' band around the view: they were laid
        // out for backgrounds never drawn.)
        const QRectF view = visible_rect();
        auto *layout = document()->documentLayout();
        const int top = std::max(0, layout->hitTest(QPointF(m_inset.width(), view.top()), Qt::FuzzyHit));
        const int bottom = std::max(top, layout->hitTest(QPointF(view.right(), view.bottom()), Qt::FuzzyHit));
        const wm_Range rows = whole_rows(document()->findBlock(top), document()->findBlock(bottom));
        if (!cells || !rows.is_found() || rows.end() <= range.location || rows.location >= range.end())
            return;
        const wm_Range shown(std::max(rows.location, range.location),
                             std::min(rows.end(), range.end()) - std::max(rows.location, range.location));
        const auto [from, to] = block_numbers_of(shown);
        const QList<QTextFormat> formats = document()->allFormats();
        cells->for_each_cell_in_band(from, to, view.left(), view.right(), [&](const wm_LayoutManager::CellInBand &c) {
            // A cell of one run in a format without a background (most
            // cells, the empty ones all) has nothing to collect: its
            // fragments are not read.
            if (c.run_format >= 0 && c.run_format < formats.size()) {
                auto known = colors_by_format.constFind(c.run_format);
                if (known == colors_by_format.cend())
                    known = colors_by_format.insert(c.run_format,
                                                    color_of(formats.at(c.run_format).stringProperty(type_prop)));
                if (!known->isValid())
                    return;
            }
            ++m_cell_fragment_reads;
            QTextBlock b = c.block;
            for (int k = c.first; k <= c.last && b.isValid(); ++k, b = b.next())
                collect_block(b);
        });
        return;
    }
    for (QTextBlock b = block; b.isValid() && b.position() < range.end(); b = b.next())
        collect_block(b);
}

wm_Range wm_Editor::shown_lines(const QTextBlock &block) const
{
    const qsizetype bpos = block.position();
    const wm_Range whole(bpos, block.length());
    const wm_LayoutManager *layout = storage()->layout_manager();
    constexpr int kWholeLines = 64;
    if (!block.layout() || layout->line_count(block) <= kWholeLines)
        return whole;
    const QRectF br = layout->line_block_rect(block);
    const QRectF view = visible_rect();
    const int lines = layout->line_count(block);
    // The first line whose bottom is below y (lines stand in text order).
    auto line_below = [&](double y) {
        int lo = 0;
        for (int hi = lines; lo < hi;) {
            const int mid = lo + (hi - lo) / 2;
            const auto [top, height] = layout->line_band(block, mid);
            if (br.top() + top + height < y)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const int first = std::max(0, line_below(view.top()) - 1);
    const int last = std::min(lines - 1, line_below(view.bottom()) + 1);
    if (first > last)
        return wm_Range(bpos, 0);
    const qsizetype from = bpos + layout->line_range(block, first).first;
    const qsizetype to = last == lines - 1 ? bpos + block.length() : bpos + layout->line_range(block, last).second;
    return wm_Range(from, to - from);
}

wm_Range wm_Editor::whole_rows(QTextBlock top, QTextBlock bottom) const
{
    if (!top.isValid() || !bottom.isValid())
        return wm_Range::none();
    // Back to the first cell of top's row and on to the last of bottom's:
    // the layout knows each cell's row (a walk comparing the cells' formats
    // went through a row of 1,000 cells twice at every pass).
    if (const auto *cells = qobject_cast<const wm_LayoutManager *>(document()->documentLayout())) {
        const int begin = cells->row_blocks(top.blockNumber()).first;
        const int end = cells->row_blocks(bottom.blockNumber()).second;
        if (begin != top.blockNumber())
            top = document()->findBlockByNumber(begin);
        if (end - 1 != bottom.blockNumber())
            bottom = document()->findBlockByNumber(end - 1);
    }
    return {top.position(), bottom.position() + bottom.length() - top.position()};
}

const QList<wm_TableCellRec> &wm_Editor::draw_table_cells() const
{
    if (m_table_cells_due) {
        m_table_cells_due = false;
        ++m_table_cell_lookups;
        collect_table_cells(m_table_cells_range);
    }
    return m_draw_table_cells;
}

void wm_Editor::collect_table_cells(wm_Range range) const
{
    auto *colors = wm_Colors::shared_color();
    const auto *cells = qobject_cast<const wm_LayoutManager *>(document()->documentLayout());
    const auto [from, to] = block_numbers_of(range);
    if (!cells || from > to)
        return;
    const quint16 block_key = wm_MarkdownRenderer::keys().text_table_block;
    // Only the cells in view across are looked up: a table of 1,000
    // columns is far wider than the view (the text is not scrolled
    // sideways), and looking up each cell of the rows shown held the window
    // after a key.
    const QRectF visible = visible_rect();
    const int prop = wm_text_property(block_key);
    // The cell values by format index: the cells of a table share a few.
    const QList<QTextFormat> formats = document()->allFormats();
    QHash<int, wm_TextTableBlockPtr> cell_by_format;
    cells->for_each_cell_in_band(from, to, visible.left(), visible.right(), [&](const wm_LayoutManager::CellInBand &c) {
        // What the cell's first character carries (an empty cell's newline
        // carries the next block's separator format): the format of its
        // one run where the layout read it, not read again.
        wm_TextTableBlockPtr cell;
        if (c.run_format >= 0 && c.run_format < formats.size()) {
            auto known = cell_by_format.constFind(c.run_format);
            if (known == cell_by_format.cend())
                known = cell_by_format.insert(c.run_format,
                                              formats.at(c.run_format).property(prop).value<wm_TextTableBlockPtr>());
            cell = *known;
        } else {
            ++m_cell_fragment_reads;
            const QTextBlock &b = c.block;
            const QTextCharFormat format = b.length() > 1 ? b.begin().fragment().charFormat() : b.next().charFormat();
            cell = format.property(prop).value<wm_TextTableBlockPtr>();
        }
        wm_TableCellRec rec;
        rec.cell_rect = c.rect;
        rec.first_cell = c.row == 0 && c.col == 0;
        rec.first_row = c.row == 0;
        rec.last_cell = cell && cell->last_cell();
        if (cell && cell->draw_header_background())
            rec.drawing_background_color = colors->table_header_background();
        m_draw_table_cells.append(rec);
        ++m_drawn_table_cells_collected;
    });
}

std::pair<int, int> wm_Editor::block_numbers_of(wm_Range range) const
{
    if (range.length <= 0)
        return {0, -1};
    const QTextBlock first = document()->findBlock(int(range.location));
    QTextBlock last = document()->findBlock(int(range.end() - 1));
    if (!last.isValid())
        last = document()->lastBlock();
    return {first.isValid() ? first.blockNumber() : 0, last.blockNumber()};
}

namespace {

// Every kind of text the renderer writes, to learn the fonts they are
// shown in.
const QString kEveryKindOfText = QStringLiteral(
    "# a\n## a\n### a\n#### a\n##### a\n###### a\n"
    "a **a** *a* ***a*** ~~a~~ `a` [a](https://a.org)\n"
    "- a **a** *a* `a`\n\t- a\n1. a **a**\n> a **a** *a*\n`` a\n%% a\n");

// The characters of most pasted and typed text.
QString printable_ascii()
{
    QString s;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        s.append(QChar(c));
    return s;
}

// What a paste of a small page (about 10 KB) takes from the heap, its
// rendering, storage and layout together.
constexpr size_t kPasteHeapBytes = 3 * 1024 * 1024;

// A program's first paste grew the heap as it went: every page of memory it
// touched was a page fault (about two hundred for a 10 KB page, 0.3 to
// 0.4 ms of a 4.5 ms paste), where later pastes reuse what the first one
// freed. The heap is grown once here, its pages touched and given back to
// the allocator, which keeps them: a larger block freed first raises glibc's
// threshold for returning the top of the heap to the system above what is
// kept (as the first paste's own large blocks did).
void ready_heap_for_paste()
{
    static bool readied = false;
    if (readied)
        return;
    readied = true;
    void *larger = std::malloc(2 * kPasteHeapBytes);
    if (!larger)
        return;
    static_cast<volatile char *>(larger)[0] = 0; // so the pair is not left out
    std::free(larger);
    auto *kept = static_cast<char *>(std::malloc(kPasteHeapBytes));
    if (!kept)
        return;
    for (size_t at = 0; at < kPasteHeapBytes; at += 4096)
        static_cast<volatile char *>(kept)[at] = 0;
    std::free(kept);
}

} // namespace

void wm_Editor::stock_overlays()
{
    // About what a screen of a pasted web page shows: a list's bullets and
    // its mind-map button, heading and block marks. Tables are fewer: their
    // buttons are made as they come.
    m_bullet_pool.stock(16, viewport());
    m_mindmap_pool.stock(4, viewport());
    m_sep_pool.stock(2, viewport());
    m_mark_pool.stock<wm_Label>(8, viewport());
}

void wm_Editor::warm_text_styles()
{
    // A font is loaded, and each glyph's advance read, the first time text
    // is laid out in it: the first paste of a page (headings, marks, code,
    // links) paid more for that than for the paste itself. Done once per
    // set of fonts in the program; the headings' own samples once per
    // editor.
    m_text_styles_warm = true;
    // So do the overlay widgets a screen of it shows.
    stock_overlays();
    // The first web page pasted finds the converter, and the memory the
    // paste takes, ready too.
    wm_HtmlToMarkdown::warm_up();
    ready_heap_for_paste();
    if (!storage())
        return;
    auto *renderer = wm_MarkdownRenderer::shared_renderer();
    static QString warmed;
    const QString key = renderer->normal_font().key() + renderer->fixedwidth_font().key() +
                        renderer->heading1_font().key();
    if (warmed != key) {
        warmed = key;
        const wm_AttributedString sample = storage()->attributed_string_of_full_string(kEveryKindOfText);
        QSet<QString> seen;
        const QString text = printable_ascii();
        // Their formats are made here too, once for all writes: the first
        // paste finds most of its looks made.
        for (const auto &run : sample.runs()) {
            const QFont font = wm_TextStorage::shared_char_format_for(run.attrs).font();
            if (seen.contains(font.key()))
                continue;
            seen.insert(font.key());
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        }
        for (const auto &[font, mark] : {std::pair{heading_mark_font(), QStringLiteral("H123456")},
                                         std::pair{quote_mark_font(), QStringLiteral("\u201C")},
                                         std::pair{code_mark_font(), QStringLiteral("</>")}})
            QFontMetricsF(font).horizontalAdvance(mark);
    }
    const QFont headings[4] = {renderer->heading1_font(), renderer->heading2_font(), renderer->heading3_font(),
                               renderer->heading4_font()};
    for (int i = 0; i < 4; ++i)
        heading_sample_height(i, headings[i]);
}
