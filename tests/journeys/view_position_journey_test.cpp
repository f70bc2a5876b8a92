// Where the sheet's view stands after the keys and menus that move it or
// redraw it: Ctrl+Home shows the sheet's top, a new theme keeps the reader's
// place, and a found word is brought to where its lines around it show.

#include "journey.h"

#include "editor/wm_editor.h"
#include "editor/wm_find_bar.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Numbered lines, "line 1" to "line <count>", one paragraph each.
QString numbered_lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1 of a sheet long enough to scroll").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Ctrl+Home from the end only made the caret visible: the first line sat
// under the view's top edge, the sheet's top margin out of sight.
TEST_F(Journey, CtrlHomeShowsTheTopOfTheSheet)
{
    new_sheet();
    ASSERT_TRUE(paste_and_wait_stored(numbered_lines(120), 10000));
    wm_Editor *e = editor();
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    ASSERT_GT(e->verticalScrollBar()->value(), 0);
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    EXPECT_EQ(0, e->selected_range().location);
    EXPECT_EQ(e->verticalScrollBar()->minimum(), e->verticalScrollBar()->value());
    snapshot(QStringLiteral("ctrl_home.png"));
}

// A theme chosen from the View menu laid the sheet out anew and scrolled it
// away from where the user was reading.
TEST_F(Journey, ANewThemeKeepsTheSheetWhereItWas)
{
    new_sheet();
    ASSERT_TRUE(paste_and_wait_stored(numbered_lines(200), 10000));
    wm_Editor *e = editor();
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    QScrollBar *bar = e->verticalScrollBar();
    bar->setValue(bar->maximum() / 2); // the user scrolls to the middle
    settle();
    const auto top_line = [&] {
        return e->cursorForPosition(QPoint(0, e->viewport()->height() / 3)).block().text();
    };
    const QString reading = top_line();
    ASSERT_FALSE(reading.isEmpty());
    for (const char *theme : {"Dark", "Light"}) {
        choose({QStringLiteral("View"), QStringLiteral("Appearance"), QString::fromLatin1(theme)});
        settle();
        EXPECT_EQ(reading, top_line()) << theme;
    }
}

// Found below the view, a match was scrolled only as far as to show it: on
// the view's last line, with nothing after it in sight.
TEST_F(Journey, AFoundWordShowsWithTheLinesAroundIt)
{
    new_sheet();
    QString text = numbered_lines(150);
    text.replace(QStringLiteral("line 120 of"), QStringLiteral("line 120 needle of"));
    ASSERT_TRUE(paste_and_wait_stored(text, 10000));
    wm_Editor *e = editor();
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    auto *bar = main_window()->findChild<wm_FindBar *>();
    ASSERT_NE(nullptr, bar);
    key(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(wait_until([&] { return bar->isVisible() && focus_widget() == bar->find_field(); }));
    type("needle");
    ASSERT_EQ(QStringLiteral("needle"), e->textCursor().selectedText());
    const QRect match = e->cursorRect(e->textCursor());
    const int h = e->viewport()->height();
    EXPECT_GE(match.top(), h / 4) << "in a view " << h << " high";
    EXPECT_LE(match.bottom(), h * 3 / 4) << "in a view " << h << " high";
    snapshot(QStringLiteral("find_match_in_view.png"));
}
