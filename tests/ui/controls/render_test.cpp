/*
 * Draws a panel full of controls and the input dialog in the light and the dark theme, and saves
 * the pictures as PNG files to be looked at. Little is checked by code: that the pictures exist
 * and could be saved, and that one pixel of the panel has the theme's window colour. build_panel()
 * reads the theme's colours while it builds, so the theme is switched first and a new panel is
 * made for each one. The controls are children of the panel or of a scroll view on it, and go away
 * with it.
 */
#include "controls_test_support.h"
#include "lumra_test.h"
#include "store/wm_db_core.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_check_table_view.h"
#include "ui/controls/wm_image_button.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_line_view.h"
#include "ui/controls/wm_notification_bar.h"
#include "ui/controls/wm_scroller.h"
#include "ui/controls/wm_selector.h"
#include "ui/controls/wm_simple_table_scroll_view.h"
#include "ui/controls/wm_simple_table_view.h"
#include "ui/controls/wm_text_field_cell.h"
#include "ui/controls/wm_title_bar.h"
#include "ui/controls/wm_view.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace controls_test;
using namespace lumra_test;

namespace {

// One panel with every control of the kit in the current theme.
std::unique_ptr<wm_View> build_panel()
{
    // The colours are fetched here and copied into many of the controls below, so a panel built
    // before the theme switch would show the old ones.
    wm_Colors *c = wm_Colors::shared_color();
    auto panel = std::make_unique<wm_View>();
    panel->resize(640, 560);
    panel->set_background_color(c->window_background());

    auto *title = new wm_TitleBar(panel.get());
    title->setGeometry(0, 0, 640, 40);

    auto *notice = new wm_NotificationBar(panel.get());
    notice->setGeometry(0, 40, 640, 30);
    notice->show("The sheet is too big to sync", "warn", QStringLiteral("Details"), QStringLiteral("t"), 60);
    // Placed after show(), so the final position is this one. The bar covers 44 to 74, between the
    // title bar, which ends at 40, and the next bar at 80.
    notice->move(0, 44);

    auto *err = new wm_NotificationBar(panel.get());
    err->setGeometry(0, 80, 640, 30);
    // Leaves out both optional texts, so the bar is drawn with and without them.
    err->show("Saving the external sheet failed", "error", std::nullopt, std::nullopt, 60);
    err->move(0, 80);

    auto *label = new wm_Label(panel.get());
    label->setFont(wm_system_font(14));
    label->setTextColor(c->text());
    label->setString("A label of two lines\nwhose second line is the longer one");
    // Comes after the font and the text, since the size follows from both.
    label->sizeToFit();
    label->move(20, 124);

    auto *btn = new wm_Button(panel.get());
    btn->setGeometry(20, 180, 110, 28);
    btn->set_normal_color(c->chat_send_btn_background());
    btn->set_normal_title(wm_Button::make_title("Button", wm_system_font(13), Qt::white));

    auto *hover = new wm_Button(panel.get());
    hover->setGeometry(140, 180, 110, 28);
    hover->set_normal_color(c->window_background());
    hover->set_mouseover_color(c->group_button_highlight_background());
    hover->set_draw_border(true);
    hover->set_border_color(c->editor_flag());
    hover->set_mouseover_border_color(c->editor_flag());
    hover->set_normal_title(wm_Button::make_title("Hovered", wm_system_font(13), c->text()));
    // Puts the hover look on by hand; no pointer is over the panel when the picture is taken.
    hover->mouse_in();

    auto *disabled = new wm_Button(panel.get());
    disabled->setGeometry(260, 180, 110, 28);
    disabled->set_normal_color(c->chat_send_btn_background());
    disabled->set_normal_title(wm_Button::make_title("Disabled", wm_system_font(13), Qt::white));
    disabled->set_enabled(false);

    // The panel is passed as parent and owns the button, so the plain pointer needs no delete.
    auto *group = wm_Button::create_group_button("Inbox", c->add_sheet_button(), nullptr, nullptr, panel.get());
    group->setGeometry(380, 180, 140, 26);
    group->mouse_in();

    auto *img_btn = new wm_ImageButton(panel.get());
    img_btn->setGeometry(540, 176, 36, 36);
    img_btn->set_normal_image(c->mindmap_zoomin_button());
    img_btn->set_normal_color(c->mindmap_zoom_button_hover());

    auto *sel = new wm_Selector(panel.get());
    sel->move(20, 226);
    sel->set_items({"Light", "-", "Dark", "Follow the system"}, 3);
    sel->theme_changed();

    auto *sel_off = new wm_Selector(panel.get());
    sel_off->move(220, 226);
    sel_off->set_items({"Disabled choice"}, 0);
    sel_off->theme_changed();
    sel_off->set_enabled(false);

    auto *cell = new wm_TextFieldCell("A text field cell", panel.get());
    cell->setGeometry(420, 226, 200, 24);

    auto *line = new wm_LineView(panel.get());
    line->setGeometry(20, 268, 600, 10);
    line->set_line_color(c->editor_line());

    auto *simple_sv = new wm_SimpleTableScrollView(panel.get());
    simple_sv->setGeometry(20, 290, 290, 132);
    auto *simple = new wm_SimpleTableView;
    // Made without a parent because setWidget() on the next line hands it to the scroll view.
    simple_sv->setWidget(simple);
    // Eight rows of 22 need 176 pixels and the view has 132, so there is something to scroll. The
    // overlong text is in row 1, the row selected below, which shows the cut text in the selected
    // look.
    simple->update_items({"News", "Travel notes and a category name far too long to fit", "Recipes", "Work",
                          "Books", "Music", "Film", "Photos"});
    simple->select_row(1);

    auto *check_sv = new wm_SimpleTableScrollView(panel.get());
    check_sv->setGeometry(330, 290, 290, 132);
    auto *check = new wm_CheckTableView;
    check_sv->setWidget(check);
    check->update_items({"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta"}, {"Beta", "Delta"});
    // "Gamma" is not ticked, so the selected look and the ticks appear on different rows.
    check->select_row(2);

    panel->show();
    // The layout has to be settled before the scrolling below: a scroll bar that has no range yet
    // would clamp the 22 to 0.
    drain_events();
    check_sv->show_scroller();
    // One row down, so the list starts with its second item.
    simple_sv->verticalScrollBar()->setValue(22);
    simple_sv->show_scroller();
    return panel;
}

} // namespace

TEST(Render, EveryControlInLightAndDark)
{
    TempLibrary lib;
    // Signed in, so the dark theme also brings the dark appearance.
    lumra_test::sign_in(true);
    // Removes its folder when the test ends, so pictures saved there last only as long as the
    // test.
    QTemporaryDir tmp;
    const QString dir = render_dir(tmp.path());
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // Declared before the panel and the dialog, so both are destroyed before the old theme
        // comes back at the end of the turn.
        ThemeScope scope(theme);
        drain_events();
        auto panel = build_panel();
        const QImage shot = panel->grab().toImage();
        // Stops here on an empty picture, as the pixel read below would mean nothing.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/controls_%1.png").arg(theme)));
        // The panel's own fill is the theme's window colour.
        EXPECT_EQ(shot.pixelColor(630, 550).rgb(), wm_Colors::shared_color()->window_background().rgb()) << theme.toStdString();

        wm_InputTextViewController dlg;
        dlg.set_prompt("Name");
        dlg.set_def_value("Ada Lovelace");
        dlg.show();
        drain_events();
        const QImage dshot = dlg.grab().toImage();
        EXPECT_TRUE(dshot.save(dir + QStringLiteral("/input_dialog_%1.png").arg(theme)));
        dlg.close();
    }
    // Undoes the sign-in from the start, and the events it may have queued are handled before the
    // test ends.
    lumra_test::sign_in(false);
    drain_events();
}
