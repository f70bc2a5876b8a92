/*
 * A text view that holds its own storage and its own undo history. Typed characters, input method
 * commits, deletions and cuts become an attributed string and end in replace(), which edits the
 * storage, registers the inverse as an undo step, places the caret and emits text_changed. Undo
 * steps run through the same function, so they are announced like any other edit. A storage has to
 * be installed before editing: until then replace() refuses and the Markdown queries return null
 * strings.
 */
#include "textviews/wm_small_editor.h"

#include "editor/wm_editor.h"
#include "format/wm_layout_manager.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_storage_edit.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "format/wm_undo_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace {
constexpr int kUndoLevels = 1024;
// Typed text coalesces under one step name (any name not starting "UNDO_").
const QString kTypingName = QStringLiteral("typing");
} // namespace

wm_SmallEditor::wm_SmallEditor(QWidget *parent) : wm_TextView(parent)
{
    m_undo_mgr = new wm_UndoManager(this);
    m_undo_mgr->set_levels_of_undo(kUndoLevels);
    // The document's own undo is off: the view's manager is the one history.
    setUndoRedoEnabled(false);
    // The control's own rich text insertion stays off; incoming data goes to paste_mime through
    // insertFromMimeData.
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab has to reach keyPressEvent, which swallows it; otherwise the control would move the
    // focus.
    setTabChangesFocus(false);
}

wm_SmallEditor::~wm_SmallEditor()
{
    // The view lets go of the document before the storage that owns it goes.
    set_text_storage(nullptr);
}

void wm_SmallEditor::install_storage(std::unique_ptr<wm_TextStorage> storage)
{
    // The order matters: the assignment below destroys the previous storage, so the view must
    // already be showing the new one.
    set_text_storage(storage.get());
    m_storage = std::move(storage);
}

wm_Range wm_SmallEditor::selected_range() const
{
    // selectionStart is the lower end whichever way the user dragged, so the length is never
    // negative.
    const QTextCursor c = textCursor();
    return wm_Range(c.selectionStart(), c.selectionEnd() - c.selectionStart());
}

void wm_SmallEditor::set_selected_range_safely(wm_Range range)
{
    // Clamps to the text. With a length of 10, the range at 8 of length 5 becomes 8 to 10, while a
    // location of 12 or a range not found gives a caret at 10. The undo steps rely on this, as
    // their positions were recorded earlier.
    const qsizetype len = m_storage ? m_storage->length() : 0;
    const qsizetype loc = range.is_found() ? std::min(range.location, len) : len;
    const qsizetype n = range.is_found() && range.location <= len ? std::min(range.length, len - loc) : 0;
    QTextCursor c(document());
    c.setPosition(int(loc));
    c.setPosition(int(loc + n), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// ---------------------------------------------------------------- the funnel

bool wm_SmallEditor::replace(wm_Range range, const wm_AttributedString &text, const QString &undo_name)
{
    wm_TextStorage *s = m_storage.get();
    if (!s)
        return false;
    // A command is a step of its own, apart from the typing before it.
    const bool command = !undo_name.isEmpty() && !wm_UndoManager::is_typing_name(undo_name);
    // While an undo or redo runs, the grouping of steps is left to the manager.
    if (command && !m_undo_mgr->is_undoing() && !m_undo_mgr->is_redoing())
        m_undo_mgr->break_undo_coalescing();
    // The edit reports the range and text that would reverse it, and both feed the undo step
    // below.
    const wm_StorageEdit edit = wm_StorageEdit::replace(s, range, text);
    // The step may still be called after the view is gone, so it holds a guarded pointer, and its
    // range and text by value.
    QPointer<wm_SmallEditor> self(this);
    const wm_Range inverse_range = edit.inverse_range;
    const wm_PackedText inverse_text = edit.inverse_text;
    m_undo_mgr->register_undo([self, inverse_range, inverse_text] {
        if (!self)
            return;
        // Going through replace() again registers the opposite step in turn. The empty name marks
        // it as no command, so it breaks no coalescing.
        self->replace(inverse_range, inverse_text.unpacked(), QString());
        // The caret goes behind the restored text: an inverse at 5 with three characters leaves it
        // at 8.
        self->set_selected_range_safely(wm_Range(inverse_range.location + inverse_text.length(), 0));
    });
    // An undo or redo keeps the name its step already has; an unnamed edit counts as typing.
    if (!m_undo_mgr->is_undoing() && !m_undo_mgr->is_redoing())
        m_undo_mgr->set_action_name(undo_name.isEmpty() ? kTypingName : undo_name);
    // The caret after what was written, where the re-render left it.
    set_selected_range_safely(wm_Range(s->position_after_rendering(edit.range.location + text.length()), 0));
    viewport()->update();
    Q_EMIT text_changed();
    return true;
}

bool wm_SmallEditor::replace_markdown(wm_Range range, const QString &markdown, const QString &undo_name)
{
    if (!m_storage)
        return false;
    // The storage turns the Markdown into displayed text first, so range is in displayed
    // positions, not in Markdown source positions.
    return replace(range, m_storage->attributed_string_of_full_string(markdown), undo_name);
}

void wm_SmallEditor::break_undo_coalescing()
{
    m_undo_mgr->break_undo_coalescing();
}

QString wm_SmallEditor::markdown() const
{
    return m_storage ? m_storage->full_string() : QString();
}

QString wm_SmallEditor::markdown(wm_Range range) const
{
    // A range that reaches past the end gives a null string and is not cut to fit.
    if (!m_storage || !range.is_found() || range.end() > m_storage->length())
        return QString();
    return m_storage->full_string(range);
}

// ---------------------------------------------------------------- placeholder and height

void wm_SmallEditor::set_placeholder_text(const QString &text)
{
    m_placeholder_text = text;
    viewport()->update();
}

void wm_SmallEditor::set_placeholder_color(const QColor &color)
{
    m_placeholder_color = color;
    viewport()->update();
}

int wm_SmallEditor::should_height() const
{
    if (!m_storage)
        return 0;
    auto *layout = m_storage->layout_manager();
    // The whole text laid out: the layout estimates blocks not yet shown.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        layout->ensure_layout_for_position(b.position());
    // Rounded up so that a fractional last line is not cut off: 40.2 gives 41.
    const double h = layout->documentSize().height();
    return int(std::ceil(h));
}

QString wm_SmallEditor::get_current_para_type(qsizetype pos) const
{
    return m_storage ? m_storage->attribute_at_caret(WM_ATTR_TYPE, pos).toString() : QString();
}

QString wm_SmallEditor::get_current_para_id(qsizetype pos) const
{
    return m_storage ? m_storage->attribute_at_caret(WM_ATTR_PARA_ID, pos).toString() : QString();
}

// ---------------------------------------------------------------- keys and input

void wm_SmallEditor::delete_at_caret(bool back, bool word)
{
    wm_Range sel = selected_range();
    if (sel.length == 0) {
        // textCursor() returns a copy, so stretching it over the neighbouring character or word
        // leaves the visible selection alone. At the start or end of the text the move fails, the
        // range stays empty and nothing is replaced.
        QTextCursor c = textCursor();
        const auto op = back ? (word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter)
                             : (word ? QTextCursor::NextWord : QTextCursor::NextCharacter);
        c.movePosition(op, QTextCursor::KeepAnchor);
        sel = wm_Range(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    }
    if (sel.length > 0)
        replace(sel, wm_AttributedString(QString(), typing_attributes()));
}

void wm_SmallEditor::keyPressEvent(QKeyEvent *event)
{
    // A storage may still be rendering in slices; the key must act on the complete text.
    if (m_storage)
        m_storage->finish_rendering();
    // special_key comes first, and a true result ends the handling here.
    if (special_key(event))
        return;
    const auto matches = [event](QKeySequence::StandardKey k) { return event->matches(k); };
    if (matches(QKeySequence::Undo)) {
        edit_undo();
    } else if (matches(QKeySequence::Redo)) {
        edit_redo();
    } else if (matches(QKeySequence::Cut)) {
        edit_cut();
    } else if (matches(QKeySequence::Copy)) {
        edit_copy();
    } else if (matches(QKeySequence::Paste)) {
        edit_paste();
    } else if (matches(QKeySequence::SelectAll)) {
        edit_select_all();
    } else if (matches(QKeySequence::DeleteStartOfWord)) {
        // The word deletions are tested before the plain keys: Ctrl+Backspace also reports
        // Key_Backspace and would otherwise remove a single character.
        delete_at_caret(true, true);
    } else if (matches(QKeySequence::DeleteEndOfWord)) {
        delete_at_caret(false, true);
    } else if (event->key() == Qt::Key_Backspace) {
        delete_at_caret(true, false);
    } else if (matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        delete_at_caret(false, false);
    } else if (matches(QKeySequence::DeleteEndOfLine) || matches(QKeySequence::DeleteCompleteLine)) {
        // Not offered here: the text changes only through the view's commands.
    } else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Tab neither inserts nor leaves the view.
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        replace(selected_range(), wm_AttributedString(event->text(), typing_attributes()));
        ensureCursorVisible();
    } else {
        // Caret movement and selection: Qt's own (Ctrl+Home and Ctrl+End to
        // the ends of the text, with Shift selecting).
        wm_TextView::keyPressEvent(event);
    }
    viewport()->update();
}

void wm_SmallEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // A commit goes through the funnel; a preedit only shows (the control
    // lays it out without storing it).
    if (!event->commitString().isEmpty()) {
        const QString text = event->commitString();
        // The base class gets an event without the commit string, so it updates the preedit but
        // inserts nothing; replace() then writes the text exactly once, with an undo step.
        QInputMethodEvent rest(event->preeditString(), event->attributes());
        wm_TextView::inputMethodEvent(&rest);
        replace(selected_range(), wm_AttributedString(text, typing_attributes()));
        event->accept();
        return;
    }
    wm_TextView::inputMethodEvent(event);
}

// ---------------------------------------------------------------- clipboard

QMimeData *wm_SmallEditor::mime_for_selection()
{
    // Returns a new object the caller takes over, or null when nothing is selected. A single
    // selected character that carries an attachment is copied as that object, anything else as
    // Markdown, with the two code flags taken from the paragraph where the selection starts.
    const wm_Range sel = selected_range();
    if (sel.length == 0 || !m_storage)
        return nullptr;
    if (sel.length == 1) {
        const auto object = m_storage->attribute(WM_ATTR_ATTACHMENT, sel.location).value<wm_TextAttachmentPtr>();
        if (object)
            return wm_Editor::object_mime_data(object);
    }
    return wm_Editor::markdown_mime_data(markdown(sel),
                                         get_current_para_id(sel.location).endsWith(QLatin1String("codeblock")),
                                         get_current_para_type(sel.location) == QLatin1String("code"));
}

QMimeData *wm_SmallEditor::createMimeDataFromSelection() const
{
    // Drags carry what a copy would.
    return const_cast<wm_SmallEditor *>(this)->mime_for_selection();
}

bool wm_SmallEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasText() || source->hasHtml() || source->hasImage() || source->hasUrls() ||
                      source->hasFormat(wm_Editor::kOriginalMime));
}

void wm_SmallEditor::insertFromMimeData(const QMimeData *source)
{
    // Qt calls this for drops and for its own paste, so both take the same path as edit_paste.
    if (source)
        paste_mime(source);
}

bool wm_SmallEditor::can_paste_text()
{
    // A picture outranks text: a clipboard with both an image and its caption answers false.
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    if (!clip || clip->hasImage() || clip->hasFormat(QStringLiteral("image/png")) ||
        clip->hasFormat(QStringLiteral("image/tiff")))
        return false;
    return clip->hasText() || clip->hasHtml();
}

void wm_SmallEditor::edit_undo()
{
    // Closes the open typing step first, so text typed after the undo cannot join it.
    m_undo_mgr->break_undo_coalescing();
    if (m_undo_mgr->can_undo())
        m_undo_mgr->undo();
}

bool wm_SmallEditor::edit_can_undo() const
{
    return m_undo_mgr->can_undo();
}

bool wm_SmallEditor::edit_can_redo() const
{
    return m_undo_mgr->can_redo();
}

void wm_SmallEditor::edit_redo()
{
    if (m_undo_mgr->can_redo())
        m_undo_mgr->redo();
}

void wm_SmallEditor::edit_cut()
{
    const wm_Range sel = selected_range();
    if (sel.length == 0)
        return;
    // Copying comes before the replacement, which removes the selection the copy reads.
    edit_copy();
    replace(sel, wm_AttributedString(QString(), typing_attributes()), QStringLiteral("UNDO_CUT"));
    // Typing that follows the cut starts a step of its own.
    break_undo_coalescing();
}

void wm_SmallEditor::edit_copy()
{
    // Without a selection the clipboard keeps what it has.
    if (QMimeData *mime = mime_for_selection())
        QApplication::clipboard()->setMimeData(mime);
}

bool wm_SmallEditor::edit_can_paste() const
{
    // The clipboard may return null data, which canInsertFromMimeData answers with false.
    return canInsertFromMimeData(QApplication::clipboard()->mimeData());
}

void wm_SmallEditor::edit_paste()
{
    if (const QMimeData *clip = QApplication::clipboard()->mimeData())
        paste_mime(clip);
}

void wm_SmallEditor::edit_delete()
{
    // Unlike the Delete key, this does nothing without a selection, and it is a named step apart
    // from typing.
    const wm_Range sel = selected_range();
    if (sel.length > 0)
        replace(sel, wm_AttributedString(QString(), typing_attributes()), QStringLiteral("UNDO_DELETE"));
}

void wm_SmallEditor::edit_select_all()
{
    selectAll();
}

// ---------------------------------------------------------------- drawing

void wm_SmallEditor::paintEvent(QPaintEvent *event)
{
    wm_TextView::paintEvent(event);
    // The placeholder shows only over an empty storage, and only once both its text and a valid
    // colour are set.
    if (!m_storage || m_storage->length() > 0 || m_placeholder_text.isEmpty() || !m_placeholder_color.isValid())
        return;
    QPainter p(viewport());
    p.setPen(m_placeholder_color);
    p.setFont(font());
    const QSizeF inset = m_storage->layout_manager()->text_container_inset();
    const QFontMetricsF fm(font());
    // drawText takes the baseline, so the ascent is added to the top inset: an inset of 4 and an
    // ascent of 11 put it at 15.
    p.drawText(QPointF(inset.width() + 1, inset.height() + fm.ascent()), m_placeholder_text);
}
