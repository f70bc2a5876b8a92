// The editor font chooser on its own: display names, its menu, what it tells
// its delegate, and how it follows the font setting.

#include "editor/wm_font_selector.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Both callbacks append to one list, so a single comparison checks which choices arrived, how
// often and in what order.
struct Recorder : public QObject, public wm_FontSelectorDelegate
{
    QStringList calls;
    void font_selector_select_font(const QString &fontname) override { calls << fontname; }
    void font_selector_custom_font() override { calls << QStringLiteral("custom"); }
};

// The menu's entries as "title", "[x] title" when checked, "-" for a separator.
QStringList entries(QMenu *menu)
{
    QStringList out;
    // Separators are tested first, so they never show a check mark. The inner parentheses are
    // needed because + binds tighter than ?:, and the title has to follow either prefix: a checked
    // "A" gives "[x] A", an unchecked one "A".
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : (a->isChecked() ? QStringLiteral("[x] ") : QString()) + a->text());
    return out;
}

// The options are one shared object that outlives a test, so SetUp resets them; otherwise a font
// set by one test would still be current in the next. gtest builds a new fixture for each test, so
// each also gets its own library.
class FontSelector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lib = std::make_unique<lumra_test::TempLibrary>();
        wm_Options::shared_options()->reset();
    }
    std::unique_ptr<lumra_test::TempLibrary> m_lib;
};

} // namespace

TEST_F(FontSelector, DisplayNames)
{
    const struct
    {
        const char *font;
        const char *shown;
    } cases[] = {{"LXGW WenKai", "霞鹜文楷"}, {"汇文明朝体", "汇文明朝"}, {"Huiwen-mincho", "汇文明朝"},
                 {"Huiwen Mincho", "汇文明朝"}, {"PingFang SC", "苹方"},      {"DejaVu Serif", "DejaVu Serif"},
                 {"", ""}};
    // The input is printed on failure because several inputs share one expected name, which alone
    // would not tell the rows apart.
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.shown), wm_FontSelector::display_fontname_for_fontname(QString::fromUtf8(c.font)))
            << c.font;
}

TEST_F(FontSelector, TheMenuChecksTheCurrentFontAndAddsItWhenItIsNoPreferredFamily)
{
    wm_Options *o = wm_Options::shared_options();
    const QStringList prefer = o->get_prefer_font_list();
    const QString custom = wm_localized(QStringLiteral("custom_font")) + QStringLiteral("...");
    wm_FontSelector selector;
    selector.update_menu();
    QStringList expected;
    // The expected list is built from the options instead of being spelled out, but it relies on
    // the reset font being one of the preferred families: otherwise no entry here would be
    // checked.
    for (const QString &f : prefer)
        expected << (f == o->font_name() ? QStringLiteral("[x] ") : QString()) + f;
    EXPECT_EQ(expected + QStringList({QStringLiteral("-"), custom}), entries(selector.menu()));

    o->set_font_name(QStringLiteral("DejaVu Serif"));
    // Rebuilding the same selector's menu must replace the old entries. With n preferred families
    // it goes from n + 2 entries to n + 4, and the check moves to the added font.
    selector.update_menu();
    QStringList unchecked;
    for (const QString &f : prefer)
        unchecked << f;
    EXPECT_EQ(unchecked + QStringList({QStringLiteral("-"), QStringLiteral("[x] DejaVu Serif"), QStringLiteral("-"),
                                       custom}),
              entries(selector.menu()));
}

TEST_F(FontSelector, ChoicesGoToTheDelegateAndTheSettingIsFollowed)
{
    wm_Options *o = wm_Options::shared_options();
    wm_FontSelector selector;
    selector.theme_changed();
    selector.show();
    // No delegate: a choice does nothing.
    selector.update_menu();
    selector.menu()->actions().constFirst()->trigger();

    Recorder rec;
    selector.set_action_delegate(&rec);
    QTest::mouseClick(&selector, Qt::LeftButton);
    // Waiting for the popup proves that the click opened it, and the ASSERT ends the test here if
    // it never shows.
    ASSERT_TRUE(lumra_test::wait_until([&] { return selector.menu()->isVisible(); }));
    selector.menu()->hide();
    // trigger() fires an action whether or not its menu is open. The first entry is a preferred
    // family and the last the custom one, hence the two recorded calls in that order.
    selector.menu()->actions().constFirst()->trigger();
    selector.menu()->actions().constLast()->trigger();
    EXPECT_EQ(QStringList({o->get_prefer_font_list().constFirst(), QStringLiteral("custom")}), rec.calls);

    // A double click opens no menu.
    QTest::mouseDClick(&selector, Qt::LeftButton);
    // Pending events run first, so a popup that was merely queued would be caught by the check
    // below.
    lumra_test::drain_events();
    EXPECT_FALSE(selector.menu()->isVisible());

    // The shown name follows the setting, and the control its name's width.
    const int narrow = selector.width();
    // Moved before the name changes, so that the position check shows the resize keeping the top
    // left corner in place.
    selector.move(12, 30);
    o->set_font_name(QStringLiteral("Noto Serif CJK SC with a long name"));
    ASSERT_TRUE(lumra_test::wait_until([&] { return selector.text() == o->font_name(); }));
    EXPECT_GT(selector.width(), narrow);
    EXPECT_EQ(QPoint(12, 30), selector.pos());
    // The image is placed from the right edge, so it must move as the control widens: at a width
    // of 200 its left side is at 179.
    EXPECT_EQ(selector.width() - 11 - 10, selector.image_rect().x());
}

TEST_F(FontSelector, AChineseFamilyShowsItsChineseNameAndRenders)
{
    wm_Options *o = wm_Options::shared_options();
    // Set before the selector is built, so the name must be right from construction, without
    // waiting for a change to arrive.
    o->set_font_name(QStringLiteral("PingFang SC"));
    wm_FontSelector selector;
    EXPECT_EQ(QString::fromUtf8("苹方"), selector.text());
    selector.update_menu();
    const QStringList menu = entries(selector.menu());
    const QString custom = wm_localized(QStringLiteral("custom_font")) + QStringLiteral("...");
    // Not installed here: listed after the preferred families, checked.
    ASSERT_GE(menu.size(), 3);
    // Only the last three entries are compared, whatever number of preferred families precedes
    // them: of 7 entries, mid(4) takes 4, 5 and 6. The size check above keeps the start from going
    // negative.
    EXPECT_EQ(menu.mid(menu.size() - 3), QStringList({QString::fromUtf8("[x] 苹方"), QStringLiteral("-"), custom}));

    QTemporaryDir dir;
    for (const char *theme : {"light", "dark"}) {
        wm_Colors::shared_color()->set_cur_theme(QString::fromLatin1(theme));
        lumra_test::drain_events();
        QWidget host;
        host.resize(260, 60);
        // The host owns this selector and deletes it at the end of each pass, so each theme is
        // rendered with a new one.
        auto *hosted = new wm_FontSelector(&host);
        hosted->theme_changed();
        hosted->move(20, 15);
        host.show();
        EXPECT_TRUE(lumra_test::save_render(&host, dir.path(), QStringLiteral("font_selector_%1.png").arg(theme)));
        hosted->update_menu();
        // popup() returns at once, unlike exec(), so the test can go on to wait for the menu and
        // render it.
        hosted->menu()->popup(hosted->mapToGlobal(QPoint(0, hosted->height() + 5)));
        ASSERT_TRUE(lumra_test::wait_until([&] { return hosted->menu()->isVisible(); }));
        EXPECT_TRUE(
            lumra_test::save_render(hosted->menu(), dir.path(), QStringLiteral("font_selector_menu_%1.png").arg(theme)));
        hosted->menu()->hide();
    }
    // The colours are shared too, so the light theme is put back for whatever runs next in this
    // process.
    wm_Colors::shared_color()->set_cur_theme(QStringLiteral("light"));
    lumra_test::drain_events();
}
