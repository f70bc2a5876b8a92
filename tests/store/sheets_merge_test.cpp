/*
 * Checks how server replies are merged into the sheets table: incremental lists, deletions, full
 * checks, downloads and upload replies, and the conflict copies made when both sides changed a
 * text. A test seeds rows with put(), passes server entries built by entry() or id() to m_db, then
 * compares the row's columns, joined with "|", with an expected string. Two pairs of values drive
 * the outcomes: usn against version for metadata and content_usn against version_content for the
 * text, each overruled by the local marks need_sync and need_sync_content. Closing tests feed in
 * failing statements, hostile texts and numbers beyond 64 bits.
 */
#include "sync_fixture.h"

#include "store/wm_db_sync_values.h"
#include "store/wm_md5.h"

#include <QDateTime>

#include <functional>

using SheetMerge = SyncFixture;

namespace {

// The guid and both usn values overwrite what is in more; folder, sort and creation time are
// filled in only when the caller left them out, so a case can set its own.
QVariantMap entry(const QString &guid, qint64 usn, qint64 content_usn, QVariantMap more = {})
{
    more.insert(QStringLiteral("local_id"), guid);
    more.insert(QStringLiteral("usn"), usn);
    more.insert(QStringLiteral("content_usn"), content_usn);
    if (!more.contains(QStringLiteral("directory_local_id")))
        more.insert(QStringLiteral("directory_local_id"), QStringLiteral("server_folder"));
    if (!more.contains(QStringLiteral("sort")))
        more.insert(QStringLiteral("sort"), 42);
    if (!more.contains(QStringLiteral("created_at")))
        more.insert(QStringLiteral("created_at"), server_time(1600000000000));
    return more;
}

// The server names a deleted sheet by its guid alone.
QVariantMap id(const QString &guid)
{
    return {{QStringLiteral("local_id"), guid}};
}

// Column order of the expected strings: "0|2|3|4|server_folder|42|" reads need_sync 0,
// need_sync_content 2, version 3, version_content 4, then folder, rank and an unset fav, which
// shows as nothing after the last bar.
const QString kState =
    QStringLiteral("need_sync, need_sync_content, version, version_content, folder, rank, fav");

} // namespace

TEST_F(SheetMerge, IncrementalListWhichSideWins)
{
    struct Case
    {
        const char *name;
        // nullopt leaves the guid unknown to the library, so the entry has to be inserted.
        std::optional<SheetSeed> before; // guid set below
        QVariantMap server;              // fav, pin, v2 …
        qint64 usn, content_usn;
        QString after; // kState of the guid
        int copies;    // conflict copies made
        bool changed;
    };
    // Seeds start at version 1 and version_content 1, so usn 3 and content_usn 4 are newer. Newer
    // content is not stored here, it sets need_sync_content to 2 for a later download. need_sync 1
    // protects the local metadata; 2 and 3 take the server's and drop to 0, with the local text
    // left unmarked. need_sync_content 1 or 4 with newer content makes a copy and resets both
    // versions. In the refused case usn 1 is not newer than the version 1 held before that reset,
    // so version ends at 0 and the folder stays f.
    const Case cases[] = {
        {"new to this device", std::nullopt, {}, 3, 4, QStringLiteral("0|2|3|4|server_folder|42|"), 0, true},
        {"in sync, both newer",
         SheetSeed{.fav = QStringLiteral("0")},
         {{"fav", "1"}},
         3,
         4,
         QStringLiteral("0|2|3|4|server_folder|42|1"),
         0,
         true},
        {"older usn and content",
         SheetSeed{.version = 5, .version_content = 5},
         {},
         3,
         4,
         QStringLiteral("0|0|5|5|f|0|0"),
         0,
         false},
        {"unsent metadata keeps folder, rank, version and fav",
         SheetSeed{.need_sync = 1},
         {{"fav", "1"}},
         3,
         1,
         QStringLiteral("1|0|1|1|f|0|0"),
         0,
         false},
        {"new local sheet becomes synced, content not marked",
         SheetSeed{.need_sync = 2, .version = 0},
         {},
         3,
         4,
         QStringLiteral("0|0|3|1|server_folder|42|0"),
         0,
         true},
        {"uploading sheet becomes synced",
         SheetSeed{.need_sync = 3, .version = 0},
         {},
         3,
         1,
         QStringLiteral("0|0|3|1|server_folder|42|0"),
         0,
         true},
        {"unsent edit and newer content: conflict copy",
         SheetSeed{.need_sync_content = 1},
         {},
         3,
         4,
         QStringLiteral("0|2|3|0|server_folder|42|"),
         1,
         true},
        {"refused edit and newer content: conflict copy",
         SheetSeed{.need_sync_content = 4},
         {},
         1,
         4,
         QStringLiteral("0|2|0|0|f|0|"),
         1,
         true},
        {"unsent edit, same content version: kept",
         SheetSeed{.need_sync_content = 1},
         {},
         3,
         1,
         QStringLiteral("0|1|3|1|server_folder|42|0"),
         0,
         true},
        {"deleted locally: ignored",
         SheetSeed{.need_sync = -3},
         {{"fav", "1"}},
         3,
         4,
         QStringLiteral("-3|0|1|1|f|0|0"),
         0,
         false},
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString g = QStringLiteral("s%1").arg(i++);
        if (c.before) {
            SheetSeed s = *c.before;
            s.guid = g;
            put(s);
        }
        // The cases share one table and their rows pile up, so the expected count starts from what
        // is there now.
        const qint64 sheets_before = count(QStringLiteral("SELECT count(*) FROM sheets"));
        const bool changed = m_db->sync_sheets({entry(g, c.usn, c.content_usn, c.server)}, {});
        EXPECT_EQ(c.after, row(g, kState)) << c.name;
        // One row more for a guid that was unknown, plus the conflict copies.
        EXPECT_EQ(sheets_before + (c.before ? 0 : 1) + c.copies,
                  count(QStringLiteral("SELECT count(*) FROM sheets")))
            << c.name;
        EXPECT_EQ(c.changed, changed) << c.name;
    }
}

TEST_F(SheetMerge, IncrementalEntryFieldsAndDefaults)
{
    const qint64 created = 1600000000000, modified = 1650000000000;
    struct Case
    {
        QVariant modified_at;
        qint64 update_time;
    };
    // Without a usable modified_at the creation time stands in: key missing, null or empty text. A
    // text that is no date is not treated as missing and gives 0.
    const Case cases[] = {{server_time(modified), modified},
                          {QVariant(), created},
                          {QVariant::fromValue(nullptr), created},
                          {QStringLiteral(""), created},
                          {QStringLiteral("not a date"), 0}};
    int i = 0;
    for (const Case &c : cases) {
        const QString g = QStringLiteral("m%1").arg(i++);
        // v2 set to 1 is stored as get_api_ver 2, and history_directory_local_id becomes
        // original_folder.
        QVariantMap more{{"v2", 1}, {"history_directory_local_id", "was"}};
        // An invalid QVariant leaves the key out altogether, which makes it a different case from
        // the null value that follows.
        if (c.modified_at.isValid())
            more.insert(QStringLiteral("modified_at"), c.modified_at);
        m_db->sync_sheets({entry(g, 1, 1, more)}, {});
        EXPECT_EQ(
            QStringLiteral("%1|%2|2|was||0|0").arg(created).arg(c.update_time),
            row(g, QStringLiteral("create_time, update_time, get_api_ver, original_folder, fav, pin, pos")))
            << "case " << i - 1;
    }
}

TEST_F(SheetMerge, DeletedListRemovesRowsAndHistory)
{
    put({.guid = QStringLiteral("a")});
    // The user has deleted this one locally. A list entry alone would be ignored for such a row,
    // so it can come back just because the server's deletion clears it first.
    put({.guid = QStringLiteral("b"), .need_sync = -3});
    m_db->query_sql(
        QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content) VALUES ('h1', 'a', 'x')"));
    // Deleted and listed again in the same reply: deleted first, then inserted
    // afresh with its content to download.
    EXPECT_TRUE(m_db->sync_sheets({entry(QStringLiteral("b"), 8, 8)},
                                  {id(QStringLiteral("a")), id(QStringLiteral("b"))}));
    // row() gives "-" for a guid with no row.
    EXPECT_EQ(QStringLiteral("-"), row(QStringLiteral("a")));
    EXPECT_EQ(QStringLiteral("0|2|8|8"), row(QStringLiteral("b")));
    // The history goes with the sheet it belongs to.
    EXPECT_EQ(0, count(QStringLiteral("SELECT count(*) FROM sheets_history")));
    // A non-empty deleted list answers YES even when nothing was there.
    EXPECT_TRUE(m_db->sync_sheets({}, {id(QStringLiteral("nothing"))}));
    // Nothing listed on either side is the one call here that reports no change.
    EXPECT_FALSE(m_db->sync_sheets({}, {}));
}

TEST_F(SheetMerge, ServerDeletionKeepsUnsentEditsAsACopy)
{
    // 1 is an edit not yet sent and 4 one the server refused; both hold words that exist nowhere
    // else.
    for (qint64 state : {1, 4}) {
        const QString g = QStringLiteral("edited%1").arg(state);
        put({.guid = g, .need_sync_content = state, .content = QStringLiteral("my words")});
        m_db->sync_sheets({}, {id(g)});
        EXPECT_EQ(QStringLiteral("-"), row(g));
        // The copy has a new guid, so it is found by its text. In LIKE both percent signs are
        // wildcards, and the pattern accepts whatever comes before the closing words.
        auto copies = m_db->query_sql(
            QStringLiteral("SELECT need_sync, need_sync_content, content FROM sheets where content like ?"),
            {QStringLiteral("%%my words")});
        ASSERT_EQ(1, copies.size()) << state;
        // need_sync 2 makes the copy a new local sheet that is still to be uploaded, with no
        // content waiting from the server.
        EXPECT_EQ(QStringLiteral("2"), copies.first().value(0));
        EXPECT_EQ(QStringLiteral("0"), copies.first().value(1));
        // The next round searches for the same words and has to find one copy, not two.
        m_db->execute_sql(QStringLiteral("DELETE FROM sheets"));
    }
}

TEST_F(SheetMerge, SameListTwiceMakesOneConflictCopy)
{
    put({.guid = QStringLiteral("s"), .need_sync_content = 1, .content = QStringLiteral("local")});
    const QVariantList list{entry(QStringLiteral("s"), 2, 2)};
    EXPECT_TRUE(m_db->sync_sheets(list, {}));
    // The first pass leaves 0|2|2|0: the edit has moved to the copy and the row waits for the
    // server's text. In the second pass content_usn 2 is still newer than 0, so version_content
    // becomes 2 and a change is reported, but with the edit mark gone no second copy is made.
    EXPECT_TRUE(m_db->sync_sheets(list, {}));
    EXPECT_EQ(2, count(QStringLiteral("SELECT count(*) FROM sheets")));
    EXPECT_EQ(QStringLiteral("0|2|2|2"), row(QStringLiteral("s")));
}

// A listing longer than one read of the library's rows: rows known to the
// library anywhere in it are merged, never inserted again, and a sheet the
// listing names twice ends as its last entry says.
TEST_F(SheetMerge, ALongListingFindsEveryKnownRowAndTakesARepeatedSheetsLastEntry)
{
    put({.guid = QStringLiteral("early")});
    put({.guid = QStringLiteral("late"), .need_sync_content = 1, .content = QStringLiteral("local")});
    QVariantList list;
    for (int i = 0; i < 1000; ++i)
        list.append(entry(QStringLiteral("new-%1").arg(i), 3, 3));
    // The known rows sit near the start and near the end of the list, and "twice" appears in both
    // parts, so a lookup done in portions has to get them right across its borders.
    list[10] = entry(QStringLiteral("early"), 5, 5);
    list[950] = entry(QStringLiteral("late"), 6, 1);
    list[5] = entry(QStringLiteral("twice"), 3, 3);
    list[960] = entry(QStringLiteral("twice"), 7, 3);
    EXPECT_TRUE(m_db->sync_sheets(list, {}));
    // Four of the 1000 entries are replaced, which leaves 996 new guids plus early, late and
    // twice: 999 rows.
    EXPECT_EQ(999, count(QStringLiteral("SELECT count(*) FROM sheets")));
    EXPECT_EQ(QStringLiteral("0|2|5|5|server_folder|42|0"), row(QStringLiteral("early"), kState));
    // The unsent text stays marked; only the metadata is taken.
    EXPECT_EQ(QStringLiteral("0|1|6|1|server_folder|42|0"), row(QStringLiteral("late"), kState));
    // Version 7 comes from the entry at 960, not the 3 of the entry at 5, and there is a single
    // row.
    EXPECT_EQ(QStringLiteral("0|2|7|3|server_folder|42|"), row(QStringLiteral("twice"), kState));
    EXPECT_EQ(QStringLiteral("0|2|3|3|server_folder|42|"), row(QStringLiteral("new-999"), kState));
}

// A full check is narrower than a list: it inserts no unknown sheet, makes no conflict copy and
// leaves version, folder and the rows named in its second argument as they are.
TEST_F(SheetMerge, FullCheckTakesFlagsAndMarksContentOnly)
{
    const QString guide = QStringLiteral("e23acc04-7456-429e-800f-923e4a82ee88");
    put({.guid = guide, .folder = QStringLiteral("2")});
    put({.guid = QStringLiteral("synced")});
    put({.guid = QStringLiteral("edited"), .need_sync_content = 1});
    put({.guid = QStringLiteral("new"), .need_sync = 3});
    const QVariantMap flags{{"fav", "1"}, {"v2", 1}};
    EXPECT_TRUE(m_db->sync_sheets_for_fullcheck(
        {entry(guide, 9, 9, flags), entry(QStringLiteral("synced"), 9, 9, flags),
         entry(QStringLiteral("edited"), 9, 9, flags), entry(QStringLiteral("new"), 9, 9, flags),
         entry(QStringLiteral("unknown"), 9, 9, flags)},
        {id(QStringLiteral("synced"))}));
    const QString cols =
        QStringLiteral("need_sync, need_sync_content, version, version_content, fav, get_api_ver, folder");
    // The guide sheet is passed over entirely; even fav and get_api_ver keep their old values.
    EXPECT_EQ(QStringLiteral("0|0|1|1|0|1|2"), row(guide, cols));
    // Newer content marks the row for download and records content version 9, while version stays
    // at 1. The row survives although the second argument names it.
    EXPECT_EQ(QStringLiteral("0|2|1|9|1|2|f"), row(QStringLiteral("synced"), cols));
    // An unsent edit still takes the flags, but its mark 1 and version_content 1 remain, so the
    // conflict is left for a later merge to find.
    EXPECT_EQ(QStringLiteral("0|1|1|1|1|2|f"), row(QStringLiteral("edited"), cols));
    // A sheet on its way to the server (need_sync 3) takes neither flags nor content mark.
    EXPECT_EQ(QStringLiteral("3|0|1|1|0|1|f"), row(QStringLiteral("new"), cols));
    EXPECT_EQ(QStringLiteral("-"), row(QStringLiteral("unknown")));
    EXPECT_EQ(4, count(QStringLiteral("SELECT count(*) FROM sheets")));
}

TEST_F(SheetMerge, DownloadedSheet)
{
    // Carries no usn, so a downloaded text leaves version alone; the cases below keep the version
    // they started with, apart from the conflict and the re-download mark.
    auto download = [](const QString &g, qint64 content_usn, const QString &content, QVariantMap more = {}) {
        more.insert(QStringLiteral("local_id"), g);
        more.insert(QStringLiteral("content_usn"), content_usn);
        more.insert(QStringLiteral("content"), content);
        more.insert(QStringLiteral("modified_at"), server_time(1700000000000));
        return more;
    };
    struct Case
    {
        const char *name;
        std::optional<SheetSeed> before;
        qint64 content_usn;
        QString after; // need_sync|need_sync_content|version|version_content|content
        bool changed;
    };
    // The text is stored when the row waits for it (mark 2, even at the same version) or when
    // content_usn is newer. A new local sheet takes the version and keeps its text. An unsent edit
    // moves to a copy, and the emptied row is marked 2 instead of taking the text at once. "in
    // sync, newer" also shows need_sync falling from 1 to 0.
    const Case cases[] = {
        {"unknown sheet inserted", std::nullopt, 4, QStringLiteral("0|0|0|4|server"), true},
        {"waiting, same version", SheetSeed{.need_sync_content = 2, .version_content = 4}, 4,
         QStringLiteral("0|0|1|4|server"), true},
        {"in sync, newer", SheetSeed{.need_sync = 1}, 4, QStringLiteral("0|0|1|4|server"), true},
        {"in sync, same", SheetSeed{.version_content = 4}, 4, QStringLiteral("0|0|1|4|text"), false},
        {"new local sheet keeps its text", SheetSeed{.need_sync = 2, .version = 0}, 4,
         QStringLiteral("0|0|0|4|text"), true},
        {"unsent edit: conflict copy", SheetSeed{.need_sync_content = 1}, 4, QStringLiteral("0|2|0|0|"),
         true},
        {"deleted locally", SheetSeed{.need_sync = -3}, 4, QStringLiteral("-3|0|1|1|text"), false},
        // Re-download of a row marked with version -1: the mark goes.
        {"marked for re-download", SheetSeed{.version = -1, .version_content = 4}, 4,
         QStringLiteral("0|0|0|4|text"), false},
    };
    // One by one, and as one batch (a first sync's slice): the same rows.
    for (const bool batch : {false, true}) {
        QList<QVariantMap> downloads;
        QStringList guids;
        int i = 0;
        for (const Case &c : cases) {
            // A prefix for each pass keeps the rows of the batch apart from those merged one by
            // one.
            const QString g = QStringLiteral("%1%2").arg(batch ? "b" : "d").arg(i++);
            guids << g;
            if (c.before) {
                SheetSeed s = *c.before;
                s.guid = g;
                // A folder each: a conflict copy moves its folder's rows.
                s.folder = g;
                put(s);
            }
            // The zero-width space in the middle must be gone from the stored text, which is
            // expected to read "server".
            downloads << download(g, c.content_usn, QStringLiteral("serv") + QChar(0x200B) + QStringLiteral("er"));
        }
        QList<bool> changed;
        if (batch) {
            // The batch returns one answer per download, in the order they were passed in.
            changed = m_db->sync_sheet_contents(downloads);
        } else {
            for (const QVariantMap &d : downloads)
                changed << m_db->sync_sheet(d);
        }
        // Checked first because the loop below indexes both lists with the same k.
        ASSERT_EQ(downloads.size(), changed.size());
        for (qsizetype k = 0; k < guids.size(); ++k) {
            const Case &c = cases[k];
            EXPECT_EQ(c.changed, changed.at(k)) << c.name << (batch ? " (batch)" : "");
            EXPECT_EQ(c.after,
                      row(guids.at(k), QStringLiteral("need_sync, need_sync_content, version, version_content, content")))
                << c.name << (batch ? " (batch)" : "");
        }
    }
    // Neither pass has left a row with version -1, and no sheet is reported as needing a reset.
    EXPECT_FALSE(m_db->get_reset_sheet().has_value());
    put({.guid = QStringLiteral("flags")});
    // The content version is the same as the row's, so the text plays no part; the flags are taken
    // all the same and count as a change.
    EXPECT_TRUE(
        m_db->sync_sheet(download(QStringLiteral("flags"), 1, QString(), {{"fav", "1"}, {"pin", "1"}})));
    EXPECT_EQ(QStringLiteral("1|1"), row(QStringLiteral("flags"), QStringLiteral("fav, pin")));
}

TEST_F(SheetMerge, UploadReply)
{
    put({.guid = QStringLiteral("same"),
         .need_sync_content = 1,
         .version_content = 3,
         .content = QStringLiteral("a")});
    put({.guid = QStringLiteral("typed_on"),
         .need_sync_content = 1,
         .version_content = 3,
         .content = QStringLiteral("ab")});
    // Hash of the text as it was sent. Comparing it with the row's present text tells whether the
    // user typed on during the upload.
    const QString uploaded = wm_MD5::md5(QStringLiteral("a"));
    auto reply = [](const QString &g, qint64 content_usn, QVariantMap more = {}) {
        more.insert(QStringLiteral("local_id"), g);
        more.insert(QStringLiteral("usn"), 11);
        more.insert(QStringLiteral("content_usn"), content_usn);
        return more;
    };
    bool refresh = true;
    EXPECT_TRUE(
        m_db->sync_sheet_content(reply(QStringLiteral("same"), 4, {{"fav", "1"}}), uploaded, &refresh));
    EXPECT_TRUE(refresh);
    // The text is still the one sent, so the edit mark is cleared and both versions move to the
    // reply's 11 and 4.
    EXPECT_EQ(QStringLiteral("0|0|11|4|1"),
              row(QStringLiteral("same"),
                  QStringLiteral("need_sync, need_sync_content, version, version_content, fav")));
    EXPECT_FALSE(m_db->sync_sheet_content(reply(QStringLiteral("typed_on"), 3), uploaded, &refresh));
    // The first call left refresh true, so this false was written by the second.
    EXPECT_FALSE(refresh);
    // "ab" is not what was uploaded: version moves to 11, but the mark stays at 1 so that the
    // later words are sent too.
    EXPECT_EQ(QStringLiteral("0|1|11|3"), row(QStringLiteral("typed_on")));
    EXPECT_FALSE(m_db->sync_sheet_content(reply(QStringLiteral("missing"), 3), uploaded, &refresh));
    // A reply for an unknown sheet does not create one.
    EXPECT_EQ(2, count(QStringLiteral("SELECT count(*) FROM sheets")));
}

TEST_F(SheetMerge, ConflictCopyPlacesTheCopyAfterTheSheet)
{
    // The copy needs rank 6, right after this sheet, so the rows of folder f from rank 6 on have
    // to move down by one.
    put({.guid = QStringLiteral("r5"),
         .need_sync_content = 1,
         .rank = 5,
         .content = QStringLiteral("mine"),
         .fav = QStringLiteral("1"),
         .update_time = 777});
    put({.guid = QStringLiteral("r6"), .rank = 6});
    put({.guid = QStringLiteral("r7"), .need_sync = 2, .rank = 7});
    put({.guid = QStringLiteral("r8_deleted"), .need_sync = -3, .rank = 8});
    put({.guid = QStringLiteral("other_folder"), .folder = QStringLiteral("o"), .rank = 9});
    m_db->query_sql(
        QStringLiteral("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) "
                       "VALUES ('h1', 'r5', 'old', 1, 100), ('h2', 'r5', 'older', 1, 50)"));

    const QString copy = m_db->process_conflict_for(QStringLiteral("r5"));
    // The returned value is the copy's guid: a UUID in upper case, 36 characters, hence without
    // braces.
    EXPECT_EQ(copy.toUpper(), copy);
    EXPECT_EQ(36, copy.size());
    const QString cols = QStringLiteral("rank, need_sync, need_sync_content, version, version_content");
    // The original gives up its text, waits for the server's (2) and drops both versions to 0.
    EXPECT_EQ(QStringLiteral("5|0|2|0|0"), row(QStringLiteral("r5"), cols));
    EXPECT_EQ(QStringLiteral("6|2|0|0|0"), row(copy, cols));
    // Moving changed the rank of a synced sheet, so need_sync goes from 0 to 1 to have that sent.
    // r7 was already a new local sheet and keeps its 2, since 1 would lose that fact.
    EXPECT_EQ(QStringLiteral("7|1|0|1|1"), row(QStringLiteral("r6"), cols));
    EXPECT_EQ(QStringLiteral("8|2|0|1|1"), row(QStringLiteral("r7"), cols));
    // A sheet the user deleted moves along but stays deleted.
    EXPECT_EQ(QStringLiteral("9|-3|0|1|1"), row(QStringLiteral("r8_deleted"), cols));
    // Rank 9 in another folder is untouched.
    EXPECT_EQ(QStringLiteral("9|0|0|1|1"), row(QStringLiteral("other_folder"), cols));
    // A server-caused conflict is dated by the row's last change.
    EXPECT_EQ(QStringLiteral("777||1|"),
              row(QStringLiteral("r5"), QStringLiteral("update_time, content, get_api_ver, fav")));
    const QString text = row(copy, QStringLiteral("content"));
    // The copy opens with a line starting with "%% ", then an empty line, then the user's text
    // unchanged.
    EXPECT_TRUE(text.startsWith(QStringLiteral("%% "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nmine"))) << text.toStdString();
    // The favourite mark moves with the user's text; the original's fav is cleared.
    EXPECT_EQ(QStringLiteral("1"), row(copy, QStringLiteral("fav")));
    // The inner query sorts by time, so the joined string shows that the update times were copied
    // along with the texts.
    EXPECT_EQ(QStringLiteral("old,older"),
              m_db->query_sql(
                      QStringLiteral("SELECT group_concat(content) FROM (SELECT content FROM sheets_history "
                                     "where sheet_guid = ? order by update_time desc)"),
                      {copy})
                  .value(0)
                  .value(0));
    // The history is copied, not moved: the original keeps its two entries.
    EXPECT_EQ(2, count(QStringLiteral("SELECT count(*) FROM sheets_history where sheet_guid = 'r5'")));
    // An empty guid tells the caller that no copy was made.
    EXPECT_EQ(QString(), m_db->process_conflict_for(QStringLiteral("missing")));
}

TEST_F(SheetMerge, RepeatedSavesOfOneConflictMakeOneCopy)
{
    // The open sheet waits for the server's content (2) or was refused (4):
    // every save of the editor's text ends in the same copy.
    for (qint64 state : {2, 4}) {
        // Each state starts from an empty table, so the row counts below hold for both rounds.
        m_db->execute_sql(QStringLiteral("DELETE FROM sheets"));
        put({.guid = QStringLiteral("open"),
             .need_sync_content = state,
             .content = QStringLiteral("before")});
        const qint64 before_save = QDateTime::currentMSecsSinceEpoch();
        // With a second argument the copy takes the text being saved, not the "before" stored in
        // the row.
        const QString first = m_db->process_conflict_for(QStringLiteral("open"), QStringLiteral("typed"));
        // A conflict caused by a save is dated now.
        EXPECT_LE(before_save, row(QStringLiteral("open"), QStringLiteral("update_time")).toLongLong())
            << state;
        // The row still waits for the server's text, so this save belongs to the same conflict:
        // the copy's text is replaced and the count stays at two.
        const QString second =
            m_db->process_conflict_for(QStringLiteral("open"), QStringLiteral("typed more"));
        EXPECT_EQ(first, second) << state;
        EXPECT_EQ(2, count(QStringLiteral("SELECT count(*) FROM sheets"))) << state;
        EXPECT_TRUE(row(first, QStringLiteral("content")).endsWith(QStringLiteral("\n\ntyped more")))
            << state;
        EXPECT_EQ(QStringLiteral("2|0"), row(first, QStringLiteral("need_sync, need_sync_content"))) << state;

        // Once the server's content has arrived, a new conflict is a new copy.
        m_db->sync_sheet({{"local_id", "open"}, {"content_usn", 5}, {"content", "theirs"}});
        // Puts the waiting mark back by hand; the arrived text had cleared it, and without a mark
        // there would be no conflict to make a copy of.
        m_db->query_sql(QStringLiteral("UPDATE sheets set need_sync_content = 2 where guid = 'open'"));
        const QString third = m_db->process_conflict_for(QStringLiteral("open"), QStringLiteral("again"));
        EXPECT_NE(first, third) << state;
        // The opened sheet, the first copy and the new one.
        EXPECT_EQ(3, count(QStringLiteral("SELECT count(*) FROM sheets"))) << state;
    }
}

TEST_F(SheetMerge, AFailedStatementUndoesTheWholeMerge)
{
    put({.guid = QStringLiteral("kept")});
    // Without the history table the deletion's first statement fails.
    m_db->execute_sql(QStringLiteral("DROP TABLE sheets_history"));
    // Both halves are tested by one call: the deletion that fails must leave "kept", and the entry
    // listed with it must not slip in.
    EXPECT_FALSE(m_db->sync_sheets({entry(QStringLiteral("inserted"), 1, 1)}, {id(QStringLiteral("kept"))}));
    EXPECT_EQ(QStringLiteral("0|0|1|1"), row(QStringLiteral("kept")));
    EXPECT_EQ(QStringLiteral("-"), row(QStringLiteral("inserted")));
}

TEST_F(SheetMerge, ServerValuesNeverBecomeSql)
{
    // The same text serves as guid, folder and fav, so it passes through the lookup, the insert
    // and, further down, the delete.
    const QString evil = QStringLiteral("x'); DROP TABLE sheets; --");
    EXPECT_TRUE(m_db->sync_sheets({entry(evil, 1, 1, {{"directory_local_id", evil}, {"fav", evil}})}, {}));
    EXPECT_EQ(QStringLiteral("0|2|1|1"), row(evil));
    EXPECT_TRUE(m_db->sync_sheets({}, {id(evil)}));
    // The query itself would fail if the table had been dropped; 0 rows shows that the delete
    // found the guid by its exact text.
    EXPECT_EQ(0, count(QStringLiteral("SELECT count(*) FROM sheets")));
}

TEST_F(SheetMerge, SavesOfAnOpenSheetWaitingForItsContentMakeOneCopy)
{
    put({.guid = QStringLiteral("open"), .need_sync_content = 2, .content = QStringLiteral("before")});
    const QDateTime now = QDateTime::currentDateTime();
    // Goes through the ordinary save instead of calling process_conflict_for directly; the mark 2
    // is what turns the save into a conflict.
    EXPECT_TRUE(m_db->update_sheet_content(QStringLiteral("open"), QStringLiteral("typed"), now));
    EXPECT_TRUE(m_db->update_sheet_content(QStringLiteral("open"), QStringLiteral("typed more"), now));
    EXPECT_EQ(2, count(QStringLiteral("SELECT count(*) FROM sheets")));
    // The copy's guid is not returned by a save, so it is found as the one row that is not the
    // open sheet.
    auto copies = m_db->query_sql(QStringLiteral("SELECT content FROM sheets where guid <> 'open'"));
    ASSERT_EQ(1, copies.size());
    EXPECT_TRUE(copies.first().value(0).endsWith(QStringLiteral("\n\ntyped more")))
        << copies.first().value(0).toStdString();
}

// Server numbers reach the store as JSON numbers or texts. A value beyond
// 64 bits went through qint64(double), which is undefined: on x86-64 a
// "usn" of 1e300 became the smallest integer, so the sheet's server change
// was silently ignored and a "sort" of 1e300 made its rank the minimum.
TEST(ServerNumbers, AreReadWhenA64BitIntegerHoldsThemAndRefusedOtherwise)
{
    using wm_db_sync::int_of;
    // Fractions are cut toward zero (42.9 to 42, -42.9 to -42). Of a text the leading number
    // counts, so "12abc" gives 12, and a text without one gives 0, not a refusal. The largest
    // value is given as text because a double cannot hold it exactly, while the smallest is a
    // power of two and can.
    const struct
    {
        QVariant value;
        qint64 read;
    } readable[] = {
        {42, 42},
        {42.9, 42},
        {-42.9, -42},
        {QStringLiteral(" 17.5 "), 17},
        {QStringLiteral("12abc"), 12},
        {QStringLiteral(""), 0},
        {QStringLiteral("abc"), 0},
        {QVariant(), 0},
        {true, 1},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {9.2e18, 9200000000000000000},
    };
    for (const auto &c : readable)
        EXPECT_EQ(std::optional<qint64>(c.read), int_of(c.value)) << c.value.toString().toStdString();
    // nullopt is kept for numbers that do not fit, which lets the callers tell them from an
    // ordinary 0.
    for (const QVariant &v : hostile_server_numbers())
        EXPECT_EQ(std::nullopt, int_of(v)) << v.toString().toStdString();
}

TEST_F(SheetMerge, AnEntryWithAHugeNumberIsMalformedAndChangesNothing)
{
    const QString cols = QStringLiteral("need_sync, need_sync_content, version, version_content, folder, "
                                        "rank, content, fav, get_api_ver");
    put({.guid = QStringLiteral("known")});
    put({.guid = QStringLiteral("sent"), .need_sync = 1});
    // Taken before the merges, so that the comparison covers the columns as a whole and not just
    // the field under test.
    const QString known = row(QStringLiteral("known"), cols), sent = row(QStringLiteral("sent"), cols);
    // An entry that would change its row, but for one number field.
    QString field;
    QVariant value;
    // Reads field and value at the moment of the call, so the loops below change the entry by
    // setting those two. With usn and content_usn at 5 and fav set, it would alter the row if the
    // bad number were merely ignored.
    auto bad = [&](const QString &guid) {
        QVariantMap e = entry(guid, 5, 5, {{"fav", "1"}, {"content", "server text"}});
        e.insert(field, value);
        return e;
    };
    // Every merge that reads a number from the server, with the fields it reads.
    const struct
    {
        const char *merge;
        QStringList fields;
        std::function<bool()> run;
    } merges[] = {
        {"sheet list",
         {"usn", "content_usn", "sort", "v2"},
         [&] {
             // One known and one unknown guid, so neither the update nor the insert may happen.
             return m_db->sync_sheets({bad(QStringLiteral("known")), bad(QStringLiteral("unknown"))}, {});
         }},
        {"full check",
         {"content_usn", "v2"},
         [&] { return m_db->sync_sheets_for_fullcheck({bad(QStringLiteral("known"))}, {}); }},
        {"download",
         {"content_usn", "v2", "usn"},
         [&] {
             // The second download runs only when the first returned false, which is the expected
             // answer; a true from either one fails the check.
             return m_db->sync_sheet(bad(QStringLiteral("known"))) ||
                    m_db->sync_sheet(bad(QStringLiteral("unknown")));
         }},
        {"upload reply",
         {"usn", "content_usn"},
         [&] { return m_db->sync_sheet_content(bad(QStringLiteral("known")), QString()); }},
        {"batch reply", {"usn"}, [&] { return m_db->update_version_for_updated_sheets({bad("sent")}); }},
    };
    for (const auto &m : merges) {
        for (const QString &f : m.fields) {
            for (const QVariant &v : hostile_server_numbers()) {
                field = f;
                value = v;
                SCOPED_TRACE(QStringLiteral("%1, %2 = %3").arg(m.merge, f, v.toString()).toStdString());
                EXPECT_FALSE(m.run());
                EXPECT_EQ(known, row(QStringLiteral("known"), cols));
                EXPECT_EQ(sent, row(QStringLiteral("sent"), cols));
                EXPECT_EQ(QStringLiteral("-"), row(QStringLiteral("unknown")));
            }
        }
    }
    // The same entry with its numbers in range is taken.
    field = QStringLiteral("sort");
    // The largest 64-bit value, as text. Its acceptance shows that the refusals above came from
    // the number and not from something else in the entry.
    value = QStringLiteral("9223372036854775807");
    EXPECT_TRUE(m_db->sync_sheets({bad(QStringLiteral("known"))}, {}));
    EXPECT_EQ(QStringLiteral("5|9223372036854775807"), row(QStringLiteral("known"), "version, rank"));
}
