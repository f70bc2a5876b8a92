// Opening a long sheet from the sheet list: it is stored in slices, and once
// the whole of it is in, the scroll bar spans all of it and Ctrl+End shows
// its end. (Ctrl+End once stopped dozens of paragraphs short of the end: the
// view scrolled by estimated heights, and the paragraphs it then painted
// were taller.)

#include "journey.h"

#include "editor/wm_editor.h"
#include "format/wm_layout_manager.h"
#include "format/wm_text_storage.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTextCursor>

TEST_F(Journey, OpenALongSheetAndReachItsEnd)
{
    const QString long_guid = new_sheet();
    const QString text = lumra_test::long_sheet_around(QStringLiteral("a line in the middle"), 3000, 3000);
    QApplication::clipboard()->setText(text);
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_stored(text, QString(), 10000));
    new_sheet();

    click_sheet(long_guid);
    ASSERT_TRUE(wait_until([&] { return shown_sheet() == long_guid; }));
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
