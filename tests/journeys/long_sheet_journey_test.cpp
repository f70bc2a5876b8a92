// Opening a long sheet from the sheet list: it is stored in slices, and once
// the whole of it is in, the scroll bar spans all of it and Ctrl+End shows
// its end. (Ctrl+End once stopped dozens of paragraphs short of the end: the
// view scrolled by estimated heights, and the paragraphs it then painted
// were taller.) Typing at once, while the rest is still being stored, puts
// the keys where the caret stands and saves them with the whole sheet.

#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>

TEST_F(Journey, OpenALongSheetAndReachItsEnd)
{
    const QString long_guid = new_sheet();
    const QString text = lumra_test::long_sheet_around(QStringLiteral("a line in the middle"), 3000, 3000);
    ASSERT_TRUE(paste_and_wait_stored(text, 10000));
    new_sheet();

    click_sheet(long_guid);
    // Opening a long sheet on a test machine busy with other programs can
    // take longer than the usual wait; what is checked is what follows.
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == long_guid; }, 20000));
    wm_Editor *e = editor();
    wm_TextStorage *s = e->storage();
    ASSERT_TRUE(wait_until([&] { return !s->is_rendering(); }, 10000));
    QScrollBar *bar = e->verticalScrollBar();
    const auto spans_the_sheet = [&] {
        return bar->maximum() + e->viewport()->height() >= int(s->layout_manager()->documentSize().height()) - 1;
    };
    EXPECT_TRUE(wait_until(spans_the_sheet)) << "the scroll bar ends at " << bar->maximum() << " in a sheet "
                                             << s->layout_manager()->documentSize().height() << " high";

    click(e->viewport());
    ASSERT_TRUE(wait_until([&] { return e->hasFocus(); }));
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    settle();
    EXPECT_EQ(s->length(), e->selected_range().location);
    QTextCursor end(e->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(e->viewport()->rect().contains(e->cursorRect(end))) << "the end of the sheet is not in view";
    snapshot(QStringLiteral("long_sheet_end.png"));
}

TEST_F(Journey, TypeIntoALongSheetWhileItIsStillBeingStored)
{
    const QString text = lumra_test::long_sheet_around(QStringLiteral("a line in the middle"), 20000, 20000);
    const QString long_guid = open_long_sheet_afresh(text);
    ASSERT_FALSE(long_guid.isEmpty());
    wm_Editor *e = editor();
    wm_TextStorage *s = e->storage();
    EXPECT_TRUE(s->is_rendering()) << "the sheet was stored whole before the first key";
    click(e->viewport());
    ASSERT_TRUE(wait_until([&] { return e->hasFocus(); }));
    const qsizetype caret = e->selected_range().location;
    type(QStringLiteral("Hi "));
    EXPECT_TRUE(s->is_rendering()) << "the keys stored the whole sheet first";
    ASSERT_TRUE(wait_until([&] { return !s->is_rendering(); }, 10000));
    // The Markdown before the caret is what the sheet held before it.
    const QString before = s->full_string(wm_Range(0, caret));
    ASSERT_TRUE(text.startsWith(before));
    const QString expected = before + QStringLiteral("Hi ") + text.mid(before.size());
    EXPECT_TRUE(wait_stored(expected, long_guid, 10000)) << "caret at " << caret;
    snapshot(QStringLiteral("long_sheet_typed_while_stored.png"));
}

// Ctrl+End while the sheet is still being stored leaves the rest to the
// slices (it once stored all of it first, the window held for seconds in a
// sheet of millions of paragraphs): the caret and the view stay at the end
// as the rest comes in, and end at the sheet's end.
TEST_F(Journey, PressCtrlEndInALongSheetStillBeingStoredAndFollowItsEnd)
{
    ASSERT_FALSE(open_long_sheet_afresh(lumra_test::long_sheet_around(QStringLiteral("a line in the middle"), 20000,
                                                                       20000))
                     .isEmpty());
    wm_Editor *e = editor();
    wm_TextStorage *s = e->storage();
    click(e->viewport());
    ASSERT_TRUE(wait_until([&] { return e->hasFocus(); }));
    ASSERT_TRUE(s->is_rendering());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    EXPECT_TRUE(s->is_rendering()) << "Ctrl+End stored the whole sheet first";
    ASSERT_TRUE(wait_until([&] { return !s->is_rendering(); }, 20000));
    settle();
    EXPECT_EQ(s->length(), e->selected_range().location);
    QTextCursor end(e->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(e->viewport()->rect().contains(e->cursorRect(end))) << "the end of the sheet is not in view";
    snapshot(QStringLiteral("long_sheet_end_while_stored.png"));
}
