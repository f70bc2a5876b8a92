// The theme pane: its grid's arithmetic, what each mode shows, the slot
// buttons and previews, and the scroll position after its own clicks.

#include "prefs_fixture.h"

#include "fake_appearance.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "store/wm_options.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QScrollBar>
#include <QTest>

using namespace prefs_test;

namespace {

// Checks the theme pane against the theme list in wm_Colors and the slots in wm_Options, under a
// faked desktop appearance. Clicks on previews, suns and moons write to the options. settle() then
// delivers the announcements and makes the theme pass that a real window would make, after which
// the grid, check marks and frame are read. Tests call settle() after a change, since the pane may
// not show it before then.
QStringList keys_of(const QList<wm_ThemeSelectorItemView *> &items)
{
    QStringList keys;
    for (auto *v : items)
        keys << v->theme_name();
    return keys;
}

// Lists theme keys in the order wm_Colors gives them, so comparing with keys_of() checks the order
// as well as the selection. A null predicate takes all of them.
QStringList themes(bool (wm_Color::*which)() const)
{
    QStringList keys;
    for (const wm_Color *t : wm_Colors::shared_color()->get_all_themes())
        if (!which || (t->*which)())
            keys << t->key();
    return keys;
}

// Returns null when no button carries the key. The tests look a button up again after settle() and
// do not hold on to an old pointer, because the grid may have been rebuilt.
wm_ThemeButton *button_of(const QList<wm_ThemeButton *> &buttons, const QString &key)
{
    for (auto *b : buttons)
        if (b->theme_name() == key)
            return b;
    return nullptr;
}

} // namespace

class ThemePane : public PaneTest<wm_SettingsThemeViewController, 840, 720>
{
protected:
    void before_pane() override
    {
        // The fake goes in first, so what follows sees a light desktop whatever the real one is
        // set to.
        appearance = std::make_unique<lumra_test::FakeAppearance>(false);
        options()->set_theme_mode(0);
        lumra_test::drain_events();
    }
    void SetUp() override
    {
        // The base must run first because settle() uses the pane.
        PaneTest::SetUp();
        settle();
    }
    void TearDown() override
    {
        // The pane goes before the fake appearance, so nothing in the pane can outlive the
        // appearance it was set up with.
        PaneTest::TearDown();
        appearance.reset();
    }
    // The store's announcements and the theme switch they cause, with the
    // window's theme pass the window would make.
    void settle()
    {
        lumra_test::drain_events();
        // The second pass delivers what handlers queued during the first one.
        lumra_test::drain_events();
        pane->theme_changed();
        lumra_test::drain_events();
    }
    QScrollBar *scroll() const { return pane->scroll_view()->verticalScrollBar(); }

    std::unique_ptr<lumra_test::FakeAppearance> appearance;
};

TEST_F(ThemePane, GridArithmetic)
{
    // Both widths fit half of the pane's width less 34: (840 - 34) / 2 is 403 and (600 - 34) / 2
    // is 283.
    EXPECT_EQ(QSize(403, 181), wm_SettingsThemeViewController::item_size_for_width(840));
    EXPECT_EQ(QSize(283, 129), wm_SettingsThemeViewController::item_size_for_width(600));

    const auto &items = pane->item_views();
    // An ASSERT, because the lines below index the first items.
    ASSERT_EQ(themes(nullptr), keys_of(items));
    EXPECT_EQ(QRect(15, 0, 403, 181), items[0]->parentWidget()->geometry());
    // The second column starts 5 points after the first ends: 15 + 403 + 5 = 423. Rows are 10
    // points apart, so the third item is at 181 + 10 = 191.
    EXPECT_EQ(QRect(423, 0, 403, 181), items[1]->parentWidget()->geometry());
    EXPECT_EQ(191, items[2]->parentWidget()->y());
    EXPECT_EQ(QRect(3, 3, 397, 175), items[0]->geometry());
    EXPECT_EQ(363, pane->dark_buttons()[0]->x());
    // With both buttons showing, the sun sits 25 points left of the moon. In light mode it moves
    // to the moon's place at 363.
    EXPECT_EQ(338, pane->light_buttons()[0]->x());
    EXPECT_EQ(QSize(30, 30), pane->dark_buttons()[0]->size());
    EXPECT_EQ(items.last()->parentWidget()->geometry().bottom() + 1, pane->select_view()->height());
    // The caption ends 5 points before the selector, which keeps 36 from
    // the right edge.
    EXPECT_EQ(840 - 36, pane->theme_selector()->geometry().right() + 1);
    EXPECT_EQ(pane->theme_selector()->x() - 5, pane->theme_label()->geometry().right() + 1);
    EXPECT_EQ(840, pane->scroll_view()->width());
}

TEST_F(ThemePane, ModesFilterTheGridAndTheSelectorStoresTheMode)
{
    const struct
    {
        qint64 item;
        qint64 mode;
        bool (wm_Color::*shown)() const;
        bool suns, moons;
    } cases[] = {
        {2, 1, &wm_Color::is_light, true, false},
        {3, 2, &wm_Color::is_dark, false, true},
        {0, 0, nullptr, true, true},
    };
    for (const auto &c : cases) {
        // Selector items and stored modes are numbered differently: item 2 stores mode 1 and item
        // 3 stores mode 2. Item 0 comes last to show that the full grid returns after filtering.
        pick(pane->theme_selector(), c.item);
        settle();
        EXPECT_EQ(c.mode, options()->theme_mode()) << c.item;
        EXPECT_EQ(themes(c.shown), keys_of(pane->item_views())) << c.item;
        EXPECT_EQ(c.suns ? pane->item_views().size() : 0, pane->light_buttons().size()) << c.item;
        EXPECT_EQ(c.moons ? pane->item_views().size() : 0, pane->dark_buttons().size()) << c.item;
        if (c.suns && !c.moons)
            EXPECT_EQ(403 - 40, pane->light_buttons()[0]->x());
    }
    // A mode chosen elsewhere shows in the selector.
    options()->set_theme_mode(2);
    settle();
    EXPECT_EQ(3, pane->theme_selector()->cur_item());
}

TEST_F(ThemePane, SlotsFromButtonsAndPreviewsAndTheFrameOfTheCurrentTheme)
{
    const QString key = QStringLiteral("nord");
    // A click on a preview while the desktop is dark fills the dark slot.
    appearance->set_dark(true);
    options()->reset_theme_mode();
    // The pane has to learn of the dark desktop before the click, since that decides which slot a
    // preview fills.
    settle();
    for (auto *v : pane->item_views())
        if (v->theme_name() == key)
            QTest::mouseClick(v, Qt::LeftButton, {}, v->rect().center());
    settle();
    EXPECT_EQ(key, options()->theme_dark());
    EXPECT_EQ(key, wm_Colors::shared_color()->get_cur_theme());
    EXPECT_EQ(QStringLiteral("theme_moon_check"), button_of(pane->dark_buttons(), key)->objectName());
    EXPECT_EQ(QStringLiteral("theme_moon"), button_of(pane->dark_buttons(), QStringLiteral("dark"))->objectName());
    int framed = 0;
    for (auto *v : pane->item_views())
        if (v->draw_border()) {
            ++framed;
            EXPECT_EQ(key, v->theme_name());
            EXPECT_EQ(3, v->border_width());
            EXPECT_EQ(wm_Colors::shared_color()->sheet_card_selected_focused_background(), v->border_color());
        }
    // The checks inside the loop would pass if nothing were framed, so the count makes sure that
    // exactly one preview is.
    EXPECT_EQ(1, framed);

    // The sun puts a theme into the light slot.
    wm_ThemeButton *sun = button_of(pane->light_buttons(), QStringLiteral("solarized_light"));
    QTest::mouseClick(sun, Qt::LeftButton);
    settle();
    EXPECT_EQ(QStringLiteral("solarized_light"), options()->theme_light());
    EXPECT_EQ(QStringLiteral("theme_sun_check"),
              button_of(pane->light_buttons(), QStringLiteral("solarized_light"))->objectName());
    EXPECT_EQ(key, wm_Colors::shared_color()->get_cur_theme()) << "the light slot is not in use";
    shot(pane.get(), QStringLiteral("theme_dark_nord"));
}

TEST_F(ThemePane, AClickDeepInTheGridKeepsTheScrollPosition)
{
    // Without room to scroll, the kept position would be 0 and the test would prove nothing.
    ASSERT_GT(scroll()->maximum(), 0);
    scroll()->setValue(scroll()->maximum());
    const int kept = scroll()->value();
    wm_ThemeButton *moon = pane->dark_buttons().last();
    // The key is copied before the click, as the button may not survive what the click sets off.
    const QString key = moon->theme_name();
    QTest::mouseClick(moon, Qt::LeftButton);
    // Checked before settle(), because the hold on the position ends by itself after a short time.
    EXPECT_TRUE(pane->keeping_scroll_position());
    settle();
    EXPECT_EQ(key, options()->theme_dark());
    EXPECT_EQ(kept, scroll()->value());
    // The kept position lapses shortly after; a rebuild then shows the
    // current theme.
    ASSERT_TRUE(lumra_test::wait_until([&] { return !pane->keeping_scroll_position(); }));
    pane->update_templates();
    EXPECT_EQ(0, scroll()->value());
    shot(pane.get(), QStringLiteral("theme_light"));
}
