#pragma once

#include <QTextEdit>

class wm_TextStorage;

// The base of the text views that show a text storage (the editor, the
// read-only view). Qt's text control moves the caret up and down block by
// block, which sends it sideways through the cells of a table laid out as a
// grid; here Up and Down move it by geometry instead: to the line above or
// below at the same x, through the layout's hit-testing, which knows grids,
// folded paragraphs and hidden syntax.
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
    void keyPressEvent(QKeyEvent *event) override;

private:
    wm_TextStorage *m_storage = nullptr;
    double m_goal_x = -1; // the x kept across successive Up/Down presses
    int m_goal_pos = -1;  // where the last Up/Down left the caret
};
