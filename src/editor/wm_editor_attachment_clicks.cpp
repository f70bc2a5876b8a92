// wm_Editor: clicks on inline objects. A press on the rectangle an object
// is drawn in (not merely the nearest character) hands it to the object's
// cell, which selects it and, on a double click, opens its editor; a
// right-click selects it for the context menu; a double click in a table
// opens the table editor at the clicked cell.
#include "editor/wm_editor.h"

#include "format/wm_layout_manager.h"
#include "format/wm_text_attachment_cell.h"
#include "format/wm_text_storage.h"
#include "store/wm_options.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

QRectF wm_Editor::attachment_drawn_rect(qsizetype pos) const
{
    return storage()->attachment_drawn_rect(pos);
}

bool wm_Editor::attachment_at_point(const QPointF &view_point, QString *key, QRectF *frame, qsizetype *pos) const
{
    if (storage()->length() == 0)
        return false;
    const QPointF content = viewport_to_content(view_point);
    const int hit = document()->documentLayout()->hitTest(content, Qt::FuzzyHit);
    if (hit < 0)
        return false;
    // The nearest cursor position lies on either side of the object.
    for (const qsizetype p : {qsizetype(hit), qsizetype(hit) - 1}) {
        const QRectF drawn = attachment_drawn_rect(p);
        if (drawn.isEmpty() || !drawn.contains(content))
            continue;
        const auto object = storage()->attribute(WM_ATTR_ATTACHMENT, p).value<wm_TextAttachmentPtr>();
        if (key)
            *key = object->key();
        if (frame)
            *frame = drawn;
        if (pos)
            *pos = p;
        return true;
    }
    return false;
}

void wm_Editor::mousePressEvent(QMouseEvent *event)
{
    // A press places the caret where it lands: a sheet still being stored
    // stores only as far as there (and the paragraphs an edit there reads).
    wm_TextStorage::LocalInput input(storage());
    if (storage()->is_rendering())
        store_for_input(false, wm_Range(cursorForPosition(event->position().toPoint()).position(), 0));
    const auto off_the_end = qScopeGuard([this] { keep_selection_off_the_stored_end(); });
    m_table_press_at = -1;
    m_drag_object_at = -1;
    // A click moves the caret: typing there starts a new undo step.
    break_undo_coalescing();
    if (!m_selectable) {
        event->accept();
        return;
    }
    QString key;
    QRectF frame;
    qsizetype pos = -1;
    const bool on_object = attachment_at_point(event->position(), &key, &frame, &pos);
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the object under the pointer.
        if (on_object) {
            select_attachment(key, frame);
        } else {
            select_word_in_table_at(event->position());
            put_caret_on_address_at(event->position());
        }
        wm_TextView::mousePressEvent(event);
        // The press is the editor's (its menu follows): it goes no further up.
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && on_object) {
        // A third press right after a double click only selects.
        const bool third = m_last_double_click.isValid() &&
                           m_last_double_click.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
        m_last_double_click.invalidate();
        // An object inside the selection (a selected picture) may be dragged
        // away with it: the click it otherwise is comes with the release.
        if (!third && press_may_start_drag_of_object(event, pos, frame)) {
            event->accept();
            return;
        }
        click_object(pos, frame, third ? 3 : 1);
        event->accept();
        return;
    }
    // A press inside the selection may start dragging it.
    if (press_may_start_drag(event)) {
        event->accept();
        return;
    }
    // A press elsewhere drops the focused inline object.
    m_focused_attachment_frame = QRectF();
    storage()->layout_manager()->set_hide_color(false);
    if (event->button() == Qt::LeftButton) {
        // (Qt's cursor placed there asks for its paragraph: kept lines stay.)
        const wm_LayoutManager::KeepingLines keep(text_layout());
        const qsizetype at = cursorForPosition(event->position().toPoint()).position();
        if (is_in_table(at))
            m_table_press_at = at;
    }
    {
        const QScopedValueRollback pressing(m_handling_press, true);
        wm_TextView::mousePressEvent(event);
    }
    if (wm_Options::shared_options()->typewriter_mode())
        m_last_caret_y = get_caret_y();
}

void wm_Editor::click_object(qsizetype pos, const QRectF &frame, int click_count)
{
    const auto object = storage()->attribute(WM_ATTR_ATTACHMENT, pos).value<wm_TextAttachmentPtr>();
    if (object)
        wm_TextAttachmentCell::cell_for(*object).track_mouse(*object, frame, this, click_count);
}

void wm_Editor::select_word_in_table_at(const QPointF &view_point)
{
    if (caret_may_stand_in_table())
        return;
    QTextCursor c = cursorForPosition(view_point.toPoint());
    const qsizetype at = c.position();
    const wm_Range sel = selected_range();
    if (!is_in_table(at) || (at >= sel.location && at < sel.end()))
        return;
    const wm_Range cell = get_table_cell_full_range(at);
    c.select(QTextCursor::WordUnderCursor);
    wm_Range word(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    if (word.length == 0 || word.location < cell.location || word.end() > cell.end()) {
        // No word there: an empty cell's line break, else nothing.
        if (cell.length != 1)
            return;
        word = cell;
    }
    set_selected_range(text_view_will_change_selection(sel, word));
    text_view_did_change_selection();
}

void wm_Editor::put_caret_on_address_at(const QPointF &view_point)
{
    const qsizetype len = storage()->length();
    const QTextCursor c = cursorForPosition(view_point.toPoint());
    qsizetype at = c.position();
    const wm_Range sel = selected_range();
    if (len == 0 || (sel.length > 0 && at >= sel.location && at <= sel.end()))
        return;
    // The character under the pointer: the one before the nearest caret
    // place when the pointer is left of it.
    if (view_point.x() < cursorRect(c).left() && at > 0)
        --at;
    if (at >= len || char_at(at) == u'\n')
        return;
    wm_Range run;
    if (char_attribute(WM_ATTR_TYPE, at, &run).toString() != QLatin1String("url") || !run.is_found())
        return;
    set_selected_range(text_view_will_change_selection(sel, wm_Range(at, 0)));
    text_view_did_change_selection();
}

void wm_Editor::mouseDoubleClickEvent(QMouseEvent *event)
{
    storage()->finish_rendering();
    if (!m_selectable || event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QString key;
    QRectF frame;
    qsizetype pos = -1;
    if (attachment_at_point(event->position(), &key, &frame, &pos)) {
        m_last_double_click.start();
        click_object(pos, frame, 2);
        event->accept();
        return;
    }
    wm_TextTablePtr table;
    qint64 row = -1, col = -1;
    wm_Range para = wm_Range::none();
    if (get_table_by_pos(viewport_to_content(event->position()), &table, &row, &col, &para) && table) {
        if (auto *d = action_delegate()) {
            const wm_Range full = get_table_full_range(para.location);
            d->editor_edit_table(get_current_para_id(full.location), table->table_text(), full, row, col);
            event->accept();
            return;
        }
    }
    m_last_text_double_click.start();
    m_last_text_double_click_at = event->position();
    wm_TextView::mouseDoubleClickEvent(event);
    // Qt's word selection runs on over an inline object that touches the
    // word (a footnote right after it). The object is no part of the word:
    // Make Link or typing over the word would take it, and its text, away.
    const wm_Range sel = selected_range();
    qsizetype start = sel.location, end = sel.end();
    while (start < end && char_at(start) == QChar(0xFFFC))
        ++start;
    while (end > start && char_at(end - 1) == QChar(0xFFFC))
        --end;
    if (start < end && (start != sel.location || end != sel.end())) {
        set_selected_range(text_view_will_change_selection(sel, wm_Range(start, end - start)));
        text_view_did_change_selection();
    }
}
