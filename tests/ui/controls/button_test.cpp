/*
 * Sends synthetic mouse events to the two button classes and checks what comes out: the reported
 * clicks, the fill, border and title now showing, and the opacity. The buttons mostly come from
 * make_button(), whose three fills differ, so a single colour comparison tells which look is on.
 * Clicks are counted through a delegate, a Qt signal or a callback, depending on how the button
 * under test was set up.
 */
#include "controls_test_support.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_image_button.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace controls_test;

namespace {

// Implements both delegate interfaces so that one counter serves either button class.
struct ClickSpy : wm_ButtonDelegate, wm_ImageButtonDelegate
{
    int clicks = 0;
    void btn_click(wm_Button *) override { ++clicks; }
    void image_btn_click(wm_ImageButton *) override { ++clicks; }
};

const QColor k_normal(10, 10, 10), k_over(20, 20, 20), k_down(30, 30, 30);

// The 80 by 30 size is what the tests' points rely on: (40, 15) is the centre and (200, 200) lies
// outside. Alpha, border and title stay unset, so a test sees the defaults until it sets them.
template <typename B>
std::unique_ptr<B> make_button()
{
    auto b = std::make_unique<B>();
    b->resize(80, 30);
    b->set_normal_color(k_normal);
    b->set_mouseover_color(k_over);
    b->set_mousedown_color(k_down);
    return b;
}

} // namespace

TEST(Button, ClickOnlyOnReleaseInsideWhileEnabled)
{
    struct Case
    {
        bool enabled;
        QPoint release_at;
        int clicks;
        // After a release inside, the pointer is still over the button, so the hover fill is
        // expected although no enter event was sent.
        QColor look_after;
    };
    const QList<Case> cases = {
        {true, {40, 15}, 1, k_over},     // press and release inside
        {true, {200, 200}, 0, k_normal}, // released outside: no click
        {false, {40, 15}, 0, k_normal},  // disabled: nothing at all
    };
    for (const Case &c : cases) {
        auto b = make_button<wm_Button>();
        ClickSpy spy;
        b->set_action_delegate(&spy);
        b->set_enabled(c.enabled);
        QTest::mousePress(b.get(), Qt::LeftButton, {}, {40, 15});
        if (c.enabled)
            EXPECT_EQ(b->cur_background(), k_down);
        QTest::mouseRelease(b.get(), Qt::LeftButton, {}, c.release_at);
        // Read after the release, so a click reported too early and again on release would count
        // as two.
        EXPECT_EQ(spy.clicks, c.clicks) << "enabled " << c.enabled;
        EXPECT_EQ(b->cur_background(), c.look_after) << "enabled " << c.enabled;
    }
}

TEST(Button, WithoutDelegateTheClickGoesToTheTarget)
{
    auto b = make_button<wm_ImageButton>();
    QSignalSpy target(b.get(), &wm_ImageButton::clicked);
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(target.count(), 1);

    ClickSpy spy;
    b->set_action_delegate(&spy);
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(spy.clicks, 1);
    // Still 1 from the first click: the delegate takes the click in place of the signal, not in
    // addition to it.
    EXPECT_EQ(target.count(), 1);
}

TEST(Button, HoverLooksAndDisabledIgnoresTheMouse)
{
    auto b = make_button<wm_Button>();
    b->set_mouseover_alpha(0.7);
    send_enter(b.get());
    EXPECT_EQ(b->cur_background(), k_over);
    EXPECT_EQ(b->alpha(), 0.7);
    EXPECT_TRUE(b->hover_timer_running());
    send_leave(b.get());
    EXPECT_EQ(b->cur_background(), k_normal);
    EXPECT_FALSE(b->hover_timer_running());

    b->set_mouseover_title(wm_Button::make_title("over", wm_system_font(13), Qt::red));
    send_enter(b.get());
    b->set_enabled(false);
    // Only a hover title was ever set. Disabling puts the fill back to normal, but with no other
    // title to switch to, the last one shown stays.
    EXPECT_EQ(b->attributed_title().string(), QStringLiteral("over"));
    // Neither an enter nor a move may bring back the hover fill or restart the timer that
    // disabling stopped.
    send_enter(b.get());
    send_move(b.get(), {3, 3});
    EXPECT_EQ(b->cur_background(), k_normal);
    EXPECT_FALSE(b->hover_timer_running());
}

TEST(Button, DisabledAndReenabledAlphas)
{
    struct Case
    {
        bool image_button;
        double disabled_alpha;
        double expected;
    };
    // A disabled alpha of -1 counts as unset and gives the class default, 0.3 for wm_Button and
    // 0.5 for wm_ImageButton. 0 is a real value and hides the button, so a test for "not positive"
    // would be wrong here.
    const QList<Case> cases = {
        {false, -1, 0.3}, {true, -1, 0.5}, {false, 0, 0}, {true, 1.5, 1.5}, // no upper bound while disabled
    };
    for (const Case &c : cases) {
        std::unique_ptr<wm_StateButton> b;
        if (c.image_button)
            b = make_button<wm_ImageButton>();
        else
            b = make_button<wm_Button>();
        b->set_disabled_alpha(c.disabled_alpha);
        b->set_enabled(false);
        EXPECT_EQ(b->alpha(), c.expected) << c.image_button << " " << c.disabled_alpha;
        // Back on with no normal alpha: fully opaque.
        b->set_enabled(true);
        EXPECT_EQ(b->alpha(), 1.0);
    }

    // A normal alpha outside 0..1 counts as unset.
    auto b = make_button<wm_Button>();
    b->set_normal_alpha(1.5);
    // Set directly, past the per-state values. If the 1.5 were taken as the normal alpha,
    // mouse_out() would overwrite this 0.4.
    b->set_alpha(0.4);
    b->mouse_out();
    EXPECT_EQ(b->alpha(), 0.4);
}

TEST(Button, BorderShowsOnlyWhenDrawn)
{
    auto b = make_button<wm_Button>();
    b->set_mouseover_border_color(Qt::red);
    send_enter(b.get());
    EXPECT_EQ(b->cur_border_width(), 0.0);
    b->set_draw_border(true);
    send_move(b.get(), {2, 2});
    // No width was set, so 1.0 is what a drawn border gets by default; before set_draw_border()
    // the colour alone left it at 0.
    EXPECT_EQ(b->cur_border_width(), 1.0);
    EXPECT_EQ(b->cur_border_color(), QColor(Qt::red));
}

TEST(Button, GroupButtonTitleAndReenabling)
{
    int fired = 0;
    // Made without a parent, so the unique_ptr is the sole owner.
    std::unique_ptr<wm_Button> b(wm_Button::create_group_button(QStringLiteral("Inbox"), QImage(), nullptr,
                                                                [&] { ++fired; }));
    const wm_AttributedString t = b->attributed_title();
    // The factory puts a space in front of the title: "Inbox" becomes " Inbox".
    EXPECT_EQ(t.string(), QStringLiteral(" Inbox"));
    const wm_Attributes a = t.attributes_at(0);
    EXPECT_EQ(a.value(WM_ATTR_FOREGROUND).value<QColor>(), wm_Colors::shared_color()->group_button_text());
    EXPECT_EQ(a.value(WM_ATTR_FONT).value<QFont>().pixelSize(), 13);
    EXPECT_EQ(a.value(WM_ATTR_PARAGRAPH_STYLE).value<wm_ParagraphStyle>().alignment,
              wm_ParagraphStyle::Alignment::Left);
    EXPECT_EQ(b->alpha(), 0.8);
    b->resize(120, 24);
    QTest::mouseClick(b.get(), Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(fired, 1);
    // The hover look keeps the title and the 0.8 alpha.
    send_enter(b.get());
    EXPECT_EQ(b->attributed_title().string(), QStringLiteral(" Inbox"));
    EXPECT_EQ(b->alpha(), 0.8);
    // The 0.8 survives hovering but not a disable and enable round, which ends at 1.0 like a
    // button with no normal alpha.
    b->set_enabled(false);
    b->set_enabled(true);
    EXPECT_EQ(b->alpha(), 1.0);
}
