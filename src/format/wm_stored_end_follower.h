#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QTextEdit;
class wm_TextStorage;

// Keeps a view's caret, and the view, at the end of a sheet that is still
// being stored in slices, after Ctrl+End took them there. Storing the rest
// at once instead held the window for 26 seconds in a sheet of 5 M
// paragraphs (Qt's own block inserts: some microseconds a paragraph,
// whatever the piece size).
//
// As the layout reports the text's growth the caret goes to the new end and
// the view is scrolled after it; once the last slice is stored (by the
// slices, or at once for an input that reads the text) the caret goes to the
// end before anything reads it, and the view follows once more. Slices
// appended after the caret carry it along only now and then: the follower
// moves it itself. It lets go, and deletes itself, once the sheet is whole,
// once someone put the caret before the end it left it at (a click, a find),
// once the view scrolled away from where it left it, and once the view
// shows another text. A view holds one follower at most.
class wm_StoredEndFollower : public QObject
{
    Q_OBJECT
public:
    // caret_to_end moves the caret to the end of what is stored, as the
    // view's own moves do (the anchor kept where it is while a selection is
    // extended); show_caret lays out and scrolls the view so that the caret
    // shows.
    static void follow(QTextEdit *view, wm_TextStorage *storage, std::function<void()> caret_to_end,
                       std::function<void()> show_caret);
    // Whether a follower keeps view at its sheet's end.
    static bool following(const QTextEdit *view);

private:
    wm_StoredEndFollower(QTextEdit *view, wm_TextStorage *storage, std::function<void()> caret_to_end,
                         std::function<void()> show_caret);
    void stop();
    // Whether the caret is still where the follower left it, or past it.
    bool caret_still_ours() const;
    void grew();
    void show_end();

    QTextEdit *m_view;
    QPointer<wm_TextStorage> m_storage;
    std::function<void()> m_caret_to_end, m_show_caret;
    int m_caret_left = -1;  // the caret's place the last look left
    int m_scroll_left = -1; // the scroll value the last look left
    bool m_showing = false;
};
