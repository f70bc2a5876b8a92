// The search list kept in memory: it answers like the store's search and
// follows the store's changes (content saves by row, anything else by a
// reload); the store's change log that tells it what changed.

#include "library/wm_sheets.h"
#include "library/wm_sheets_search_index.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_info.h"
#include "store/wm_db_sheets.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// The library member is declared before the store handle, so it is built first and torn down last;
// shared_db() is therefore asked only once the temporary library exists.
class SearchIndex : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    std::shared_ptr<wm_DBSheets> db = wm_DBSheets::shared_db();
    QString folder;

    void SetUp() override { folder = db->family<wm_DBGroups>().new_group("F", QString(), QString(), 500, 0); }

    // The counter is static, so it keeps rising over all tests of the run. Each sheet gets its own
    // second argument and a time one second after the sheet before: the first gets 1700000001, the
    // second 1700000002.
    QString sheet(const QString &text)
    {
        static qint64 n = 0;
        ++n;
        return db->new_sheet_with_group(folder, n, text, false, 1700000000 + n, 1700000000 + n);
    }
    // Sorting drops the list's order, so comparisons made through this helper check which sheets
    // were found, not how they are ranked.
    static QStringList guids(const wm_SheetList &list)
    {
        QStringList out;
        for (const wm_SheetPtr &s : list)
            out.append(s->guid());
        out.sort();
        return out;
    }
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
    // The store's own keyword search is the yardstick; the index has to return the same set of
    // guids.
    QStringList store_search(const QString &k)
    {
        return guids(wm_Sheet::list_with_records(db->load_all_sheets(true, {}, k, false, false)));
    }
};

TEST_F(SearchIndex, MatchesAsTheStoresSearchDoes)
{
    const QStringList texts = {"Plan the Week", "PLANET", "100% done", "snake_case and more", "Caf\u00e9 visit",
                               "CAF\u00c9 LOUD", "nothing here", "\uff30lan in full width"};
    for (const QString &t : texts)
        sheet(t);
    wm_SheetsSearchIndex index;
    // The keys cover letter case, the SQL wildcards % and _, accented letters in both cases,
    // full-width letters, and "zzz", which is in none of the texts. For "e_c" the underscore also
    // occurs literally, in "snake_case".
    for (const QString k : {"plan", "PLAN", "%", "_", "e_c", "caf\u00e9", "CAF\u00c9", "visit", "zzz", "\uff50lan", "a"})
        EXPECT_EQ(store_search(k), guids(index.list(*db, true, {}, k))) << k.toStdString();
}

TEST_F(SearchIndex, ContentSavesAreReadAgainRowByRowOtherChangesReload)
{
    const QString a = sheet("alpha"), b = sheet("beta");
    wm_SheetsSearchIndex index;
    index.list(*db, true, {}, QString());
    ASSERT_TRUE(index.valid());

    // A content save: still valid, the new text is found, the order follows.
    db->update_sheet_content(b, "gamma ray", QDateTime::fromSecsSinceEpoch(1800000000));
    // True means the kept list could be brought up to date in place, so filter() may be used
    // directly; after false, list() has to be called to load again.
    EXPECT_TRUE(index.refresh(*db, true, {}));
    EXPECT_EQ(QStringList{b}, guids(index.filter("gamma")));
    EXPECT_TRUE(index.filter("beta").isEmpty());
    // A new sheet is structural: the kept list must be loaded again.
    const QString c = sheet("gamma too");
    EXPECT_FALSE(index.refresh(*db, true, {}));
    EXPECT_EQ(sorted({b, c}), guids(index.list(*db, true, {}, "gamma")));
    // Other exclusions (a locked folder) make it reload too.
    EXPECT_FALSE(index.refresh(*db, true, {folder}));
    Q_UNUSED(a);
}

TEST_F(SearchIndex, TheChangeLogTellsContentFromStructureAndForgetsOldEntries)
{
    const QString a = sheet("one");
    // Taken after the sheet was created, so that insert is outside the range asked about below.
    const quint64 g0 = db->write_generation();
    db->family<wm_DBInfo>().save_info("x", "some_key");
    EXPECT_EQ(g0, db->write_generation()) << "the info table is not logged";
    db->query_sql("SELECT count(*) FROM sheets");
    EXPECT_EQ(g0, db->write_generation());
    db->update_sheet_content(a, "two", QDateTime::fromSecsSinceEpoch(1800000000));
    wm_DBCore::Changes c = db->changes_since(g0);
    EXPECT_FALSE(c.structural);
    EXPECT_EQ(QStringList{a}, c.row_guids);
    db->query_sql("UPDATE groups SET title = 'G' WHERE guid = ?", {folder});
    // The range still starts at g0, so it holds the content save as well as the folder write;
    // neither counts as structural.
    EXPECT_FALSE(db->changes_since(g0).structural) << "folders are not the sheets table";
    db->query_sql("UPDATE sheets SET fav = 1 WHERE folder = ?", {folder});
    // The condition names a folder, not a guid, so the write cannot be pinned to one row. It
    // counts as structural even though this folder holds a single sheet.
    EXPECT_TRUE(db->changes_since(g0).structural) << "an update of many rows";
    const quint64 g1 = db->write_generation();
    // The log reaches back past a folder of 10,000 sheets ranked whole.
    db->run_transaction([&](wm_DBTxn &txn) {
        // Each update names one guid and would not be structural by itself; the result below comes
        // from g1 having dropped out of the log.
        for (int i = 0; i < 33000; ++i)
            txn.query_sql("UPDATE sheets SET pos = ? WHERE guid = ?", {i, a});
        return true;
    });
    EXPECT_TRUE(db->changes_since(g1).structural) << "entries older than the log count as structural";
    // Going back a single generation stays within the log, so the answer is exact again.
    EXPECT_FALSE(db->changes_since(db->write_generation() - 1).structural);
}

TEST_F(SearchIndex, TheSearchListFollowsEditsAndTrash)
{
    const QString a = sheet("kestrel watch"), b = sheet("kestrel nest");
    wm_Sheets sheets;
    // A null keyword opens the given ids; otherwise ids is ignored and the list already open is
    // filtered. The observer is registered before the load starts and listens to this list alone,
    // so the notification cannot be missed.
    auto open = [&](const QStringList &ids, const QString &keyword) {
        bool done = false;
        QObject owner;
        wm_NotificationCenter::shared_center()->add_observer(&owner, WM_SHEETS_REFRESHED_NOTIFICATION,
                                                             [&](const wm_Notification &) { done = true; }, &sheets);
        if (keyword.isNull())
            sheets.open_groups(ids, false);
        else
            sheets.filter_by_keyword(keyword);
        EXPECT_TRUE(lumra_test::wait_until([&] { return done; }));
        return guids(sheets.get_sheet_list());
    };
    // This has to come first: the later calls pass only a keyword and filter what was opened here.
    open({"search"}, QString());
    EXPECT_EQ(sorted({a, b}), open({}, "KESTREL"));
    db->update_sheet_content(b, "owl nest", QDateTime::fromSecsSinceEpoch(1800000000));
    EXPECT_EQ(QStringList{a}, open({}, "kestrel"));
    db->query_sql("UPDATE sheets SET folder = '1' WHERE guid = ?", {a});
    EXPECT_TRUE(open({}, "kestrel").isEmpty()) << "a sheet moved to the trash leaves the search";
    db->query_sql("UPDATE sheets SET folder = ? WHERE guid = ?", {folder, a});
    EXPECT_EQ(QStringList{a}, open({}, "kestrel")) << "and comes back with it";
    // A folder moved into the trash takes its sheets out of the search.
    db->query_sql("UPDATE groups SET parent_folder = '1' WHERE guid = ?", {folder});
    // The sheet's own row is unchanged and folder writes are not structural in the change log, so
    // the search must take the folder's new place into account separately.
    EXPECT_TRUE(open({}, "kestrel").isEmpty());
    sheets.wait_for_loads();
}

} // namespace
