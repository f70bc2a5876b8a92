// Publishing against sites set up as real ones are: a site that turned
// XML-RPC off, a site whose WordPress lives in a folder of its own, a
// category deleted on the site while an author publishes with it, a post
// published again, a title with quotes and markup, a pasted picture. Runs
// against the stand-in's blog, or against a real WordPress when
// scripts/test-wordpress names one; what the site stored is read back over
// XML-RPC (wp.getPost, wp.getMediaLibrary), as the site tells it.
#include "publish/wm_export_wordpress.h"
#include "publish/wm_wordpress_api_caller.h"

#include "format/wm_markdown_utils.h"
#include "library/wm_attachments.h"

#include "blog_site.h"
#include "lumra_test.h"

#include <QDateTime>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using Caller = wm_WordPressAPICaller;

// The texts of every member called name in an answer, XML entities read.
QStringList members(const QByteArray &reply, const QString &name)
{
    const QRegularExpression re(QStringLiteral("<name>%1</name>\\s*<value>\\s*(?:<(?:string|int)>)?([^<]*)<")
                                    .arg(QRegularExpression::escape(name)));
    QStringList out;
    for (auto it = re.globalMatch(QString::fromUtf8(reply)); it.hasNext();)
        out << QTextDocumentFragment::fromHtml(it.next().captured(1)).toPlainText();
    return out;
}



// Runs a writer to its report; its success.
bool run(wm_ExportWordPress &writer, const QString &markdown)
{
    WriterFinished finished;
    writer.set_action_delegate(&finished);
    std::thread walk([&] { writer.export_content(markdown, QString(), false); });
    const bool came = finished.wait();
    walk.join();
    EXPECT_TRUE(came) << "the writer never reported";
    return finished.succ;
}

class WordPressSites : public BlogTest
{
  protected:
    static QByteArray get_post(const QString &site, const QString &id)
    {
        return BlogSite::call(site, BlogSite::admin_request("wp.getPost", {"#" + id}));
    }
    static QStringList media(const QString &site)
    {
        return members(BlogSite::call(site, BlogSite::admin_request("wp.getMediaLibrary")),
                       "attachment_id");
    }
    // A picture in the library, as one pasted into a sheet is (named by its key).
    QString pasted_picture(QTemporaryDir &dir)
    {
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("%1.jpg").arg("0f8e3b6a-2c1d-4e5f-9a7b-123456789abc"));
        EXPECT_TRUE(red.save(path, "JPG"));
        const QString key =
            wm_Attachments::shared_attachments()->add_image(path, nullptr, true, nullptr, nullptr, nullptr);
        EXPECT_FALSE(key.isEmpty());
        return QStringLiteral("![img:%1?%2?8x8?small]").arg(key, QFileInfo(path).fileName());
    }
};

} // namespace

// The site's own reason reaches the user: a site that turned XML-RPC off
// answers 405 with a fault (only "HTTP status 405" was shown), and the home
// of a site whose WordPress lives elsewhere has no service at all (404).
TEST_F(WordPressSites, ASiteThatTurnedXmlRpcOffOrHasNoneThereSaysSo)
{
    const struct
    {
        QString site;
        QString error;
    } cases[] = {
        {BlogSite::off_site(), "XML-RPC services are disabled on this site."},
        {BlogSite::folder_home(), "No XML-RPC service answers at this address."},
        {BlogSite::site(), ""},
    };
    for (const auto &c : cases) {
        bool succ = false, answered = false;
        QString error;
        wait_for([&](auto done) {
            Caller::shared_caller()->auth_user(c.site, BlogSite::admin(), BlogSite::admin_password(),
                                               [&, done](bool s, const QString &e, const QString &, const QString &,
                                                         bool, bool a) {
                                                   succ = s;
                                                   error = e;
                                                   answered = a;
                                                   done();
                                               });
        });
        EXPECT_EQ(c.error.isEmpty(), succ) << c.site.toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(c.error.isEmpty() ? error.isEmpty() : error.startsWith(c.error))
            << c.site.toStdString() << ": " << error.toStdString();
    }
    // A wrong password comes back as the site's fault (WordPress sends it with status 403).
    QString error;
    bool answered = false;
    wait_for([&](auto done) {
        Caller::shared_caller()->auth_user(BlogSite::site(), BlogSite::admin(), "wrong",
                                           [&, done](bool, const QString &e, const QString &, const QString &, bool,
                                                     bool a) {
                                               error = e;
                                               answered = a;
                                               done();
                                           });
    });
    EXPECT_EQ("Incorrect username or password.", error);
    EXPECT_TRUE(answered) << "the site did answer about the account";
}

// With WordPress in a folder of its own the account is checked at the typed
// folder, and every later call has to go there too (they went to the home
// and got 404); the post's link is on the home.
TEST_F(WordPressSites, WordPressInAFolderOfItsOwnIsCalledWhereItAnswered)
{
    lumra_test::TempLibrary lib;
    QString home;
    bool succ = false;
    wait_for([&](auto done) {
        Caller::shared_caller()->auth_user(BlogSite::folder_site(), BlogSite::author(), BlogSite::author_password(),
                                           [&, done](bool s, const QString &, const QString &, const QString &h, bool,
                                                     bool) {
                                               succ = s;
                                               home = h;
                                               done();
                                           });
    });
    ASSERT_TRUE(succ);
    EXPECT_EQ(BlogSite::folder_home(), home);
    const QString calls = Caller::site_address(BlogSite::folder_site());
    EXPECT_EQ(BlogSite::folder_site(), calls);

    QStringList categories;
    QString travel;
    wait_for([&](auto done) {
        Caller::shared_caller()->get_categories(calls, BlogSite::author(), BlogSite::author_password(),
                                                [&, done](bool s, const QString &, const wm_WordPressCategories &c) {
                                                    succ = s;
                                                    for (const auto &category : c.items()) {
                                                        categories << category.name;
                                                        if (category.name == "Travel" && travel.isEmpty())
                                                            travel = category.id;
                                                    }
                                                    done();
                                                });
    });
    EXPECT_TRUE(succ);
    EXPECT_TRUE(categories.contains("Food & Drink")) << categories.join(", ").toStdString();
    ASSERT_FALSE(travel.isEmpty());

    wm_ExportWordPress writer(calls, BlogSite::author(), BlogSite::author_password(), "Folder post", {travel}, {},
                              false, false);
    writer.set_link_base(home);
    ASSERT_TRUE(run(writer, "Folder post\nA walk in the woods.\n")) << writer.error().toStdString();
    EXPECT_EQ(home + "/?p=" + writer.post_id(), writer.post_url());
    const QByteArray stored = get_post(calls, writer.post_id());
    EXPECT_EQ(QStringList{"Folder post"}, members(stored, "post_title"));
}

// The title went through an HTML escape before the XML writer escaped it
// again: the site stored "Writer&#x27;s Test &amp; &lt;Post&gt;".
TEST_F(WordPressSites, TheTitleIsStoredAsTyped)
{
    lumra_test::TempLibrary lib;
    const QString title = "Writer's Test & <Post> \"quoted\"";
    wm_ExportWordPress writer(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), title, {}, {}, false,
                              true);
    ASSERT_TRUE(run(writer, "# " + title + "\nBody text.\n")) << writer.error().toStdString();
    const QByteArray stored = get_post(BlogSite::site(), writer.post_id());
    EXPECT_EQ(QStringList{title}, members(stored, "post_title")) << stored.toStdString();
    EXPECT_FALSE(members(stored, "post_content").value(0).contains("Writer")) << "the title paragraph is left out";
}

// An author publishes with a category deleted on the site: the site refuses
// the post, and the picture uploaded for it is taken off the site again (each
// retry left another copy in the media library).
TEST_F(WordPressSites, APostTheSiteRefusesTakesItsPicturesBackOff)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    const QStringList before = media(BlogSite::site());
    const QString doomed = BlogSite::add_category(
        BlogSite::site(), QStringLiteral("Deleted %1").arg(QDateTime::currentMSecsSinceEpoch()));
    ASSERT_FALSE(doomed.isEmpty());
    const QByteArray deleted =
        BlogSite::call(BlogSite::site(), BlogSite::admin_request("wp.deleteTerm", {"category", "#" + doomed}));
    ASSERT_TRUE(deleted.contains("<boolean>1</boolean>")) << deleted.toStdString();
    wm_ExportWordPress writer(BlogSite::site(), BlogSite::author(), BlogSite::author_password(), "Refused", {doomed},
                              {}, false, false);
    EXPECT_FALSE(run(writer, "Refused\n" + picture + "\n"));
    EXPECT_EQ("", writer.post_url());
    EXPECT_TRUE(writer.error().contains("Invalid term ID.")) << writer.error().toStdString();
    EXPECT_EQ(3, writer.requests_sent()) << "upload, post, removal";
    EXPECT_EQ(before, media(BlogSite::site())) << "no picture left behind";
}

// Publishing the same sheet again changes its post: same number, new text,
// the picture not sent again; a pasted picture goes up named after the post
// and its place, announced as image/jpeg.
TEST_F(WordPressSites, AnUpdateChangesThePostAndReusesItsPictures)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    const QString travel = BlogSite::category_id(BlogSite::site(), "Travel");
    ASSERT_FALSE(travel.isEmpty());
    wm_ExportWordPress first(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Harbour & Boats",
                             {travel}, {}, false, false);
    ASSERT_TRUE(run(first, "Harbour & Boats\n" + picture + "\nBoats at dawn.\n")) << first.error().toStdString();
    EXPECT_EQ(3, first.requests_sent()) << "the picture, the post, its time of change";
    const QString id = first.post_id();
    const QStringList library = media(BlogSite::site());
    const QByteArray listing =
        BlogSite::call(BlogSite::site(), BlogSite::admin_request("wp.getMediaLibrary"));
    const QString link = members(listing, "link").last();
    EXPECT_TRUE(link.endsWith("/harbour-boats-1.jpg")) << link.toStdString();
    EXPECT_EQ("image/jpeg", members(listing, "type").last());

    wm_ExportWordPress again(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Harbour & Boats",
                             {travel}, {}, false, false);
    again.set_post_id(id);
    again.set_uploads(first.uploads());
    ASSERT_TRUE(run(again, "Harbour & Boats\n" + picture + "\nBoats at dusk.\n")) << again.error().toStdString();
    EXPECT_EQ(3, again.requests_sent()) << "the look for the picture (on the site already), the change, its time";
    EXPECT_EQ(id, again.post_id());
    EXPECT_EQ(first.post_url(), again.post_url());
    EXPECT_EQ(library, media(BlogSite::site())) << "no second copy";
    const QString content = members(get_post(BlogSite::site(), id), "post_content").value(0);
    EXPECT_TRUE(content.contains("Boats at dusk.")) << content.toStdString();
    EXPECT_TRUE(content.contains(link)) << content.toStdString();
}

// The site reads the post as the blocks it is written in: a block theme
// loads the styles of exactly the blocks it finds (the table drew without
// borders, the quote as a paragraph), the paragraph filter stays off (it
// breaks lines of content without blocks), every picture has its alt and
// the notes' arrow stays text.
TEST_F(WordPressSites, APostIsReadAsTheBlocksItIsWrittenIn)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    const QString sheet = "Blocks\n## Tools\n" + tool_table_flag() + "\nA note" +
                          wm_MarkdownUtils::footnote_flag_with_text("The note.") +
                          "\n> Quoted.\n`` int a = 1;\n`` int b = 2;\n- item\n\t- nested\n- next\n" + picture + "\n";
    wm_ExportWordPress writer(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Blocks", {}, {},
                              false, false);
    ASSERT_TRUE(run(writer, sheet)) << writer.error().toStdString();
    const QString shown = BlogSite::page("/?p=" + writer.post_id());
    if (BlogSite::real()) {
        for (const char *block : {"list", "table", "quote", "code"})
            EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("id='wp-block-%1(-inline)?-css'").arg(block))))
                << block << " styles loaded";
    }
    EXPECT_FALSE(shown.contains("<!-- wp:")) << "the block comments are read, not shown";
    EXPECT_TRUE(shown.contains(QRegularExpression("<li>item\\s*<ul class=\"wp-block-list\">\\s*<li>nested</li>")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("<code>int a = 1;\nint b = 2;</code>")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("<br />")) << "no line made a break";
    EXPECT_TRUE(shown.contains(QRegularExpression("<img [^>]*alt=\"\"[^>]*wp-image-|<img [^>]*wp-image-[^>]*alt=\"\"")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("\u21a9\ufe0e")) || shown.contains("&#8617;&#xFE0E;"))
        << "the arrow as text";
}

// Two categories of one name under different parents ("2024" under "Travel"
// and under "Recipes") were one name to Lumra: both rows ticked together and
// the post was filed under the first (a real site refuses such a name
// outright). They come with their ids and parents, and a post is filed under
// exactly the one chosen; a rename on the site keeps the id.
TEST_F(WordPressSites, TwoCategoriesOfOneNameAreToldApartById)
{
    lumra_test::TempLibrary lib;
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString travel = BlogSite::add_category(BlogSite::site(), "Travel " + stamp);
    const QString recipes = BlogSite::add_category(BlogSite::site(), "Recipes " + stamp);
    ASSERT_FALSE(travel.isEmpty());
    ASSERT_FALSE(recipes.isEmpty());
    const QString first = BlogSite::add_category(BlogSite::site(), "2024", travel);
    const QString second = BlogSite::add_category(BlogSite::site(), "2024", recipes);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty()) << "one name under another parent";
    EXPECT_EQ("", BlogSite::add_category(BlogSite::site(), "2024", recipes)) << "but once under each";
    EXPECT_NE(first, second);

    const wm_WordPressCategories all = BlogSite::categories(BlogSite::site());
    const qsizetype at_first = all.index_of_id(first), at_second = all.index_of_id(second);
    ASSERT_GE(at_first, 0);
    ASSERT_GE(at_second, 0);
    EXPECT_EQ(1, all.at(at_first).depth);
    EXPECT_EQ(travel, all.at(at_first).parent);
    EXPECT_EQ(recipes, all.at(at_second).parent);
    EXPECT_EQ(all.index_of_id(travel) + 1, at_first) << "under its parent";
    EXPECT_EQ("Recipes " + stamp + QStringLiteral(" \u203a 2024"), all.path(at_second));

    wm_ExportWordPress writer(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Bread in 2024",
                              {second}, {}, false, true);
    ASSERT_TRUE(run(writer, "Bread in 2024\nSourdough.\n")) << writer.error().toStdString();
    EXPECT_EQ(QStringList{second}, BlogSite::post_category_ids(BlogSite::site(), writer.post_id()));

    ASSERT_TRUE(BlogSite::rename_category(BlogSite::site(), second, "2024 baking"));
    const wm_WordPressCategories renamed = BlogSite::categories(BlogSite::site());
    ASSERT_GE(renamed.index_of_id(second), 0);
    EXPECT_EQ("2024 baking", renamed.at(renamed.index_of_id(second)).name);
}

namespace {

// What the site tells of a post now, by the client's own call.
struct PostOnSite
{
    bool succ = false, gone = false;
    QString error;
    wm_WordPressPostState post;
};

PostOnSite post_on_site(const QString &id)
{
    PostOnSite out;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Caller::shared_caller()->get_post(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), id,
                                      [&](bool succ, const QString &error, bool gone, const wm_WordPressPostState &p) {
                                          std::lock_guard<std::mutex> l(m);
                                          out = {succ, gone, error, p};
                                          done = true;
                                          cv.notify_all();
                                      });
    std::unique_lock<std::mutex> l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(60), [&] { return done; }));
    return out;
}

// The site keeps its times to the second: a change in the second of the one
// before it could not be told from it.
void wait_for_the_next_second_after(const QString &site_time)
{
    const qint64 after = Caller::site_time(site_time).toSecsSinceEpoch();
    ASSERT_TRUE(lumra_test::wait_until([&] { return QDateTime::currentSecsSinceEpoch() > after; }, 5000));
}

} // namespace

// A paragraph added on the site after the post went out was lost to the
// next Update. The site tells when it last changed the post, and refuses a
// change sent with an older time (the post keeps the site's paragraph); sent
// with the time it has now, the change goes through.
TEST_F(WordPressSites, AChangeMadeOnTheSiteIsNotOverwrittenByAnOlderUpdate)
{
    lumra_test::TempLibrary lib;
    wm_ExportWordPress first(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Harbour notes", {}, {},
                             false, false);
    ASSERT_TRUE(run(first, "Harbour notes\nBoats at dawn.\n")) << first.error().toStdString();
    const QString id = first.post_id(), sent = first.post_modified();
    ASSERT_TRUE(Caller::site_time(sent).isValid()) << "the site's time of the change: " << sent.toStdString();
    EXPECT_EQ(sent, post_on_site(id).post.modified_gmt);

    wait_for_the_next_second_after(sent);
    const QString edited = members(get_post(BlogSite::site(), id), "post_content").value(0) +
                           "\n\n<!-- wp:paragraph -->\n<p>Added on the site.</p>\n<!-- /wp:paragraph -->";
    const QByteArray on_site = BlogSite::call(BlogSite::site(),
                                              Caller::edit_post_request(BlogSite::admin(), BlogSite::admin_password(),
                                                                        id, "Harbour notes", edited, {}, false, false,
                                                                        {}, {}));
    ASSERT_TRUE(on_site.contains("<boolean>1</boolean>")) << on_site.toStdString();
    const QString changed = post_on_site(id).post.modified_gmt;
    EXPECT_GT(Caller::site_time(changed), Caller::site_time(sent)) << changed.toStdString();

    const struct
    {
        QString since;
        bool taken;
    } updates[] = {{sent, false}, {changed, true}};
    for (const auto &u : updates) {
        wm_ExportWordPress update(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Harbour notes", {},
                                  {}, false, false);
        update.set_post_id(id);
        update.set_if_not_modified_since(u.since);
        EXPECT_EQ(u.taken, run(update, "Harbour notes\nBoats at dusk.\n")) << u.since.toStdString();
        EXPECT_TRUE(update.post_sent());
        EXPECT_FALSE(update.post_unanswered()) << "the site answered";
        const QString content = members(get_post(BlogSite::site(), id), "post_content").value(0);
        if (u.taken) {
            EXPECT_TRUE(content.contains("Boats at dusk.")) << content.toStdString();
            EXPECT_GE(Caller::site_time(update.post_modified()), Caller::site_time(changed));
        } else {
            EXPECT_EQ("There is a revision of this post that is more recent.", update.error());
            EXPECT_TRUE(content.contains("Added on the site.")) << content.toStdString();
            EXPECT_FALSE(content.contains("Boats at dusk.")) << content.toStdString();
        }
    }
}

// A post deleted on the site goes to its trash first and is gone for good
// only from there; the two tell apart by what the site answers about it.
TEST_F(WordPressSites, APostInTheTrashAndAPostDeletedForGoodAreToldApart)
{
    lumra_test::TempLibrary lib;
    wm_ExportWordPress writer(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Short-lived", {}, {},
                              false, false);
    ASSERT_TRUE(run(writer, "Short-lived\nSoon in the trash.\n")) << writer.error().toStdString();
    const QString id = writer.post_id();
    const struct
    {
        const char *what;
        bool succ, gone;
        QString status;
    } steps[] = {{"in the trash", true, false, "trash"}, {"deleted for good", false, true, ""}};
    for (const auto &step : steps) {
        const QByteArray deleted = BlogSite::call(BlogSite::site(), BlogSite::admin_request("wp.deletePost", {"#" + id}));
        ASSERT_TRUE(deleted.contains("<boolean>1</boolean>")) << deleted.toStdString();
        const PostOnSite now = post_on_site(id);
        EXPECT_EQ(step.succ, now.succ) << step.what;
        EXPECT_EQ(step.gone, now.gone) << step.what;
        EXPECT_EQ(step.status, now.post.status) << step.what;
        if (step.gone)
            EXPECT_EQ("Invalid post ID.", now.error);
    }
}

// The Update of a post whose picture was deleted from the site's media
// library kept the old address: the live post showed a broken picture. The
// picture is looked for first and goes up again.
TEST_F(WordPressSites, APictureDeletedOnTheSiteGoesUpAgainWithTheUpdate)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    wm_ExportWordPress first(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Lighthouse", {}, {},
                             false, false);
    ASSERT_TRUE(run(first, "Lighthouse\n" + picture + "\nAt night.\n")) << first.error().toStdString();
    const QString old_id = first.uploads().section('\t', 1, 1);
    ASSERT_TRUE(media(BlogSite::site()).contains(old_id)) << first.uploads().toStdString();
    const QByteArray deleted = BlogSite::call(BlogSite::site(), BlogSite::admin_request("wp.deletePost", {"#" + old_id}));
    ASSERT_TRUE(deleted.contains("<boolean>1</boolean>")) << deleted.toStdString();
    ASSERT_FALSE(media(BlogSite::site()).contains(old_id));

    wm_ExportWordPress update(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Lighthouse", {}, {},
                              false, false);
    update.set_post_id(first.post_id());
    update.set_uploads(first.uploads());
    update.set_if_not_modified_since(first.post_modified());
    ASSERT_TRUE(run(update, "Lighthouse\n" + picture + "\nAt dawn.\n")) << update.error().toStdString();
    EXPECT_EQ(4, update.requests_sent()) << "the look for the picture, its upload, the change, its time";
    const QString new_id = update.uploads().section('\t', 1, 1);
    EXPECT_NE(old_id, new_id);
    EXPECT_TRUE(media(BlogSite::site()).contains(new_id));
    const QString address = update.uploads().section('\t', 2, 2);
    const QString content = members(get_post(BlogSite::site(), first.post_id()), "post_content").value(0);
    EXPECT_TRUE(content.contains(address)) << content.toStdString();
    EXPECT_TRUE(content.contains("wp-image-" + new_id)) << content.toStdString();
}

// A picture the site refuses vanished from the post, leaving a blank
// paragraph, and the site's reason was never shown. It keeps its place by
// name, and the writer has the site's words for it: a contributor may
// upload nothing; a site whose uploads folder cannot be written says so.
TEST_F(WordPressSites, APictureTheSiteRefusesKeepsItsPlaceAndTheSitesReason)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    const struct
    {
        const char *what;
        QString user, password;
        bool draft, unwritable;
        QString reason;
    } cases[] = {
        {"a contributor's draft", BlogSite::contributor(), BlogSite::contributor_password(), true, false,
         "Sorry, you are not allowed to upload files."},
        {"an unwritable uploads folder", BlogSite::admin(), BlogSite::admin_password(), false, true,
         "Could not write file market-day-1.jpg"},
    };
    for (const auto &c : cases) {
        // A real site's folder is the script's to break.
        if (c.unwritable && BlogSite::real())
            continue;
        if (c.unwritable)
            BlogSite::call(BlogSite::site(), BlogSite::admin_request("lumra.uploadsWritable", {"#0"}));
        wm_ExportWordPress writer(BlogSite::site(), c.user, c.password, "Market day", {}, {}, false, c.draft);
        const bool published = run(writer, "Market day\nFresh bread.\n" + picture + "\nAnd cheese.\n");
        if (c.unwritable)
            BlogSite::call(BlogSite::site(), BlogSite::admin_request("lumra.uploadsWritable", {"#1"}));
        ASSERT_TRUE(published) << c.what << ": " << writer.error().toStdString();
        const QList<wm_ExportWordPress::Refused> refused = writer.refused_uploads();
        ASSERT_EQ(1, refused.size()) << c.what;
        EXPECT_EQ("market-day-1.jpg", refused[0].name) << c.what;
        EXPECT_TRUE(refused[0].reason.startsWith(c.reason)) << c.what << ": " << refused[0].reason.toStdString();
        const QString content = members(get_post(BlogSite::site(), writer.post_id()), "post_content").value(0);
        EXPECT_TRUE(content.contains("<p>[market-day-1.jpg]</p>")) << c.what << ": " << content.toStdString();
        EXPECT_FALSE(content.contains("&nbsp;")) << c.what << ": " << content.toStdString();
        EXPECT_TRUE(content.contains("Fresh bread.") && content.contains("And cheese.")) << c.what;
    }
}

// A site slower than the client's limit: a writer given up reports at
// once, whether the picture or the post was held; a held post was made by
// the site all the same, and is found among its newest posts by its title
// and the time it was sent, while a held picture left no post behind.
TEST_F(WordPressSites, APublishingGivenUpReportsAtOnceAndWhatTheSiteMadeIsFound)
{
    if (BlogSite::real())
        GTEST_SKIP() << "only the stand-in holds its answers back on request";
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    const QString picture = pasted_picture(dir);
    const struct
    {
        const char *held;
        bool post_made;
    } cases[] = {{"wp.uploadFile", false}, {"wp.newPost", true}};
    auto newest = [] {
        QList<wm_WordPressPostState> posts;
        BlogTest::wait_for([&](auto done) {
            Caller::shared_caller()->get_recent_posts(
                BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), 20,
                [&, done](bool, const QString &, const QList<wm_WordPressPostState> &p) {
                    posts = p;
                    done();
                });
        });
        return posts;
    };
    for (const auto &c : cases) {
        const QString title = QStringLiteral("Slow %1").arg(QString::fromLatin1(c.held));
        auto made = [&](qint64 since) {
            int found = 0;
            for (const wm_WordPressPostState &p : newest()) {
                if (p.title == title && Caller::site_time(p.date_gmt).toSecsSinceEpoch() >= since)
                    ++found;
            }
            return found;
        };
        const QStringList library = media(BlogSite::site());
        BlogSite::call(BlogSite::site(), BlogSite::admin_request("lumra.holdReply", {c.held, "#600"}));
        const qint64 sent = QDateTime::currentSecsSinceEpoch();
        wm_ExportWordPress writer(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), title, {}, {},
                                  false, false);
        WriterFinished finished;
        writer.set_action_delegate(&finished);
        std::thread walk([&] { writer.export_content(title + "\n" + picture + "\nText.\n", QString(), false); });
        // The site has done the held request's work; its answer waits.
        EXPECT_TRUE(lumra_test::wait_until(
            [&] { return c.post_made ? made(sent) == 1 : media(BlogSite::site()).size() > library.size(); }, 30000))
            << c.held;
        writer.cancel();
        EXPECT_TRUE(finished.wait()) << c.held << ": reported long before the site's answer";
        EXPECT_TRUE(lumra_test::wait_until([&] {
            const QByteArray held = BlogSite::call(BlogSite::site(), BlogSite::admin_request("lumra.heldReplies"));
            return held.contains("<int>0</int>");
        })) << c.held << ": the request given up, its answer no longer waited for";
        walk.join();
        EXPECT_FALSE(finished.succ) << c.held;
        EXPECT_EQ(c.post_made, writer.post_sent()) << c.held;
        EXPECT_EQ(c.post_made, writer.post_unanswered()) << c.held;
        EXPECT_EQ(c.post_made ? 1 : 0, made(sent)) << c.held << ": the site's post, and no other";
    }
}
