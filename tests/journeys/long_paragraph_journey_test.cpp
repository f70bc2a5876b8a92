// Typing in the middle of a paragraph of hundreds of thousands of
// characters, taking it back from the Edit menu, moving up and down and
// clicking in it: the keys lay none of the paragraph out again, and the
// caret goes to the line below and back, and to the line clicked.

#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QKeySequence>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// Words in one line of some 200,000 characters, a paragraph once pasted.
QString long_line_of_words()
{
    QString text;
    while (text.size() < 200000)
        text += QStringLiteral("harbour quiet walls river town morning squares white ");
    return text;
}

} // namespace

TEST_F(Journey, TypeInTheMiddleOfALongParagraphUndoMoveAndClick)
{
    const QString guid = new_sheet();
    const QString text = long_line_of_words();
    ASSERT_TRUE(paste_and_wait_stored(text, 20000));
    wm_Editor *e = editor();
    wm_LayoutManager *layout = e->storage()->layout_manager();
    ASSERT_TRUE(wait_until([&] { return !layout->layout_steps_pending(); }));
    const qsizetype middle = text.size() / 2 / 54 * 54;
    e->place_caret(middle);
    settle();

    const qint64 layouts = layout->layout_count();
    type(QStringLiteral("new "));
    settle();
    EXPECT_EQ(layouts, layout->layout_count()) << "the keys laid the paragraph out again";
    EXPECT_TRUE(layout->lines_kept(e->document()->firstBlock()));
    EXPECT_EQ(middle + 4, e->selected_range().location);
    EXPECT_EQ(QString(text).insert(middle, QStringLiteral("new ")), editor_markdown());
    snapshot(QStringLiteral("long_paragraph_typed.png"));

    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    settle();
    EXPECT_EQ(text, editor_markdown());

    // Down and up again: the line below at the same x and back.
    const QRectF caret = e->platform_caret_rect();
    key(QKeySequence(Qt::Key_Down));
    settle();
    const QRectF below = e->platform_caret_rect();
    EXPECT_GT(below.top(), caret.top());
    EXPECT_NEAR(caret.left(), below.left(), 12);
    key(QKeySequence(Qt::Key_Up));
    settle();
    EXPECT_EQ(caret.top(), e->platform_caret_rect().top());

    // A click on the line below the caret's places the caret there.
    const QPoint at = (below.center() - QPointF(e->horizontalScrollBar()->value(), e->verticalScrollBar()->value()))
                          .toPoint();
    click(e->viewport(), at);
    settle();
    EXPECT_EQ(below.top(), e->platform_caret_rect().top());
    type(QStringLiteral("x"));
    settle();
    EXPECT_TRUE(layout->lines_kept(e->document()->firstBlock()));
    EXPECT_EQ(text.size() + 1, editor_markdown().size());
    EXPECT_TRUE(wait_stored(editor_markdown(), guid));
    snapshot(QStringLiteral("long_paragraph_clicked.png"));
}

// Typing in the middle of a long paragraph, then moving the caret there on
// the window as a user does: a click on a line above, the arrows, Home and
// End, Shift+Down selecting, and Edit > Undo taking the caret back to the
// key. Each lands where it should, and none gives up the lines the
// paragraph kept after the key (each such move laid the paragraph out down
// to the caret: half a second in the middle of a megabyte).
TEST_F(Journey, MoveTheCaretInALongParagraphJustTypedIn)
{
    new_sheet();
    const QString text = long_line_of_words();
    ASSERT_TRUE(paste_and_wait_stored(text, 20000));
    wm_Editor *e = editor();
    wm_LayoutManager *layout = e->storage()->layout_manager();
    ASSERT_TRUE(wait_until([&] { return !layout->layout_steps_pending(); }));
    // Typed among the words, not between two of them.
    const qsizetype middle = text.size() / 2 / 54 * 54 + 3;
    e->place_caret(middle);
    settle();
    type(QStringLiteral("new "));
    settle();
    ASSERT_TRUE(layout->lines_kept(e->document()->firstBlock()));
    const qint64 given_up = layout->kept_lines_given_up(), layouts = layout->layout_count();
    auto caret = [e] { return e->platform_caret_rect(); };

    // The caret's line to the middle of the view (a scroll), then a click
    // three lines up, at the caret's x: the caret goes there.
    e->verticalScrollBar()->setValue(int(caret().top()) - e->viewport()->height() / 2);
    settle();
    const QRectF typed_at = caret();
    const QPointF above = e->content_to_viewport(typed_at.center() - QPointF(0, 3 * typed_at.height()));
    click(e->viewport(), above.toPoint());
    settle();
    EXPECT_NEAR(typed_at.top() - 3 * typed_at.height(), caret().top(), 1);
    EXPECT_NEAR(typed_at.left(), caret().left(), 12);

    // Right and Left, End and Home on that line.
    const qsizetype clicked = e->selected_range().location;
    key(QKeySequence(Qt::Key_Right));
    settle();
    EXPECT_EQ(clicked + 1, e->selected_range().location);
    key(QKeySequence(Qt::Key_Left));
    settle();
    EXPECT_EQ(clicked, e->selected_range().location);
    key(QKeySequence(Qt::Key_End));
    settle();
    const qsizetype line_end = e->selected_range().location;
    EXPECT_GT(line_end, clicked);
    EXPECT_EQ(u' ', e->storage()->string().at(line_end)) << "End stops before the space the line ends with";
    key(QKeySequence(Qt::Key_Home));
    settle();
    EXPECT_LE(e->selected_range().location, clicked);
    EXPECT_EQ(caret().top(), typed_at.top() - 3 * typed_at.height());

    // Down and Up, Shift+Down selecting a line's worth.
    key(QKeySequence(Qt::Key_Down));
    settle();
    EXPECT_NEAR(typed_at.top() - 2 * typed_at.height(), caret().top(), 1);
    key(QKeySequence(Qt::Key_Up));
    settle();
    const qsizetype line_start = e->selected_range().location;
    key(QKeySequence(Qt::SHIFT | Qt::Key_Down));
    settle();
    EXPECT_EQ(line_start, e->selected_range().location);
    EXPECT_GT(e->selected_range().length, 40);
    snapshot(QStringLiteral("long_paragraph_selected.png"));

    // Edit > Undo takes the key back and the caret to it.
    choose({QStringLiteral("Edit"), QStringLiteral("Undo")});
    settle();
    EXPECT_EQ(text, editor_markdown());
    EXPECT_EQ(middle, e->selected_range().location);
    EXPECT_EQ(0, layout->kept_lines_given_up() - given_up) << "times the kept lines were given up";
    EXPECT_EQ(layouts, layout->layout_count()) << "the moves laid the paragraph out";
    snapshot(QStringLiteral("long_paragraph_undone.png"));
}
