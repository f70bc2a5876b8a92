// The local sheet list kept between listings: whichever way the store
// changes, the next listing sends the store's sheets as they are then, and a
// large list goes out as one ordinary gzip stream.
#include "scheduler_fixture.h"
#include "store/wm_db_sheets.h"
#include "store/wm_db_sync.h"
#include "store/wm_string_utils.h"
#include "sync/wm_sheet_version_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <zlib.h>

using namespace sync_test;

namespace {

using Versions = QMap<QString, QPair<qint64, qint64>>; // guid -> (usn, content_usn)

// The expected side of the comparisons, read afresh from the store on each call. The map sorts by
// guid, so the order of the rows and of the listing doesn't matter.
Versions store_versions(wm_DBSheets &db)
{
    Versions out;
    for (const QStringList &r : db.get_all_local_sheet_version_rows())
        out.insert(r.value(0), {wm_DBCore::int_value(r.value(1)), wm_DBCore::int_value(r.value(2))});
    return out;
}

// The list as the server reads it; a repeated guid or a malformed entry
// fails the test.
Versions parse(const QByteArray &json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // A non-fatal check is needed because this function returns a value. Malformed text gives an
    // empty array, so the comparison with a filled store fails as well.
    EXPECT_EQ(QJsonParseError::NoError, err.error) << json.left(200).constData();
    Versions out;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // Exactly three fields are allowed, so an extra or a missing one fails even where the
        // values read below look right.
        EXPECT_EQ(3, o.size());
        const QString guid = o.value(QStringLiteral("local_id")).toString();
        // Checked before the insert, which would silently replace the earlier entry and hide the
        // repetition.
        EXPECT_FALSE(out.contains(guid)) << qPrintable(guid);
        // JSON numbers pass through double, which is exact for whole numbers up to 2^53, far above
        // the versions used here.
        out.insert(guid, {qint64(o.value(QStringLiteral("usn")).toDouble()),
                          qint64(o.value(QStringLiteral("content_usn")).toDouble())});
    }
    return out;
}

// Inflates one gzip member and insists that it is the whole input.
QByteArray gunzip_whole(const QByteArray &gz)
{
    z_stream zs{};
    // For zlib, 15 is the largest window and adding 16 accepts a gzip wrapper alone, so a bare
    // zlib stream is refused.
    if (inflateInit2(&zs, 16 + 15) != Z_OK)
        return {};
    // The single inflate call needs room for the whole text. At twenty times the input plus 1024,
    // 100 packed bytes get 3024. A list that packs more tightly than that would be reported as not
    // whole, and the factor would have to grow.
    QByteArray out(qsizetype(gz.size()) * 20 + 1024, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    zs.avail_in = uInt(gz.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    // Bytes left over after the end of the stream mean a second member or trailing data, and both
    // count as failure.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    // The replacement text is not JSON, so parse turns a bad stream into a failed test.
    return whole ? out : QByteArray("not one whole gzip stream");
}

Versions sent(const wm_SheetVersionList::Listing &l)
{
    const Versions v = parse(l.gzip.isEmpty() ? l.json : gunzip_whole(l.gzip));
    // The map holds distinct guids, so the announced count must equal the number of different
    // sheets.
    EXPECT_EQ(l.count, v.size());
    return v;
}

QString add_sheet(wm_DBSheets &db, qint64 usn, qint64 content_usn)
{
    // A new sheet comes with flags and versions of the store's choosing. The update that follows
    // makes it look synced, with versions the test knows.
    const QString g =
        db.new_sheet_with_group(QStringLiteral("0"), false, 0, QString(), QStringLiteral("text"), false);
    db.query_sql(QStringLiteral("UPDATE sheets SET need_sync = 0, need_sync_content = 0, version = ?, "
                                "version_content = ? WHERE guid = ?"),
                 {usn, content_usn, g});
    return g;
}

} // namespace

// One list object serves all the steps, so what it kept from the previous listing is put to the
// test each time.
TEST(SheetVersionList, FollowsTheStoreWhicheverWayItChanges)
{
    lumra_test::TempLibrary lib;
    // The store is asked for after the temporary library is opened, and again for the second
    // library further down.
    auto db = wm_DBSheets::shared_db();
    QStringList g;
    for (int i = 0; i < 40; ++i)
        g.append(add_sheet(*db, 10 + i, 20 + i));
    wm_SheetVersionList list;
    const wm_SheetVersionList::Listing first = list.listing(db);
    EXPECT_EQ(store_versions(*db), sent(first));
    // Nothing changed: the same bytes again.
    EXPECT_EQ(first.gzip, list.listing(db).gzip);

    // The steps build on each other and must stay in this order: g[4] is deleted early and brought
    // back last, and the new sheet is appended to g, which the lambdas hold by reference.
    struct Step
    {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"an edit saved",
         [&] { db->save_sheet_content(g[0], QStringLiteral("edited"), QDateTime::currentDateTime()); }},
        {"one row's versions",
         [&] {
             db->query_sql(
                 QStringLiteral("UPDATE sheets set version_content = ?, version = ? where guid = ?"),
                 {99, 98, g[1]});
         }},
        {"a confirmed upload",
         [&] {
             // The confirmation goes through wm_DBSync and not through a method of db itself, so
             // the list must also notice writes made by a neighbouring class.
             db->family<wm_DBSync>().sync_sheet_content({{QStringLiteral("local_id"), g[2]},
                                                         {QStringLiteral("content_usn"), 120},
                                                         {QStringLiteral("usn"), 121}},
                                                        QString());
         }},
        {"a metadata batch",
         [&] {
             db->update_sheet_fav(g[3], true);
             db->family<wm_DBSync>().update_version_for_updated_sheets(
                 {QVariantMap{{QStringLiteral("local_id"), g[3]}, {QStringLiteral("usn"), 130}}});
         }},
        {"a sheet deleted", [&] { db->mark_delete_sheets({g[4]}); }},
        {"a sheet gone for good", [&] { db->real_delete_sheets({g[5]}); }},
        {"a new sheet", [&] { g.append(add_sheet(*db, 7, 8)); }},
        {"a write to every row",
         [&] { db->execute_sql(QStringLiteral("UPDATE sheets SET version = version + 1")); }},
        {"more row writes than the change log keeps",
         [&] {
             // The writes go round g[6] to g[35] twenty times. The last round counts, leaving 1570
             // in g[6] and 1599 in g[35], while g[36] and the rows after it must keep their
             // earlier versions.
             for (int i = 0; i < 600; ++i)
                 db->query_sql(QStringLiteral("UPDATE sheets set version = ? where guid = ?"),
                               {1000 + i, g[6 + i % 30]});
         }},
        {"a sheet back from the trash",
         [&] { db->query_sql(QStringLiteral("UPDATE sheets set need_sync = 1 where guid = ?"), {g[4]}); }},
    };
    for (const Step &s : steps) {
        s.change();
        // Listing after each step keeps the kinds of change apart. With one listing at the end, a
        // change that was missed could be covered up by a later rebuild.
        EXPECT_EQ(store_versions(*db), sent(list.listing(db))) << s.what;
    }
    // json gives the plain text even where a listing of this length is packed.
    EXPECT_EQ(store_versions(*db), parse(list.json(db)));

    // Another library: nothing of the first one's list stays.
    lumra_test::TempLibrary other;
    auto fresh = wm_DBSheets::shared_db();
    // The same list object is handed another store, so it must drop all it kept. No sheets give an
    // empty array with its line end, as text.
    const wm_SheetVersionList::Listing empty = list.listing(fresh);
    EXPECT_EQ(0, empty.count);
    EXPECT_EQ(QByteArray("[]\n"), empty.json);
}

// The switch lies between 4 and 5 sheets: 4 go as text, 5 as gzip, and just one of the two fields
// is filled.
TEST(SheetVersionList, ShortListsGoAsTextLongOnesAsOneGzipStream)
{
    lumra_test::TempLibrary lib;
    auto db = wm_DBSheets::shared_db();
    wm_SheetVersionList list;
    for (int n = 1; n <= 300; ++n) {
        // A guid that needs escaping among them.
        const QString g = add_sheet(*db, n, n);
        // Renamed before the first listing, so the quote mark appears in the text form as well as
        // in the packed one. Unescaped, it would end the JSON string early and parse would fail.
        if (n == 3)
            db->query_sql(QStringLiteral("UPDATE sheets set guid = ? where guid = ?"),
                          {QStringLiteral("q\"uote"), g});
        // Listings are taken at 4, 5 and 300 sheets. The last one therefore has to take in 295 new
        // sheets in one go.
        if (n != 4 && n != 5 && n != 300)
            continue;
        const wm_SheetVersionList::Listing l = list.listing(db);
        EXPECT_EQ(n, l.count);
        EXPECT_EQ(n < 5, l.gzip.isEmpty()) << n;
        EXPECT_EQ(n < 5, !l.json.isEmpty()) << n;
        if (n >= 5) {
            // The client's own reading of a compressed text agrees too.
            EXPECT_EQ(list.json(db), gunzip_whole(l.gzip)) << n;
            EXPECT_EQ(QString::fromUtf8(list.json(db)),
                      wm_StringUtils::gunzip_content(QString::fromLatin1(l.gzip.toBase64())));
        }
        EXPECT_EQ(store_versions(*db), sent(l)) << n;
    }
}

// Through the scheduler: the incremental listing carries a change made by
// any part of the application since the last one.
TEST_F(SchedulerTest, TheIncrementalListingSendsTheStoreAsItIsNow)
{
    // Eight sheets are above the limit for plain text, so the listing travels in zip_data, which
    // is the field listed() reads.
    QStringList g;
    for (int i = 0; i < 8; ++i)
        g.append(synced_sheet(QStringLiteral("text %1").arg(i), 5));
    tick(); // full check
    tick(); // incremental listing
    // Takes the latest request, so it must run after the tick whose listing is meant; the counts
    // asserted before each use make sure that one has arrived.
    auto listed = [&] {
        const auto requests = server.requests_to("/api/v1/alldata/article");
        const auto form = requests.value(requests.size() - 1).form();
        return parse(wm_StringUtils::gunzip_content(form.value(QStringLiteral("zip_data"))).toUtf8());
    };
    ASSERT_EQ(2, count("/api/v1/alldata/article"));
    EXPECT_EQ(store_versions(*wm_DBSheets::shared_db()), listed());

    // A row changed by itself, then rows gone and added.
    db()->query_sql(QStringLiteral("UPDATE sheets set version_content = 9 where guid = ?"), {g[0]});
    // Asks for another listing. The direct row update went round the application's own methods, so
    // the test sets the flag itself.
    sched->set_need_sync_groups_and_sheets();
    tick();
    ASSERT_EQ(3, count("/api/v1/alldata/article"));
    EXPECT_EQ(store_versions(*wm_DBSheets::shared_db()), listed());
    // The second value of the pair is content_usn, the one column the update changed.
    EXPECT_EQ(9, listed().value(g[0]).second);

    wm_DBSheets::shared_db()->mark_delete_sheets({g[1]});
    wm_DBSheets::shared_db()->real_delete_sheets({g[1]});
    g.append(synced_sheet(QStringLiteral("new"), 3));
    sched->set_need_sync_groups_and_sheets();
    tick();
    ASSERT_EQ(4, count("/api/v1/alldata/article"));
    const Versions now = listed();
    EXPECT_EQ(store_versions(*wm_DBSheets::shared_db()), now);
    EXPECT_FALSE(now.contains(g[1]));
    EXPECT_TRUE(now.contains(g.last()));

    // A listing long enough that its packed text holds a "+", which a form
    // value must carry escaped (else it arrives as a space).
    for (int i = 0; i < 80; ++i)
        synced_sheet(QStringLiteral("more %1").arg(i), 4);
    sched->set_need_sync_groups_and_sheets();
    tick();
    ASSERT_EQ(5, count("/api/v1/alldata/article"));
    const auto requests = server.requests_to("/api/v1/alldata/article");
    // Proves first that the packed text had a "+" to escape. Without one, the next check would
    // pass while showing nothing, and the list would need more sheets.
    ASSERT_TRUE(requests.last().body.contains("%2B"));
    EXPECT_FALSE(requests.last().body.contains('+'));
    EXPECT_EQ(store_versions(*wm_DBSheets::shared_db()), listed());
}
