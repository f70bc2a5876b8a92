/*
 * Runs a sheet list against a temporary store while server answers arrive, and checks what ends up
 * in the store, in the list and in the open text. The fixture records the posted notifications; a
 * test creates folders and rows that look already synced, reloads the folder tree, opens a folder
 * and then feeds in list merges, downloads or version answers. Some tests write the merge to the
 * store themselves and then report it with the rows from before and after. Because the recorded
 * notifications pile up, a count has to be taken before the action whose effect is awaited. Where
 * nothing should happen, the test lets all queued work run out before it compares.
 */
#include "format/wm_text_storage.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "sync/wm_api_scheduler.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// The observers capture this fixture and are not limited to one sender. The library is declared
// before the list, so it is built earlier and outlives it.
class SheetsSync : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    wm_Sheets sheets;
    QObject owner;
    int start_loading = 0;
    // Keeps the user info of each refresh: the size serves as a counter, and the last entry tells
    // which rows were inserted ("ins") or moved ("mov").
    QList<QVariantMap> refreshed;
    QList<QVariantMap> resorted;
    QList<QVariantMap> synced;

    std::shared_ptr<wm_DBSheets> db() { return wm_DBSheets::shared_db(); }

    // The folder tree is shared by the whole process, so it is emptied before the list is tied to
    // it; otherwise folders of an earlier test could still be in it. Signing in is the default
    // state, and tests of the signed-out case switch it off later.
    void SetUp() override
    {
        auto *c = wm_NotificationCenter::shared_center();
        c->add_observer(&owner, WM_START_LOADING_SHEETS, [this](const wm_Notification &) { ++start_loading; });
        c->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                        [this](const wm_Notification &n) { refreshed.append(n.user_info); });
        c->add_observer(&owner, WM_SHEETS_RESORTED_NOTIFICATION,
                        [this](const wm_Notification &n) { resorted.append(n.user_info); });
        c->add_observer(&owner, WM_SINGLESHEET_SYNCED_NOTIFICATION,
                        [this](const wm_Notification &n) { synced.append(n.user_info); });
        wm_Groups::shared_groups()->clear();
        sheets.use_groups_tree();
        sign_in(true);
    }

    void sign_in(bool on) { lumra_test::sign_in(on); }

    // Has to run after the folders are created and before one is opened, as the tree does not hold
    // them until it is read again. The reload reports back through a callback, hence the wait.
    void reload_tree()
    {
        bool done = false;
        wm_Groups::shared_groups()->reload_groups([&] { done = true; });
        ASSERT_EQ(true, lumra_test::wait_until([&] { return done; }));
    }

    // With the default 0 the tests expect order by rank; 2 gives order by modification, newest
    // first.
    QString folder(qint64 sort_type = 0)
    {
        return wm_DBGroups::shared_db()->new_group(QStringLiteral("F"), QString(), QString(), 500, sort_type);
    }

    // A sheet the server already has: content version 1, nothing to send.
    QString synced_sheet(const QString &folder, const QString &content, qint64 rank, qint64 updated = 100)
    {
        // The last argument counts seconds after 1700000000, so 200 makes a sheet newer than 100
        // does.
        const QString g = db()->new_sheet_with_group(folder, rank, content, false, 1700000000, 1700000000 + updated);
        // Written straight to the table because a newly made sheet would count as a local change.
        // With content version 1 stored, a download with content_usn 1 brings nothing new, while 2
        // or more is newer text.
        db()->query_sql("UPDATE sheets SET need_sync = 0, need_sync_content = 0, version = 1, version_content = 1 "
                        "WHERE guid = ?",
                        {g});
        return g;
    }

    // The count is taken before the call, so a refresh from an earlier step cannot end the wait. A
    // failed assertion here leaves only this helper; the calling test runs on.
    void open(const QStringList &ids)
    {
        const qsizetype n = refreshed.size();
        sheets.open_groups(ids, false);
        ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    }

    // Lets queued merges, loads and their publications run out.
    void settle()
    {
        // One pass is not enough: events drained in it may start another load, which the next pass
        // then waits for.
        for (int i = 0; i < 3; ++i) {
            sheets.wait_for_loads();
            lumra_test::drain_events();
        }
    }

    QStringList contents() const
    {
        QStringList out;
        for (const wm_SheetPtr &s : sheets.get_sheet_list())
            out.append(s->content());
        return out;
    }

    // The default time in 2030 is later than that of the sheets the fixture creates, so a download
    // also counts as the later modification.
    static QVariantMap download(const QString &guid, const QString &content, qint64 content_usn,
                                const QString &modified = QStringLiteral("2030-01-01 10:00:00:000"))
    {
        return {{"local_id", guid}, {"content", content}, {"content_usn", content_usn}, {"modified_at", modified}};
    }

    // Asks the table itself, not the list's objects, so text that is edited but not yet saved does
    // not show up here.
    QString stored(const QString &guid)
    {
        return db()->query_sql("SELECT content FROM sheets WHERE guid = ?", {guid}).value(0).value(0);
    }

    // Types text at the end as the editor does.
    static void type(const wm_SheetPtr &sheet, const QString &text)
    {
        // A range of length 0 at the end inserts without replacing anything. The edit then lives
        // only in the storage and the object; the row keeps its old text until a save.
        sheet->text_storage()->replace_characters({sheet->text_storage()->length(), 0}, text);
        sheet->real_edited();
    }
};

} // namespace

TEST_F(SheetsSync, NothingChangesWhileSignedOutButTheVersion)
{
    const QString f = folder();
    reload_tree();
    const QString g = synced_sheet(f, "text", 1);
    open({f});
    sign_in(false);
    // The counters are read after opening and signing out, so only the calls below can change
    // them.
    const int loads = start_loading;
    const qsizetype refreshes = refreshed.size();
    const quint64 requests = wm_APIScheduler::shared_scheduler()->single_sheet_requests();

    // A guid the store does not have. Merged while signed in, it would become a new row; here it
    // must leave none.
    const QVariantMap server{{"local_id", "9f0c3b4e-0000-4000-8000-000000000001"}, {"directory_local_id", f},
                             {"sort", 5}, {"usn", 3}, {"content_usn", 1}};
    sheets.set_sheets({server}, {});
    sheets.set_sheets_for_fullcheck({QVariantMap{{"local_id", g}, {"content_usn", 9}}}, {});
    sheets.set_sheets_version({QVariantMap{{"local_id", g}, {"usn", 8}}});
    sheets.reset_sheets({g});
    sheets.set_sheet(download(g, "server", 5));
    settle();

    EXPECT_EQ(QString("text"), stored(g));
    // The three columns are joined into one string: version 1, content version 1, nothing to send.
    // The usn 8 and content_usn 9 offered above must not appear in it.
    EXPECT_EQ(QString("1|1|0"), db()->query_sql("SELECT version || '|' || version_content || '|' || need_sync_content "
                                                 "FROM sheets WHERE guid = ?",
                                                 {g})
                                    .value(0)
                                    .value(0));
    EXPECT_EQ(qsizetype(0), db()->query_sql("SELECT guid FROM sheets WHERE guid = ?", {server.value("local_id")}).size());
    EXPECT_EQ(loads, start_loading);
    EXPECT_EQ(refreshes, refreshed.size());
    EXPECT_EQ(qsizetype(0), synced.size());
    EXPECT_EQ(requests, wm_APIScheduler::shared_scheduler()->single_sheet_requests());

    // The version answer of an upload still reaches the shown object.
    sheets.sheet_version_updated(g, 42);
    settle();
    // Reads the object in the list, not the row: the new version has to reach what is already
    // shown, without a reload.
    EXPECT_EQ(qint64(42), sheets.get_sheet_list().value(0)->version());
}

TEST_F(SheetsSync, ListMergesReloadOnlyWhenTheStoreChanged)
{
    const QString f = folder();
    reload_tree();
    const QString g = synced_sheet(f, "mine", 1);
    open({f});
    const QString remote = "9f0c3b4e-0000-4000-8000-000000000002";
    // Sort 0 lies before the rank 1 of the existing sheet, so the new one must appear at the top,
    // as inserted row 0.
    const QVariantMap server{{"local_id", remote}, {"directory_local_id", f}, {"sort", 0}, {"usn", 3},
                             {"content_usn", 1}, {"modified_at", "2030-01-01 10:00:00:000"}};

    // A new server sheet: the scheduler is asked for its content, the list
    // announces the load and shows it, animated.
    int loads = start_loading;
    qsizetype n = refreshed.size();
    const quint64 requests = wm_APIScheduler::shared_scheduler()->single_sheet_requests();
    sheets.set_sheets({server}, {});
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    EXPECT_EQ(loads + 1, start_loading);
    EXPECT_EQ(QStringList({remote, g}), sheets.get_sheet_guid_list());
    EXPECT_EQ(QVariant::fromValue(wm_IndexSet{0}), refreshed.last().value("ins"));
    EXPECT_EQ(requests + 1, wm_APIScheduler::shared_scheduler()->single_sheet_requests());

    // The same list again changes nothing: no load, no notification.
    loads = start_loading;
    n = refreshed.size();
    sheets.set_sheets({server}, {});
    // The full check gets the same entry, whose versions the store already holds, so it too must
    // end without a write that would trigger a reload.
    sheets.set_sheets_for_fullcheck({server}, {});
    settle();
    EXPECT_EQ(loads, start_loading);
    EXPECT_EQ(n, refreshed.size());

    // A full check that finds newer content reloads without announcing a load.
    sheets.set_sheets_for_fullcheck({QVariantMap{{"local_id", g}, {"content_usn", 7}}}, {});
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    EXPECT_EQ(loads, start_loading);
    // The sheet has moved to index 1 below the new one. Its stored text is version 1 while the
    // server reported 7, so the text counts as not ready until it has been downloaded.
    EXPECT_EQ(false, sheets.get_sheet_list().value(1)->content_ready());

    // A reset reloads without row changes.
    n = refreshed.size();
    sheets.reset_sheets({g});
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    // With neither key present, observers of this refresh get no row inserts or moves to animate.
    EXPECT_EQ(false, refreshed.last().contains("ins"));
    EXPECT_EQ(false, refreshed.last().contains("mov"));

    // Upload answers only store the versions.
    db()->update_sheet_pin(remote, true); // a change sent to the server
    n = refreshed.size();
    sheets.set_sheets_version({QVariantMap{{"local_id", remote}, {"usn", 11}}});
    settle();
    // The usn 11 replaces the 3 from the merge, and as nothing visible changed, the refresh count
    // must stay the same.
    EXPECT_EQ(QString("11"), db()->query_sql("SELECT version FROM sheets WHERE guid = ?", {remote}).value(0).value(0));
    EXPECT_EQ(n, refreshed.size());
}

TEST_F(SheetsSync, DownloadInPlaceSwapsTheObjectAndRendersTheServerText)
{
    const QString f = folder();
    reload_tree();
    const QString a = synced_sheet(f, "alpha", 1);
    const QString b = synced_sheet(f, "beta", 2);
    open({f});
    const wm_SheetPtr old = sheets.get_sheet_list().value(1);
    ASSERT_EQ(b, old->guid());
    old->generate_content(); // open in the editor
    // Held on to so that its identity can be compared after the swap; the editor works on this
    // very storage.
    const auto storage = old->text_storage();
    const qsizetype n = refreshed.size();

    sheets.set_sheet(download(b, "beta from server", 2));
    // Waits for the single-sheet notification because this path posts no refresh; the unchanged
    // refresh count is checked further down.
    ASSERT_EQ(true, lumra_test::wait_until([&] { return !synced.isEmpty(); }));
    const wm_SheetPtr fresh = sheets.get_sheet_list().value(1);
    // The list puts in a new object instead of changing the old one. Whoever holds the old pointer
    // has to switch, which is why the notification carries the new object along with the guid.
    EXPECT_NE(old, fresh);
    EXPECT_EQ(fresh, synced.first().value("object").value<wm_SheetPtr>());
    EXPECT_EQ(b, synced.first().value("guid").toString());
    EXPECT_EQ(fresh, sheets.sheet_by_guid(b));
    EXPECT_EQ(QStringList({"alpha", "beta from server"}), contents());
    // The open text storage moved to the new object and shows the server's text.
    EXPECT_EQ(storage, fresh->text_storage());
    EXPECT_EQ(QString("beta from server"), storage->full_string());
    // Rendering the server's text into the open storage must not count as typing; otherwise the
    // text just received would be marked for saving as a local edit.
    EXPECT_EQ(false, fresh->modified());
    settle();
    EXPECT_EQ(n, refreshed.size());

    // Edits of the storage now reach the new object and save the server's text plus the edit.
    type(fresh, "!");
    fresh->save_for_close();
    EXPECT_EQ(QString("beta from server!"), stored(b));
    Q_UNUSED(a);
}

TEST_F(SheetsSync, DownloadsThatChangeNothingOrAreNotShownLeaveTheList)
{
    const QString f = folder();
    const QString other = folder();
    reload_tree();
    const QString a = synced_sheet(f, "alpha", 1);
    const QString elsewhere = synced_sheet(other, "far", 1);
    open({f});
    const wm_SheetPtr shown = sheets.get_sheet_list().value(0);
    const qsizetype n = refreshed.size();

    // the same content version: nothing merged
    sheets.set_sheet(download(a, "ignored", 1));
    // a sheet of another folder: merged, but not in the list
    sheets.set_sheet(download(elsewhere, "far from server", 2));
    // A sheet that is not shown posts nothing to wait for, so the stored text itself is polled.
    ASSERT_EQ(true, lumra_test::wait_until([&] { return stored(elsewhere) == "far from server"; }));
    settle();
    EXPECT_EQ(QString("alpha"), stored(a));
    // Compares pointers: the object must be the same one, not an equal replacement.
    EXPECT_EQ(shown, sheets.get_sheet_list().value(0));
    EXPECT_EQ(n, refreshed.size());
    EXPECT_EQ(qsizetype(0), synced.size());
}

TEST_F(SheetsSync, MovedAwayKeepsTheListAndRankChangeReloads)
{
    const QString f = folder();
    const QString other = folder();
    reload_tree();
    const QString a = synced_sheet(f, "alpha", 1);
    const QString b = synced_sheet(f, "beta", 2);
    open({f});
    // A copy of the list with its pointers, so the later comparison also notices an object that
    // was exchanged.
    const wm_SheetList list = sheets.get_sheet_list();
    qsizetype n = refreshed.size();

    // moved to another folder by the server
    const wm_SheetPtr before = wm_Sheet::init_with_record(db()->get_single_sheet(a));
    db()->query_sql("UPDATE sheets SET folder = ? WHERE guid = ?", {other, a});
    // The list decides what to do from the difference between the row before and the row after, so
    // the earlier one has to be read ahead of the write.
    sheets.sheet_merged(a, before, wm_Sheet::init_with_record(db()->get_single_sheet(a)));
    settle();
    // The sheet stays visible although its row now belongs to the other folder; this merge alone
    // does not take it out.
    EXPECT_EQ(list, sheets.get_sheet_list());
    EXPECT_EQ(n, refreshed.size());
    EXPECT_EQ(qsizetype(0), synced.size());

    // a new rank within the folder: the list reloads in the new order
    db()->query_sql("UPDATE sheets SET folder = ? WHERE guid = ?", {f, a});
    // Read before the rank is changed. Read afterwards, both records would be equal and there
    // would be no difference to react to.
    const wm_SheetPtr before_b = wm_Sheet::init_with_record(db()->get_single_sheet(b));
    db()->query_sql("UPDATE sheets SET rank = 0 WHERE guid = ?", {b});
    sheets.sheet_merged(b, before_b, wm_Sheet::init_with_record(db()->get_single_sheet(b)));
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    // Rank 0 now comes before the other sheet's rank 1.
    EXPECT_EQ(QStringList({b, a}), sheets.get_sheet_guid_list());

    // no stored sheet before: nothing
    n = refreshed.size();
    sheets.sheet_merged(a, nullptr, wm_Sheet::init_with_record(db()->get_single_sheet(a)));
    settle();
    EXPECT_EQ(n, refreshed.size());
}

TEST_F(SheetsSync, SwapInAListSortedByModificationResorts)
{
    const QString f = folder(2);
    reload_tree();
    // The ranks agree with the times at first, 1700000200 with rank 1 and 1700000100 with rank 2;
    // only the later download makes the two orders differ.
    const QString newer = synced_sheet(f, "newer", 1, 200);
    const QString older = synced_sheet(f, "older", 2, 100);
    open({f});
    ASSERT_EQ(QStringList({newer, older}), sheets.get_sheet_guid_list());
    // Precondition of the test: the list must be one whose order follows modification, or a swap
    // would give it no reason to sort again.
    ASSERT_EQ(true, sheets.need_resort());

    // The time in 2031 makes the second sheet the newest, so after the swap it has to move to the
    // top.
    sheets.set_sheet(download(older, "older, edited elsewhere", 2, "2031-01-01 10:00:00:000"));
    ASSERT_EQ(true, lumra_test::wait_until([&] { return !resorted.isEmpty(); }));
    EXPECT_EQ(QStringList({older, newer}), sheets.get_sheet_guid_list());
    // The swap is still announced exactly once, in addition to the new sorting.
    EXPECT_EQ(qsizetype(1), synced.size());
}

// An open sheet with an edit not yet saved: the server's new text must not
// be overwritten by that edit, and the edit must not be lost.
TEST_F(SheetsSync, UnsavedEditMeetsNewServerTextAsConflictCopy)
{
    const QString f = folder();
    reload_tree();
    const QString g = synced_sheet(f, "draft", 1);
    open({f});
    const wm_SheetPtr open_sheet = sheets.get_sheet_list().value(0);
    open_sheet->generate_content();
    type(open_sheet, " plus my words");
    // Makes sure the edit is pending; with an unchanged sheet the download would simply be swapped
    // in and no copy would be needed.
    ASSERT_EQ(true, open_sheet->modified());
    const qsizetype n = refreshed.size();

    sheets.set_sheet(download(g, "draft rewritten on the phone", 2));
    // A conflict adds a row to the folder, so here the list reloads and the wait is for a refresh,
    // not for the single-sheet notification.
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    settle();

    const wm_Rows rows = db()->query_sql("SELECT guid, content FROM sheets WHERE folder = ?", {f});
    QStringList with_edit;
    for (const QStringList &r : rows) {
        // The old text plus the typed words identifies the copy. Guids are put in lower case here
        // and in the list below, so a difference in case cannot hide a match.
        if (r.value(1).contains("draft plus my words"))
            with_edit.append(r.value(0).toLower());
    }
    // the edit lives in a copy beside the sheet, not in the sheet itself
    ASSERT_EQ(qsizetype(1), with_edit.size());
    EXPECT_NE(g, with_edit.first());
    EXPECT_EQ(false, stored(g).contains("my words"));
    // The copy has to be in the list already, without the folder being opened again, so that the
    // user's words stay in view.
    EXPECT_EQ(true, sheets.get_sheet_guid_list().join(",").toLower().contains(with_edit.first()));
    // the sheet itself waits for the server's text again
    EXPECT_EQ(false, wm_Sheet::init_with_record(db()->get_single_sheet(g))->content_ready());
}

// The edit arrives between the merge and the list's update: the same rule.
TEST_F(SheetsSync, EditTypedDuringTheMergeBecomesConflictCopy)
{
    const QString f = folder();
    reload_tree();
    const QString g = synced_sheet(f, "draft", 1);
    open({f});
    const wm_SheetPtr open_sheet = sheets.get_sheet_list().value(0);
    open_sheet->generate_content();

    // The state before the merge, needed for the report to the list below; after the next call the
    // row holds the server's text.
    const wm_SheetPtr before = wm_Sheet::init_with_record(db()->get_single_sheet(g));
    // Writes the download straight to the store without telling the list. The open object still
    // has "draft", which leaves a gap in which an edit can arrive.
    ASSERT_EQ(true, wm_DBSync::shared_db()->sync_sheet(download(g, "server text", 2)));
    type(open_sheet, " typed");
    const qsizetype n = refreshed.size();
    // Only now does the list learn of the merge, and it finds an object that has been edited in
    // the meantime.
    sheets.sheet_merged(g, before, wm_Sheet::init_with_record(db()->get_single_sheet(g)));
    ASSERT_EQ(true, lumra_test::wait_until([&] { return refreshed.size() > n; }));
    // the pending save of the edit goes on into the copy
    type(open_sheet, " more");
    // The save comes from the object that was open before the conflict. It must write to the copy;
    // if it still wrote to the original guid, it would replace the server's text.
    open_sheet->save_for_close();
    settle();

    EXPECT_EQ(false, stored(g).contains("typed"));
    // Exactly one row besides the original is allowed: the second edit must continue the first
    // copy, not start another. Its text grows from "draft typed" to "draft typed more".
    const wm_Rows copies = db()->query_sql("SELECT content FROM sheets WHERE folder = ? AND guid <> ?", {f, g});
    ASSERT_EQ(qsizetype(1), copies.size());
    EXPECT_EQ(true, copies.first().value(0).contains("draft typed more"));
}

// A reload hands the open text and an edit still to be saved to the new
// objects; after a download that also moved the sheet within its folder, an
// unchanged open sheet shows the server's text.
TEST_F(SheetsSync, ReloadsKeepTheOpenTextAndTakeDownloadedText)
{
    const QString f = folder();
    reload_tree();
    const QString a = synced_sheet(f, "alpha", 1);
    const QString b = synced_sheet(f, "beta", 2);
    open({f});
    const wm_SheetPtr editing = sheets.get_sheet_list().value(0);
    editing->generate_content();
    type(editing, " edited");
    // a mark written meanwhile: the reload reads the row into a new object
    db()->query_sql("UPDATE sheets SET fav = 1 WHERE guid = ?", {a});
    open({f});
    const wm_SheetPtr taken = sheets.sheet_by_guid(a);
    // Shows that the reload really made a new object, without which the checks on handing over the
    // text would prove nothing.
    ASSERT_NE(editing, taken);
    EXPECT_EQ(editing->text_storage(), taken->text_storage());
    // The pending state has to move along with the storage; if it were lost, the save further down
    // would have nothing to write.
    EXPECT_EQ(true, taken->modified());
    // The row still says "alpha", so this text can only come from the storage that was handed
    // over.
    EXPECT_EQ(QString("alpha edited"), taken->content());
    taken->save_for_close();
    EXPECT_EQ(QString("alpha edited"), stored(a));

    const wm_SheetPtr open_b = sheets.sheet_by_guid(b);
    open_b->generate_content();
    const wm_SheetPtr before = wm_Sheet::init_with_record(db()->get_single_sheet(b));
    ASSERT_EQ(true, wm_DBSync::shared_db()->sync_sheet(download(b, "beta from server", 2)));
    // The changed rank means that replacing the object in place is not enough; the list has to
    // reload for the new order.
    db()->query_sql("UPDATE sheets SET rank = 0 WHERE guid = ?", {b});
    sheets.sheet_merged(b, before, wm_Sheet::init_with_record(db()->get_single_sheet(b)));
    // Even on the reload path the downloaded sheet is announced by itself, so an editor learns of
    // its new object.
    ASSERT_EQ(true, lumra_test::wait_until([&] { return !synced.isEmpty(); }));
    EXPECT_EQ(QStringList({b, a}), sheets.get_sheet_guid_list());
    const wm_SheetPtr shown_b = sheets.sheet_by_guid(b);
    // The same storage is kept, and as it had no unsaved edit, its text is replaced by the
    // server's instead of going into a copy.
    EXPECT_EQ(open_b->text_storage(), shown_b->text_storage());
    EXPECT_EQ(QString("beta from server"), shown_b->content());
    EXPECT_EQ(QString("beta from server"), shown_b->text_storage()->full_string());
}
