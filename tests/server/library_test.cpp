// The library on the stand-in: folder lists, sheets, conflicts, retries,
// incremental listings, isolation between accounts and malformed input.
#include "server_client.h"

#include "srv_codec.h"

#include <QJsonDocument>

using namespace server_test;

namespace {

// Takes both shapes the server sends: objects with a local_id, and plain ids as in the "delete"
// list. The result is sorted, so the server's order does not matter but expected lists must be
// written in sorted order. Duplicates stay in, so a sheet or folder stored twice shows up.
QStringList ids_of(const QJsonArray &list)
{
    QStringList ids;
    for (const QJsonValue &v : list)
        ids.append(v.isString() ? v.toString() : v.toObject().value(QLatin1String("local_id")).toString());
    ids.sort();
    return ids;
}

// An unknown id gives an empty object, whose values read as an empty text or 0. A check for such a
// value therefore does not show that the item exists; pair it with one that does.
QJsonObject find(const QJsonArray &list, const QString &id)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value(QLatin1String("local_id")).toString() == id)
            return v.toObject();
    return {};
}

// Fixture for folders and sheets. new_sheet() and upload() write, listing() and folders() read the
// lists, and v1_text() and v2_text() read one sheet back through the two forms in which the server
// hands it out.
class LibraryTest : public ServerTest
{
  protected:
    // Creates a sheet with fixed metadata that tests compare against later, such as sort 3 and fav
    // 1. Calling it again with the same guid plays a client that repeats a creation.
    Reply new_sheet(const Account &a, const QString &guid, const QString &text, const QString &folder = "0")
    {
        // The container is made for one account id and opens only with it. The checksum further
        // down covers the container's text as sent, not the decoded bytes.
        const QString zip = container(text, a.id);
        return m_client->post_form(QStringLiteral("/api/v2/article"),
                                   {{"local_id", guid},
                                    {"directory_local_id", folder},
                                    {"history_directory_local_id", folder},
                                    {"sort", "3"},
                                    {"modified_at", "2024-01-02 03:04:05:678000"},
                                    {"fav", "1"},
                                    {"pin", "0"},
                                    {"zip_content", zip},
                                    {"zip_md5", srv_Codec::md5_hex(zip.toUtf8())}},
                                   a.token);
    }

    // Sends new content for an existing sheet. base is the content_usn the edit started from, and
    // the server compares it with its own to tell an edit of the current text from one of an older
    // text.
    Reply upload(const Account &a, const QString &guid, qint64 base, const QString &text)
    {
        const QString zip = container(text, a.id);
        const QJsonObject o{{"local_id", guid},
                            {"content_usn", base},
                            {"zip_content", zip},
                            {"zip_md5", srv_Codec::md5_hex(zip.toUtf8())},
                            {"modified_at", "2024-02-03 04:05:06:000000"},
                            {"directory_local_id", "0"}};
        return m_client->post_raw(QStringLiteral("/sheet"), QJsonDocument(o).toJson(), a.token);
    }

    // The sheet list request as the client sends it: "data" for fewer than
    // five entries, gzip in "zip_data" from five on.
    Reply listing(const Account &a, const QJsonArray &entries)
    {
        const QByteArray json = QJsonDocument(entries).toJson();
        // An empty list also takes this way, as "[]". Tests use listing(a, {}) to get every sheet
        // of the account, because a client that knows nothing is sent everything.
        if (entries.size() < 5)
            return m_client->post_form(QStringLiteral("/api/v1/alldata/article"), {{"data", json}}, a.token);
        return m_client->post_form(QStringLiteral("/api/v1/alldata/article"),
                                   {{"zip_data", QString::fromLatin1(srv_Codec::gzip(json).toBase64())}}, a.token);
    }

    QJsonArray folders(const Account &a)
    {
        return m_client->get(QStringLiteral("/api/v1/alldata/directory/locked"), a.token).array();
    }

    QString v1_text(const Account &a, const QString &guid)
    {
        const Reply r = m_client->get(QStringLiteral("/api/v1/article/") + guid, a.token);
        const auto gz = srv_Codec::base64(r.object().value(QLatin1String("zip_content")).toString());
        bool big = false;
        // The decoded bytes are only used if decoding worked; otherwise the result stays empty.
        // The limit of 1 << 24 is 16 MiB, far above any text in these tests.
        const auto plain = gz ? srv_Codec::gunzip(*gz, 1 << 24, &big) : std::nullopt;
        return plain ? QString::fromUtf8(*plain) : QStringLiteral("<none>");
    }

    // Reads a sheet as a stored object, in its second form. The address holds the account id and
    // the guid, and the container inside is opened with the same account id.
    QString v2_text(const Account &a, const QString &guid)
    {
        const Reply r = m_client->get(QStringLiteral("/data_v2/%1-%2.json").arg(a.id, guid), a.token);
        const QJsonObject d = r.json.value(QLatin1String("data")).toObject();
        const QString zip = d.value(QLatin1String("zip_content")).toString();
        // A stored object comes without the usual envelope, so a "code" member means an error
        // reply. The checksum is compared as a client would do it, over the container's text.
        if (r.json.contains(QLatin1String("code")) ||
            srv_Codec::md5_hex(zip.toUtf8()) != d.value(QLatin1String("zip_md5")).toString())
            return QStringLiteral("<bad object>");
        return srv_Codec::open_container(zip, a.id, 1 << 24).text;
    }
};

} // namespace

TEST_F(LibraryTest, EveryFolderReplyIsTheCompleteList)
{
    const Account a = account();
    // The three folders every new account starts with. The inbox is "0" and the trash is "1";
    // deleting or emptying must leave all three in place.
    const QStringList fixed = {"0", "1", "2"};
    EXPECT_EQ(fixed, ids_of(folders(a)));

    const Reply created = m_client->post_form(QStringLiteral("/api/v1/directory"),
                                              {{"local_id", "aa"}, {"name", "Notes"}, {"icon", "star"},
                                               {"primary_directory_local_id", ""}, {"sort", "4"}, {"sort_type", "1"},
                                               {"usn", "0"}, {"history_primary_directory_id", ""}},
                                              a.token);
    ASSERT_EQ(200, created.code);
    EXPECT_EQ((QStringList{"0", "1", "2", "aa"}), ids_of(created.array()));
    const QJsonObject aa = find(created.array(), QStringLiteral("aa"));
    EXPECT_EQ(QStringLiteral("Notes"), aa.value(QLatin1String("name")).toString());
    // The form sent the text "4", and the list must return a number, since toInt() gives 0 for a
    // JSON text.
    EXPECT_EQ(4, aa.value(QLatin1String("sort")).toInt());
    EXPECT_FALSE(aa.value(QLatin1String("created_at")).toString().isEmpty());
    // Kept to compare with later: a repeated creation must leave this number as it is, and a real
    // change must raise it.
    const qint64 usn = aa.value(QLatin1String("usn")).toInteger();

    // A repeated creation makes no second folder and, unchanged, no new number.
    const Reply again = m_client->post_form(QStringLiteral("/api/v1/directory"),
                                            {{"local_id", "aa"}, {"name", "Notes"}, {"icon", "star"},
                                             {"primary_directory_local_id", ""}, {"sort", "4"}, {"sort_type", "1"},
                                             {"history_primary_directory_id", ""}},
                                            a.token);
    // Three fixed folders and "aa" make four; a second copy would make five.
    EXPECT_EQ(4, again.array().size());
    EXPECT_EQ(usn, find(again.array(), QStringLiteral("aa")).value(QLatin1String("usn")).toInteger());

    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/directory"),
                                   {{"local_id", "bb"}, {"name", "Sub"}, {"primary_directory_local_id", "aa"}}, a.token)
                       .code);
    // A lock item carries only its id, the usn and the flag; a rename, a
    // move of "aa" under its own child (refused) and the inbox's order.
    const QJsonArray batch{QJsonObject{{"local_id", "aa"}, {"usn", "9"}, {"is_locked", "1"}},
                           QJsonObject{{"local_id", "bb"}, {"name", "Renamed"}, {"usn", 9}},
                           QJsonObject{{"local_id", "aa"}, {"primary_directory_local_id", "bb"}, {"usn", 9}},
                           QJsonObject{{"local_id", "0"}, {"sort_type", 2}, {"usn", 9}},
                           QJsonObject{{"local_id", "gone"}, {"name", "x"}, {"usn", 9}}};
    // The five entries are taken one by one: the refused move and the unknown id do not stop the
    // others, and the reply is 200. The usn comes as text in one entry and as a number in the
    // rest.
    const Reply b = m_client->post_form(QStringLiteral("/api/v1/directory/batch"),
                                        {{"data", QJsonDocument(batch).toJson()}, {"usn", "9"}}, a.token);
    ASSERT_EQ(200, b.code) << b.body.toStdString();
    // The entry for "gone" created no folder: a batch changes only folders that exist.
    EXPECT_EQ((QStringList{"0", "1", "2", "aa", "bb"}), ids_of(b.array()));
    EXPECT_EQ(1, find(b.array(), "aa").value(QLatin1String("is_locked")).toInt());
    // "bb" already lies in "aa". Had the move been taken, the two would contain each other and
    // neither could be reached from the top, so "aa" keeps its empty parent.
    EXPECT_EQ(QString(), find(b.array(), "aa").value(QLatin1String("primary_directory_local_id")).toString());
    EXPECT_EQ(QStringLiteral("Renamed"), find(b.array(), "bb").value(QLatin1String("name")).toString());
    EXPECT_EQ(2, find(b.array(), "0").value(QLatin1String("sort_type")).toInt());
    EXPECT_GT(find(b.array(), "aa").value(QLatin1String("usn")).toInteger(), usn);

    // Deleting a folder takes its subfolders; a sheet put there meanwhile
    // goes to the trash instead of being lost.
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("S1"), QStringLiteral("kept"), QStringLiteral("bb")).code);
    // Several ids go in one field, separated by commas. "aa" takes "bb" with it, while "0" is a
    // fixed folder and stays although it was named.
    const Reply del = m_client->post_form(QStringLiteral("/api/v1/directory/delete"), {{"local_id", "aa,0"}}, a.token);
    EXPECT_EQ(fixed, ids_of(del.array()));
    const QJsonObject s1 = find(listing(a, {}).object().value(QLatin1String("article")).toArray(), "S1");
    // The sheet is now in the trash, and its history field still names "bb", the folder it was in,
    // even though that folder is gone.
    EXPECT_EQ(QStringLiteral("1"), s1.value(QLatin1String("directory_local_id")).toString());
    EXPECT_EQ(QStringLiteral("bb"), s1.value(QLatin1String("history_directory_local_id")).toString());

    // Emptying the trash deletes its folders and sheets.
    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/directory"),
                                   {{"local_id", "cc"}, {"name", "Old"}, {"primary_directory_local_id", "1"}}, a.token)
                       .code);
    // Emptying the trash is a GET and answers with the complete folder list. "cc" lay in the trash
    // by its parent "1", and S1 was moved there by the deletion above.
    const Reply emptied = m_client->get(QStringLiteral("/api/v1/rubbish/delete"), a.token);
    EXPECT_EQ(fixed, ids_of(emptied.array()));
    EXPECT_EQ(404, m_client->get(QStringLiteral("/api/v1/article/S1"), a.token).code);
}

TEST_F(LibraryTest, CreationsAndUploadsNeverMakeCopiesAndConflictsKeepTheServerText)
{
    const Account a = account();
    const Reply first = new_sheet(a, QStringLiteral("G-1"), QStringLiteral("# Title\nfirst"));
    ASSERT_EQ(200, first.code) << first.body.toStdString();
    const QJsonObject made = first.object();
    EXPECT_EQ(QStringLiteral("G-1"), made.value(QLatin1String("local_id")).toString());
    // The creation reply gives fav as text. toString() on a JSON number would give an empty string
    // and fail here.
    EXPECT_EQ(QStringLiteral("1"), made.value(QLatin1String("fav")).toString());
    EXPECT_EQ(QStringLiteral("2024-01-02 03:04:05:678000"), made.value(QLatin1String("modified_at")).toString());
    // The number of the first content. The edits below use it as their base, first while it is
    // current and then after it has become old.
    const qint64 v1 = made.value(QLatin1String("content_usn")).toInteger();

    // The reply was lost and the client tries again: same sheet, same numbers.
    const Reply retry = new_sheet(a, QStringLiteral("G-1"), QStringLiteral("# Title\nfirst"));
    ASSERT_EQ(200, retry.code);
    EXPECT_EQ(v1, retry.object().value(QLatin1String("content_usn")).toInteger());
    // Both numbers stay the same, so the repeat does not look like a change to other devices.
    EXPECT_EQ(made.value(QLatin1String("usn")), retry.object().value(QLatin1String("usn")));
    EXPECT_EQ(QStringList{"G-1"}, ids_of(listing(a, {}).object().value(QLatin1String("article")).toArray()));

    const Reply edit = upload(a, QStringLiteral("G-1"), v1, QStringLiteral("# Title\nsecond"));
    ASSERT_EQ(200, edit.code);
    const qint64 v2 = edit.object().value(QLatin1String("content_usn")).toInteger();
    EXPECT_GT(v2, v1);
    EXPECT_EQ(QStringLiteral("# Title\nsecond"), v2_text(a, QStringLiteral("G-1")));

    // The same upload again (its reply lost) succeeds with the current numbers.
    const Reply repeat = upload(a, QStringLiteral("G-1"), v1, QStringLiteral("# Title\nsecond"));
    // The base v1 is already old here, but the text equals what the server holds, so this is taken
    // as a repeat and not as a conflict. The next upload has the same base and another text, and
    // that is what makes it one.
    ASSERT_EQ(200, repeat.code);
    EXPECT_EQ(v2, repeat.object().value(QLatin1String("content_usn")).toInteger());

    // Another device's edit based on the old version is a conflict.
    const Reply clash = upload(a, QStringLiteral("G-1"), v1, QStringLiteral("# Title\nother device"));
    // A conflict is an answer and not a failed request: HTTP says 200 and the envelope says 400.
    // Its data names the sheet and its current content_usn,
    EXPECT_EQ(200, clash.http);
    EXPECT_EQ(400, clash.code);
    EXPECT_EQ(QStringLiteral("G-1"), clash.object().value(QLatin1String("local_id")).toString());
    EXPECT_EQ(v2, clash.object().value(QLatin1String("content_usn")).toInteger());
    EXPECT_EQ(QStringLiteral("# Title\nsecond"), v1_text(a, QStringLiteral("G-1")));

    // A creation tried again with a text edited meanwhile: taken while the
    // content is still the first one, a conflict once it has changed.
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("G-2"), QStringLiteral("draft")).code);
    // The content is still the one from the creation, so no other edit can be lost by taking the
    // newer text.
    const Reply redo = new_sheet(a, QStringLiteral("G-2"), QStringLiteral("draft, edited"));
    ASSERT_EQ(200, redo.code);
    EXPECT_EQ(QStringLiteral("draft, edited"), v2_text(a, QStringLiteral("G-2")));
    // The repeated creation changed the content, so the next upload must be based on the number
    // from its reply and not on that of the first creation.
    const qint64 base = redo.object().value(QLatin1String("content_usn")).toInteger();
    ASSERT_EQ(200, upload(a, QStringLiteral("G-2"), base, QStringLiteral("third")).code);
    const Reply late = new_sheet(a, QStringLiteral("G-2"), QStringLiteral("draft, edited twice"));
    // After the upload the content is no longer the first one. The repeated creation is now
    // refused like an edit based on an old version, and "third" stays.
    EXPECT_EQ(400, late.code);
    EXPECT_EQ(QStringLiteral("G-2"), late.object().value(QLatin1String("local_id")).toString());
    EXPECT_EQ(QStringLiteral("third"), v2_text(a, QStringLiteral("G-2")));

    // Uploads for sheets the server does not hold store nothing.
    EXPECT_EQ(404, upload(a, QStringLiteral("G-3"), 0, QStringLiteral("early")).code);
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/article/delete"), {{"local_id", "G-1"}}, a.token).code);
    // The base v2 was current when the sheet was deleted, so only the deletion can be the reason
    // for the 404. An upload does not bring a deleted sheet back.
    EXPECT_EQ(404, upload(a, QStringLiteral("G-1"), v2, QStringLiteral("edited after deletion")).code);
    EXPECT_EQ(QStringList{"G-2"}, ids_of(listing(a, {}).object().value(QLatin1String("article")).toArray()));
}

TEST_F(LibraryTest, IncrementalListingsAndDeletions)
{
    const Account a = account();
    QJsonArray mine;
    for (int i = 0; i < 6; ++i) {
        const Reply r = new_sheet(a, QStringLiteral("S%1").arg(i), QStringLiteral("text %1").arg(i));
        ASSERT_EQ(200, r.code);
        // Collects what a client would remember of each sheet: its metadata number and its content
        // number, straight from the creation replies. The list is in the order S0 to S5, which the
        // index access below relies on.
        mine.append(QJsonObject{{"local_id", r.object().value(QLatin1String("local_id"))},
                                {"usn", r.object().value(QLatin1String("usn"))},
                                {"content_usn", r.object().value(QLatin1String("content_usn"))}});
    }
    const Reply full = listing(a, {});
    ASSERT_EQ(200, full.code);
    EXPECT_EQ(6, full.object().value(QLatin1String("article")).toArray().size());
    const QJsonObject item = find(full.object().value(QLatin1String("article")).toArray(), "S0");
    EXPECT_EQ(1, item.value(QLatin1String("v")).toInt());
    EXPECT_EQ(1, item.value(QLatin1String("v2")).toInt());

    // Up to date (six entries travel gzipped): nothing comes back.
    Reply inc = listing(a, mine);
    // An empty "article" list alone would not be enough: the "delete" list must be empty too, or
    // the client would drop sheets it should keep.
    ASSERT_EQ(200, inc.code) << inc.body.toStdString();
    EXPECT_TRUE(inc.object().value(QLatin1String("article")).toArray().isEmpty());
    EXPECT_TRUE(inc.object().value(QLatin1String("delete")).toArray().isEmpty());

    // One edited, one moved, one deleted elsewhere, one new elsewhere; the
    // client also lists a sheet of its own the server has not seen yet.
    ASSERT_EQ(200, upload(a, "S1", mine[1].toObject().value("content_usn").toInteger(), "edited").code);
    // Only the sort changes, which raises the usn of S2 and not its content number. With S1, whose
    // content was edited, both ways of being out of date are covered.
    const QJsonArray moved{QJsonObject{{"local_id", "S2"}, {"usn", mine[2].toObject().value("usn")}, {"sort", 9}}};
    const Reply batch = m_client->post_form(QStringLiteral("/api/v1/article/batch"),
                                            {{"data", QJsonDocument(moved).toJson()}}, a.token);
    ASSERT_EQ(200, batch.code);
    ASSERT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/article/delete"), {{"local_id", "S3,S4"}}, a.token).code);
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("S9"), QStringLiteral("elsewhere")).code);
    QJsonArray known = mine;
    known.removeAt(4); // this client never had S4
    known.append(QJsonObject{{"local_id", "LOCAL-ONLY"}, {"usn", 0}, {"content_usn", 0}});
    // The client lists S0, S1, S2, S3, S5 and LOCAL-ONLY. S0 and S5 are unchanged and stay out of
    // the reply; S1 and S2 have newer numbers and S9 is new to the client. S4 is gone too but was
    // not listed, so only S3 is reported as deleted.
    inc = listing(a, known);
    ASSERT_EQ(200, inc.code);
    EXPECT_EQ((QStringList{"S1", "S2", "S9"}), ids_of(inc.object().value(QLatin1String("article")).toArray()));
    EXPECT_EQ(QStringList{"S3"}, ids_of(inc.object().value(QLatin1String("delete")).toArray()))
        << "only the client's own guids, never one the server never knew";
    EXPECT_EQ(404, m_client->get(QStringLiteral("/api/v1/article/S3"), a.token).code);
    // For a deleted sheet the 404 stands in the envelope while HTTP still says 200, unlike an
    // unknown address, which is 404 in HTTP as well.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/article/S3"), a.token).http);
    EXPECT_EQ(404, m_client->get(QStringLiteral("/data_v2/%1-S3.json").arg(a.id), a.token).code);
}

TEST_F(LibraryTest, EveryFormOfOneSheetListReadsTheSame)
{
    const Account a = account();
    QList<QPair<qint64, qint64>> v; // usn, content_usn of S0..S5
    for (int i = 0; i < 6; ++i) {
        const Reply r = new_sheet(a, QStringLiteral("S%1").arg(i), QStringLiteral("text %1").arg(i));
        ASSERT_EQ(200, r.code);
        v.append({r.object().value("usn").toInteger(), r.object().value("content_usn").toInteger()});
    }
    // The client holds S0..S4, S1 with an older content; S5 is new to it.
    auto entry = [&](int i, const char *form) {
        // One less than the real content number makes S1 look out of date, so each form has an
        // expected result that is not empty. A form read wrongly would change it.
        const qint64 usn = v[i].first, content = v[i].second - (i == 1 ? 1 : 0);
        return QString::fromLatin1(form).arg(i).arg(usn).arg(content);
    };
    // Joins the entries for S0 to S4 into one JSON array. The separator can be set because the
    // pretty form also has line breaks between entries.
    auto list = [&](const char *form, const char *joint = ",") {
        QStringList entries;
        for (int i = 0; i < 5; ++i)
            entries.append(entry(i, form));
        return "[" + entries.join(QLatin1String(joint)) + "]";
    };
    const QString compact = list(R"({"local_id":"S%1","usn":%2,"content_usn":%3})");
    struct Case
    {
        const char *name;
        QString json;
    } cases[] = {
        {"compact", compact},
        {"pretty", list("\n    {\n        \"content_usn\": %3,\n        \"local_id\": \"S%1\",\n        \"usn\": %2\n    }",
                        ",\n") + "\n"},
        {"numbers as decimal texts", list(R"({"local_id":"S%1","usn":"%2","content_usn":"%3"})")},
        {"escaped guids", list(R"({"local_id":"\u0053%1","usn":%2,"content_usn":%3})")},
        {"members the listing does not read",
         list(R"({"sort":3,"name":"x","local_id":"S%1","flag":true,"usn":%2,"deep":{"a":[1]},"content_usn":%3})")},
        {"a guid the server never had, in other characters",
         compact.chopped(1) + QStringLiteral(R"(,{"local_id":"Ünknown","usn":1,"content_usn":1}])")},
    };
    for (const Case &c : cases) {
        // Each form is sent both plain and gzipped. listing() is not used here because it chooses
        // between the two by the number of entries.
        for (bool zipped : {false, true}) {
            const QByteArray json = c.json.toUtf8();
            const Reply r = m_client->post_form(
                QStringLiteral("/api/v1/alldata/article"),
                {{zipped ? "zip_data" : "data", zipped ? QString::fromLatin1(srv_Codec::gzip(json).toBase64()) : c.json}},
                a.token);
            ASSERT_EQ(200, r.code) << c.name << " " << zipped << " " << r.body.toStdString();
            // S1 comes back for its older content number and S5 because the client did not list
            // it. S0, S2, S3 and S4 must be recognized as current in every form.
            EXPECT_EQ((QStringList{"S1", "S5"}), ids_of(r.object().value(QLatin1String("article")).toArray()))
                << c.name << " " << zipped;
            // This matters most for the guid the server never had: reporting it as deleted would
            // make the client throw away a sheet it has not uploaded yet.
            EXPECT_TRUE(r.object().value(QLatin1String("delete")).toArray().isEmpty()) << c.name;
        }
    }
}

TEST_F(LibraryTest, SheetBatchRefusesEntriesBasedOnOlderMetadata)
{
    const Account a = account();
    // The metadata number from the creation. It is current for the first batch and, because that
    // batch raises it, old for the second.
    const qint64 usn = new_sheet(a, QStringLiteral("B1"), QStringLiteral("b")).object().value("usn").toInteger();
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("B2"), QStringLiteral("b")).code);
    const auto send = [&](const QJsonArray &arr) {
        return m_client->post_form(QStringLiteral("/api/v1/article/batch"), {{"data", QJsonDocument(arr).toJson()}},
                                   a.token);
    };
    const Reply ok = send({QJsonObject{{"local_id", "B1"}, {"usn", usn}, {"pin", "1"}, {"directory_local_id", "0"}}});
    ASSERT_EQ(200, ok.code);
    // The reply lists the accepted entries with their new metadata, so a client can go on from the
    // new usn without fetching the list again.
    const QJsonArray success = ok.object().value(QLatin1String("success_arr")).toArray();
    ASSERT_EQ(1, success.size());
    const qint64 next = success[0].toObject().value(QLatin1String("usn")).toInteger();
    EXPECT_GT(next, usn);
    EXPECT_EQ(QStringLiteral("1"), success[0].toObject().value(QLatin1String("pin")).toString());

    // Another device still at the old number: refused, to be fetched anew.
    const Reply stale = send({QJsonObject{{"local_id", "B1"}, {"usn", usn}, {"sort", 5}},
                              QJsonObject{{"local_id", "UNKNOWN"}, {"usn", 1}}});
    ASSERT_EQ(200, stale.code);
    // The refused sheet is named by its bare id. The unknown one appears in neither list, and the
    // request as a whole still succeeds.
    EXPECT_EQ(QJsonArray{"B1"}, stale.object().value(QLatin1String("error_arr")).toArray());
    EXPECT_TRUE(stale.object().value(QLatin1String("success_arr")).toArray().isEmpty());
    // The sort is still the 3 from new_sheet() and not the 5 of the refused entry.
    EXPECT_EQ(3, find(listing(a, {}).object().value("article").toArray(), "B1").value("sort").toInt())
        << "the refused entry changed nothing";
}

TEST_F(LibraryTest, AccountsNeverSeeEachOthersLibraries)
{
    const Account a = account(QStringLiteral("a@example.com"));
    const Account b = account(QStringLiteral("b@example.com"));
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("SAME"), QStringLiteral("a's text")).code);
    ASSERT_EQ(200, m_client
                       ->post_form(QStringLiteral("/api/v1/directory"), {{"local_id", "fa"}, {"name", "A only"}},
                                   a.token)
                       .code);

    EXPECT_TRUE(listing(b, {}).object().value(QLatin1String("article")).toArray().isEmpty());
    EXPECT_EQ((QStringList{"0", "1", "2"}), ids_of(folders(b)));
    EXPECT_EQ(404, m_client->get(QStringLiteral("/api/v1/article/SAME"), b.token).code);
    // The address names the owner, so asking for another account's object is refused with 403. The
    // request before it has only the guid, which is looked up among b's own sheets and is simply
    // not found.
    EXPECT_EQ(403, m_client->get(QStringLiteral("/data_v2/%1-SAME.json").arg(a.id), b.token).http);
    EXPECT_EQ(401, m_client->get(QStringLiteral("/data_v2/%1-SAME.json").arg(a.id)).http) << "no token, no object";

    // The same guid under b is b's own sheet; a's container does not open for b.
    const QString a_zip = container(QStringLiteral("planted"), a.id);
    EXPECT_EQ(400, m_client
                       ->post_form(QStringLiteral("/api/v2/article"),
                                   {{"local_id", "SAME"},
                                    {"zip_content", a_zip},
                                    {"zip_md5", srv_Codec::md5_hex(a_zip.toUtf8())}},
                                   b.token)
                       .http);
    // The guid is free for b although a uses it, and the refused creation before left nothing in
    // its place.
    ASSERT_EQ(200, new_sheet(b, QStringLiteral("SAME"), QStringLiteral("b's text")).code);
    EXPECT_EQ(200, m_client->post_form(QStringLiteral("/api/v1/article/delete"), {{"local_id", "SAME"}}, b.token).code);
    // Deleting and emptying the trash as b must work on b's rows alone. The two checks that follow
    // read a's sheet and folders afterwards, with the shared guid as the likely point of
    // confusion.
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/rubbish/delete"), b.token).code);
    EXPECT_EQ(QStringLiteral("a's text"), v2_text(a, QStringLiteral("SAME")));
    EXPECT_EQ((QStringList{"0", "1", "2", "fa"}), ids_of(folders(a)));
}

TEST_F(LibraryTest, MalformedInputIsRefusedWithAReasonAndStoresNothing)
{
    const Account a = account();
    // The sheet that most of the malformed requests aim at. Its text is read again at the end to
    // show that none of them changed it.
    ASSERT_EQ(200, new_sheet(a, QStringLiteral("K"), QStringLiteral("keep me")).code);
    // A valid container and its checksum, so that each case can break one thing and leave the rest
    // correct. Otherwise a refusal could come from another fault than the one named.
    const QString good = container(QStringLiteral("new text"), a.id);
    const QString md5 = srv_Codec::md5_hex(good.toUtf8());
    const QString not_zip = QString::fromLatin1(QByteArray("plainly not a zip").toBase64());
    const QString plain_zip = QString::fromLatin1(srv_Codec::gzip("x").toBase64());
    const auto raw = [](const QJsonObject &o) { return QJsonDocument(o).toJson(); };
    // The starting point for the upload cases, which copy it and spoil one member. Conflicts
    // answer with HTTP 200, so the loop's check for 400 in HTTP tells a malformed member from a
    // base that does not match.
    const QJsonObject upload_ok{{"local_id", "K"}, {"content_usn", 999}, {"zip_content", good}, {"zip_md5", md5}};

    struct Case
    {
        const char *name;
        // The requests are stored as functions and sent one at a time in the loop. They hold
        // references to the locals above, so they must run before this test returns.
        std::function<Reply()> send;
    };
    const QList<Case> cases = {
        {"batch data not JSON",
         [&] { return m_client->post_form("/api/v1/article/batch", {{"data", "[{not json"}}, a.token); }},
        {"batch data an object",
         [&] { return m_client->post_form("/api/v1/article/batch", {{"data", "{\"a\":1}"}}, a.token); }},
        {"batch entry without usn",
         [&] { return m_client->post_form("/api/v1/article/batch", {{"data", "[{\"local_id\":\"K\"}]"}}, a.token); }},
        {"batch usn of the wrong kind",
         [&] {
             return m_client->post_form("/api/v1/article/batch", {{"data", "[{\"local_id\":\"K\",\"usn\":[1]}]"}},
                                        a.token);
         }},
        {"batch usn beyond the integers",
         [&] {
             // 1e300 is a valid JSON number but far beyond a 64-bit integer, so it must be refused
             // and not cut down to some usn.
             return m_client->post_form("/api/v1/article/batch", {{"data", "[{\"local_id\":\"K\",\"usn\":1e300}]"}},
                                        a.token);
         }},
        {"folder batch missing data", [&] { return m_client->post_form("/api/v1/directory/batch", {}, a.token); }},
        {"folder id with a quote",
         [&] { return m_client->post_form("/api/v1/directory", {{"local_id", "x'); --"}}, a.token); }},
        {"listing without data", [&] { return m_client->post_form("/api/v1/alldata/article", {}, a.token); }},
        {"listing zip_data not gzip",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"zip_data", "AAAA"}}, a.token); }},
        {"listing zip_data not Base64",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"zip_data", "***"}}, a.token); }},
        {"listing zip_data of text that is not UTF-8",
         [&] {
             // The gzip layer is intact and only the text inside is bad: the byte 0xFF does not
             // occur in UTF-8.
             return m_client->post_form("/api/v1/alldata/article",
                                        {{"zip_data", QString::fromLatin1(srv_Codec::gzip("[\"\xff\"]").toBase64())}},
                                        a.token);
         }},
        {"listing entry without local_id",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"data", "[{\"usn\":1}]"}}, a.token); }},
        {"listing entry not an object",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"data", "[1]"}}, a.token); }},
        {"listing usn of letters",
         [&] {
             return m_client->post_form("/api/v1/alldata/article", {{"data", "[{\"local_id\":\"K\",\"usn\":\"x\"}]"}},
                                        a.token);
         }},
        {"listing number with a leading zero",
         [&] {
             // JSON does not allow a leading zero, so 01 must be refused although it could be read
             // as 1.
             return m_client->post_form("/api/v1/alldata/article", {{"data", "[{\"local_id\":\"K\",\"usn\":01}]"}},
                                        a.token);
         }},
        {"listing with a trailing comma",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"data", "[{\"local_id\":\"K\"},]"}}, a.token); }},
        {"listing with text after the list",
         [&] { return m_client->post_form("/api/v1/alldata/article", {{"data", "[{\"local_id\":\"K\"}] x"}}, a.token); }},
        {"upload not JSON", [&] { return m_client->post_raw("/sheet", "local_id=K", a.token); }},
        {"upload without content_usn",
         [&] {
             // Works on a copy, so the missing member does not carry over into the cases after it.
             QJsonObject o = upload_ok;
             o.remove("content_usn");
             return m_client->post_raw("/sheet", raw(o), a.token);
         }},
        {"upload content_usn as text of letters",
         [&] {
             QJsonObject o = upload_ok;
             o["content_usn"] = "many";
             return m_client->post_raw("/sheet", raw(o), a.token);
         }},
        {"upload md5 mismatch",
         [&] {
             QJsonObject o = upload_ok;
             o["zip_md5"] = srv_Codec::md5_hex("other");
             return m_client->post_raw("/sheet", raw(o), a.token);
         }},
        {"upload container not Base64",
         [&] {
             QJsonObject o = upload_ok;
             o["zip_content"] = "@@@@";
             // The checksum matches the bad text, so the request gets past that check and the
             // refusal is about the Base64.
             o["zip_md5"] = srv_Codec::md5_hex("@@@@");
             return m_client->post_raw("/sheet", raw(o), a.token);
         }},
        {"upload container not a zip",
         [&] {
             QJsonObject o = upload_ok;
             // One step further than the case before: this is valid Base64 with a matching
             // checksum, and only the decoded bytes are not an archive.
             o["zip_content"] = not_zip;
             o["zip_md5"] = srv_Codec::md5_hex(not_zip.toUtf8());
             return m_client->post_raw("/sheet", raw(o), a.token);
         }},
        {"creation with a first-version text instead of a container",
         [&] {
             // Gzip in Base64 is the form v1_text() reads, but a creation at this address needs a
             // container. The checksum is correct, so the form itself is refused.
             return m_client->post_form(
                 "/api/v2/article",
                 {{"local_id", "N"}, {"zip_content", plain_zip}, {"zip_md5", srv_Codec::md5_hex(plain_zip.toUtf8())}},
                 a.token);
         }},
        {"creation without zip_md5",
         [&] { return m_client->post_form("/api/v2/article", {{"local_id", "N"}, {"zip_content", good}}, a.token); }},
        {"creation with an empty id",
         [&] {
             return m_client->post_form("/api/v2/article", {{"local_id", ""}, {"zip_content", good}, {"zip_md5", md5}},
                                        a.token);
         }},
        {"multipart without boundary",
         [&] { return m_client->post_raw("/api/v1/user/update", "x", a.token, "multipart/form-data"); }},
    };
    for (const Case &c : cases) {
        const Reply r = c.send();
        // Status and envelope must both say 400 here, unlike a conflict or a missing sheet, where
        // only the envelope carries the error.
        EXPECT_EQ(400, r.http) << c.name;
        EXPECT_EQ(400, r.code) << c.name;
        EXPECT_FALSE(r.msg.isEmpty()) << c.name << ": the envelope names the reason";
    }
    EXPECT_EQ(QStringLiteral("keep me"), v1_text(a, QStringLiteral("K")));
    // The creations with the id "N" must not show up, just as the folder list after it must hold
    // only the three fixed folders.
    EXPECT_EQ(QStringList{"K"}, ids_of(listing(a, {}).object().value(QLatin1String("article")).toArray()));
    EXPECT_EQ((QStringList{"0", "1", "2"}), ids_of(folders(a)));
    EXPECT_EQ(404, m_client->get(QStringLiteral("/api/v1/nothing/here"), a.token).http);
    // A known address asked with the wrong method is 405, where an unknown address is 404.
    EXPECT_EQ(405, m_client->post_form(QStringLiteral("/api/v1/jwt/validity"), {}, a.token).http);
}

namespace {

// Runs with limits low enough to be passed by small requests. The two are separate: max_body
// bounds the request as it arrives, max_sheet the text once unpacked.
class LimitsTest : public LibraryTest
{
  protected:
    void adjust(srv_Config &config) override
    {
        config.max_body = 64 * 1024;
        config.max_sheet = 2000;
    }
};

} // namespace

TEST_F(LimitsTest, BodiesAndSheetsOverTheLimitAre413AndTheServerStaysUp)
{
    const Account a = account();
    // Compresses to almost nothing, but unpacks past the sheet limit.
    const Reply big_sheet = new_sheet(a, QStringLiteral("BIG"), QString(3000, u'a'));
    EXPECT_EQ(413, big_sheet.http);
    const QString zip = container(QStringLiteral("small"), a.id);
    // The opposite case: the sheet is small and valid, and 70 KiB of padding takes the body past
    // its 64 KiB.
    const Reply big_body =
        m_client->post_form(QStringLiteral("/api/v2/article"),
                            {{"local_id", "BIG"},
                             {"zip_content", zip},
                             {"zip_md5", srv_Codec::md5_hex(zip.toUtf8())},
                             {"padding", QString(70 * 1024, u'p')}},
                            a.token);
    EXPECT_EQ(413, big_body.http);
    // One character below the limit is accepted. The list after it shows that neither refused
    // creation left a sheet called BIG.
    EXPECT_EQ(200, new_sheet(a, QStringLiteral("OK"), QString(1999, u'a')).code);
    EXPECT_EQ(QStringList{"OK"}, ids_of(listing(a, {}).object().value(QLatin1String("article")).toArray()));
}

TEST_F(LimitsTest, AFloodingBodyIsCutOffAndTheServerStaysUp)
{
    const Account a = account();
    // 4 MiB is 64 times the allowed body, so much of it is still unsent when the limit is reached.
    const Reply flood = m_client->post_raw(QStringLiteral("/sheet"), QByteArray(4 << 20, 'x'), a.token);
    // The server may close the connection while the client is still sending. The client then sees
    // either the 413 or a broken connection, depending on timing, and both count as refused.
    EXPECT_TRUE(flood.http == 413 || !flood.error.isEmpty()) << flood.http;
    EXPECT_EQ(200, m_client->get(QStringLiteral("/api/v1/user/info"), a.token).code);
}
