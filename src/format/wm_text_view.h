#pragma once

#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

// The base of the text views that show a text storage (the editor, the
// read-only view). Qt's text control moves the caret up and down block by
// block, which sends it sideways through the cells of a table laid out as a
// grid; here Up and Down move it by geometry instead: to the line above or
// below at the same x, through the layout's hit-testing, which knows grids,
// folded paragraphs and hidden syntax.
//
// Return always breaks the paragraph at the caret (replacing a selection),
// also in an empty paragraph, where Qt would only reset its block format.
//
// A storage may still be storing its text in slices: every input that may
// edit or place the caret first has it finish, so no caret stands at the
// end of a part that a slice then appends to; an input a subclass opens as
// a wm_TextStorage::LocalInput stores only what it needs.
class wm_TextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit wm_TextView(QWidget *parent = nullptr);

    void set_text_storage(wm_TextStorage *storage);
    wm_TextStorage *text_storage() const { return m_storage; }

    // The position one line above (up) or below the caret's line at x, in
    // document coordinates; -1 when there is no such line.
    int position_vertically(int from, bool up, double x) const;
    // The caret's rectangle before position pos, as Qt's cursorRect()
    // places it (content coordinates, unrounded), read through the
    // layout's lines: a long paragraph that keeps its own lines has none
    // in its QTextLayout for Qt to read.
    QRectF caret_rect_at(int pos) const;
    // Whether the caret at pos stands on a line of a paragraph that keeps
    // its own lines (wm_LayoutManager::lines_kept()), one that can be
    // shaped alone: Qt's cursor code is then kept off that paragraph.
    bool caret_on_kept_line(int pos) const;

protected:
    // Stores what an input at the selection (or at near) needs: the whole
    // text, or, as the first step of a local input, what an edit there
    // reads; the selection is kept where it stood (an append would carry a
    // caret at the end of the part stored so far along).
    void store_for_input(bool whole, wm_Range near = wm_Range::none());
    // After an input that moved the selection while slices are still to
    // come: an end of it left at the end of the part stored so far would be
    // carried along by the next slice, so the rest is stored at once.
    void keep_selection_off_the_stored_end();
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Qt repaints the selection as the focus comes and goes, finding its
    // rectangle from the lines: kept lines stay (see place_text_cursor()).
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // setTextCursor(c) for a caret moved by the view. Where c's caret
    // stands on kept lines, Qt finds no lines there and would bring the
    // paragraph's top into view: the view keeps still while Qt takes the
    // cursor, then brings the caret into view as Qt does, from the
    // layout's lines. Build c under a wm_LayoutManager::KeepingLines
    // (of text_layout()): placing a QTextCursor asks for its paragraph.
    void place_text_cursor(const QTextCursor &c);
    // Scrolls the caret's rectangle (content coordinates, as
    // caret_rect_at() gives it) into view as QTextEdit brings its cursor
    // into view.
    void bring_into_view(const QRectF &caret);
    // The document's layout (null when it is not Lumra's): a
    // wm_LayoutManager::KeepingLines made of it holds it from giving up
    // kept lines while it lives.
    wm_LayoutManager *text_layout() const;

private:
    // A move key (Left, Right, Home, End, with Shift or not) taken on kept
    // lines: the caret goes where Qt's cursor would, found through the
    // layout's lines; false where it is left to Qt.
    bool move_on_kept_lines(QKeyEvent *event);
    // Qt moves the caret for a key that reads no lines (to a paragraph's
    // or the text's ends, past a paragraph's edge), kept from giving up
    // the lines of the paragraphs it passes.
    void move_by_qt_keeping_lines(QKeyEvent *event);
    void finish_rendering();
    // Whether an input method is composing at the caret.
    bool composing() const;
    // Whether the view takes the left press itself, sparing Qt's walk of
    // every paragraph (see mousePressEvent); it may ask the input method
    // to commit what it composes, as Qt's press does.
    bool takes_press(const QMouseEvent *event);
    // Whether the view, not Qt's control, follows the left button's
    // gestures: selectable text, no live links, no gesture of Qt's own
    // under way.
    bool follows_left_button() const;
    // The document point under the viewport point, as Qt's text edit maps
    // it for its control.
    QPointF document_point(const QPointF &viewport_point) const;
    // The caret place nearest the viewport point (-1: none).
    int hit_place(const QPointF &viewport_point) const;
    // The selection a press or a drag to at (x: the mouse's document x)
    // makes after a double click (by words) or a triple click (by
    // paragraphs), as Qt's control extends them; a null cursor where Qt's
    // rule leaves the selection as it is.
    QTextCursor words_extended_to(int at, double x) const;
    QTextCursor paragraphs_extended_to(int at) const;
    // The word or paragraph a double or triple click selected (a null
    // cursor when none is held, or it belongs to another document).
    QTextCursor held(const QTextCursor &gesture) const;
    // Sets the selection without scrolling to it (as Qt's drag: its timer
    // scrolls).
    void select_keeping_scroll(const QTextCursor &c);
    // The selection becomes the desktop's primary selection.
    void offer_primary_selection();
    // Drags the selection away (a copy; a move where the text is editable).
    void start_drag();

    QPointer<wm_TextStorage> m_storage;
    double m_goal_x = -1; // the x kept across successive Up/Down presses
    int m_goal_pos = -1;  // where the last Up/Down left the caret
    // The state of the left button's gestures, kept as Qt's control keeps
    // its own (which never hears them): the button is held since a press
    // the view took; that press fell on the selection, which a move past
    // the drag distance drags away (m_press_at: where, in document
    // coordinates); the word a double click selected and the paragraph a
    // triple click selected, which presses with Shift and drags extend by
    // words or paragraphs until a plain press places the caret; when and
    // where the last double click was, for the third click.
    bool m_own_press = false;
    bool m_might_drag = false;
    QPointF m_press_at;
    QTextCursor m_word;
    QTextCursor m_paragraph;
    QElapsedTimer m_since_double_click;
    QPointF m_double_click_at{-1e9, -1e9};
    // Qt's control was given a left press or double click (live links, an
    // input method that would not commit) and may hold a gesture of its
    // own that only its next plain press clears: until then, the left
    // button's inputs go to Qt. m_qt_double_click_at: where Qt's last
    // double click was (a third click near it is Qt's triple click).
    bool m_qt_owes_press = false;
    QPointF m_qt_double_click_at{-1e9, -1e9};
};
