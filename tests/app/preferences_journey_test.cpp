// The preferences as a user reaches them in the running application: the
// Lumra menu's item, its shortcut and the View menu's themes item open one
// window; every tab is clicked; each pane's controls change what they
// govern in the main window at once.

#include "running_app.h"

#include "browser/wm_external_folder_warn_view_controller.h"
#include "editor/wm_editor.h"
#include "format/wm_markdown_renderer.h"
#include "library/wm_folder_ids.h"
#include "preferences/wm_settings_show_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"
#include "preferences/wm_settings_storage_view_controller.h"
#include "preferences/wm_settings_styles_view_controller.h"
#include "preferences/wm_settings_theme_view_controller.h"
#include "preferences/wm_settings_view_controller.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "ui/controls/wm_selector.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using app_test::Running;
using namespace lumra_test;

namespace {

wm_SettingsViewController *prefs()
{
    return wm_NaviMgr::shared_mgr()->cur_settings_vc();
}

// Clicks the tab of a pane and waits for the window to take its height.
void click_tab(wm_SettingsViewController *w, const QString &name)
{
    QTabBar *bar = w->tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(int(w->index_from_name(name))).center());
    ASSERT_TRUE(wait_until([w] { return w->resize_animation()->state() == QAbstractAnimation::Stopped; }));
    ASSERT_EQ(w->pane(name), w->tabs()->currentWidget()) << name.toStdString();
}

void type_into(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

void pick(wm_Selector *selector, qint64 item)
{
    QTest::mouseClick(selector, Qt::LeftButton);
    ASSERT_TRUE(wait_until([selector] { return selector->menu()->isVisible(); }));
    for (QAction *a : selector->menu()->actions())
        if (a->data().toLongLong() == item) {
            selector->menu()->hide();
            a->trigger();
            return;
        }
    FAIL() << "no item " << item;
}

// The font size of the editor's text at the paragraph that starts with text.
double editor_font_size(QWidget *window, const QString &text)
{
    auto *editor = window->findChild<wm_Editor *>();
    if (!editor)
        return 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text)) {
            QTextCursor c(b);
            c.setPosition(b.position() + 1);
            return c.charFormat().font().pixelSize() > 0 ? c.charFormat().font().pixelSize()
                                                         : c.charFormat().font().pointSizeF();
        }
    return 0;
}

} // namespace

TEST(PreferencesJourney, MenuItemShortcutAndThemesItemOpenOneWindowWithEveryTab)
{
    Running app;
    app.choose(QStringLiteral("settings"));
    QPointer<wm_SettingsViewController> w = prefs();
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(w->isVisible());
    QStringList names;
    for (int i = 0; i < w->tabs()->count(); ++i)
        names << w->tabs()->widget(i)->objectName();
    EXPECT_EQ(QStringList({"gen", "adv", "the", "sto", "pri", "acc"}), names);

    // Chosen again: the same window comes forward.
    app.choose(QStringLiteral("settings"));
    EXPECT_EQ(w.data(), prefs());
    EXPECT_EQ(1, app.window()->findChildren<wm_SettingsViewController *>().size());

    // Every tab, the one it opened on last (its first frame is the one the
    // window opened with).
    const QPoint top_left = w->geometry().topLeft();
    for (const QString &name : names.mid(1) + names.mid(0, 1)) {
        click_tab(w, name);
        EXPECT_EQ(w->content_height_for_index(w->index_from_name(name)), w->pane(name)->height()) << name.toStdString();
        EXPECT_EQ(top_left, w->geometry().topLeft()) << name.toStdString();
    }
    QTemporaryDir renders;
    EXPECT_TRUE(save_render(w, renders.path(), QStringLiteral("preferences_from_menu.png")));

    w->close();
    ASSERT_TRUE(wait_until([&] { return w.isNull(); }));
    EXPECT_EQ(nullptr, prefs());

    // The shortcut, sent to the main window that has the focus.
    QAction *item = nullptr;
    for (QAction *a : app.window()->menuBar()->findChildren<QAction *>(QStringLiteral("settings")))
        if (!a->shortcut().isEmpty())
            item = a;
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Comma), item->shortcut());
    QApplication::setActiveWindow(app.window());
    ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == app.window(); }));
    QTest::keySequence(app.window(), item->shortcut());
    ASSERT_TRUE(wait_until([] { return prefs() && prefs()->isVisible(); }));
    EXPECT_EQ(0, prefs()->tabs()->currentIndex());
    prefs()->close();
    drain_events();

    // View > Theme… opens them on the theme pane.
    app.choose(QStringLiteral("themes"));
    ASSERT_NE(nullptr, prefs());
    EXPECT_EQ(prefs()->pane(QStringLiteral("the")), prefs()->tabs()->currentWidget());
    EXPECT_EQ(800, prefs()->height());
    prefs()->close();
}

namespace {

void each_pane_changes_the_running_app(Running &app)
{
    app.select({app.sheets[0]});
    ASSERT_TRUE(wait_until([&] { return editor_font_size(app.window(), QStringLiteral("Fog")) > 0; }));
    const double size_before = editor_font_size(app.window(), QStringLiteral("Fog"));
    wm_Options *o = wm_Options::shared_options();
    app.choose(QStringLiteral("settings"));
    wm_SettingsViewController *w = prefs();
    ASSERT_NE(nullptr, w);

    // Text styles: the editor re-renders in the new size.
    auto *styles = static_cast<wm_SettingsStylesViewController *>(w->pane(QStringLiteral("gen")));
    type_into(styles->value_field(wm_SettingsStylesViewController::NormalText), QStringLiteral("26"));
    ASSERT_TRUE(wait_until([&] { return editor_font_size(app.window(), QStringLiteral("Fog")) == 26; }))
        << size_before << " stayed";
    EXPECT_EQ(26, wm_MarkdownRenderer::shared_renderer()->normal_font().pixelSize());
    type_into(styles->value_field(wm_SettingsStylesViewController::LineHeight), QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(2.5, o->line_height());

    // Display: the favourites leave the library's tree.
    click_tab(w, QStringLiteral("adv"));
    auto *show = static_cast<wm_SettingsShowViewController *>(w->pane(QStringLiteral("adv")));
    ASSERT_NE(nullptr, wm_Groups::shared_groups()->get_group_by_guid(wm_FolderIds::fav));
    QCheckBox *fav = show->check_box(QStringLiteral("show_fav_btn"));
    QTest::mouseClick(fav, Qt::LeftButton, {}, QPoint(8, fav->height() / 2));
    ASSERT_TRUE(wait_until([] { return !wm_Groups::shared_groups()->get_group_by_guid(wm_FolderIds::fav); }));
    QCheckBox *single = show->check_box(QStringLiteral("export_multiple_to_single_btn"));
    QTest::mouseClick(single, Qt::LeftButton, {}, QPoint(8, single->height() / 2));
    EXPECT_FALSE(o->export_multiple_to_single()) << "the next export writes a file a sheet";
    pick(show->show_image_size(), 3);
    EXPECT_EQ(QStringLiteral("large"), o->show_image_size());

    // Theme: the whole interface turns dark.
    click_tab(w, QStringLiteral("the"));
    auto *theme = static_cast<wm_SettingsThemeViewController *>(w->pane(QStringLiteral("the")));
    pick(theme->theme_selector(), 3);
    ASSERT_TRUE(wait_until([] { return wm_Colors::shared_color()->is_dark_theme(); }));
    EXPECT_EQ(QStringLiteral("dark"), wm_Colors::shared_color()->get_cur_theme());
    ASSERT_TRUE(wait_until([&] { return w->palette().color(QPalette::Window) == wm_Colors::shared_color()->settings_tab_background(); }));

    // Storage: adding the first external folder warns first.
    click_tab(w, QStringLiteral("sto"));
    auto *storage = static_cast<wm_SettingsStorageViewController *>(w->pane(QStringLiteral("sto")));
    QTest::mouseClick(storage->add_button(), Qt::LeftButton);
    wm_ExternalFolderWarnViewController *warn = nullptr;
    ASSERT_TRUE(wait_until([&] { return (warn = w->findChild<wm_ExternalFolderWarnViewController *>()) != nullptr; }));
    EXPECT_TRUE(warn->isVisible());
    warn->close();

    // The image size follows the account: closing asks for one upload.
    wm_APIScheduler::shared_scheduler()->reset();
    w->close();
    EXPECT_TRUE(wm_APIScheduler::shared_scheduler()->need_update_settings());
}

} // namespace

TEST(PreferencesJourney, EachPaneChangesTheRunningAppAtOnce)
{
    {
        Running app;
        each_pane_changes_the_running_app(app);
    }
    // The settings object lives on in this process: the next test starts
    // from the defaults again.
    TempLibrary clean;
    wm_Options::shared_options()->reset();
    drain_events();
}
