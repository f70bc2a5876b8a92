// The menu bar's structure, its enabling rule and its adaptation to the
// window that is main.

#include "app/wm_main_menu.h"
#include "app/wm_window_facts.h"
#include "textviews/wm_read_only_editor.h"
#include "editor/wm_editor.h"
#include "lumra_test.h"
#include "menu_support.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "platform/wm_web.h"
#include "services/wm_sign_in_state.h"
#include "ui/controls/wm_table_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QLineEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace menu_test;

namespace {

// Checks the application's menu bar by building it in a bare QMenuBar and asking it about window
// states. The fixture holds a wm_MenuState that a test edits; the shared wm_MenuMgr gets it either
// as an argument or through the fill_window_state hook, then shows, hides, enables and retitles
// items, which the tests find by index path. Since the manager is a process-wide singleton, SetUp
// installs the fixture's hook and TearDown must put the application's hooks back. The
// MainMenuInWindow tests do without the fixture and work on real widgets, where keyboard focus
// supplies the state or receives the editing commands.
class MainMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name has to be set before fresh() builds the menu, because expected titles such as
        // "About Lumra" and "Quit Lumra" contain it. The old name is kept so that TearDown can
        // restore it for other tests in the same process.
        m_old_name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName("Lumra");
        fresh();
    }
    // A new menu bar and the base state.
    void fresh()
    {
        // Also called once per row by EnablingRule, so it must undo whatever an earlier row left
        // in the fixture and in the shared manager. The mind map flags live in the manager rather
        // than in m_state, which is why they are cleared separately here.
        m_performed.clear();
        wm_MenuMgr::shared_mgr()->update_can_open_mindmap(false, false, false);
        m_bar = std::make_unique<QMenuBar>();
        // The callback stands in for the application's dispatcher: it records the name of each
        // triggered action, so a test can see what was performed without running it.
        wm_MainMenu::init_menu(m_bar.get(), [this](const QString &action, QAction *) { m_performed << action; });
        wm_MenuMgrHooks hooks;
        // The hook captures the fixture and copies m_state when it is called, not when it is
        // installed. That is why m_state may be assigned after this point, and why a test's later
        // edits reach calls that take no state, such as validate_all().
        hooks.fill_window_state = [this](wm_MenuState &s) { s = m_state; };
        wm_MenuMgr::shared_mgr()->set_hooks(hooks);
        m_state = base_state();
    }
    void TearDown() override
    {
        // The installed hook points into this fixture, which is destroyed after TearDown. Leaving
        // it in the singleton would let a later call read a dead object.
        wm_MenuMgr::shared_mgr()->set_hooks(wm_MenuMgrHooks::from_app());
        wm_MenuMgr::shared_mgr()->update_can_open_mindmap(false, false, false);
        m_bar.reset();
        QCoreApplication::setApplicationName(m_old_name);
    }

    // Signed in, the main window main with its editor focused, one readable
    // sheet of the inbox selected.
    static wm_MenuState base_state()
    {
        // Fields not assigned here keep the defaults of wm_MenuState. The table in EnablingRule
        // leans on them: its signed_out row has to clear signed_in, and the sheet window row has
        // to clear main_editor.in_main_window.
        wm_MenuState s;
        // Two separate notions of focus are filled in. menu_responder says what kind of widget the
        // command would reach, while main_responder_class names the focused class in the main
        // window; the popover rows in EnablingRule make them differ on purpose.
        s.menu_responder = wm_MenuResponderKind::editor;
        s.menu_editor.can_paste_text = true;
        s.main_responder_class = "wm_Editor";
        s.main_editor.can_inc_indent = true;
        s.main_editor.can_dec_indent = true;
        s.main_content = "wm_MainViewController";
        s.selected_sheet_count = 1;
        // The guid is given twice, here and inside the sheet object below. Rows that switch to
        // another sheet change both so that the state stays consistent.
        s.selected_sheet_guid = "s1";
        s.selected_sheet = sheet("s1", "0");
        s.cur_single_group = group("0");
        s.cur_group = "0";
        s.can_fav = true;
        s.can_pin = true;
        s.cur_groups_can_lock = true;
        s.cur_groups_can_overview = true;
        return s;
    }

    // A path is a chain of zero-based positions, starting with the top-level menu. Separators
    // count as positions, so inserting or removing one shifts the paths after it: in the AI menu,
    // entry 11 is the separator and "3.12" is ai_keep.
    QAction *at(const QString &path) const { return wm_MainMenu::item_at(m_bar.get(), path); }

    // What a user meets when the item's menu opens: the window adaptation,
    // then the menu's validation.
    QAction *open_menu_of(const QString &path)
    {
        auto *mgr = wm_MenuMgr::shared_mgr();
        mgr->update_window_menu_with(m_state);
        QAction *item = at(path);
        // Drops the last step of the path, so "1.10.3" gives "1.10" and "2.20" gives "2". The path
        // therefore needs at least two steps, and its parent must own a menu, since the next line
        // dereferences it. Just that one menu is validated, not the menus above it.
        const QString parent = path.section('.', 0, -2);
        mgr->validate_menu(at(parent)->menu());
        return item;
    }

    std::unique_ptr<QMenuBar> m_bar;
    wm_MenuState m_state;
    QStringList m_performed;
    QString m_old_name;
};

} // namespace

TEST_F(MainMenu, ItemsSitAtTheirIndexPathsWithTheirTitles)
{
    struct Case
    {
        // The path, the object name and the title are checked together, so an item that moves, is
        // renamed or is retitled is reported with its path.
        const char *path;
        const char *action;
        const char *title;
    };
    const Case cases[] = {
        {"0.0", "about", "About Lumra"},
        {"0.2", "settings", "Preferences..."},
        {"0.15", "quit", "Quit Lumra"},
        {"1.0", "new_sheet", "New Sheet"},
        {"1.1", "new_group", "New Group..."},
        {"1.10.3", "export_group_to_md", "Markdown..."},
        {"1.10.6", "export_group_to_lumra", "Lumra Sheet..."},
        {"1.28", "del_sheet", "Move to Trash"},
        {"1.30.3", "import_from_lumra", "Lumra Sheet..."},
        {"1.31.0", "export_to_image", "Image..."},
        {"1.34", "close_window", "Close Window"},
        {"2.6", "paste_text", "Paste as Plain Text"},
        {"2.16.3", "insert_footnote", "Footnote..."},
        {"2.31.5", "enable_correct_spelling", "Correct Spelling Automatically"},
        {"4.19", "markup_comment", "Comment"},
        {"4.25", "escape", "Escape Markup"},
        {"5.5.4", "mindmap_style5", "Org Chart"},
        {"5.11.3", "zoom_dec", "Zoom Out"},
        {"6.5.3", "theme_dark", "Dark"},
        {"6.10", "toggle_fullscreen", "Enter Full Screen"},
        {"7.3", "lumra_window", "Lumra"},
        {"8.3", "website", "Lumra Website"},
    };
    for (const Case &c : cases) {
        QAction *item = at(c.path);
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(item->objectName(), QString(c.action)) << c.path;
        EXPECT_EQ(item->text(), QString(c.title)) << c.path;
    }
    EXPECT_EQ(at("1")->text(), "File");
    EXPECT_EQ(at("1")->menu()->title(), "File");
    EXPECT_EQ(at("3")->text(), "AI");
    EXPECT_EQ(at("5.9")->text(), "AI");
    EXPECT_TRUE(at("1.11")->isSeparator());

    // Every title is English text, never a bare key, and dots are three
    // full stops.
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
            // An underscore in a title means that a lookup key such as new_sheet was shown in
            // place of its text.
            EXPECT_FALSE(a->text().contains('_')) << a->text().toStdString();
            EXPECT_FALSE(a->text().contains(QChar(0x2026))) << a->text().toStdString();
            if (a->menu())
                walk(a->menu());
        }
    };
    for (QAction *top : m_bar->actions())
        walk(top->menu());

    // Triggering goes through the callback given to init_menu. The second path lies inside a
    // submenu of the AI menu and reports the action name "ai", which shows that nested items are
    // connected as well.
    at("1.0")->trigger();
    at("3.1.0")->trigger();
    EXPECT_EQ(m_performed, QStringList({"new_sheet", "ai"}));
}

TEST_F(MainMenu, StartsWithTheHiddenItemsHiddenAndTabOnIncreaseIndent)
{
    EXPECT_FALSE(at("0.3")->isVisible()) << "updates come from the distribution";
    EXPECT_FALSE(at("0.9")->isVisible());
    EXPECT_FALSE(at("0.12")->isVisible());
    EXPECT_FALSE(at("2.10")->isVisible());
    EXPECT_FALSE(at("2.11")->isVisible());
    EXPECT_FALSE(at("5")->isVisible());
    EXPECT_TRUE(at("4")->isVisible());
    EXPECT_EQ(at("2.13")->shortcut(), QKeySequence(Qt::Key_Tab));
    // The context limits Tab to the widget the action belongs to and that widget's children, so
    // the key can keep its usual meaning, moving the focus, elsewhere in the window.
    EXPECT_EQ(at("2.13")->shortcutContext(), Qt::WidgetWithChildrenShortcut);
}

TEST_F(MainMenu, AiMenuListsAskThenTheTenCommandsThenKeepDiscardMore)
{
    QStringList names;
    // Separators are written as "-" so that the comparison also fixes where the single divider
    // stands, between the commands and the keep, discard and edit entries.
    for (QAction *a : at("3")->menu()->actions())
        names << (a->isSeparator() ? QString("-") : a->objectName());
    EXPECT_EQ(names, QStringList({"ask_ai", "ai_polish", "ai_changetone", "ai_adjust", "ai_outline", "ai_summary",
                                  "ai_fixspelling", "ai_translate", "ai_brainstorm", "ai_review", "chat_shendu", "-",
                                  "ai_keep", "ai_discard", "ai_edit"}));
    EXPECT_EQ(at("3.8")->text(), "Brainstorm...");
    EXPECT_EQ(at("3.8")->property("feature_id").toString(), "ai_brainstorm");
}

TEST_F(MainMenu, CheckMarksFollowTheModes)
{
    auto *mgr = wm_MenuMgr::shared_mgr();
    // Modes 1 and 2 have entries of their own, and any other value falls back to the first entry.
    // The values 7 and -1 test that fallback: for both, 6.5.0 must be checked and the other two
    // must not.
    for (qint64 mode : {0, 1, 2, 7, -1}) {
        mgr->update_theme_mode(mode);
        EXPECT_EQ(at("6.5.0")->isChecked(), mode != 1 && mode != 2) << mode;
        EXPECT_EQ(at("6.5.2")->isChecked(), mode == 1) << mode;
        EXPECT_EQ(at("6.5.3")->isChecked(), mode == 2) << mode;
    }
    // The titles name what a click would do next, not the present state: a hidden library gives
    // "Show Library" and a shown chat gives "Hide Chat".
    mgr->update_show_library(false);
    mgr->update_show_chat(true);
    mgr->update_fullscreen(true);
    EXPECT_EQ(at("6.0")->text(), "Show Library");
    EXPECT_EQ(at("6.1")->text(), "Hide Chat");
    EXPECT_EQ(at("6.10")->text(), "Exit Full Screen");
}

// One row per item and state: the item's enabling, visibility and title when
// its menu opens.
TEST_F(MainMenu, EnablingRule)
{
    using State = std::function<void(wm_MenuState &)>;
    struct Case
    {
        const char *name;
        const char *path;
        // Applied to a fresh base state, so a row names just what differs from it; the row's name
        // then tells which condition is under test.
        State change;
        bool enabled;
        // Left empty, the visibility is not checked, and likewise a null title is not checked.
        // Rows that test enabling alone omit both.
        std::optional<bool> visible = std::nullopt;
        const char *title = nullptr;
    };
    const State none = [](wm_MenuState &) {};
    const State signed_out = [](wm_MenuState &s) { s.signed_in = false; };
    const State window_closed = [](wm_MenuState &s) {
        s.signed_in = false;
        s.main_window_visible = false;
    };
    const State sheet_window = [](wm_MenuState &s) { s.main_editor.in_main_window = false; };
    const State list_focused = [](wm_MenuState &s) {
        s.main_responder_class = "wm_TableView";
        s.menu_responder = wm_MenuResponderKind::other;
    };
    // A popover's field over the editor: the editor is still its window's focus.
    const State popover_field = [](wm_MenuState &s) { s.menu_responder = wm_MenuResponderKind::other; };
    auto in_group = [](const QString &guid, bool trash = false) {
        // Captures guid and trash by value because the returned function runs later, when the
        // arguments of in_group are gone.
        return State([guid, trash](wm_MenuState &s) {
            // The list is made the focus so that the delete rows test the group. With the editor
            // focused, deleting is already disabled, as the row "delete, editor focused" shows,
            // and the rows for the trash, the guide and external folders would pass for the wrong
            // reason.
            s.main_responder_class = "wm_TableView";
            s.cur_single_group = group(guid);
            s.cur_single_group_in_trash = trash;
            s.cur_group = guid;
        });
    };
    const State footnote = [](wm_MenuState &s) {
        s.menu_responder = wm_MenuResponderKind::footnote_editor;
        s.main_responder_class = "wm_FootnoteEditor";
    };
    const State in_ai_confirm = [](wm_MenuState &s) {
        s.menu_editor.full_or_part_in_ai_confirm = true;
        s.main_editor.full_in_ai_confirm = true;
    };
    const State mindmap_main = [](wm_MenuState &s) {
        s.main_responder_class = "wm_MindMapView";
        s.main_content = "wm_MindMapViewController";
        s.menu_responder = wm_MenuResponderKind::other;
    };
    const State two_sheets = [](wm_MenuState &s) { s.selected_sheet_count = 2; };

    // Base-state rows matter as much as the others: "merge one" and "merge two" differ in one
    // field, so together they show that this field decides. In the favourite pair, can_fav stays
    // true throughout, and setting can_unfav alone swaps which of the two items is visible.
    const Case cases[] = {
        // signed out: only the application's own items and the switches
        {"about signed out", "0.0", signed_out, true},
        {"quit signed out", "0.15", signed_out, true},
        {"spelling switch signed out", "2.31.3", signed_out, true},
        {"new sheet signed out", "1.0", signed_out, false},
        {"typewriter signed out", "6.8", signed_out, false},
        {"heading signed out", "4.2", signed_out, false},
        {"main-window item, window closed", "7.3", window_closed, true, true},
        {"main-window item, window shown", "7.3", none, false, false},
        // library items
        {"lock without password", "1.7", none, true, true, "Lock Groups..."},
        {"lock with password", "1.7", [](wm_MenuState &s) { s.lock_password_md5 = "abc"; }, true, true, "Lock Groups"},
        {"lock not possible", "1.7", [](wm_MenuState &s) { s.cur_groups_can_lock = false; }, false},
        {"group statistics", "1.8", [](wm_MenuState &s) { s.cur_groups_can_overview = false; }, false},
        {"favourite", "1.15", none, true, true},
        {"unfavourite while not every sheet is one", "1.16", none, false, false},
        {"favourite when all are", "1.15", [](wm_MenuState &s) { s.can_unfav = true; }, false, false},
        {"unfavourite when all are", "1.16", [](wm_MenuState &s) { s.can_unfav = true; }, true, true},
        {"favourite in a sheet window", "1.15", sheet_window, false, false},
        {"unfavourite in a sheet window", "1.16", sheet_window, false, false},
        {"pin", "1.17", none, true, true},
        {"pin in all", "1.17", in_group("all"), false, false},
        {"unpin in all", "1.18", in_group("all"), false, false},
        {"pin in search", "1.17", [](wm_MenuState &s) { s.in_search = true; }, false, false},
        {"unpin when all pinned", "1.18", [](wm_MenuState &s) { s.can_unpin = true; }, true, true},
        {"previous without selection", "1.12", [](wm_MenuState &s) { s.selected_sheet_count = 0; }, false},
        {"statistics without selection", "6.3", [](wm_MenuState &s) { s.selected_sheet_count = 0; }, false},
        {"share with selection", "1.32", none, true},
        {"delete, editor focused", "1.28", none, false},
        {"delete, list focused", "1.28", list_focused, true},
        {"delete in the trash", "1.28", in_group("t1", true), false},
        {"delete in the guide", "1.28", in_group("2"), false},
        {"delete in an external folder", "1.28", in_group("ext:/x/"), false},
        {"open in window in the trash", "1.20", in_group("1", true), false},
        {"open in window", "1.20", none, true},
        {"sheet info", "1.23", none, true},
        {"sheet info, content not ready", "1.23",
         [](wm_MenuState &s) { s.selected_sheet = sheet("s1", "0", false, false, false); }, false},
        {"sheet info, two sheets", "1.23", two_sheets, false},
        {"history of an external sheet", "1.24",
         [](wm_MenuState &s) {
             // An external sheet is recognisable by its "ext:" guid, and here it is also given an
             // empty group. Both the guid field and the sheet object carry the new guid.
             s.selected_sheet_guid = "ext:/x/a.lumra";
             s.selected_sheet = sheet("ext:/x/a.lumra", "");
         },
         false},
        {"history", "1.24", none, true},
        {"duplicate", "1.21", none, true},
        {"duplicate a guide sheet", "1.21",
         [](wm_MenuState &s) {
             // Set before the next line, which builds the sheet object from this field. The sheet
             // is placed in group "2", the same group that the row "delete in the guide" uses.
             s.selected_sheet_guid = "e23acc04-7456-429e-800f-923e4a82ee88";
             s.selected_sheet = sheet(s.selected_sheet_guid, "2");
         },
         false},
        {"duplicate in the trash", "1.21", [](wm_MenuState &s) { s.selected_sheet_in_trash = true; }, false},
        {"merge two", "1.26", two_sheets, true},
        {"merge one", "1.26", none, false},
        {"merge in an external folder", "1.26",
         [](wm_MenuState &s) {
             s.selected_sheet_count = 2;
             s.cur_single_group = group("ext:/x/");
         },
         false},
        {"merge in the trash", "1.26",
         [](wm_MenuState &s) {
             s.selected_sheet_count = 2;
             s.cur_single_group_in_trash = true;
         },
         false},
        {"merge over several groups", "1.26",
         [](wm_MenuState &s) {
             s.selected_sheet_count = 2;
             // A null group stands for a selection that has no single common group, so the rule
             // must test the pointer before it reads the group.
             s.cur_single_group = nullptr;
         },
         false},
        // editing
        {"search in groups", "2.22", none, true},
        {"search in groups, sheet window", "2.22", [](wm_MenuState &s) { s.main_content = "wm_EditorViewController"; },
         false},
        {"find in musing", "2.24", [](wm_MenuState &s) { s.cur_group = "musing"; }, false},
        {"find in a sheet window", "2.24", [](wm_MenuState &s) { s.main_content = "wm_EditorViewController"; }, true},
        {"paste text in a footnote", "2.6", footnote, true},
        {"paste text, nothing to paste", "2.6", [](wm_MenuState &s) { s.menu_editor.can_paste_text = false; }, false},
        {"paste text, list focused", "2.6", list_focused, false},
        {"increase indent", "2.13", none, true},
        {"increase indent, list focused", "2.13", list_focused, false},
        {"increase indent, link popover field focused", "2.13", popover_field, false},
        {"decrease indent, link popover field focused", "2.14", popover_field, false},
        {"decrease indent, cannot", "2.14", [](wm_MenuState &s) { s.main_editor.can_dec_indent = false; }, false},
        {"heading in a footnote", "4.2", footnote, false},
        {"bold in a footnote", "4.10", footnote, true},
        {"insert date in a footnote", "2.16.4", footnote, true},
        {"insert image in an AI answer", "2.16.0", in_ai_confirm, false},
        {"insert image in a footnote", "2.16.0", footnote, true},
        {"insert table in a footnote", "2.16.2", footnote, false},
        {"insert footnote", "2.16.3", none, true},
        {"move line up", "2.10", none, false, false},
        // AI
        {"AI command", "3.1.0", none, true},
        {"AI command, not editable", "3.1.0", [](wm_MenuState &s) { s.main_editor.editable = false; }, false},
        {"AI command while the chat thinks", "3.1.0", [](wm_MenuState &s) { s.chat_ai_is_thinking = true; }, true},
        {"brainstorm while the chat thinks", "3.8", [](wm_MenuState &s) { s.chat_ai_is_thinking = true; }, false},
        {"chat command while the chat thinks", "3.10",
         [](wm_MenuState &s) {
             // Two parts are needed to disable this command: the chat must be thinking, and the
             // command must be one whose answer goes to the chat. The callback says so for
             // chat_shendu and for no other id. The earlier row for "3.1.0" shows that a thinking
             // chat alone does not block an ordinary AI command.
             s.chat_ai_is_thinking = true;
             s.ai_answers_in_chat = [](const QString &id) { return id == "chat_shendu"; };
         },
         false},
        {"keep outside an AI answer", "3.12", none, false},
        {"keep inside an AI answer", "3.12", in_ai_confirm, true},
        {"ask AI", "3.0", list_focused, true},
        // mind maps and lists
        {"open mind map without a section", "1.5", none, false},
        {"new mind map", "1.4", none, true},
        {"new mind map with a selection", "1.4", [](wm_MenuState &s) { s.main_editor.selection_length = 3; }, false},
        {"fold list, nothing to fold", "2.20", none, false, true, "Fold List"},
        {"insert topic with a map main", "5.0", mindmap_main, true, true},
        {"extend node, none selected", "5.9.0", mindmap_main, false},
        {"extend node", "5.9.0",
         [mindmap_main](wm_MenuState &s) {
             // The mind map setup is applied first and the row's own fields on top of it. Without
             // a selected node the same item stays disabled, as the row before this one shows.
             mindmap_main(s);
             s.mindmap_selected_node = true;
         },
         true},
        {"fold subtopic", "5.3",
         [mindmap_main](wm_MenuState &s) {
             mindmap_main(s);
             s.mindmap_can_fold_subtopic = true;
             // Folded subtopics can be unfolded, so the item stays enabled and its title changes
             // to the opposite action.
             s.mindmap_subtopic_folded = true;
         },
         true, true, "Unfold Subtopics"},
        {"navigation without headings", "2.29", none, false},
    };
    for (const Case &c : cases) {
        // Must come before the row's change, since fresh() ends by resetting m_state to the base
        // state and would otherwise wipe the change out. The new menu bar also keeps titles and
        // visibility from one row out of the next.
        fresh();
        c.change(m_state);
        QAction *item = open_menu_of(c.path);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.name;
        if (c.visible)
            EXPECT_EQ(item->isVisible(), *c.visible) << c.name;
        if (c.title)
            EXPECT_EQ(item->text(), QString(c.title)) << c.name;
    }
}

TEST_F(MainMenu, FlagsAndSideEffectsOfTheRule)
{
    auto *mgr = wm_MenuMgr::shared_mgr();

    // The caret's flags open mind maps and title the fold item.
    mgr->update_can_open_mindmap(true, true, true);
    QAction *fold = open_menu_of("2.20");
    EXPECT_TRUE(fold->isEnabled());
    EXPECT_EQ(fold->text(), "Unfold List");
    EXPECT_TRUE(open_menu_of("1.5")->isEnabled());
    EXPECT_FALSE(open_menu_of("1.4")->isEnabled()) << "a section under the caret opens, not a new map";

    // Group statistics and the export submenus follow their rows.
    m_state.cur_groups_can_overview = false;
    m_state.selected_sheet_count = 0;
    // Validating the File menu for 1.8 also settles its siblings, so the two submenu items can be
    // read directly without opening anything further.
    open_menu_of("1.8");
    EXPECT_FALSE(at("1.10")->isEnabled());
    EXPECT_FALSE(at("1.31")->isEnabled());

    // Tab moves to insert subtopic while a map is main, and back.
    m_state.main_content = "wm_MindMapViewController";
    // Asking whether 2.13 applies also moves the Tab key, so the query has a side effect on 5.1.
    // Each direction is checked on both items, because in Qt one key held by two enabled actions
    // in overlapping contexts is ambiguous and triggers neither.
    mgr->menu_item_should_enabled(at("2.13"), m_state);
    EXPECT_EQ(at("5.1")->shortcut(), QKeySequence(Qt::Key_Tab));
    EXPECT_TRUE(at("2.13")->shortcut().isEmpty());
    m_state.main_content = "wm_MainViewController";
    mgr->menu_item_should_enabled(at("2.13"), m_state);
    EXPECT_EQ(at("2.13")->shortcut(), QKeySequence(Qt::Key_Tab));
    EXPECT_TRUE(at("5.1")->shortcut().isEmpty());

    // Headings make the navigation submenu, rebuilt at each opening.
    m_state.main_editor.heading_menuitems = [] {
        // Returns newly made actions without a parent on each call, as fits a submenu that is
        // built again whenever the Edit menu opens.
        return QList<QAction *>{new QAction("One"), new QAction("Two")};
    };
    QAction *nav = open_menu_of("2.29");
    ASSERT_NE(nav->menu(), nullptr);
    EXPECT_TRUE(nav->isEnabled());
    EXPECT_EQ(nav->menu()->actions().size(), 2);
    EXPECT_EQ(nav->menu()->title(), "Go to Heading");
    // With no provider there are no headings, and the submenu must be gone rather than left behind
    // with the two earlier entries. The item itself stays in the menu, disabled.
    m_state.main_editor.heading_menuitems = nullptr;
    nav = open_menu_of("2.29");
    EXPECT_EQ(nav->menu(), nullptr);
    EXPECT_FALSE(nav->isEnabled());
}

// A disabled item's shortcut does not fire: state changes that validate all
// items keep the keys in step without a menu being opened.
TEST_F(MainMenu, ValidateAllDisablesShortcutsOfItemsThatDoNotApply)
{
    auto *mgr = wm_MenuMgr::shared_mgr();
    // Takes no state, so the manager fetches it through the hook, which copies m_state. This first
    // pass sets the enabled baseline against which the second pass is compared.
    mgr->validate_all();
    EXPECT_TRUE(at("4.10")->isEnabled());
    m_state.menu_responder = wm_MenuResponderKind::other;
    m_state.main_responder_class = "wm_TableView";
    mgr->validate_all();
    EXPECT_FALSE(at("4.10")->isEnabled());
    // Delete is the counterpart of bold: moving the focus from the editor to the list turns one
    // off and the other on in the same pass.
    EXPECT_TRUE(at("1.28")->isEnabled());
}

TEST_F(MainMenu, WindowMenuFollowsTheWindowThatIsMain)
{
    auto *mgr = wm_MenuMgr::shared_mgr();
    // Items listed here are checked in both directions: hidden while a sheet window is main,
    // visible again once the main window is back. The list includes a submenu, 2.31, together with
    // an entry inside it.
    const QStringList library_bound = {"1.0", "1.1", "1.2", "1.4", "1.5", "1.12", "1.13", "1.30", "1.28",
                                       "1.20", "1.21", "1.26", "1.7", "1.24", "1.8", "1.10", "2.22", "2.31", "2.31.0"};

    // A sheet window with its editor focused.
    m_state.main_editor.in_main_window = false;
    m_state.main_window_visible = false;
    mgr->update_window_menu_with(m_state);
    for (const QString &p : library_bound)
        EXPECT_FALSE(at(p)->isVisible()) << p.toStdString();
    for (const char *p : {"1.15", "1.16", "1.17", "1.18", "1.23", "5"})
        EXPECT_FALSE(at(p)->isVisible()) << p;
    // The menu bar stays in the main window's sight: AI and View stay in
    // it, their items that act on the main window disabled.
    for (const char *p : {"1.31", "1.32", "3", "4", "6", "7.3"})
        EXPECT_TRUE(at(p)->isVisible()) << p;
    // open_menu_of adapts the menu bar to m_state again before it validates, so these checks also
    // show that a repeated adaptation does no harm to what was set above.
    for (const char *p : {"3.0", "3.1.0", "6.0", "6.1", "6.3"})
        EXPECT_FALSE(open_menu_of(p)->isEnabled()) << p;
    for (const char *p : {"6.8", "6.5.2"})
        EXPECT_TRUE(open_menu_of(p)->isEnabled()) << p;

    // Back in the main window, in "all": no pin items; favourite shown.
    m_state = base_state();
    // Replaces the single group and leaves cur_group at "0", so the pin items disappear because of
    // the group object alone.
    m_state.cur_single_group = group("all");
    mgr->update_window_menu_with(m_state);
    for (const QString &p : library_bound)
        EXPECT_TRUE(at(p)->isVisible()) << p.toStdString();
    EXPECT_TRUE(at("3")->isVisible());
    EXPECT_TRUE(at("1.15")->isVisible());
    EXPECT_FALSE(at("1.16")->isVisible());
    EXPECT_FALSE(at("1.17")->isVisible());
    EXPECT_FALSE(at("1.18")->isVisible());
    EXPECT_FALSE(at("7.3")->isVisible());

    // A mind map main: its menu replaces Markup and AI and marks its style;
    // a style out of range leaves the marks alone.
    m_state.main_responder_class = "wm_MindMapView";
    m_state.mindmap_style = 3;
    mgr->update_window_menu_with(m_state);
    EXPECT_TRUE(at("5")->isVisible());
    EXPECT_FALSE(at("4")->isVisible());
    EXPECT_FALSE(at("3")->isVisible());
    // Style numbers match positions in the submenu from 0 to 4. With style 3, just 5.5.3 is
    // marked, and the loop also checks that the other four are not.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(at(QString("5.5.%1").arg(i))->isChecked(), i == 3) << i;
    m_state.mindmap_style = 9;
    mgr->update_window_menu_with(m_state);
    EXPECT_TRUE(at("5.5.3")->isChecked());

    // The deferred form runs later, on the event loop.
    m_state = base_state();
    // Returns before anything has changed: the mind map menu from the previous step is still
    // visible until the event loop runs. Callers that need the result at once use
    // update_window_menu_with instead.
    mgr->update_window_menu();
    EXPECT_TRUE(at("5")->isVisible());
    lumra_test::drain_events();
    EXPECT_FALSE(at("5")->isVisible());
}

// In the running application the rule reads the focus: moving it between
// the editor and the sheets list switches the editing items' keys on and off.
TEST(MainMenuInWindow, FocusMovesSwitchTheEditingItems)
{
    wm_NaviMgr::shared_mgr()->reset_for_tests();
    // Signed in, whatever source a started application left behind.
    wm_SignInState::set_source(nullptr);
    QWidget window;
    auto *bar = new QMenuBar(&window);
    auto *editor = new wm_Editor(&window);
    editor->set_in_main_window(true);
    auto *list = new wm_TableView(&window);
    editor->setGeometry(0, 30, 200, 200);
    list->setGeometry(200, 30, 200, 200);
    wm_MainMenu::init_menu(bar, {});
    // The hooks as the application installs them.
    wm_MenuMgrHooks hooks = wm_MenuMgrHooks::from_app();
    // Replaces just the state source and keeps the rest of the application's hooks, so focus,
    // editor and window are read from the real widgets below.
    hooks.fill_window_state = wm_fill_window_state;
    wm_MenuMgr::shared_mgr()->set_hooks(hooks);
    wm_NaviMgr::shared_mgr()->set_main_window_ctrl(&window);
    // The source captures the local window by reference, so the manager must be reset before this
    // test returns; the last line does that.
    wm_NaviMgr::shared_mgr()->set_app_main_window_source([&] { return &window; });
    window.show();
    // Qt gives keyboard focus to widgets of the active window, so without activation the setFocus
    // calls below would not produce focus changes.
    window.activateWindow();

    QAction *bold = wm_MainMenu::item_at(bar, "4.10");
    QAction *window_item = wm_MainMenu::item_at(bar, "7.3");
    // Every item starts enabled: the list first, so the editor's focus
    // has something to switch back on.
    list->setFocus();
    // Polled rather than checked at once, because the items are validated in response to the focus
    // change and may follow it with a delay.
    EXPECT_TRUE(lumra_test::wait_until([&] { return !bold->isEnabled(); }));
    editor->setFocus();
    EXPECT_TRUE(lumra_test::wait_until([&] { return bold->isEnabled(); }));
    wm_MenuState s = wm_MenuMgr::shared_mgr()->current_state();
    EXPECT_EQ(s.main_responder_class, "wm_Editor");
    // This comes from the set_in_main_window(true) call above, so it shows that the state is read
    // from the focused editor and not filled in with a fixed value.
    EXPECT_TRUE(s.main_editor.in_main_window);
    EXPECT_EQ(s.main_editor.selection_length, 0);
    EXPECT_EQ(s.main_content, "wm_MainViewController");
    EXPECT_TRUE(s.main_window_visible);
    EXPECT_FALSE(window_item->isVisible());

    list->setFocus();
    EXPECT_TRUE(lumra_test::wait_until([&] { return !bold->isEnabled(); }));
    EXPECT_EQ(wm_MenuMgr::shared_mgr()->current_state().main_responder_class, "wm_TableView");

    // Read-only text is no editor to mark up: the editor itself answers.
    editor->setReadOnly(true);
    editor->setFocus();
    lumra_test::drain_events();
    // Confirms that the editor really has the focus; otherwise the item could be disabled merely
    // because the list still held it, and the check below would prove nothing.
    EXPECT_TRUE(lumra_test::wait_until([&] { return QApplication::focusWidget() == editor; }));
    EXPECT_FALSE(wm_MenuMgr::shared_mgr()->menu_item_should_enabled(wm_MainMenu::item_at(bar, "3.1")));
    wm_NaviMgr::shared_mgr()->reset_for_tests();
}

// The Edit menu's standard items reach the focused field's own commands: a
// line edit and the read-only preview answer through their classes (the
// editor's own commands are taken along the user's path in the journeys).
TEST(MainMenuInWindow, EditingItemsReachTheFocusedField)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *preview = new wm_ReadOnlyEditor(&window);
    field->setGeometry(0, 0, 200, 30);
    preview->setGeometry(0, 40, 200, 200);
    window.show();
    window.activateWindow();
    field->setFocus();
    // run_standard_action takes no target and works on whatever has the focus, so the test stops
    // here if the field has not received it.
    ASSERT_TRUE(lumra_test::wait_until([&] { return QApplication::focusWidget() == field; }));

    field->insert("harbour fog");
    // The steps from here on build on one another: copy and delete need this selection, undo and
    // redo act on the deletion, and the final paste needs the copied text. Reordering them breaks
    // the later expectations.
    EXPECT_TRUE(wm_MainMenu::run_standard_action("select_all"));
    EXPECT_EQ(QString("harbour fog"), field->selectedText());
    wm_MainMenu::run_standard_action("copy");
    EXPECT_EQ(QString("harbour fog"), QApplication::clipboard()->text());
    // Deletes without touching the clipboard, which is why the paste at the end of the chain can
    // still bring back "harbour fog".
    wm_MainMenu::run_standard_action("delete");
    EXPECT_EQ(QString(), field->text());
    wm_MainMenu::run_standard_action("undo");
    EXPECT_EQ(QString("harbour fog"), field->text());
    wm_MainMenu::run_standard_action("redo");
    EXPECT_EQ(QString(), field->text());
    wm_MainMenu::run_standard_action("paste");
    EXPECT_EQ(QString("harbour fog"), field->text());

    preview->set_content("# Lighthouse\n\nMara keeps the light.");
    preview->setFocus();
    ASSERT_TRUE(lumra_test::wait_until([&] { return QApplication::focusWidget() == preview; }));
    wm_MainMenu::run_standard_action("select_all");
    // The selection has to survive the refused cut, as the copy that follows depends on it. The
    // clipboard still holds "harbour fog" from the line edit, so the expectations below also show
    // that new text was put there.
    wm_MainMenu::run_standard_action("cut"); // read-only: nothing goes
    wm_MainMenu::run_standard_action("copy");
    // Copied as the editor copies: plain text for other programs, the
    // Markdown under Lumra's own type.
    EXPECT_EQ(QString("Lighthouse\n\nMara keeps the light."), QApplication::clipboard()->text());
    // The Markdown form keeps the "# " of the heading, which the plain text drops. The two
    // expectations together pin down both formats of one copy.
    EXPECT_EQ(QString("# Lighthouse\n\nMara keeps the light."),
              QString::fromUtf8(QApplication::clipboard()->mimeData()->data("org.lumra.original")));
    EXPECT_EQ(QString("# Lighthouse\n\nMara keeps the light."), preview->content());
}

// A web page (the table editor's) edits with the page's own commands: the
// keyboard focus sits in a widget inside the view, which the Edit menu's
// items reach through the view.
TEST(MainMenuInWindow, EditingItemsReachAFocusedWebPage)
{
    ASSERT_TRUE(wm_web::engine()) << wm_web::load_error().toStdString();
    std::unique_ptr<wm_WebView> page(wm_web::engine()->new_view(nullptr, {}, nullptr));
    QWidget &view = *page->widget();
    view.resize(400, 200);
    bool loaded = false;
    // Registered before set_html so that the end of the load cannot be missed.
    page->when_load_finished(&view, [&](bool ok) { loaded = ok; });
    page->set_html("<textarea id='t'>harbour fog</textarea>", QUrl());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(lumra_test::wait_until([&] { return loaded; }, 30000));
    // run_script delivers its result through a callback, so this helper runs the event loop until
    // the callback has been called and then hands the value back like an ordinary function.
    auto answer = [&](const QString &script) {
        QString value;
        bool done = false;
        page->run_script(script, [&](const QVariant &v) {
            value = v.toString();
            done = true;
        });
        lumra_test::wait_until([&] { return done; }, 10000);
        return value;
    };
    auto field_value = [&] { return answer("document.getElementById('t').value"); };
    view.setFocus();
    // Focus is needed at two levels: the view must have it in Qt, and the textarea must have it
    // inside the page. The script sets the second and returns the id of the active element as
    // proof.
    ASSERT_EQ("t", answer("document.getElementById('t').focus(); document.activeElement.id"));
    ASSERT_TRUE(lumra_test::wait_until([&] {
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf is false for the view itself, so this waits until the focus has settled in
        // a widget inside the view, which is the case the test is about.
        return focus && view.isAncestorOf(focus);
    }));

    wm_MainMenu::run_standard_action("select_all");
    // The page carries out commands asynchronously, so the selection must have arrived before the
    // cut is sent; a cut without a selection would remove nothing. The later steps wait for the
    // field's value for the same reason.
    ASSERT_TRUE(lumra_test::wait_until([&] { return page->selected_text() == "harbour fog"; }));
    wm_MainMenu::run_standard_action("cut");
    EXPECT_TRUE(lumra_test::wait_until([&] { return field_value().isEmpty(); }));
    wm_MainMenu::run_standard_action("undo");
    EXPECT_TRUE(lumra_test::wait_until([&] { return field_value() == "harbour fog"; }));
    wm_MainMenu::run_standard_action("redo");
    EXPECT_TRUE(lumra_test::wait_until([&] { return field_value().isEmpty(); }));
    // The text comes from the clipboard, filled by the cut above. Undo and redo leave the
    // clipboard alone, so the field goes from empty back to "harbour fog".
    wm_MainMenu::run_standard_action("paste");
    EXPECT_TRUE(lumra_test::wait_until([&] { return field_value() == "harbour fog"; }));
}
