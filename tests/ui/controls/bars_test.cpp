/*
 * Checks two bars that slide in and out at the top of a host widget: one shows notices with an
 * optional button, the other reacts to the pointer. A recording delegate stands in for the host,
 * so the tests can compare what was reported and in which order. Pointer events are sent by hand
 * while the real cursor is parked far away, since its position would otherwise influence the bars.
 * Slides and delays run on the event loop, so their results are waited for, while state that must
 * change at once is checked straight after the call.
 */
#include "controls_test_support.h"
#include "lumra_test.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_notification_bar.h"
#include "ui/controls/wm_title_bar.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls_test;
using namespace lumra_test;

namespace {

// Serves both bars as their delegate and only records, so a test can compare the full sequence of
// calls.
struct BarHost : wm_NotificationBarDelegate, wm_TitleBarDelegate
{
    // Keeps the optional as it came: a click on a button without a tag adds a nullopt entry, which
    // differs from no click at all.
    QList<std::optional<QString>> tags;
    QStringList heard;
    void notificationbar_button_click(const std::optional<QString> &tag) override { tags.append(tag); }
    void titlebar_mouse_entered() override { heard << "entered"; }
    void titlebar_mouse_exit() override { heard << "exit"; }
    void titlebar_will_disappear() override { heard << "disappear"; }
};

struct NoticeFixture : ::testing::Test
{
    NoticeFixture()
    {
        // The pointer far away, so the bars' pointer checks find it outside.
        QCursor::setPos(5000, 5000);
        host.resize(800, 400);
        bar = new wm_NotificationBar(&host);
        // Parked hidden just above the host's top edge, at minus its own height. Showing brings it
        // to y 0 and a finished hide takes it back to -30.
        bar->setGeometry(0, -30, 800, 30);
        bar->hide();
        bar->set_action_delegate(&delegate);
    }
    QWidget host;
    // Owned by host as its Qt parent, so the fixture doesn't delete it.
    wm_NotificationBar *bar;
    BarHost delegate;
};

using NotificationBar = NoticeFixture;

} // namespace

// The level's name is matched by case: "Warn" gets level 0 and the normal colours, just as the
// empty string does.
TEST_F(NotificationBar, LevelsPickTheirColours)
{
    wm_Colors *c = wm_Colors::shared_color();
    struct Case
    {
        QString level;
        qint64 expected;
        QColor bg, fg;
    };
    const QList<Case> cases = {
        {"error", 2, c->editor_notification_bar_error(), c->editor_notification_bar_error_text()},
        {"warn", 1, c->editor_notification_bar_warn(), c->editor_notification_bar_warn_text()},
        {"Warn", 0, c->editor_notification_bar_normal(), c->editor_notification_bar_normal_text()},
        {"", 0, c->editor_notification_bar_normal(), c->editor_notification_bar_normal_text()},
    };
    // One bar goes through all the cases, so each show() also has to replace the level and colours
    // left by the one before.
    for (const Case &k : cases) {
        bar->show("Saved", k.level, QStringLiteral("Open"), std::nullopt, 5);
        EXPECT_EQ(bar->level(), k.expected) << k.level.toStdString();
        EXPECT_EQ(bar->background_color(), k.bg) << k.level.toStdString();
        EXPECT_EQ(bar->msg_label()->text_color(), k.fg) << k.level.toStdString();
        EXPECT_EQ(bar->button()->border_color(), k.fg);
    }
    EXPECT_EQ(bar->y(), 0);
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(NotificationBar, ButtonReportsItsTagAndAShowWithoutTitleForgetsIt)
{
    // isVisible() is true only when the parents are visible too, so the button check and the
    // clicks need a shown host.
    host.show();
    bar->show("Too big", "error", QStringLiteral("Details"), std::nullopt, 5);
    ASSERT_TRUE(bar->button()->isVisible());
    QTest::mouseClick(bar->button(), Qt::LeftButton, {}, {4, 4});
    bar->show("Too big", "error", QStringLiteral("Details"), QStringLiteral("sheet_too_big"), 5);
    QTest::mouseClick(bar->button(), Qt::LeftButton, {}, {4, 4});
    EXPECT_EQ(delegate.tags, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("sheet_too_big")}));

    // The tag is passed without a title here, so it must be dropped along with the button. The
    // label is then centred alone: one 100 wide would start at (800 - 100) / 2 = 350.
    bar->show("Plain", "", std::nullopt, QStringLiteral("dropped"), 5);
    EXPECT_FALSE(bar->button()->isVisible());
    EXPECT_EQ(bar->button_tag(), std::nullopt);
    EXPECT_EQ(bar->msg_label()->x(), static_cast<int>(std::round((800 - bar->msg_label()->width()) / 2.0)));
}

TEST_F(NotificationBar, LabelAndButtonAreCentredTogether)
{
    bar->show("x", "warn", QStringLiteral("Go"), std::nullopt, 5);
    // Sizes set by hand make the result independent of fonts. Together the two are 260 wide, so
    // the label starts at (800 - 260) / 2 = 270 and the button follows at 470. Each is centred in
    // the height by itself: (30 - 16) / 2 = 7 and (30 - 22) / 2 = 4.
    bar->msg_label()->resize(200, 16);
    bar->button()->resize(60, 22);
    bar->place_controls();
    EXPECT_EQ(bar->msg_label()->geometry(), QRect(270, 7, 200, 16));
    EXPECT_EQ(bar->button()->geometry(), QRect(470, 4, 60, 22));
}

// A notice longer than the bar is wide goes on several lines, every word of
// it shown, and the bar grows to hold them (a single line was cut at both
// edges: "...oo many lines to paste here: ... Noth"); a narrower bar breaks
// it again.
TEST_F(NotificationBar, ALongNoticeIsShownWholeOnAsManyLinesAsItNeeds)
{
    const QString msg = QStringLiteral("This text holds too many lines to paste here: a sheet holds at most "
                                       "400,000 lines. Nothing was pasted, and the sheet is as it was.");
    struct Case
    {
        int width;
        std::optional<QString> button;
    };
    for (const Case &k : {Case{400, std::nullopt}, Case{300, QStringLiteral("Details")}, Case{250, std::nullopt}}) {
        // Back to the one-line height before each notice, so that the growth is tested afresh and
        // not inherited from the previous case.
        bar->resize(k.width, 30);
        bar->show(msg, "warn", k.button, std::nullopt, 5);
        const wm_Label *label = bar->msg_label();
        const QStringList lines = label->string().split(QLatin1Char('\n'));
        EXPECT_GT(lines.size(), 1) << k.width;
        // Joining with blanks gives the message back only if every break took the place of a
        // blank, with no word split, lost or repeated.
        EXPECT_EQ(lines.join(QLatin1Char(' ')), msg) << k.width;
        // Measured with the label's own font. The button shares the row, so its width counts
        // against what a line may take.
        const QFontMetricsF fm(label->font());
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line) + (k.button ? bar->button()->width() : 0), k.width) << line.toStdString();
        EXPECT_GE(label->x(), 0) << k.width;
        EXPECT_LE(label->x() + label->width() + (k.button ? bar->button()->width() : 0), k.width) << k.width;
        EXPECT_GE(label->y(), 0) << k.width;
        EXPECT_LE(label->y() + label->height(), bar->height()) << k.width;
    }
    // Narrower again while shown: broken anew for the new width.
    bar->resize(200, bar->height());
    bar->place_controls();
    EXPECT_LE(bar->msg_label()->x() + bar->msg_label()->width(), 200);
    // A short notice takes the bar's one-line height again.
    bar->resize(800, bar->height());
    bar->show("Saved", "warn", std::nullopt, std::nullopt, 5);
    EXPECT_EQ(bar->height(), 30);
    EXPECT_EQ(bar->msg_label()->string(), QStringLiteral("Saved"));
}

TEST_F(NotificationBar, HidesAfterItsDelayButNotUnderThePointer)
{
    bar->show("Quick", "", std::nullopt, std::nullopt, 0);
    bar->mouse_entered();
    EXPECT_EQ(bar->pending_hide_requests(), 0);
    // Proves that nothing happens, so the wait is expected to run out. With a delay of 0 the bar
    // would otherwise have begun to hide.
    EXPECT_FALSE(wait_until([&] { return bar->isHidden(); }, 700));

    bar->mouse_exited();
    // Leaving starts the hiding again; the limit has to cover both the delay and the slide.
    EXPECT_TRUE(wait_until([&] { return bar->isHidden(); }, 3000));
    EXPECT_EQ(bar->y(), -30);

    // A host asking early waits for the hide time.
    bar->show("Later", "", std::nullopt, std::nullopt, 60);
    bar->hide_me();
    EXPECT_FALSE(bar->sliding_out());
    EXPECT_EQ(bar->y(), 0);
}

TEST_F(NotificationBar, NewNoticeDuringSlideOutStaysShown)
{
    bar->show("First", "", std::nullopt, std::nullopt, 0);
    // Asserted, because without a slide under way the rest would prove nothing.
    ASSERT_TRUE(wait_until([&] { return bar->sliding_out(); }, 2000));
    // This delay outlasts the wait below, so if the bar hid or moved there, the first notice's
    // slide would be the cause.
    bar->show("Second", "warn", std::nullopt, std::nullopt, 30);
    EXPECT_FALSE(bar->sliding_out());
    // Past the end of the old slide: the bar still shows the new notice.
    EXPECT_FALSE(wait_until([&] { return bar->isHidden() || bar->y() != 0; }, 900));
    EXPECT_EQ(bar->msg_label()->string(), QStringLiteral("Second"));
}

TEST(TitleBar, MarginsEndStripsAndTheShowTimer)
{
    // This test doesn't use the fixture, so it moves the real pointer away itself.
    QCursor::setPos(5000, 5000);
    QWidget host;
    host.resize(800, 400);
    BarHost delegate;
    auto *bar = new wm_TitleBar(&host);
    bar->set_action_delegate(&delegate);
    bar->setGeometry(0, -40, 800, 40);
    host.show();
    EXPECT_FALSE(bar->check_timer_running());
    // Placing the bar above the host with setGeometry() left the timer off; setFrame() into view
    // is what starts it.
    bar->setFrame(QRect(0, 0, 800, 40));
    EXPECT_TRUE(bar->check_timer_running());
    EXPECT_EQ(bar->background_color(), wm_Colors::shared_color()->editor_title_bar());

    // Inside the active band nothing happens.
    send_move(bar, {100, 10});
    EXPECT_TRUE(delegate.heard.isEmpty());

    // Leaving and coming back within 0.5 s keeps the bar.
    send_leave(bar);
    EXPECT_TRUE(bar->hide_pending());
    send_enter(bar);
    EXPECT_FALSE(bar->hide_pending());
    EXPECT_EQ(delegate.heard, QStringList({"exit", "entered"}));

    // A move into the left end strip slides the bar out at once.
    delegate.heard.clear();
    bar->set_left_margin(140);
    // The same point did nothing before. With a left margin of 140, x = 100 now lies inside the
    // strip.
    send_move(bar, {100, 10});
    EXPECT_EQ(delegate.heard, QStringList({"exit", "disappear"}));
    EXPECT_TRUE(bar->sliding_out());
    EXPECT_FALSE(bar->check_timer_running());
    // Both are awaited, since reaching -40 alone doesn't show that the hiding state has been
    // cleared.
    EXPECT_TRUE(wait_until([&] { return bar->y() == -40 && !bar->hiding_me(); }, 2000));

    // Shown again by the host while sliding out: the slide stops.
    bar->hide_me();
    // The bar is already at -40, yet hide_me() starts a slide again, which gives setFrame() one to
    // stop.
    ASSERT_TRUE(bar->sliding_out());
    bar->setFrame(QRect(0, 0, 800, 40));
    EXPECT_FALSE(bar->sliding_out());
    EXPECT_FALSE(bar->hiding_me());
    EXPECT_TRUE(bar->check_timer_running());

    // Margins covering the whole bar leave no active area.
    bar->move(0, 0);
    // Drops what the slides above reported, so the list holds the last move's calls alone.
    delegate.heard.clear();
    bar->set_left_margin(400);
    bar->set_right_margin(400);
    // The margins add up to the full 800, and x = 400 is where the two strips meet, so the
    // boundary itself must not count as active.
    send_move(bar, {400, 10});
    EXPECT_EQ(delegate.heard, QStringList({"exit", "disappear"}));
}
