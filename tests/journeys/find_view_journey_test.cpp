// The find bar on a long sheet: the match it found stays in view when the
// bar closes.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextCursor>

// Escape closed the bar and left the view some 150 paragraphs past the
// match, the caret still on it.
TEST_F(Journey, CloseTheFindBarAndTheMatchStaysInView)
{
    new_sheet();
    const QString text = lumra_test::long_sheet_around(QStringLiteral("the needle lies here"), 2500, 400);
    ASSERT_TRUE(paste_and_wait_stored(text, 10000));

    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_TRUE(bar && wait_until([&] { return focus_widget() == bar->find_field(); }));
    type("needle");
    wm_Editor *e = editor();
    const qsizetype match = text.indexOf("needle");
    ASSERT_EQ(wm_Range(match, 6), e->selected_range());
    QTextCursor at(e->document());
    at.setPosition(int(match));
    ASSERT_TRUE(e->viewport()->rect().contains(e->cursorRect(at))) << "the find did not show the match";
    snapshot(QStringLiteral("find_long_open.png"));

    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([&] { return !bar->isVisible() && e->hasFocus(); }));
    // What the closing set off later: the margins follow the new height.
    ASSERT_TRUE(wait_until([&] { return !e->margins_pending(); }));
    settle();
    EXPECT_EQ(wm_Range(match, 6), e->selected_range());
    EXPECT_TRUE(e->viewport()->rect().contains(e->cursorRect(at)))
        << "the match is drawn at y " << e->cursorRect(at).y() << " of a view " << e->viewport()->height() << " high";
    snapshot(QStringLiteral("find_long_closed.png"));
}
