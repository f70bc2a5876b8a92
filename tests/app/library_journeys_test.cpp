// The library pane on the running main window, driven as a user drives it:
// menu items chosen by their names, rows clicked where they are drawn,
// context-menu items clicked, keys sent to the window that has the focus.
// Each journey checks the store and what the pane shows.

#include "app/wm_app_delegate.h"
#include "app/wm_navi_mgr.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_groups_view.h"
#include "browser/wm_library_view.h"
#include "browser/wm_new_group_input_view.h"
#include "browser/wm_search_view.h"
#include "browser/wm_sheets_view.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "store/wm_db.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

// A signed-in library with two groups of sheets, and Lumra started on it
// with the first group shown.
struct RunningLibrary
{
    TempLibrary lib;
    QString travel, recipes;
    QStringList travel_sheets;
    std::unique_ptr<wm_AppDelegate> delegate;

    RunningLibrary()
    {
        sign_in(true);
        auto db = wm_DB::shared_db();
        travel = db->new_group(QStringLiteral("Travel"), QStringLiteral("icon-05"), QString(), 501, 0);
        recipes = db->new_group(QStringLiteral("Recipes"), QStringLiteral("icon-04"), QString(), 502, 0);
        db->query_sql(QStringLiteral("UPDATE groups SET selected = (guid = ?)"), {travel});
        travel_sheets << db->new_sheet_with_group(travel, 1, QStringLiteral("# Lisbon\n\nTrams and tiles."), false,
                                                  1700000001, 1700000001);
        travel_sheets << db->new_sheet_with_group(travel, 2, QStringLiteral("# Porto\n\nBridges over the river."),
                                                  false, 1700000002, 1700000002);
        db->new_sheet_with_group(recipes, 1, QStringLiteral("# Bread\n\nFlour, water, salt."), false, 1700000003,
                                 1700000003);
        drain_events();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        // A new process starts with nothing loaded.
        wm_Groups::shared_groups()->clear();
        wm_Sheets::shared_sheets()->clear();
        delegate = std::make_unique<wm_AppDelegate>();
        delegate->set_exit([](int) {});
        delegate->application_did_finish_launching();
        EXPECT_TRUE(wait_until(
            [this] {
                return groups() && shown_sheets() == travel_sheets && wm_NaviMgr::shared_mgr()->sheet_list_ready();
            },
            10000));
        window()->activateWindow();
        EXPECT_TRUE(wait_until([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
        drain_events();
    }
    ~RunningLibrary()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                box->reject();
        }
        delegate.reset();
        drain_events();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        sign_in(false);
    }

    QMainWindow *window() const { return delegate->main_window(); }
    wm_GroupsView *groups() const { return window()->findChild<wm_GroupsView *>(); }
    wm_SheetsView *list() const { return window()->findChild<wm_SheetsView *>(); }
    static QStringList shown_sheets() { return wm_Sheets::shared_sheets()->get_sheet_guid_list(); }
    static QString stored(const QString &guid, const QString &column, const QString &table = QStringLiteral("groups"))
    {
        const auto rows = wm_DB::shared_db()->query_sql(
            QStringLiteral("SELECT %1 FROM %2 WHERE guid = ?").arg(column, table), {guid});
        return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first().value(0);
    }
    // The title the tree draws on the row of guid ("" when no row shows it).
    QString shown_title(const QString &guid) const
    {
        const QModelIndex i = groups()->model()->index_of_guid(guid);
        return i.isValid() ? i.data(Qt::DisplayRole).toString() : QString();
    }

    // A key as the window system delivers it: to the focused window.
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWindow *w = QGuiApplication::focusWindow();
        ASSERT_NE(nullptr, w);
        QTest::keyClick(w, k, mods);
        drain_events();
    }
    static void type(const QString &text)
    {
        for (const QChar c : text) {
            QWindow *w = QGuiApplication::focusWindow();
            ASSERT_NE(nullptr, w);
            QTest::sendKeyEvent(QTest::KeyAction::Click, w, Qt::Key_unknown, c.toLatin1(), Qt::NoModifier);
        }
        drain_events();
    }

    // Chooses a menu-bar item as a user does: its menu validates as it opens.
    void choose(const QString &action)
    {
        QAction *item = nullptr;
        for (QAction *a : window()->menuBar()->findChildren<QAction *>(action)) {
            if (auto *menu = qobject_cast<QMenu *>(a->parent()); menu && !a->menu()) {
                Q_EMIT menu->aboutToShow();
                item = a;
            }
        }
        ASSERT_NE(nullptr, item) << action.toStdString();
        ASSERT_TRUE(item->isEnabled()) << action.toStdString();
        item->trigger();
        drain_events();
    }

    QPoint row_centre(const QString &guid) const
    {
        return groups()->outline()->visualRect(groups()->model()->index_of_guid(guid)).center();
    }
    void click_group(const QString &guid)
    {
        QTest::mouseClick(groups()->outline()->viewport(), Qt::LeftButton, {}, row_centre(guid));
        drain_events();
    }
    // Right-clicks the row of guid and clicks the item named action in the
    // menu that opens.
    void group_menu(const QString &guid, const QString &action)
    {
        QTest::mouseClick(groups()->outline()->viewport(), Qt::RightButton, {}, row_centre(guid));
        click_menu_item(groups()->context_menu(), action);
    }
    void sheet_menu(int row, const QString &action)
    {
        auto *table = list()->findChild<QAbstractItemView *>();
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
        click_menu_item(list()->context_menu(), action);
    }
    static void click_menu_item(QMenu *menu, const QString &action)
    {
        ASSERT_TRUE(wait_until([menu] { return menu->isVisible(); })) << action.toStdString();
        QAction *item = menu->findChild<QAction *>(action);
        ASSERT_NE(nullptr, item) << action.toStdString();
        ASSERT_TRUE(item->isVisible() && item->isEnabled()) << action.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        drain_events();
    }
    static QMessageBox *open_alert()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                return box;
        }
        return nullptr;
    }
};

} // namespace

// File > New Group opens the name under the new row; typing names it.
// Rename from the row's menu names it again; Escape drops a typed name.
TEST(LibraryJourneys, CreateNameAndRenameAGroup)
{
    RunningLibrary app;
    auto stored_groups = [] {
        QStringList ids;
        for (const auto &row : wm_DB::shared_db()->query_sql(QStringLiteral("SELECT guid FROM groups")))
            ids << row.value(0);
        return ids;
    };
    const QStringList before = stored_groups();
    app.choose(QStringLiteral("new_group"));
    ASSERT_TRUE(wait_until([&] { return app.groups()->new_group_popover() != nullptr; }));
    QString made;
    for (const QString &id : stored_groups())
        if (!before.contains(id))
            made = id;
    ASSERT_FALSE(made.isEmpty());
    wm_Popover *popover = app.groups()->new_group_popover();
    // Not a speck: the field can be seen and read.
    EXPECT_GE(popover->width(), 250);
    EXPECT_GE(popover->height(), 38);
    QTemporaryDir renders;
    EXPECT_TRUE(save_render(popover, renders.path(), "new_group_popover.png"));

    app.type(QStringLiteral("Journal"));
    app.key(Qt::Key_Return);
    EXPECT_EQ(nullptr, app.groups()->new_group_popover());
    EXPECT_EQ(QStringLiteral("Journal"), RunningLibrary::stored(made, QStringLiteral("title")));
    ASSERT_TRUE(wait_until([&] { return app.shown_title(made) == QStringLiteral("Journal"); }));

    app.group_menu(made, QStringLiteral("edit_group"));
    ASSERT_TRUE(wait_until([&] { return app.groups()->new_group_popover() != nullptr; }));
    app.key(Qt::Key_A, Qt::ControlModifier);
    app.type(QStringLiteral("Diary"));
    app.key(Qt::Key_Return);
    EXPECT_EQ(QStringLiteral("Diary"), RunningLibrary::stored(made, QStringLiteral("title")));
    ASSERT_TRUE(wait_until([&] { return app.shown_title(made) == QStringLiteral("Diary"); }));

    app.group_menu(made, QStringLiteral("edit_group"));
    ASSERT_TRUE(wait_until([&] { return app.groups()->new_group_popover() != nullptr; }));
    app.type(QStringLiteral("Dropped"));
    app.key(Qt::Key_Escape);
    EXPECT_EQ(nullptr, app.groups()->new_group_popover());
    EXPECT_EQ(QStringLiteral("Diary"), RunningLibrary::stored(made, QStringLiteral("title")));
}

// Edit > Search in the library with a group shown: typing lists the
// matches; Shift (and Ctrl) in the box change nothing; Escape brings back
// the group and its sheets.
TEST(LibraryJourneys, SearchThenShiftThenEscapeBringsTheGroupBack)
{
    RunningLibrary app;
    app.choose(QStringLiteral("search_in_groups"));
    ASSERT_TRUE(app.groups()->searching());
    EXPECT_EQ(app.groups()->search_view()->search_field(), QApplication::focusWidget());
    app.type(QStringLiteral("bread"));
    ASSERT_TRUE(wait_until([&] { return app.shown_sheets().size() == 1; }));
    app.key(Qt::Key_Shift);
    app.key(Qt::Key_Control);
    EXPECT_EQ(QStringList({QStringLiteral("search")}), app.groups()->selected_guids());
    app.key(Qt::Key_Escape);
    EXPECT_FALSE(app.groups()->searching());
    EXPECT_EQ(QStringList({app.travel}), app.groups()->selected_guids());
    ASSERT_TRUE(wait_until([&] { return app.shown_sheets() == app.travel_sheets; }));
    EXPECT_EQ(app.travel_sheets.size(), app.list()->findChild<QAbstractItemView *>()->model()->rowCount());
    EXPECT_EQ(QStringLiteral("1"), RunningLibrary::stored(app.travel, QStringLiteral("selected")));
}

// File > Move to Trash puts the selected sheet in the trash at once; a
// group's Move to Trash asks first (Escape keeps it, Return moves it); both
// come back with Put Back.
TEST(LibraryJourneys, TrashASheetAndAGroupThenPutThemBack)
{
    RunningLibrary app;
    const QString lisbon = app.travel_sheets.first();
    app.list()->select_guids({lisbon});
    drain_events();
    app.choose(QStringLiteral("del_sheet"));
    EXPECT_EQ(nullptr, RunningLibrary::open_alert()) << "the trash keeps the sheet: nothing to ask";
    ASSERT_TRUE(wait_until([&] { return RunningLibrary::stored(lisbon, "folder", "sheets") == "1"; }))
        << RunningLibrary::stored(lisbon, "folder", "sheets").toStdString();
    ASSERT_TRUE(wait_until([&] { return !app.shown_sheets().contains(lisbon); }));

    app.group_menu(app.recipes, QStringLiteral("del_group"));
    ASSERT_NE(nullptr, RunningLibrary::open_alert());
    app.key(Qt::Key_Escape);
    EXPECT_EQ(nullptr, RunningLibrary::open_alert());
    EXPECT_EQ(QString(), RunningLibrary::stored(app.recipes, QStringLiteral("parent_folder")));
    app.group_menu(app.recipes, QStringLiteral("del_group"));
    QMessageBox *alert = RunningLibrary::open_alert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(QMessageBox::Critical, alert->icon());
    app.key(Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return RunningLibrary::stored(app.recipes, "parent_folder") == "1"; }));

    // In the trash: the group under the trash row, the sheet in its list.
    app.click_group(QStringLiteral("1"));
    ASSERT_TRUE(wait_until([&] { return app.shown_sheets() == QStringList({lisbon}); }));
    app.sheet_menu(0, QStringLiteral("put_back"));
    ASSERT_TRUE(wait_until([&] { return RunningLibrary::stored(lisbon, "folder", "sheets") == app.travel; }));
    app.groups()->outline()->setExpanded(app.groups()->model()->index_of_guid(QStringLiteral("1")), true);
    drain_events();
    app.group_menu(app.recipes, QStringLiteral("put_back"));
    EXPECT_EQ(nullptr, RunningLibrary::open_alert());
    ASSERT_TRUE(wait_until([&] { return RunningLibrary::stored(app.recipes, "parent_folder").isEmpty(); }));
    ASSERT_TRUE(wait_until([&] { return app.groups()->selected_guids() == QStringList({app.recipes}); }));
    EXPECT_EQ(QStringLiteral("Recipes"), app.shown_title(app.recipes));
}
