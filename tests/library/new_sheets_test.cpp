/*
 * Exercises the creation and import of sheets through wm_Sheets, against a temporary library and
 * the shared group tree. A typical test writes rows straight to the store, reloads the tree so
 * that it knows them, shows an entry and then creates or imports. Results arrive later through a
 * callback that fills a Created record, so a test waits for it before it checks anything. Each
 * refresh of the list also leaves its user info in a shared log, from which the tests read the
 * sheet that was to be selected.
 */
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

const QString k_inbox = "0";

class NewSheets : public ::testing::Test
{
protected:
    // Declared first, so the temporary library is set up before the sheets object and torn down
    // after it.
    lumra_test::TempLibrary lib;
    wm_Sheets sheets;
    QObject owner;
    // Grows with every refresh notification and is not cleared between steps: show() waits for it
    // to become longer, and the tests read its last entry.
    QList<QVariantMap> refreshed;
    wm_Groups *G = nullptr;

    std::shared_ptr<wm_DBSheets> db() { return wm_DBSheets::shared_db(); }

    void SetUp() override
    {
        wm_NotificationCenter::shared_center()->add_observer(
            &owner, WM_SHEETS_REFRESHED_NOTIFICATION, [this](const wm_Notification &n) { refreshed.append(n.user_info); });
        wm_Options::shared_options()->set_show_introduction(true);
        G = wm_Groups::shared_groups();
        G->clear();
        sheets.use_groups_tree();
    }

    // Rows written by folder() are not in the tree until this has run, so call it after the last
    // folder() and before show().
    void reload_tree()
    {
        bool done = false;
        G->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // Passing an id such as "2" renames the new row, which turns it into the fixed entry with that
    // id. The row is deselected first, under the guid it was created with.
    QString folder(const QString &as = {})
    {
        QString g = wm_DBGroups::shared_db()->new_group("F", QString(), QString(), 500, 0);
        wm_DBGroups::shared_db()->update_group_selected(false, g);
        if (!as.isEmpty()) {
            db()->query_sql("UPDATE groups SET guid = ? WHERE guid = ?", {as, g});
            g = as;
        }
        return g;
    }

    // Sheets from the top down, ranks 1, 2, 3, ...
    QStringList fill(const QString &folder, const QStringList &contents)
    {
        QStringList guids;
        // Guids come back in the order of the contents, so index 1 is the sheet with rank 2.
        for (qsizetype i = 0; i < contents.size(); ++i)
            guids.append(db()->new_sheet_with_group(folder, i + 1, contents[i], false, 1700000000, 1700000000));
        return guids;
    }

    // Selects the entry in the tree and shows it in the list, as the library view does.
    void show(const QString &id)
    {
        G->deselect_all_groups();
        if (const wm_GroupPtr g = G->get_group_by_guid(id))
            wm_Groups::set_group_selected(g, true);
        // The count is taken before the list is opened, so a refresh posted during the call itself
        // also ends the wait.
        const qsizetype n = refreshed.size();
        sheets.open_groups({id}, false);
        ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    }

    // Shared between the test and the callback: if an assertion ends the test early, a late
    // callback still writes to live memory.
    struct Created
    {
        bool done = false;
        bool ok = false;
        QString guids;
    };

    std::shared_ptr<Created> new_sheet(const wm_SheetPtr &ref, const QString &content)
    {
        auto c = std::make_shared<Created>();
        sheets.new_sheet_with_selected_sheet(ref, content, false, [c](bool ok, const QString &g) {
            c->done = true;
            c->ok = ok;
            c->guids = g;
        });
        return c;
    }

    std::shared_ptr<Created> import(const QStringList &contents, qint64 at, const QList<qint64> &ranks = {},
                                    const QString &group = {})
    {
        auto c = std::make_shared<Created>();
        QList<qint64> times;
        // One time per rank, not per text: an import without ranks passes empty time lists too.
        // The times are one millisecond apart, which lets a test tell which one a sheet was given.
        for (qsizetype i = 0; i < ranks.size(); ++i)
            times.append(1700000000000 + i);
        sheets.import_sheets(contents, ranks, times, times, group, at, [c](bool ok, const QString &g) {
            c->done = true;
            c->ok = ok;
            c->guids = g;
        });
        return c;
    }

    static bool finished(const std::shared_ptr<Created> &c)
    {
        return lumra_test::wait_until([&] { return c->done; });
    }

    QStringList shown_contents() const
    {
        QStringList out;
        for (const wm_SheetPtr &s : sheets.get_sheet_list())
            out.append(s->content());
        return out;
    }

    QStringList selected_in_tree() const
    {
        QStringList out;
        // Only these four fixed ids are looked at, so a selected ordinary folder does not appear
        // in the result. Entries the options keep out of the tree are skipped by the null check.
        for (const QString &id : {QString("all"), QString("musing"), QString("0"), QString("2")})
            if (const wm_GroupPtr g = G->get_group_by_guid(id); g && g->selected())
                out.append(id);
        return out;
    }

    qint64 rank_of(const QString &guid)
    {
        return db()->query_sql("SELECT rank FROM sheets WHERE guid = ?", {guid}).value(0).value(0).toLongLong();
    }
};

} // namespace

TEST_F(NewSheets, TargetAndPlaceOfANewSheet)
{
    const QString guide = folder("2");
    const QString f = folder();
    const QStringList fs = fill(f, {"s1", "s2", "s3"});
    const QStringList gs = fill(guide, {"g1"});
    reload_tree();

    struct Case
    {
        const char *name;
        QString shown;
        QString ref;          // guid of the reference sheet, or empty
        QString target;       // where the sheet goes
        QStringList order;    // the target's list afterwards ("new" for the new sheet)
        bool switched;        // the tree had to show the target first
    };
    // The cases share one store and build on each other. The inbox holds one "new" after the first
    // case, two after the third and three after the last; the folder gains one in the second,
    // fourth and fifth. Reordering or removing a case changes the expected lists below it.
    const Case cases[] = {
        {"all goes to the inbox", "all", fs[1], k_inbox, {"new"}, true},
        {"search follows the reference", "search", fs[1], f, {"s1", "s2", "new", "s3"}, true},
        {"guide goes to the inbox", guide, gs[0], k_inbox, {"new", "new"}, true},
        {"shown folder, no reference: top", f, QString(), f, {"new", "s1", "s2", "new", "s3"}, false},
        {"shown folder after the reference", f, fs[0], f, {"new", "s1", "new", "s2", "new", "s3"}, false},
        {"musing goes to the inbox", "musing", QString(), k_inbox, {"new", "new", "new"}, true},
    };
    for (const Case &c : cases) {
        show(c.shown);
        // Read anew from the store for each case, since earlier insertions into the same folder
        // can have changed the ranks.
        const wm_SheetPtr ref =
            c.ref.isEmpty() ? nullptr : wm_Sheet::init_with_record(db()->get_single_sheet(c.ref));
        auto created = new_sheet(ref, "new");
        // Checked before any event is processed: the flag is up only if the target still has to be
        // shown, and it must be down again once the callback has run.
        EXPECT_EQ(c.switched, sheets.creating_new_sheet()) << c.name;
        ASSERT_EQ(true, finished(created)) << c.name;
        EXPECT_EQ(true, created->ok) << c.name;
        EXPECT_EQ(false, sheets.creating_new_sheet()) << c.name;
        EXPECT_EQ(c.target, wm_Sheet::init_with_record(db()->get_single_sheet(created->guids))->group())
            << c.name;
        EXPECT_EQ(QStringList{c.target}, sheets.cur_groups()) << c.name;
        EXPECT_EQ(c.order, shown_contents()) << c.name;
        // shown selected with the editor focused
        EXPECT_EQ(created->guids, refreshed.last().value("select").toString()) << c.name;
        EXPECT_EQ(QString("1"), refreshed.last().value("focus_editor").toString()) << c.name;
        EXPECT_EQ(true, G->get_group_by_guid(c.target)->selected()) << c.name;
        // Limited to the inbox because selected_in_tree() cannot report the ordinary folder. It
        // proves that the entry shown before, such as "all" or "musing", lost its selection.
        if (c.target == k_inbox)
            EXPECT_EQ(QStringList{k_inbox}, selected_in_tree()) << c.name;
    }
}

TEST_F(NewSheets, ImportsKeepTheirOrderOrRanks)
{
    const QString f = folder();
    const QString g = folder();
    const QStringList abc = fill(f, {"a", "b", "c"});
    reload_tree();

    // into the shown folder at the top: each text goes on top of the previous one
    show(f);
    auto top = import({"t1", "t2", "t3"}, 0);
    // Position 0 in the shown folder reverses the texts: t1 goes on top, then t2 above it, then
    // t3.
    ASSERT_EQ(true, finished(top));
    EXPECT_EQ(true, top->ok);
    EXPECT_EQ(QStringList({"t3", "t2", "t1", "a", "b", "c"}), shown_contents());
    EXPECT_EQ(top->guids, refreshed.last().value("select").toString());
    // The folder's saved selection is the whole comma-separated list of new guids, not just one of
    // them.
    EXPECT_EQ(top->guids, G->get_group_by_guid(f)->cur_sheet_guid());

    // into a folder shown first: the given order
    auto other = import({"u1", "u2", "u3"}, 0, {}, g);
    ASSERT_EQ(true, finished(other));
    EXPECT_EQ(QStringList{g}, sheets.cur_groups());
    EXPECT_EQ(QStringList({"u1", "u2", "u3"}), shown_contents());
    EXPECT_EQ(true, G->get_group_by_guid(g)->selected());
    EXPECT_EQ(false, G->get_group_by_guid(f)->selected());

    // at a drop position: after the sheet above it, in the given order
    show(f);
    // Position 5 counts the sheets above the drop: t3, t2, t1, a and b. The anchor is therefore b,
    // and c has to end up below both new sheets.
    auto dropped = import({"d1", "d2"}, 5);
    ASSERT_EQ(true, finished(dropped));
    EXPECT_EQ(QStringList({"t3", "t2", "t1", "a", "b", "d1", "d2", "c"}), shown_contents());

    // no drop position: after the lowest selected sheet of the folder
    wm_Groups::set_group_cur_sheet(G->get_group_by_guid(f), abc[0] + "," + abc[2]);
    // The selection is a and c, with b, d1 and d2 unselected between them. The lower one, c, is
    // the anchor, so e1 lands at the end.
    auto after_sel = import({"e1"}, -1);
    ASSERT_EQ(true, finished(after_sel));
    EXPECT_EQ(QStringList({"t3", "t2", "t1", "a", "b", "d1", "d2", "c", "e1"}), shown_contents());
}

TEST_F(NewSheets, ImportAtDropPositionOfThreeSheets)
{
    const QString f = folder();
    fill(f, {"a", "b", "c"});
    reload_tree();
    show(f);
    // The ranks are 1, 2 and 3, so there is no whole number free between b and c; two texts fit
    // there only if c moves down.
    auto c = import({"text 1", "text 2"}, 2);
    ASSERT_EQ(true, finished(c));
    EXPECT_EQ(QStringList({"a", "b", "text 1", "text 2", "c"}), shown_contents());
}

TEST_F(NewSheets, ImportWithRanksMakesRoomAboveTheAnchor)
{
    const QString f = folder();
    const QString low = db()->new_sheet_with_group(f, 5, "low", false, 1700000000, 1700000000);
    const QString anchor = db()->new_sheet_with_group(f, 10, "anchor", false, 1700000000, 1700000000);
    const QString high = db()->new_sheet_with_group(f, 12, "high", false, 1700000000, 1700000000);
    reload_tree();
    show(f);
    // Position 2 makes "anchor", with rank 10, the sheet above the drop. The given ranks count
    // from there: 10 + 3 = 13 for r3 and 10 + 1 = 11 for r1. The guids keep the order of the
    // texts, while the list follows the ranks and shows r1 first.
    auto c = import({"r3", "r1"}, 2, {3, 1});
    ASSERT_EQ(true, finished(c));
    const QStringList created = c->guids.split(',');
    ASSERT_EQ(qsizetype(2), created.size());
    EXPECT_EQ(qint64(13), rank_of(created[0]));
    EXPECT_EQ(qint64(11), rank_of(created[1]));
    EXPECT_EQ(qint64(5), rank_of(low));
    EXPECT_EQ(qint64(10), rank_of(anchor));
    // Rank 12 would fall between the new 11 and 13, so the sheet below the drop is moved past
    // both; the sheets above it keep their ranks.
    EXPECT_EQ(qint64(26), rank_of(high));
    EXPECT_EQ(QStringList({"low", "anchor", "r1", "r3", "high"}), shown_contents());
    // the given times are kept
    EXPECT_EQ(
        qint64(1700000000000),
        wm_Sheet::init_with_record(db()->get_single_sheet(created[0]))->create_time().toMSecsSinceEpoch());

    // ranks of another length than the texts fall back to the anchor
    auto fallback = import({"x"}, 1, {1, 2});
    // Two ranks for one text cannot be paired, so both are ignored and x simply follows "low", the
    // one sheet above position 1.
    ASSERT_EQ(true, finished(fallback));
    EXPECT_EQ(QStringList({"low", "x", "anchor", "r1", "r3", "high"}), shown_contents());
}

// A text of many megabytes takes a second or more to write under
// encryption: the window goes on answering while the import writes, and the
// list shows the sheet once it is written.
TEST_F(NewSheets, ImportWritesWhileTheWindowAnswers)
{
    const QString f = folder();
    reload_tree();
    show(f);
    // The store's queue is held, as by a long write: an import that writes
    // on the GUI thread stops the window here until the hold ends (at the
    // latest after the deadline, so that such a fault fails instead of
    // hanging).
    struct Hold
    {
        std::promise<void> probe_ran, release;
        // Atomic because the holder thread clears it while the GUI thread may be reading it.
        std::atomic<bool> held{true};
        bool ran = false, ran_while_held = false;
    };
    auto hold = std::make_shared<Hold>();
    std::shared_future<void> released = hold->release.get_future().share();
    db()->db_thread().async([released] { released.wait(); });
    // Waits for the probe or for 30 seconds, whichever is first. The flag is cleared before the
    // release, so a probe that could run only after the hold ended sees false.
    std::thread holder([hold, probed = hold->probe_ran.get_future()] {
        probed.wait_for(std::chrono::seconds(30));
        hold->held = false;
        hold->release.set_value();
    });
    auto created = import({"a long text"}, 0);
    // Posted after the import call, so it runs only when that call has returned and the event loop
    // turns again.
    wm_Dispatch::main_async([hold] {
        hold->ran = true;
        // Must be read before the promise is set, because setting it lets the holder clear the
        // flag.
        hold->ran_while_held = hold->held;
        hold->probe_ran.set_value();
    });
    // An EXPECT and not an ASSERT: returning here would destroy a thread that has not been joined,
    // which terminates the program.
    EXPECT_EQ(true, lumra_test::wait_until([&] { return hold->ran; }));
    holder.join();
    EXPECT_EQ(true, hold->ran_while_held);
    ASSERT_EQ(true, finished(created));
    EXPECT_EQ(true, created->ok);
    EXPECT_EQ(QStringList{"a long text"}, shown_contents());
    EXPECT_EQ(created->guids, refreshed.last().value("select").toString());
    EXPECT_EQ(created->guids, G->get_group_by_guid(f)->cur_sheet_guid());
}

TEST_F(NewSheets, CreationBeforeTheTreeLoadedWaitsForIt)
{
    // SetUp cleared the tree and nothing has reloaded it, so the creation starts with no entry to
    // aim at.
    ASSERT_EQ(true, G->get_groups().isEmpty());
    auto c = new_sheet(nullptr, "early");
    ASSERT_EQ(true, finished(c));
    EXPECT_EQ(true, c->ok);
    EXPECT_EQ(k_inbox, wm_Sheet::init_with_record(db()->get_single_sheet(c->guids))->group());
    EXPECT_EQ(QStringList{k_inbox}, sheets.cur_groups());
    EXPECT_EQ(QStringList{"early"}, shown_contents());
}

TEST_F(NewSheets, ExternalFolderGetsArchiveFiles)
{
    QTemporaryDir dir;
    // The returned key is used as a path prefix ending in a slash, and "ext:" in front of it gives
    // the guid of the tree entry.
    const QString key =
        wm_DBExternalFolders::shared_db()->new_external_folder(dir.path(), false, false, true, {});
    const QString ext = "ext:" + key;
    reload_tree();
    ASSERT_NE(nullptr, G->get_group_by_guid(ext));
    show(ext);
    const qsizetype rows = db()->query_sql("SELECT guid FROM sheets").size();

    // The file name comes from the heading alone: "# Plan" gives Plan.lumra, and the body plays no
    // part.
    auto first = new_sheet(nullptr, "# Plan\nbody");
    ASSERT_EQ(true, finished(first));
    EXPECT_EQ(true, first->ok);
    EXPECT_EQ(ext + "Plan.lumra", first->guids);
    const QFileInfo file(key + "Plan.lumra");
    ASSERT_EQ(true, file.exists());
    const qint64 size = file.size();

    // the same title again never replaces the first file
    auto second = new_sheet(nullptr, "# Plan\nother body, longer than the first one");
    // The longer body matters: had the second sheet overwritten the first file, the size compared
    // below would differ.
    ASSERT_EQ(true, finished(second));
    EXPECT_EQ(ext + "Plan 2.lumra", second->guids);
    EXPECT_EQ(size, QFileInfo(key + "Plan.lumra").size());
    EXPECT_EQ(G->get_group_by_guid(ext)->cur_sheet_guid(), second->guids);

    auto imported = import({"# One", "# Two"}, 0);
    ASSERT_EQ(true, finished(imported));
    EXPECT_EQ(ext + "One.lumra," + ext + "Two.lumra", imported->guids);
    EXPECT_EQ(true, QFileInfo::exists(key + "Two.lumra"));

    // no database rows for any of them
    EXPECT_EQ(rows, db()->query_sql("SELECT guid FROM sheets").size());

    // a folder that cannot take the file: refused, nothing stored
    ASSERT_EQ(true, QDir(key).removeRecursively());
    // With the directory gone the write has to fail, and the callback must still come, with ok
    // false and no guid.
    auto refused = new_sheet(nullptr, "# Lost");
    ASSERT_EQ(true, finished(refused));
    EXPECT_EQ(false, refused->ok);
    EXPECT_EQ(QString(), refused->guids);
    EXPECT_EQ(rows, db()->query_sql("SELECT guid FROM sheets").size());
}
