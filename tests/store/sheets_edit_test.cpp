/*
 * Runs the store's sheet operations on small hand-built folders and reads the rows back with plain
 * SQL, so each check sees what was stored and not what a call reported. Most checks follow two
 * columns together: rank, which orders a folder, and need_sync, where 0 means nothing to upload, 1
 * a change, 2 a sheet new here and -3 a deletion still to be sent. A row moved by an operation
 * goes from 0 to 1, while 2 and -3 must survive other edits. The last part covers deletion, resets
 * and rollback after a failed write.
 */
#include "library/wm_sheet.h"
#include "store_rows.h"

using namespace store_rows;

class SheetsEditTest : public StoreTest
{
  protected:
    // "guid:rank:need_sync" of the folder's rows, by rank then guid.
    QString ranks(const QString &folder)
    {
        QStringList out;
        // Sorting by guid as well makes the string the same on every run when two rows share a
        // rank, so whole folders can be compared as text.
        for (const auto &r : db->query_sql(
                 "SELECT guid, rank, need_sync FROM sheets WHERE folder = ? ORDER BY rank, guid", {folder}))
            out.append(r.join(QLatin1Char(':')));
        return out.join(QLatin1Char(' '));
    }
};

TEST_F(SheetsEditTest, NewSheetAtTheTopOfAFolder)
{
    const QString a = db->new_sheet_with_group("empty", false, 0, QString(), "hello", true);
    // 36 characters is a UUID with its hyphens but without braces, which would make it 38.
    EXPECT_EQ(36, a.size());
    EXPECT_EQ(a.toLower(), a);
    EXPECT_EQ("empty|empty|-1|-1|2|0|0|0|2|1|hello",
              s(col("sheets", a,
                    "folder || '|' || original_folder || '|' || rank || '|' || original_rank || '|' || "
                    "need_sync || '|' || version || '|' || need_sync_content || '|' || version_content || "
                    "'|' || get_api_ver || '|' || fav || '|' || content")));
    EXPECT_EQ(col("sheets", a, "create_time"), col("sheets", a, "update_time"));
    // The top is one below the lowest rank: 3 gives 2 here, and the folder without rows above gave
    // -1.
    sheet("m", "f", 3);
    const QString b = db->new_sheet_with_group("f", false, 0, QString(), QString(), false);
    EXPECT_EQ("2", s(col("sheets", b, "rank")));
    EXPECT_EQ("", s(col("sheets", b, "content")));
}

TEST_F(SheetsEditTest, NewSheetAfterAGivenSheetMakesRoom)
{
    sheet("r5", "f", 5, 0);
    sheet("r6", "f", 6, 2);
    sheet("r7", "f", 7, 0);
    sheet("del", "f", 8, -3); // deleted here, not yet on the server: must stay deleted
    const QString n = db->new_sheet_with_group("f", true, 5, "r5", "x", false);
    // The new sheet takes 5 + 1 = 6, so r6 goes to 7 and stays new, and r7 goes to 8 and turns
    // from 0 to 1. The deleted row keeps rank 8, and sorts before r7 only by its guid.
    EXPECT_EQ(s(QStringLiteral("r5:5:0 %1:6:2 r6:7:2 del:8:-3 r7:8:1").arg(n)), s(ranks("f")));

    sheet("a5", "g", 5, 0);
    sheet("b5", "g", 5, 0);
    // b5 shares rank 5 with the sheet to insert after, yet it must shift too, or it would stay
    // above the new sheet. Only a5 keeps its place.
    const QString m = db->new_sheet_with_group("g", true, 5, "a5", "y", false);
    EXPECT_EQ("5:0", s(col("sheets", "a5", "rank || ':' || need_sync")));
    EXPECT_EQ("6:1", s(col("sheets", "b5", "rank || ':' || need_sync")));
    EXPECT_EQ("6:2", s(col("sheets", m, "rank || ':' || need_sync")));
    // The newest update time lists the new sheet first among equal ranks.
    auto list = wm_Sheet::list_with_records(db->load_sheets_of_group("g", 0, false));
    ASSERT_EQ(3, list.size());
    EXPECT_EQ(s(m), s(list.at(1)->guid()));
}

TEST_F(SheetsEditTest, NewSheetAndItsRoomApplyTogether)
{
    sheet("r5", "f", 5, 0);
    sheet("r6", "f", 6, 0);
    // ABORT undoes just the failing INSERT. If r6 was already shifted to 7, only a transaction
    // around both steps brings it back to 6 with need_sync 0.
    db->execute_sql(
        "CREATE TRIGGER no_insert BEFORE INSERT ON sheets BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_EQ("", s(db->new_sheet_with_group("f", true, 5, "r5", "x", false)));
    EXPECT_EQ("r5:5:0 r6:6:0", s(ranks("f")));
}

TEST_F(SheetsEditTest, ImportTimesAreSecondsOrMilliseconds)
{
    struct Case
    {
        qint64 given;
        qint64 stored;
    };
    // 10000000000 is the last value taken as seconds and multiplied by 1000; one more is stored
    // unchanged as milliseconds.
    const Case cases[] = {{1700000000LL, 1700000000000LL},
                          {1700000000000LL, 1700000000000LL},
                          {10000000000LL, 10000000000000LL},
                          {10000000001LL, 10000000001LL}};
    for (const auto &c : cases) {
        const QString g = db->new_sheet_with_group("f", 7, "c", false, c.given, c.given);
        EXPECT_EQ(std::to_string(c.stored), s(col("sheets", g, "create_time"))) << c.given;
        EXPECT_EQ(std::to_string(c.stored), s(col("sheets", g, "update_time"))) << c.given;
        EXPECT_EQ("7|2", s(col("sheets", g, "rank || '|' || need_sync")));
    }
}

TEST_F(SheetsEditTest, MakingRoomAboveAThreshold)
{
    sheet("a", "f", 3, 0);
    sheet("b", "f", 4, 2);
    sheet("c", "f", 5, 1);
    sheet("d", "f", 6, -3);
    // The threshold itself is excluded: a stays at 3, while b and c gain 10. Row d lies above it
    // too but is deleted, so neither its rank nor its mark changes.
    db->pre_process_ranks_of_group("f", 3, 10);
    EXPECT_EQ("a:3:0 d:6:-3 b:14:2 c:15:1", s(ranks("f")));
}

TEST_F(SheetsEditTest, MovingSeveralSheetsToTheTop)
{
    sheet("a", "x", 0, 0);
    sheet("b", "t", 10, 0);
    sheet("c", "y", 0, 2);
    sheet("t1", "t", 12, 0);
    EXPECT_EQ(true, db->update_sheets({"a", "b", "c"}, "t"));
    // b is already in the folder, so it keeps rank 10 and need_sync 0. The other two land above it
    // in the order given, and c stays new.
    EXPECT_EQ("a:7:1 c:8:2 b:10:0 t1:12:0", s(ranks("t")));
    // Both sheets are in the folder by now, so nothing moves and the answer is false, as for an
    // empty list.
    EXPECT_EQ(false, db->update_sheets({"a", "b"}, "t"));
    EXPECT_EQ(false, db->update_sheets({}, "t"));
    EXPECT_EQ(true, db->update_sheets({"a"}, "empty"));
    EXPECT_EQ("a:-1:1", s(ranks("empty")));
}

TEST_F(SheetsEditTest, TrashAndPutBack)
{
    sheet("s", "f", 4, 0);
    // The last two arguments are stored as the way back, beside the new folder and its rank of -1.
    EXPECT_EQ(true, db->update_sheet("s", "1", "f", 4));
    EXPECT_EQ("1|-1|f|4|1", s(col("sheets", "s",
                                  "folder || '|' || rank || '|' || original_folder || '|' || "
                                  "original_rank || '|' || need_sync")));
    sheet("k", "f", 2, 0);
    EXPECT_EQ(true, db->update_sheet("s", "f", 4));
    EXPECT_EQ("k:2:0 s:4:1", s(ranks("f"))); // nobody held rank 4: nothing shifted
    sheet("n", "g", 1, 2);
    sheet("m", "g", 2, 0);
    db->update_sheet("n", "1", QString(), 0);
    EXPECT_EQ("", s(col("sheets", "n", "original_folder")));
    // Rank 2 is held by m this time, so m makes room at 3 and is marked, while n returns to 2
    // still new.
    EXPECT_EQ(true, db->update_sheet("n", "g", 2));
    EXPECT_EQ("n:2:2 m:3:1", s(ranks("g")));
}

TEST_F(SheetsEditTest, StateTransitionsOfLocalChanges)
{
    struct Op
    {
        const char *name;
        std::function<void(wm_DB &, const QString &)> run;
        bool marks; // a change to upload
    };
    const Op ops[] = {
        {"reorder", [](wm_DB &d, const QString &g) { d.update_sheet(g, qint64(9)); }, true},
        {"fav", [](wm_DB &d, const QString &g) { d.update_sheet_fav(g, true); }, true},
        {"pin", [](wm_DB &d, const QString &g) { d.update_sheet_pin(g, true); }, true},
        {"move", [](wm_DB &d, const QString &g) { d.update_sheets({g}, "elsewhere"); }, true},
        {"caret", [](wm_DB &d, const QString &g) { d.update_sheet_pos(g, 3, 1.5); }, false},
        {"used_ai", [](wm_DB &d, const QString &g) { d.update_sheet_used_ai(g); }, false},
    };
    for (const auto &op : ops) {
        for (int before : {0, 1, 2, -3}) {
            // qAbs names the -3 case with a 3, which cannot clash with the states 0, 1 and 2.
            const QString g = QStringLiteral("%1_%2").arg(QLatin1String(op.name)).arg(qAbs(before));
            sheet(g, "f", 0, before, {{"need_sync_content", 1}});
            op.run(*db, g);
            // For an operation that marks, 0 and 1 end as 1, while 2 and -3 stay; the others leave
            // every state alone. Marking a -3 row would lose the deletion.
            const int expected = op.marks && before >= 0 && before != 2 ? 1 : before;
            EXPECT_EQ(std::to_string(expected), s(col("sheets", g, "need_sync"))) << s(g);
            EXPECT_EQ("1", s(col("sheets", g, "need_sync_content"))) << s(g);
        }
    }
    EXPECT_EQ("9", s(col("sheets", "reorder_0", "rank")));
    EXPECT_EQ("1|1", s(col("sheets", "fav_0", "fav") + "|" + col("sheets", "pin_0", "pin")));
    EXPECT_EQ("1", s(col("sheets", "used_ai_0", "used_ai")));
    db->update_sheet_fav("fav_0", false);
    EXPECT_EQ("0", s(col("sheets", "fav_0", "fav")));
}

TEST_F(SheetsEditTest, ScrollPositionRoundsHalvesAwayFromZero)
{
    sheet("s", "f", 0);
    // 12.5 is exact in binary, so the tie rule itself is tested: rounding halves to even would
    // give 12 and -12.
    const std::pair<double, const char *> cases[] = {{12.5, "13"}, {-12.5, "-13"}, {12.4, "12"}, {0.0, "0"}};
    for (const auto &[given, stored] : cases) {
        db->update_sheet_pos("s", 42, given);
        EXPECT_EQ(stored, s(col("sheets", "s", "scroll_pos"))) << given;
    }
    EXPECT_EQ("42", s(col("sheets", "s", "pos")));
}

TEST_F(SheetsEditTest, DeletingPurgingAndSyncMarks)
{
    sheet("new", "f", 0, 2);
    sheet("old", "f", 1, 0, {{"need_sync_content", 1}});
    for (const char *g : {"new", "old"}) {
        insert("sheets_history", {{"guid", QStringLiteral("h_") + g}, {"sheet_guid", g}});
        insert("chat_sheet", {{"sheet_guid", g}});
    }
    // A sheet that was never uploaded goes at once with its history and chat rows. An uploaded one
    // stays as -3 so the deletion can still be sent, and its content mark is cleared. The unknown
    // guid must not stop the others.
    db->mark_delete_sheets({"new", "old", "missing"});
    EXPECT_EQ("<none>", s(col("sheets", "new", "guid")));
    EXPECT_EQ(0, count("sheets_history", "sheet_guid = 'new'"));
    EXPECT_EQ(0, count("chat_sheet", "sheet_guid = 'new'"));
    EXPECT_EQ("-3|0|f", s(col("sheets", "old", "need_sync || '|' || need_sync_content || '|' || folder")));
    EXPECT_EQ(0, wm_Sheet::list_with_records(db->load_sheets_of_group("f", 0, false)).size());

    db->real_delete_sheets({"old"});
    // Counts cannot be negative, so a sum of 0 proves all three tables empty.
    EXPECT_EQ(0, count("sheets") + count("sheets_history") + count("chat_sheet"));

    sheet("r", "f", 0, 1, {{"version", 4}});
    EXPECT_EQ(false, db->reset_sheets({}));
    EXPECT_EQ(true, db->reset_sheets({"r"}));
    EXPECT_EQ("-1|0", s(col("sheets", "r", "version || '|' || need_sync")));
    // A reset never revives a deleted row nor forgets that a sheet is new.
    sheet("gone", "f", 2, -3, {{"version", 4}});
    sheet("fresh", "f", 3, 2, {{"version", 0}});
    db->reset_sheets({"gone", "fresh"});
    EXPECT_EQ("4|-3", s(col("sheets", "gone", "version || '|' || need_sync")));
    EXPECT_EQ("0|2", s(col("sheets", "fresh", "version || '|' || need_sync")));
    db->make_sheets_as_newly_created("r");
    EXPECT_EQ("2", s(col("sheets", "r", "need_sync")));
}

TEST_F(SheetsEditTest, DeletionsApplyAllOrNothing)
{
    sheet("new", "f", 0, 2);
    sheet("old", "f", 1, 0);
    insert("chat_sheet", {{"sheet_guid", "new"}});
    insert("chat_sheet", {{"sheet_guid", "old"}});
    break_writes_to("chat_sheet");
    // "old" comes first, so its -3 may already be written when removing the chat row of "new"
    // fails; it must then return to 0.
    db->mark_delete_sheets({"old", "new"});
    EXPECT_EQ("0", s(col("sheets", "old", "need_sync")));
    db->real_delete_sheets({"old"});
    EXPECT_EQ("0", s(col("sheets", "old", "need_sync")));
    EXPECT_EQ(2, count("sheets"));
}
