#include "format/wm_text_view.h"

#include "format/wm_layout_manager.h"
#include "format/wm_stored_end_follower.h"
#include "format/wm_text_line_at.h"
#include "format/wm_text_storage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>

wm_TextView::wm_TextView(QWidget *parent) : QTextEdit(parent) {}

void wm_TextView::set_text_storage(wm_TextStorage *storage)
{
    m_storage = storage;
    // Qt keeps the extra selections (find and spelling highlights) across a
    // document change and measures the old ones again at the next change of
    // them: once the outgoing text is released, that reads freed memory. The
    // outgoing document is still alive here, so they go now.
    if (!extraSelections().isEmpty())
        setExtraSelections({});
    setDocument(storage ? storage->document() : nullptr);
}

int wm_TextView::position_vertically(int from, bool up, double x) const
{
    QTextDocument *doc = document();
    auto *layout = doc->documentLayout();
    // The lines are read through the layout's readers, which read a long
    // paragraph's kept lines too.
    const wm_LayoutManager::KeepingLines keep(text_layout());
    const QTextBlock block = doc->findBlock(from);
    if (!block.isValid() || !block.layout())
        return -1;
    const QRectF caret = caret_rect_at(from);
    if (caret.isNull())
        return -1;
    const double top = caret.top();
    const double bottom = top + caret.height();
    // Probe just past the line; zero-height (folded) blocks are skipped by
    // the hit-testing itself.
    double y = up ? top - 1 : bottom + 1;
    if (y < 0 || y > layout->documentSize().height())
        return -1;
    for (int step = 0; step < 64; ++step) {
        const int pos = layout->hitTest(QPointF(x, y), Qt::FuzzyHit);
        if (pos < 0)
            return -1;
        const QTextBlock hb = doc->findBlock(pos);
        if (!hb.isValid() || !hb.layout())
            return -1;
        const double hit_top = caret_rect_at(pos).top();
        // The hit must be on another line than the caret's own.
        if (up ? hit_top < top - 0.5 : hit_top > top + 0.5)
            return pos;
        y += up ? -4 : 4;
        if (y < 0 || y > layout->documentSize().height())
            return -1;
    }
    return -1;
}

void wm_TextView::finish_rendering()
{
    if (m_storage)
        m_storage->settle_for_input();
}

void wm_TextView::store_for_input(bool whole, wm_Range near)
{
    if (!m_storage || !m_storage->is_rendering())
        return;
    if (wm_StoredEndFollower::following(this)) {
        // The caret Ctrl+End left at the end of the part stored so far
        // stands for the sheet's end: the rest is stored, and the follower
        // takes the caret there, before the input reads or edits at it.
        m_storage->finish_rendering();
        return;
    }
    QTextCursor c = textCursor();
    const int anchor = c.anchor(), position = c.position();
    if (whole)
        m_storage->finish_rendering();
    else
        m_storage->store_for_edit(near.is_found() ? near
                                                  : wm_Range(std::min(anchor, position), std::abs(position - anchor)));
    if (textCursor().anchor() == anchor && textCursor().position() == position)
        return;
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void wm_TextView::keep_selection_off_the_stored_end()
{
    if (!m_storage || !m_storage->is_rendering())
        return;
    const QTextCursor c = textCursor();
    const int end = document()->characterCount() - 1;
    if (c.position() >= end || c.anchor() >= end)
        store_for_input(true);
}

void wm_TextView::inputMethodEvent(QInputMethodEvent *event)
{
    finish_rendering();
    QTextEdit::inputMethodEvent(event);
}

bool wm_TextView::composing() const
{
    return !textCursor().block().layout() || !textCursor().block().layout()->preeditAreaText().isEmpty();
}

QPointF wm_TextView::document_point(const QPointF &viewport_point) const
{
    const QScrollBar *h = horizontalScrollBar();
    const double x = isRightToLeft() ? h->maximum() - h->value() : h->value();
    return viewport_point + QPointF(x, verticalScrollBar()->value());
}

int wm_TextView::hit_place(const QPointF &viewport_point) const
{
    return document()->documentLayout()->hitTest(document_point(viewport_point), Qt::FuzzyHit);
}

bool wm_TextView::follows_left_button() const
{
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    return (flags & Qt::TextSelectableByMouse) && !(flags & Qt::LinksAccessibleByMouse) && !m_qt_owes_press;
}

bool wm_TextView::takes_press(const QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !follows_left_button())
        return false;
    if (!composing())
        return true;
    // A press in the text being composed is the input method's: Qt hands
    // it over before its walk. Elsewhere Qt's press first asks the method
    // to commit; one that will not is left to Qt.
    const QTextCursor c = textCursor();
    if (!c.block().layout())
        return false;
    const int in = hit_place(event->position()) - c.position();
    if (in >= 0 && in <= c.block().layout()->preeditAreaText().size())
        return false;
    QGuiApplication::inputMethod()->commit();
    return !composing();
}

QTextCursor wm_TextView::held(const QTextCursor &gesture) const
{
    // (A null cursor has no document to ask for.)
    return !gesture.isNull() && gesture.hasSelection() && gesture.document() == document() ? gesture : QTextCursor();
}

QTextCursor wm_TextView::words_extended_to(int at, double x) const
{
    const QTextCursor word = held(m_word);
    // Within the word double-clicked, the word stays selected.
    if (at >= word.selectionStart() && at <= word.selectionEnd())
        return word;
    // Elsewhere the selection reaches the start or the end of the word
    // under the mouse, whichever the mouse is nearer, and only while the
    // mouse is over that word on its line.
    QTextCursor probe = word;
    probe.setPosition(at, QTextCursor::KeepAnchor);
    if (!probe.movePosition(QTextCursor::StartOfWord))
        return {};
    const QTextBlock block = probe.block();
    if (!block.layout())
        return {};
    const int word_start = probe.position(), block_at = block.position();
    const QTextLine line = wm_text_line_at(*block.layout(), word_start - block_at);
    if (!line.isValid())
        return {};
    const double block_x = document()->documentLayout()->blockBoundingRect(block).left();
    const double start_x = line.cursorToX(word_start - block_at) + block_x;
    if (!probe.movePosition(QTextCursor::EndOfWord))
        return {};
    const int word_end = probe.position();
    const QTextLine end_line = wm_text_line_at(*block.layout(), word_end - block_at);
    if (!end_line.isValid() || end_line.textStart() != line.textStart() || word_end == word_start)
        return {};
    const double end_x = line.cursorToX(word_end - block_at) + block_x;
    if (x < start_x || x > end_x)
        return {};
    // The word double-clicked stays whole on either side.
    QTextCursor c = textCursor();
    c.setPosition(at < word.position() ? word.selectionEnd() : word.selectionStart());
    c.setPosition(x - start_x < end_x - x ? word_start : word_end, QTextCursor::KeepAnchor);
    return c;
}

QTextCursor wm_TextView::paragraphs_extended_to(int at) const
{
    const QTextCursor paragraph = held(m_paragraph);
    if (at >= paragraph.selectionStart() && at <= paragraph.selectionEnd())
        return paragraph;
    // Whole paragraphs from the one triple-clicked, its line break
    // included when the selection runs on below it.
    QTextCursor c = textCursor();
    if (at < paragraph.position()) {
        c.setPosition(paragraph.selectionEnd());
        c.setPosition(at, QTextCursor::KeepAnchor);
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    } else {
        c.setPosition(paragraph.selectionStart());
        c.setPosition(at, QTextCursor::KeepAnchor);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    }
    return c;
}

void wm_TextView::offer_primary_selection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (textCursor().hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

void wm_TextView::mousePressEvent(QMouseEvent *event)
{
    finish_rendering();
    m_might_drag = false;
    // Qt's control answers every left press by walking every paragraph
    // from the document's first for a list marker under the mouse (to
    // toggle a check box on release): our documents carry no such markers
    // (lists are drawn from the Markdown), and in a sheet of 5 M paragraphs
    // each click held the window for 0.9 s. So the view follows the left
    // button's gestures itself, as Qt's control would (a click, Shift, a
    // third click, a press on the selection), and Qt's control hears none
    // of them; live links and an input method's own clicks stay Qt's.
    if (takes_press(event)) {
        // The caret is placed through the layout's lines (see place_text_cursor()).
        const wm_LayoutManager::KeepingLines keep(text_layout());
        const QPointF at_point = document_point(event->position());
        m_press_at = at_point;
        m_own_press = true;
        QTextCursor c = textCursor();
        const bool third = m_since_double_click.isValid() &&
                           m_since_double_click.elapsed() < QApplication::doubleClickInterval() &&
                           (at_point - m_double_click_at).toPoint().manhattanLength() < QApplication::startDragDistance();
        if (third) {
            // The paragraph at the caret, with its line break.
            m_since_double_click.invalidate();
            c.movePosition(QTextCursor::StartOfBlock);
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            m_paragraph = c;
        } else {
            const int at = hit_place(event->position());
            if (at < 0) {
                event->ignore();
                return;
            }
            if (event->modifiers() == Qt::ShiftModifier) {
                if (held(m_paragraph).hasSelection())
                    c = paragraphs_extended_to(at);
                else if (held(m_word).hasSelection())
                    c = words_extended_to(at, at_point.x());
                else
                    c.setPosition(at, QTextCursor::KeepAnchor);
            } else if (c.hasSelection() && at >= c.selectionStart() && at <= c.selectionEnd() &&
                       document()->documentLayout()->hitTest(at_point, Qt::ExactHit) != -1) {
                // On the selection: a move past the drag distance drags it
                // away, a release places the caret.
                m_might_drag = true;
                event->accept();
                return;
            } else {
                c.setPosition(at);
                m_word = QTextCursor();
                m_paragraph = QTextCursor();
            }
        }
        if (!c.isNull())
            place_text_cursor(c);
        event->accept();
        return;
    }
    // A plain press Qt places the caret for clears what its gestures held,
    // except a third click (near its double click: it selects the line, to
    // extend by lines) and one on the selection (it may start a drag); one
    // with Shift extends by what they held; an input method's own click
    // changes nothing of it.
    const bool left = event->button() == Qt::LeftButton;
    const bool was_composing = composing();
    const int at = left ? hit_place(event->position()) : -1;
    const QTextCursor before = textCursor();
    QTextEdit::mousePressEvent(event);
    if (!left || !(textInteractionFlags() & Qt::TextSelectableByMouse) || at < 0 || (was_composing && composing()))
        return;
    m_qt_owes_press =
        event->modifiers() == Qt::ShiftModifier ||
        (event->position() - m_qt_double_click_at).manhattanLength() < QApplication::startDragDistance() ||
        (before.hasSelection() && at >= before.selectionStart() && at <= before.selectionEnd());
}

void wm_TextView::start_drag()
{
    m_own_press = false;
    // As Qt's control drags it: from the viewport, which Qt's drop takes
    // for the drag's own source (a move within the view removes the text
    // it moves there).
    auto *drag = new QDrag(viewport());
    drag->setMimeData(createMimeDataFromSelection());
    const Qt::DropAction action = (textInteractionFlags() & Qt::TextEditable)
                                      ? drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction)
                                      : drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (action == Qt::MoveAction && drag->target() != viewport()) {
        QTextCursor c = textCursor();
        c.removeSelectedText();
        setTextCursor(c);
    }
}

void wm_TextView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool ours = follows_left_button();
    if (ours && m_might_drag && event->button() == Qt::LeftButton) {
        // A click on the selection that dragged nothing places the caret.
        m_own_press = false;
        m_might_drag = false;
        const wm_LayoutManager::KeepingLines keep(text_layout());
        QTextCursor c = textCursor();
        const int at = hit_place(event->position());
        if (at >= 0)
            c.setPosition(at);
        c.clearSelection();
        place_text_cursor(c);
    }
    const bool offer = ours && m_own_press;
    m_own_press = false;
    {
        // Qt repaints its selection at a release, finding it from the
        // lines: kept lines stay (see place_text_cursor()).
        const wm_LayoutManager::KeepingLines keep(ours ? text_layout() : nullptr);
        QTextEdit::mouseReleaseEvent(event);
    }
    if (ours && caret_on_kept_line(textCursor().position()))
        viewport()->update();
    // What Qt does at the release of its own press: the selection made
    // becomes the desktop's primary selection.
    if (offer)
        offer_primary_selection();
}

void wm_TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    bool takes = event->button() == Qt::LeftButton && follows_left_button();
    if (takes && composing()) {
        // As Qt's double click: what the input method composes is
        // committed first.
        QGuiApplication::inputMethod()->commit();
        takes = !composing();
    }
    if (!takes) {
        if (event->button() == Qt::LeftButton && (textInteractionFlags() & Qt::TextSelectableByMouse)) {
            m_qt_owes_press = true;
            m_qt_double_click_at = event->position();
        }
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    // The word at the mouse, where its line holds text; the caret there
    // otherwise. Held to extend by words, and a third click near it
    // selects the paragraph.
    m_might_drag = false;
    QTextCursor c = textCursor();
    const int at = hit_place(event->position());
    if (at >= 0)
        c.setPosition(at);
    const QTextLayout *layout = c.block().layout();
    const QTextLine line = layout ? wm_text_line_at(*layout, c.position() - c.block().position()) : QTextLine();
    const bool selects = line.isValid() && line.textLength() > 0;
    if (selects)
        c.select(QTextCursor::WordUnderCursor);
    m_word = c;
    m_double_click_at = document_point(event->position());
    m_since_double_click.start();
    setTextCursor(c);
    if (selects)
        offer_primary_selection();
    event->accept();
}

void wm_TextView::select_keeping_scroll(const QTextCursor &c)
{
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    const int x = h->value(), y = v->value();
    const QTextCursor now = textCursor();
    if (now.anchor() == c.anchor() && now.position() == c.position())
        return;
    setTextCursor(c);
    h->setValue(x);
    v->setValue(y);
}

void wm_TextView::mouseMoveEvent(QMouseEvent *event)
{
    // With no button held, all Qt does with a move is look for a list
    // marker under the mouse (to show a hand over a check box), walking
    // every paragraph from the document's first: our documents carry no
    // such markers, and in a sheet of millions of paragraphs each move of
    // the mouse held the window for most of a second (5 M paragraphs: 0.9 s).
    // Qt still hears the move where it can use it: over links, and while
    // an input method composes (a click in its text goes to the method).
    if (event->buttons() == Qt::NoButton && !(textInteractionFlags() & Qt::LinksAccessibleByMouse) && !composing()) {
        event->accept();
        return;
    }
    const bool ours = (event->buttons() & Qt::LeftButton) && follows_left_button() && !composing();
    if (ours && m_might_drag) {
        if ((document_point(event->position()) - m_press_at).toPoint().manhattanLength() >
            QApplication::startDragDistance())
            start_drag();
        event->accept();
        return;
    }
    // Qt's control holds no gesture of its own here: its text edit scrolls
    // as the mouse leaves the view, and the selection follows here.
    QTextEdit::mouseMoveEvent(event);
    const bool by_paragraphs = held(m_paragraph).hasSelection(), by_words = held(m_word).hasSelection();
    if (!ours || !(m_own_press || by_paragraphs || by_words))
        return;
    // (Words are found by Qt's own rules, on its own lines.)
    const wm_LayoutManager::KeepingLines keep(by_words ? nullptr : text_layout());
    const int at = hit_place(event->position());
    if (at < 0)
        return;
    QTextCursor c = textCursor();
    if (by_paragraphs)
        c = paragraphs_extended_to(at);
    else if (by_words)
        c = words_extended_to(at, document_point(event->position()).x());
    else
        c.setPosition(at, QTextCursor::KeepAnchor);
    if (!c.isNull())
        select_keeping_scroll(c);
}

void wm_TextView::dropEvent(QDropEvent *event)
{
    finish_rendering();
    QTextEdit::dropEvent(event);
}

void wm_TextView::insertFromMimeData(const QMimeData *source)
{
    finish_rendering();
    QTextEdit::insertFromMimeData(source);
}

void wm_TextView::keyPressEvent(QKeyEvent *event)
{
    finish_rendering();
    const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    const auto mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (event == QKeySequence::InsertParagraphSeparator && !isReadOnly()) {
        // Qt 6.4 takes Return in an empty paragraph that has a block format
        // of its own (here every paragraph has one: margins, spacing) for a
        // request to reset that format, inserts no paragraph and leaves a
        // selection in place; the storage's re-render then puts the format
        // back, so the Return is lost. Return always breaks the paragraph.
        m_goal_x = -1;
        QTextCursor c = textCursor();
        c.insertBlock();
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    if (!vertical || mods != Qt::NoModifier) {
        m_goal_x = -1;
        if (move_on_kept_lines(event))
            return;
        // Keys that move the caret without reading lines, to or past a
        // paragraph's ends: Qt's cursor asks for the paragraphs it passes
        // all the same.
        const QTextCursor c = textCursor();
        const int in_block = c.position() - c.block().position();
        const bool past_edge = (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar)
                                   ? in_block == c.block().length() - 1
                               : (event == QKeySequence::MoveToPreviousChar ||
                                  event == QKeySequence::SelectPreviousChar)
                                   ? in_block == 0
                                   : false;
        if (past_edge || event == QKeySequence::MoveToStartOfDocument || event == QKeySequence::MoveToEndOfDocument ||
            event == QKeySequence::SelectStartOfDocument || event == QKeySequence::SelectEndOfDocument ||
            event == QKeySequence::MoveToStartOfBlock || event == QKeySequence::MoveToEndOfBlock ||
            event == QKeySequence::SelectStartOfBlock || event == QKeySequence::SelectEndOfBlock) {
            move_by_qt_keeping_lines(event);
            return;
        }
        QTextEdit::keyPressEvent(event);
        return;
    }
    const wm_LayoutManager::KeepingLines keep(text_layout());
    QTextCursor c = textCursor();
    // As Qt's cursorRect() gives it, on whole points.
    const QRect caret = caret_rect_at(c.position()).toRect();
    // The goal x holds only while the caret stays where Up/Down left it.
    if (m_goal_x < 0 || c.position() != m_goal_pos)
        m_goal_x = caret.left();
    const bool up = event->key() == Qt::Key_Up;
    int pos = position_vertically(c.position(), up, m_goal_x);
    if (pos < 0)
        pos = up ? 0 : document()->characterCount() - 1;
    c.setPosition(pos, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    place_text_cursor(c);
    m_goal_pos = c.position();
}
