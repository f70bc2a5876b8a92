#include "lumra_test.h"
#include "ui/controls/wm_stepper.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A shown stepper of the size the preferences give their steppers.
void set_up(wm_Stepper &s, double minimum, double maximum, double increment, double value)
{
    s.resize(19, 27);
    s.set_range(minimum, maximum);
    s.set_increment(increment);
    s.set_value(value);
    s.show();
}

} // namespace

// Clicks on the upper and lower halves step by the increment within the
// range, landing on whole tenths; only the user's steps are announced.
TEST(Stepper, ClicksStepWithinTheRangeAndAreAnnounced)
{
    wm_Stepper s;
    s.set_autorepeat(false);
    set_up(s, 1.2, 1.5, 0.1, 1.2);
    QSignalSpy changed(&s, &wm_Stepper::value_changed);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(9, 4));
    EXPECT_EQ(1.5, s.value()) << "stops at the maximum, never wraps";
    EXPECT_EQ(3, changed.size());
    EXPECT_EQ(QStringLiteral("1.5"), s.string_value());
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(9, 23));
    EXPECT_EQ(1.4, s.value());
    s.set_value(9);
    EXPECT_EQ(1.5, s.value()) << "set values are clamped";
    EXPECT_EQ(4, changed.size()) << "set_value announces nothing";
    EXPECT_EQ(1, s.integer_value());
}

// Held down, the button keeps stepping until it is released.
TEST(Stepper, HoldingTheButtonRepeats)
{
    wm_Stepper s;
    set_up(s, 10, 2000, 1, 284);
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(9, 4));
    EXPECT_EQ(285, s.value());
    ASSERT_TRUE(lumra_test::wait_until([&] { return s.value() >= 288; }));
    EXPECT_TRUE(s.repeating());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(9, 4));
    EXPECT_FALSE(s.repeating()) << "the release stops the repeat";
}
