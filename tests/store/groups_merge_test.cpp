/*
 * Exercises sync_groups, which merges a list of server entries into the local groups table and
 * returns whether it changed anything. Tests plant rows with group(), build entries with item()
 * and read the outcome with grow() as one joined string. The optional second argument decides how
 * the list is read: without it the list is the complete listing, so rows it lacks can be deleted;
 * with it the list is the reply to an upload, and the items sent help to tell whether a row was
 * edited again meanwhile.
 */
#include "store/wm_db_core.h"
#include "sync_fixture.h"

// The defaults of group() and item() must stay in step: an entry built by item() for a row stored
// by group() has to count as unchanged, or the tests that expect false from sync_groups lose their
// baseline.
class GroupMerge : public SyncFixture
{
  protected:
    // Stores a row with usn 1 and zero times, leaving the columns it does not name to the table's
    // defaults. The values are bound in the order of the placeholders, which differs from the
    // order of the parameters.
    void group(const QString &guid, qint64 need_sync, const QString &title = QStringLiteral("t"),
               const QString &parent = QString(""))
    {
        m_db->query_sql(
            QStringLiteral("INSERT INTO groups (guid, parent_folder, original_parent, title, sort_type, "
                           "rank, create_time, update_time, icon, usn, need_sync, locked) "
                           "VALUES (?, ?, '', ?, 0, 0, 0, 0, 'i', 1, ?, 0)"),
            {guid, parent, title, need_sync});
    }

    // Reads one row as text, such as "0|t|0|1|0|" for a fresh group() row, where the last field is
    // the empty parent. A missing row gives "-". The column list is pasted into the statement, so
    // it may also hold SQL expressions.
    QString
    grow(const QString &guid,
         const QString &columns = QStringLiteral("need_sync, title, sort_type, usn, locked, parent_folder"))
    {
        auto rows =
            m_db->query_sql(QStringLiteral("SELECT %1 FROM groups where guid = ?").arg(columns), {guid});
        return rows.isEmpty() ? QStringLiteral("-") : rows.first().join(QLatin1Char('|'));
    }

    // A server item equal to what group() stores, with changes.
    static QVariantMap item(const QString &guid, QVariantMap more = {})
    {
        // The two times are null here while group() stores 0, and the merge must not see that as a
        // difference.
        QVariantMap m{{"local_id", guid},
                      {"name", "t"},
                      {"icon", "i"},
                      {"primary_directory_local_id", ""},
                      {"history_primary_directory_id", ""},
                      {"sort_type", 0},
                      {"sort", 0},
                      {"usn", 1},
                      {"is_locked", 0},
                      {"created_at", QVariant()},
                      {"updated_at", QVariant()}};
        // Inserting under an existing key replaces its value, so what the test passes wins over
        // the defaults.
        for (auto it = more.begin(); it != more.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
};

TEST_F(GroupMerge, FullListDeletesWhatTheServerLacks)
{
    for (const QString &fixed : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")})
        group(fixed, 0);
    const struct
    {
        const char *guid;
        qint64 need_sync;
        bool kept;
    } cases[] = {{"synced", 0, false},
                 {"edited", 1, false},
                 {"never_uploaded", 2, true},
                 {"deleted", -1, false},
                 {"trashed", -2, false}};
    for (const auto &c : cases)
        group(QLatin1String(c.guid), c.need_sync);
    // A null id neither counts nor protects anything.
    EXPECT_TRUE(m_db->sync_groups({QVariantMap{{"local_id", QVariant::fromValue(nullptr)}}}));
    for (const auto &c : cases)
        EXPECT_EQ(c.kept, grow(QLatin1String(c.guid)) != QStringLiteral("-")) << c.guid;
    // The inbox, trash and guide stay whatever the list says.
    for (const QString &fixed : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")})
        EXPECT_EQ(QStringLiteral("0|t|0|1|0|"), grow(fixed)) << fixed.toStdString();
}

TEST_F(GroupMerge, ServerRowsAreInsertedAndTakenWhenDifferent)
{
    group(QStringLiteral("same"), 0);
    group(QStringLiteral("newer"), 0);
    // Both entries equal their rows, so nothing is written and the result is false. The next call
    // then reports true because of its real differences alone.
    EXPECT_FALSE(m_db->sync_groups({item(QStringLiteral("same")), item(QStringLiteral("newer"))}));
    const QString when = wm_DBCore::server_time_from_ms(1700000000000);
    EXPECT_TRUE(m_db->sync_groups({item(QStringLiteral("same")),
                                   item(QStringLiteral("newer"), {{"updated_at", when}, {"usn", 4}}),
                                   item(QStringLiteral("added"), {{"name", "A"}, {"is_locked", "1"}}),
                                   item(QStringLiteral("1"), {{"name", "Trash"}})}));
    // The time went out through server_time_from_ms and must come back as the same number of
    // milliseconds.
    EXPECT_EQ(QStringLiteral("0|t|0|4|0|1700000000000"),
              grow(QStringLiteral("newer"),
                   QStringLiteral("need_sync, title, sort_type, usn, locked, update_time")));
    EXPECT_EQ(QStringLiteral("0|A|0|1|1|"), grow(QStringLiteral("added")));
    // An inserted row with guid 1 gets can_delete 0, whereas the ordinary new group below gets
    // can_delete 1 and starts collapsed. The second column here is just the constant 1.
    EXPECT_EQ(QStringLiteral("0|1"), grow(QStringLiteral("1"), QStringLiteral("can_delete, 1")));
    EXPECT_EQ(QStringLiteral("1|0"), grow(QStringLiteral("added"), QStringLiteral("can_delete, expanded")));
}

TEST_F(GroupMerge, AGroupListedTwiceEndsAsItsLastEntry)
{
    group(QStringLiteral("old"), 0);
    // The second "new" entry meets a row that the first one has only just inserted, so it must
    // update that row and not insert another. For "old" the usn goes from 1 through 2 to 5.
    EXPECT_TRUE(m_db->sync_groups({item(QStringLiteral("new"), {{"name", "A"}}), item(QStringLiteral("old"), {{"usn", 2}}),
                                   item(QStringLiteral("new"), {{"name", "B"}, {"usn", 3}}),
                                   item(QStringLiteral("old"), {{"usn", 5}})}));
    EXPECT_EQ(QStringLiteral("0|B|0|3|0|"), grow(QStringLiteral("new")));
    EXPECT_EQ(QStringLiteral("1"), m_db->query_sql(QStringLiteral("SELECT count(*) FROM groups where guid = 'new'"))
                                       .value(0)
                                       .value(0));
    EXPECT_EQ(QStringLiteral("0|t|0|5|0|"), grow(QStringLiteral("old")));
}

TEST_F(GroupMerge, PendingLocalEditsAgainstReplies)
{
    struct Case
    {
        const char *name;
        qint64 need_sync;
        QString local_title;              // the row's title when the reply arrives
        // No value means a full listing, while an empty list means a reply for which nothing is
        // known to have been sent. The first and last cases differ only in this, and end
        // differently.
        std::optional<QVariantList> sent; // items sent; the reply lists "g" with title "server", usn 9
        QString after;                    // need_sync|title|sort_type|usn|locked|parent_folder
    };
    const QVariantMap sent_as_is{
        {"local_id", "g"}, {"name", "sent"}, {"icon", "i"}, {"primary_directory_local_id", ""}};
    // The local title is what tells the cases apart. "sent" equals the item that went out, so the
    // reply is taken and need_sync drops to 0. "mine" differs, so the edit stays pending. A row in
    // state 2 then moves to 1 and takes usn 9: the server has the group now, and the next upload
    // must be an update, not a second creation.
    const Case cases[] = {
        {"full list leaves a pending edit", 1, QStringLiteral("mine"), std::nullopt,
         QStringLiteral("1|mine|0|1|0|")},
        {"reply to what was sent", 1, QStringLiteral("sent"), QVariantList{sent_as_is},
         QStringLiteral("0|server|3|9|1|")},
        {"edited again while out", 1, QStringLiteral("mine"), QVariantList{sent_as_is},
         QStringLiteral("1|mine|0|1|0|")},
        {"created, edited again while out", 2, QStringLiteral("mine"), QVariantList{sent_as_is},
         QStringLiteral("1|mine|0|9|0|")},
        {"not part of the request", 1, QStringLiteral("mine"), QVariantList{},
         QStringLiteral("0|mine|3|9|1|")},
    };
    for (const Case &c : cases) {
        m_db->execute_sql(QStringLiteral("DELETE FROM groups"));
        group(QStringLiteral("g"), c.need_sync, c.local_title);
        m_db->sync_groups(
            {item(QStringLiteral("g"), {{"name", "server"}, {"usn", 9}, {"sort_type", 3}, {"is_locked", 1}})},
            c.sent);
        EXPECT_EQ(c.after, grow(QStringLiteral("g"))) << c.name;
    }
}

// A lock's answer and the periodic listing race to the store: whichever
// lands last, the group ends as the newer of the two says (a listing asked
// for before the lock once freed the group again, its sheets shown).
TEST_F(GroupMerge, AnOlderListingNeverUndoesANewerChange)
{
    // The usn decides which is newer: 4 is the old listing, 5 the lock, 6 the later change. The
    // stored row starts at 1, so whichever arrives first is accepted.
    const QVariantMap listed = item(QStringLiteral("g"), {{"usn", 4}});
    const QVariantMap locked = item(QStringLiteral("g"), {{"usn", 5}, {"is_locked", 1}});
    const QVariantMap freed = item(QStringLiteral("g"), {{"usn", 6}, {"name", "renamed"}});
    const struct
    {
        const char *name;
        QList<QVariantMap> arrivals;
        QString after;
    } cases[] = {{"lock, then the older listing", {locked, listed}, QStringLiteral("0|t|0|5|1|")},
                 {"the older listing, then the lock", {listed, locked}, QStringLiteral("0|t|0|5|1|")},
                 {"freed and renamed, then the lock", {freed, locked}, QStringLiteral("0|renamed|0|6|0|")}};
    for (const auto &c : cases) {
        m_db->execute_sql(QStringLiteral("DELETE FROM groups"));
        group(QStringLiteral("g"), 0);
        // Each arrival is a separate merge. In the first case the lock stores usn 5, and the
        // listing with usn 4 must then leave the row alone.
        for (const QVariantMap &list : c.arrivals)
            m_db->sync_groups({list});
        EXPECT_EQ(c.after, grow(QStringLiteral("g"))) << c.name;
    }
}

TEST_F(GroupMerge, InboxAfterAnUpdateBatchKeepsItsLocalTitle)
{
    group(QStringLiteral("0"), 1, QStringLiteral("My inbox"));
    // The sent item has no name, so the reply settles the sort type and usn and clears need_sync,
    // but the server's "Inbox" does not replace the local title.
    m_db->sync_groups({item(QStringLiteral("0"), {{"name", "Inbox"}, {"usn", 5}, {"sort_type", 2}})},
                      QVariantList{QVariantMap{{"local_id", "0"}, {"sort_type", 2}, {"usn", 4}}});
    EXPECT_EQ(QStringLiteral("0|My inbox|2|5|0|"), grow(QStringLiteral("0")));
}

// A folder entry whose number fields no 64-bit integer holds is malformed:
// its group keeps its values, and is not taken for one the server dropped.
TEST_F(GroupMerge, AnEntryWithAHugeNumberIsMalformedAndChangesNothing)
{
    group(QStringLiteral("g"), 0, QStringLiteral("mine"));
    const QString cols = QStringLiteral("need_sync, title, sort_type, rank, usn, locked");
    const QString before = grow(QStringLiteral("g"), cols);
    for (const char *field : {"usn", "sort", "sort_type", "is_locked"}) {
        for (const QVariant &value : hostile_server_numbers()) {
            SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QLatin1String(field), value.toString()).toStdString());
            // One bad field discards the whole entry: the valid name "theirs" is not taken either,
            // and an unknown group is not inserted. The false result confirms that nothing was
            // written.
            EXPECT_FALSE(m_db->sync_groups({item(QStringLiteral("g"), {{"name", "theirs"}, {field, value}}),
                                            item(QStringLiteral("new"), {{field, value}})}));
            EXPECT_EQ(before, grow(QStringLiteral("g"), cols));
            EXPECT_EQ(QStringLiteral("-"), grow(QStringLiteral("new")));
        }
    }
}
