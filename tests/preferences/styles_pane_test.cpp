// The text styles pane, driven through its fields, steppers, reset button
// and font chooser.

#include "prefs_fixture.h"

#include "editor/wm_font_selector.h"
#include "format/wm_markdown_renderer.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "store/wm_db_core.h"
#include "store/wm_options.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_stepper.h"

#include <QAction>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace prefs_test;
using Row = wm_SettingsStylesViewController::Row;

// Changes text style settings through the pane and compares four places that must agree:
// wm_Options, the stored info strings, the field's text and the stepper's value. Changes also go
// the other way, from wm_Options into the open pane. The typing, stepping and reset tests drain
// the event queue between a change and the comparison, so announcements have reached the pane by
// then. Expected values such as 1.6 for line height and 64 for line width assume that each test
// starts from the defaults.
class StylesPane : public PaneTest<wm_SettingsStylesViewController, 840, 460>
{
};

TEST_F(StylesPane, TypedValuesAreClampedStoredAndShownInForce)
{
    wm_Options *o = wm_Options::shared_options();
    // Heading 1 starts at the value that typing 31 is clamped to. The setting then does not change
    // in that case, yet the field must still go back from "31" to "30".
    o->set_font_size_heading1(30);
    lumra_test::drain_events();
    const struct
    {
        Row row;
        const char *typed;
        double stored;
        const char *info_key;
        // Line height and paragraph spacing are stored in tenths: typing 1.65 gives 1.7, kept as
        // "17" and shown as "1.7". The other rows store the plain number.
        const char *info_text;
        const char *shown;
    } cases[] = {
        {Row::LineHeight, "0.95", 1.2, "def_lineheight", "12", "1.2"},
        {Row::LineHeight, "1.65", 1.7, "def_lineheight", "17", "1.7"},
        {Row::LineHeight, "9", 4, "def_lineheight", "40", "4"},
        {Row::ParaSpacing, "2.04", 2, "def_paraspacing", "20", "2"},
        {Row::ParaSpacing, "-1", 0, "def_paraspacing", "0", "0"},
        {Row::LineWidth, "10", 20, "def_linewidth", "20", "20"},
        {Row::LineWidth, "999", 200, "def_linewidth", "200", "200"},
        {Row::LineWidth, "abc", 20, "def_linewidth", "20", "20"},
        {Row::FirstlineIndent, "16", 15, "def_autoindent", "15", "15"},
        {Row::FirstlineIndent, "0.5", 0, "def_autoindent", "0", "0"},
        {Row::Heading1, "31", 30, "def_fontsize_heading1", "30", "30"},
        {Row::Heading2, "12", 14, "def_fontsize_heading2", "14", "14"},
        {Row::NormalText, "25", 25, "def_fontsize", "25", "25"},
        {Row::Table, "17.9x", 17, "def_fontsize_table", "17", "17"},
    };
    // The cast of the two integer settings to double is needed because a lambda without a declared
    // return type must return the same type from each branch.
    const auto stored = [o](Row row) {
        switch (row) {
        case Row::LineHeight: return o->line_height();
        case Row::ParaSpacing: return o->para_spacing();
        case Row::LineWidth: return double(o->line_width());
        case Row::FirstlineIndent: return double(o->firstline_indent());
        case Row::Heading1: return o->font_size_heading1();
        case Row::Heading2: return o->font_size_heading2();
        case Row::Heading3: return o->font_size_heading3();
        case Row::NormalText: return o->font_size_normal();
        case Row::Table: return o->font_size_table();
        }
        // Reached only for a value outside the listed rows. Without it control could run off the
        // end of a function that returns a value.
        return 0.0;
    };
    for (const auto &c : cases) {
        QLineEdit *field = pane->value_field(c.row);
        // Text without a leading number counts as 0 and is then clamped, so "abc" gives a line
        // width of 20. Trailing text is dropped, and whole-number rows cut the fraction: "17.9x"
        // becomes 17.
        type_into(field, QString::fromLatin1(c.typed));
        lumra_test::drain_events();
        EXPECT_DOUBLE_EQ(c.stored, stored(c.row)) << c.typed;
        EXPECT_EQ(QString::fromLatin1(c.info_text), info(c.info_key)) << c.typed;
        EXPECT_EQ(QString::fromLatin1(c.shown), field->text()) << c.typed;
        // The stepper must take over the clamped value too, or its next step would start from an
        // old number.
        EXPECT_DOUBLE_EQ(c.stored, pane->stepper(c.row)->value()) << c.typed;
    }
}

TEST_F(StylesPane, SteppersStepTheSettingAndTheFieldFollows)
{
    wm_Stepper *lh = pane->stepper(Row::LineHeight);
    // A click near the top edge steps up, here from the default 1.6 to 1.7. The line width click
    // further down lands near the bottom edge and steps down.
    QTest::mouseClick(lh, Qt::LeftButton, {}, QPoint(lh->width() / 2, 3));
    lumra_test::drain_events();
    EXPECT_DOUBLE_EQ(1.7, wm_Options::shared_options()->line_height());
    EXPECT_EQ(QStringLiteral("1.7"), pane->value_field(Row::LineHeight)->text());
    // Ten steps of a tenth land on a tenth.
    for (int i = 0; i < 10; ++i)
        lh->step_up();
    // The ten steps run without draining in between, so each one must build on the stepper's own
    // value and not wait for the setting to come back.
    lumra_test::drain_events();
    // Adding 0.1 repeatedly in binary floating point can drift. The text must still read 2.7 and
    // the stored tenths 27.
    EXPECT_EQ(QStringLiteral("2.7"), pane->value_field(Row::LineHeight)->text());
    EXPECT_EQ(QStringLiteral("27"), info("def_lineheight"));

    wm_Stepper *width = pane->stepper(Row::LineWidth);
    QTest::mouseClick(width, Qt::LeftButton, {}, QPoint(width->width() / 2, width->height() - 3));
    lumra_test::drain_events();
    EXPECT_EQ(63, wm_Options::shared_options()->line_width());
    EXPECT_EQ(QStringLiteral("63"), pane->value_field(Row::LineWidth)->text());

    // At the end of its range a stepper stays.
    wm_Stepper *indent = pane->stepper(Row::FirstlineIndent);
    // The indent is already at its minimum of 0. step_down() reports false and the setting stays
    // as it is.
    EXPECT_FALSE(indent->step_down());
    EXPECT_EQ(0, wm_Options::shared_options()->firstline_indent());
}

TEST_F(StylesPane, ChangesMadeElsewhereShowAndResetRestoresTheDefaults)
{
    wm_Options *o = wm_Options::shared_options();
    // These calls go to the options and bypass the pane, so the fields can only follow through the
    // announcement of the change.
    o->set_font_size_heading2(28);
    o->set_para_spacing(1.5);
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("28"), pane->value_field(Row::Heading2)->text());
    EXPECT_EQ(QStringLiteral("1.5"), pane->value_field(Row::ParaSpacing)->text());

    o->set_font_name(QStringLiteral("DejaVu Serif"));
    o->set_font_size_heading1(14);
    o->set_line_width(120);
    // Reset is clicked before the three changes above are drained. Their pending announcements
    // must not put old values back into the fields.
    QTest::mouseClick(pane->reset_button(), Qt::LeftButton);
    lumra_test::drain_events();
    const struct
    {
        Row row;
        const char *shown;
    } defaults[] = {{Row::Heading1, "22"},   {Row::Heading2, "21"},   {Row::Heading3, "20"},
                    {Row::NormalText, "20"}, {Row::Table, "20"},      {Row::LineHeight, "1.6"},
                    {Row::ParaSpacing, "0"}, {Row::LineWidth, "64"},  {Row::FirstlineIndent, "0"}};
    for (const auto &d : defaults)
        EXPECT_EQ(QString::fromLatin1(d.shown), pane->value_field(d.row)->text()) << int(d.row);
    // The default font is the first entry of the preferred list, not a fixed name, so the test
    // does not depend on which fonts are installed.
    EXPECT_EQ(o->get_prefer_font_list().constFirst(), o->font_name());
    // The selector shows a display name, which may differ from the stored name, so the expected
    // text goes through the same conversion.
    EXPECT_EQ(wm_FontSelector::display_fontname_for_fontname(o->font_name()), pane->font_selector()->text());
}

TEST_F(StylesPane, AValueTypedAndNeverEndedIsStoredAtRelease)
{
    // The last argument leaves the edit unfinished: the text is in the field, but nothing has told
    // the pane that typing ended. The setting therefore still reads 20.
    type_into(pane->value_field(Row::NormalText), QStringLiteral("25"), false);
    EXPECT_EQ(20, wm_Options::shared_options()->font_size_normal());
    // Destroying the pane must commit the pending text. After this line pane is null, so the
    // checks that follow read the options and the store.
    pane.reset();
    EXPECT_EQ(25, wm_Options::shared_options()->font_size_normal());
    EXPECT_EQ(QStringLiteral("25"), info("def_fontsize"));
}

TEST_F(StylesPane, TheFontMenuAndTheFontDialogSetTheEditorFont)
{
    wm_Options *o = wm_Options::shared_options();
    wm_FontSelector *selector = pane->font_selector();
    // A family from the menu.
    QTest::mouseClick(selector, Qt::LeftButton);
    QMenu *menu = selector->menu();
    ASSERT_TRUE(lumra_test::wait_until([menu] { return menu->isVisible(); }));
    QAction *family = nullptr;
    // The cast skips entries that are not font items, such as the one that opens the font dialog.
    for (QAction *a : menu->actions())
        if (auto *item = qobject_cast<wm_FontMenuItem *>(a); item && item->fontname() == o->get_prefer_font_list().constFirst())
            family = a;
    ASSERT_NE(nullptr, family);
    menu->hide();
    // The family about to be picked may already be in force. Setting another font first makes sure
    // that the trigger has something to change.
    o->set_font_name(QStringLiteral("DejaVu Serif"));
    family->trigger();
    EXPECT_EQ(o->get_prefer_font_list().constFirst(), o->font_name());

    // "Other Font…" opens the dialog on the editor's body font; its choice
    // is stored by family.
    QAction *custom = menu->findChild<QAction *>(QStringLiteral("custom_font"));
    ASSERT_NE(nullptr, custom);
    custom->trigger();
    QFontDialog *dialog = pane->font_panel();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    // As with the folder chooser, only Qt's own dialog can be driven from here.
    EXPECT_TRUE(dialog->testOption(QFontDialog::DontUseNativeDialog));
    // On the family's upright face of normal weight, not the first face the
    // dialog lists (an oblique one for some families).
    EXPECT_EQ(o->font_name(), dialog->currentFont().family());
    EXPECT_FALSE(dialog->currentFont().italic()) << dialog->currentFont().styleName().toStdString();
    EXPECT_EQ(QFont::Normal, dialog->currentFont().weight()) << dialog->currentFont().styleName().toStdString();
    // A size of 20 comes with the font, but the checks below look at the family, which is the part
    // that gets stored.
    dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    dialog->accept();
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), o->font_name());
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), info("def_fontname2"));
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), selector->text());

    // The font that hides syntax is listed too, but is no font to write in.
    pane->font_selector_custom_font();
    // The dialog was accepted once already, so asking again must provide a usable panel a second
    // time.
    ASSERT_NE(nullptr, pane->font_panel());
    pane->font_panel()->setCurrentFont(QFont(wm_MarkdownRenderer::hidden_font_family(), 20));
    pane->font_panel()->accept();
    lumra_test::drain_events();
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), o->font_name());
}

TEST_F(StylesPane, LayoutAndLooks)
{
    // 840 / 2.2 is 381.8, rounded to 382. Captions end at 380 and fields start at 384, on either
    // side of that line.
    const int x0 = int(std::lround(840 / 2.2));
    EXPECT_EQ(x0 + 2, pane->font_selector()->x());
    EXPECT_EQ(35, pane->font_selector()->y());
    int y = pane->font_selector()->geometry().bottom() + 1 + 30;
    for (int i = 0; i < wm_SettingsStylesViewController::k_row_count; ++i) {
        // The cast relies on the rows being numbered from 0 without gaps and in the order in which
        // they stand on screen.
        const Row row = Row(i);
        EXPECT_EQ(QRect(x0 + 2, y, 50, 23), pane->value_field(row)->geometry()) << i;
        // The stepper is 4 points taller than the 23-point field, so starting 2 points higher
        // centres it on the field. It begins 2 points after the field's right edge.
        EXPECT_EQ(QRect(x0 + 54, y - 2, 19, 27), pane->stepper(row)->geometry()) << i;
        EXPECT_EQ(x0 - 2, pane->caption(row)->geometry().right() + 1) << i;
        // Rows are 33 points apart. After the first-line indent the gap grows from 10 to 20, which
        // sets the next group off.
        y += 23 + (row == Row::FirstlineIndent ? 20 : 10);
    }
    EXPECT_EQ(pane->stepper(Row::LineWidth)->geometry().right() + 1 + 5, pane->linewidth_char()->x());
    EXPECT_EQ(QPoint(840 - 20, 460 - 15), pane->reset_button()->geometry().bottomRight() + QPoint(1, 1));
    EXPECT_EQ(QStringLiteral("lineheight_value"), pane->value_field(Row::LineHeight)->objectName());
    EXPECT_EQ(QStringLiteral("table_updown"), pane->stepper(Row::Table)->objectName());
    shot(pane.get(), QStringLiteral("styles_light"));
    use_theme(QStringLiteral("dark"));
    pane->theme_changed();
    shot(pane.get(), QStringLiteral("styles_dark"));
}
