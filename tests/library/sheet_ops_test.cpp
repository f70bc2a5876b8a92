/*
 * Drives the shared sheets list through trashing, moving, ranking, marking, restoring and deleting
 * sheets, then compares the stored rows, the listed objects and the selection the list announces.
 * The fixture starts from a fresh library and records the user info of the list's notifications.
 * List operations finish later than the call, so the helpers wait on a completion flag or on a
 * growing count of notifications before a test reads results. Tests write folders and sheets to
 * the store first, reload the tree where it must know the folders, and open the folder last.
 * Folder id "1" stands for the trash throughout.
 */
#include "held_store.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// The shared folder tree and sheets list on a fresh library. A stand-in for
// the groups tree of the library browser can follow the tree's selection, as
// the browser does after each tree reload.
class SheetOps : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib;
    wm_Groups *G = nullptr;
    wm_Sheets *S = nullptr;
    QObject owner;
    // Filled by the observer in order of arrival. Its size tells a waiting helper that a new
    // refresh came, and its last entry carries the selection and the moves a test checks.
    QList<QVariantMap> refreshed;
    // The same record for resorts. Pinning takes no completion block, so a growing count here is
    // how a test knows that a pin has landed.
    QList<QVariantMap> resorted;
    // Read when the tree's notification arrives, not when the observer is added, so a test can
    // switch it in the middle: off while it builds its folders, on for the operation that should
    // carry the list along.
    bool follow_tree = false;

    std::shared_ptr<wm_DBGroups> db() { return wm_DBGroups::shared_db(); }

    // The observers have to be in place before the first open, because open waits for the count of
    // refreshes to grow and would time out without them.
    void SetUp() override
    {
        wm_Options::shared_options()->set_show_introduction(false);
        wm_Options::shared_options()->set_show_fav(true);
        G = wm_Groups::shared_groups();
        G->clear();
        S = wm_Sheets::shared_sheets();
        // Events still queued are handled before the observers exist, so they do not count as
        // refreshes of this test.
        lumra_test::drain_events();
        auto *c = wm_NotificationCenter::shared_center();
        c->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                        [this](const wm_Notification &n) { refreshed.append(n.user_info); });
        c->add_observer(&owner, WM_SHEETS_RESORTED_NOTIFICATION, [this](const wm_Notification &n) { resorted.append(n.user_info); });
        c->add_observer(&owner, WM_GROUPS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) {
            if (follow_tree)
                S->open_groups(selected_ids(G->get_groups()), true);
        });
        // Waiting for one whole load first means the list is cleared after that load has arrived,
        // not while it is still under way.
        open({});
        S->clear();
        S->open_sheets({});
        reload_tree();
    }

    // The observers capture the fixture by pointer, so they must be gone before it is destroyed.
    // Following is switched off first, so that a late tree refresh opens no groups.
    void TearDown() override
    {
        follow_tree = false;
        wm_NotificationCenter::shared_center()->remove_observer(&owner);
    }

    // Walks the tree depth first and puts a selected parent ahead of its selected descendants.
    // Children are visited even when their parent is not selected. An empty tree gives an empty
    // list.
    static QStringList selected_ids(const wm_GroupList &groups)
    {
        QStringList ids;
        for (const wm_GroupPtr &g : groups) {
            if (g->selected())
                ids.append(g->guid());
            ids += selected_ids(g->children());
        }
        return ids;
    }

    // The tree learns of folders written straight to the store through this reload, so tests call
    // it before they ask the tree for a group by guid. A failed wait ends this helper alone: the
    // ASSERT macros return from the function they stand in, and the test goes on.
    void reload_tree()
    {
        bool done = false;
        G->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // The new folder is stored as not selected, so a later look at the tree's selection shows what
    // the operation selected and not what the setup left behind.
    QString folder(const QString &title, qint64 sort_type = 0)
    {
        const QString g = db()->new_group(title, "folder", QString(), 500, sort_type);
        db()->update_group_selected(false, g);
        return g;
    }

    // A sheet at rank, created and modified at the given second.
    QString sheet(const QString &folder, const QString &content, qint64 rank, qint64 second = 0, bool fav = false)
    {
        // Seconds are offsets from one fixed base, which makes the order by time independent of
        // the clock. Sheets made with the default offset all share the same time, so a test about
        // newest first has to pass its own.
        return wm_DBSheets::shared_db()->new_sheet_with_group(folder, rank, content, fav, 1700000000 + second,
                                                              1700000000 + second);
    }

    QString column(const QString &guid, const QString &col)
    {
        const auto rows = db()->query_sql(QStringLiteral("SELECT %1 FROM sheets WHERE guid = ?").arg(col), {guid});
        return rows.isEmpty() ? QStringLiteral("<none>") : rows.first().value(0);
    }

    // The count must be taken before the action that causes the refresh. Taken afterwards, it
    // could already include that refresh, and the wait would run out.
    void wait_refresh(qsizetype before)
    {
        ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > before; }));
    }

    void open(const QStringList &ids)
    {
        const qsizetype n = refreshed.size();
        S->open_groups(ids, true);
        wait_refresh(n);
    }

    // Runs an operation that takes a completion block and waits for it.
    void run(const std::function<void(wm_Sheets::Block)> &op)
    {
        // The flag is set by the completion block while wait_until polls it. Tests read
        // selection() and the list right after this returns, so they rely on the refresh having
        // been announced by the time the block runs.
        bool done = false;
        op([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // A guid that is not found is reported and leaves a null entry in the result. EXPECT is used
    // since the ASSERT macros cannot stand in a function that returns a value.
    wm_SheetList shown(const QStringList &guids)
    {
        wm_SheetList out;
        for (const QString &g : guids) {
            const wm_SheetPtr s = S->sheet_by_guid(g);
            EXPECT_NE(nullptr, s.get()) << g.toStdString();
            out.append(s);
        }
        return out;
    }

    // Empty both when no refresh has come yet and when the last one named no sheet, so it is
    // meaningful only after a refresh was waited for.
    QString selection() const { return refreshed.isEmpty() ? QString() : refreshed.last().value("select").toString(); }

    // The shown list as names, given guid -> name.
    QStringList names(const QMap<QString, QString> &name_of) const
    {
        QStringList out;
        // A guid without a name is kept as it is, so an unexpected sheet shows up in the failure
        // instead of vanishing from the comparison.
        for (const QString &g : S->get_sheet_guid_list())
            out.append(name_of.value(g, g));
        return out;
    }
};

// Tests keep name to guid for building their input, while names() needs guid to name. Two names
// with the same guid would collapse into the later key, which cannot happen here because every
// sheet has its own guid.
QMap<QString, QString> invert(const QMap<QString, QString> &m)
{
    QMap<QString, QString> out;
    for (auto it = m.begin(); it != m.end(); ++it)
        out.insert(it.value(), it.key());
    return out;
}

} // namespace

// A sheet looked up by the window while the store is busy (an import
// writing many megabytes): a shown sheet and no sheet at all (the empty
// guid views ask with when nothing is hovered) answer without the store;
// a sheet the list does not show is still found in the store.
TEST_F(SheetOps, ALookupAnswersWithoutTheStoreWhenTheListKnowsTheAnswer)
{
    // Only A gets opened, so the sheet in B exists in the store but not in the list.
    const QString a = folder("A"), b = folder("B");
    const QString shown_sheet = sheet(a, "Shown", 1);
    const QString other = sheet(b, "Elsewhere", 1);
    open({a});
    {
        // The store stays occupied until the end of this block. The check of held() comes after
        // both lookups, so it proves that neither had to wait for the store to be let go.
        lumra_test::HeldStore store(*wm_DBCore::shared_db());
        EXPECT_EQ(nullptr, S->sheet_by_guid(QString()));
        const wm_SheetPtr found = S->sheet_by_guid(shown_sheet);
        EXPECT_EQ(S->shown_sheet_by_guid(shown_sheet), found);
        EXPECT_TRUE(store.held()) << "the lookup waited for the store";
    }
    const struct
    {
        QString guid;
        QString group;
    } cases[] = {{other, b}, {QStringLiteral("no-such-sheet"), QString()}};
    // With the store free again, the sheet in B is found through it and names its group, while an
    // unknown guid gives null, which the comparison turns into an empty group.
    for (const auto &c : cases) {
        const wm_SheetPtr s = S->sheet_by_guid(c.guid);
        EXPECT_EQ(c.group, s ? s->group() : QString()) << c.guid.toStdString();
    }
}

// Deletion needs both conditions: the sheet is empty and its content is ready. An empty sheet
// whose content is not ready may have text still to come, so it goes to the trash like one with
// text and keeps its folder and rank 7 for a later return.
TEST_F(SheetOps, TrashDeletesEmptyReadySheetsAndKeepsTheRest)
{
    struct Case
    {
        QString content;
        bool ready;
        bool deleted;
    };
    const Case cases[] = {{"", true, true}, {"", false, false}, {"text", true, false}};
    for (const Case &c : cases) {
        const QString f = folder("F");
        const QString g = sheet(f, c.content, 7);
        // Written before the folder is opened, so that the listed object is loaded with the mark.
        // The assertion after the open confirms that this value makes content_ready() false.
        if (!c.ready)
            db()->query_sql("UPDATE sheets SET need_sync_content = 2 WHERE guid = ?", {g});
        open({f});
        ASSERT_EQ(c.ready, S->sheet_by_guid(g)->content_ready());
        run([&](auto done) { S->trash_sheets(shown({g}), done); });
        if (c.deleted) {
            EXPECT_EQ(QString("<none>"), column(g, "folder")) << c.content.toStdString();
        } else {
            EXPECT_EQ(QString("1"), column(g, "folder"));
            EXPECT_EQ(f, column(g, "original_folder"));
            EXPECT_EQ(QString("7"), column(g, "original_rank"));
        }
        EXPECT_EQ(QStringList(), S->get_sheet_guid_list());
    }
}

// After a trash the selection goes to the row that followed the removed block, or to the new last
// row when the block ended the list. With r0 to r4 and rows 1 and 2 trashed, r0, r3 and r4 remain
// and r3 is selected.
TEST_F(SheetOps, TrashSelectsTheSheetAfterTheTrashedRows)
{
    struct Case
    {
        int rows;
        QList<int> trash; // in the given order
        QString selected; // "" for none
    };
    const Case cases[] = {
        {5, {1, 2}, "r3"}, // the row that followed the block, now row 2
        {4, {2, 3}, "r1"}, // the block ended the list: the new last row
        {1, {0}, ""},
    };
    for (const Case &c : cases) {
        const QString f = folder("F");
        QMap<QString, QString> guid;
        // The rank equals the row number, so the name r2 means the third row and the indexes in
        // trash can be turned straight into guids.
        for (int i = 0; i < c.rows; ++i)
            guid.insert(QString("r%1").arg(i), sheet(f, QString("r%1").arg(i), i));
        open({f});
        QStringList given;
        for (int i : c.trash)
            given.append(guid.value(QString("r%1").arg(i)));
        run([&](auto done) { S->trash_sheets(shown(given), done); });
        EXPECT_EQ(c.selected.isEmpty() ? QString() : guid.value(c.selected), selection()) << c.rows;
        EXPECT_EQ(c.rows - c.trash.size(), S->get_sheet_list().size());
    }
}

TEST_F(SheetOps, TrashInSearchSelectsAmongTheResults)
{
    const QString f = folder("F");
    // By rank and by time alike, "zzz" lies between "apple 1" and "apple 2". Choosing the
    // neighbour from all the sheets would therefore give "zzz", and choosing it from the results
    // gives "apple 2".
    const QString a1 = sheet(f, "apple 1", 1, 40);
    sheet(f, "zzz", 2, 30);
    const QString a2 = sheet(f, "apple 2", 3, 20);
    sheet(f, "apple 3", 4, 10);
    open({"search"});
    // The count is taken after the search entry has opened, so the wait below is for the filtered
    // list and not for the opening one.
    const qsizetype n = refreshed.size();
    S->filter_by_keyword("apple");
    wait_refresh(n);
    ASSERT_EQ(3, S->get_sheet_list().size());
    run([&](auto done) { S->trash_sheets(shown({a1}), done); });
    EXPECT_EQ(a2, selection()); // "all" would have given "zzz"
    EXPECT_EQ(2, S->get_sheet_list().size());
}

TEST_F(SheetOps, TrashBatchAppliesAllOrNone)
{
    const QString f = folder("F");
    const QString a = sheet(f, "a", 1);
    const QString b = sheet(f, "b", 2);
    const QString e = sheet(f, "", 3);
    open({f});
    // The trigger makes the store refuse any update of b. The guid is written into the text
    // because SQLite allows no bound parameters inside a trigger.
    db()->execute_sql(QString("CREATE TRIGGER refuse BEFORE UPDATE ON sheets WHEN OLD.guid = '%1' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                          .arg(b));
    // The refused sheet is given last, so a batch that wrote sheet by sheet would already have
    // moved a and deleted e when the refusal came. The completion block has to run for a refused
    // batch too, or this wait would fail.
    run([&](auto done) { S->trash_sheets(shown({a, e, b}), done); });
    EXPECT_EQ(f, column(a, "folder"));
    EXPECT_EQ(f, column(b, "folder"));
    EXPECT_EQ(f, column(e, "folder")); // the empty one is not deleted either
    EXPECT_EQ(3, S->get_sheet_list().size());

    // A refused reorder leaves every rank, in the store and in the objects.
    run([&](auto done) { S->move_sheets(QStringList{b}, qint64(0), done); });
    EXPECT_EQ(QString("1"), column(a, "rank"));
    EXPECT_EQ(1, S->sheet_by_guid(a)->rank());
}

// The neighbour is the row after the first sheet removed, or the new last row if none follows.
// Removing a and c from a, b, c, d leaves b and d, and b is selected because it followed a.
TEST_F(SheetOps, UnfavInFavouritesSelectsTheNeighbour)
{
    struct Case
    {
        QStringList unfav;
        QString selected;
    };
    const Case cases[] = {{{"b"}, "c"}, {{"d"}, "c"}, {{"a", "c"}, "b"}};
    for (const Case &c : cases) {
        // The favourites list spans all folders, so the marks left by the case before would
        // otherwise add rows to this one.
        db()->query_sql("UPDATE sheets SET fav = 0");
        const QString f = folder("F");
        QMap<QString, QString> guid;
        int second = 100;
        // The seconds run 100, 99, 98, 97 while the ranks are all 1, so the time alone gives the
        // order a, b, c, d.
        for (const QString name : {"a", "b", "c", "d"})
            guid.insert(name, sheet(f, name, 1, second--, true)); // newest first
        open({"fav"});
        ASSERT_EQ(QStringList({"a", "b", "c", "d"}), names(invert(guid)));
        QStringList given;
        for (const QString &name : c.unfav)
            given.append(guid.value(name));
        bool flag_during = false;
        run([&](auto done) {
            // The block is captured by copy, since the parameter it comes from ends when this
            // lambda returns, before the block is called. The flag is sampled at three points:
            // right after the call, inside the block and after completion. It must cover the whole
            // change, the block included, and then drop.
            S->unfav_sheets(shown(given), [&, done] {
                flag_during = S->changing_sheet_property();
                done();
            });
            EXPECT_EQ(true, S->changing_sheet_property());
        });
        EXPECT_EQ(true, flag_during);
        EXPECT_EQ(false, S->changing_sheet_property());
        EXPECT_EQ(guid.value(c.selected), selection()) << c.unfav.join(",").toStdString();
        for (const QString &g : given)
            EXPECT_EQ(QString("0"), column(g, "fav"));
        EXPECT_EQ(4 - c.unfav.size(), S->get_sheet_list().size());
    }
}

TEST_F(SheetOps, FavouriteAndPinSkipExternalSheets)
{
    const QString f = folder("F");
    const QString a = sheet(f, "a", 1);
    const QString b = sheet(f, "b", 2);
    reload_tree();
    open({f});
    S->set_cur_selected_sheets({a}); // newer than the tree's own record
    const wm_SheetPtr ext = wm_Sheet::init_with_guid("ext:/nowhere/x.lumra", "ext:/nowhere/", "", 0, 0, 0,
                                                     QDateTime(), QDateTime(), 0, 0, false, false, false);
    // The external sheet comes first on purpose: it has to be passed over without ending the
    // batch, so that the stored sheet behind it still becomes a favourite.
    run([&](auto done) { S->fav_sheets({ext, S->sheet_by_guid(a)}, done); });
    EXPECT_EQ(false, ext->fav());
    EXPECT_EQ(QString("1"), column(a, "fav"));

    // Pinning announces a resort instead of calling a block. The count is taken before the call so
    // that even an immediate announcement is noticed.
    const qsizetype before = resorted.size();
    const wm_SheetPtr pinned = S->sheet_by_guid(b);
    S->pin_sheets({ext, pinned});
    ASSERT_EQ(true, lumra_test::wait_until([&] { return resorted.size() > before; }));
    EXPECT_EQ(a, resorted.last().value("select").toString()); // the folder's selection is kept
    EXPECT_EQ(true, resorted.last().value("visible_sel").toBool());
    EXPECT_EQ(false, ext->pin());
    EXPECT_EQ(true, pinned->pin());
    EXPECT_EQ(QString("1"), column(b, "pin"));
    EXPECT_EQ(QStringList({b, a}), S->get_sheet_guid_list()); // pinned first
}

TEST_F(SheetOps, PutBackRestoresEachSheetAndShowsTheFolderOfTheLastGiven)
{
    const QString fa = folder("A");
    const QString fb = folder("B");
    const QString fc = folder("C");
    const QString x = sheet(fa, "x", 5);
    sheet(fa, "x2", 5);
    const QString y = sheet(fb, "y", 3);
    const QString z = sheet(fc, "z", 1);
    // SQL evaluates the right-hand sides against the old row, so original_folder receives the
    // folder the sheet was in although folder is set to the trash in the same statement.
    db()->query_sql("UPDATE sheets SET folder = '1', original_folder = folder, original_rank = rank "
                    "WHERE guid IN (?, ?, ?)",
                    {x, y, z});
    // Folder C went to the trash after its sheet: z has no place to go back to.
    db()->query_sql("UPDATE groups SET parent_folder = '1' WHERE guid = ?", {fc});
    reload_tree();
    open({"1"});
    // From here on a tree refresh opens whatever the tree has selected, which is how the list gets
    // from the trash to the folder of a restored sheet.
    follow_tree = true;
    // The order of the argument decides what is shown: y is the last given, so its folder B opens
    // with y selected. z was given first and falls back to folder "0", as its own folder is in the
    // trash.
    run([&](auto done) { S->putback_sheets(shown({z, x, y}), done); });

    EXPECT_EQ(fa, column(x, "folder"));
    EXPECT_EQ(QString("5"), column(x, "rank"));
    EXPECT_EQ(fb, column(y, "folder"));
    EXPECT_EQ(QString("0"), column(z, "folder"));
    EXPECT_EQ(QStringList({fb}), selected_ids(G->get_groups()));
    EXPECT_EQ(QStringList({fb}), S->cur_groups());
    EXPECT_EQ(y, selection());
    EXPECT_EQ(QStringList({y}), S->get_sheet_guid_list());
}

// A drop writes only the dragged sheet if a free rank lies between its new neighbours, and
// otherwise ranks the folder anew from 200 on. With ranks 10, 20, 30, 40, d dropped at 1 gets 11,
// one above a. Dropped at the top, c gets 9, one below the first, and at the end a gets 41, one
// above the last.
TEST_F(SheetOps, ReorderRanksTheRowsInTheNewOrder)
{
    struct Case
    {
        QString drop;
        // Counts rows of the list before the move, with the dragged row still in it. Dropping a at
        // 3 in a, b, c, d puts it before d, and 4 means the end.
        qint64 position;
        // Compared with the stored rank and with the listed object's rank, which must agree after
        // the move.
        QMap<QString, int> ranks;
        QStringList order;
        int spacing = 1; // the ranks before: spacing, 2 * spacing, …
    };
    // In a list without gaps a is written as 200, b as 201, c as 202, a again as 203 and d as 204
    // when a is dropped at 3. That is why the ranks expected for that case begin at 201.
    const Case cases[] = {
        {"d", 1, {{"a", 200}, {"d", 201}, {"b", 202}, {"c", 203}}, {"a", "d", "b", "c"}},
        // a stood above the drop point: it is written twice, its later place wins
        {"a", 3, {{"b", 201}, {"c", 202}, {"a", 203}, {"d", 204}}, {"b", "c", "a", "d"}},
        // room between the neighbours' ranks: only the dragged sheet is written
        {"d", 1, {{"a", 10}, {"d", 11}, {"b", 20}, {"c", 30}}, {"a", "d", "b", "c"}, 10},
        {"c", 0, {{"c", 9}, {"a", 10}, {"b", 20}, {"d", 40}}, {"c", "a", "b", "d"}, 10},
        {"a", 4, {{"b", 20}, {"c", 30}, {"d", 40}, {"a", 41}}, {"b", "c", "d", "a"}, 10},
        // no room: the folder is ranked whole
        {"c", 1, {{"a", 200}, {"c", 201}, {"b", 202}, {"d", 203}}, {"a", "c", "b", "d"}, 1},
    };
    for (const Case &c : cases) {
        const QString f = folder("F");
        QMap<QString, QString> guid;
        int rank = c.spacing;
        for (const QString name : {"a", "b", "c", "d"}) {
            guid.insert(name, sheet(f, name, rank));
            rank += c.spacing;
        }
        open({f});
        run([&](auto done) { S->move_sheets(QStringList{guid.value(c.drop)}, c.position, done); });
        for (auto it = c.ranks.begin(); it != c.ranks.end(); ++it) {
            EXPECT_EQ(QString::number(it.value()), column(guid.value(it.key()), "rank")) << it.key().toStdString();
            EXPECT_EQ(it.value(), S->sheet_by_guid(guid.value(it.key()))->rank());
        }
        EXPECT_EQ(c.order, names(invert(guid)));
        // animated as the one move of the dragged sheet
        EXPECT_EQ(1, refreshed.last().value("mov").value<QList<wm_SheetChange>>().size());
    }
}

// Moving sheets away keeps the shown folder while it still has rows, and selects a neighbour
// there. When the shown folder is left empty, the view follows the sheets to their target and
// selects the moved one. The "all" entry stays open and ends with no selection.
TEST_F(SheetOps, MovingSheetsOutOfTheShownEntry)
{
    struct Case
    {
        QString shown; // "A", "B" or a virtual id
        QStringList moving;
        QString target; // "A" or "B"
        QString shown_after;
        QString selected;
    };
    // A holds p, q, r; B holds s.
    const Case cases[] = {
        {"A", {"q"}, "B", "A", "r"},      // neighbour in the shown folder
        {"B", {"s"}, "A", "A", "s"},      // the last one out: the tree follows to A
        {"all", {"p"}, "B", "all", ""},   // "all" stays with no selection
        {"musing", {"i"}, "A", "A", "i"}, // musing holds none of its own
    };
    for (const Case &c : cases) {
        // Off while the tree is rebuilt, since a followed reload would open the tree's selection
        // and compete with the entry this case opens.
        follow_tree = false;
        // Virtual entries gather sheets from more than one folder, so rows of earlier cases would
        // show up in this one.
        db()->query_sql("DELETE FROM sheets");
        const QString fa = folder("A");
        const QString fb = folder("B");
        QMap<QString, QString> guid;
        guid.insert("p", sheet(fa, "p", 1));
        guid.insert("q", sheet(fa, "q", 2));
        guid.insert("r", sheet(fa, "r", 3));
        guid.insert("s", sheet(fb, "s", 1));
        guid.insert("i", sheet("0", "i", 1));
        reload_tree();
        const QString shown_id = c.shown == "A" ? fa : c.shown == "B" ? fb : c.shown;
        open({shown_id});
        follow_tree = true;
        QStringList moving;
        for (const QString &name : c.moving)
            moving.append(guid.value(name));
        const QString target = c.target == "A" ? fa : fb;
        run([&](auto done) { S->move_sheets(moving, G->get_group_by_guid(target), done); });
        for (const QString &g : moving)
            EXPECT_EQ(target, column(g, "folder"));
        const QString expect_shown = c.shown_after == "A" ? fa : c.shown_after;
        EXPECT_EQ(QStringList({expect_shown}), S->cur_groups()) << c.shown.toStdString();
        EXPECT_EQ(c.selected.isEmpty() ? QString() : guid.value(c.selected), selection()) << c.shown.toStdString();
        // The tree's selection is checked where the view had to change to A. In the other cases
        // the list did not leave its entry.
        if (expect_shown == fa && c.shown != "A")
            EXPECT_EQ(QStringList({fa}), selected_ids(G->get_groups()));
    }
}

TEST_F(SheetOps, MovingIntoTheTrashTrashesOrDeletes)
{
    const QString f = folder("F");
    const QString a = sheet(f, "a", 4);
    const QString e = sheet(f, "", 5);
    open({f});
    // Moving into the trash follows the rules of trashing: the sheet with text keeps its old
    // folder and rank, and the empty one is deleted. The unknown guid is skipped without holding
    // up the other two.
    run([&](auto done) { S->move_sheets(QStringList{a, e, "no-such-sheet"}, G->get_group_by_guid("1"), done); });
    EXPECT_EQ(QString("1"), column(a, "folder"));
    EXPECT_EQ(f, column(a, "original_folder"));
    EXPECT_EQ(QString("4"), column(a, "original_rank"));
    EXPECT_EQ(QString("<none>"), column(e, "folder"));
}

// The list keeps showing a trashed sheet's object until its reload lands,
// which may wait behind other work on the list's queue (a sync's merge).
// That object held its old folder, so its menu left Put Back out and
// offered the usual items of a sheet in a group: it holds the trash at once.
TEST_F(SheetOps, TrashedSheetsShownObjectHoldsTheTrashBeforeTheListReloads)
{
    // The two ways into the trash, the trash call and a move onto the trash folder, have to leave
    // the listed object in the same state.
    const std::function<void(const QString &, wm_Sheets::Block)> ways[] = {
        [this](const QString &g, wm_Sheets::Block done) { S->trash_sheets(shown({g}), done); },
        [this](const QString &g, wm_Sheets::Block done) {
            S->move_sheets(QStringList{g}, G->get_group_by_guid("1"), done);
        },
    };
    for (const auto &trash : ways) {
        const QString f = folder("F");
        const QString g = sheet(f, "kept", 7);
        open({f});
        // Held from before the operation, so the checks below read the object that was listed at
        // that time, even if a reload has put another in its place.
        const wm_SheetPtr listed = S->sheet_by_guid(g);
        ASSERT_NE(nullptr, listed);
        run([&](auto done) { trash(g, done); });
        EXPECT_EQ(QString("1"), listed->group());
        EXPECT_EQ(f, listed->original_group());
        EXPECT_EQ(7, listed->original_rank());
    }
}

TEST_F(SheetOps, FavAndPinTestsScanTheSelection)
{
    const QString f = folder("F");
    const QString fav = sheet(f, "fav", 1, 0, true);
    const QString plain = sheet(f, "plain", 2);
    const QString guide = sheet(f, "guide", 3);
    // The sheet gets its guid when it is created, so a guide sheet is made by renaming a plain one
    // in the store to one of the known guide guids. This has to happen before the folder is
    // opened.
    const QString guide_guid = *wm_DBSheets::guide_sheet_guids().begin();
    db()->query_sql("UPDATE sheets SET guid = ? WHERE guid = ?", {guide_guid, guide});
    const QString trashed = sheet("1", "trashed", 1);
    wm_DBSheets::shared_db()->update_sheet_pin(plain, true);
    open({f});
    EXPECT_EQ(true, S->is_guide_sheet(guide_guid));
    EXPECT_EQ(false, S->is_guide_sheet(fav));

    struct Case
    {
        QStringList selection;
        bool can_fav, can_unfav, can_pin, can_unpin;
    };
    // The tests walk the selection in order, and a guide sheet ends the walk. With plain before
    // the guide, plain is met first and can be made a favourite; with the guide first, nothing
    // can. One sheet that is not yet a favourite is enough for can_fav, while can_unfav fails for
    // a mixed selection. Pinning follows the same pattern, and plain is already pinned.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{fav, plain}, true, false, true, false},
        {{plain, guide_guid}, true, false, false, false},
        {{guide_guid, plain}, false, false, false, false},
        {{fav}, false, true, true, false},
        {{plain}, true, false, false, true},
        {{trashed}, false, false, false, false},
    };
    for (const Case &c : cases) {
        // Sets the selection the four tests read, without any wait, so the trashed sheet can be
        // selected although the open folder does not list it.
        S->open_sheets(c.selection);
        const std::string at = c.selection.join(",").toStdString();
        EXPECT_EQ(c.can_fav, S->can_fav()) << at;
        EXPECT_EQ(c.can_unfav, S->can_unfav()) << at;
        EXPECT_EQ(c.can_pin, S->can_pin()) << at;
        EXPECT_EQ(c.can_unpin, S->can_unpin()) << at;
    }
}

TEST_F(SheetOps, GroupCapabilityTests)
{
    const QString plain = folder("plain");
    const QString locked = folder("locked");
    const QString trashed = folder("trashed");
    // Both states are written before the tree reload, because the tests below judge the folders by
    // what the tree holds.
    db()->query_sql("UPDATE groups SET locked = 1 WHERE guid = ?", {locked});
    db()->query_sql("UPDATE groups SET parent_folder = '1' WHERE guid = ?", {trashed});
    reload_tree();

    struct Case
    {
        QStringList ids;
        bool can_lock, can_overview, all_locked, has_external;
    };
    // Locking needs at least one unlocked folder, so locked and plain together can be locked, but
    // locked alone cannot. A virtual entry, the trash, a trashed folder or an external one in the
    // selection rules it out. The overview is offered here for a single unlocked folder and for
    // "0".
    const Case cases[] = {
        {{}, false, false, false, false},
        {{plain}, true, true, false, false},
        {{"0"}, false, true, false, false},
        {{plain, "all"}, false, false, false, false},
        {{"1"}, false, false, false, false},
        {{trashed}, false, false, false, false},
        {{plain, "ext:/some/folder/"}, false, false, false, true},
        {{locked}, false, false, true, false},
        {{locked, plain}, true, false, false, false},
    };
    for (const Case &c : cases) {
        open(c.ids);
        const std::string at = c.ids.join(",").toStdString();
        EXPECT_EQ(c.can_lock, S->cur_groups_can_lock()) << at;
        EXPECT_EQ(c.can_overview, S->cur_groups_can_overview()) << at;
        EXPECT_EQ(c.all_locked, S->cur_groups_all_locked()) << at;
        EXPECT_EQ(c.has_external, S->cur_groups_has_external()) << at;
    }
    // No tree reload follows, so unlocking must itself make the change visible to the tests on the
    // opened folder.
    G->unlock_group(locked);
    open({locked});
    EXPECT_EQ(true, S->cur_groups_can_lock());
    EXPECT_EQ(false, S->cur_groups_all_locked());
    G->lock_group(locked);
}

// The joint is filled up to exactly one empty line: "first line" gets two line breaks and "ends\n"
// gets one more. The last text keeps its own ending, so nothing is added or cut after "stored
// b\n". A sheet that cannot be found adds neither text nor a joint.
TEST_F(SheetOps, SheetsContentJoinsWithOneEmptyLine)
{
    const QString f = folder("F");
    const QString a = sheet(f, "stored a", 1);
    const QString b = sheet(f, "stored b\n", 2);
    auto ext = [](const QString &path, const QString &content) {
        auto s = wm_Sheet::init_with_guid("ext:" + path, "ext:/x/", "", 0, 0, 0, QDateTime(), QDateTime(), 0, 0,
                                          false, false, false);
        // The content exists only in this object, so finding it in the joined text shows that it
        // was taken from the given list. The stored sheets are not in that list and are read from
        // the store.
        s->set_content(content);
        return s;
    };
    const wm_SheetList shown = {ext("/x/one.lumra", "first line"), ext("/x/two.lumra", "ends\n")};
    struct Case
    {
        QStringList guids;
        QString text;
    };
    const Case cases[] = {
        {{"ext:/x/one.lumra", a}, "first line\n\nstored a"},
        {{"ext:/x/two.lumra", a}, "ends\n\nstored a"},
        {{b, "ext:/x/one.lumra"}, "stored b\n\nfirst line"},
        {{"ext:/x/missing.lumra", a}, "stored a"},
        {{a, b}, "stored a\n\nstored b\n"},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text, wm_Sheets::sheets_content_in(shown, c.guids)) << c.guids.join(",").toStdString();
    // No folder has been opened with these sheets, so the member function too has to find their
    // text outside the shown list.
    EXPECT_EQ(QString("stored a\n\nstored b\n"), S->get_sheets_content({a, b}));
}

TEST_F(SheetOps, DeleteRemovesFromTheList)
{
    const QString f = folder("F");
    const QString a = sheet(f, "a", 1);
    const QString b = sheet(f, "b", 2);
    open({f});
    // Unlike trashing, this removes a sheet that has text: the stored row goes away instead of
    // moving to folder "1".
    run([&](auto done) { S->delete_sheets({a}, done); });
    EXPECT_EQ(QStringList({b}), S->get_sheet_guid_list());
    EXPECT_EQ(QString("<none>"), column(a, "folder")); // never uploaded: gone
}

// After each one-sheet operation the shown list equals a fresh read of the
// folder (rows, order and what a card shows), in every sort order, and the
// rows the operation left alone keep their objects: the list read only the
// row that changed.
TEST_F(SheetOps, OneSheetOperationsEqualAFreshReadAndKeepTheOtherRows)
{
    for (const qint64 sort_type : {0, 1, 2, 3}) {
        const QString f = folder("F", sort_type);
        const QString other = folder("O");
        QStringList g;
        // The letters run a, f, e, d, c, b for i from 0 to 5, while rank and time rise with i.
        // Order by title thus differs from order by rank or time, and a row placed by the wrong
        // key is noticed.
        for (int i = 0; i < 6; ++i)
            g.append(sheet(f, QStringLiteral("Sheet %1\nbody").arg(QChar(u'a' + (i * 5) % 6)), i + 1, i * 10));
        reload_tree();
        open({f});
        // Used for pinning and unpinning the same row. It returns once the resort has been
        // announced, so the comparison that follows does not read the list too early.
        auto pin = [&](bool on) {
            const qsizetype n = resorted.size();
            on ? S->pin_sheets(shown({g[4]})) : S->unpin_sheets(shown({g[4]}));
            ASSERT_EQ(true, lumra_test::wait_until([&] { return resorted.size() > n; }));
        };
        struct Op
        {
            const char *name;
            QStringList touched; // rows whose object may be new
            std::function<void()> run;
        };
        // The operations build on each other and cannot be reordered freely: the sheet trashed
        // first is the one put back last, and g[5] must leave before it can come back in.
        const QList<Op> ops = {
            {"trash", {g[2]}, [&] { run([&](auto done) { S->trash_sheets(shown({g[2]}), done); }); }},
            {"favourite", {g[3]}, [&] { run([&](auto done) { S->fav_sheets(shown({g[3]}), done); }); }},
            {"pin", {g[4]}, [&] { pin(true); }},
            {"unpin", {g[4]}, [&] { pin(false); }},
            // the pin marks were written without a load since: read now too
            {"title edit",
             {g[1], g[4]},
             [&] {
                 ASSERT_TRUE(wm_DBSheets::shared_db()
                                 ->save_sheet_content(g[1], QStringLiteral("Renamed\nbody"),
                                                      QDateTime::currentDateTime())
                                 .has_value());
                 const qsizetype n = refreshed.size();
                 S->reload_sheets_with_select(g[1]);
                 wait_refresh(n);
             }},
            // two rows change before one load: each finds its own place
            {"two edits, one load",
             {g[0], g[3]},
             [&] {
                 // The new times trade the two rows' places: g[0] goes from second 0 to 35 and
                 // g[3] from 30 to 5. The titles do the same, as "Sheet z" sorts behind the other
                 // letters and "Sheet 0" before them. Both rows must therefore move in the orders
                 // by time and by title.
                 const auto at = [](int second) {
                     return QDateTime::fromSecsSinceEpoch(1700000000 + second);
                 };
                 const auto db = wm_DBSheets::shared_db();
                 ASSERT_TRUE(
                     db->save_sheet_content(g[0], QStringLiteral("Sheet z\nbody"), at(35)).has_value());
                 ASSERT_TRUE(
                     db->save_sheet_content(g[3], QStringLiteral("Sheet 0\nbody"), at(5)).has_value());
                 // Taken after both saves, so one load has to bring in both changes.
                 const qsizetype n = refreshed.size();
                 S->reload_sheets_with_select(g[0]);
                 wait_refresh(n);
             }},
            {"move to another folder",
             {g[5]},
             [&] { run([&](auto done) { S->move_sheets({g[5]}, G->get_group_by_guid(other), done); }); }},
            // a row new to the list
            {"moved back in",
             {g[5]},
             [&] { run([&](auto done) { S->move_sheets({g[5]}, G->get_group_by_guid(f), done); }); }},
            {"reorder", {}, [&] { run([&](auto done) { S->move_sheets({g[0]}, qint64(2), done); }); }},
            {"reorder to the top",
             {},
             [&] { run([&](auto done) { S->move_sheets({g[3]}, qint64(0), done); }); }},
            // the tree shows the folder again: its list may be read whole
            {"put back", g,
             [&] {
                 // Following is needed only for this step: restoring selects the folder in the
                 // tree, and the list opens it again. It is switched off afterwards so that the
                 // next sort order starts without it.
                 follow_tree = true;
                 wm_SheetList trashed = {wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(g[2]))};
                 run([&](auto done) { S->putback_sheets(trashed, done); });
                 follow_tree = false;
             }},
        };
        for (const Op &op : ops) {
            const std::string what = std::string(op.name) + ", sort order " + std::to_string(sort_type);
            // Remembers which object stood for each guid before the operation. Comparing addresses
            // afterwards tells a row that was kept from one that was read again with equal values.
            QHash<QString, const wm_Sheet *> objects;
            for (const wm_SheetPtr &s : S->get_sheet_list())
                objects.insert(s->guid(), s.get());
            op.run();
            // Read straight from the store in the folder's own sort order, past the list, so it
            // serves as the reference for whatever the list did in place.
            const wm_SheetList fresh =
                wm_Sheet::list_with_records(wm_DBSheets::shared_db()->load_sheets_of_group(f, sort_type, true));
            QStringList fresh_guids;
            for (const wm_SheetPtr &s : fresh)
                fresh_guids.append(s->guid());
            // Must stop the test on a difference: the loop below uses the index of the fresh rows
            // on the shown list, which is only valid when both hold the same sheets in the same
            // order.
            ASSERT_EQ(fresh_guids, S->get_sheet_guid_list()) << what;
            for (qsizetype i = 0; i < fresh.size(); ++i) {
                const wm_Sheet &want = *fresh[i];
                const wm_Sheet &got = *S->get_sheet_list()[i];
                EXPECT_EQ(want.content(), got.content()) << what;
                EXPECT_EQ(want.group(), got.group()) << what;
                EXPECT_EQ(want.rank(), got.rank()) << what;
                EXPECT_EQ(want.fav(), got.fav()) << what;
                EXPECT_EQ(want.pin(), got.pin()) << what;
                EXPECT_EQ(want.update_time(), got.update_time()) << what;
                // Rows that were not listed before have no earlier object to compare with, such as
                // the sheet moved back in.
                if (!op.touched.contains(got.guid()) && objects.contains(got.guid()))
                    EXPECT_EQ(objects.value(got.guid()), &got) << what << ": row " << i << " was read again";
                // Looking a shown sheet up by its guid finds the listed object.
                EXPECT_EQ(&got, S->shown_sheet_by_guid(got.guid()).get()) << what << ": row " << i;
            }
            // A sheet that left the list must also leave the lookup by guid, or the window would
            // go on finding an object that is no longer shown.
            for (const QString &left : objects.keys()) {
                if (!fresh_guids.contains(left))
                    EXPECT_EQ(nullptr, S->shown_sheet_by_guid(left)) << what << ": " << left.toStdString();
            }
        }
    }
}
