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

QByteArray request(const char *method, const QString &user, const QString &password, const QStringList &more = {})
{
    auto doc = Caller::get_doc(QString::fromLatin1(method));
    Caller::set_xml_param(Caller::Int, QString(), doc.get());
    Caller::set_xml_param(Caller::String, user, doc.get());
    Caller::set_xml_param(Caller::String, password, doc.get());
    for (const QString &m : more)
        Caller::set_xml_param(m.startsWith(QLatin1Char('#')) ? Caller::Int : Caller::String,
                              m.startsWith(QLatin1Char('#')) ? m.mid(1) : m, doc.get());
    return Caller::serialize(doc.get());
}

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
        return BlogSite::call(site, request("wp.getPost", BlogSite::admin(), BlogSite::admin_password(), {"#" + id}));
    }
    static QStringList media(const QString &site)
    {
        return members(BlogSite::call(site, request("wp.getMediaLibrary", BlogSite::admin(), BlogSite::admin_password())),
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
    const QByteArray deleted = BlogSite::call(BlogSite::site(), request("wp.deleteTerm", BlogSite::admin(),
                                                                        BlogSite::admin_password(),
                                                                        {"category", "#" + doomed}));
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
    EXPECT_EQ(2, first.requests_sent());
    const QString id = first.post_id();
    const QStringList library = media(BlogSite::site());
    const QByteArray listing =
        BlogSite::call(BlogSite::site(), request("wp.getMediaLibrary", BlogSite::admin(), BlogSite::admin_password()));
    const QString link = members(listing, "link").last();
    EXPECT_TRUE(link.endsWith("/harbour-boats-1.jpg")) << link.toStdString();
    EXPECT_EQ("image/jpeg", members(listing, "type").last());

    wm_ExportWordPress again(BlogSite::site(), BlogSite::admin(), BlogSite::admin_password(), "Harbour & Boats",
                             {travel}, {}, false, false);
    again.set_post_id(id);
    again.set_uploads(first.uploads());
    ASSERT_TRUE(run(again, "Harbour & Boats\n" + picture + "\nBoats at dusk.\n")) << again.error().toStdString();
    EXPECT_EQ(1, again.requests_sent()) << "only the change: the picture is on the site already";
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
