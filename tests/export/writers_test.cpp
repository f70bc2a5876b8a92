// The Markdown, text and HTML writers and their copy variants, read back as
// other programs read them.
#include "export/wm_export_html.h"
#include "export/wm_export_markdown.h"
#include "export/wm_export_table_copy.h"
#include "export/wm_export_txt.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "store/wm_options.h"

#include "export_fixture.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using export_test::table_flag;

QString lnk(const QString &text, const QString &url, const QString &title = QString())
{
    return export_test::link_flag(text, url, title);
}

QString note(const QString &text) { return wm_MarkdownUtils::footnote_flag_with_text(text); }

QString markdown(const QString &sheet) { return wm_ExportMarkdownCopy().export_to_copy(sheet); }
QString text_file(const QString &sheet)
{
    wm_ExportTXT w;
    w.export_content(sheet, QString(), false);
    return w.output();
}
QString html_body(const QString &sheet)
{
    QString h = wm_ExportHTML().export_to_string(sheet, false);
    h.remove(QStringLiteral("<html><head><meta charset=\"utf-8\"/></head><body>"));
    h.remove(QStringLiteral("</body></html>"));
    return h;
}

struct Case
{
    const char *name;
    QString sheet;
    QString expected;
};

class Writers : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { export_test::library(); }
    void SetUp() override { wm_Options::shared_options()->set_export_ignore_empty_lines(true); }
    QTemporaryDir tmp;
};

// Everything an element tree of HTML holds, for checks of parsed output.
struct Parsed
{
    QStringList tags;
    QStringList hrefs;
    QStringList srcs;
    QString text;
};

void walk(const GumboNode *n, Parsed &p)
{
    if (n->type == GUMBO_NODE_TEXT) {
        p.text += QString::fromUtf8(n->v.text.text);
        return;
    }
    if (n->type != GUMBO_NODE_ELEMENT)
        return;
    p.tags << QString::fromUtf8(gumbo_normalized_tagname(n->v.element.tag));
    if (const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, "href"))
        p.hrefs << QString::fromUtf8(a->value);
    if (const GumboAttribute *a = gumbo_get_attribute(&n->v.element.attributes, "src"))
        p.srcs << QString::fromUtf8(a->value);
    for (unsigned i = 0; i < n->v.element.children.length; ++i)
        walk(static_cast<const GumboNode *>(n->v.element.children.data[i]), p);
}

Parsed parse(const QString &html)
{
    Parsed p;
    const QByteArray utf8 = html.toUtf8();
    GumboOutput *out = gumbo_parse(utf8.constData());
    walk(out->root, p);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return p;
}

} // namespace

TEST_F(Writers, MarkdownShapes)
{
    const Case cases[] = {
        {"heading", "## Title", "## Title\n\n"},
        {"escaped", "a \\\\ b < c > d \\_ e | f ~ g", "a \\\\ b \\< c \\> d \\_ e \\| f \\~ g\n\n"},
        {"deleted bold", "~~**gone**~~", "~~**gone**~~\n\n"},
        // No reader of Markdown files knows a highlight: marked text is plain.
        {"marked", "a ::hi:: b", "a hi b\n\n"},
        {"hash line", "#tag", "\\#tag\n\n"},
        // Each quote line stays a paragraph of the one quote.
        {"quote lines", "> one\n> two\nafter", "> one\n>\n> two\n\nafter\n\n"},
        {"list levels", "- a\n\t- b\n- c", "- a\n  - b\n- c\n\n"},
        // A child item is indented to its parent's text, however wide the number.
        {"nested under a wide number", "10. ten\n\t- under", "10. ten\n    - under\n\n"},
        {"ordered keeps numbers", "3. a\n4. b", "3. a\n4. b\n\n"},
        {"code unescaped", "`` a_b *c*\n`` d", "```\na_b *c*\nd\n```\n\n"},
        {"fence names the language", "%% js\n`` x", "```js\nx\n```\n\n"},
        {"a comment that names no language", "%% two words\n`` x", "```\nx\n```\n\n"},
        {"fence longer than the code's backquotes", "`` ```\n`` x", "````\n```\nx\n````\n\n"},
        {"bold around code stays one span", "**a `b` c**", "**a `b` c**\n\n"},
        {"blanks inside a mark go outside it", "a** b **c", "a **b** c\n\n"},
        // Leading blanks made indented code; a reader drops them as a browser does.
        {"leading blanks", "    four", "four\n\n"},
        {"a leading tab stays text", "\tfour", "&#9;four\n\n"},
        {"a line that reads as an item", "1) x", "1\\) x\n\n"},
        {"an entity stays text", "a &amp; b", "a \\&amp; b\n\n"},
        {"separator", "a\n---\nb", "a\n\n----\n\nb\n\n"},
        {"comment block left out", "%% hidden\nshown", "shown\n\n"},
        // A link without a destination stays one, as it came.
        {"link with empty url", lnk("go", ""), "[go]()\n\n"},
        {"link without a destination but with a title", lnk("go", "", "T"), "[go](<> \"T\")\n\n"},
        {"link with blank and title", lnk("go", "a b(c)", "say \"hi\""),
         "[go](<a b(c)> \"say \\\"hi\\\"\")\n\n"},
        // An empty item or heading ends its line: the next paragraph never joins it.
        {"empty list item", "- \nnext", "- \n\nnext\n\n"},
        {"an empty heading shows nothing", "# \nnext", "next\n\n"},
        {"table without header",
         table_flag(2, 2, {"a", "b", "c", "d"}), "| | |\n| --- | --- |\n| a | b |\n| c | d |\n\n"},
        {"table with header", table_flag(2, 2, {"h", "i", "c", "d"}, true), "| h | i |\n| --- | --- |\n| c | d |\n\n"},
        {"cell paragraphs", table_flag(1, 1, {"one\ntwo"}, true), "| one<br/>two |\n| --- |\n\n"},
        {"cell link not a letter", table_flag(1, 1, {lnk("site", "https://x.org")}, true),
         "| [site](https://x.org) |\n| --- |\n\n"},
        // A row is split at every pipe not escaped, in code too.
        {"pipes in cell code", table_flag(1, 1, {"`a|b`"}, true), "| `a\\|b` |\n| --- |\n\n"},
        {"footnotes", "a" + note("first") + " b" + note("second"),
         "a[^1] b[^2]\n\n[^1]: first\n\n[^2]: second\n\n"},
        {"footnote of two paragraphs", "a" + note("one\n\ntwo"), "a[^1]\n\n[^1]: one\n\n    two\n\n"},
        // A note cited inside a note (stored by earlier readings of Markdown)
        // has its words in parentheses, apart from the word before: they
        // were glued to it ("seealpha words").
        {"a note in a note", "a" + note("see" + note("alpha **words**") + " more"),
         "a[^1]\n\n[^1]: see (alpha **words**) more\n\n"},
        {"a note in a note after a blank, in a note", "a" + note("see " + note("b" + note("c"))),
         "a[^1]\n\n[^1]: see (b (c))\n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markdown(c.sheet).toStdString(), c.expected.toStdString()) << c.name;
}

TEST_F(Writers, MarkdownFileCopiesImagesUnderTheirOwnNames)
{
    const QString k1 = export_test::add_image(tmp.path(), Qt::red, 8, 8, QStringLiteral("my photo.png"));
    const QString k2 = export_test::add_image(tmp.path(), Qt::blue, 8, 8, QStringLiteral("other.png"));
    const QString sheet = QStringLiteral("![img:%1?my photo.png?8x8?small]\n![img:%2?my photo.png?8x8?small]\n"
                                         "![img:%3??8x8?small]")
                              .arg(k1, k2, k1);
    QDir out(tmp.filePath(QStringLiteral("out")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    wm_ExportMarkdown w;
    w.export_content(sheet, out.filePath(QStringLiteral("sheet.md")), false);
    EXPECT_TRUE(w.succeeded());
    const QString written = QString::fromUtf8(export_test::read_file(out.filePath(QStringLiteral("sheet.md"))));
    // A picture shown again without a name is copied again, under a new
    // name of its own.
    const QStringList lines = written.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(3, lines.size()) << written.toStdString();
    EXPECT_EQ("![](my_photo.png)", lines.at(0));
    EXPECT_EQ("![](my_photo_1.png)", lines.at(1));
    const QString unnamed = lines.at(2).mid(4, lines.at(2).size() - 5);
    EXPECT_FALSE(unnamed.startsWith(QLatin1String("my_photo"))) << lines.at(2).toStdString();
    for (const QString &name : {QStringLiteral("my_photo.png"), QStringLiteral("my_photo_1.png"), unnamed})
        EXPECT_TRUE(QFileInfo::exists(out.filePath(name))) << name.toStdString();
    // An unwritable target says so.
    wm_ExportMarkdown bad;
    bad.export_content(sheet, tmp.filePath(QStringLiteral("missing/dir/x.md")), false);
    EXPECT_FALSE(bad.succeeded());
}

TEST_F(Writers, MarkdownCopyLeavesImagesOutWhenAsked)
{
    const QString key = export_test::add_image(tmp.path(), Qt::green);
    const QString sheet = QStringLiteral("text\n![img:%1?a.png?8x8?small]\nmore").arg(key) +
                          note(QStringLiteral("n ![img:%1?a.png?8x8?small]").arg(key));
    const QString with = wm_ExportMarkdownCopy().export_to_copy(sheet);
    EXPECT_TRUE(with.contains(QStringLiteral("![](/"))) << with.toStdString();
    const QString without = wm_ExportMarkdownCopy().export_to_copy(sheet, true);
    EXPECT_EQ(without.toStdString(), "text\n\nmore[^1]\n\n[^1]: n\n\n");
}

TEST_F(Writers, TextShapes)
{
    const Case cases[] = {
        {"marks dropped", "**bold** and `code`", "bold and code\n"},
        {"link url in parentheses", lnk("site", "https://x.org") + " " + lnk("bare", ""), "site (https://x.org) bare\n"},
        {"nested ordered item", "1. a\n\t\t4. b", "1. a\n\t\t4. b\n"},
        {"comments left out", "%% hidden\nshown ++inline++", "shown \n"},
        {"empty lines dropped", "a\n\n\n\nb", "a\nb\n"},
        {"empty item stays on its line", "- \nnext", "- \nnext\n"},
        {"footnote of two paragraphs", "a" + note("one\n\ntwo"), "a[1]\n\n[1] one\n    two\n"},
        {"a note in a note", "a" + note("see" + note("alpha\n\nwords")), "a[1]\n\n[1] see (alpha words)\n"},
        {"cell paragraphs joined", table_flag(1, 1, {"x\ny"}, true), "| x y |\n| --- |\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text_file(c.sheet).toStdString(), c.expected.toStdString()) << c.name;
    // The copy keeps comments and empty lines, without its last line feed.
    EXPECT_EQ(wm_ExportTXTCopy().export_to_copy(QStringLiteral("%% hidden\na\n\n\n\nb")).toStdString(),
              "hidden\na\n\n\n\nb");
}

TEST_F(Writers, HtmlShapes)
{
    const Case cases[] = {
        {"heading", "## T", "<h2>T</h2>"},
        {"marks nest", "~~**x**~~ `c`", "<p class=\"\"><s><b>x</b></s> <code>c</code></p>"},
        {"quote then list", "> q\n- a", "<blockquote><p>q</p></blockquote><ul><li>a</li></ul>"},
        // A nested list stands inside its item.
        {"levels 0 2 0", "- a\n\t\t- b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
        {"ordered start", "3. a", "<ol class=\"\" start=\"3\"><li>a</li></ol>"},
        {"code block", "`` a\n`` b", "<pre><code>a\nb</code></pre>"},
        // Only a wholly empty paragraph holds a blank; a line ending in a
        // marked word does not.
        {"no blank after bold", "**b**", "<p class=\"\"><b>b</b></p>"},
        {"mail address", "ann@example.org", "<p class=\"\"><a href=\"mailto:ann@example.org\">ann@example.org</a></p>"},
        {"table headers",
         [] {
             wm_Table t{QString()};
             t.set_size(2, 2);
             t.set_has_row_header(true);
             t.set_has_col_header(true);
             t.set_cell(0, 0, QStringLiteral("a"));
             t.set_cell(1, 0, QStringLiteral("b"));
             t.set_cell(0, 1, QStringLiteral("c"));
             return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
         }(),
         "<table><tr><th>a</th><th>c</th></tr><tr><th>b</th><td></td></tr></table>"},
        // A cell's link is a link of the page, not its flag's text.
        {"cell link", table_flag(1, 1, {"see " + lnk("site", "https://x.org")}, true),
         "<table><tr><th>see <a href=\"https://x.org\">site</a></th></tr></table>"},
        {"footnote", "a" + note("n"),
         "<p class=\"\">a<sup id=\"fnref-1\" class=\"footnote-ref\"><a href=\"#fn-1\">[1]</a></sup></p>"
         "<section class=\"footnotes\"><hr/><ol><li id=\"fn-1\"><p>n <a href=\"#fnref-1\" "
         "class=\"footnote-backref\">&#8617;</a></p></li></ol></section>"},
        {"a note in a note", "a" + note("see" + note("alpha")),
         "<p class=\"\">a<sup id=\"fnref-1\" class=\"footnote-ref\"><a href=\"#fn-1\">[1]</a></sup></p>"
         "<section class=\"footnotes\"><hr/><ol><li id=\"fn-1\"><p>see (alpha) <a href=\"#fnref-1\" "
         "class=\"footnote-backref\">&#8617;</a></p></li></ol></section>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(html_body(c.sheet).toStdString(), c.expected.toStdString()) << c.name;
    wm_Options::shared_options()->set_export_ignore_empty_lines(false);
    EXPECT_EQ(html_body(QStringLiteral("a\n\nb")).toStdString(),
              "<p class=\"\">a</p><p class=\"\">&nbsp;</p><p class=\"\">b</p>");
}

// Text is read in blocks of eight characters with a last look at the final
// eight: a character to escape or to drop is found wherever it stands, in
// runs shorter than, as long as and longer than a block.
TEST_F(Writers, HtmlEscapesAndDropsInvisiblesAtEveryPlaceInARun)
{
    const struct
    {
        QString put;
        const char *written;
    } marks[] = {{QStringLiteral("<"), "&lt;"}, {QStringLiteral("&"), "&amp;"}, {QStringLiteral("\u200B"), ""},
                 {QStringLiteral("\u00E9"), "\u00E9"}};
    // A short run is read together with the characters before it (here a
    // bold run holding characters to escape), which must not count as its.
    const struct
    {
        QString put;
        const char *written;
    } before[] = {{QString(), ""}, {QStringLiteral("**<&**"), "<b>&lt;&amp;</b>"}};
    for (const auto &b : before) {
        for (const auto &m : marks) {
            for (int n : {1, 5, 7, 8, 9, 15, 16, 17, 23}) {
                for (int at = 0; at < n; ++at) {
                    if (n == 1 && !*m.written && b.put.isEmpty())
                        continue; // a paragraph of nothing but the dropped character is an empty one
                    QString run(n, QLatin1Char('a'));
                    run.replace(at, 1, m.put);
                    const QString expected =
                        QStringLiteral("<p class=\"\">%1%2%3%4</p>")
                            .arg(QString::fromUtf8(b.written), QString(at, QLatin1Char('a')),
                                 QString::fromUtf8(m.written), QString(n - at - 1, QLatin1Char('a')));
                    EXPECT_EQ(html_body(b.put + run).toStdString(), expected.toStdString())
                        << b.written << " " << m.written << " " << n << " " << at;
                }
            }
        }
    }
    // Two characters to escape anywhere in a run: the text after the first
    // entity is copied on, its last block too.
    for (int n : {2, 8, 9, 16, 17}) {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                QString run(n, QLatin1Char('a')), expected(n, QLatin1Char('a'));
                run[i] = QLatin1Char('"');
                run[j] = QLatin1Char('>');
                expected.replace(j, 1, QStringLiteral("&gt;")).replace(i, 1, QStringLiteral("&quot;"));
                EXPECT_EQ(html_body(run).toStdString(), ("<p class=\"\">" + expected + "</p>").toStdString())
                    << n << " " << i << " " << j;
            }
        }
    }
}

// Hostile text stays text: no element, attribute or script gets in, and
// links lead only to web, mail, in-page and relative addresses.
TEST_F(Writers, HtmlKeepsHostileTextAndLinksHarmless)
{
    const QString sheet = QStringLiteral("<script>alert(1)</script> \"quoted\" & 'single'\n") +
                          lnk(QStringLiteral("<b>x</b>"), QStringLiteral("javascript:alert(1)")) + " " +
                          lnk(QStringLiteral("t"), QStringLiteral("java\tscript:alert(2)")) + " " +
                          lnk(QStringLiteral("ok"), QStringLiteral("https://x.org/?a=\"b\"&c"),
                               QStringLiteral("\" onmouseover=\"alert(3)")) +
                          " " + lnk(QStringLiteral("rel"), QStringLiteral("notes/a.html")) + " " +
                          lnk(QStringLiteral("file"), QStringLiteral("file:///etc/passwd"));
    for (const QString &html : {wm_ExportHTML().export_to_string(sheet, false), wm_ExportHTMLCopy().export_to_copy(sheet)}) {
        const Parsed p = parse(html);
        EXPECT_FALSE(p.tags.contains(QStringLiteral("script"))) << html.toStdString();
        EXPECT_EQ(p.tags.count(QStringLiteral("b")), 0) << html.toStdString();
        EXPECT_TRUE(p.text.contains(QStringLiteral("<script>alert(1)</script> \"quoted\" & 'single'")));
        EXPECT_TRUE(p.text.contains(QStringLiteral("<b>x</b>")));
        EXPECT_EQ(p.hrefs, QStringList({"https://x.org/?a=\"b\"&c", "notes/a.html"})) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("onmouseover=\"")));
    }
}

// The scheme is read as a browser reads it: blanks and controls before it
// and tabs or line breaks inside it do not hide it.
TEST_F(Writers, HtmlLinksLeadOnlyToWebMailPageAndRelativeAddresses)
{
    const struct
    {
        const char16_t *url;
        bool allowed;
    } cases[] = {
        {u"https://x.org", true},       {u"HTTP://x.org", true},        {u"mailto:a@b.org", true},
        {u"#fn-1", true},               {u" \t#top", true},             {u"notes/a:b.html", true},
        {u"http", true},                {u"htt\tps:x", true},
        {u"javascript:alert(1)", false}, {u" \x01javascript:x", false}, {u"java\nscript:x", false},
        {u"jav\r\nascript:x", false},   {u"data:text/html,x", false},   {u"file:///etc/passwd", false},
        {u"a:b", false},                {u"httpsxyzw:x", false},        {u"mailtox:a", false},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromUtf16(c.url);
        EXPECT_EQ(wm_ExportHTML::href_allowed(url), c.allowed) << url.toStdString();
        EXPECT_EQ(wm_ExportHTML::safe_href(url).isNull(), !c.allowed) << url.toStdString();
    }
}

TEST_F(Writers, HtmlImagesAreDataOrFileUrls)
{
    const QString key = export_test::add_image(tmp.path(), Qt::red, 20, 10);
    const QString sheet = QStringLiteral("![img:%1?red.png?20x10?medium]").arg(key);
    const Parsed file = parse(wm_ExportHTML().export_to_string(sheet, false));
    ASSERT_EQ(file.srcs.size(), 1);
    EXPECT_TRUE(file.srcs.first().startsWith(QStringLiteral("data:image/png;base64,")));
    const QString copy = wm_ExportHTMLCopy().export_to_copy(sheet);
    const Parsed c = parse(copy);
    ASSERT_EQ(c.srcs.size(), 1);
    EXPECT_TRUE(c.srcs.first().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(QFileInfo::exists(QUrl(c.srcs.first()).toLocalFile()));
    EXPECT_TRUE(copy.contains(QStringLiteral("showingsize=\"medium\" src=")));
    // The copy keeps comments and empty lines and marks code blocks its own way.
    EXPECT_TRUE(wm_ExportHTMLCopy().export_to_copy(QStringLiteral("%% c\n\n`` x")).contains(
        QStringLiteral("<p class=\"commentblock\">c</p><p>&nbsp;</p><pre><blockcode>x</blockcode></pre>")));
}

TEST_F(Writers, TableCopiesOfACell)
{
    wm_Table t = wm_Table(QString());
    t.set_size(2, 2);
    t.set_cell(0, 0, QStringLiteral("h"));
    t.set_cell(0, 1, QStringLiteral("x"));
    t.set_cell(1, 0, QStringLiteral("k"));
    t.set_cell(1, 1, QStringLiteral("y<z\nw|v `a|b`") + note(QStringLiteral("n")));
    t.set_has_col_header(true);
    QString md, html;
    t.get_markdown_text(&md, &html);
    EXPECT_EQ(md.toStdString(), "| | |\n| --- | --- |\n| h | x |\n| k | y\\<z w\\|v `a\\|b`^[n] |\n");
    EXPECT_TRUE(html.startsWith(wm_ExportHTMLTableCopy::get_html_wrapper_header()));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><th>k<br/></th><td>y&lt;z<br/>w|v <code>a|b</code>")))
        << html.toStdString();
}
