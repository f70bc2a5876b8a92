#pragma once

#include "format/wm_text_storage.h"

#include <QPointer>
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

private:
    void finish_rendering();
    // Whether an input method is composing at the caret.
    bool composing() const;
    // A press the view places the caret for itself, sparing Qt's walk of
    // every paragraph (see mousePressEvent).
    bool takes_press(const QMouseEvent *event) const;
    // The caret place nearest the viewport point (-1: none).
    int hit_place(const QPointF &viewport_point) const;
    // Moves the end of the selection to at, the anchor staying, without
    // scrolling to it (as Qt's drag: its timer scrolls).
    void extend_selection_to(int at);

    QPointer<wm_TextStorage> m_storage;
    double m_goal_x = -1; // the x kept across successive Up/Down presses
    int m_goal_pos = -1;  // where the last Up/Down left the caret
    // The left button is held since a press the view placed the caret for:
    // moves extend the selection here, as Qt extends its own press's.
    bool m_own_press = false;
    // Qt's control may hold the state of a gesture of its own that only
    // its press clears (a word or line selected by a double or triple
    // click, to extend by words or lines; a drag it may start): until
    // such a press, presses go to Qt.
    bool m_qt_owes_press = false;
    QPointF m_double_click_at{-1e9, -1e9};
};
