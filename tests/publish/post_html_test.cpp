// The HTML of a WordPress post: valid HTML in the block markup the site's
// own editor writes, so that stock themes style it (a table in a paragraph,
// code lines as paragraphs inside "<pre>", a nested list beside its item and
// a back link in a paragraph of its own once drew poorly and were no HTML).
#include "publish/wm_export_wordpress.h"

#include "format/wm_markdown_utils.h"
#include "store/wm_options.h"
#include "store/wm_string_utils.h"

#include "blog_site.h"
#include "lumra_test.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QRegularExpression>
#include <QSet>

namespace {

// The post's HTML as it would be sent, nothing published.
class PostHtml : public wm_ExportWordPress
{
public:
    PostHtml() : wm_ExportWordPress(QStringLiteral("https://blog.invalid"), {}, {}, QStringLiteral("Title"), {}, {}, false, false) {}
    QString html;

protected:
    void __do_save(const QString &h, const QString &) override { html = h; }
};

const GumboNode *child(const GumboNode *n, unsigned i) { return static_cast<const GumboNode *>(n->v.element.children.data[i]); }

QString class_of(const GumboNode *n)
{
    const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, "class");
    return a ? QString::fromUtf8(a->value) : QString();
}

QString name_of(const GumboNode *n) { return QString::fromUtf8(gumbo_normalized_tagname(n->v.element.tag)); }

bool is_block(GumboTag t)
{
    switch (t) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_TABLE: case GUMBO_TAG_FIGURE: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_HR:
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_SECTION:
        return true;
    default:
        return false;
    }
}

// Every place where an element stands where HTML does not allow it, as
// "parent > child"; and the classes and back links met.
struct Shape
{
    QStringList misplaced;
    QStringList classes;
    QStringList backref_parents;
};

void walk(const GumboNode *n, Shape &s)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboTag tag = n->v.element.tag;
    if (!class_of(n).isEmpty())
        s.classes << name_of(n) + QLatin1Char('.') + class_of(n);
    for (unsigned i = 0; i < n->v.element.children.length; ++i) {
        const GumboNode *c = child(n, i);
        if (c->type == GUMBO_NODE_ELEMENT) {
            const GumboTag ct = c->v.element.tag;
            const bool bad = (tag == GUMBO_TAG_P && is_block(ct)) || (tag == GUMBO_TAG_PRE && ct != GUMBO_TAG_CODE) ||
                             ((tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) && ct != GUMBO_TAG_LI);
            if (bad)
                s.misplaced << name_of(n) + QStringLiteral(" > ") + name_of(c);
            if (class_of(c).contains(QLatin1String("footnote-backref")))
                s.backref_parents << name_of(n);
        } else if (c->type == GUMBO_NODE_TEXT && (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL)) {
            s.misplaced << name_of(n) + QStringLiteral(" > text");
        }
        walk(c, s);
    }
}

} // namespace

TEST(PostHtml, IsValidHtmlInTheBlockMarkupThemesStyle)
{
    lumra_test::TempLibrary lib;
    wm_Options::shared_options()->set_export_ignore_empty_lines(true);
    const QString sheet = QStringLiteral("# Title\n## Section\nIntro with a note") +
                          wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("The note.")) +
                          QStringLiteral("\n") + tool_table_flag() +
                          QStringLiteral("\nText ") + tool_table_flag() + QStringLiteral(" more text\n"
                                                                                    "> quoted one\n> quoted two\n"
                                                                                    "`` int a = 1;\n`` int b = 2;\n"
                                                                                    "- item\n\t- nested\n\t\t- deeper\n- next\n"
                                                                                    "1. one\n\t1. one.one\n---\n### Sub\n"
                                                                                    "3. three\n4. four\nEnd");
    PostHtml writer;
    writer.export_content(sheet, QString(), false);
    const QString html = wm_ExportWordPress::post_content(writer.html);
    ASSERT_FALSE(html.isEmpty());

    const QByteArray doc = "<!DOCTYPE html><html><head><title>t</title></head><body>" + html.toUtf8() + "</body></html>";
    GumboOutput *out = gumbo_parse(doc.constData());
    Shape shape;
    walk(out->root, shape);
    const unsigned errors = out->errors.length;
    gumbo_destroy_output(&kGumboDefaultOptions, out);

    EXPECT_EQ(errors, 0u) << html.toStdString();
    EXPECT_EQ(shape.misplaced, QStringList()) << html.toStdString();
    EXPECT_EQ(shape.backref_parents, QStringList{QStringLiteral("p")}) << "the back link ends the note's paragraph";
    for (const char *c : {"figure.wp-block-table", "pre.wp-block-code", "blockquote.wp-block-quote",
                          "hr.wp-block-separator has-alpha-channel-opacity", "h2.wp-block-heading",
                          "h3.wp-block-heading", "ul.wp-block-list", "ol.wp-block-list"})
        EXPECT_TRUE(shape.classes.contains(QLatin1String(c))) << c << "\n" << html.toStdString();
    // The whole post is blocks: every element at the top stands between
    // the comments that mark it as one, opened and closed once, nested as
    // the elements are. A block theme loads the styles only of the blocks it
    // finds marked (the table drew without borders, the quote as a plain
    // paragraph, lists without their spacing), and the site runs its
    // paragraph filter over content without blocks.
    static const QRegularExpression comment(QStringLiteral("<!-- (/?)wp:([a-z-]+)( \\{[^}]*\\})? -->"));
    static const QHash<QString, QString> tag_of = {
        {"paragraph", "<p>"}, {"heading", "<h"}, {"list", "<"}, {"list-item", "<li>"}, {"quote", "<blockquote "},
        {"code", "<pre "}, {"table", "<figure "}, {"separator", "<hr "}, {"html", "<section "}};
    QStringList open;
    QSet<QString> kinds;
    QString outside; // what stands outside every block
    qsizetype last = 0;
    for (auto it = comment.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (open.isEmpty())
            outside += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString kind = m.captured(2);
        kinds << kind;
        if (m.captured(1).isEmpty()) {
            EXPECT_TRUE(html.mid(m.capturedEnd()).startsWith("\n" + tag_of.value(kind, "?")))
                << kind.toStdString() << " opens its element\n" << html.toStdString();
            open << kind;
        } else {
            ASSERT_FALSE(open.isEmpty()) << kind.toStdString() << " closed but never opened";
            EXPECT_EQ(open.takeLast(), kind) << "blocks nest as their elements do\n" << html.toStdString();
        }
    }
    EXPECT_TRUE(open.isEmpty()) << open.join(' ').toStdString();
    EXPECT_EQ(kinds, (QSet<QString>{"paragraph", "heading", "list", "list-item", "quote", "code", "table", "separator",
                                    "html"}));
    outside += html.mid(last);
    EXPECT_EQ(outside.trimmed().toStdString(), "") << "nothing stands outside a block";

    // The forms the site's editor writes, a blank line between blocks.
    for (const char *form : {
             "<!-- wp:table -->\n<figure class=\"wp-block-table\"><table><thead><tr><th>Tool</th><th>Use</th></tr>"
             "</thead><tbody><tr><td>saw</td><td>cut</td></tr></tbody>",
             "</table></figure>\n<!-- /wp:table -->",
             "<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">Section</h2>\n<!-- /wp:heading -->\n\n<!-- wp:paragraph -->\n<p>Intro",
             "<!-- wp:heading {\"level\":3} -->\n<h3 class=\"wp-block-heading\">Sub</h3>\n<!-- /wp:heading -->",
             "<blockquote class=\"wp-block-quote\"><!-- wp:paragraph -->\n<p>quoted one</p>\n<!-- /wp:paragraph -->\n\n"
             "<!-- wp:paragraph -->\n<p>quoted two</p>",
             // Code lines are one text, joined by line feeds.
             "<code>int a = 1;\nint b = 2;</code>",
             // Lists nest inside their items.
             "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>item<!-- wp:list -->\n"
             "<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>nested<!-- wp:list -->\n<ul class=\"wp-block-list\">"
             "<!-- wp:list-item -->\n<li>deeper</li>\n<!-- /wp:list-item --></ul>\n<!-- /wp:list --></li>\n"
             "<!-- /wp:list-item --></ul>\n<!-- /wp:list --></li>\n<!-- /wp:list-item -->\n\n<!-- wp:list-item -->\n"
             "<li>next</li>\n<!-- /wp:list-item --></ul>\n<!-- /wp:list -->",
             "<!-- wp:list {\"ordered\":true} -->\n<ol class=\"wp-block-list\"><!-- wp:list-item -->\n<li>one"
             "<!-- wp:list {\"ordered\":true} -->\n<ol class=\"wp-block-list\">",
             "<!-- wp:list {\"ordered\":true,\"start\":3} -->\n<ol start=\"3\" class=\"wp-block-list\">",
             "<!-- wp:html -->\n<section class=\"footnotes\">",
             // The arrow as text: bare, the site's emoji script made it a picture.
             "class=\"footnote-backref\">&#8617;&#xFE0E;</a></p></li>",
         })
        EXPECT_TRUE(html.contains(QLatin1String(form))) << form << "\n---\n" << html.toStdString();
}

namespace {

// The post's HTML for a sheet, as it is sent.
QString post_of(const QString &sheet)
{
    PostHtml writer;
    writer.export_content(sheet, QString(), false);
    return wm_ExportWordPress::post_content(writer.html);
}

// The elements a table stands inside, from the document down ("body > figure").
void table_parents(const GumboNode *n, QStringList path, QStringList &out)
{
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    if (n->v.element.tag == GUMBO_TAG_TABLE)
        out << path.join(QStringLiteral(" > "));
    path << name_of(n);
    for (unsigned i = 0; i < n->v.element.children.length; ++i)
        table_parents(child(n, i), path, out);
}

QString link_flag(const QString &text, const QString &url, const QString &title)
{
    auto b64 = [](const QString &s) { return wm_StringUtils::base64_encode(s); };
    return QStringLiteral("![lnk:%1?%2?%3]").arg(b64(text), b64(url), b64(title));
}

} // namespace

// A table at the start of a heading, a quote line, a code line or a list
// item was written inside "<hN>", the quote's "<p>", "<pre><code>" or a list
// item block: no HTML (a page's parser tears the block open) and no block the
// site's editor makes. It is a table block of its own after that block; a
// heading that held only the table is left out.
TEST(PostHtml, ATableInAHeadingQuoteCodeOrItemIsABlockAfterIt)
{
    lumra_test::TempLibrary lib;
    wm_Options::shared_options()->set_export_ignore_empty_lines(true);
    const QString table = tool_table_flag();
    const struct
    {
        const char *what;
        QString sheet;
        QString before_table; // what ends right before the table's block
        QString after_table;  // and what comes after it
    } cases[] = {
        {"heading", "Intro\n## " + table + " Tools\nAfter", "Tools</h2>\n<!-- /wp:heading -->", "After"},
        {"heading of the table alone", "Intro\n## " + table + "\nAfter", "Intro</p>\n<!-- /wp:paragraph -->",
         "After"},
        {"quote line", "Intro\n> " + table + " quoted\n> more\nAfter", "</blockquote>\n<!-- /wp:quote -->", "After"},
        {"code line", "Intro\n`` " + table + "\n`` int a;\nAfter", "</code></pre>\n<!-- /wp:code -->", "After"},
        {"list item", "Intro\n- " + table + " item\n- next\nAfter", "</ul>\n<!-- /wp:list -->", "After"},
        {"nested list item", "Intro\n- item\n\t- " + table + " inner\n- next\n1. one\nAfter",
         "</ul>\n<!-- /wp:list -->", "<!-- wp:list {\"ordered\":true} -->"},
    };
    for (const auto &c : cases) {
        const QString html = post_of(c.sheet);
        const QByteArray doc = "<!DOCTYPE html><html><head><title>t</title></head><body>" + html.toUtf8() + "</body></html>";
        GumboOutput *out = gumbo_parse(doc.constData());
        Shape shape;
        walk(out->root, shape);
        QStringList parents;
        table_parents(out->root, {}, parents);
        const unsigned errors = out->errors.length;
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        EXPECT_EQ(0u, errors) << c.what << "\n" << html.toStdString();
        EXPECT_EQ(QStringList(), shape.misplaced) << c.what << "\n" << html.toStdString();
        EXPECT_EQ("html > body > figure", parents.join(" | ").toStdString()) << c.what << "\n" << html.toStdString();
        const qsizetype at = html.indexOf("<!-- wp:table -->");
        ASSERT_GE(at, 0) << c.what;
        EXPECT_TRUE(html.left(at).trimmed().endsWith(c.before_table)) << c.what << "\n" << html.toStdString();
        const qsizetype end = html.indexOf("<!-- /wp:table -->") + qsizetype(strlen("<!-- /wp:table -->"));
        EXPECT_TRUE(html.mid(end).trimmed().startsWith("<!-- wp:paragraph -->\n<p>" + c.after_table) ||
                    html.mid(end).trimmed().startsWith(c.after_table))
            << c.what << "\n" << html.toStdString();
        EXPECT_FALSE(html.contains("<h2 class=\"wp-block-heading\"></h2>")) << c.what << ": no empty heading";
    }
}

// "::highlight::" went out as a span of a class no theme styles; the site's
// own highlight writes "<mark>".
TEST(PostHtml, MarkedTextIsAMarkElement)
{
    lumra_test::TempLibrary lib;
    const QString html = post_of("Intro\nSome ::marked words:: here.");
    EXPECT_TRUE(html.contains("Some <mark>marked words</mark> here.")) << html.toStdString();
    EXPECT_FALSE(html.contains("class=\"marked\"")) << html.toStdString();
}

// Control characters (but tab, line feed and carriage return; U+007F to
// U+009F too) in a link's text and title and in the text reached the post,
// and the XML request the site's parser then refused whole. Each is written
// as U+FFFD, where a reader sees that something stood; notes and code lose
// theirs as the sheet is read.
TEST(PostHtml, ControlCharactersAreWrittenAsReplacementCharacters)
{
    lumra_test::TempLibrary lib;
    const QString sheet = QStringLiteral("Intro\nSee ") +
                          link_flag(QStringLiteral("the\u0001site"), "https://example.com/",
                                    QStringLiteral("a\u0002title\u007f")) +
                          QStringLiteral(" and a note") +
                          wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("note\u001b text\u0085")) +
                          QStringLiteral(".\n`` code\u0007 line\u009f\ntext with `co\u0008de` and \u000b vertical tab\n");
    const QString html = post_of(sheet);
    static const QRegularExpression control(QStringLiteral("[\\x{0}-\\x{8}\\x{b}\\x{c}\\x{e}-\\x{1f}\\x{7f}-\\x{9f}]"));
    EXPECT_FALSE(html.contains(control)) << html.toStdString();
    for (const QString &part : {QStringLiteral(">the\uFFFDsite</a>"), QStringLiteral("title=\"a\uFFFDtitle\uFFFD\""),
                                QStringLiteral("and \uFFFD vertical")})
        EXPECT_TRUE(html.contains(part)) << part.toStdString() << "\n" << html.toStdString();
}
