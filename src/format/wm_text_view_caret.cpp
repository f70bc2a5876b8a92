// wm_TextView: the caret on a long paragraph that keeps its own lines (see
// wm_LayoutManager::lines_kept()). Its QTextLayout holds no lines, and Qt's
// cursor code, asking for the block to find one, had the layout give them
// up and lay the paragraph out down to the caret: half a second a move in
// the middle of a megabyte. The view places the caret, brings it into
// view and answers the input method from the layout's lines, and moves
// the caret for the keys that read lines itself, as Qt's cursor moves.
// What Qt still does: the first cursor placed after an edit looks for its
// line in the empty layout, which takes up the paragraph's script items
// (some 90 M instructions in a megabyte, kept until the next edit).
#include "format/wm_text_view.h"

#include "format/wm_layout_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

wm_LayoutManager *layout_of(const QTextDocument *doc)
{
    return doc ? qobject_cast<wm_LayoutManager *>(doc->documentLayout()) : nullptr;
}

// How many characters around the caret a grapheme boundary is looked for
// in: a cluster is a few characters long.
constexpr int kClusterWindow = 32;

} // namespace

wm_LayoutManager *wm_TextView::text_layout() const
{
    return layout_of(document());
}

bool wm_TextView::caret_on_kept_line(int pos) const
{
    const wm_LayoutManager *layout = layout_of(document());
    const QTextBlock block = document()->findBlock(pos);
    if (!layout || !block.isValid() || !layout->lines_kept(block))
        return false;
    // A line with right-to-left text or an inline object cannot be shaped
    // alone (its run order and objects' sizes are the paragraph's): Qt
    // places the caret there, on the paragraph laid out.
    return layout->line_holding(block, pos - block.position()).valid();
}

QRectF wm_TextView::caret_rect_at(int pos) const
{
    const QTextBlock block = document()->findBlock(pos);
    wm_LayoutManager *layout = layout_of(document());
    const double width = cursorWidth();
    if (!block.isValid())
        return {};
    if (!layout || overwriteMode() || (block.layout() && !block.layout()->preeditAreaText().isEmpty()))
        return QRectF(cursorRect(textCursor())).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF br = layout->line_block_rect(block);
    const int in_block = pos - block.position();
    const wm_LayoutManager::CaretLine line = layout->line_holding(block, in_block);
    if (!line.valid())
        return QRectF(br.left(), br.top(), width, 10);
    return QRectF(br.left() + line.x(in_block), br.top() + line.y(), width, line.height());
}

void wm_TextView::bring_into_view(const QRectF &caret)
{
    // QTextEdit brings its cursor into view so: its rectangle, five points
    // wider on either side, on whole points.
    const QRect need = caret.adjusted(-5, 0, 5, 0).toRect();
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    const int across = viewport()->width(), down = viewport()->height();
    if (isRightToLeft()) {
        const int x = h->maximum() - h->value();
        if (need.x() < x)
            h->setValue(h->maximum() - need.x());
        else if (need.x() + need.width() > x + across)
            h->setValue(h->maximum() - (need.x() + need.width() - across));
    } else if (need.x() < h->value()) {
        h->setValue(need.x());
    } else if (need.x() + need.width() > h->value() + across) {
        h->setValue(need.x() + need.width() - across);
    }
    if (need.y() < v->value())
        v->setValue(need.y());
    else if (need.y() + need.height() > v->value() + down)
        v->setValue(need.y() + need.height() - down);
}

void wm_TextView::place_text_cursor(const QTextCursor &c)
{
    const wm_LayoutManager::KeepingLines keep(text_layout());
    if (!caret_on_kept_line(c.position())) {
        setTextCursor(c);
        return;
    }
    // Qt takes the cursor without lines to read: the caret's rectangle it
    // finds is the paragraph's top, which it would scroll to.
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    const int x = h->value(), y = v->value();
    {
        const QSignalBlocker hold_h(h), hold_v(v);
        setTextCursor(c);
        h->setValue(x);
        v->setValue(y);
    }
    bring_into_view(caret_rect_at(c.position()));
    // Qt repainted its old and new selections where it found them.
    viewport()->update();
}

QVariant wm_TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const wm_LayoutManager::KeepingLines keep(text_layout());
    const QTextCursor c = textCursor();
    const bool anchor = query == Qt::ImAnchorRectangle;
    if ((query == Qt::ImCursorRectangle || anchor) && caret_on_kept_line(anchor ? c.anchor() : c.position())) {
        const QRectF r = caret_rect_at(anchor ? c.anchor() : c.position());
        // As QTextEdit answers: in the viewport's coordinates.
        return r.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    }
    return QTextEdit::inputMethodQuery(query);
}

void wm_TextView::focusInEvent(QFocusEvent *event)
{
    const wm_LayoutManager::KeepingLines keep(text_layout());
    QTextEdit::focusInEvent(event);
    if (caret_on_kept_line(textCursor().position()))
        viewport()->update();
}

void wm_TextView::focusOutEvent(QFocusEvent *event)
{
    const wm_LayoutManager::KeepingLines keep(text_layout());
    QTextEdit::focusOutEvent(event);
    if (caret_on_kept_line(textCursor().position()))
        viewport()->update();
}

bool wm_TextView::move_on_kept_lines(QKeyEvent *event)
{
    const int key = event->key();
    const auto mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier || !(key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home ||
                                     key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        return false;
    const QTextCursor now = textCursor();
    const int pos = now.position();
    const wm_LayoutManager::KeepingLines keep(text_layout());
    if (!caret_on_kept_line(pos))
        return false;
    const QTextBlock block = now.block();
    const int in_block = pos - block.position();
    const int end = block.length() - 1;
    QTextDocument *doc = document();
    int to = -1;
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // As QTextEdit pages: the caret goes down (up) a line at a time, at
        // the x it stands at, until it has gone a view's height, back one
        // line, and the view a page.
        const wm_LayoutManager *layout = text_layout();
        const bool down = key == Qt::Key_PageDown;
        QTextCursor c = now;
        int at = pos;
        const double x = layout->line_holding(block, in_block).x(in_block);
        // One line down (up) at x, as QTextCursor::movePosition() goes: false
        // past the text's first or last line.
        const auto step = [&](bool downwards) {
            QTextBlock b = doc->findBlock(at);
            layout->line_block_rect(b);
            int i = layout->line_holding(block, at - b.position()).number() + (downwards ? 1 : -1);
            if (i < 0 || i >= layout->line_count(b)) {
                b = downwards ? b.next() : b.previous();
                if (!b.isValid())
                    return false;
                layout->line_block_rect(b);
                i = downwards ? 0 : layout->line_count(b) - 1;
            }
            const int to = i >= 0 && layout->line_count(b) > 0
                               ? b.position() + layout->line_number(b, i).hit(x)
                               : b.position();
            const bool moved = to != at;
            at = to;
            return moved;
        };
        double last = caret_rect_at(at).top(), distance = 0;
        bool moved = false;
        do {
            const double y = caret_rect_at(at).top();
            distance += std::abs(y - last);
            last = y;
            moved = step(down);
        } while (moved && distance < viewport()->height());
        if (moved) {
            step(!down);
            verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                                    : QAbstractSlider::SliderPageStepSub);
        }
        const bool extend = event->modifiers() & Qt::ShiftModifier;
        c.setPosition(at, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        place_text_cursor(c);
        if (extend)
            offer_primary_selection();
        return true;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Past the paragraph's edge Qt reads no lines (move_by_qt_keeping_lines()).
        if ((key == Qt::Key_Left && in_block == 0) || (key == Qt::Key_Right && in_block == end))
            return false;
        // The next or previous grapheme boundary, as Qt's character
        // attributes set them (those are found for the whole paragraph).
        const int from = std::max(0, in_block - kClusterWindow), upto = std::min(end, in_block + kClusterWindow);
        QString near;
        near.reserve(upto - from);
        for (int p = from; p < upto; ++p)
            near += doc->characterAt(block.position() + p);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, near);
        finder.setPosition(in_block - from);
        const qsizetype b = key == Qt::Key_Right ? finder.toNextBoundary() : finder.toPreviousBoundary();
        // A cluster longer than the window is left to Qt.
        if (b < 0 || (b == 0 && from > 0) || (b == near.size() && upto < end))
            return false;
        to = block.position() + from + int(b);
    } else {
        const wm_LayoutManager *layout = layout_of(doc);
        const wm_LayoutManager::CaretLine line = layout->line_holding(block, in_block);
        if (key == Qt::Key_Home) {
            to = block.position() + line.start();
        } else if (line.length() == 0) {
            to = block.position() + end;
        } else {
            // As Qt's EndOfLine: before the space a line that goes on
            // below ends with.
            to = block.position() + line.start() + line.length();
            if (line.number() < layout->line_count(block) - 1 && doc->characterAt(to - 1).isSpace())
                --to;
        }
    }
    QTextCursor c = now;
    c.setPosition(to, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    place_text_cursor(c);
    return true;
}

void wm_TextView::move_by_qt_keeping_lines(QKeyEvent *event)
{
    const wm_LayoutManager::KeepingLines keep(text_layout());
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    const int x = h->value(), y = v->value();
    {
        const QSignalBlocker hold_h(h), hold_v(v);
        QTextEdit::keyPressEvent(event);
        h->setValue(x);
        v->setValue(y);
    }
    const int pos = textCursor().position();
    if (caret_on_kept_line(pos)) {
        bring_into_view(caret_rect_at(pos));
        viewport()->update();
    } else {
        ensureCursorVisible();
    }
}
