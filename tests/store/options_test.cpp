// The settings store: defaults, load rules, setters with their stored text and
// announcements, and the theme it picks.
#include "fake_appearance.h"
#include "lumra_test.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_serial_queue.h"
#include "services/wm_menu_mgr.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"
#include "ui/themes/wm_colors.h"

#include <QAction>
#include <QFontDatabase>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// The fixture hears these names and no others. Several tests expect silence, so a notification
// left out of this list could be posted without failing them.
const QStringList kAnnouncements = {
    WM_OPTIONS_FONTNAME_NOTIFICATION,       WM_OPTIONS_NORMALTEXT_NOTIFICATION,
    WM_OPTIONS_HEADING1_NOTIFICATION,       WM_OPTIONS_HEADING2_NOTIFICATION,
    WM_OPTIONS_HEADING3_NOTIFICATION,       WM_OPTIONS_TABLE_NOTIFICATION,
    WM_OPTIONS_LINEWIDTH_NOTIFICATION,      WM_OPTIONS_INDENT_NOTIFICATION,
    WM_OPTIONS_LINEHEIGHT_NOTIFICATION,     WM_OPTIONS_PARASPACING_NOTIFICATION,
    WM_OPTIONS_SHOWINTRO_NOTIFICATION,      WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION,
    WM_OPTIONS_FOOTER_NOTIFICATION,         WM_OPTIONS_READINGSPEED_NOTIFICATION,
    WM_OPTIONS_EXPORT_AVATER_NOTIFICATION,  WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION,
    WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION, WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION,
    WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION, WM_OPTIONS_IMAGE_SIZE_NOTIFICATION,
    WM_OPTIONS_IMAGE_TYPE_NOTIFICATION,     WM_THEMEMODECHANGED_NOTIFICATION,
    WM_THEMECHANGED_NOTIFICATION,
};

// Runs the shared settings object against a temporary library and a fake system appearance, and
// records what it announces. The object outlives each test, so SetUp and TearDown both bring it
// back to its defaults; a test changes the store or calls a setter, then compares fields, stored
// text and announcements.
class OptionsTest : public ::testing::Test
{
protected:
    // Members are built in this order, so the temporary library and the light appearance are in
    // place before the fixture asks for the shared settings.
    lumra_test::TempLibrary library;
    lumra_test::FakeAppearance appearance{false};
    wm_Options *options = wm_Options::shared_options();
    // Serves as the key under which the callbacks are registered, so that TearDown can remove them
    // with one call.
    QObject observer;
    QStringList heard; // announcements in the order they arrived
    // Gets one entry for each announcement over the whole test: announced() empties heard but not
    // this list.
    QList<bool> heard_on_gui;

    void SetUp() override
    {
        lumra_test::sign_in(true);
        options->reset();
        // Anything still queued by the sign-in or the reset is delivered before the observers
        // exist, so a test starts with nothing heard.
        lumra_test::drain_events();
        for (const QString &name : kAnnouncements)
            wm_NotificationCenter::shared_center()->add_observer(&observer, name, [this](const wm_Notification &n) {
                // Notes the name and the thread it came on at the moment of delivery, the latter
                // for the test that calls setters from a worker.
                heard << n.name;
                heard_on_gui << wm_Dispatch::is_main_thread();
            });
    }
    void TearDown() override
    {
        // The order matters. The observer goes first, because its callbacks write to this fixture;
        // the table is cleared before the reset, so that the shared object loads defaults and not
        // this test's values; the last drain runs the work the reset queued while the fixture's
        // members still exist.
        wm_NotificationCenter::shared_center()->remove_observer(&observer);
        wm_DBInfo::shared_db()->clear_info();
        options->reset();
        lumra_test::drain_events();
    }
    // Reads the saved text itself, past the settings object's fields. A key that was not saved
    // gives an empty string, which the tests use to show that nothing was written.
    QString stored(const char *key) { return wm_DBInfo::shared_db()->load_info(QString::fromLatin1(key)); }
    // Writes behind the settings object's back: its fields keep their old values until the next
    // reset. Note that save_info takes the value first and the key second.
    void store(const char *key, const QString &value)
    {
        wm_DBInfo::shared_db()->save_info(value, QString::fromLatin1(key));
    }
    // Announcements posted so far (they arrive later, on the GUI thread).
    QStringList announced()
    {
        // Draining comes before the copy, so announcements still queued are counted. Emptying
        // heard makes each call return just what came since the one before; some tests call it
        // merely to discard earlier announcements.
        lumra_test::drain_events();
        QStringList out = heard;
        heard.clear();
        return out;
    }
};

// SetUp has reset the settings from a table with nothing saved, so each value here is what a load
// gives for a missing key.
TEST_F(OptionsTest, EmptyTableGivesDefaults)
{
    EXPECT_EQ(20.0, options->font_size_normal());
    EXPECT_EQ(22.0, options->font_size_heading1());
    EXPECT_EQ(21.0, options->font_size_heading2());
    EXPECT_EQ(20.0, options->font_size_heading3());
    EXPECT_EQ(20.0, options->font_size_table());
    EXPECT_EQ(64, options->line_width());
    EXPECT_DOUBLE_EQ(1.6, options->line_height());
    EXPECT_EQ(0.0, options->para_spacing());
    EXPECT_EQ(0, options->firstline_indent());
    EXPECT_EQ(284, options->reading_speed());
    // Settings that are on unless the store says otherwise; the next loop has those that are off.
    for (bool on : {options->show_introduction(), options->show_fav(), options->show_mindmapbtn(),
                    options->show_tablebtn(), options->show_insight(), options->show_card_buttons(),
                    options->complete_quotes(), options->export_ignore_empty_lines(),
                    options->export_multiple_to_single()})
        EXPECT_TRUE(on);
    for (bool on : {options->spelling_check(), options->grammar_check(), options->spelling_correct(),
                    options->typewriter_mode()})
        EXPECT_FALSE(on);
    EXPECT_EQ(QStringLiteral("small"), options->show_image_size());
    EXPECT_EQ(0, options->add_image_type());
    EXPECT_EQ(QStringLiteral("other_folder"), options->startup_folder());
    EXPECT_EQ(0, options->export_group_scope());
    EXPECT_EQ(QString(), options->export_group_target());
    EXPECT_EQ(0, options->show_avatar_when_export());
    EXPECT_EQ(QStringLiteral("Written with Lumra"), options->export_footer());
    EXPECT_EQ(0, options->theme_mode());
    EXPECT_EQ(QStringLiteral("light"), options->theme_light());
    EXPECT_EQ(QStringLiteral("dark"), options->theme_dark());
    // The preferred list is never empty, and the editor font is its first entry.
    ASSERT_FALSE(options->get_prefer_font_list().isEmpty());
    EXPECT_EQ(options->get_prefer_font_list().constFirst(), options->font_name());
    EXPECT_FALSE(options->fixedwidth_fontname().isEmpty());
    EXPECT_FALSE(options->quoteflag_fontname().isEmpty());
    // Nothing is announced by a load.
    EXPECT_EQ(QStringList(), announced().filter(QStringLiteral("WM_OPTIONS_")));
}

// Each case saves one raw text, reloads and reads one field. Numbers out of range move to the
// nearest limit, while text that names no known choice falls back to a default.
TEST_F(OptionsTest, LoadRulesClampAndNormalise)
{
    struct Case
    {
        const char *key;
        QString value;
        // A closure, so that the field is read after the reset and not while the table of cases is
        // built.
        std::function<QVariant()> read;
        // Compared as text, so the number types need not match: 20.0 and 20 both read "20".
        QVariant expected;
    };
    auto w = options;
    // Line height and paragraph spacing are saved in tenths: "16" is 1.6, "5" would be 0.5 and
    // rises to 1.2, "25" would be 2.5 and drops to 2.0. A zero line height or font size means the
    // default, not the minimum: font size "0" gives 20, but "-3" gives 14. Leading digits count,
    // so " 17pt" is 17 and "abc" is 20. A switch that is on by default goes off at "0" but not at
    // "no"; one that is off goes on at "1" but not at "true". Theme names are case-sensitive.
    const Case cases[] = {
        {"def_lineheight", "16", [w] { return w->line_height(); }, 1.6},
        {"def_lineheight", "5", [w] { return w->line_height(); }, 1.2},
        {"def_lineheight", "100", [w] { return w->line_height(); }, 4.0},
        {"def_lineheight", "0", [w] { return w->line_height(); }, 1.6},
        {"def_paraspacing", "25", [w] { return w->para_spacing(); }, 2.0},
        {"def_paraspacing", "-4", [w] { return w->para_spacing(); }, 0.0},
        {"def_fontsize", "0", [w] { return w->font_size_normal(); }, 20.0},
        {"def_fontsize", "-3", [w] { return w->font_size_normal(); }, 14.0},
        {"def_fontsize", "abc", [w] { return w->font_size_normal(); }, 20.0},
        {"def_fontsize", " 17pt", [w] { return w->font_size_normal(); }, 17.0},
        {"def_fontsize_heading1", "99", [w] { return w->font_size_heading1(); }, 30.0},
        {"def_fontsize_table", "99999999999999999999999", [w] { return w->font_size_table(); }, 30.0},
        {"def_linewidth", "10", [w] { return w->line_width(); }, 20},
        {"def_linewidth", "900", [w] { return w->line_width(); }, 200},
        {"def_autoindent", "-1", [w] { return w->firstline_indent(); }, 0},
        {"def_autoindent", "16", [w] { return w->firstline_indent(); }, 15},
        {"reading_speed", "5", [w] { return w->reading_speed(); }, 10},
        {"reading_speed", "5000", [w] { return w->reading_speed(); }, 2000},
        {"show_avatar_when_export", "1", [w] { return w->show_avatar_when_export(); }, 0},
        {"show_avatar_when_export", "2", [w] { return w->show_avatar_when_export(); }, 2},
        {"add_image_type", "-1", [w] { return w->add_image_type(); }, -1},
        {"add_image_type", "7", [w] { return w->add_image_type(); }, 1},
        {"show_image_size", "medium+", [w] { return w->show_image_size(); }, QStringLiteral("medium+")},
        {"show_image_size", "huge", [w] { return w->show_image_size(); }, QStringLiteral("small")},
        {"launch_folder", "muse_folder", [w] { return w->startup_folder(); }, QStringLiteral("muse_folder")},
        {"launch_folder", "elsewhere", [w] { return w->startup_folder(); }, QStringLiteral("other_folder")},
        {"export_group_scope", "5", [w] { return w->export_group_scope(); }, 0},
        {"export_group_scope", "1", [w] { return w->export_group_scope(); }, 1},
        {"custom_footer", "\t", [w] { return w->export_footer(); }, QString()},
        {"custom_footer", "by me", [w] { return w->export_footer(); }, QStringLiteral("by me")},
        {"show_intro", "0", [w] { return w->show_introduction(); }, false},
        {"show_intro", "no", [w] { return w->show_introduction(); }, true},
        {"spelling_check", "1", [w] { return w->spelling_check(); }, true},
        {"spelling_check", "true", [w] { return w->spelling_check(); }, false},
        {"typewriter_mode", "1", [w] { return w->typewriter_mode(); }, true},
        {"theme", "dark", [w] { return w->theme_mode(); }, 2},
        {"theme", "light", [w] { return w->theme_mode(); }, 1},
        {"theme", "Dark", [w] { return w->theme_mode(); }, 0},
        {"light_theme", "nord", [w] { return w->theme_light(); }, QStringLiteral("nord")},
        {"light_theme", "bogus", [w] { return w->theme_light(); }, QStringLiteral("light")},
        {"dark_theme", "Dracula", [w] { return w->theme_dark(); }, QStringLiteral("dark")},
        {"def_fontname2", "No Such Family", [w] { return w->font_name(); },
         wm_Options::shared_options()->get_prefer_font_list().constFirst()},
    };
    for (const Case &c : cases) {
        // Clearing the table leaves one key in it, so no earlier case can influence the field
        // being read.
        wm_DBInfo::shared_db()->clear_info();
        store(c.key, c.value);
        options->reset();
        EXPECT_EQ(c.expected.toString(), c.read().toString()) << c.key << " = " << c.value.toStdString();
    }
    // An installed family is kept; the old key is read when the new one is empty.
    const QString installed = QFontDatabase::families().value(0);
    // With the table cleared def_fontname2 is empty, which is what sends the load to the older
    // def_fontname.
    wm_DBInfo::shared_db()->clear_info();
    store("def_fontname", installed);
    options->reset();
    EXPECT_EQ(installed, options->font_name());
}

// Each setter must save its text under the right key and post the one expected notification, or
// none where the case says silent.
TEST_F(OptionsTest, SettersStoreAndAnnounce)
{
    struct Case
    {
        std::function<void()> set;
        const char *key;
        // The text as it is saved, which can differ from the value passed in and from the field
        // the setter leaves behind.
        QString stored;
        QString note; // empty: silent
    };
    auto w = options;
    const QString none;
    // Values are limited before they are saved: 40 becomes "30", 3 becomes "14", a width of 1000
    // becomes "200". Font sizes lose their fraction (16.5 gives "16"), while the values in tenths
    // are rounded: 1.25 is 12.5 tenths and gives "13", 0.45 gives "5". An empty footer is saved as
    // a tab, because an empty text could not be told from a key never saved, which loads the
    // default footer. Some settings share a notification: show_fav posts the one of
    // show_introduction, show_tablebtn the one of show_mindmapbtn.
    const Case cases[] = {
        {[w] { w->set_font_size_normal(16.5); }, "def_fontsize", "16", WM_OPTIONS_NORMALTEXT_NOTIFICATION},
        {[w] { w->set_font_size_heading1(40); }, "def_fontsize_heading1", "30", WM_OPTIONS_HEADING1_NOTIFICATION},
        {[w] { w->set_font_size_heading2(3); }, "def_fontsize_heading2", "14", WM_OPTIONS_HEADING2_NOTIFICATION},
        {[w] { w->set_font_size_heading3(25); }, "def_fontsize_heading3", "25", WM_OPTIONS_HEADING3_NOTIFICATION},
        {[w] { w->set_font_size_table(18); }, "def_fontsize_table", "18", WM_OPTIONS_TABLE_NOTIFICATION},
        {[w] { w->set_line_width(1000); }, "def_linewidth", "200", WM_OPTIONS_LINEWIDTH_NOTIFICATION},
        {[w] { w->set_firstline_indent(2); }, "def_autoindent", "2", WM_OPTIONS_INDENT_NOTIFICATION},
        {[w] { w->set_line_height(1.25); }, "def_lineheight", "13", WM_OPTIONS_LINEHEIGHT_NOTIFICATION},
        {[w] { w->set_para_spacing(0.45); }, "def_paraspacing", "5", WM_OPTIONS_PARASPACING_NOTIFICATION},
        {[w] { w->set_reading_speed(1); }, "reading_speed", "10", WM_OPTIONS_READINGSPEED_NOTIFICATION},
        {[w] { w->set_show_introduction(false); }, "show_intro", "0", WM_OPTIONS_SHOWINTRO_NOTIFICATION},
        {[w] { w->set_show_fav(false); }, "show_fav", "0", WM_OPTIONS_SHOWINTRO_NOTIFICATION},
        {[w] { w->set_show_mindmapbtn(false); }, "show_mindmapbtn", "0", WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION},
        {[w] { w->set_show_tablebtn(false); }, "show_tablebtn", "0", WM_OPTIONS_SHOWMINDMAPBTN_NOTIFICATION},
        {[w] { w->set_show_insight(false); }, "show_insight", "0", none},
        {[w] { w->set_show_card_buttons(false); }, "show_card_buttons", "0", none},
        {[w] { w->set_complete_quotes(false); }, "complete_quotes", "0", none},
        {[w] { w->set_spelling_check(true); }, "spelling_check", "1", none},
        {[w] { w->set_spelling_correct(true); }, "spelling_correct", "1", none},
        {[w] { w->set_grammar_check(true); }, "grammar_check", "1", none},
        {[w] { w->set_spelling_language(QStringLiteral("en_GB")); }, "spelling_language", "en_GB", none},
        {[w] { w->set_export_footer(QString()); }, "custom_footer", "\t", WM_OPTIONS_FOOTER_NOTIFICATION},
        {[w] { w->set_show_avatar_when_export(2); }, "show_avatar_when_export", "2",
         WM_OPTIONS_EXPORT_AVATER_NOTIFICATION},
        {[w] { w->set_export_ignore_empty_lines(false); }, "export_ignore_empty_lines", "0",
         WM_OPTIONS_EXPORT_IGNORE_EMPTY_NOTIFICATION},
        {[w] { w->set_export_multiple_to_single(false); }, "export_multiple_to_single", "0",
         WM_OPTIONS_EXPORT_MULTIPLE_TO_SINGLE_NOTIFICATION},
        {[w] { w->set_export_group_scope(1); }, "export_group_scope", "1", none},
        {[w] { w->set_export_group_target(QStringLiteral("/tmp/out")); }, "export_group_target", "/tmp/out", none},
        {[w] { w->set_typewriter_mode(true); }, "typewriter_mode", "1", WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION},
        {[w] { w->set_startup_folder(QStringLiteral("muse_folder")); }, "launch_folder", "muse_folder",
         WM_OPTIONS_STARTUP_FOLDER_NOTIFICATION},
        {[w] { w->set_show_image_size(QStringLiteral("huge")); }, "show_image_size", "small",
         WM_OPTIONS_IMAGE_SIZE_NOTIFICATION},
        {[w] { w->set_add_image_type(5); }, "add_image_type", "1", WM_OPTIONS_IMAGE_TYPE_NOTIFICATION},
        {[w] { w->set_font_name(QString()); }, "def_fontname2",
         wm_Options::shared_options()->get_prefer_font_list().constFirst(), WM_OPTIONS_FONTNAME_NOTIFICATION},
    };
    // The cases run one after another on the same object without a reset, so the changes add up;
    // the checks after the loop rely on that.
    for (const Case &c : cases) {
        announced();
        c.set();
        // Stored before the setter returns; announced later on the GUI thread.
        EXPECT_EQ(c.stored, stored(c.key)) << c.key;
        // Nothing has been drained yet, so an entry here would mean the setter called its
        // observers directly instead of queueing the announcement.
        EXPECT_EQ(QStringList(), heard) << c.key;
        EXPECT_EQ(c.note.isEmpty() ? QStringList() : QStringList{c.note}, announced()) << c.key;
    }
    // The fields keep what the setters normalised.
    EXPECT_EQ(16.5, options->font_size_normal());
    EXPECT_EQ(1.25, options->line_height());
    EXPECT_EQ(QString(), options->export_footer());
    EXPECT_EQ(QStringLiteral("small"), options->show_image_size());
    EXPECT_EQ(1, options->add_image_type());
    // The next load reads the stored text.
    options->reset();
    // "13" comes back as 1.3, so a line height set to 1.25 changes slightly once the settings are
    // loaded again.
    EXPECT_DOUBLE_EQ(1.3, options->line_height());
    EXPECT_EQ(16.0, options->font_size_normal());
    EXPECT_EQ(QString(), options->export_footer());
}

TEST_F(OptionsTest, UnchangedOrRefusedValuesDoNothing)
{
    auto w = options;
    // Some calls repeat the default already in force, such as 20 or 64. A spacing of 0.04 is 0.4
    // tenths and rounds to the current 0. Others pass a value that is not accepted: an empty
    // folder or theme, "Nord" with a capital, or 1 for the avatar, which a load also turns into 0.
    const std::function<void()> noops[] = {
        [w] { w->set_font_size_normal(20); },          [w] { w->set_font_size_heading1(22); },
        [w] { w->set_line_width(64); },                [w] { w->set_line_height(1.6); },
        [w] { w->set_para_spacing(0.04); },            [w] { w->set_reading_speed(284); },
        [w] { w->set_show_introduction(true); },       [w] { w->set_typewriter_mode(false); },
        [w] { w->set_show_avatar_when_export(1); },    [w] { w->set_show_avatar_when_export(0); },
        [w] { w->set_add_image_type(0); },             [w] { w->set_show_image_size(QStringLiteral("small")); },
        [w] { w->set_startup_folder(QString()); },     [w] { w->set_theme_mode(0); },
        [w] { w->set_theme_light(QStringLiteral("Nord")); }, [w] { w->set_theme_dark(QString()); },
        [w] { w->set_export_group_target(QString()); },
    };
    for (const auto &noop : noops)
        noop();
    EXPECT_EQ(QStringList(), announced());
    // An empty text shows that the key was not written at all; saving the unchanged default would
    // leave a text such as "20" here.
    for (const char *key : {"def_fontsize", "def_lineheight", "show_avatar_when_export", "theme", "light_theme",
                            "launch_folder", "show_image_size"})
        EXPECT_EQ(QString(), stored(key)) << key;

    // A different value that normalises to the current one is still stored
    // and announced.
    options->set_add_image_type(1);
    // Drops the announcement of the first call, so that the final check counts the second alone.
    announced();
    options->set_add_image_type(5);
    EXPECT_EQ(QStringLiteral("1"), stored("add_image_type"));
    EXPECT_EQ(QStringList{WM_OPTIONS_IMAGE_TYPE_NOTIFICATION}, announced());
}

// Mode 0 takes the light or dark slot from the system's appearance; modes 1 and 2 take their slot
// whatever the system says.
TEST_F(OptionsTest, ThemeModePicksTheSlotBySystemAppearance)
{
    struct Case
    {
        qint64 mode;
        bool system_dark;
        const char *theme;
    };
    // The rows with mode 1 on a dark system and mode 2 on a light one prove that a fixed mode
    // overrides the appearance; with mode 0 the same slots swap.
    const Case cases[] = {
        {0, false, "ayu_light"}, {0, true, "nord"}, {1, false, "ayu_light"},
        {1, true, "ayu_light"},  {2, false, "nord"}, {2, true, "nord"},
    };
    // Neither name is a default, so falling back to "light" or "dark" would show in the
    // comparisons below.
    options->set_theme_light(QStringLiteral("ayu_light"));
    options->set_theme_dark(QStringLiteral("nord"));
    EXPECT_EQ(QStringLiteral("ayu_light"), stored("light_theme"));
    EXPECT_EQ(QStringLiteral("nord"), stored("dark_theme"));
    for (const Case &c : cases) {
        appearance.set_dark(c.system_dark);
        // The mode is saved directly and not through its setter, so reset_theme_mode has to read
        // it from the store and apply the theme itself.
        wm_DBInfo::shared_db()->save_info(c.mode == 1   ? QStringLiteral("light")
                                          : c.mode == 2 ? QStringLiteral("dark")
                                                        : QStringLiteral("system"),
                                          QStringLiteral("theme"));
        options->reset_theme_mode();
        EXPECT_EQ(c.mode, options->theme_mode());
        EXPECT_EQ(QString::fromLatin1(c.theme), wm_Colors::shared_color()->get_cur_theme())
            << "mode " << c.mode << (c.system_dark ? " dark system" : " light system");
        // The theme has changed by now, but the menu is checked after the queued events have run.
        lumra_test::drain_events();
        EXPECT_EQ(c.mode, wm_MenuMgr::shared_mgr()->checked_theme_mode());
    }
}

TEST_F(OptionsTest, ThemeModeSetterAppliesAndAnnounces)
{
    QAction follow, light, dark;
    for (QAction *a : {&follow, &light, &dark})
        a->setCheckable(true);
    // The menu manager outlives these local actions, so the pointers are taken back at the end of
    // the test.
    wm_MenuMgr::shared_mgr()->set_theme_mode_items(&follow, &light, &dark);

    options->set_theme_mode(2);
    EXPECT_EQ(QStringLiteral("dark"), stored("theme"));
    EXPECT_EQ(QStringLiteral("dark"), wm_Colors::shared_color()->get_cur_theme());
    // On the GUI thread the menu item is already checked when the setter returns, without a drain;
    // compare the worker test below.
    EXPECT_EQ(true, dark.isChecked());
    EXPECT_EQ(false, follow.isChecked());
    QStringList heard_now = announced();
    EXPECT_EQ(1, heard_now.count(WM_THEMEMODECHANGED_NOTIFICATION));
    EXPECT_EQ(1, heard_now.count(WM_THEMECHANGED_NOTIFICATION));

    options->set_theme_mode(1);
    // Discards what the switch to light posted, so the next comparison sees the effect of the 7
    // alone.
    announced();
    options->set_theme_mode(7); // stored as "system", mode 0, theme applied again
    EXPECT_EQ(QStringLiteral("system"), stored("theme"));
    EXPECT_EQ(0, options->theme_mode());
    EXPECT_EQ(true, follow.isChecked());
    // The mode changes but the theme does not: the fake system is light, so following it picks the
    // same light theme, and WM_THEMECHANGED_NOTIFICATION stays out.
    EXPECT_EQ(QStringList{WM_THEMEMODECHANGED_NOTIFICATION}, announced());
    // The mode is already 0, so this call neither saves nor announces anything.
    options->set_theme_mode(0);
    EXPECT_EQ(QStringList(), announced());

    // Following the system: an appearance change is picked up by reset_theme_mode.
    appearance.set_dark(true);
    options->reset_theme_mode();
    EXPECT_EQ(QStringLiteral("dark"), wm_Colors::shared_color()->get_cur_theme());
    // The actions are about to go out of scope; the shared menu manager must not be left pointing
    // at them.
    wm_MenuMgr::shared_mgr()->set_theme_mode_items(nullptr, nullptr, nullptr);
}

// Regression: setters called by the settings sync off the GUI thread must not
// touch menu items or the application palette there.
TEST_F(OptionsTest, SettersOffTheGuiThreadCarryInterfaceWorkToIt)
{
    QAction typewriter, follow, light, dark;
    typewriter.setCheckable(true);
    for (QAction *a : {&follow, &light, &dark})
        a->setCheckable(true);
    wm_MenuMgr::shared_mgr()->set_typewriter_mode_item(&typewriter);
    wm_MenuMgr::shared_mgr()->set_theme_mode_items(&follow, &light, &dark);

    // The reset on the worker reloads what the two setters have just saved, so it must keep the
    // new values and carry its interface work to the GUI thread as well.
    std::thread worker([this] {
        options->set_typewriter_mode(true);
        options->set_theme_mode(2);
        options->reset();
    });
    // Joining waits for the worker but runs no GUI events, so whatever it queued is still pending
    // in the checks that follow.
    worker.join();
    // Stored and switched at once…
    EXPECT_EQ(QStringLiteral("1"), stored("typewriter_mode"));
    EXPECT_EQ(QStringLiteral("dark"), wm_Colors::shared_color()->cur()->key());
    // …the interface follows on the GUI thread, ahead of the announcements.
    EXPECT_EQ(false, typewriter.isChecked());
    // The drain inside announced() runs the queued work, so the menu items and the palette can be
    // checked after it.
    const QStringList names = announced();
    EXPECT_EQ(true, typewriter.isChecked());
    EXPECT_EQ(true, dark.isChecked());
    EXPECT_EQ(1, names.count(WM_OPTIONS_TYPEWRITER_MODE_NOTIFICATION));
    EXPECT_EQ(2, names.count(WM_THEMEMODECHANGED_NOTIFICATION)); // the setter and the reset
    // Once, although the mode is announced twice: the reset finds the dark theme already in force.
    EXPECT_EQ(1, names.count(WM_THEMECHANGED_NOTIFICATION));
    // Every entry has to be true; comparing with a list of the same length checks each delivery at
    // once.
    EXPECT_EQ(QList<bool>(heard_on_gui.size(), true), heard_on_gui);
    // The window colour is in the darker half of the scale, which shows that the dark theme's
    // palette reached the application.
    EXPECT_TRUE(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    // These actions are local as well, so both registrations are undone before they are destroyed.
    wm_MenuMgr::shared_mgr()->set_typewriter_mode_item(nullptr);
    wm_MenuMgr::shared_mgr()->set_theme_mode_items(nullptr, nullptr, nullptr);
}

} // namespace

// Regression: a start read its forty settings one trip to the store's
// thread at a time, the GUI thread waiting for each before the first frame.
// They are read in one trip, and read as before (a stored value, and one
// saved while they are read).
TEST_F(OptionsTest, AllSettingsAreReadInOneTripToTheStore)
{
    // Both values differ from the defaults (64 and mode 0), so a reset that read nothing would
    // fail the last two checks.
    store("def_linewidth", QStringLiteral("80"));
    store("theme", QStringLiteral("dark"));
    wm_SerialQueue &queue = wm_DBInfo::shared_db()->db_thread();
    // Taken after the two saves, so that any work they submitted to this queue is not counted as
    // part of the reset.
    const quint64 before = queue.submitted();
    options->reset();
    // One submission for the whole reset. A setting read by a call of its own would raise the
    // difference, so a new one has to join the common read.
    EXPECT_EQ(1u, queue.submitted() - before);
    EXPECT_EQ(80, options->line_width());
    EXPECT_EQ(2, options->theme_mode());
}
