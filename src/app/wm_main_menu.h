#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Builds the menu bar in code. Every item sits at a fixed index path (top-level
// menu, then item of its menu, then item of a submenu: "1.10.3"); positions
// without an item of their own are separators, which Qt collapses when they
// follow each other. Each item's objectName is its action name ("new_sheet",
// "export_group_to_pdf", "undo", ...) and triggering it calls perform with
// that name and the item. The items whose state changes go to wm_MenuMgr,
// which enables each menu's items when it is about to show.
//
// Shortcuts fire application-wide, like a menu bar shared by every window,
// except Tab (increase indent, or insert subtopic while a mind map is main),
// which fires only inside the widgets given to scope_tab_key_to.
class wm_MainMenu
{
public:
    using Perform = std::function<void(const QString &action, QAction *item)>;

    // Builds the menus into bar (which should be empty), wires them and
    // hands the items to wm_MenuMgr::shared_mgr(). Once per bar.
    static void init_menu(QMenuBar *bar, const Perform &perform);

    // The item at an index path of bar; null when there is none.
    static QAction *item_at(QMenuBar *bar, const QString &path);

    // Tab reaches the increase-indent and insert-subtopic items only while
    // the focus is inside widget (an editor pane, a sheet window, a map).
    static void scope_tab_key_to(QWidget *widget);

    // The actions that the platform supplies elsewhere: editing on the
    // focus widget ("undo", "redo", "cut", "copy", "paste", "delete",
    // "select_all": a wm_StandardEditing view's own commands, else a Qt
    // field's), window commands on the active window ("minimize", "zoom",
    // "toggle_fullscreen", "hide_app", "show_all"). Answers whether name was
    // one of them. A menu's owner calls it for the names it does not route.
    static bool run_standard_action(const QString &name);

    // The application's name as the menus show it.
    static QString app_name();
};
