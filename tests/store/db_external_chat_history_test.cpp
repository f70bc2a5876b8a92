/*
 * Exercises the external folder table, the chat stored per sheet and the version history of
 * sheets. The tests write through the store's calls and read back with plain SQL or with a loading
 * call, after making a TempLibrary to work on. folder_rows shows what the folder table holds,
 * loaded_folders the objects built from it; both flatten a row into one line of text, so a whole
 * table compares in one assertion. The last test needs no library, because it hands texts and a
 * time gap straight to the rule that decides whether a version is kept.
 */
#include "library/wm_external_folder.h"
#include "lumra_test.h"
#include "store/wm_db_chats.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_db_history.h"
#include "store/wm_sheet_history.h"
#include "store/wm_string_utils.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

std::shared_ptr<wm_DBExternalFolders> db()
{
    return wm_DBExternalFolders::shared_db();
}

QStringList folder_rows()
{
    QStringList out;
    for (const auto &row : db()->query_sql("SELECT folder_key, rank, sort_type, selected, expanded, bookmark, sel_file "
                                           "FROM external_folders ORDER BY folder_key"))
        out << row.join('|');
    return out;
}

// A line reads key, root or sub, bookmark, current sheet. The last two may be empty, which leaves
// two spaces at the end of "/A/b/ root  ".
QStringList loaded_folders()
{
    QStringList out;
    for (const auto &f : wm_ExternalFolder::list_with_records(db()->load_external_folders())) {
        // Made on the calling thread: the store's queue has no event loop.
        EXPECT_EQ(f->thread(), QThread::currentThread());
        out << f->key() + (f->root() ? " root " : " sub ") + QString::fromLatin1(f->bookmark_data()) + " " +
                   f->cur_sheet_guid();
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- external folders

TEST(DbExternalFolders, AddingAndRanks)
{
    TempLibrary lib;
    // The returned key ends in one slash whether or not the path did. The calls that look a folder
    // up below are given this form.
    EXPECT_EQ(db()->new_external_folder("/Users/a/Notes", true, true, true, "bm1"), "/Users/a/Notes/");
    EXPECT_EQ(db()->new_external_folder("/Users/b/", false, false, true, {}), "/Users/b/");
    EXPECT_EQ(db()->new_external_folder("/Users/a/Notes/sub", false, false, false, {}), "/Users/a/Notes/sub/");
    db()->update_external_folder_sort_type("/Users/a/Notes/", 2);
    // Added again: only the flags and the bookmark change.
    db()->new_external_folder("/Users/a/Notes/", false, true, true, {});
    // Roots are ranked in the order they were added, 1 and 2, and a folder that is no root gets 0.
    // Adding the first one again kept rank 1 and sort type 2, but cleared selected and emptied the
    // bookmark.
    EXPECT_EQ(folder_rows(), QStringList({"/Users/a/Notes/|1|2|0|1||", "/Users/a/Notes/sub/|0|0|0|0||",
                                          "/Users/b/|2|0|0|0||"}));
    EXPECT_EQ(db()->get_external_folder_sort_type("/Users/a/Notes/"), 2);
    EXPECT_EQ(db()->get_external_folder_sort_type("/nowhere/"), 0);
}

TEST(DbExternalFolders, RootsSubFoldersAndRemoval)
{
    TempLibrary lib;
    db()->select_first_root_external_folder(); // empty table: nothing happens
    db()->new_external_folder("/c", false, false, true, "bc");
    db()->new_external_folder("/a", false, false, true, "ba");
    db()->new_external_folder("/a/b", false, false, false, {});
    // Neither case nor LIKE wildcards make folders nested.
    db()->new_external_folder("/A/b", false, false, true, {});
    // As a LIKE pattern "/x_y/%" would match "/xzy/in/", since _ stands for any one character;
    // LIKE also ignores the case of ASCII letters.
    db()->new_external_folder("/x_y", false, false, true, {});
    db()->new_external_folder("/xzy/in", false, false, true, {});
    db()->update_external_folder_cur_sheet("/a/b/", "ext:/a/b/n.lumra");

    EXPECT_EQ(db()->load_external_root_folders(), QStringList({"/c/", "/a/", "/A/b/", "/x_y/", "/xzy/in/"}));
    // The sub folder /a/b/ was added without a bookmark and comes back with "ba", the bookmark of
    // the root that contains it.
    EXPECT_EQ(loaded_folders(), QStringList({"/c/ root bc ", "/a/ root ba ", "/a/b/ sub ba ext:/a/b/n.lumra",
                                             "/A/b/ root  ", "/x_y/ root  ", "/xzy/in/ root  "}));

    db()->select_first_root_external_folder();
    EXPECT_EQ(db()->query_sql("SELECT folder_key FROM external_folders WHERE selected = 1"), wm_Rows({{"/c/"}}));

    // Shares the letters "/a" with the folder removed next but not the prefix "/a/", so it has to
    // survive that removal.
    db()->new_external_folder("/ab", false, false, true, {});
    EXPECT_TRUE(db()->remove_external_folder("/a/"));
    EXPECT_TRUE(db()->remove_external_folder("/x_y/"));
    EXPECT_TRUE(db()->remove_external_folder(""));
    EXPECT_EQ(db()->load_external_root_folders(), QStringList({"/c/", "/A/b/", "/xzy/in/", "/ab/"}));
}

TEST(DbExternalFolders, InfoAndSetters)
{
    TempLibrary lib;
    QString cur = "unchanged";
    qint64 sort = 7;
    // An unknown key returns false and leaves both outputs as they were, so a caller's defaults
    // stay in force.
    EXPECT_FALSE(db()->get_external_folder_info("/none/", &cur, &sort));
    EXPECT_EQ(cur, "unchanged");
    EXPECT_EQ(sort, 7);
    db()->new_external_folder("/f", false, false, false, {});
    EXPECT_TRUE(db()->get_external_folder_info("/f/", &cur, nullptr));
    EXPECT_EQ(cur, "");
    db()->update_external_folder_cur_sheet("/f/", "ext:/f/a.md");
    db()->update_external_folder_sort_type("/f/", 3);
    db()->update_external_folder_expanded("/f/", true);
    db()->update_external_folder_selected("/f/", true);
    EXPECT_TRUE(db()->get_external_folder_info("/f/", &cur, &sort));
    EXPECT_EQ(cur, "ext:/f/a.md");
    EXPECT_EQ(sort, 3);
    EXPECT_EQ(folder_rows(), QStringList({"/f/|0|3|1|1||ext:/f/a.md"}));
    db()->clear_external_folders();
    EXPECT_EQ(folder_rows(), QStringList());
}

TEST(DbExternalFolders, MovingAFolderTree)
{
    TempLibrary lib;
    // after holds "key|sel_file" as expected once /a/ has become /x/y/. A sheet path is rewritten
    // when it is "ext:" followed by a path inside the moved folder; the one of /a/d/ lacks that
    // prefix and stays.
    struct Row
    {
        const char *key;
        const char *sel_file;
        const char *after;
    } rows[] = {
        {"/a/", "", "/x/y/|"},
        {"/a/b/", "ext:/a/b/n.lumra", "/x/y/b/|ext:/x/y/b/n.lumra"},
        {"/a/c/", "ext:/elsewhere/n.lumra", "/x/y/c/|ext:/elsewhere/n.lumra"}, // not inside: left alone
        {"/a/d/", "/a/d/plain", "/x/y/d/|/a/d/plain"},
        {"/A/", "ext:/a/z.md", "/A/|ext:/a/z.md"}, // another folder on a case-sensitive disk
        {"/ab/", "ext:/ab/q.md", "/ab/|ext:/ab/q.md"},
    };
    for (const auto &r : rows) {
        // Two slashes mean a top folder: "/a/" is added as a root, "/a/b/" with its three is not.
        db()->new_external_folder(r.key, false, false, QString(r.key).count('/') == 2, {});
        db()->update_external_folder_cur_sheet(r.key, r.sel_file);
    }
    EXPECT_EQ(db()->update_external_folder_path("/a/", "/x/y"), "/x/y/");
    QStringList expected;
    for (const auto &r : rows)
        expected << r.after;
    expected.sort();
    QStringList actual;
    for (const auto &row : db()->query_sql("SELECT folder_key, sel_file FROM external_folders"))
        actual << row.join('|');
    actual.sort();
    EXPECT_EQ(actual, expected);

    // A move onto an existing folder is refused as a whole.
    EXPECT_EQ(db()->update_external_folder_path("/x/y/", "/ab"), "/ab/");
    // The refused move still returned "/ab/", so the result does not tell whether it happened. The
    // rows do: /x/y/ and its three sub folders are all there.
    EXPECT_EQ(db()->query_sql("SELECT count(*) FROM external_folders WHERE folder_key LIKE '/x/y/%'"),
              wm_Rows({{"4"}}));
}

// ---------------------------------------------------------------- chat

TEST(DbChat, TranscriptAndWaitingKey)
{
    TempLibrary lib;
    EXPECT_EQ(wm_DBChats::shared_db()->get_chats_of_sheet("s"), std::nullopt);
    // Goes from an AI key to the guid of the sheet waiting for it, and gives an empty text when no
    // sheet holds that key.
    EXPECT_EQ(wm_DBChats::shared_db()->aikey_for_sheet("k1"), "");

    wm_DBChats::shared_db()->save_aichat_ai_key_for_sheet("s", "k1");
    wm_DBChats::shared_db()->save_aichat_of_sheet("s", {QVariantMap{{"role", "user"}, {"content", "hi"}}});
    auto chat = wm_DBChats::shared_db()->get_chats_of_sheet("s");
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(chat->value("ai_key").toString(), "k1");
    EXPECT_EQ(wm_StringUtils::array_from_json_str(chat->value("msg").toString()),
              std::optional<QVariantList>(QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}));
    EXPECT_EQ(wm_DBChats::shared_db()->aikey_for_sheet("k1"), "s");
    EXPECT_EQ(db()->query_sql("SELECT count(*) FROM chat_sheet"), wm_Rows({{"1"}}));

    wm_DBChats::shared_db()->clear_aichat_aikey("k1");
    EXPECT_EQ(wm_DBChats::shared_db()->aikey_for_sheet("k1"), "");
    wm_DBChats::shared_db()->save_aichat_ai_key_for_sheet("s", "k2");
    wm_DBChats::shared_db()->clear_chat("s");
    // Clearing one sheet's chat empties both fields but keeps its row, marked with need_sync 1.
    // Clearing without a guid removes the row, and the lookup is back to nullopt.
    EXPECT_EQ(wm_DBChats::shared_db()->get_chats_of_sheet("s"),
              std::optional<QVariantMap>(QVariantMap{{"msg", ""}, {"ai_key", ""}}));
    EXPECT_EQ(db()->query_sql("SELECT need_sync FROM chat_sheet"), wm_Rows({{"1"}}));
    wm_DBChats::shared_db()->clear_chat();
    EXPECT_EQ(wm_DBChats::shared_db()->get_chats_of_sheet("s"), std::nullopt);
}

// ---------------------------------------------------------------- history

TEST(DbHistory, VersionListNewestFirstWithCurrent)
{
    TempLibrary lib;
    db()->query_sql("INSERT INTO sheets (guid, content, update_time, need_sync) VALUES ('s', 'one two three', 5000, 0)");
    EXPECT_TRUE(wm_DBHistory::shared_db()->get_sheet_history("s", true).isEmpty());

    db()->query_sql("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time) VALUES "
                    "('h1', 's', 'old', 1, 1000), ('h2', 's', 'newer text', 2, 3000), ('o', 'other', 'x', 1, 9)");
    auto list = wm_DBHistory::shared_db()->get_sheet_history("s", true);
    ASSERT_EQ(list.size(), 3);
    QStringList seen;
    for (const auto &h : list)
        seen << QStringList{h->guid(), h->sheet_guid(), h->content(), QString::number(h->word_count()),
                            QString::number(h->update_time().toMSecsSinceEpoch()), h->can_be_restored() ? "1" : "0"}
                    .join('|');
    // The sheet itself leads the list under its own guid, with its three words counted from the
    // text, and cannot be restored. The row of the sheet "other" is left out. Without any history
    // row even the current text is not listed, as checked above.
    EXPECT_EQ(seen, QStringList({"s|s|one two three|3|5000|0", "h2|s|newer text|2|3000|1", "h1|s|old|1|1000|1"}));
    EXPECT_EQ(wm_DBHistory::shared_db()->get_sheet_history("s", false).size(), 2);
}

TEST(DbHistory, SaveRule)
{
    // Distances are built from runs of letters that the other texts lack.
    const QString H(200, 'a');
    // Replaces the letters from from up to, not including, to. The length stays the same, so the
    // distance to base is the number of letters replaced.
    auto with = [&](const QString &base, int from, int to, QChar c) {
        QString s = base;
        for (int i = from; i < to; ++i)
            s[i] = c;
        return s;
    };
    const QString P = with(H, 0, 60, 'x'); // D(P, H) = 60
    // prev is the text being replaced, hist the newest kept version and gap the seconds between
    // versions, going by the case names. A prev equal or close to hist (9 letters) saves nothing,
    // however long the gap. Otherwise a longer gap lets a smaller distance from hist suffice: at
    // 30 s 101 is enough and 100 is not, at 700 s 95 is, at 12000 s 31 is. A jump of 31 in length,
    // or 51 letters edited, saves even at gap 0.
    struct Case
    {
        const char *name;
        QString prev, cur, hist;
        qint64 gap;
        bool save;
    } cases[] = {
        {"replaced is newest", H, H + QString(40, 'z'), H, 99999, false},
        {"length jump", P, P + QString(31, 'z'), H, 0, true},
        {"large edit", P, with(P, 60, 111, 'y'), H, 0, true},
        {"too soon", P, with(P, 60, 65, 'y'), H, 20, false},
        {"700 s, 95 from newest", P, with(P, 60, 95, 'y'), H, 700, true},
        {"700 s, 85 from newest", P, with(P, 60, 85, 'y'), H, 700, false},
        {"4000 s, 55 from newest", with(H, 0, 15, 'x'), with(H, 0, 55, 'x'), H, 4000, true},
        {"12000 s, 31 from newest", with(H, 0, 15, 'x'), with(H, 0, 31, 'x'), H, 12000, true},
        {"replaced close to newest", with(H, 0, 9, 'x'), with(with(H, 0, 9, 'x'), 9, 49, 'y'), H, 20000, false},
        {"30 s, 101 from newest", P, with(P, 60, 101, 'y'), H, 30, true},
        {"30 s, 100 from newest", P, with(P, 60, 100, 'y'), H, 30, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_DBHistory::should_save_history(c.prev, c.cur, c.hist, c.gap), c.save) << c.name;
}
