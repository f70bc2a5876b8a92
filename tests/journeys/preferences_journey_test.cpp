// The preferences as a user reaches them: the Lumra menu's item, its
// shortcut and View > Themes… open one window; every tab is clicked; each
// pane's controls change what they govern in the running application at
// once, and a restart finds them kept.

#include "journey.h"

#include "app/wm_navi_mgr.h"
#include "browser/wm_external_folder_warn_view_controller.h"
#include "editor/wm_editor.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/controls/wm_input_text_view_controller.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_selector.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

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

// The pixel size of the editor's text in the paragraph that starts with
// text (0 when there is none).
int font_size_at(wm_Editor *editor, const QString &text)
{
    if (!editor)
        return 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text)) {
            QTextCursor c(b);
            c.setPosition(b.position() + 1);
            return c.charFormat().font().pixelSize();
        }
    return 0;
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
    EXPECT_EQ(QStringList({"gen", "adv", "the", "sto", "pri", "acc"}), names);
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
    wm_ExternalFolderWarnViewController *warn = nullptr;
    ASSERT_TRUE(wait_until([&] {
        return (warn = main_window()->findChild<wm_ExternalFolderWarnViewController *>()) && warn->isVisible();
    }));
    click(warn->cb_agree(), QPoint(6, warn->cb_agree()->height() / 2));
    click(warn->btn_agree());
    QFileDialog *chooser = nullptr;
    ASSERT_TRUE(wait_until([&] {
        chooser = main_window()->findChild<QFileDialog *>(QStringLiteral("external_folder_chooser"));
        return chooser && chooser->isVisible();
    })) << "no directory chooser after the warning";
    QTemporaryDir disk;
    chooser->setDirectory(disk.path());
    static_cast<QDialog *>(chooser)->accept();
    EXPECT_TRUE(wait_until([&] {
        return wm_Groups::shared_groups()->is_external_folder_root(disk.path());
    })) << "the chosen folder is not in the library";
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
    // for their upload.
    close_preferences();
    EXPECT_TRUE(wm_APIScheduler::shared_scheduler()->need_update_settings());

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
