// The display and export options pane, driven through its check boxes,
// selectors, footer dialog and reading-speed controls.

#include "prefs_fixture.h"

#include "preferences/wm_settings_show_view_controller.h"
#include "store/wm_db_core.h"
#include "store/wm_options.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_stepper.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace prefs_test;

// Each test gets a loaded, themed and visible pane of 840 by 613, the size that LayoutAndLooks
// calculates with.
class ShowPane : public PaneTest<wm_SettingsShowViewController, 840, 613>
{
};

// Clicks each box off and on again, comparing the getter and the stored text with it. Every box
// has to start ticked, which the defaults from SetUp provide.
TEST_F(ShowPane, CheckBoxesWriteTheirSettingBothWays)
{
    const struct
    {
        // The box's object name, which can differ from the info key: "show_intro_btn" belongs to
        // "show_intro", but "auto_pair_btn" to "complete_quotes".
        const char *box;
        bool (*get)();
        const char *info_key;
        // The text stored once the box is off: "0" for the plain flags, "2" for the avatar, whose
        // getter therefore compares with 0.
        const char *off_text;
    } cases[] = {
        {"show_fav_btn", [] { return options()->show_fav(); }, "show_fav", "0"},
        {"show_intro_btn", [] { return options()->show_introduction(); }, "show_intro", "0"},
        {"show_mindmap_btn", [] { return options()->show_mindmapbtn(); }, "show_mindmapbtn", "0"},
        {"show_table_btn", [] { return options()->show_tablebtn(); }, "show_tablebtn", "0"},
        {"show_card_btn", [] { return options()->show_card_buttons(); }, "show_card_buttons", "0"},
        {"show_insight_btn", [] { return options()->show_insight(); }, "show_insight", "0"},
        {"auto_pair_btn", [] { return options()->complete_quotes(); }, "complete_quotes", "0"},
        {"export_multiple_to_single_btn", [] { return options()->export_multiple_to_single(); },
         "export_multiple_to_single", "0"},
        {"export_ignore_empty_lines_btn", [] { return options()->export_ignore_empty_lines(); },
         "export_ignore_empty_lines", "0"},
        {"export_avatar_btn", [] { return options()->show_avatar_when_export() == 0; }, "show_avatar_when_export",
         "2"},
    };
    for (const auto &c : cases) {
        QCheckBox *box = pane->check_box(QString::fromLatin1(c.box));
        ASSERT_NE(nullptr, box) << c.box;
        EXPECT_TRUE(box->isChecked()) << c.box;
        // Aims at the box on the left, since a click past the end of the label would not toggle
        // it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        lumra_test::drain_events();
        EXPECT_FALSE(c.get()) << c.box;
        EXPECT_EQ(QString::fromLatin1(c.off_text), info(c.info_key)) << c.box;
        EXPECT_FALSE(box->isChecked()) << c.box;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        lumra_test::drain_events();
        EXPECT_TRUE(c.get()) << c.box;
    }
    EXPECT_FALSE(pane->need_sync_settings()) << "check boxes follow no account";

    // The export boxes follow changes made elsewhere.
    options()->set_export_ignore_empty_lines(false);
    options()->set_show_avatar_when_export(2);
    lumra_test::drain_events();
    EXPECT_FALSE(pane->check_box(QStringLiteral("export_ignore_empty_lines_btn"))->isChecked());
    EXPECT_FALSE(pane->check_box(QStringLiteral("export_avatar_btn"))->isChecked());
}

TEST_F(ShowPane, SelectorsStoreTheirItemAndFollowTheStore)
{
    // The image type and the start folder stay on this computer.
    pick(pane->image_type(), 1);
    // These two picks come before the image size, because that one raises the flag which is still
    // expected to be clear here.
    pick(pane->startup_folder(), 0);
    EXPECT_FALSE(pane->need_sync_settings());
    pick(pane->show_image_size(), 3);
    EXPECT_EQ(QStringLiteral("large"), options()->show_image_size());
    EXPECT_TRUE(pane->need_sync_settings()) << "the image size follows the account";

    // Item and stored number differ for the image type: item 0 stores 1, item 1 stores -1 and item
    // 2 stores 0.
    pick(pane->image_type(), 1);
    EXPECT_EQ(-1, options()->add_image_type());
    pick(pane->image_type(), 2);
    EXPECT_EQ(0, options()->add_image_type());
    pick(pane->image_type(), 0);
    EXPECT_EQ(1, options()->add_image_type());
    pick(pane->startup_folder(), 0);
    EXPECT_EQ(QStringLiteral("muse_folder"), options()->startup_folder());
    pick(pane->startup_folder(), 1);
    EXPECT_EQ(QStringLiteral("other_folder"), options()->startup_folder());

    // Now the other direction: the options change and the selectors have to follow. Each value
    // differs from the one picked last, so a selector that stayed put would be noticed.
    options()->set_show_image_size(QStringLiteral("medium+"));
    options()->set_add_image_type(0);
    options()->set_startup_folder(QStringLiteral("muse_folder"));
    lumra_test::drain_events();
    EXPECT_EQ(2, pane->show_image_size()->cur_item());
    EXPECT_EQ(2, pane->image_type()->cur_item());
    EXPECT_EQ(0, pane->startup_folder()->cur_item());
    // Loaded with those values, a pane shows them too.
    wm_SettingsShowViewController again;
    again.view_did_load();
    EXPECT_EQ(2, again.show_image_size()->cur_item());
    EXPECT_EQ(2, again.image_type()->cur_item());
    EXPECT_EQ(0, again.startup_folder()->cur_item());
}

// Up to 128 UTF-16 units are kept whole; a longer text is cut to 127, or to 126 where the cut
// would split a surrogate pair. Blanks and line breaks at the ends are dropped.
TEST_F(ShowPane, FooterIsEditedInTheDialogAndCutAt128)
{
    // One character on screen, but two units in a QString, which is what the limit counts.
    const QString pair = QString::fromUtf8("😀");
    const struct
    {
        // What is put into the dialog's field. With 126 letters and two pairs the text has 130
        // units, and unit 127 is the first half of a pair, so 126 remain. With 125 letters it has
        // 129, and the cut at 127 falls right after the first pair.
        QString typed;
        QString stored;
        bool marks;
    } cases[] = {
        {QString(128, QLatin1Char('a')), QString(128, QLatin1Char('a')), true},
        {QString(129, QLatin1Char('b')), QString(127, QLatin1Char('b')), true},
        // The 127th unit would be half of a pair: the pair goes whole.
        {QString(126, QLatin1Char('c')) + pair + pair, QString(126, QLatin1Char('c')), true},
        {QString(125, QLatin1Char('d')) + pair + pair, QString(125, QLatin1Char('d')) + pair, true},
        {QStringLiteral("  My footer \n"), QStringLiteral("My footer"), true},
        {QString(), QString(), true},
    };
    for (const auto &c : cases) {
        QTest::mouseClick(pane->editfooter_btn(), Qt::LeftButton);
        wm_InputTextViewController *dialog = pane->footer_dialog();
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(lumra_test::wait_until([dialog] { return dialog->isVisible(); }));
        // The dialog opens with the footer in force, which from the second case on is the result
        // of the case before.
        EXPECT_EQ(options()->export_footer(), dialog->text_field()->text());
        dialog->text_field()->setText(c.typed);
        QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
        lumra_test::drain_events();
        EXPECT_EQ(c.stored, options()->export_footer()) << c.typed.size();
        // An empty footer is stored as a tab, which keeps it apart from a key that was never
        // written and reads as empty.
        EXPECT_EQ(c.stored.isEmpty() ? QStringLiteral("\t") : c.stored, info("custom_footer")) << c.typed.size();
        EXPECT_EQ(c.stored, pane->export_footer_text()->string()) << c.typed.size();
        EXPECT_LE(pane->export_footer_text()->width(), wm_SettingsShowViewController::k_footer_width);
    }
    // The loop checks that the label stays within its limit; this one checks that a text too wide
    // for it fills the limit exactly. The lambda runs on the spot, so the footer is set before the
    // width is read.
    EXPECT_EQ(wm_SettingsShowViewController::k_footer_width, [&] {
        options()->set_export_footer(QString(100, QLatin1Char('W')));
        lumra_test::drain_events();
        return pane->export_footer_text()->width();
    }());
}

// Calls the dialog's handler directly with the footer already in force. The key must stay
// unwritten and no upload may be marked.
TEST_F(ShowPane, SavingTheUnchangedFooterWritesNothing)
{
    wm_SettingsShowViewController fresh;
    fresh.view_did_load();
    fresh.input_text_view_controller(nullptr, options()->export_footer());
    EXPECT_FALSE(fresh.need_sync_settings());
    EXPECT_EQ(QString(), info("custom_footer"));
}

// Typed speeds are held between 10 and 2000. Text without a number ends at the lower bound, and "
// 450 wpm" shows that leading blanks and trailing words are ignored.
TEST_F(ShowPane, ReadingSpeedFromTheFieldTheStepperAndReset)
{
    const struct
    {
        const char *typed;
        qint64 stored;
    } cases[] = {{"5", 10}, {"99999", 2000}, {"abc", 10}, {"300", 300}, {"  450 wpm", 450}};
    for (const auto &c : cases) {
        // A new pane for each case, so the sync flag starts clear and its being set is due to this
        // entry.
        wm_SettingsShowViewController fresh;
        fresh.view_did_load();
        type_into(fresh.reading_value(), QString::fromLatin1(c.typed));
        lumra_test::drain_events();
        EXPECT_EQ(c.stored, options()->reading_speed()) << c.typed;
        EXPECT_EQ(QString::number(c.stored), info("reading_speed")) << c.typed;
        EXPECT_EQ(QString::number(c.stored), fresh.reading_value()->text()) << c.typed;
        EXPECT_TRUE(fresh.need_sync_settings()) << c.typed;
    }

    wm_Stepper *stepper = pane->reading_updown();
    // Three pixels from the top lies in the upper half, which counts up: the last case left 450,
    // so one click gives 451.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 2, 3));
    lumra_test::drain_events();
    EXPECT_EQ(451, options()->reading_speed());
    EXPECT_EQ(QStringLiteral("451"), pane->reading_value()->text());
    EXPECT_TRUE(pane->need_sync_settings());

    // Reset marks the upload even when 284 is stored already.
    options()->set_reading_speed(284);
    // The fixture's pane has its flag set by the stepper already, so the reset is tried on a new
    // one.
    wm_SettingsShowViewController fresh;
    fresh.view_did_load();
    QTest::mouseClick(fresh.reset_readingspeed_btn(), Qt::LeftButton);
    EXPECT_EQ(284, options()->reading_speed());
    EXPECT_TRUE(fresh.need_sync_settings());

    // A speed typed and never ended is stored when the pane goes.
    type_into(pane->reading_value(), QStringLiteral("1234"), false);
    // Destroys the pane early, with no Return sent before. TearDown resets the same pointer again,
    // which does nothing once it is empty.
    pane.reset();
    EXPECT_EQ(1234, options()->reading_speed());
}

TEST_F(ShowPane, LayoutAndLooks)
{
    // The pane's width divided by 2.6 is about 323.08, rounded to 323; the controls start 2 pixels
    // further right, at 325.
    const int split = int(std::lround(840 / 2.6));
    QCheckBox *fav = pane->check_box(QStringLiteral("show_fav_btn"));
    EXPECT_EQ(QPoint(split + 2, 35), fav->pos());
    // QRect::bottom() names the last row inside the rectangle, so 1 is added to reach the edge
    // before the gap of 10. The same holds for right() below.
    EXPECT_EQ(fav->geometry().bottom() + 1 + 10, pane->check_box(QStringLiteral("show_intro_btn"))->y());
    EXPECT_EQ(840 - 20, pane->editfooter_btn()->geometry().right() + 1);
    EXPECT_EQ(pane->editfooter_btn()->size(), pane->reset_readingspeed_btn()->size());
    EXPECT_EQ(25, pane->editfooter_btn()->height());
    EXPECT_EQ(QSize(50, 23), pane->reading_value()->size());
    EXPECT_EQ(split + 2, pane->reading_value()->x());
    EXPECT_LE(pane->reset_readingspeed_btn()->geometry().bottom(), 613 - 10) << "everything fits the tab";
    shot(pane.get(), QStringLiteral("show_light"));
    use_theme(QStringLiteral("dark"));
    // The pane stands alone without its window, so it is told of the new theme directly, as
    // PaneTest does when it builds one.
    pane->theme_changed();
    shot(pane.get(), QStringLiteral("show_dark"));
}
