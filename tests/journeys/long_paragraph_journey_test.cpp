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

TEST_F(Journey, TypeInTheMiddleOfALongParagraphUndoMoveAndClick)
{
    const QString guid = new_sheet();
    QString text;
    for (int i = 0; text.size() < 200000; ++i)
        text += QStringLiteral("harbour quiet walls river town morning squares white ");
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
