// The preferences as a user reaches them: the Lumra menu's item, its
// shortcut and View > Themes… open one window; every tab is clicked; each
// pane's controls change what they govern in the running application at
// once, and a restart finds them kept.

#include "journey.h"

#include "account/wm_edit_password_view_controller.h"
#include "account/wm_settings_account_view_controller.h"
#include "app/wm_main_view.h"
#include "browser/wm_external_folder_warn_view_controller.h"
#include "browser/wm_groups_outline.h"
#include "editor/wm_editor.h"
#include "editor/wm_font_selector.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "platform/wm_reveal.h"
#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "preferences/wm_theme_selector_item_view.h"
#include "publish/wm_settings_publish_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_selector.h"
#include "ui/controls/wm_stepper.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <poppler-qt6.h>

#include <algorithm>

namespace {

wm_SettingsViewController *prefs()
{
    return wm_NaviMgr::shared_mgr()->cur_settings_vc();
}

template <class Pane>
Pane *pane_of(const char *name)
{
    return prefs() ? static_cast<Pane *>(prefs()->pane(QString::fromLatin1(name))) : nullptr;
}

// The font of the editor's text in the paragraph that starts with text (the
// default font when there is none).
QFont font_at(wm_Editor *editor, const QString &text)
{
    if (editor)
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            if (b.text().startsWith(text)) {
                QTextCursor c(b);
                c.setPosition(b.position() + 1);
                return c.charFormat().font();
            }
    return QFont();
}

// Its pixel size (0 when there is none).
int font_size_at(wm_Editor *editor, const QString &text)
{
    return std::max(0, font_at(editor, text).pixelSize());
}

// Where a click lands on the upper (step up) or lower half of a stepper.
QPoint stepper_half(const wm_Stepper *stepper, bool up)
{
    return QPoint(stepper->width() / 2, up ? stepper->height() / 4 : stepper->height() * 3 / 4);
}

} // namespace

class PreferencesJourney : public Journey
{
protected:
    // Clicks the tab of a pane and waits for the window to take its height.
    void click_tab(const QString &name)
    {
        QTabBar *bar = prefs()->tabs()->tabBar();
        click(bar, bar->tabRect(int(prefs()->index_from_name(name))).center());
        ASSERT_TRUE(wait_until([] { return prefs()->resize_animation()->state() == QAbstractAnimation::Stopped; }));
        ASSERT_EQ(prefs()->pane(name), prefs()->tabs()->currentWidget()) << name.toStdString();
    }
    // Replaces what a value field holds and presses Return.
    void enter(QLineEdit *field, const QString &text)
    {
        click(field);
        key(QKeySequence(Qt::CTRL | Qt::Key_A));
        type(text + QLatin1Char('\n'));
    }
    void pick(wm_Selector *selector, const QString &title)
    {
        click(selector);
        choose_in_popup({title});
    }
    void tick(QCheckBox *box) { click(box, QPoint(8, box->height() / 2)); }
    // Opens the preferences with their shortcut from the main window.
    void open_preferences()
    {
        key(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); }));
    }
    // Agrees to the external-folder warning over window and chooses folder
    // in the directory chooser that follows.
    void agree_and_choose(QWidget *window, const QString &folder)
    {
        wm_ExternalFolderWarnViewController *warn = nullptr;
        ASSERT_TRUE(wait_until([&] {
            return (warn = window->findChild<wm_ExternalFolderWarnViewController *>()) && warn->isVisible();
        })) << "no warning";
        click(warn->cb_agree(), QPoint(6, warn->cb_agree()->height() / 2));
        click(warn->btn_agree());
        QFileDialog *chooser = nullptr;
        ASSERT_TRUE(wait_until([&] {
            chooser = window->findChild<QFileDialog *>(QStringLiteral("external_folder_chooser"));
            return chooser && chooser->isVisible();
        })) << "no directory chooser after the warning";
        chooser->setDirectory(folder);
        static_cast<QDialog *>(chooser)->accept();
    }
    // Closes the window as its close button does; the user then clicks the
    // main window (the window manager's focus change, which the offscreen
    // platform leaves out), on the empty end of its menu bar.
    void close_preferences()
    {
        QPointer<wm_SettingsViewController> w = prefs();
        ASSERT_NE(nullptr, w);
        w->close();
        ASSERT_TRUE(wait_until([&] { return w.isNull(); }));
        QMenuBar *bar = main_window()->menuBar();
        click(bar, QPoint(bar->width() - 5, bar->height() / 2));
    }
};

TEST_F(PreferencesJourney, TheMenuTheShortcutAndTheThemesItemOpenOneWindow)
{
    choose({QStringLiteral("Lumra"), QStringLiteral("Preferences")});
    ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); }));
    QStringList names;
    for (int i = 0; i < prefs()->tabs()->count(); ++i)
        names << prefs()->tabs()->widget(i)->objectName();
    EXPECT_EQ(QStringList({"gen", "adv", "the", "sto", "pri", "pub", "acc"}), names);
    wm_SettingsViewController *first = prefs();
    choose({QStringLiteral("Lumra"), QStringLiteral("Preferences")});
    EXPECT_EQ(first, prefs()) << "a second window opened";

    // Every tab, the first last: it keeps the frame the window opened with
    // until a tab change.
    const QPoint top_left = prefs()->geometry().topLeft();
    for (const QString &name : names.mid(1) + names.mid(0, 1)) {
        click_tab(name);
        EXPECT_EQ(prefs()->content_height_for_index(prefs()->index_from_name(name)), prefs()->pane(name)->height())
            << name.toStdString();
        EXPECT_EQ(top_left, prefs()->geometry().topLeft()) << name.toStdString();
    }
    snapshot(QStringLiteral("preferences_general.png"), prefs());
    close_preferences();

    key(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); })) << "Ctrl+, opened nothing";
    EXPECT_EQ(0, prefs()->tabs()->currentIndex());
    close_preferences();

    choose({QStringLiteral("View"), QStringLiteral("Themes")});
    ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); }));
    EXPECT_EQ(prefs()->pane(QStringLiteral("the")), prefs()->tabs()->currentWidget());
    EXPECT_EQ(800, prefs()->height());

    // Asked for a pane while open, the window shows that pane (it once kept
    // the one it showed).
    click_tab(QStringLiteral("gen"));
    wm_SettingsViewController *open = prefs();
    QMenuBar *bar = main_window()->menuBar();
    click(bar, QPoint(bar->width() - 5, bar->height() / 2));
    choose({QStringLiteral("View"), QStringLiteral("Themes")});
    EXPECT_EQ(open, prefs());
    EXPECT_EQ(prefs()->pane(QStringLiteral("the")), prefs()->tabs()->currentWidget());
    ASSERT_TRUE(wait_until([] { return prefs()->resize_animation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(prefs()->content_height_for_index(prefs()->index_from_name(QStringLiteral("the"))),
              prefs()->pane(QStringLiteral("the"))->height());
}

// File > Add External Folder… shows the warning before the first folder, and
// the directory chooser after it was agreed to (it once opened a window
// saying what comes).
TEST_F(PreferencesJourney, AddingTheFirstExternalFolderFromTheLibraryWarnsFirst)
{
    choose({QStringLiteral("File"), QStringLiteral("Add External Folder")});
    QTemporaryDir disk;
    agree_and_choose(main_window(), disk.path());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(wait_until([&] {
        return wm_Groups::shared_groups()->is_external_folder_root(disk.path());
    })) << "the chosen folder is not in the library";
}

// The library's own menu (a right click on the groups) goes the same way:
// the warning first, then the chooser.
TEST_F(PreferencesJourney, AddingTheFirstExternalFolderFromTheLibrarysMenuWarnsFirst)
{
    auto *outline = main_window()->findChild<wm_GroupsOutline *>();
    ASSERT_NE(nullptr, outline);
    // Below the last group, where a click names no group.
    right_click(outline->viewport(), QPoint(30, outline->viewport()->height() - 10));
    choose_in_popup({QStringLiteral("Add External Folder")});
    QTemporaryDir disk;
    agree_and_choose(main_window(), disk.path());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(wait_until([&] { return wm_Groups::shared_groups()->is_external_folder_root(disk.path()); }))
        << "the chosen folder is not in the library";
}

TEST_F(PreferencesJourney, EachPaneActsAtOnceAndARestartKeepsIt)
{
    new_sheet();
    type("Fog over the harbour");
    ASSERT_TRUE(wait_until([&] { return font_size_at(editor(), QStringLiteral("Fog")) > 0; }));
    key(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); }));

    // Text styles: the editor shows the new size and font as they are set.
    auto *styles = pane_of<wm_SettingsStylesViewController>("gen");
    enter(styles->value_field(wm_SettingsStylesViewController::NormalText), QStringLiteral("26"));
    EXPECT_TRUE(wait_until([&] { return font_size_at(editor(), QStringLiteral("Fog")) == 26; }))
        << font_size_at(editor(), QStringLiteral("Fog"));
    enter(styles->value_field(wm_SettingsStylesViewController::LineHeight), QStringLiteral("0.95"));
    EXPECT_EQ(QStringLiteral("1.2"), styles->value_field(wm_SettingsStylesViewController::LineHeight)->text());

    // Display and export: the favourites leave the library's tree; the
    // footer is edited in its dialog.
    click_tab(QStringLiteral("adv"));
    auto *show = pane_of<wm_SettingsShowViewController>("adv");
    ASSERT_NE(nullptr, wm_Groups::shared_groups()->get_group_by_guid(wm_FolderIds::fav));
    QCheckBox *fav = show->check_box(QStringLiteral("show_fav_btn"));
    click(fav, QPoint(8, fav->height() / 2));
    EXPECT_TRUE(wait_until([] { return !wm_Groups::shared_groups()->get_group_by_guid(wm_FolderIds::fav); }))
        << "the favourites are still in the tree";
    QCheckBox *single = show->check_box(QStringLiteral("export_multiple_to_single_btn"));
    click(single, QPoint(8, single->height() / 2));
    pick(show->show_image_size(), QStringLiteral("Large"));
    click(show->editfooter_btn());
    ASSERT_TRUE(wait_until([&] { return show->footer_dialog() && show->footer_dialog()->isVisible(); }));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type("From the harbour\n");
    EXPECT_TRUE(wait_until([&] { return show->export_footer_text()->string() == QLatin1String("From the harbour"); }));
    enter(show->reading_value(), QStringLiteral("99999"));
    EXPECT_EQ(QStringLiteral("2000"), show->reading_value()->text());

    // Theme: the whole interface turns dark, the window with it.
    click_tab(QStringLiteral("the"));
    pick(pane_of<wm_SettingsThemeViewController>("the")->theme_selector(), QStringLiteral("Dark"));
    EXPECT_TRUE(wait_until([] { return wm_Colors::shared_color()->is_dark_theme(); }));
    EXPECT_TRUE(wait_until([] {
        return prefs()->palette().color(QPalette::Window) == wm_Colors::shared_color()->settings_tab_background();
    }));
    snapshot(QStringLiteral("preferences_theme_dark.png"), prefs());

    // Storage: adding the first external folder warns first.
    click_tab(QStringLiteral("sto"));
    click(pane_of<wm_SettingsStorageViewController>("sto")->add_button());
    wm_ExternalFolderWarnViewController *warn = nullptr;
    ASSERT_TRUE(wait_until([&] { return (warn = prefs()->findChild<wm_ExternalFolderWarnViewController *>()); }));
    EXPECT_TRUE(warn->isVisible());
    warn->close();

    // The footer, speed and image size follow the account: closing asks
    // for their upload. The server is away meanwhile: with it there, the
    // upload could be made and the request answered while the window was
    // still closing, before the request is looked at.
    ASSERT_TRUE(wait_until([] { return !wm_APIScheduler::shared_scheduler()->need_update_settings(); }));
    stop_server();
    close_preferences();
    EXPECT_TRUE(wm_APIScheduler::shared_scheduler()->need_update_settings());
    ASSERT_TRUE(start_server());

    restart();
    ASSERT_FALSE(HasFatalFailure());
    wm_Options *o = wm_Options::shared_options();
    EXPECT_EQ(26, o->font_size_normal());
    EXPECT_DOUBLE_EQ(1.2, o->line_height());
    EXPECT_FALSE(o->show_fav());
    EXPECT_FALSE(o->export_multiple_to_single());
    EXPECT_EQ(QStringLiteral("large"), o->show_image_size());
    EXPECT_EQ(QStringLiteral("From the harbour"), o->export_footer());
    EXPECT_EQ(2000, o->reading_speed());
    EXPECT_EQ(2, o->theme_mode());
    EXPECT_TRUE(wm_Colors::shared_color()->is_dark_theme());
    EXPECT_EQ(nullptr, wm_Groups::shared_groups()->get_group_by_guid(wm_FolderIds::fav));
}

// The text styles pane's other ways in: the font menu, the font dialog, a
// stepper and Restore Defaults, each seen in the editor at once.
TEST_F(PreferencesJourney, FontMenuFontDialogSteppersAndRestoreDefaults)
{
    new_sheet();
    type("Fog over the harbour");
    ASSERT_TRUE(wait_until([&] { return font_size_at(editor(), QStringLiteral("Fog")) > 0; }));
    open_preferences();
    auto *styles = pane_of<wm_SettingsStylesViewController>("gen");
    wm_Options *o = wm_Options::shared_options();

    click(styles->font_selector());
    choose_in_popup({wm_localized(QStringLiteral("custom_font"))});
    QFontDialog *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (dialog = prefs()->findChild<QFontDialog *>(QStringLiteral("font_panel"))) &&
               dialog->isVisible();
    }));
    dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    click(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
    EXPECT_TRUE(wait_until([&] {
        return font_at(editor(), QStringLiteral("Fog")).family() == "DejaVu Serif";
    })) << font_at(editor(), QStringLiteral("Fog")).family().toStdString();
    EXPECT_EQ(QStringLiteral("DejaVu Serif"), styles->font_selector()->text());

    // Back to a family of the menu.
    const QString family = o->get_prefer_font_list().constFirst();
    click(styles->font_selector());
    choose_in_popup({wm_FontSelector::display_fontname_for_fontname(family)});
    EXPECT_TRUE(wait_until([&] { return font_at(editor(), QStringLiteral("Fog")).family() == family; }));

    // One step down narrows the text column by a character (a column
    // narrower than the window, so the window does not cut it).
    const double width = editor()->should_width();
    enter(styles->value_field(wm_SettingsStylesViewController::LineWidth), QStringLiteral("30"));
    ASSERT_TRUE(wait_until([&] { return editor()->should_width() < width; })) << editor()->should_width();
    const double narrow = editor()->should_width();
    wm_Stepper *line_width = styles->stepper(wm_SettingsStylesViewController::LineWidth);
    click(line_width, stepper_half(line_width, false));
    EXPECT_EQ(29, o->line_width());
    EXPECT_EQ(QStringLiteral("29"), styles->value_field(wm_SettingsStylesViewController::LineWidth)->text());
    EXPECT_TRUE(wait_until([&] { return editor()->should_width() < narrow; })) << editor()->should_width();
    wm_Stepper *text_size = styles->stepper(wm_SettingsStylesViewController::NormalText);
    click(text_size, stepper_half(text_size, true));
    EXPECT_TRUE(wait_until([&] { return font_size_at(editor(), QStringLiteral("Fog")) == 21; }));

    click(styles->reset_button());
    EXPECT_TRUE(wait_until([&] { return font_size_at(editor(), QStringLiteral("Fog")) == 20; }));
    EXPECT_TRUE(wait_until([&] { return editor()->should_width() == width; })) << editor()->should_width();
    EXPECT_EQ(64, o->line_width());
    EXPECT_EQ(QStringLiteral("64"), styles->value_field(wm_SettingsStylesViewController::LineWidth)->text());
}

// The display pane's remaining check boxes, its two other selectors and the
// reading speed's stepper and Reset.
TEST_F(PreferencesJourney, DisplayCheckBoxesSelectorsAndReadingSpeed)
{
    new_sheet();
    type("Tide");
    open_preferences();
    click_tab(QStringLiteral("adv"));
    auto *show = pane_of<wm_SettingsShowViewController>("adv");
    wm_Options *o = wm_Options::shared_options();

    const struct
    {
        const char *box;
        bool (*get)();
    } boxes[] = {
        {"show_intro_btn", [] { return wm_Options::shared_options()->show_introduction(); }},
        {"show_mindmap_btn", [] { return wm_Options::shared_options()->show_mindmapbtn(); }},
        {"show_table_btn", [] { return wm_Options::shared_options()->show_tablebtn(); }},
        {"show_card_btn", [] { return wm_Options::shared_options()->show_card_buttons(); }},
        {"show_insight_btn", [] { return wm_Options::shared_options()->show_insight(); }},
        {"export_ignore_empty_lines_btn",
         [] { return wm_Options::shared_options()->export_ignore_empty_lines(); }},
        {"export_avatar_btn", [] { return wm_Options::shared_options()->show_avatar_when_export() == 0; }},
        {"auto_pair_btn", [] { return wm_Options::shared_options()->complete_quotes(); }},
    };
    for (const auto &b : boxes) {
        QCheckBox *box = show->check_box(QString::fromLatin1(b.box));
        const bool was = b.get();
        tick(box);
        EXPECT_NE(was, b.get()) << b.box;
        EXPECT_EQ(b.get(), box->isChecked()) << b.box;
    }
    // Pairing, last ticked, acts on the next bracket typed.
    if (!o->complete_quotes())
        tick(show->check_box(QStringLiteral("auto_pair_btn")));
    ASSERT_TRUE(o->complete_quotes());
    click(editor());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type(" (");
    EXPECT_TRUE(wait_until([&] { return editor_markdown().contains(QStringLiteral("Tide ()")); }))
        << editor_markdown().toStdString();

    pick(show->image_type(), wm_localized(QStringLiteral("setting_image_original")));
    EXPECT_EQ(-1, o->add_image_type());
    pick(show->startup_folder(), wm_localized(QStringLiteral("startup_other_folder")));
    EXPECT_EQ(QStringLiteral("other_folder"), o->startup_folder());

    wm_Stepper *speed = show->reading_updown();
    click(speed, stepper_half(speed, true));
    EXPECT_EQ(285, o->reading_speed());
    EXPECT_EQ(QStringLiteral("285"), show->reading_value()->text());
    click(show->reset_readingspeed_btn());
    EXPECT_EQ(284, o->reading_speed());
    EXPECT_EQ(QStringLiteral("284"), show->reading_value()->text());
    EXPECT_TRUE(show->need_sync_settings());
}

// The theme slots from a sun, a moon and a preview: the theme in use turns
// over at once.
TEST_F(PreferencesJourney, SunMoonAndPreviewFillTheThemeSlots)
{
    open_preferences();
    click_tab(QStringLiteral("the"));
    auto *theme = pane_of<wm_SettingsThemeViewController>("the");
    wm_Colors *colors = wm_Colors::shared_color();
    wm_Options *o = wm_Options::shared_options();
    // In each mode only its slot's buttons show; the top right one (in
    // sight) fills the slot, and the theme in use follows.
    const struct
    {
        const char *mode_item;
        qint64 mode;
        const QList<wm_ThemeButton *> &(wm_SettingsThemeViewController::*buttons)() const;
        QString (wm_Options::*slot)() const;
    } modes[] = {
        {"light", 1, &wm_SettingsThemeViewController::light_buttons, &wm_Options::theme_light},
        {"dark", 2, &wm_SettingsThemeViewController::dark_buttons, &wm_Options::theme_dark},
    };
    for (const auto &m : modes) {
        pick(theme->theme_selector(), wm_localized(QString::fromLatin1(m.mode_item)));
        ASSERT_TRUE(wait_until([&] {
            return o->theme_mode() == m.mode &&
                   theme->light_buttons().size() + theme->dark_buttons().size() == (theme->*m.buttons)().size();
        })) << m.mode_item;
        ASSERT_GE((theme->*m.buttons)().size(), 2) << m.mode_item;
        wm_ThemeButton *button = (theme->*m.buttons)().at(1);
        const QString key = button->theme_name();
        click(button);
        EXPECT_TRUE(wait_until([&] { return colors->get_cur_theme() == key; }))
            << m.mode_item << " " << colors->get_cur_theme().toStdString();
        EXPECT_EQ(key, (o->*m.slot)()) << m.mode_item;
    }

    // A click on a preview fills the slot of the mode in use.
    ASSERT_GE(theme->item_views().size(), 1);
    wm_ThemeSelectorItemView *preview = theme->item_views().constFirst();
    const QString first = preview->theme_name();
    click(preview);
    EXPECT_TRUE(wait_until([&] { return colors->get_cur_theme() == first; }))
        << colors->get_cur_theme().toStdString();
    EXPECT_EQ(first, o->theme_dark());
    snapshot(QStringLiteral("preferences_theme_slots.png"), prefs());
}

// Switched to the dark appearance, the publishing pane's list of blogs
// takes the dark editor background like every other pane; it stayed white,
// and a stored blog's light title could hardly be read on it.
TEST_F(PreferencesJourney, ThePublishingListTurnsDarkWithTheAppearance)
{
    open_preferences();
    click_tab(QStringLiteral("the"));
    auto *theme = pane_of<wm_SettingsThemeViewController>("the");
    pick(theme->theme_selector(), wm_localized(QStringLiteral("dark")));
    ASSERT_TRUE(wait_until([] { return wm_Options::shared_options()->theme_mode() == 2; }));
    click_tab(QStringLiteral("pub"));
    auto *pane = pane_of<wm_SettingsPublishViewController>("pub");
    ASSERT_NE(nullptr, pane);
    const QColor dark = wm_Colors::shared_color()->editor_background();
    ASSERT_LT(dark.lightness(), 100) << dark.name().toStdString();
    // An empty corner of the list, below where rows would be.
    QWidget *list = pane->table_view()->viewport();
    const QColor shown = list->grab().toImage().pixelColor(list->width() - 4, list->height() - 4);
    EXPECT_EQ(dark.name(), shown.name());
    snapshot(QStringLiteral("preferences_publishing_dark.png"), prefs());
}

// The storage pane adds a folder after the warning and removes the selected
// one; the library follows both at once.
TEST_F(PreferencesJourney, StorageAddsAFolderAfterTheWarningAndRemovesIt)
{
    open_preferences();
    click_tab(QStringLiteral("sto"));
    auto *storage = pane_of<wm_SettingsStorageViewController>("sto");
    click(storage->add_button());
    QTemporaryDir disk;
    agree_and_choose(prefs(), disk.path());
    ASSERT_FALSE(HasFatalFailure());
    const QString path = disk.path() + QLatin1Char('/');
    EXPECT_TRUE(wait_until([&] { return storage->table_view()->paths() == QStringList{path}; }))
        << storage->table_view()->paths().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(wait_until([&] { return wm_Groups::shared_groups()->is_external_folder_root(disk.path()); }));
    snapshot(QStringLiteral("preferences_storage_folder.png"), prefs());

    EXPECT_FALSE(storage->delete_button()->isEnabled());
    click(storage->table_view(), QPoint(40, wm_ExternalFolderListView::k_row_height / 2));
    ASSERT_TRUE(storage->delete_button()->isEnabled());
    click(storage->delete_button());
    EXPECT_TRUE(wait_until([&] { return storage->table_view()->paths().isEmpty(); }));
    EXPECT_TRUE(
        wait_until([&] { return !wm_Groups::shared_groups()->is_external_folder_root(disk.path()); }));
    EXPECT_FALSE(storage->delete_button()->isEnabled());
}

// An export option set in the preferences is in the next export: the footer
// typed in its dialog is printed on the PDF of the shown sheet.
TEST_F(PreferencesJourney, TheFooterSetInThePreferencesIsOnTheNextPdf)
{
    QTemporaryDir out;
    QStringList revealed;
    wm_Reveal::set_handler([&](const QString &kind, const QString &path) { revealed << kind + ':' + path; });
    struct Unhook
    {
        ~Unhook() { wm_Reveal::set_handler({}); }
    } unhook;
    wm_MainView *view = main_window()->findChild<wm_MainView *>();
    ASSERT_NE(nullptr, view);
    view->set_save_panel([&](QWidget *, const QString &name) { return out.filePath(name); });

    const QString sheet = new_sheet();
    type("Harbour report\nFog over the water");
    ASSERT_TRUE(wait_stored(QStringLiteral("Harbour report\nFog over the water"), sheet));
    open_preferences();
    click_tab(QStringLiteral("adv"));
    auto *show = pane_of<wm_SettingsShowViewController>("adv");
    click(show->editfooter_btn());
    ASSERT_TRUE(wait_until([&] { return show->footer_dialog() && show->footer_dialog()->isVisible(); }));
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    type("Printed at the harbour\n");
    ASSERT_TRUE(wait_until([] { return wm_Options::shared_options()->export_footer() == "Printed at the harbour"; }));
    close_preferences();

    click(editor());
    choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("PDF")});
    ASSERT_TRUE(wait_until([&] { return !revealed.isEmpty(); }, 60000)) << "the PDF was not written";
    const auto doc = Poppler::Document::load(out.filePath(QStringLiteral("Harbour report.pdf")));
    ASSERT_TRUE(doc);
    const QString page = doc->page(0)->text(QRectF());
    EXPECT_TRUE(page.contains(QStringLiteral("Fog over the water"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Printed at the harbour"))) << page.toStdString();
}

// Account > Change Password: a warning first, then the old password and the
// new one twice; the server takes it, the window signs out and says so.
TEST_F(PreferencesJourney, ChangingThePasswordSignsOutAndSaysSo)
{
    // The profile says how the account signs in: only an e-mail account has
    // a password to change.
    ASSERT_TRUE(wait_until([] { return wm_UserMgr::shared_mgr()->is_email_login(); }, 10000));
    open_preferences();
    click_tab(QStringLiteral("acc"));
    auto *account = pane_of<wm_SettingsAccountViewController>("acc");
    ASSERT_TRUE(account->editpassword_btn()->isVisible());
    click(account->editpassword_btn());
    click_alert_button(wm_localized(QStringLiteral("ok")));
    ASSERT_FALSE(HasFailure());
    wm_EditPasswordViewController *dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<wm_EditPasswordViewController *>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    })) << "no password dialog";
    click(dialog->old_password_field());
    type(QStringLiteral("Journey-walk-1"));
    click(dialog->new_password_field());
    type(QStringLiteral("Journey-walk-2"));
    click(dialog->verification_password_field());
    type(QStringLiteral("Journey-walk-2"));
    ASSERT_TRUE(dialog->ok_button()->isEnabled());
    click(dialog->ok_button());

    QMessageBox *notice = nullptr;
    ASSERT_TRUE(wait_until(
        [&] { return (notice = main_window()->findChild<QMessageBox *>("change_password_succ")) != nullptr; }, 20000))
        << "no notice after the change";
    EXPECT_FALSE(wm_SignInState::session_signed_in());
    ASSERT_TRUE(wait_until([&] { return notice->isVisible(); }));
    snapshot(QStringLiteral("password_changed.png"), notice);
    click_alert_button(wm_localized(QStringLiteral("ok")));
}
