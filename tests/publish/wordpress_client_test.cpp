// The WordPress client: the requests it writes (read back per call), the
// addresses it posts to, the replies it accepts and refuses (hostile ones
// too), and whole calls against the stand-in blog over loopback TLS.
#include "publish/wm_wordpress_api_caller.h"

#include "library/wm_attachments.h"
#include "publish/wm_export_wordpress.h"
#include "sync/wm_network.h"

#include "lumra_test.h"
#include "blog_site.h"
#include "stand_in.h"

#include <QBuffer>
#include <QDateTime>
#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

const QString k_prefix = QStringLiteral("<methodCall><methodName>%1</methodName><params>"
                                        "<param><value><int></int></value></param>"
                                        "<param><value><string>%2</string></value></param>"
                                        "<param><value><string>%3</string></value></param>");

QString call(const char *method, const QString &user = QStringLiteral("ann"), const QString &pw = QStringLiteral("p&<w>"))
{
    return k_prefix.arg(QString::fromLatin1(method), user.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\"")),
                        QString(pw).replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;")).replace(QLatin1Char('>'), QStringLiteral("&gt;")));
}

QString member(const QString &name, const QString &type, const QString &value)
{
    return QStringLiteral("<member><name>%1</name><value><%2>%3</%2></value></member>").arg(name, type, value);
}

} // namespace

TEST(WordPressRequests, EachCallWritesItsParametersInOrder)
{
    EXPECT_EQ(call("wp.getOptions") +
                  "<param><value><array><data><value><string>blog_title</string></value><value><string>home_url"
                  "</string></value><value><string>default_comment_status</string></value></data></array></value>"
                  "</param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::auth_request("ann", "p&<w>")));
    EXPECT_EQ(call("wp.getTerms") + "<param><value><string>category</string></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::categories_request("ann", "p&<w>")));

    const QString head = call("wp.newPost") + "<param><value><struct>" + member("post_type", "string", "post");
    struct Post
    {
        bool draft;
        bool comments;
        QStringList categories, tags;
        QString thumbnail;
        QString members;
    } posts[] = {
        {false, false, {}, {}, {}, member("post_status", "string", "publish")},
        // Categories by their term ids: a name may be two categories.
        {true, true, {"12", "7"}, {}, "17",
         member("post_status", "string", "draft") + "%T" + member("comment_status", "string", "open") +
             "<member><name>terms</name><value><struct><member><name>category</name><value><array><data>"
             "<value><int>12</int></value><value><int>7</int></value></data></array></value>"
             "</member></struct></value></member>" +
             member("post_thumbnail", "int", "17")},
        {false, false, {}, {"t1"}, {},
         member("post_status", "string", "publish") + "%T" +
             "<member><name>terms_names</name><value><struct><member><name>post_tag</name><value><array><data>"
             "<value><string>t1</string></value></data></array></value></member></struct></value></member>"},
    };
    // The title as typed, escaped once by the XML writer (it went through an
    // HTML escape first, and the site stored the entities).
    const QString title_and_body = member("post_title", "string", "a &lt;b&gt; &amp; c") +
                                   member("post_content", "string", "&lt;p&gt;x&lt;/p&gt;");
    for (const Post &p : posts) {
        QString members = p.members;
        if (members.contains("%T"))
            members.replace("%T", title_and_body);
        else
            members += title_and_body;
        EXPECT_EQ(head + members + "</struct></value></param></params></methodCall>",
                  QString::fromUtf8(wm_WordPressAPICaller::new_post_request(
                      "ann", "p&<w>", "a <b> & c", "<p>x</p>", p.thumbnail, p.draft, p.comments, p.categories, p.tags)))
            << p.draft << p.comments;
    }

    const QByteArray bytes("\x00\xff\x10image", 8);
    EXPECT_EQ(call("wp.uploadFile") + "<param><value><struct>" + member("name", "string", "Photo.JPG") +
                  member("type", "string", "image/jpeg") + member("bits", "base64", QString::fromLatin1(bytes.toBase64())) +
                  member("overwrite", "boolean", "0") + "</struct></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::upload_request("ann", "p&<w>", "Photo.JPG", bytes)));

    // A change names its post and always says what its categories and its
    // featured image are now (none unticked, an empty id takes the old one
    // off); a removal only names the post.
    EXPECT_EQ(call("wp.editPost") + "<param><value><int>42</int></value></param><param><value><struct>" +
                  member("post_type", "string", "post") + member("post_status", "string", "publish") +
                  member("post_title", "string", "T") + member("post_content", "string", "") +
                  "<member><name>terms</name><value><struct><member><name>category</name><value><array><data/>"
                  "</array></value></member></struct></value></member>" +
                  member("post_thumbnail", "int", "") + "</struct></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::edit_post_request("ann", "p&<w>", "42", "T", "", {}, false,
                                                                         false, {}, {})));
    EXPECT_EQ(call("wp.deletePost") + "<param><value><int>7</int></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::delete_post_request("ann", "p&<w>", "7")));
}

// What an Update asks first and sends: the post's state, the site's newest
// posts, a file of the media library, and the change that the site refuses
// when the post changed there since (a date, which the site compares: a
// text there stops its script instead of refusing).
TEST(WordPressRequests, TheStateOfPostsAndFilesAndAChangeOnCondition)
{
    const QString fields = "<param><value><array><data><value><string>post_title</string></value><value><string>"
                           "post_status</string></value><value><string>post_modified_gmt</string></value><value>"
                           "<string>post_date_gmt</string></value><value><string>link</string></value></data>"
                           "</array></value></param>";
    EXPECT_EQ(call("wp.getPost") + "<param><value><int>42</int></value></param>" + fields + "</params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::get_post_request("ann", "p&<w>", "42")));
    EXPECT_EQ(call("wp.getPosts") + "<param><value><struct>" + member("post_type", "string", "post") +
                  member("number", "int", "20") + member("orderby", "string", "date") +
                  member("order", "string", "DESC") + "</struct></value></param>" + fields + "</params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::recent_posts_request("ann", "p&<w>", 20)));
    EXPECT_EQ(call("wp.getMediaItem") + "<param><value><int>7</int></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::media_item_request("ann", "p&<w>", "7")));
    EXPECT_EQ(call("wp.editPost") + "<param><value><int>42</int></value></param><param><value><struct>" +
                  member("post_type", "string", "post") + member("post_status", "string", "publish") +
                  member("post_title", "string", "T") + member("post_content", "string", "") +
                  "<member><name>terms</name><value><struct><member><name>category</name><value><array><data/>"
                  "</array></value></member></struct></value></member>" +
                  member("post_thumbnail", "int", "") +
                  member("if_not_modified_since", "dateTime.iso8601", "20240501T10:00:00") +
                  "</struct></value></param></params></methodCall>",
              QString::fromUtf8(wm_WordPressAPICaller::edit_post_request("ann", "p&<w>", "42", "T", "", {}, false,
                                                                         false, {}, {}, "20240501T10:00:00")));
    // A new post has nothing to be compared with.
    EXPECT_FALSE(wm_WordPressAPICaller::edit_post_request("ann", "pw", "", "T", "", {}, false, false, {}, {},
                                                          "20240501T10:00:00")
                     .contains("if_not_modified_since"));

    const struct
    {
        QString text, utc, written;
    } times[] = {
        {"20240501T10:00:00", "2024-05-01T10:00:00Z", "20240501T10:00:00"},
        {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z", "20240501T10:00:00"},
        {" 20241231T23:59:59 ", "2024-12-31T23:59:59Z", "20241231T23:59:59"},
        {"", "", ""},
        {"yesterday", "", ""},
        {"20240501", "", ""},
    };
    for (const auto &t : times) {
        const QDateTime read = wm_WordPressAPICaller::site_time(t.text);
        EXPECT_EQ(t.utc, read.isValid() ? read.toUTC().toString(Qt::ISODate) : QString()) << t.text.toStdString();
        EXPECT_EQ(t.written, read.isValid() ? wm_WordPressAPICaller::site_time_text(read) : QString());
    }
}

TEST(WordPressRequests, AddressesNamesAndTexts)
{
    const struct
    {
        QString site, endpoint;
    } sites[] = {
        {"blog.example.com", "https://blog.example.com/xmlrpc.php"},
        {"http://Blog.Example.com/MyBlog", "http://blog.example.com/MyBlog/xmlrpc.php"},
        {"HTTPS://EXAMPLE.com/Path/", "https://example.com/Path/xmlrpc.php"},
        {"  https://example.com  ", "https://example.com/xmlrpc.php"},
        {"https://ann:secret@example.com/", "https://example.com/xmlrpc.php"},
        {"https://example.com/wp/xmlrpc.php", "https://example.com/wp/xmlrpc.php"},
        {"https://", ""},
        {"", ""},
    };
    for (const auto &s : sites) {
        EXPECT_EQ(s.endpoint, wm_WordPressAPICaller::endpoint(s.site)) << s.site.toStdString();
        // What an account stores to call: the same address without the service's file.
        EXPECT_EQ(s.endpoint.isEmpty() ? QString() : s.endpoint.chopped(int(strlen("/xmlrpc.php"))),
                  wm_WordPressAPICaller::site_address(s.site))
            << s.site.toStdString();
    }
    // A JPEG goes as image/jpeg whatever its extension is spelt.
    const struct
    {
        QString name, type;
    } types[] = {{"a.JPG", "image/jpeg"}, {"b.jpeg", "image/jpeg"}, {"c.png", "image/png"}, {"d.svg", "image/svg+xml"},
                 {"noext", "application/octet-stream"}};
    for (const auto &t : types)
        EXPECT_EQ(t.type, wm_WordPressAPICaller::image_type(t.name)) << t.name.toStdString();
    // A pasted picture (named by its key) goes up named after the post and its
    // place, with the extension of what its bytes are; a named one keeps its name.
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_RGB32).save(&b, "JPG");
    }
    const struct
    {
        QString original, title;
        int place;
        QString name;
    } uploads[] = {
        {"0f8e3b6a-2c1d-4e5f-9a7b-123456789abc.png", "Harbour & Boats", 2, "harbour-boats-2.jpg"},
        {"", "Grüße, Notes!", 1, "grüße-notes-1.jpg"},
        {"0f8e3b6a2c1d4e5f.jpg", "  ", 3, "picture-3.jpg"},
        {"shell.png", "Harbour", 1, "shell.png"},
    };
    for (const auto &n : uploads)
        EXPECT_EQ(n.name, wm_ExportWordPress::upload_name(n.original, n.title, n.place, jpeg)) << n.original.toStdString();

    const struct
    {
        QString in, ext;
    } names[] = {{"a.JPG", "jpg"}, {"x.tar.GZ", "gz"}, {"noext", ""}, {"", ""}};
    for (const auto &n : names)
        EXPECT_EQ(n.ext, wm_WordPressAPICaller::get_image_ext(n.in)) << n.in.toStdString();
    EXPECT_EQ("&lt;a&gt; & b", wm_WordPressAPICaller::escape_string("<a> & b"));
    EXPECT_EQ("", wm_WordPressAPICaller::escape_string(QString()));
    EXPECT_EQ("Tom & Jerry's \u2014 <x> &bogus; \U0001F600",
              wm_WordPressAPICaller::decode_html_entities("Tom &amp; Jerry&#39;s &mdash; &lt;x&gt; &bogus; &#x1F600;"));
}

TEST(WordPressReplies, OnlyAWellFormedAnswerWithTheValuesSucceeds)
{
    const QByteArray post_ok = "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>42</string>"
                               "</value></param></params></methodResponse>";
    const QByteArray fault = "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>403"
                             "</int></value></member><member><name>faultString</name><value><string>Incorrect "
                             "username or password.</string></value></member></struct></value></fault></methodResponse>";
    QByteArray deep = "<methodResponse><params><param><value>";
    for (int i = 0; i < 100000; ++i)
        deep += "<array><data><value>";
    const QByteArray huge = "<methodResponse><params><param><value><string>" + QByteArray(64 << 20, 'a');
    const struct
    {
        const char *what;
        QByteArray body;
        bool succ;
        QString error; // a part of the text the user reads
    } cases[] = {
        {"the post id", post_ok, true, {}},
        {"a fault", fault, false, "Incorrect username or password."},
        {"a web page at 200", "<!DOCTYPE html><html><body>Hello</body></html>", false, "not an XML-RPC reply"},
        {"an html page without doctype", "<html><body>Hi</body></html>", false, "not an XML-RPC reply"},
        {"nothing", "", false, "empty answer"},
        {"truncated", post_ok.left(60), false, "not an XML-RPC reply"},
        {"no id", "<methodResponse><params><param><value><string></string></value></param></params></methodResponse>",
         false, "number"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><methodResponse><params><param><value><string>&c;</string>"
         "</value></param></params></methodResponse>",
         false, "not an XML-RPC reply"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><methodResponse><params>"
         "<param><value><string>&x;</string></value></param></params></methodResponse>",
         false, "not an XML-RPC reply"},
        {"100,000-deep nesting", deep, false, "not an XML-RPC reply"},
        {"64 MiB unterminated", huge, false, "not an XML-RPC reply"},
    };
    // A reply built to hang the parser (the bomb, the nesting, the endless
    // string) is refused rather than read; a hang shows as the test's timeout.
    for (const auto &c : cases) {
        bool succ = !c.succ;
        QString error, id;
        wm_WordPressAPICaller::read_post(c.body, [&](bool s, const QString &e, const QString &i) {
            succ = s;
            error = e;
            id = i;
        });
        EXPECT_EQ(c.succ, succ) << c.what;
        if (c.succ)
            EXPECT_EQ("42", id);
        else
            EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
    }

    // Each call needs its own values: options without a home address, an
    // upload without where it is.
    bool ok = true;
    wm_WordPressAPICaller::read_auth(post_ok, [&](bool s, const QString &, const QString &, const QString &, bool, bool) { ok = s; });
    EXPECT_FALSE(ok) << "an account needs the site's home address";
    wm_WordPressAPICaller::read_upload(post_ok, [&](bool s, const QString &, const QString &, const QString &,
                                                    const QString &, const QString &) { ok = s; });
    EXPECT_FALSE(ok) << "an upload needs its address and id";
    qsizetype count = -1;
    wm_WordPressAPICaller::read_categories(fault, [&](bool s, const QString &, const wm_WordPressCategories &c) {
        ok = s;
        count = c.size();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(0, count);
}

// The site's categories come with their ids and parents, so that two of one
// name are two entries (they were one name, ticked and filed as the first).
TEST(WordPressReplies, CategoriesComeByIdUnderTheirParents)
{
    auto term = [](const char *id, const char *name, const char *parent) {
        return QStringLiteral("<value><struct>%1%2%3%4</struct></value>")
            .arg(member("term_id", "string", id), member("name", "string", name),
                 member("taxonomy", "string", "category"), member("parent", "string", parent));
    };
    const QByteArray reply = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse><params><param><value>"
                              "<array><data>" +
                              term("5", "2024", "9") + term("3", "Reisen", "0") + term("9", "Rezepte", "0") +
                              term("4", "Food &amp;amp; Drink", "0") + term("7", "2024", "3") +
                              "</data></array></value></param></params></methodResponse>")
                                 .toUtf8();
    bool ok = false;
    wm_WordPressCategories got;
    wm_WordPressAPICaller::read_categories(reply, [&](bool s, const QString &, const wm_WordPressCategories &c) {
        ok = s;
        got = c;
    });
    ASSERT_TRUE(ok);
    QStringList shown;
    for (const auto &c : got.items())
        shown << QStringLiteral("%1 %2 under %3 at %4").arg(c.id, c.name, c.parent).arg(c.depth);
    EXPECT_EQ((QStringList{"3 Reisen under 0 at 0", "7 2024 under 3 at 1", "9 Rezepte under 0 at 0",
                           "5 2024 under 9 at 1", "4 Food & Drink under 0 at 0"}),
              shown);
}

// XML-RPC has no attributes; libxml2 compares every attribute of a start tag
// with every other, so a reply of a megabyte of them held a thread of the
// network layer for minutes. A tag with one is refused before parsing; text
// that only looks like one (in a comment, character data, the declaration)
// is no tag.
TEST(WordPressReplies, ATagWithAttributesIsRefusedBeforeParsing)
{
    const QByteArray value = "<params><param><value><string>42</string></value></param></params>";
    QByteArray many = "<methodResponse";
    for (int i = 0; many.size() < 300000; ++i)
        many += " a" + QByteArray::number(i) + "=\"x\"";
    many += ">" + value + "</methodResponse>";
    const struct
    {
        const char *what;
        QByteArray body;
        bool succ;
    } cases[] = {
        {"one on the root", "<methodResponse a=\"x\">" + value + "</methodResponse>", false},
        {"one inside, single quotes", "<methodResponse><params><param><value><string b='1'>42</string></value>"
                                      "</param></params></methodResponse>",
         false},
        {"one after a line break", "<methodResponse\n\txmlns=\"urn:x\">" + value + "</methodResponse>", false},
        {"thousands on the root", many, false},
        {"blanks before the end of a tag", "<methodResponse >" + value + "</methodResponse >", true},
        {"the declaration's pseudo-attributes",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>" + value + "</methodResponse>", true},
        {"a tag in a comment", "<methodResponse><!-- <a b=\"c\"> -->" + value + "</methodResponse>", true},
        {"a tag in character data",
         "<methodResponse><params><param><value><string><![CDATA[<a b=\"c\">]]></string></value></param>"
         "</params></methodResponse>",
         true},
    };
    for (const auto &c : cases) {
        QString error;
        const auto reply = wm_WordPressAPICaller::parse_reply(c.body, &error);
        EXPECT_EQ(c.succ, reply != nullptr) << c.what << ": " << error.toStdString();
        if (!c.succ)
            EXPECT_TRUE(error.contains("not an XML-RPC reply")) << c.what << ": " << error.toStdString();
    }
}

// A site's title and fault text are cut to what a label lays out quickly (a
// site sent 7.5 MB of each) and lose control characters; they are shown as
// text (see the publishing screens' tests).
TEST(WordPressReplies, TheSitesTitleAndFaultTextAreBounded)
{
    const QString long_text = QString(7 << 20, QLatin1Char('w'));
    auto option = [](const char *name, const QString &v) {
        return QStringLiteral("<member><name>%1</name><value><struct>%2</struct></value></member>")
            .arg(QString::fromLatin1(name), member("value", "string", v));
    };
    const QByteArray options = ("<methodResponse><params><param><value><struct>" +
                                option("blog_title", "Lines&amp;#1;and\ttabs " + long_text) +
                                option("home_url", "https://blog.example") +
                                "</struct></value></param></params></methodResponse>")
                                   .toUtf8();
    QString title;
    wm_WordPressAPICaller::read_auth(options, [&](bool s, const QString &, const QString &t, const QString &, bool,
                                                  bool) {
        EXPECT_TRUE(s);
        title = t;
    });
    EXPECT_EQ(wm_WordPressAPICaller::k_max_site_text + 1, title.size());
    EXPECT_TRUE(title.startsWith("Lines and tabs www")) << title.left(40).toStdString();
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));

    const QByteArray fault = ("<methodResponse><fault><value><struct>" + member("faultCode", "int", "500") +
                              member("faultString", "string", long_text) +
                              "</struct></value></fault></methodResponse>")
                                 .toUtf8();
    QString error;
    EXPECT_FALSE(wm_WordPressAPICaller::parse_reply(fault, &error));
    EXPECT_EQ(wm_WordPressAPICaller::k_max_site_text + 1, error.size());
}

// Control characters in a title, a link's text or title, a note or code
// reached the request, which XML 1.0 cannot carry: the site's parser
// refused the whole post. Each goes as U+FFFD, and a strict reader takes the
// request.
TEST(WordPressRequests, ControlCharactersGoAsReplacementCharacters)
{
    const struct
    {
        QString in, sent;
    } cases[] = {
        {QStringLiteral("a\u0001b"), QStringLiteral("a\uFFFDb")},
        {QStringLiteral("tab\tand line\nstay"), QStringLiteral("tab\tand line\nstay")},
        {QStringLiteral("del\u007f c1\u0085\u009f"), QStringLiteral("del\uFFFD c1\uFFFD\uFFFD")},
        {QStringLiteral("bell\u0007 esc\u001b nul") + QChar(0), QStringLiteral("bell\uFFFD esc\uFFFD nul\uFFFD")},
        {QStringLiteral("\uFFFE\uFFFF"), QStringLiteral("\uFFFD\uFFFD")},
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00), QStringLiteral("\uFFFDx\uFFFD")},
        {QStringLiteral("emoji \U0001F600 stays"), QStringLiteral("emoji \U0001F600 stays")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.sent.toUtf8(), wm_WordPressAPICaller::xml_text(c.in)) << c.in.toStdString();
        const QByteArray request =
            wm_WordPressAPICaller::new_post_request("ann", "pw", c.in, "<p>" + c.in + "</p>", {}, false, false, {}, {});
        QXmlStreamReader reader(request);
        QStringList texts;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isCharacters())
                texts << reader.text().toString();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << request.toStdString();
        EXPECT_TRUE(texts.contains(c.sent)) << request.toStdString();
    }
}

namespace {

QByteArray fault_body(int code, const char *text)
{
    return QStringLiteral("<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>%1</int>"
                          "</value></member><member><name>faultString</name><value><string>%2</string></value>"
                          "</member></struct></value></fault></methodResponse>")
        .arg(code)
        .arg(QString::fromLatin1(text))
        .toUtf8();
}

QByteArray post_body(const char *status, const char *modified)
{
    return QStringLiteral("<methodResponse><params><param><value><struct><member><name>post_id</name><value>"
                          "<string>42</string></value></member><member><name>post_status</name><value><string>%1"
                          "</string></value></member><member><name>post_modified_gmt</name><value>"
                          "<dateTime.iso8601>%2</dateTime.iso8601></value></member><member><name>link</name>"
                          "<value><string>https://b.example/?p=42</string></value></member></struct></value>"
                          "</param></params></methodResponse>")
        .arg(QString::fromLatin1(status), QString::fromLatin1(modified))
        .toUtf8();
}

} // namespace

// Only the site's word that a post or file is gone (its fault 404) counts
// as gone: a refusal (a user who may not look, a wrong password) says
// nothing about it, and an answer without the post's status and time of
// change cannot be compared.
TEST(WordPressReplies, APostOrFileIsGoneOnlyByTheSitesWord)
{
    const struct
    {
        const char *what;
        QByteArray body;
        bool succ, gone;
        QString status, modified;
    } posts[] = {
        {"published", post_body("publish", "20240501T10:00:00"), true, false, "publish", "20240501T10:00:00"},
        {"in the trash", post_body("trash", "20240502T08:30:00"), true, false, "trash", "20240502T08:30:00"},
        {"deleted", fault_body(404, "Invalid post ID."), false, true, {}, {}},
        {"not the user's", fault_body(401, "Sorry, you are not allowed to edit this post."), false, false, {}, {}},
        {"no time of change", post_body("publish", ""), false, false, {}, {}},
        {"no status", post_body("", "20240501T10:00:00"), false, false, {}, {}},
    };
    for (const auto &c : posts) {
        bool succ = !c.succ, gone = !c.gone;
        wm_WordPressPostState post;
        wm_WordPressAPICaller::read_post_state(c.body, [&](bool s, const QString &, bool g,
                                                           const wm_WordPressPostState &p) {
            succ = s;
            gone = g;
            post = p;
        });
        EXPECT_EQ(c.succ, succ) << c.what;
        EXPECT_EQ(c.gone, gone) << c.what;
        EXPECT_EQ(c.status, post.status) << c.what;
        EXPECT_EQ(c.modified, post.modified_gmt) << c.what;
    }
    const struct
    {
        const char *what;
        QByteArray body;
        bool succ, gone;
    } files[] = {
        {"there", "<methodResponse><params><param><value><struct><member><name>attachment_id</name><value><string>7"
                  "</string></value></member><member><name>link</name><value><string>https://b.example/a.jpg"
                  "</string></value></member></struct></value></param></params></methodResponse>",
         true, false},
        {"deleted", fault_body(404, "Invalid attachment ID."), false, true},
        {"a user who may not upload", fault_body(403, "Sorry, you are not allowed to upload files."), false, false},
    };
    for (const auto &c : files) {
        bool succ = !c.succ, gone = !c.gone;
        QString url;
        wm_WordPressAPICaller::read_media_item(c.body, [&](bool s, const QString &, bool g, const QString &u) {
            succ = s;
            gone = g;
            url = u;
        });
        EXPECT_EQ(c.succ, succ) << c.what;
        EXPECT_EQ(c.gone, gone) << c.what;
        EXPECT_EQ(c.succ ? "https://b.example/a.jpg" : "", url) << c.what;
    }
    QList<wm_WordPressPostState> listed;
    bool ok = false;
    wm_WordPressAPICaller::read_posts("<methodResponse><params><param><value><array><data><value><struct><member>"
                                      "<name>post_id</name><value><string>9</string></value></member><member><name>"
                                      "post_title</name><value><string>Harbour &amp;amp; Boats</string></value>"
                                      "</member><member><name>post_date_gmt</name><value><dateTime.iso8601>"
                                      "20240501T10:00:00</dateTime.iso8601></value></member></struct></value>"
                                      "</data></array></value></param></params></methodResponse>",
                                      [&](bool s, const QString &, const QList<wm_WordPressPostState> &p) {
                                          ok = s;
                                          listed = p;
                                      });
    ASSERT_TRUE(ok);
    ASSERT_EQ(1, listed.size());
    EXPECT_EQ("9", listed[0].post_id);
    EXPECT_EQ("Harbour &amp; Boats", listed[0].title) << "as the site stores it";
    EXPECT_EQ("20240501T10:00:00", listed[0].date_gmt);
}

// A request given up (the publish window's Cancel) reports at once, whether
// it was under way or not yet started, and the site is left to do what it
// may with what it got: the call no longer waits for a site that holds its
// answer back (it waited up to ten minutes for each reply).
TEST(WordPressReplies, ARequestGivenUpReportsAtOnce)
{
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
    std::atomic<int> received{0};
    QObject::connect(&site, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = site.nextPendingConnection();
        // Reads the request and never answers.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
            socket->readAll();
            ++received;
        });
    });
    const QString address = QStringLiteral("http://127.0.0.1:%1/blog").arg(site.serverPort());
    for (const bool started : {true, false}) {
        std::atomic<bool> finished{false};
        int code = 0;
        QString error;
        const int before = received.load();
        const wm_WordPressCall call = wm_WordPressAPICaller::send(address, "<methodCall/>",
                                                                  [&](int co, const QString &e, const QByteArray &) {
                                                                      code = co;
                                                                      error = e;
                                                                      finished = true;
                                                                  });
        if (started)
            ASSERT_TRUE(lumra_test::wait_until([&] { return received.load() > before; }, 20000));
        else
            call->abandon();
        call->abandon();
        ASSERT_TRUE(lumra_test::wait_until([&] { return finished.load(); }, 20000)) << started;
        EXPECT_EQ(-wm_NetReply::kCancelled, code) << started;
        EXPECT_EQ("The request was cancelled.", error) << started;
        EXPECT_TRUE(call->abandoned());
    }
}

namespace {

// A body sent with chunked transfer coding, in 1 MiB chunks and without its
// closing chunk, so the reply never ends on its own.
QByteArray chunked_without_end(int bytes)
{
    QByteArray out;
    const QByteArray chunk(1 << 20, 'a');
    for (int sent = 0; sent < bytes; sent += chunk.size())
        out += QByteArray::number(qlonglong(chunk.size()), 16) + "\r\n" + chunk + "\r\n";
    return out;
}

} // namespace

// A reply longer than a call takes is refused by the network layer while it
// arrives, whatever of it is still to come, and the user reads why: with an
// announced length as soon as its headers are in, without one (chunked, or
// read until the site closes) once more than the limit has come. The sites
// here hold the rest of the reply back and never close, so a call that waited
// for the end would sit until the idle limit. (Once only the body's progress
// was checked: a site that announced 64 MiB and held the rest back kept the
// call waiting.)
TEST(WordPressReplies, AnAnswerTooLongIsRefusedAsItArrives)
{
    const struct
    {
        const char *what;
        QByteArray head;
        QByteArray body;
    } cases[] = {
        {"64 MiB announced, 1 MiB sent", "Content-Length: 67108864\r\n", QByteArray(1 << 20, 'a')},
        {"9 MiB announced and sent", "Content-Length: 9437184\r\n", QByteArray(9 << 20, 'a')},
        {"no length, chunked, 9 MiB sent", "Transfer-Encoding: chunked\r\n", chunked_without_end(9 << 20)},
        {"no length, until the site closes, 9 MiB sent", "Connection: close\r\n", QByteArray(9 << 20, 'a')},
    };
    for (const auto &c : cases) {
        QTcpServer site;
        ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&site, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = site.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + c.head + "\r\n");
                socket->write(c.body);
            });
        });
        std::atomic<bool> finished{false};
        int code = 0;
        QString error;
        QByteArray body;
        wm_WordPressAPICaller::send(QStringLiteral("http://127.0.0.1:%1/blog").arg(site.serverPort()), "<methodCall/>",
                                    [&](int co, const QString &e, const QByteArray &b) {
                                        code = co;
                                        error = e;
                                        body = b;
                                        finished = true;
                                    });
        ASSERT_TRUE(lumra_test::wait_until([&] { return finished.load(); }, 20000)) << c.what;
        EXPECT_EQ(-wm_NetReply::kTooLarge, code) << c.what;
        EXPECT_TRUE(error.contains("too large")) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(body.isEmpty()) << c.what;
    }
}

// ---- against the stand-in blog ---------------------------------------------------------

namespace {

class Blog : public BlogTest
{
protected:
    static QString site() { return BlogSite::site(); }
    static QString page(const QString &path) { return BlogSite::page(path); }
};

} // namespace

TEST_F(Blog, AccountCategoriesUploadAndPost)
{
    struct Auth
    {
        QString user, password;
        bool succ;
        QString error;
    } auths[] = {
        {"writer", "lumra-blog", true, {}},
        {"writer", "wrong", false, "Incorrect username or password."},
        {"writer", " lumra-blog", false, "Incorrect username or password."},
    };
    for (const Auth &a : auths) {
        bool succ = !a.succ, comments = false;
        QString error, title, home;
        wait_for([&](auto done) {
            wm_WordPressAPICaller::shared_caller()->auth_user(
                site(), a.user, a.password, [&, done](bool s, const QString &e, const QString &t, const QString &h, bool c, bool) {
                    succ = s;
                    error = e;
                    title = t;
                    home = h;
                    comments = c;
                    done();
                });
        });
        EXPECT_EQ(a.succ, succ) << a.password.toStdString();
        if (a.succ) {
            EXPECT_EQ("Lumra Test Blog & Notes", title);
            EXPECT_EQ(site(), home);
            EXPECT_TRUE(comments);
        } else {
            EXPECT_EQ(a.error, error);
        }
    }

    QStringList categories;
    QString travel;
    wait_for([&](auto done) {
        wm_WordPressAPICaller::shared_caller()->get_categories(
            site(), "writer", "lumra-blog", [&, done](bool, const QString &, const wm_WordPressCategories &c) {
                for (const auto &category : c.items()) {
                    categories << category.name;
                    if (category.name == "Travel")
                        travel = category.id;
                }
                done();
            });
    });
    EXPECT_EQ(QStringList({"Notes", "Travel", "Food & Drink"}), categories);
    ASSERT_FALSE(travel.isEmpty());

    QString url, id;
    wait_for([&](auto done) {
        wm_WordPressAPICaller::shared_caller()->upload_image(
            site(), "writer", "lumra-blog", "dot.png", QByteArray("\x89PNG fake", 9),
            [&, done](bool, const QString &u, const QString &, const QString &i, const QString &, const QString &) {
                url = u;
                id = i;
                done();
            });
    });
    EXPECT_TRUE(url.startsWith(site() + "/wp-content/uploads/")) << url.toStdString();
    EXPECT_FALSE(id.isEmpty());

    QString post;
    wait_for([&](auto done) {
        wm_WordPressAPICaller::shared_caller()->new_post(site(), "writer", "lumra-blog", "Hello <World>",
                                                         "<p>Body</p>", id, false, true, {travel}, {},
                                                         [&, done](bool, const QString &, const QString &p) {
                                                             post = p;
                                                             done();
                                                         });
    });
    ASSERT_FALSE(post.isEmpty());
    const QString shown = page("/?p=" + post);
    EXPECT_TRUE(shown.contains("<p>Body</p>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Travel"));
}

using Finished = WriterFinished;

TEST_F(Blog, PostWriterUploadsEachImageOnceAndLeavesTheTitleParagraphOut)
{
    lumra_test::TempLibrary lib;
    QTemporaryDir dir;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("red.png")));
    const QString key =
        wm_Attachments::shared_attachments()->add_image(dir.filePath("red.png"), nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_FALSE(key.isEmpty());
    const QString image = QStringLiteral("![img:%1?red.png?8x8?small]").arg(key);
    const QString md = "# Harbour & Boats\n" + image + "\nBoats at dawn.\n\n" + image + "\n![img:nokey?gone.png?8x8?small]\n";

    struct Case
    {
        bool draft;
        QString featured;
        QString url_part;
    } cases[] = {
        {true, {}, "/wp-admin/post.php?post="},
        {false, dir.filePath("red.png"), "/?p="},
    };
    const QString travel = BlogSite::category_id(site(), "Travel");
    ASSERT_FALSE(travel.isEmpty());
    for (const Case &c : cases) {
        Finished finished;
        wm_ExportWordPress writer(site(), "writer", "lumra-blog", "Harbour & Boats", {travel}, c.featured, true, c.draft);
        writer.set_action_delegate(&finished);
        std::thread walk([&] { writer.export_content(md, QString(), false); });
        ASSERT_TRUE(finished.wait());
        walk.join();
        EXPECT_TRUE(finished.succ) << writer.error().toStdString();
        EXPECT_TRUE(writer.post_url().startsWith(site() + c.url_part)) << writer.post_url().toStdString();
        // The featured picture is the same picture: it is on the site already.
        EXPECT_EQ(3, writer.requests_sent()) << "one upload for the image used twice, the post, its time of change";
        EXPECT_TRUE(writer.failed_uploads().isEmpty());
        const QString id = writer.post_url().section('=', c.draft ? 1 : 1).section('&', 0, 0);
        const QString shown = page("/?p=" + id);
        EXPECT_EQ(2, shown.count("wp-image-")) << shown.toStdString();
        // Every picture has an alt, empty for a picture nothing describes:
        // without one a screen reader reads out the picture's address.
        EXPECT_EQ(2, shown.count(QRegularExpression("<img [^>]*alt=\"\""))) << shown.toStdString();
        // The page's own heading is the title; the post's content leaves it out.
        EXPECT_FALSE(shown.section("entry-content", 1).contains("Harbour")) << "the title paragraph is left out";
        EXPECT_FALSE(shown.contains("src=\"\"")) << "no empty image for the missing file";
        EXPECT_TRUE(shown.contains("Boats at dawn."));
        EXPECT_EQ(c.featured.isEmpty() ? 0 : 1, shown.count("class=\"featured\"")) << "the featured image heads the post";
    }
}

TEST_F(Blog, PostWriterReportsAFailedPostWithTheSitesReason)
{
    Finished finished;
    wm_ExportWordPress writer(site(), "writer", "wrong", "T", {}, {}, false, false);
    writer.set_action_delegate(&finished);
    std::thread walk([&] { writer.export_content("Text\n", QString(), false); });
    ASSERT_TRUE(finished.wait());
    walk.join();
    EXPECT_FALSE(finished.succ);
    EXPECT_EQ("", writer.post_url());
    EXPECT_EQ("Incorrect username or password.", writer.error());
}

TEST_F(Blog, NothingIsSentPastACertificateThatDoesNotVerify)
{
    // Under the certificate's other name, so no connection verified before is reused.
    const QString other = QStringLiteral("https://localhost:%1/blog").arg(BlogSite::server()->host().section(':', 1));
    const QString before = page("/");
    qunsetenv("LUMRA_SERVER_CA");
    bool succ = true;
    QString error;
    wait_for([&](auto done) {
        wm_WordPressAPICaller::shared_caller()->new_post(other, "writer", "lumra-blog", "Secret", "<p>x</p>", {}, false,
                                                         false, {}, {}, [&, done](bool s, const QString &e, const QString &) {
                                                             succ = s;
                                                             error = e;
                                                             done();
                                                         });
    });
    EXPECT_FALSE(succ);
    EXPECT_FALSE(error.contains("lumra-blog")) << "no credential in an error text";
    BlogSite::trust(true);
    EXPECT_EQ(before, page("/")) << "the post never reached the site";
}
