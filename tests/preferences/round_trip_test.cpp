// Every setting set through the panes survives: the store reads it back, and
// a second process started on the same library finds it in its panes.

#include "prefs_fixture.h"

#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_options.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace prefs_test;
using Row = wm_SettingsStylesViewController::Row;

namespace {

// Marks the child process. Its presence is what counts, not its value.
const char *const k_second_process = "LUMRA_PREFERENCES_SECOND_PROCESS";

// Object names of the boxes, used both to look them up and as the name part of the printed lines.
// Both processes walk this list, so its order is part of the comparison.
const QStringList k_check_boxes = {"show_fav_btn",      "show_intro_btn",   "show_mindmap_btn",
                                   "show_table_btn",    "show_card_btn",    "show_insight_btn",
                                   "auto_pair_btn",     "export_ignore_empty_lines_btn",
                                   "export_multiple_to_single_btn", "export_avatar_btn"};

// What the panes of an open window show, one "name=value" line each.
QStringList shown_in_panes(wm_SettingsViewController &w)
{
    // Both processes build their list here, so equal panes give equal lists, line by line. The
    // panes must be loaded before the call.
    QStringList lines;
    auto *styles = static_cast<wm_SettingsStylesViewController *>(w.pane(QStringLiteral("gen")));
    for (int i = 0; i < wm_SettingsStylesViewController::k_row_count; ++i)
        lines << styles->value_field(Row(i))->objectName() + QLatin1Char('=') + styles->value_field(Row(i))->text();
    lines << QStringLiteral("font=") + styles->font_selector()->text();
    auto *show = static_cast<wm_SettingsShowViewController *>(w.pane(QStringLiteral("adv")));
    // The bool is converted to a number, so a box prints as 1 or 0.
    for (const QString &name : k_check_boxes)
        lines << name + QLatin1Char('=') + QString::number(show->check_box(name)->isChecked());
    lines << QStringLiteral("startup_folder=%1").arg(show->startup_folder()->cur_item())
          << QStringLiteral("show_image_size=%1").arg(show->show_image_size()->cur_item())
          << QStringLiteral("image_type=%1").arg(show->image_type()->cur_item())
          << QStringLiteral("footer=") + show->export_footer_text()->string()
          << QStringLiteral("reading_value=") + show->reading_value()->text();
    auto *theme = static_cast<wm_SettingsThemeViewController *>(w.pane(QStringLiteral("the")));
    lines << QStringLiteral("theme_mode=%1").arg(theme->theme_selector()->cur_item());
    // Of the theme buttons, those whose object name ends in "_check" are listed, with the theme
    // they stand for, such as "theme_moon_check=nord".
    for (wm_ThemeButton *b : theme->dark_buttons() + theme->light_buttons())
        if (b->objectName().endsWith(QLatin1String("_check")))
            lines << b->objectName() + QLatin1Char('=') + b->theme_name();
    return lines;
}

} // namespace

// Opens the whole window instead of one pane. The child's test belongs to another suite, so the
// filter that starts it cannot select this one and spawn processes without end.
class RoundTrip : public PrefsTest
{
};

// Sets values through the panes, takes a snapshot of what they show, then checks it twice: against
// the options after a reset, and against the lines a child process prints for the same library.
TEST_F(RoundTrip, EverySettingIsKeptAndFoundByASecondProcess)
{
    // Allocated on the heap because WA_DeleteOnClose makes the window delete itself when closed.
    auto *w = new wm_SettingsViewController;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show_window();

    auto *styles = static_cast<wm_SettingsStylesViewController *>(w->pane(QStringLiteral("gen")));
    // One text per Row, in the order of the enum: line height 2.1, paragraph spacing 0.5, line
    // width 80, first-line indent 2, then the sizes of three headings, normal text and tables.
    const char *typed[] = {"2.1", "0.5", "80", "2", "28", "26", "24", "18", "16"};
    for (int i = 0; i < wm_SettingsStylesViewController::k_row_count; ++i)
        type_into(styles->value_field(Row(i)), QString::fromLatin1(typed[i]));
    styles->font_selector_custom_font();
    // The font is set on the panel and accepted in code, without clicking through the dialog.
    styles->font_panel()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif")));
    styles->font_panel()->accept();

    // Brings the tab to the front first, since the clicks below need its widgets on screen.
    w->set_default_select(QStringLiteral("adv"));
    auto *show = static_cast<wm_SettingsShowViewController *>(w->pane(QStringLiteral("adv")));
    for (const QString &name : k_check_boxes) {
        QCheckBox *box = show->check_box(name);
        // Clicks near the left edge, on the box itself. The centre of a wide check box can lie
        // beyond its label, where a click does not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Item numbers are not the stored values: these three picks are read back below as
    // "muse_folder", "medium+" and -1.
    pick(show->startup_folder(), 0);
    pick(show->show_image_size(), 2);
    pick(show->image_type(), 1);
    QTest::mouseClick(show->editfooter_btn(), Qt::LeftButton);
    ASSERT_TRUE(lumra_test::wait_until([show] { return show->footer_dialog() && show->footer_dialog()->isVisible(); }));
    show->footer_dialog()->text_field()->setText(QStringLiteral("Kept footer"));
    QTest::mouseClick(show->footer_dialog()->ok_button(), Qt::LeftButton);
    type_into(show->reading_value(), QStringLiteral("500"));

    w->set_default_select(QStringLiteral("the"));
    auto *theme = static_cast<wm_SettingsThemeViewController *>(w->pane(QStringLiteral("the")));
    lumra_test::drain_events();
    // The light theme has to be chosen before the mode changes, because the light buttons are gone
    // once item 3 is picked.
    for (wm_ThemeButton *b : theme->light_buttons())
        if (b->theme_name() == QLatin1String("ayu_light")) {
            QTest::mouseClick(b, Qt::LeftButton);
            break;
        }
    lumra_test::drain_events();
    pick(theme->theme_selector(), 3);
    // The buttons are rebuilt after the pick. Waiting for several dark ones and no light ones
    // keeps the next loop from searching the old set.
    ASSERT_TRUE(lumra_test::wait_until([theme] { return theme->dark_buttons().size() > 1 && theme->light_buttons().isEmpty(); }));
    for (wm_ThemeButton *b : theme->dark_buttons())
        if (b->theme_name() == QLatin1String("nord")) {
            QTest::mouseClick(b, Qt::LeftButton);
            break;
        }
    ASSERT_TRUE(lumra_test::wait_until([] { return wm_Colors::shared_color()->get_cur_theme() == QLatin1String("nord"); }));
    theme->update_templates();
    // Taken while the window is open: closing it deletes the panes that are read here.
    const QStringList shown = shown_in_panes(*w);
    w->close();
    lumra_test::drain_events();

    // The store reads back what the panes wrote.
    wm_Options *o = options();
    // Resetting first means the getters below answer from the store and not from values the panes
    // left in memory.
    o->reset();
    EXPECT_DOUBLE_EQ(2.1, o->line_height());
    EXPECT_DOUBLE_EQ(0.5, o->para_spacing());
    EXPECT_EQ(80, o->line_width());
    EXPECT_EQ(2, o->firstline_indent());
    EXPECT_EQ(28, o->font_size_heading1());
    EXPECT_EQ(26, o->font_size_heading2());
    EXPECT_EQ(24, o->font_size_heading3());
    EXPECT_EQ(18, o->font_size_normal());
    EXPECT_EQ(16, o->font_size_table());
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), o->font_name());
    // Joined with "or", so a single setting that is still on fails the check.
    EXPECT_FALSE(o->show_fav() || o->show_introduction() || o->show_mindmapbtn() || o->show_tablebtn() ||
                 o->show_card_buttons() || o->show_insight() || o->complete_quotes() ||
                 o->export_ignore_empty_lines() || o->export_multiple_to_single());
    // This setting is a number, not a flag: 0 stands for a ticked box and 2 for an unticked one.
    EXPECT_EQ(2, o->show_avatar_when_export());
    EXPECT_EQ(QStringLiteral("muse_folder"), o->startup_folder());
    EXPECT_EQ(QStringLiteral("medium+"), o->show_image_size());
    EXPECT_EQ(-1, o->add_image_type());
    EXPECT_EQ(QStringLiteral("Kept footer"), o->export_footer());
    EXPECT_EQ(500, o->reading_speed());
    // Item 3 of the theme selector is stored as mode 2.
    EXPECT_EQ(2, o->theme_mode());
    EXPECT_EQ(QStringLiteral("nord"), o->theme_dark());
    EXPECT_EQ(QStringLiteral("ayu_light"), o->theme_light());

    // A second start of the program on the same library shows them all.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child at this test's temporary library, which m_lib must keep alive until the
    // child has finished.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_lib->data_home());
    env.insert(QString::fromLatin1(k_second_process), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    // Runs this same test program again, with the filter limiting it to the one test that prints
    // the panes.
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=RoundTripSecondProcess.*")});
    // Waits up to 120 seconds; a child that never ends fails the test instead of hanging it.
    ASSERT_TRUE(second.waitForFinished(120000));
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
    QStringList seen;
    // The test framework writes to standard output as well, so lines are picked by their prefix,
    // whose 6 characters are then cut off.
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("pane: ")))
            seen << line.mid(6);
    EXPECT_EQ(shown, seen) << out.toStdString();
    // Two lists could agree and still both be wrong, so two known values are checked in the
    // snapshot itself.
    EXPECT_TRUE(shown.contains(QStringLiteral("theme_moon_check=nord")));
    EXPECT_TRUE(shown.contains(QStringLiteral("lineheight_value=2.1")));
}

// The second process of the test above; skipped in an ordinary run.
TEST(RoundTripSecondProcess, PrintsWhatThePanesShow)
{
    if (!qEnvironmentVariableIsSet(k_second_process))
        GTEST_SKIP() << "started by RoundTrip only";
    // No fixture runs here, so the test installs the sign-in source itself. Nothing signs a user
    // in either: the state has to come from the library the first process left behind.
    wm_SignInState::set_source([] { return wm_UserMgr::shared_mgr()->signed_in(); });
    ASSERT_TRUE(wm_UserMgr::shared_mgr()->signed_in());
    // Can live on the stack, as it is not set to delete itself on close.
    wm_SettingsViewController w;
    w.show_window();
    lumra_test::drain_events();
    lumra_test::drain_events();
    for (const QString &line : shown_in_panes(w))
        std::printf("pane: %s\n", line.toUtf8().constData());
    // Standard output is a pipe here and therefore buffered; flushing hands the lines to the
    // parent at once.
    std::fflush(stdout);
}
