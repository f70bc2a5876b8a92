#include "format/wm_text_view.h"

#include "format/wm_layout_manager.h"
#include "format/wm_text_line_at.h"
#include "format/wm_text_storage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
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
    const QTextBlock block = doc->findBlock(from);
    if (!block.isValid() || !block.layout())
        return -1;
    const QRectF br = layout->blockBoundingRect(block);
    const QTextLine line = wm_text_line_at(*block.layout(), from - block.position());
    if (!line.isValid())
        return -1;
    const double top = br.top() + line.y();
    const double bottom = top + line.height();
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
        const QRectF hr = layout->blockBoundingRect(hb);
        const QTextLine hl = wm_text_line_at(*hb.layout(), pos - hb.position());
        const double hit_top = hl.isValid() ? hr.top() + hl.y() : hr.top();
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

int wm_TextView::hit_place(const QPointF &viewport_point) const
{
    // As Qt's text edit maps a viewport point into the document.
    const QScrollBar *h = horizontalScrollBar();
    const double x = isRightToLeft() ? h->maximum() - h->value() : h->value();
    return document()->documentLayout()->hitTest(viewport_point + QPointF(x, verticalScrollBar()->value()),
                                                 Qt::FuzzyHit);
}

bool wm_TextView::takes_press(const QMouseEvent *event) const
{
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier) || m_qt_owes_press ||
        !(flags & Qt::TextSelectableByMouse) || (flags & Qt::LinksAccessibleByMouse) || composing())
        return false;
    // A press on the selection or at either end of it may start Qt's drag
    // of it.
    const QTextCursor c = textCursor();
    if (c.hasSelection()) {
        const int at = hit_place(event->position());
        if (at >= c.selectionStart() && at <= c.selectionEnd())
            return false;
    }
    return true;
}

void wm_TextView::mousePressEvent(QMouseEvent *event)
{
    finish_rendering();
    m_own_press = false;
    // Qt's control answers every left press by walking every paragraph
    // from the document's first for a list marker under the mouse (to
    // toggle a check box on release): our documents carry no such markers
    // (lists are drawn from the Markdown), and in a sheet of 5 M paragraphs
    // each click held the window for 0.9 s. A plain press is placed here as
    // Qt places it; every other (Shift, a third click, one that may start a
    // drag, links, an input method composing) goes to Qt.
    if (takes_press(event)) {
        const int at = hit_place(event->position());
        if (at < 0) {
            event->ignore();
            return;
        }
        QTextCursor c = textCursor();
        c.setPosition(at);
        setTextCursor(c);
        m_own_press = true;
        event->accept();
        return;
    }
    // A plain press Qt places the caret for clears what its gestures held,
    // except a third click (near the double click: it selects the line, to
    // extend by lines) and one on the selection (it may start a drag). A
    // press Shift extends with, or one Qt leaves alone, changes nothing of
    // it.
    const bool clears = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) &&
                        !composing();
    const int at = clears ? hit_place(event->position()) : -1;
    const QTextCursor before = textCursor();
    QTextEdit::mousePressEvent(event);
    if (at >= 0)
        m_qt_owes_press =
            (event->position() - m_double_click_at).manhattanLength() < QApplication::startDragDistance() ||
            (before.hasSelection() && at >= before.selectionStart() && at <= before.selectionEnd());
}

void wm_TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_own_press || event->button() != Qt::LeftButton) {
        QTextEdit::mouseReleaseEvent(event);
        return;
    }
    m_own_press = false;
    QTextEdit::mouseReleaseEvent(event);
    // What Qt does at the release of its own press: the selection made
    // becomes the desktop's primary selection.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (textCursor().hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

void wm_TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_own_press = false;
    if (event->button() == Qt::LeftButton) {
        m_qt_owes_press = true;
        m_double_click_at = event->position();
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void wm_TextView::extend_selection_to(int at)
{
    QScrollBar *h = horizontalScrollBar(), *v = verticalScrollBar();
    const int x = h->value(), y = v->value();
    QTextCursor c = textCursor();
    if (c.position() == at)
        return;
    c.setPosition(at, QTextCursor::KeepAnchor);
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
    QTextEdit::mouseMoveEvent(event);
    // After a press placed here Qt's control holds no press of its own: it
    // scrolls as the mouse leaves the view, and the selection follows here.
    if (m_own_press && (event->buttons() & Qt::LeftButton)) {
        const int at = hit_place(event->position());
        if (at >= 0)
            extend_selection_to(at);
    }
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
        QTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor c = textCursor();
    const QRectF caret = cursorRect(c).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The goal x holds only while the caret stays where Up/Down left it.
    if (m_goal_x < 0 || c.position() != m_goal_pos)
        m_goal_x = caret.left();
    const bool up = event->key() == Qt::Key_Up;
    int pos = position_vertically(c.position(), up, m_goal_x);
    if (pos < 0)
        pos = up ? 0 : document()->characterCount() - 1;
    c.setPosition(pos, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
    m_goal_pos = c.position();
    ensureCursorVisible();
}
