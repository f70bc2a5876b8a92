// The sheets list's commands: the sheets each applies to (menu row against
// selection), what they change in the store, the alerts they ask with and the
// syncs they request.

#include "platform/wm_reveal.h"
#include "library/wm_lumra_file.h"
#include "lists_fixture.h"
#include "services/wm_menu_mgr.h"
#include "store/wm_file_path_utils.h"

#include <QDateTime>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

using namespace browser_test;

namespace {

const QString k_guide = QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88");

class SheetCommands : public Sheets
{
protected:
    QStringList guids(const wm_SheetList &list)
    {
        QStringList out;
        for (const wm_SheetPtr &s : list)
            out.append(s->guid());
        return out;
    }
    void select_rows(const QList<int> &rows)
    {
        QStringList g;
        for (int r : rows)
            g.append(shown()[r]);
        view->select_guids(g);
    }
};

} // namespace

TEST_F(SheetCommands, TheMenuRowDecidesTheTargetsAndLeavesTheSelectionAlone)
{
    open({work});
    struct Case
    {
        QList<int> selected;
        int menu_row;
        bool from_menu;
        QList<int> targets;
    };
    const QList<Case> cases = {
        {{0, 1}, 2, true, {2}},     // an unselected card: that card alone
        {{0, 1}, 1, true, {0, 1}},  // a selected card: the whole selection
        {{0, 1}, -1, true, {}},     // below the last card: none
        {{0, 1}, -1, false, {0, 1}}, // the menu bar: the selection
    };
    for (const Case &c : cases) {
        select_rows(c.selected);
        view->table()->set_menu_row(c.menu_row);
        QStringList want;
        for (int r : c.targets)
            want.append(shown()[r]);
        EXPECT_EQ(want, guids(view->get_will_apply_sheets(c.from_menu))) << c.menu_row << c.from_menu;
    }
    view->table()->set_menu_row(-1);

    // A right click marks its card, the selection stays, and the menu shows
    // what the target allows; the mark goes once the menu closed.
    select_rows({0});
    const QRect third = view->table()->visualRect(view->model()->index(2));
    QTest::mouseClick(view->table()->viewport(), Qt::RightButton, {}, third.center());
    EXPECT_EQ(2, view->table()->menu_row());
    EXPECT_EQ(QStringList({shown()[0]}), view->selected_guids());
    QMenu *menu = view->context_menu();
    ASSERT_TRUE(lumra_test::wait_until([&] { return menu->isVisible(); }));
    EXPECT_TRUE(view->menu_action(QStringLiteral("del_sheet"))->isVisible());
    EXPECT_FALSE(view->menu_action(QStringLiteral("put_back"))->isVisible());
    EXPECT_FALSE(view->menu_action(QStringLiteral("merge_sheets"))->isVisible());
    menu->hide();
    ASSERT_TRUE(lumra_test::wait_until([&] { return view->table()->menu_row() == -1; }));
}

TEST_F(SheetCommands, DeletingTrashesOrdinarySheetsOnlyAndAsksForOneGroupsSync)
{
    const QString g = add_sheet(work, QStringLiteral("Guide text"));
    db()->query_sql(QStringLiteral("UPDATE sheets SET guid = ? WHERE guid = ?"), {k_guide, g});
    open({work});
    const QString ordinary = work_sheets[0];
    view->select_guids({k_guide, ordinary});
    const quint64 syncs = group_syncs();
    wait_refresh([&] { view->del_sheet(); });
    EXPECT_EQ(QStringLiteral("1"), sheet_col(ordinary, "folder"));
    EXPECT_EQ(work, sheet_col(k_guide, "folder"));
    EXPECT_EQ(syncs + 1, group_syncs());
    // While the first delete settles a second one from the menu bar is ignored.
    EXPECT_TRUE(view->deleting_sheet());
    view->del_sheet();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->deleting_sheet(); }, 2000));
    EXPECT_EQ(syncs + 1, group_syncs());

    // In the trash: put back returns it, again with a groups sync.
    open({trash});
    view->select_guids({ordinary});
    view->table()->set_menu_row(0);
    wait_refresh([&] { view->put_back(); });
    EXPECT_EQ(work, sheet_col(ordinary, "folder"));
    EXPECT_EQ(syncs + 2, group_syncs());
}

TEST_F(SheetCommands, ErasingAsksWithTheTextsForOneOrSeveralSheets)
{
    // Sheets in the trash.
    for (const QString &s : work_sheets)
        db()->query_sql(QStringLiteral("UPDATE sheets SET folder = '1', original_folder = ? WHERE guid = ?"), {work, s});
    open({trash});
    struct Case
    {
        QList<int> rows;
        QString message;
        bool confirm;
    };
    const QList<Case> cases = {{{0}, QStringLiteral("erase_sheet_warning1"), false},
                               {{0, 1, 2}, QStringLiteral("erase_sheet_warning1s"), false},
                               {{0}, QStringLiteral("erase_sheet_warning1"), true}};
    for (const Case &c : cases) {
        const QStringList targets = [&] {
            QStringList t;
            for (int r : c.rows)
                t.append(shown()[r]);
            return t;
        }();
        view->select_guids(targets);
        view->table()->set_menu_row(c.rows.first());
        view->erase();
        ASSERT_EQ(QStringList({c.message}), alert_keys());
        const quint64 syncs = group_syncs();
        if (c.confirm) {
            wait_refresh([&] { close_alerts(true); });
            const QString state = sheet_col(targets.first(), "need_sync");
            EXPECT_TRUE(state == QStringLiteral("<gone>") || state.toInt() < 0) << state.toStdString();
            EXPECT_EQ(syncs + 1, group_syncs());
        } else {
            close_alerts(false);
            EXPECT_EQ(QStringLiteral("1"), sheet_col(targets.first(), "folder"));
            EXPECT_EQ(syncs, group_syncs());
        }
    }
    view->table()->set_menu_row(-1);
}

TEST_F(SheetCommands, NewDuplicateAndMergeMakeStoredSheetsAndAskForBothSyncs)
{
    open({work});
    const quint64 groups = group_syncs(), singles = sheet_syncs();
    // Merge: the texts in row order, one empty line between, at the last one's place.
    view->select_guids({shown()[0], shown()[1]});
    const QString a = sheets()->get_sheets_content({shown()[0]});
    const QString b = sheets()->get_sheets_content({shown()[1]});
    wait_refresh([&] { view->merge_sheets(); });
    ASSERT_EQ(4, view->model()->rowCount());
    const QString merged = view->selected_guids().value(0);
    EXPECT_EQ(a + QStringLiteral("\n\n") + b, sheet_col(merged, "content"));
    EXPECT_EQ(groups + 1, group_syncs());
    EXPECT_EQ(singles + 1, sheet_syncs());

    // Duplicate: the same text beside it.
    view->select_guids({work_sheets[1]});
    wait_refresh([&] { view->duplicate_sheet(); });
    EXPECT_EQ(5, view->model()->rowCount());
    EXPECT_EQ(sheet_col(work_sheets[1], "content"), sheet_col(view->selected_guids().value(0), "content"));
    // Merging needs two; duplicating one in the trash does nothing.
    view->select_guids({work_sheets[0]});
    view->merge_sheets();
    EXPECT_EQ(5, view->model()->rowCount());

    // A new sheet shown in "fav" is a favourite.
    wm_NaviMgr::shared_mgr()->set_cur_group(QStringLiteral("fav"));
    wait_refresh([&] { sheets()->open_groups({QStringLiteral("fav")}, false); });
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->newing_sheet(); }));
    wait_refresh([&] { view->new_sheet(); });
    const QString created = view->selected_guids().value(0);
    EXPECT_EQ(QStringLiteral("1"), sheet_col(created, "fav"));
    EXPECT_TRUE(view->newing_sheet());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !view->newing_sheet(); }, 2000));
}

TEST_F(SheetCommands, InAnExternalFolderNewSheetsAreNamedByTheTimeAndDuplicatesNumbered)
{
    QTemporaryDir disk;
    const QString folder = wm_FilePathUtils::add_path_char(disk.path());
    ASSERT_TRUE(wm_LumraFile::create_sheet_file(QStringLiteral("# Notes\nbody"), folder + QStringLiteral("Notes.lumra")));
    bool done = false;
    QObject o;
    for (const QString &n : {WM_GROUPS_REFRESHED_NOTIFICATION, WM_EXTERNAL_FOLDERS_REFRESHED_NOTIFICATION})
        wm_NotificationCenter::shared_center()->add_observer(&o, n, [&](const wm_Notification &) { done = true; });
    ASSERT_TRUE(tree()->add_external_folder(folder));
    ASSERT_TRUE(lumra_test::wait_until([&] { return done && !tree()->external_folders_updating(); }));
    open({QStringLiteral("ext:") + folder});
    ASSERT_EQ(1, view->model()->rowCount());

    // Duplicating Notes.lumra makes "Notes 2.lumra" and selects it.
    const quint64 syncs = group_syncs();
    view->select_guids({shown()[0]});
    wait_refresh([&] { view->duplicate_sheet(); });
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Notes 2.lumra")));
    EXPECT_EQ(QStringLiteral("ext:") + folder + QStringLiteral("Notes 2.lumra"), view->selected_guids().value(0));

    // A new sheet is named after the time, numbered when the name is taken
    // (both seconds the command may meet are taken beforehand).
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 2; ++s) {
        const QString taken = folder + now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + ".lumra";
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    wait_refresh([&] { view->new_sheet(); });
    const QString made = view->selected_guids().value(0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d 2\\.lumra$"))
                    .match(made).hasMatch())
        << made.toStdString();
    EXPECT_EQ(syncs, group_syncs()) << "files on disk are not synced";
}

TEST_F(SheetCommands, StepsHistoryRevealAndTheFavouritesEntry)
{
    open({work});
    // Previous on the first row and next on the last do nothing.
    view->select_guids({shown()[0]});
    view->prev_sheet();
    EXPECT_EQ(QStringList({shown()[0]}), view->selected_guids());
    view->next_sheet();
    EXPECT_EQ(QStringList({shown()[1]}), view->selected_guids());
    view->select_guids({shown()[2]});
    view->next_sheet();
    EXPECT_EQ(QStringList({shown()[2]}), view->selected_guids());

    // The history of the open sheet opens at once; of another, after the
    // switch to it.
    wm_NaviMgr::shared_mgr()->set_cur_sheet(shown()[2], QString());
    view->history();
    EXPECT_EQ(QStringList({QStringLiteral("history:") + shown()[2]}), owner.calls);
    owner.calls.clear();
    view->table()->set_menu_row(0);
    view->history_from_context_menu();
    view->table()->set_menu_row(-1);
    EXPECT_EQ(QStringList({shown()[0]}), view->selected_guids());
    EXPECT_TRUE(owner.calls.isEmpty());
    ASSERT_TRUE(lumra_test::wait_until([&] { return !owner.calls.isEmpty(); }, 1000));
    EXPECT_EQ(QStringList({QStringLiteral("history:") + shown()[0]}), owner.calls);

    // Favouriting with the favourites entry hidden shows it again.
    wm_Options::shared_options()->set_show_fav(false);
    view->select_guids({shown()[1]});
    wait_refresh([&] { view->fav_sheet(); });
    EXPECT_TRUE(wm_Options::shared_options()->show_fav());
    EXPECT_EQ(QStringLiteral("1"), sheet_col(shown()[1], "fav"));

    // Revealing a sheet of "all" selects its own group with it.
    wm_NaviMgr::shared_mgr()->set_cur_group(QStringLiteral("all"));
    wait_refresh([&] { sheets()->open_groups({QStringLiteral("all")}, false); });
    const QString pick = work_sheets[1];
    view->select_guids({pick});
    view->table()->set_menu_row(view->model()->row_of(pick));
    view->reveal_in_folder();
    view->table()->set_menu_row(-1);
    EXPECT_EQ(QStringLiteral("1"), col(work, "selected"));
    EXPECT_EQ(pick, col(work, "cur_sheet"));
}
