// The preferences window: tabs and their names signed in and out, frames,
// the resize on tab changes, the settings upload on closing, the pane base's
// layout rule.

#include "prefs_fixture.h"

#include "account/wm_account_setup.h"
#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QCheckBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>

#include <climits>
#include <cmath>

using namespace prefs_test;

namespace {

// A pane that only counts its layouts and may ask for an upload.
class CountingPane : public wm_SettingsSingleTabViewController
{
public:
    explicit CountingPane(bool needs_upload = false) : m_needs_upload(needs_upload) {}
    bool need_sync_settings() const override
    {
        // The counter is mutable because the question is asked through a const method.
        ++asked;
        return m_needs_upload;
    }
    // Closing the window calls this so that a pane can commit what is still pending. The upload
    // test expects exactly one call.
    void check_changed() override { ++committed; }
    int placed = 0;
    mutable int asked = 0;
    int committed = 0;

protected:
    // Counts layout passes only. No controls are placed, so the base's rule can be checked without
    // a real pane.
    void _place_controls() override { ++placed; }

private:
    bool m_needs_upload;
};

// Every pane registered as the application registers them, with a stand-in
// for the publishing pane.
void register_all(bool pub_needs_upload = false)
{
    wm_account_install();
    // The factory captures the flag by value because it runs later, when a window is built.
    // Registering "pub" again must replace the earlier factory: the upload test does so with false
    // and then true.
    wm_SettingsViewController::register_pane(QStringLiteral("pub"), QStringLiteral("share"),
                                             [pub_needs_upload] { return new CountingPane(pub_needs_upload); });
}

// Tabs are identified by their page's object name, which does not depend on the caption shown.
QStringList tab_names(const wm_SettingsViewController &w)
{
    QStringList names;
    for (int i = 0; i < w.tabs()->count(); ++i)
        names << w.tabs()->widget(i)->objectName();
    return names;
}

} // namespace

// Built on the plain fixture because these tests create their own windows and panes, often several
// in one test.
class PreferencesWindow : public PrefsTest
{
};

TEST_F(PreferencesWindow, TabsAndTheirNamesSignedInAndOut)
{
    register_all();
    const QStringList names = {"gen", "adv", "the", "sto", "pri", "pub", "acc"};
    {
        // The inner scope destroys the window before the check that follows it, which expects the
        // navigation manager to have let go of it.
        wm_SettingsViewController w;
        EXPECT_EQ(names, tab_names(w));
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(i, w.index_from_name(names[i])) << names[i].toStdString();
        for (const QString &other : {QStringLiteral("xyz"), QString(), QStringLiteral("GEN")})
            EXPECT_EQ(0, w.index_from_name(other)) << other.toStdString();
        EXPECT_EQ(&w, wm_NaviMgr::shared_mgr()->cur_settings_vc());
        for (int i = 0; i < w.tabs()->count(); ++i)
            EXPECT_FALSE(w.tabs()->tabIcon(i).isNull()) << i;
    }
    EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_settings_vc());

    // Signed out, the theme, storage and account tabs are gone and the remaining ones move up:
    // "pri" goes from 4 to 2.
    lumra_test::sign_in(false);
    wm_SettingsViewController w;
    EXPECT_EQ(QStringList({"gen", "adv", "pri", "pub"}), tab_names(w));
    const struct
    {
        const char *name;
        qint64 index;
    } out[] = {{"gen", 0}, {"adv", 1}, {"pri", 2}, {"pub", 3}, {"the", -1}, {"sto", -1}, {"acc", -1}, {"xyz", 0}};
    for (const auto &c : out)
        EXPECT_EQ(c.index, w.index_from_name(QString::fromLatin1(c.name))) << c.name;
    // A pane without a tab shows the first one; the tab widget never gets -1.
    w.set_default_select(QStringLiteral("pub"));
    EXPECT_EQ(3, w.tabs()->currentIndex());
    w.set_default_select(QStringLiteral("the"));
    EXPECT_EQ(0, w.tabs()->currentIndex());
    // The request is remembered as given, although the first tab is shown in its place.
    EXPECT_EQ(QStringLiteral("the"), w.default_select());
    // A theme switch re-icons the four tabs it has.
    use_theme(QStringLiteral("dark"));
    EXPECT_EQ(4, w.tabs()->count());
    for (int i = 0; i < w.tabs()->count(); ++i)
        EXPECT_FALSE(w.tabs()->tabIcon(i).isNull()) << i;
}

TEST_F(PreferencesWindow, FirstFrameSitsOverTheMainWindowAndTabChangesKeepTheTopLeft)
{
    register_all();
    QWidget main;
    main.setGeometry(100, 50, 1200, 800);
    const struct
    {
        const char *select;
        int height;
        double from_bottom;
    } cases[] = {
        {"pub", 420, (800 - 490) / 1.6 + 70},
        {"the", 800, (800 - 640) / 1.6 - 160},
        {"adv", 540, (800 - 390) / 1.6},
        {"nothing", 540, (800 - 390) / 1.6},
    };
    for (const auto &c : cases) {
        // A new window for each case, since the frame under test is the one given at first
        // showing, after the default tab was set.
        auto *w = new wm_SettingsViewController;
        w->set_default_select(QString::fromLatin1(c.select));
        w->show_window(&main);
        EXPECT_EQ(QSize(840, c.height), w->size()) << c.select;
        EXPECT_EQ(100 + (1200 - 840) / 2, w->x()) << c.select;
        EXPECT_EQ(int(std::lround(50 + 800 - c.from_bottom - c.height)), w->y()) << c.select;
        delete w;
    }

    wm_SettingsViewController w;
    w.show_window(&main);
    // Taken after showing, when the window has its first frame. Later tab changes may alter the
    // size but not this corner.
    const QPoint top_left = w.geometry().topLeft();
    const int bar = w.tabs()->tabBar()->sizeHint().height();
    const struct
    {
        const char *name;
        int content;
    } tabs[] = {{"adv", 613}, {"pri", 130}, {"the", 720}, {"sto", 500}, {"acc", 300}, {"pub", 340}, {"gen", 460}};
    for (const auto &t : tabs) {
        // Clicks the real tab bar so that the switch runs the same way as for a user. "gen" comes
        // last, so each click goes to a tab other than the one before.
        QTest::mouseClick(w.tabs()->tabBar(), Qt::LeftButton, {},
                          w.tabs()->tabBar()->tabRect(int(w.index_from_name(QString::fromLatin1(t.name)))).center());
        // The size changes over time, and reading it before the animation stops would give a value
        // in between.
        ASSERT_TRUE(lumra_test::wait_until([&] { return w.resize_animation()->state() == QAbstractAnimation::Stopped; }));
        // The window is as tall as the pane plus the tab bar, so the pane itself gets exactly its
        // own height.
        EXPECT_EQ(QSize(840, t.content + bar), w.size()) << t.name;
        EXPECT_EQ(top_left, w.geometry().topLeft()) << t.name;
        EXPECT_EQ(t.content, w.pane(QString::fromLatin1(t.name))->height()) << t.name;
    }
}

TEST_F(PreferencesWindow, ClosingAsksForOneUploadWhenAPaneChangedAnAccountSetting)
{
    for (const bool needs : {false, true}) {
        // Clears the upload request left by the previous round or an earlier test, which would
        // otherwise hide a missing or a wrong one.
        wm_APIScheduler::shared_scheduler()->reset();
        register_all(needs);
        auto *w = new wm_SettingsViewController;
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show_window();
        // The cast holds because register_all() put a CountingPane under this name.
        auto *pub = static_cast<CountingPane *>(w->pane(QStringLiteral("pub")));
        ASSERT_TRUE(pub);
        w->close();
        EXPECT_EQ(needs, wm_APIScheduler::shared_scheduler()->need_update_settings());
        // With WA_DeleteOnClose, Qt defers the deletion to the event loop. The pane is therefore
        // still alive for these reads, which must come before the drain at the end of the round.
        EXPECT_EQ(1, pub->asked);
        EXPECT_EQ(1, pub->committed);
        // The manager must drop the window on closing already, not only when it is deleted.
        EXPECT_EQ(nullptr, wm_NaviMgr::shared_mgr()->cur_settings_vc());
        lumra_test::drain_events();
    }
}

TEST_F(PreferencesWindow, PanesArePlacedAtTheirFirstSizeAndAtEverySizeChangeOnly)
{
    CountingPane pane;
    // An explicit size, even an empty one, keeps show() from choosing one by itself.
    pane.resize(0, 0);
    pane.view_did_load();
    pane.show();
    lumra_test::drain_events();
    EXPECT_EQ(0, pane.placed) << "an empty frame places nothing";
    pane.resize(300, 200);
    lumra_test::drain_events();
    EXPECT_EQ(1, pane.placed);
    pane.move(40, 40);
    lumra_test::drain_events();
    EXPECT_EQ(1, pane.placed) << "a move places nothing";
    // Only the width changes, which must be enough for a new layout.
    pane.resize(320, 200);
    lumra_test::drain_events();
    EXPECT_EQ(2, pane.placed);
}

TEST_F(PreferencesWindow, ValueFieldsReadTheirLeadingNumeral)
{
    const struct
    {
        const char *text;
        double number;
        qint64 integer;
    } cases[] = {
        {"1.5x", 1.5, 1}, {"abc", 0, 0},  {"  -2", -2, -2}, {"+7", 7, 7}, {"2.04", 2.04, 2},
        {"1e2", 100, 1},  {"1e", 1, 1},   {".5", 0.5, 0},   {"", 0, 0},   {"99999999999999999999", 1e20, LLONG_MAX},
        {"3,5", 3, 3},    {"0.95", 0.95, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(c.number, wm_SettingsSingleTabViewController::leading_number(QString::fromLatin1(c.text)))
            << c.text;
        EXPECT_EQ(c.integer, wm_SettingsSingleTabViewController::leading_integer(QString::fromLatin1(c.text))) << c.text;
    }
}

TEST_F(PreferencesWindow, EveryTabInBothThemes)
{
    register_all();
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // The theme is set before the window is built, so the pictures show a window that started
        // in that theme.
        use_theme(theme);
        wm_SettingsViewController w;
        w.show_window();
        for (const QString name : {QStringLiteral("gen"), QStringLiteral("adv"), QStringLiteral("the"),
                                   QStringLiteral("sto")}) {
            // On an open window this switches the tab and may start the resize, hence the wait
            // before the picture is taken.
            w.set_default_select(name);
            ASSERT_TRUE(
                lumra_test::wait_until([&] { return w.resize_animation()->state() == QAbstractAnimation::Stopped; }));
            lumra_test::drain_events();
            shot(&w, QStringLiteral("window_%1_%2").arg(name, theme));
        }
    }
}

// A theme switch while the window is open reaches its buttons and check
// boxes, whatever appearance the program started in (they once kept it).
TEST_F(PreferencesWindow, ButtonsAndCheckBoxesFollowAThemeSwitch)
{
    register_all();
    wm_Colors *colors = wm_Colors::shared_color();
    // Restores the light theme however the test ends, early returns included. It is declared
    // before the window and so destroyed after it, which means the switch back no longer reaches
    // that window.
    struct LightAgain
    {
        ~LightAgain()
        {
            use_theme(QStringLiteral("light"));
            wm_Colors::shared_color()->set_appearance_for_app();
            lumra_test::drain_events();
        }
    } light_again;
    // Started in a dark theme.
    use_theme(QStringLiteral("dark"));
    // Moves the application's own appearance to dark before any widget exists, so the button and
    // check box are created under a dark palette.
    colors->set_appearance_for_app();
    lumra_test::drain_events();
    wm_SettingsViewController w;
    w.show_window();
    // pane() hands out a pane by name without its tab being selected, so the switch must also
    // reach controls on tabs that are not in front.
    QPushButton *button = static_cast<wm_SettingsStorageViewController *>(w.pane(QStringLiteral("sto")))->add_button();
    QCheckBox *box =
        static_cast<wm_SettingsShowViewController *>(w.pane(QStringLiteral("adv")))->check_box(QStringLiteral("show_fav_btn"));
    // Starting from dark, each of the three steps is a real change, and light is reached twice.
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
        use_theme(theme);
        // Computed after the switch, because is_dark_theme() answers for the theme now in force.
        const QPalette want = wm_SystemAppearance::shared()->palette_for(colors->is_dark_theme());
        // Colours are compared as strings so that a failure prints readable values.
        EXPECT_EQ(want.color(QPalette::Button).name().toStdString(), button->palette().color(QPalette::Button).name().toStdString()) << theme.toStdString();
        EXPECT_EQ(want.color(QPalette::ButtonText).name().toStdString(),
                  button->palette().color(QPalette::ButtonText).name().toStdString()) << theme.toStdString();
        EXPECT_EQ(want.color(QPalette::Base).name().toStdString(), box->palette().color(QPalette::Base).name().toStdString()) << theme.toStdString();
    }
}
