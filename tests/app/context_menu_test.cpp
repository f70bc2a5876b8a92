// The library's context menus: which items the selected groups or sheets
// offer, with the sort submenu's title and check marks.

#include "library/wm_external_folder.h"
#include "library/wm_external_sheet.h"
#include "menu_support.h"
#include "services/wm_menu_mgr.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace menu_test;

namespace {

// Menu items are plain actions kept by name and handed to the shared menu manager, whose hooks
// answer from this fixture's fields. A test sets the fields, asks the manager to update for a
// selection, and compares the names of the visible actions with the expected ones.
class ContextMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The names are the keys the tests expect, and m_owner deletes the actions with the
        // fixture. A test therefore starts with new actions, visible and enabled by default.
        for (const char *name : {"new_group", "new_sibling", "new_subgroup", "rename", "sort", "delete",
                                 "remove_external", "empty_trash", "put_back", "erase", "hide", "lock", "unlock",
                                 "remove_lock", "show_in_finder", "add_external", "statistics", "export"})
            g[name] = new QAction(name, &m_owner);
        for (const char *name : {"manually", "title", "modification", "creation"})
            sort[name] = new QAction(name, &m_owner);
        for (const char *name : {"export", "share", "delete", "put_back", "erase", "new_sheet", "statistics",
                                 "info", "reveal", "open", "duplicate", "show_in_finder", "fav", "unfav", "merge",
                                 "pin", "unpin", "history", "format"})
            s[name] = new QAction(name, &m_owner);
        auto *mgr = wm_MenuMgr::shared_mgr();
        // The arguments are matched by position and have one type, so a swapped pair still
        // compiles; it would show up here as a wrong name in a test.
        mgr->set_group_context_menu(g["new_group"], g["new_sibling"], g["new_subgroup"], g["rename"], g["sort"],
                                    g["delete"], g["remove_external"], g["empty_trash"], g["put_back"], g["erase"],
                                    g["hide"], g["lock"], g["unlock"], g["remove_lock"], g["show_in_finder"],
                                    g["add_external"], g["statistics"], g["export"]);
        mgr->set_group_sort_menu(sort["manually"], sort["title"], sort["modification"], sort["creation"]);
        mgr->set_sheet_context_menu(s["export"], s["share"], s["delete"], s["put_back"], s["erase"],
                                    s["new_sheet"], s["statistics"], s["info"], s["reveal"], s["open"],
                                    s["duplicate"], s["show_in_finder"], s["fav"], s["unfav"], s["merge"],
                                    s["pin"], s["unpin"], s["history"], s["format"]);
        wm_MenuMgrHooks hooks;
        hooks.check_groups = check_groups;
        hooks.is_trash_group = is_trash_group;
        // The lambdas read the fields when they are called, so a test can change a field between
        // two updates without setting the hooks again.
        hooks.has_trashed_groups = [this] { return m_trash_holds_something; };
        hooks.lock_password_md5 = [this] { return m_lock_md5; };
        hooks.cur_single_group = [this] { return m_cur; };
        hooks.in_search = [this] { return m_in_search; };
        mgr->set_hooks(hooks);
    }
    // The manager outlives the fixture and its hooks hold the fixture's address, so the
    // application's own hooks are put back before the fixture goes.
    void TearDown() override { wm_MenuMgr::shared_mgr()->set_hooks(wm_MenuMgrHooks::from_app()); }

    // Reads the visible flag of the actions themselves, so no menu has to be opened. An item the
    // manager forgets to hide stays in the result, and the exact comparison then fails.
    static QStringList shown(const QMap<QString, QAction *> &items)
    {
        QStringList out;
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it.value()->isVisible())
                out << it.key();
        out.sort();
        return out;
    }

    static wm_GroupList groups(const QStringList &ids)
    {
        wm_GroupList out;
        for (const QString &id : ids)
            out << group(id);
        return out;
    }

    QObject m_owner;
    QMap<QString, QAction *> g, sort, s;
    bool m_trash_holds_something = true;
    QString m_lock_md5;
    wm_GroupPtr m_cur;
    bool m_in_search = false;
};

// Works on its own copy, so the expected items can be written in any convenient order and still
// compare equal to shown().
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

TEST_F(ContextMenus, GroupsTreeOffersTheItemsOfTheSelection)
{
    struct Case
    {
        QStringList ids;
        QStringList expected;
    };
    // Items for one group, such as rename and sort, go away when two are selected. Mixed
    // selections keep less than their parts: R1 alone offers lock and remove_lock, L1 alone
    // unlock, and both together only delete, lock and unlock. The trash with an ordinary group, or
    // a library group with an external one, offers nothing.
    const QList<Case> cases = {
        {{}, {"new_group", "add_external"}},
        {{"g1"}, {"new_sibling", "new_subgroup", "rename", "sort", "delete", "lock", "statistics", "export"}},
        {{"g1", "g2"}, {"delete", "lock", "statistics", "export"}},
        {{"L1"}, {"unlock"}},
        {{"R1"}, {"new_sibling", "new_subgroup", "rename", "sort", "delete", "lock", "remove_lock", "statistics",
                  "export"}},
        {{"R1", "L1"}, {"delete", "lock", "unlock"}},
        {{"0"}, {"sort", "statistics", "export"}},
        {{"1"}, {"empty_trash"}},
        {{"t1", "t2"}, {"put_back", "erase"}},
        {{"1", "g1"}, {}},
        {{"fav"}, {"hide"}},
        {{"2"}, {"hide"}},
        {{"all"}, {}},
        {{"search"}, {}},
        {{"musing"}, {}},
        {{"g1", "ext:/x/"}, {}},
    };
    for (const Case &c : cases) {
        // The same actions serve all the cases, so an update also has to show again what the case
        // before it hid.
        wm_MenuMgr::shared_mgr()->update_group_context(groups(c.ids));
        EXPECT_EQ(shown(g), sorted(c.expected)) << c.ids.join(",").toStdString();
    }
}

TEST_F(ContextMenus, ExternalFoldersRootAndSubfolder)
{
    QTemporaryDir dir;
    const QString key = dir.path() + "/";
    // Apart from the key, the two folders differ only in the seventh argument. With true the menu
    // offers remove_external and no rename; with false it is the other way round.
    auto root = wm_ExternalFolder::init_with_key(key, QString(), 0, 0, false, false, true, {});
    auto sub = wm_ExternalFolder::init_with_key(key + "sub/", QString(), 0, 0, false, false, false, {});
    auto *mgr = wm_MenuMgr::shared_mgr();

    mgr->update_group_context({root});
    EXPECT_EQ(shown(g), sorted({"new_subgroup", "sort", "remove_external", "show_in_finder"}));
    mgr->update_group_context({sub});
    EXPECT_EQ(shown(g), sorted({"new_subgroup", "rename", "sort", "show_in_finder"}));
    // Making a subgroup is the one item left for the two together, though they are two groups.
    mgr->update_group_context({root, sub});
    EXPECT_EQ(shown(g), sorted({"new_subgroup"}));

    mgr->update_group_sort(root);
    EXPECT_EQ(sort["manually"]->text(), "Default");
    // One action serves both kinds of group, so its title has to be set back when a library group
    // follows an external one.
    mgr->update_group_sort(group("g1", 2));
    EXPECT_EQ(sort["manually"]->text(), "Manually");
}

TEST_F(ContextMenus, EmptyTrashEnablingAndLockTitle)
{
    auto *mgr = wm_MenuMgr::shared_mgr();
    // An empty trash keeps its item in the menu but disabled, so visibility and enabling are
    // checked apart.
    m_trash_holds_something = false;
    mgr->update_group_context(groups({"1"}));
    EXPECT_TRUE(g["empty_trash"]->isVisible());
    EXPECT_FALSE(g["empty_trash"]->isEnabled());
    // The lock item is not offered for the trash, yet its title is brought up to date: the title
    // follows the lock password, not the selection.
    EXPECT_EQ(g["lock"]->text(), "Lock...");

    m_trash_holds_something = true;
    m_lock_md5 = "d41d8cd9";
    mgr->update_group_context(groups({"1"}));
    EXPECT_TRUE(g["empty_trash"]->isEnabled());
    EXPECT_EQ(g["lock"]->text(), "Lock");
}

TEST_F(ContextMenus, SortSubmenuChecksExactlyOneItem)
{
    auto *mgr = wm_MenuMgr::shared_mgr();
    // Types 0 to 3 have an item each; unknown ones, here 9 and -1, fall back to "manually".
    const QMap<qint64, QString> by_type = {{0, "manually"}, {1, "title"}, {2, "modification"}, {3, "creation"},
                                           {9, "manually"}, {-1, "manually"}};
    for (auto it = by_type.begin(); it != by_type.end(); ++it) {
        mgr->update_group_sort(group("g1", it.key()));
        QStringList checked;
        // All four items are looked at, so a check mark left over from the type before would give
        // two names and fail.
        for (auto s_it = sort.begin(); s_it != sort.end(); ++s_it)
            if (s_it.value()->isChecked())
                checked << s_it.key();
        EXPECT_EQ(checked, QStringList{it.value()}) << it.key();
    }
    // QMap runs in key order, so the loop ended with type 9, which checked "manually". The null
    // group must leave that mark as it is.
    mgr->update_group_sort(nullptr); // nothing to apply to: left alone
    EXPECT_TRUE(sort["manually"]->isChecked());
}

TEST_F(ContextMenus, SheetsListOffersTheItemsOfTheSelection)
{
    struct Case
    {
        const char *name;
        wm_SheetList sheets;
        // The id of the group being shown; left empty when several groups are selected, which the
        // hook reports as a null group.
        QString cur;
        bool in_search;
        QStringList expected;
    };
    const QString guide = "e23acc04-7456-429e-800f-923e4a82ee88";
    // fav and pin are offered as long as one selected sheet lacks the mark; unfav and unpin need
    // it on all of them. A second sheet brings merge and takes away info, history, format and
    // duplicate. reveal appears where the list is not the sheet's own group: in all, in fav and in
    // search. Of these only fav keeps pin.
    const QList<Case> cases = {
        {"one sheet", {sheet("a", "g1")}, "g1", false,
         {"fav", "export", "share", "statistics", "delete", "open", "info", "history", "format", "duplicate", "pin"}},
        {"two sheets, all favourites and pinned",
         {sheet("a", "g1", true, true), sheet("b", "g1", true, true)},
         "g1",
         false,
         {"unfav", "export", "share", "statistics", "delete", "open", "merge", "unpin"}},
        {"two sheets, the second not a favourite",
         {sheet("a", "g1", true), sheet("b", "g1", false)},
         "g1",
         false,
         {"fav", "export", "share", "statistics", "delete", "open", "merge", "pin"}},
        {"one sheet in all", {sheet("a", "g1")}, "all", false,
         {"fav", "export", "share", "statistics", "delete", "open", "info", "history", "format", "duplicate",
          "reveal"}},
        {"one sheet in search", {sheet("a", "g1")}, "g1", true,
         {"fav", "export", "share", "statistics", "delete", "open", "info", "history", "format", "duplicate",
          "reveal"}},
        {"one favourite in fav", {sheet("a", "g1", true)}, "fav", false,
         {"unfav", "export", "share", "statistics", "delete", "open", "info", "history", "format", "duplicate",
          "pin", "reveal"}},
        {"sheet in the trash", {sheet("a", "1")}, "1", false, {"put_back", "erase"}},
        {"sheet in a trashed group", {sheet("a", "t7")}, "t7", false, {"put_back", "erase"}},
        {"guide sheet", {sheet(guide, "2")}, "2", false, {"export", "share", "statistics", "info"}},
        {"two guide sheets", {sheet(guide, "2"), sheet(guide, "2")}, "2", false,
         {"export", "share", "statistics", "merge"}},
        {"nothing in a group", {}, "g1", false, {"new_sheet"}},
        {"nothing in all", {}, "all", false, {}},
        {"nothing in fav", {}, "fav", false, {}},
        {"nothing in the trash", {}, "1", false, {}},
        {"nothing in a trashed group", {}, "t1", false, {}},
        {"nothing in the guide", {}, "2", false, {}},
        {"nothing over several groups", {}, "", false, {}},
    };
    for (const Case &c : cases) {
        // The current group and the search flag are set before the update, because the manager
        // asks for them through the hooks.
        m_cur = c.cur.isEmpty() ? wm_GroupPtr() : group(c.cur);
        m_in_search = c.in_search;
        wm_MenuMgr::shared_mgr()->update_sheet_context(c.sheets);
        EXPECT_EQ(shown(s), sorted(c.expected)) << c.name;
    }
}

TEST_F(ContextMenus, ExternalSheetOffersNoLibraryMarks)
{
    QTemporaryDir dir;
    const QDateTime t = QDateTime::currentDateTime();
    // The test writes no such archive: the menu has to be decided from the sheet object and the
    // current group.
    auto ext = std::make_shared<wm_ExternalSheet>(dir.path() + "/a.lumra", dir.path() + "/unpacked", 0, 0, t, t, 0,
                                                  false);
    m_cur = group("ext:" + dir.path() + "/");
    wm_MenuMgr::shared_mgr()->update_sheet_context({ext});
    EXPECT_EQ(shown(s), sorted({"export", "share", "statistics", "info", "duplicate", "show_in_finder", "format"}));
    // The same sheet twice is enough for a selection of two: info, duplicate, show_in_finder and
    // format go away, and merge is not offered as it is for library sheets.
    wm_MenuMgr::shared_mgr()->update_sheet_context({ext, ext});
    EXPECT_EQ(shown(s), sorted({"export", "share", "statistics"}));
}
