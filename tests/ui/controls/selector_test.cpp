/*
 * Drives a drop-down selector and a popover through public calls, menu actions and simulated
 * input, then compares what their delegates and signals report. The selector tests share a fixture
 * that attaches a recording delegate first, so a pick from the menu and a step to the next item
 * both end up as indices in one list. The popover tests build their own windows, and those that
 * depend on placement or click delivery wait for exposure before they act.
 */
#include "controls_test_support.h"
#include "ui/controls/wm_popover.h"
#include "ui/controls/wm_selector.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace controls_test;

namespace {

// Keeps the reported indices in order, so a test sees a missing report as well as a repeated one.
struct SelectSpy : wm_SelectorDelegate
{
    QList<qint64> picked;
    void selector(wm_Selector *, qint64 index) override { picked.append(index); }
};

struct Fixture : ::testing::Test
{
    void SetUp() override
    {
        sel.set_action_delegate(&spy);
        sel.theme_changed();
    }
    wm_Selector sel;
    SelectSpy spy;
};

using Selector = Fixture;

} // namespace

TEST_F(Selector, MenuChecksTheSelectionAndAPickIsReported)
{
    // A "-" entry becomes a separator but still takes up an index, which is why Gamma is 2 and not
    // 1.
    sel.set_items({"Alpha", "-", "Gamma"}, 2);
    EXPECT_EQ(sel.title(), QStringLiteral("Gamma"));
    const QList<QAction *> acts = sel.menu()->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_EQ(acts[0]->text(), QStringLiteral("Alpha"));
    EXPECT_TRUE(acts[1]->isSeparator());
    EXPECT_EQ(acts[2]->isChecked(), true);
    EXPECT_EQ(acts[0]->isChecked(), false);
    // Setting items and the selection never reaches the delegate.
    sel.update_sel_item(0);
    EXPECT_TRUE(spy.picked.isEmpty());

    // Triggering the action takes the path of a user's pick: the delegate hears of it, unlike
    // after update_sel_item().
    sel.menu()->actions()[2]->trigger();
    EXPECT_EQ(spy.picked, QList<qint64>({2}));
    EXPECT_EQ(sel.cur_item(), 2);
    // Runs pending deleteLater() calls, so actions waiting to be deleted are gone before the
    // count; three must remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sel.menu()->actions().size(), 3);
}

TEST_F(Selector, StepThroughWrapsAndSkipsSeparators)
{
    struct Case
    {
        QStringList items;
        qint64 from;
        qint64 to;
    };
    // From 0 in a, -, c the step passes the separator at 1 and lands on 2. In a, -, - it passes
    // both separators, wraps and comes back to 0.
    const QList<Case> cases = {
        {{"a", "b", "c"}, 2, 0},
        {{"a", "b", "c"}, 0, 1},
        {{"a", "-", "c"}, 0, 2},
        {{"a", "-", "-"}, 0, 0},
        {{"-", "b"}, 1, 1},
        {{"a", "b"}, 7, 0}, // an index outside the list starts over
    };
    for (const Case &c : cases) {
        spy.picked.clear();
        sel.set_items(c.items, c.from);
        sel.toggle_next();
        EXPECT_EQ(sel.cur_item(), c.to) << c.items.join(',').toStdString() << " from " << c.from;
        // A step that ends where it began is reported too: "-", "b" from 1 gives a pick of 1.
        EXPECT_EQ(spy.picked, QList<qint64>({c.to}));
    }
    // An empty list has nothing to step to.
    spy.picked.clear();
    sel.set_items({}, 0);
    sel.toggle_next();
    EXPECT_TRUE(spy.picked.isEmpty());
}

TEST_F(Selector, DisabledGreysTitleAndOpensNoMenu)
{
    QSignalSpy opened(&sel, &wm_Selector::menu_will_open);
    sel.set_items({"One", "Two"}, 1);
    sel.set_enabled(false);
    EXPECT_EQ(sel.title_color(), wm_Colors::shared_color()->gray_text());
    // The same point opens the menu further down, so the disabled state alone accounts for the
    // missing signal.
    QTest::mouseClick(&sel, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(opened.count(), 0);

    sel.set_enabled(true);
    EXPECT_EQ(sel.title_color(), wm_Colors::shared_color()->editor_text());
    // A double click opens the menu once, 5 points below the box.
    QTest::mouseClick(&sel, Qt::LeftButton, {}, {5, 5});
    QTest::mouseDClick(&sel, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toPoint(), sel.mapToGlobal(QPoint(0, sel.height() + 5)));
    // An open popup holds on to mouse input, so it is closed before the test ends.
    sel.menu()->close();
}

TEST_F(Selector, SizesToItsTitleAndKeepsTheTitleOffTheArrow)
{
    sel.set_items({"Medium"}, 0);
    const QSize s = sel.get_auto_size();
    // set_items() alone has already resized the control; nothing here calls resize() before this
    // check.
    EXPECT_EQ(sel.size(), s);
    // 10 left of the title, 20 + arrow + 5 right of it, 5 above and below.
    EXPECT_EQ(s.width(), static_cast<int>(std::ceil(sel.title_rect().width() + 46)));
    EXPECT_EQ(sel.arrow_rect().right() + 1, sel.width() - 10);
    // Makes the box narrower than its automatic size may need, then lays it out again. The 1e-9
    // below only absorbs floating-point rounding.
    sel.resize(60, sel.height());
    sel.place_controls();
    EXPECT_LE(sel.title_rect().right(), sel.arrow_rect().left() - 5 + 1e-9);
}

// The flag is true just while Escape is closing the popover. It is read inside the delegate call
// because afterwards it is false in both runs.
TEST(Popover, CancelledOnlyWhileEscapeCloses)
{
    struct Spy : wm_PopoverDelegate
    {
        QList<bool> seen;
        bool popover_should_close(wm_Popover *p) override
        {
            seen.append(p->cancelled());
            return true;
        }
    } spy;
    for (bool by_escape : {true, false}) {
        spy.seen.clear();
        wm_Popover pop;
        pop.set_action_delegate(&spy);
        pop.set_content_view(new QWidget);
        pop.show();
        if (by_escape)
            QTest::keyClick(&pop, Qt::Key_Escape);
        else
            pop.perform_close();
        // One entry also means that the delegate was asked once per close.
        EXPECT_EQ(spy.seen, QList<bool>({by_escape}));
        EXPECT_FALSE(pop.cancelled());
        EXPECT_FALSE(pop.isVisible());
    }
}

// The click outside that closes a popover is the user's click too, except on
// the spot the popover was shown at: there it only closes it (a button that
// toggles the popover would open it again at once).
TEST(Popover, TheClosingClickReachesWhatWasClickedButTheSpotItWasShownAt)
{
    enum Target { Other, Toggle, Inside };
    struct Case
    {
        Target clicked;
        int toggle_clicks, other_clicks, inside_clicks;
        bool open_after;
    };
    // The three runs differ in where the click lands: Other closes the popover and counts the
    // click, Toggle closes it and swallows the click, Inside counts the click and leaves it open.
    for (const Case &c : {Case{Other, 0, 1, 0, false}, Case{Toggle, 0, 0, 0, false}, Case{Inside, 0, 0, 1, true}}) {
        SCOPED_TRACE(int(c.clicked));
        QWidget window;
        window.resize(400, 300);
        auto *toggle = new QPushButton(QStringLiteral("Toggle"), &window);
        toggle->setGeometry(10, 10, 80, 30);
        auto *other = new QPushButton(QStringLiteral("Other"), &window);
        other->setGeometry(10, 250, 80, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *pop = new wm_Popover(&window);
        auto *inside = new QPushButton(QStringLiteral("Inside"));
        inside->setFixedSize(120, 40);
        pop->set_content_view(inside);
        // The button is a direct child of the window, so its geometry is already in the window's
        // coordinates.
        pop->show_relative_to(toggle->geometry(), &window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pop));
        QSignalSpy toggle_spy(toggle, &QPushButton::clicked), other_spy(other, &QPushButton::clicked),
            inside_spy(inside, &QPushButton::clicked);

        // Through the window, as the platform delivers a click.
        QWidget *target = c.clicked == Other ? other : c.clicked == Toggle ? toggle : inside;
        // Clicking the QWindow sends the event through Qt's window system layer, where popups are
        // handled; clicking the widget would bypass that. The toggle's centre (39, 14) maps to
        // (49, 24) in its window.
        QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          target->mapTo(target->window(), target->rect().center()));

        EXPECT_EQ(c.toggle_clicks, toggle_spy.count());
        EXPECT_EQ(c.other_clicks, other_spy.count());
        EXPECT_EQ(c.inside_clicks, inside_spy.count());
        EXPECT_EQ(c.open_after, pop->isVisible());
        // Needed for the Inside run, where the popover is still open.
        pop->close();
    }
}

// A popover for a spot near the window's edge was pulled inside the window
// but flush with its edge (the mind map's topic editor read as part of the
// window's border): it keeps a margin there where the window has room.
TEST(Popover, NearTheWindowsEdgeItKeepsAMarginFromIt)
{
    struct Case
    {
        QRect spot;
        int content_width;
        const char *what;
    };
    // With a frame 400 wide, content of 120 leaves plenty of room, while 392 plus two margins of 8
    // makes 408 and cannot fit.
    for (const Case &c : {Case{{0, 10, 20, 20}, 120, "left edge"}, Case{{380, 10, 20, 20}, 120, "right edge"},
                          Case{{0, 10, 20, 20}, 392, "no room for margins"}}) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setGeometry(100, 100, 400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *pop = new wm_Popover(&window);
        auto *inside = new QWidget;
        inside->setFixedSize(c.content_width, 40);
        pop->set_content_view(inside);
        pop->show_relative_to(c.spot, &window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pop));
        const QRect room = window.frameGeometry(), shown = pop->frameGeometry();
        EXPECT_TRUE(room.contains(shown)) << shown.x() << "+" << shown.width();
        // 16 is the margin of 8 on both sides. Without that room only containment in the window is
        // required.
        if (shown.width() + 16 <= room.width()) {
            EXPECT_GE(shown.left() - room.left(), 8);
            EXPECT_GE(room.right() - shown.right(), 8);
        }
        pop->close();
    }
}
