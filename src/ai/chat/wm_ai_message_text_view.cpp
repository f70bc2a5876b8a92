/*
 * Shows one message's rendered Markdown and paints its decorations. set_text renders the Markdown,
 * evens out the fonts and gives the result to install, which swaps in a new storage.
 * refresh_editor then walks the laid-out blocks and records rectangles and lines in content
 * coordinates; paintEvent draws from those lists without measuring again, so they must be rebuilt
 * whenever text or size changes. Caret moves arrive in selection_moved, which pushes them out of
 * hidden syntax, while m_adjusting_selection keeps the view's own cursor changes from being
 * adjusted in turn. Copying takes its text from the storage, not from what is displayed.
 */
#include "ai/chat/wm_ai_message_text_view.h"

#include "editor/wm_editor.h"
#include "export/wm_export_html.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_properties.h"
#include "platform/wm_paragraph_style.h"
#include "ui/controls/wm_base_view.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>
#include <optional>

namespace {
constexpr double kInset = 5;
constexpr double kFontSize = 15;
constexpr double kLevelIndent = 20;
constexpr double kBulletSide = 21;
// A one-line list item: the bullet's height on a 15-point line.
constexpr double kBulletLineHeight = 21.199219;
} // namespace

void wm_AIMessageTextView::LineHeights::should_set_line_fragment(const QTextBlock &, const QTextLine &,
                                                                 LineFragment &f)
{
    // A line with height 20 and used height 18 gets t = 24: the height becomes 26, the used height
    // 24, and the baseline moves down by 3, half of the added 6. A NaN height fails the comparison
    // and the two isnan tests, so the fragment keeps its values.
    const double h = f.height, u = f.used_height, t = 1.2 * h;
    if (h - u + t >= h)
        f.height = h - u + t;
    f.used_height = std::isnan(t) ? u : std::max(u, t);
    if (!std::isnan(t))
        f.baseline_offset += (t - u) / 2;
}

wm_AIMessageTextView::wm_AIMessageTextView(QWidget *parent) : wm_TextView(parent)
{
    setObjectName(QStringLiteral("ai_message_text"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // paintEvent fills a rounded background itself; an automatic fill would show in the corners
    // outside it.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFont(wm_system_font(kFontSize));
    // The queries and selection_moved use m_storage without a null check, so an empty storage is
    // installed before the signal is connected.
    install(wm_AttributedString());
    connect(this, &QTextEdit::cursorPositionChanged, this, &wm_AIMessageTextView::selection_moved);
}

wm_AIMessageTextView::~wm_AIMessageTextView()
{
    // The caret moves into Qt's stand-in document: nothing to adjust.
    m_adjusting_selection = true;
    // Members are destroyed before the base class, so the view must let go of the storage while
    // m_storage still holds it.
    set_text_storage(nullptr);
}

void wm_AIMessageTextView::set_text(const QString &markdown, const QString &role, bool is_command)
{
    m_role = role;
    m_markdown = markdown;
    const wm_Colors *colors = wm_Colors::shared_color();
    const wm_AttributedString rendered = wm_MarkdownRenderer::shared_renderer()->generate_chat_content(markdown);
    // One plain font for every visible run: headings, bold and italic keep
    // their colours, not their sizes. Hidden syntax keeps its tiny font (one
    // pixel here), else the markers would show.
    const QFont body = wm_system_font(kFontSize);
    const QColor cmd = colors->chat_msg_user_cmd_text();
    wm_AttributedString text;
    for (const auto &run : rendered.runs()) {
        // A command recolours just the runs that carry a foreground colour; a run without one
        // stays without.
        wm_Attributes a = run.attrs;
        if (is_command && a.value(WM_ATTR_FOREGROUND).isValid())
            a.set(WM_ATTR_FOREGROUND, cmd);
        const QVariant fv = a.value(WM_ATTR_FONT);
        if (fv.isValid() && a.value(WM_ATTR_DISPLAY).toString() != QLatin1String("hidden")) {
            const QFont f = fv.value<QFont>();
            // pointSizeF is -1 for a font whose size was set in pixels, so the pixel size stands
            // in. Sizes up to 1 keep their font even when the run isn't marked hidden.
            const double size = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize();
            if (size > 1)
                a.set(WM_ATTR_FONT, body);
        }
        text.append(rendered.string().mid(run.start, run.length), a);
    }
    // The whole text is replaced: nothing of the old one is shown any more.
    install(text);
    // Any role other than "assistant" gets the user's background.
    m_background = role == QLatin1String("assistant") ? colors->chat_msg_assistant_background()
                                                      : colors->chat_msg_user_background();
    viewport()->update();
    // A view not laid out yet gets its pass from its first size.
    if (isVisible())
        refresh_editor();
}

void wm_AIMessageTextView::install(const wm_AttributedString &text)
{
    // A storage of its own for each text, filled before the view shows it:
    // nothing of the old text is shown any more, and the view's caret never
    // walks through the text as it is written.
    auto storage = std::make_unique<wm_TextStorage>(text);
    wm_LayoutManager *layout = storage->layout_manager();
    layout->set_text_container_inset(QSizeF(kInset, kInset));
    layout->set_line_height_delegate(&m_line_heights);
    // The switch can move the caret while m_storage still holds the previous text, and
    // selection_moved would then check the new caret against the old attributes.
    m_adjusting_selection = true;
    set_text_storage(storage.get());
    // This assignment destroys the previous storage, so it has to follow set_text_storage: until
    // then the view is still attached to the old one.
    m_storage = std::move(storage);
    m_adjusting_selection = false;
    m_last_selection = wm_Range(0, 0);
    // No frame and no scroll bars: the text is as wide as the view, also
    // before the view is shown and its viewport sized.
    document()->setTextWidth(width());
}

QSizeF wm_AIMessageTextView::used_text_size()
{
    wm_LayoutManager *layout = m_storage->layout_manager();
    // The rectangles read below are complete only once the whole text has been laid out.
    layout->ensure_layout_all();
    double w = 0, h = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        // The largest bottom counts, not that of the last block. The top inset is taken off: a
        // bottom at 47 gives a height of 42.
        h = std::max(h, r.bottom() - kInset);
        if (QTextLayout *tl = b.layout())
            for (int i = 0; i < tl->lineCount(); ++i)
                w = std::max(w, r.left() - kInset + tl->lineAt(i).x() + tl->lineAt(i).naturalTextWidth());
        // A table cell counts with its full rectangle, since its border reaches further right than
        // its text may.
        if (!b.blockFormat().stringProperty(wm_block_property::table_id).isEmpty())
            w = std::max(w, r.right() - kInset);
    }
    return {w, h};
}

// ---------------------------------------------------------------- queries

QString wm_AIMessageTextView::get_current_para_id(qsizetype index) const
{
    return m_storage->attribute_at_caret(WM_ATTR_PARA_ID, index).toString();
}

QString wm_AIMessageTextView::get_current_para_type(qsizetype index) const
{
    return m_storage->attribute_at_caret(WM_ATTR_TYPE, index).toString();
}

qint64 wm_AIMessageTextView::get_current_para_level(qsizetype index) const
{
    return m_storage->attribute_at_caret(WM_ATTR_LEVEL, index).toLongLong();
}

bool wm_AIMessageTextView::is_hidden_position(qsizetype index, wm_Range *effective) const
{
    // The end of the text counts as visible, which lets a caret rest there and ends the searches
    // for a visible character. *effective is left untouched in this case.
    if (index < 0 || index >= m_storage->length())
        return false;
    const wm_Attributes a = m_storage->attributes_at(index, effective);
    return a.value(WM_ATTR_DISPLAY).toString() == QLatin1String("hidden");
}

wm_Range wm_AIMessageTextView::selected_range() const
{
    // The range runs from the lower to the upper end whichever way the user dragged;
    // selection_moved takes the direction from the cursor itself.
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

qsizetype wm_AIMessageTextView::first_visible_from(qsizetype pos) const
{
    const qsizetype n = m_storage->length();
    while (pos < n && is_hidden_position(pos))
        ++pos;
    return std::min(pos, n);
}

wm_Range wm_AIMessageTextView::will_change_selection(wm_Range old_range, wm_Range new_range) const
{
    const qsizetype n = m_storage->length();
    if (new_range.length == 0) {
        qsizetype pos = new_range.location;
        if (!is_hidden_position(pos))
            return new_range;
        // One step to the left goes on leftwards. In "**bold**" with its four asterisks hidden, a
        // caret going from 8 to 7 passes 7 and 6 and lands at 5.
        if (pos == old_range.location - 1) {
            while (pos >= 1 && is_hidden_position(pos))
                --pos;
            // The text starts with hidden characters and there is nothing visible further left, so
            // the caret goes to the first visible one: in "**bold**" a step from 2 to 1 ends at 2
            // again.
            if (is_hidden_position(pos))
                pos = first_visible_from(0);
            return {pos, 0};
        }
        // Every other move goes on to the right, to the end of the text if nothing visible
        // follows: in "**bold**" a step from 5 to 6 ends at 8.
        return {first_visible_from(pos), 0};
    }
    if (new_range.location < n && is_hidden_position(new_range.location)) {
        // The whole hidden run (the store may split it into runs of one).
        const qsizetype run_end = first_visible_from(new_range.location);
        // The start moves and the end stays: in "**bold**" the range at 0 of length 6 becomes the
        // one at 2 of length 4. A range wholly inside the hidden run shrinks to a caret behind it.
        // A hidden end is not moved.
        const qsizetype skipped = run_end - new_range.location;
        return {run_end, std::max<qsizetype>(0, new_range.length - skipped)};
    }
    return new_range;
}

wm_Range wm_AIMessageTextView::selection_for_click(wm_Range range) const
{
    const QString text = m_storage->string();
    const qsizetype n = text.size();
    if (n == 0 || range.length != 0 || range.location != n || !text.endsWith(QLatin1Char('\n')) ||
        !m_storage->attributes_at(n - 1).value(WM_ATTR_PARA_ID).toString().endsWith(QLatin1String("unorderlist")))
        return range;
    // The last character is the line break that ends the item, so its block is the item's own: in
    // "one\ntwo\n" a click at 8 finds the block starting at 4.
    const qsizetype s = document()->findBlock(int(n - 1)).position();
    // With old and new range equal, the move can't count as a step to the left, so hidden
    // characters at the item's start are skipped forwards.
    return will_change_selection({s, 0}, {s, 0});
}

void wm_AIMessageTextView::selection_moved()
{
    if (m_adjusting_selection)
        return;
    const wm_Range now = selected_range();
    const wm_Range to = will_change_selection(m_last_selection, now);
    if (!(to.location == now.location && to.length == now.length)) {
        m_adjusting_selection = true;
        QTextCursor c = textCursor();
        // The cursor is rebuilt with anchor and caret on the same sides as before; otherwise
        // extending a selection backwards with the keyboard would turn round after an adjustment.
        const bool forward = c.position() >= c.anchor();
        c.setPosition(int(forward ? to.location : to.end()));
        c.setPosition(int(forward ? to.end() : to.location), QTextCursor::KeepAnchor);
        setTextCursor(c);
        m_adjusting_selection = false;
    }
    // Read back from the cursor so that the next move is compared with where the caret now stands;
    // the test for a step to the left depends on it.
    m_last_selection = selected_range();
    viewport()->update();
}

QRectF wm_AIMessageTextView::rect_for_range(wm_Range range) const
{
    QRectF out;
    QTextBlock b = document()->findBlock(int(range.location));
    wm_LayoutManager *layout = m_storage->layout_manager();
    // Whole blocks are united, not just the selected part. A range that ends right behind a line
    // break also takes in the next block: with "one\ntwo", the range 0 to 4 covers both lines, as
    // the second block starts at 4.
    for (; b.isValid() && b.position() <= range.end(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        out = out.isNull() ? r : out.united(r);
        if (b.position() + b.length() > range.end())
            break;
    }
    return out;
}

bool wm_AIMessageTextView::contains_table(wm_Range range) const
{
    const qsizetype end = std::min(range.end(), m_storage->length());
    for (QTextBlock b = document()->findBlock(int(range.location)); b.isValid() && b.position() <= end;
         b = b.next()) {
        if (!b.blockFormat().stringProperty(wm_block_property::table_id).isEmpty())
            return true;
        if (b.position() + b.length() > end)
            break;
    }
    return false;
}

QString wm_AIMessageTextView::get_text(bool *html) const
{
    const wm_Range sel = selected_range();
    // Without a selection the whole message is handed on, and the table test then covers all of it
    // too.
    const wm_Range range = sel.length > 0 ? sel : wm_Range(0, m_storage->length());
    const QString md = m_storage->full_string(range);
    const bool table = contains_table(range);
    if (html)
        *html = table;
    return table ? wm_ExportHTMLCopy().export_to_copy(md) : md;
}

QMimeData *wm_AIMessageTextView::selection_mime_data() const
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return nullptr;
    // The first selected character decides whether the copy counts as code, whatever the rest of
    // the selection holds.
    return wm_Editor::markdown_mime_data(m_storage->full_string(sel),
                                         get_current_para_id(sel.location).endsWith(QLatin1String("codeblock")),
                                         get_current_para_type(sel.location) == QLatin1String("code"));
}

void wm_AIMessageTextView::copy_selection()
{
    // With nothing selected the clipboard keeps what it has.
    if (QMimeData *mime = selection_mime_data())
        QApplication::clipboard()->setMimeData(mime);
}

QMimeData *wm_AIMessageTextView::createMimeDataFromSelection() const
{
    if (QMimeData *mime = selection_mime_data())
        return mime;
    // Qt takes ownership of the object returned here, so an empty selection yields an empty object
    // instead of null.
    return new QMimeData;
}

void wm_AIMessageTextView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy_selection();
        event->accept();
        return;
    }
    wm_TextView::keyPressEvent(event);
}

void wm_AIMessageTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // The text offers no menu, and the message's own menu is for the room
    // beside the text.
    event->accept();
}

void wm_AIMessageTextView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so that the cursor already holds the result of the click when it
    // is corrected below.
    wm_TextView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const wm_Range now = selected_range();
    const wm_Range to = selection_for_click(now);
    // selection_for_click moves nothing but an empty range, so comparing the locations is enough
    // and a single setPosition does the move.
    if (to.location != now.location) {
        QTextCursor c = textCursor();
        c.setPosition(int(to.location));
        setTextCursor(c);
    }
}

void wm_AIMessageTextView::mouseMoveEvent(QMouseEvent *event)
{
    wm_TextView::mouseMoveEvent(event);
    // Events come in viewport coordinates and the bullets are kept in content coordinates, so the
    // scroll offset is added before the hit test.
    const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    int hovered = -1;
    for (int i = 0; i < m_bullets.size() && hovered < 0; ++i)
        if (m_bullets[i].rect.contains(at))
            hovered = i;
    if (hovered != m_hovered_bullet) {
        m_hovered_bullet = hovered;
        viewport()->update();
    }
}

void wm_AIMessageTextView::leaveEvent(QEvent *event)
{
    wm_TextView::leaveEvent(event);
    // No further move events arrive once the pointer is outside, so the hover look has to be taken
    // back here.
    if (m_hovered_bullet >= 0) {
        m_hovered_bullet = -1;
        viewport()->update();
    }
}

void wm_AIMessageTextView::resizeEvent(QResizeEvent *event)
{
    wm_TextView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() || event->size().height() != event->oldSize().height())
        refresh_editor();
}

// ---------------------------------------------------------------- decorations

void wm_AIMessageTextView::refresh_editor()
{
    m_draw_blocks.clear();
    m_draw_lines.clear();
    m_draw_table_cells.clear();
    m_bullets.clear();
    // The hovered bullet is an index into m_bullets and means nothing once that list is rebuilt.
    m_hovered_bullet = -1;
    m_separators.clear();
    if (!m_storage || m_storage->length() == 0) {
        viewport()->update();
        return;
    }
    const wm_Colors *colors = wm_Colors::shared_color();
    wm_LayoutManager *layout = m_storage->layout_manager();
    layout->ensure_layout_all();
    const double W = width();
    // The open background of each block kind, and the guide line a
    // multi-line item leaves for its first child.
    int open[3] = {-1, -1, -1};
    std::optional<QLineF> tail;
    auto close_all = [&] {
        open[0] = open[1] = open[2] = -1;
        tail.reset();
    };
    static const QLatin1String kinds[3] = {QLatin1String("quote"), QLatin1String("codeblock"),
                                           QLatin1String("commentblock")};
    const QColor kind_colors[3] = {colors->editor_quotes_background(), colors->editor_codeblock_background(),
                                   colors->editor_commentblock_background()};
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const qsizetype start = b.position();
        // A block's length includes its closing separator, which is left out: "abc" at 10 has
        // length 4 and ends at 13.
        const qsizetype end = start + b.length() - 1;
        const QRectF r = layout->blockBoundingRect(b);
        // A cell is recorded even without a header fill, because paintEvent draws a border round
        // every entry. A table also ends any open background and guide line.
        if (!b.blockFormat().stringProperty(wm_block_property::table_id).isEmpty()) {
            close_all();
            const auto style = m_storage->attribute(WM_ATTR_PARAGRAPH_STYLE, start).value<wm_ParagraphStyle>();
            m_draw_table_cells.append({r, style.table_header ? colors->table_header_background() : QColor()});
            inline_backgrounds(b, start, end);
            continue;
        }
        // The empty block after a final line break starts at the end of the text, where there is
        // no character to ask; its id stays empty and it closes whatever is open.
        const QString para_id =
            start < m_storage->length() ? m_storage->attribute(WM_ATTR_PARA_ID, start).toString() : QString();
        int kind = -1;
        for (int k = 0; k < 3; ++k)
            if (para_id.endsWith(kinds[k]))
                kind = k;
        if (para_id.endsWith(QLatin1String("sep"))) {
            // paintEvent draws the separator through the middle of this rectangle: a block at y
            // 30.4 gives a top of 31 and a line at 41.
            m_separators.append(QRectF(kInset, std::round(r.y()) + 1, W - 2 * kInset, 20));
            close_all();
        } else if (para_id.endsWith(QLatin1String("heading"))) {
            close_all();
        } else if (kind >= 0) {
            if (open[kind] >= 0) {
                // A further paragraph of the same kind stretches the open rectangle instead of
                // adding one, so the run has rounded corners just at its ends: paragraphs from 5
                // to 30 and 30 to 55 make one box 50 high.
                QRectF &rect = m_draw_blocks[open[kind]].rect;
                rect.setHeight(r.bottom() - rect.y());
            } else {
                m_draw_blocks.append({QRectF(kInset, r.y(), W - kInset, r.height()), kind_colors[kind], true});
                // An index is kept, not a pointer, because inline_backgrounds appends to the same
                // list and may make it reallocate.
                open[kind] = int(m_draw_blocks.size()) - 1;
            }
            // A paragraph of another kind ends the other backgrounds, so a quote after a code
            // block starts a box of its own.
            for (int k = 0; k < 3; ++k)
                if (k != kind)
                    open[k] = -1;
            tail.reset();
        } else if (para_id.endsWith(QLatin1String("unorderlist"))) {
            const qint64 L = m_storage->attribute(WM_ATTR_LEVEL, start).toLongLong();
            // Level 0 puts the bullet at x 5 and level 1 at x 25. The small y offset is half the
            // difference between the one-line height 21.199219 and the bullet's 21, which centres
            // it.
            m_bullets.append({QRectF(kInset + kLevelIndent * L, r.y() + 0.09960949999999968, kBulletSide,
                                     kBulletSide),
                              L});
            for (qint64 k = 0; k < L; ++k) {
                // 10.5 is half the bullet's side, so the guide line runs through the middle of the
                // parent level's bullet. An item at level 2 gets lines at 15.5 and 35.5.
                const double x = kInset + kLevelIndent * k + 10.5;
                QLineF line(x, r.y(), x, r.bottom());
                // The exact comparison holds because both x values come from the same expression.
                // If a level 0 parent left a tail from 31 to 73 and its child spans 73 to 94, the
                // child's line runs from 31 to 94 without a gap.
                if (tail && tail->x1() == x) {
                    line.setP1(tail->p1());
                    tail.reset();
                }
                m_draw_lines.append(line);
            }
            // The first line's height stands for the bullet's: a parent
            // of more lines continues its guide line into its first child.
            const int lines = b.layout() ? b.layout()->lineCount() : 0;
            const double first_line = lines > 0 ? layout->line_fragment_rect(b, 0).bottom() - r.y() : kBulletLineHeight;
            if (lines > 1) {
                const double x = kInset + kLevelIndent * L + 10.5;
                // The tail isn't drawn by itself: the next item uses it if it is deeper, and
                // otherwise it is dropped or replaced.
                tail = QLineF(x, r.y() + first_line, x, r.bottom());
            } else {
                tail.reset();
            }
            open[0] = open[1] = open[2] = -1;
        } else {
            close_all();
        }
        inline_backgrounds(b, start, end);
    }
    viewport()->update();
}

void wm_AIMessageTextView::inline_backgrounds(const QTextBlock &block, qsizetype start, qsizetype end)
{
    QTextLayout *tl = block.layout();
    if (!tl || start >= end)
        return;
    const wm_Colors *colors = wm_Colors::shared_color();
    wm_LayoutManager *layout = m_storage->layout_manager();
    const QRectF br = layout->blockBoundingRect(block);
    const double W = width();
    // Gives the background at pos, invalid for ordinary text. The run end it reports is at least
    // pos + 1, so the loops below move on, and at most end, so a span stays inside its block.
    auto color_at = [&](qsizetype pos, qsizetype *run_end, double *head_indent) {
        wm_Range eff;
        const wm_Attributes a = m_storage->attributes_at(pos, &eff);
        *run_end = std::max(pos + 1, std::min(end, eff.end()));
        *head_indent = a.value(WM_ATTR_PARAGRAPH_STYLE).value<wm_ParagraphStyle>().head_indent;
        const QString type = a.value(WM_ATTR_TYPE).toString();
        if (type == QLatin1String("code") || type == QLatin1String("codeflag"))
            return colors->editor_code_background();
        if (type == QLatin1String("marked") || type == QLatin1String("markedflag"))
            return colors->editor_marked_background();
        return QColor();
    };
    for (qsizetype pos = start; pos < end;) {
        double hi = 0, next_hi = 0;
        qsizetype run_end = pos;
        // Runs are joined by equal colour, so plain runs join as well. The indent used below is
        // that of the span's first run; later ones are read into next_hi and not used.
        const QColor color = color_at(pos, &run_end, &hi);
        // A code span and its backquotes (a marked span and its marks) are
        // one background.
        while (run_end < end) {
            qsizetype next_end = run_end;
            if (color_at(run_end, &next_end, &next_hi) != color)
                break;
            run_end = next_end;
        }
        if (color.isValid()) {
            // P is the left limit and wmax the width of a full line: with a view 400 wide and no
            // indent they are 5 and 380.
            const double P = 5 + hi, wmax = W - 2 * kInset - 10 - hi;
            for (int i = 0; i < tl->lineCount(); ++i) {
                const QTextLine line = tl->lineAt(i);
                const qsizetype ls = start + line.textStart(), le = ls + line.textLength();
                // The part of the span on this line: a span from 35 to 45 over lines of 0 to 40
                // and 40 to 70 gives two rectangles, 35 to 40 and 40 to 45.
                const qsizetype a0 = std::max(ls, pos), a1 = std::min(le, run_end);
                if (a0 >= a1)
                    continue;
                const double x = line.cursorToX(int(a0 - start)), x2 = line.cursorToX(int(a1 - start));
                const QRectF lr = layout->line_fragment_rect(block, i);
                double w = x2 - x;
                const double xp = std::max(x, P);
                // What lies left of P is cut off: from 0 to 60 with P at 5, the rectangle starts
                // at 5 and is 55 wide.
                if (x < P)
                    w -= P - x;
                if (w <= 0)
                    continue;
                const double Y = lr.y(), h = lr.height();
                // A span exactly as wide as a full line takes the line's whole height. Others get
                // a strip at the bottom of the line: with the line at y 100 and 25 high, it starts
                // at about 103.8.
                const QRectF rect = w == wmax ? QRectF(xp + br.x(), Y, w, h)
                                              : QRectF(xp + br.x(), Y + h - kBulletLineHeight, w, kBulletLineHeight);
                m_draw_blocks.append({rect, color, false});
            }
        }
        pos = run_end;
    }
}

void wm_AIMessageTextView::paintEvent(QPaintEvent *event)
{
    const wm_Colors *colors = wm_Colors::shared_color();
    {
        // This painter must end before the base class paints the text, since a widget takes one
        // active painter at a time; the inner block sees to that.
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bg;
        bg.addRoundedRect(QRectF(viewport()->rect()), 6, 6);
        p.fillPath(bg, m_background);
        // The message background fills the viewport and stays put; everything after this line
        // follows the scrolled content.
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        for (const CellRec &c : m_draw_table_cells)
            if (c.background.isValid())
                p.fillRect(c.cell_rect, c.background);
        // List order is painting order: a paragraph's box is appended before its inline spans, so
        // code inside a quote shows on top of it.
        for (const BlockRec &b : m_draw_blocks) {
            if (b.round_corner) {
                QPainterPath path;
                path.addRoundedRect(b.rect, 6, 6);
                p.fillPath(path, b.color);
            } else {
                p.fillRect(b.rect, b.color);
            }
        }
        const QColor line = colors->chat_msg_assistant_line();
        p.setPen(QPen(line, 1));
        for (const QLineF &l : m_draw_lines)
            p.drawLine(l);
        for (const QRectF &s : m_separators)
            p.drawLine(QPointF(s.left(), s.center().y()), QPointF(s.right(), s.center().y()));
        const QImage bullet = colors->text_bullet(), hovered = colors->text_bullet_mouseon();
        for (int i = 0; i < m_bullets.size(); ++i) {
            const BulletRec &b = m_bullets[i];
            // Without a hover image the normal bullet is used, and without that one a circle of
            // radius 2.5 is drawn in the guide lines' colour.
            const QImage &image = i == m_hovered_bullet && !hovered.isNull() ? hovered : bullet;
            if (!image.isNull())
                p.drawImage(b.rect, image);
            else
                p.drawEllipse(b.rect.center(), 2.5, 2.5);
        }
    }
    wm_TextView::paintEvent(event);
    // Borders need a second painter after the text, so that neither the text nor a header fill
    // covers them.
    if (!m_draw_table_cells.isEmpty()) {
        QPainter p(viewport());
        p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        p.setPen(QPen(colors->table_border_ai_chat(), 1));
        for (const CellRec &c : m_draw_table_cells)
            p.drawRect(c.cell_rect);
    }
}
