// wm_Editor: the key filter. Every key press passes here before anything
// else: it routes the keys of an open command popup, closes an open AI
// window, gives Space and the document-end keys their own meaning, records
// arrows and opening brackets for the selection rules and automatic
// closing, keeps the view still in typewriter mode and asks for the command
// popup on "/". What it does not consume becomes one of the editor's
// actions (Return, Backspace, Delete, Tab, typed text) or Qt's own caret
// movement.
#include "editor/wm_editor.h"

#include "editor/wm_insight_keys.h"
#include "format/wm_stored_end_follower.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_options.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace {

bool is_arrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

bool is_text_input(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const auto mods = event->modifiers();
    if (mods & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool is_modifier_key(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr;
}

// Keys that edit or move at the selection and nowhere far from it (an
// arrow, Home, End): a sheet still being stored needs only the paragraphs
// around the selection for them.
bool stays_near_selection(const QKeyEvent *event)
{
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return !command;
    default:
        break;
    }
    return is_text_input(event) || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
           event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste) ||
           event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord);
}

// The opening character an input method's text starts with, full-width
// forms included ("（" counts as "(" and so on).
QString opening_char_of(const QString &text)
{
    if (text.size() != 1)
        return QString();
    switch (text.at(0).unicode()) {
    case u'(':
    case u'\uFF08':
        return QStringLiteral("(");
    case u'{':
    case u'\u300C':
        return QStringLiteral("{");
    case u'[':
    case u'\u3010':
        return QStringLiteral("[");
    case u'"':
    case u'\u201C':
    case u'\u201D':
        return QStringLiteral("\"");
    case u'\'':
    case u'\u2018':
    case u'\u2019':
        return QStringLiteral("'");
    case u'<':
    case u'\u300A':
        return QStringLiteral("<");
    default:
        return QString();
    }
}

} // namespace

void wm_Editor::record_spec_char_from_text(const QString &text)
{
    const QString c = opening_char_of(text);
    if (!c.isEmpty())
        m_last_enter_spec_char = c;
}

bool wm_Editor::event(QEvent *event)
{
    // Keys the editor acts on are not shortcuts of the window's menus (nor
    // while they wait for a pasted text being read).
    if (event->type() == QEvent::ShortcutOverride && (m_editable || markdown_paste_pending())) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (is_text_input(k) || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete ||
            k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Tab ||
            k->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return wm_TextView::event(event);
}

bool wm_Editor::focusNextPrevChild(bool next)
{
    // Tab and Shift-Tab are the editor's own (list levels).
    if (m_editable || markdown_paste_pending())
        return false;
    return wm_TextView::focusNextPrevChild(next);
}

void wm_Editor::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // Escape stops the web pictures of a paste; the rest goes in.
    if (event->key() == Qt::Key_Escape && cancel_html_image_fetch())
        return;
    // Typed while a pasted text is read: it follows the text.
    if (!is_modifier_key(event->key()) && wait_for_markdown_paste(event))
        return;
    if (!m_editable)
        return;
    // A modifier pressed alone only changes what the next key means: it is
    // no key press for the filter (it closed an open command popup or AI
    // window, counted as typing, and placed the overlays again before every
    // shortcut and capital letter). Qt's text control ignores it as well.
    if (is_modifier_key(event->key())) {
        event->ignore();
        return;
    }
    // While the sheet is still being stored, the first key typed waited
    // for all of it (a quarter of a second at 1 MB); a key that stays near
    // the selection stores only what it reads, any other (Page Down,
    // Select All, Ctrl+End) the whole sheet.
    // Ctrl+End stores nothing: the caret goes to the end of the part stored
    // so far and follows the slices there (storing the rest at once held
    // the window for seconds in a sheet of millions of paragraphs).
    const bool local = stays_near_selection(event);
    const bool to_stored_end = event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier) &&
                               storage()->is_rendering();
    wm_TextStorage::LocalInput input(local ? storage() : nullptr);
    if (!to_stored_end)
        store_for_input(!local);
    key_down_stamp();
    const int key = event->key();
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const wm_Range sel = selected_range();

    if (key == Qt::Key_Space && mods == Qt::NoModifier && open_selected_attachment(false))
        return;
    if (route_key_to_command_popup(event))
        return;
    close_ai_window();

    m_last_enter_spec_char.clear();
    m_press_arrow_with_shift = 0;
    m_press_arrow = 0;
    // Typing after the caret was moved elsewhere is a step of its own, or
    // one Undo took the text typed at both places.
    if (is_arrow(key) || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown)
        break_undo_coalescing();
    const bool shift = mods & Qt::ShiftModifier;
    const bool command = mods & Qt::ControlModifier;
    if (is_arrow(key)) {
        if (key == Qt::Key_Right && sel.length == 0 && !shift) {
            const wm_Range nd = check_and_determine_not_determined_text(sel.location);
            if (nd.is_found()) {
                place_caret(nd.end());
                return;
            }
        }
        const qint64 code = key == Qt::Key_Right ? 1 : key == Qt::Key_Down ? 2 : key == Qt::Key_Left ? -1 : -2;
        if (shift && !command)
            m_press_arrow_with_shift = code;
        else
            m_press_arrow = code;
    } else if ((key == Qt::Key_End || key == Qt::Key_Home) && command) {
        const auto move = [this](QTextCursor::MoveOperation to, bool extend) {
            QTextCursor c = textCursor();
            c.movePosition(to, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            ++m_setting_selection;
            setTextCursor(c);
            --m_setting_selection;
            return c;
        };
        const QTextCursor c = move(key == Qt::Key_End ? QTextCursor::End : QTextCursor::Start, shift);
        // The caret goes past the hidden marker of a heading, item or quote
        // the sheet begins with, as every other move puts it: text typed or
        // pasted before the marker turned the heading into plain text.
        if (key == Qt::Key_Home && !shift)
            place_caret(c.position());
        m_last_selection = selected_range();
        // The view will end at the caret: the paragraphs it will show are
        // laid out first, and the scroll range follows at once. With the
        // estimated heights of a sheet just opened the view stopped dozens
        // of paragraphs short of the end once they were painted.
        const auto show_end = [this] {
            lay_out_view_ending_at_caret();
            sync_scroll_range();
            ensureCursorVisible();
        };
        if (to_stored_end)
            wm_StoredEndFollower::follow(this, storage(), [this, move, shift] {
                move(QTextCursor::End, shift);
                m_last_selection = selected_range();
            }, show_end);
        else if (key == Qt::Key_End)
            show_end();
        else
            ensureCursorVisible();
        // The start of the sheet shows the sheet's top, its margin above the
        // first line too: only making the caret visible left that line
        // under the view's top edge.
        if (key == Qt::Key_Home)
            set_scroll_y(0);
        return;
    } else if (key == Qt::Key_Tab && (mods & Qt::AltModifier)) {
        return;
    } else {
        record_spec_char_from_text(event->text());
    }

    const bool typewriter = wm_Options::shared_options()->typewriter_mode();
    if (typewriter && ((key == Qt::Key_Down && is_caret_at_last_line()) || (key == Qt::Key_Up && is_caret_at_first_line())))
        return;
    const qint64 passes = m_overlay_passes;
    if (typewriter)
        hold_scroll(true);
    // One key, one undo step (typing steps then coalesce).
    m_undo_mgr->begin_undo_grouping();
    interpret_key(event);
    m_undo_mgr->end_undo_grouping();
    if (typewriter)
        hold_scroll(false);
    check_caret_y();

    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || is_arrow(key))
        return;
    if (wm_Options::shared_options()->show_insight() && event->text() == QLatin1String("/") &&
        (mods & ~Qt::ShiftModifier) == Qt::NoModifier && !shift) {
        if (is_full_in_ai_confirm()) {
            refresh_editor();
        } else if (auto *d = action_delegate()) {
            ask_for_command_popup(d);
        }
        return;
    }
    // The edit's own pipeline already rebuilt the overlays.
    if (m_overlay_passes == passes)
        refresh_editor();
}

void wm_Editor::ask_for_command_popup(wm_EditorDelegate *d)
{
    const QRectF caret = caret_rect_for(platform_caret_rect());
    const QPointF local = content_to_viewport(QPointF(caret.left() - 25, caret.bottom()));
    const QPointF screen = viewport()->mapToGlobal(local);
    const qsizetype c = selected_range().location;
    // Before the caret only headings and empty lines.
    bool at_empty = true;
    for_each_paragraph(0, c, [&](const QString &id, wm_Range r) {
        if (r.location >= c)
            return false;
        const qsizetype shown = std::min(r.end(), c) - r.location;
        if (!id.endsWith(QLatin1String("heading")) && shown > 1 && r.end() <= c) {
            at_empty = false;
            return false;
        }
        return true;
    });
    // The text's trimmed length, read from both ends only.
    const QTextDocument *doc = document();
    const qsizetype len = doc->characterCount() - 1;
    qsizetype first = 0, last = len - 1;
    while (first < len && doc->characterAt(int(first)).isSpace())
        ++first;
    while (last >= first && doc->characterAt(int(last)).isSpace())
        --last;
    const qsizetype trimmed = std::max<qsizetype>(0, last - first + 1);
    d->editor_should_insight(screen, at_empty, trimmed < 2, trimmed >= 500);
}

void wm_Editor::interpret_key(QKeyEvent *event)
{
    // The menu's shortcuts take these keys first in a window with the menu
    // bar; the same commands serve where no menu item does.
    if (event->matches(QKeySequence::Undo)) {
        edit_undo();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        edit_redo();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        edit_cut();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        edit_copy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        edit_paste();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        edit_select_all();
        return;
    }
    if (event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)) {
        // A word at a time: the word's range through the funnel, named as
        // the one-character deletions are.
        const bool backward = event->matches(QKeySequence::DeleteStartOfWord);
        QTextCursor c = textCursor();
        if (!c.hasSelection())
            c.movePosition(backward ? QTextCursor::PreviousWord : QTextCursor::NextWord, QTextCursor::KeepAnchor);
        const wm_Range word(c.selectionStart(), c.selectionEnd() - c.selectionStart());
        if (word.length > 0 && user_edit(word, QString())) {
            set_undo_action_name(QStringLiteral("%1%2")
                                     .arg(backward ? QLatin1String("UNDO_DELETEBACKWARD_") : QLatin1String("UNDO_DELETEFORWARD_"))
                                     .arg(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 0, 'f', 6));
            break_undo_coalescing();
        }
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insert_newline();
        return;
    case Qt::Key_Backspace:
        delete_backward();
        return;
    case Qt::Key_Delete:
        delete_forward();
        return;
    case Qt::Key_Tab:
        insert_tab();
        return;
    case Qt::Key_Backtab:
        insert_backtab();
        return;
    default:
        break;
    }
    if (is_text_input(event)) {
        insert_text(event->text());
        correct_finished_word(event->text());
        return;
    }
    handle_navigation_key(event);
}

void wm_Editor::handle_navigation_key(QKeyEvent *event)
{
    // Qt's control moves the caret; the selection signal runs the filter.
    wm_TextView::keyPressEvent(event);
}

// ---------------------------------------------------------------- the window registry

void wm_Editor::key_down_stamp()
{
    wm_NaviMgr::shared_mgr()->editor_keydown();
}

bool wm_Editor::route_key_to_command_popup(QKeyEvent *event)
{
    QObject *vc = wm_NaviMgr::shared_mgr()->cur_insight_vc<QObject>();
    if (!vc)
        return false;
    if (auto *keys = dynamic_cast<wm_InsightKeys *>(vc)) {
        switch (event->key()) {
        case Qt::Key_Right:
            keys->key_right();
            return true;
        case Qt::Key_Left:
            keys->key_left();
            return true;
        case Qt::Key_Down:
            keys->key_down();
            return true;
        case Qt::Key_Up:
            keys->key_up();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            keys->key_confirm();
            return true;
        case Qt::Key_Escape:
            keys->key_cancel();
            return true;
        case Qt::Key_Home:
            keys->key_home();
            return true;
        case Qt::Key_End:
            keys->key_end();
            return true;
        default:
            break;
        }
    }
    // Any other key closes the popup and goes on.
    if (QWidget *w = wm_NaviMgr::window_of(vc))
        w->close();
    return false;
}

void wm_Editor::close_ai_window()
{
    if (QObject *vc = wm_NaviMgr::shared_mgr()->cur_ai_vc<QObject>())
        if (QWidget *w = wm_NaviMgr::window_of(vc))
            w->close();
}
