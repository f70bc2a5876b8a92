// The publishing accounts: the list's rules over the store (order, uids,
// copies, category lists, the enciphered password column) and the logos.
#include "publish/wm_publishing_accounts.h"

#include "lumra_test.h"
#include "store/wm_db.h"
#include "store/wm_db_core.h"

#include <gtest/gtest.h>

namespace {

// The list is one shared object that outlives a test, while gtest builds a new fixture, and so a
// new lib, for each one. SetUp therefore reloads the list; without that it could still hold the
// accounts of the test before. The member order matters too: lib is built before the list is
// fetched and is destroyed after it.
class Accounts : public ::testing::Test
{
protected:
    lumra_test::TempLibrary lib;
    wm_PublishingAccounts *list = wm_PublishingAccounts::shared_publishing_accounts();
    void SetUp() override { list->reload_now(); }
};

} // namespace

TEST_F(Accounts, AddedAtTheEndWithALowerCaseUidAndAnEncipheredPassword)
{
    // The blanks at both ends of this password are deliberate. It must come back from password()
    // with them, so neither adding nor reading may trim it.
    ASSERT_TRUE(list->add_wp_account("https://a.example", "A", "ann", " pass word ", true));
    ASSERT_TRUE(list->add_wp_account("https://b.example", "B", "bob", "pw2", false));
    // An address of blanks alone counts as empty. The call answers false, and the count of two
    // that follows shows that no half-made account stayed behind.
    EXPECT_FALSE(list->add_wp_account("  ", "No address", "x", "y", false)) << "never an account without an address";
    ASSERT_EQ(2, list->count());
    const wm_PublishingAccountPtr a = list->accounts().at(0);
    EXPECT_EQ("A", a->title());
    EXPECT_EQ("wp", a->account_type());
    EXPECT_EQ(" pass word ", a->password()) << "the password as typed";
    EXPECT_TRUE(a->comment_open());
    EXPECT_EQ(a->uid().toLower(), a->uid());
    EXPECT_FALSE(a->uid().isEmpty());
    EXPECT_EQ("B", list->accounts().at(1)->title());

    // The column is read with plain SQL, past the list, because password() gives the typed text
    // back and so can't show what is stored. The search is for "pass word" without its outer
    // blanks, so a trimmed plain copy would be caught as well.
    const auto rows = wm_DBCore::shared_db()->query_sql("SELECT password FROM publishing_accounts");
    ASSERT_EQ(2, rows.size());
    for (const auto &row : rows) {
        EXPECT_FALSE(row.value(0).contains("pass word"));
        EXPECT_FALSE(row.value(0).contains("pw2"));
    }

    // A copy: changing it changes nothing in the list.
    wm_PublishingAccountPtr copy = list->get_account_by_uid(a->uid());
    ASSERT_TRUE(copy);
    copy->set_title("Changed");
    EXPECT_EQ("A", list->get_account_by_uid(a->uid())->title());
    EXPECT_EQ(nullptr, list->get_account_by_uid("unknown"));

    // The record a was handed out before this edit and isn't touched by it, so a->uid() stays
    // usable as the key here and in the removal below, while a->title() still says "A".
    list->update_wp_account(a->uid(), "https://a2.example", "A2", "ann", "new", false);
    EXPECT_EQ("A2", list->get_account_by_uid(a->uid())->title());
    EXPECT_EQ(a->uid(), list->accounts().at(0)->uid()) << "editing keeps the uid and the place";
    EXPECT_EQ("A", a->title()) << "records handed out earlier keep their values";
    list->remove_account(a->uid());
    EXPECT_EQ(1, list->count());
}

// Follows an account's three lists (categories, chosen categories, tags) from what is written to
// what is read back. The getters answer an optional: a known account with nothing stored gives an
// empty list, an unknown uid gives no value at all, and callers can tell the two apart.
TEST_F(Accounts, CategoryListsAsStored)
{
    ASSERT_TRUE(list->add_wp_account("https://a.example", "A", "ann", "pw", false));
    const QString uid = list->accounts().at(0)->uid();
    EXPECT_TRUE(list->get_categories(uid).value().isEmpty()) << "none stored: an empty list";
    EXPECT_TRUE(list->get_selected_categories(uid).value().isEmpty());
    EXPECT_FALSE(list->get_categories("unknown").has_value());
    EXPECT_FALSE(list->get_selected_categories("unknown").has_value());

    // Empty names at the front add nothing, while one between two names keeps its empty line. So
    // {"", "", "A", "", "B"} becomes "A\n\nB": the first two are dropped and the fourth leaves the
    // gap.
    const struct
    {
        QStringList in;
        QString stored;
    } cases[] = {
        {{}, ""},
        {{"One"}, "One"},
        {{"", "", "A", "", "B"}, "A\n\nB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.stored, wm_PublishingAccounts::join_names(c.in));

    // The site's tree by id: "2024" twice, under two parents.
    const auto site = wm_WordPressCategories::from_site(
        {{"3", "0", "Travel"}, {"9", "3", "2024"}, {"4", "0", "Recipes"}, {"12", "4", "2024"}});
    list->update_categories(uid, site);
    const wm_WordPressCategories read = list->get_categories(uid).value();
    ASSERT_EQ(4, read.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(site.at(i).id, read.at(i).id);
        EXPECT_EQ(site.at(i).parent, read.at(i).parent);
        EXPECT_EQ(site.at(i).name, read.at(i).name);
        // The depth isn't among the id, parent and name given to from_site; it is worked out from
        // the parents. Comparing it after the round trip shows that the tree, and not just its
        // names, comes back from the store.
        EXPECT_EQ(site.at(i).depth, read.at(i).depth);
    }
    // The choice carries id "12" and no parent, which is enough to find it. Its row is 3, the last
    // of Travel, 2024, Recipes, 2024; a match by name would have stopped at row 1, the 2024 with
    // id "9".
    list->update_selected_categories(uid, {{"12", "", "2024"}});
    const auto chosen = list->get_selected_categories(uid).value();
    ASSERT_EQ(1, chosen.size());
    EXPECT_EQ("12", chosen.at(0).id) << "the second 2024, not the first";
    EXPECT_EQ((QList<qsizetype>{3}), read.rows_of(chosen));
    // The empty piece at the end must survive, so two tags come back and not one.
    list->update_tags(uid, {"t", ""});
    EXPECT_EQ(QStringList({"t", ""}), list->get_tags(uid).value()) << "tags keep every piece";
}

// Accounts stored before categories were kept by id hold bare names, one a
// line, in both columns: they still read, and a name chosen then ticks that
// category (the first of its name) in the site's list with ids.
TEST_F(Accounts, CategoriesChosenByNameBeforeIdsWereKeptStillTick)
{
    ASSERT_TRUE(list->add_wp_account("https://a.example", "A", "ann", "pw", false));
    const QString uid = list->accounts().at(0)->uid();
    auto db = wm_DB::shared_db();
    // Both columns are written straight to the store, past the list, because update_categories
    // takes categories with ids and these are to have none. The reload then makes the list take up
    // what was planted.
    db->update_publishing_account_categories(uid, "Notes\nTravel\nFood & Drink");
    db->update_publishing_account_selected_categories(uid, "Travel\nFood & Drink");
    list->reload_now();
    const wm_WordPressCategories stored = list->get_categories(uid).value();
    ASSERT_EQ(3, stored.size());
    EXPECT_EQ("Food & Drink", stored.at(2).name);
    EXPECT_EQ("", stored.at(2).id);
    const auto chosen = list->get_selected_categories(uid).value();
    // The stored list is Notes, Travel, Food & Drink, so the two chosen names fall on rows 1 and
    // 2. With no ids on either side, the name is all there is to match by.
    EXPECT_EQ((QList<qsizetype>{1, 2}), stored.rows_of(chosen)) << "ticked on the list as it was stored";
    const auto site = wm_WordPressCategories::from_site(
        {{"1", "0", "Notes"}, {"2", "0", "Travel"}, {"5", "0", "Food & Drink"}, {"7", "2", "Travel"}});
    // The Travel with id "7" comes last in the input but is a child of "2", so it is placed right
    // under its parent: Notes, Travel, Travel, Food & Drink. That moves Food & Drink to row 3, and
    // the name Travel ticks row 1 only, not its namesake on row 2.
    EXPECT_EQ((QList<qsizetype>{1, 3}), site.rows_of(chosen)) << "and on the site's, the first of each name";
}

// The name grows by suffixes in a fixed order: the first flag adds "_s", the second "_w", and both
// together give "_s_w". An account type that isn't known gives an empty name whatever the flags
// are.
TEST(AccountLogos, FollowTheTheme)
{
    EXPECT_EQ("wordpress", wm_PublishingAccounts::blog_logo_name("wp", false, false));
    EXPECT_EQ("wordpress_w", wm_PublishingAccounts::blog_logo_name("wp", false, true));
    EXPECT_EQ("wordpress_s", wm_PublishingAccounts::blog_logo_name("wp", true, false));
    EXPECT_EQ("wordpress_s_w", wm_PublishingAccounts::blog_logo_name("wp", true, true));
    EXPECT_EQ("", wm_PublishingAccounts::blog_logo_name("other", true, true));
    EXPECT_FALSE(wm_PublishingAccounts::get_blog_logo("wp").isNull());
}

// A library from before accounts kept the site's home apart and before the
// published posts were remembered: it opens, its account still calls (and
// links to) the address it has, and what the sheets became is kept from now
// on, per sheets and account, until the account goes.
TEST_F(Accounts, ALibraryFromBeforeOpensAndRemembersPostsFromNowOn)
{
    // The home address in the last argument goes into the table as it is today. The copy made
    // below leaves its column out, so it is lost, which the empty home_url() later confirms.
    ASSERT_TRUE(list->add_wp_account("https://old.example", "Old", "ann", "pw", false, "https://ignored.example"));
    // The table as it was (the store's SQLite cannot drop a column).
    for (const char *sql : {"CREATE TABLE old_accounts AS SELECT id, account_type, url, title, username, password, "
                            "categories, selected_categories, rank, comment_open, tags, uid FROM publishing_accounts",
                            "DROP TABLE publishing_accounts", "ALTER TABLE old_accounts RENAME TO publishing_accounts"})
        wm_DBCore::shared_db()->execute_sql(sql);
    wm_DBCore::shared_db()->execute_sql("DROP TABLE published_posts");
    // The copied table names twelve columns. Counting them proves that the old shape is really in
    // place; otherwise the test could pass without the store having had anything to add.
    ASSERT_EQ(12, wm_DBCore::shared_db()->query_sql("PRAGMA table_info(publishing_accounts)").size());
    // Despite its name this keeps the rows already there: it brings the existing tables up to date
    // and creates the dropped one, and the account is still found after the reload.
    wm_DB::recreate_db();
    list->reload_now();
    ASSERT_EQ(1, list->count());
    const wm_PublishingAccountPtr old = list->accounts().at(0);
    EXPECT_EQ("https://old.example", old->url());
    EXPECT_EQ("", old->home_url());
    EXPECT_EQ("https://old.example", old->link_base()) << "posts link to the address it has";

    auto db = wm_DBPublishingAccounts::shared_db();
    // Posts are kept under two keys together, the sheets as one text and the account's uid.
    // Nothing has been saved for this pair yet, so no value comes back.
    EXPECT_FALSE(db->load_published_post("g1,g2", old->uid()));
    ASSERT_TRUE(db->save_published_post("g1,g2", old->uid(), {"17", "https://old.example/?p=17", 1700000000, false,
                                                              "d1\t5\thttps://old.example/a.jpg"}));
    // The same pair is saved a second time, which replaces the first row as a whole: id, time and
    // draft mark all come from this call.
    ASSERT_TRUE(db->save_published_post("g1,g2", old->uid(), {"18", "https://old.example/?p=18", 1700000100, true, ""}));
    const auto post = db->load_published_post("g1,g2", old->uid());
    ASSERT_TRUE(post);
    EXPECT_EQ("18", post->post_id) << "the last one wins";
    EXPECT_TRUE(post->draft);
    EXPECT_EQ(1700000100, post->time);
    // The sheets' text is compared whole. "g1" is part of "g1,g2" but names another set of sheets,
    // so it finds nothing.
    EXPECT_FALSE(db->load_published_post("g1", old->uid())) << "other sheets";
    EXPECT_FALSE(db->load_published_post("g1,g2", "another")) << "another account";

    list->update_wp_account(old->uid(), "https://new.example/wp", "Old", "ann", "pw", false, "https://new.example");
    EXPECT_EQ("https://new.example", list->accounts().at(0)->link_base());
    list->remove_account(old->uid());
    EXPECT_FALSE(db->load_published_post("g1,g2", old->uid())) << "forgotten with its account";
}

// The posts a library remembered before it kept the site's time of change
// and the sends whose answer never came: they open as they were (an Update
// then compares with when they were sent), and the new fields are kept from
// now on, also in a row that holds no post yet (a try given up).
TEST_F(Accounts, APostRememberedBeforeKeepsItsRowAndGainsTheSitesTime)
{
    ASSERT_TRUE(list->add_wp_account("https://a.example", "A", "ann", "pw", false));
    const QString uid = list->accounts().at(0)->uid();
    // Rebuilds the posts' table without the columns for the site's time and the pending send. The
    // account's own table stays as it is, so the list needs no reload in this test.
    for (const char *sql : {"DROP TABLE published_posts",
                            "CREATE TABLE published_posts (id INTEGER PRIMARY KEY ASC, sheets, account_uid, post_id, "
                            "link, time INTEGER, draft BOOLEAN, uploads, UNIQUE (sheets, account_uid))"})
        wm_DBCore::shared_db()->execute_sql(sql);
    // The row goes in with plain SQL because save_published_post writes the newer fields too,
    // which this table doesn't have yet.
    wm_DBCore::shared_db()->query_sql("INSERT INTO published_posts(sheets, account_uid, post_id, link, time, draft, "
                                      "uploads) values('g1', ?, '17', 'https://a.example/?p=17', 1700000000, 0, '')",
                                      {uid});
    wm_DB::recreate_db();
    auto db = wm_DBPublishingAccounts::shared_db();
    const auto old = db->load_published_post("g1", uid);
    ASSERT_TRUE(old);
    EXPECT_EQ("17", old->post_id);
    EXPECT_EQ(1700000000, old->time);
    EXPECT_EQ("", old->modified);
    EXPECT_EQ(0, old->pending_time);

    // The cases run in order on one and the same key, so each also shows that a save clears what
    // the one before left: the second must read back an empty time of change although the first
    // had stored one. A row is worth keeping for a post, a pending send or uploaded pictures, any
    // one of them.
    const struct
    {
        const char *what;
        wm_PublishedPost post;
        bool kept;
    } rows[] = {
        {"a post with the site's time",
         {"17", "https://a.example/?p=17", 1700000100, false, "", "20240501T10:00:00", 0, ""},
         true},
        {"a send whose answer never came, no post yet", {"", "", 0, false, "", "", 1700000200, "Harbour notes"}, true},
        {"only pictures left by a try given up", {"", "", 0, false, "d1\t5\thttps://a.example/a.jpg", "", 0, ""}, true},
        {"nothing", {}, false},
    };
    for (const auto &r : rows) {
        // Saving succeeds even for the empty post. It is the load afterwards that tells the
        // difference: the row kept by the case before no longer comes back.
        ASSERT_TRUE(db->save_published_post("g1", uid, r.post)) << r.what;
        const auto back = db->load_published_post("g1", uid);
        ASSERT_EQ(r.kept, back.has_value()) << r.what;
        if (!back)
            continue;
        EXPECT_EQ(r.post.post_id, back->post_id) << r.what;
        EXPECT_EQ(r.post.modified, back->modified) << r.what;
        EXPECT_EQ(r.post.pending_time, back->pending_time) << r.what;
        EXPECT_EQ(r.post.pending_title, back->pending_title) << r.what;
        EXPECT_EQ(r.post.uploads, back->uploads) << r.what;
    }
}
