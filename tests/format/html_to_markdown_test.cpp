// Web pages converted into sheet Markdown: blocks, lists, marks, escaping,
// tables, links, and what a hostile page must not get through.

#include "format/wm_html_to_markdown.h"
#include "format/wm_table.h"
#include "store/wm_string_utils.h"

#include "address_space_cap.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <initializer_list>

#include <sys/resource.h>

namespace {

QString convert(const QString &html, bool ignore_format = false)
{
    wm_HtmlConvertOptions options;
    options.ignore_format = ignore_format;
    options.default_size_tag = QStringLiteral("medium");
    return wm_HtmlToMarkdown(options).convert(html);
}

QString link_flag(const QString &text, const QString &url, const QString &title = QString())
{
    return QStringLiteral("![lnk:%1?%2?%3]")
        .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode(url),
             wm_StringUtils::base64_encode(title));
}

struct Case
{
    const char *name;
    QString html;
    QString markdown;
};

void expect_converted(std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(c.markdown, convert(c.html)) << c.name;
}

} // namespace

TEST(HtmlToMarkdown, ConvertsBlocksListsAndMarks)
{
    expect_converted({
        {"heading then paragraph", "<h1>Title <b>x</b></h1><p>Para</p>", "# Title x\n\nPara"},
        {"blanks kept at mark edges", "<p>foo <b>bar</b> baz</p>", "foo **bar** baz"},
        {"blank moved out of a mark", "<p>a <b> b</b> <i>c </i>d</p>", "a **b** *c* d"},
        {"empty mark writes nothing", "<p><b></b>x<s>y</s></p>", "x~~y~~"},
        // An office page marks the blanks between words too.
        {"mark of a blank leaks no stars", "<p>a<i> </i>b<b> </b>c end<i> </i></p>", "a b c end"},
        {"mark of no-break spaces leaks no stars", "<p>A<b><span>&nbsp; </span></b>B</p>", "A B"},
        {"line break in text is a blank", "<p>one\ntwo\t three</p>", "one two three"},
        {"paragraphs", "<p>a</p>\n<p>b</p>", "a\n\nb"},
        {"break", "<p>a<br>b</p>", "a\nb"},
        {"pre keeps its lines", "<pre><code>x  y\n  z\n</code></pre><p>after</p>", "`` x  y\n``   z\n\nafter"},
        {"inline code broken by a line", "<code>a<br>b</code>", "`a\n`b`"},
        {"nested list", "<ul>\n<li>a<ul><li>b</li></ul></li>\n<li>c</li></ul>", "- a\n\t- b\n- c"},
        {"each ordered list from its start", "<ol start=\"3\"><li>a</li><li>b</li></ol><ol><li>c</li></ol>",
         "3. a\n4. b\n\n1. c"},
        {"a list from 0, and one from below 0 from 1",
         "<ol start=\"0\"><li>a</li><li>b</li></ol><ol start=\"-2\"><li>c</li></ol>", "0. a\n1. b\n\n1. c"},
        {"blocks inside an item keep their words apart",
         "<ol><li><p>Step one</p><p>more text</p></li><li><h3>Two</h3><div>b</div> </li></ol>",
         "1. Step one more text\n2. Two b"},
        {"ordered list inside an item", "<ul><li>a<ol><li>b</li><li>c</li></ol></li></ul>", "- a\n\t1. b\n\t2. c"},
        {"page blocks keep their words apart",
         "<article><header>Head</header><section>One</section><section>Two</section><figure><figcaption>Cap"
         "</figcaption></figure><footer>Foot</footer></article>",
         "Head\n\nOne\n\nTwo\n\nCap\n\nFoot"},
        {"definition list", "<dl><dt>Term</dt><dd>Meaning</dd><dt>Other</dt><dd>More</dd></dl>",
         "Term\n\nMeaning\n\nOther\n\nMore"},
        {"quote", "<blockquote><p>q</p></blockquote><p>p</p>", "> q\n\np"},
        {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"},
        {"escaping, addresses kept", "<p>a_b *c* https://x.example/a_b x++y</p>",
         "a\\_b \\*c\\* https://x.example/a_b x\\++y"},
        {"links: web and mail", "<p><a href=\" HTTPS://x.example \" title=\"T\">site</a> <a href=\"mailto:a@b.c\">mail</a></p>",
         link_flag("site", "HTTPS://x.example", "T") + " " + link_flag("mail", "mailto:a@b.c")},
        {"a link that is its address stays text", "<a href=\"https://x.example\">https://x.example</a>",
         "https://x.example"},
        {"hostile: scripts, frames, objects, drawings dropped",
         "<script>alert(1)</script>ok<style>p{}</style><iframe src=\"https://x\">f</iframe><object>o</object>"
         "<embed src=\"x\"><noscript>n</noscript><svg><text>s</text></svg><template>t</template>!",
         "ok!"},
        {"hostile: other schemes stay text", "<a href=\"javascript:alert(1)\">bad</a> <a href=\"file:///etc/passwd\">f</a>",
         "bad f"},
        {"hostile: reserved characters dropped", QString("<p>a") + QChar(0xFFFC) + QChar(0xE000) + "0" + QChar(0xE001) +
                                                     "b</p>",
         "a0b"},
        // A link to a local file, say, spelled out in the page's text.
        {"hostile: text spelling an object stays text",
         "<p>a ![lnk:YQ==?ZmlsZTovLy9ldGMvcGFzc3dk?] b</p><p><span>!</span>[img:k?n?1x1?small]</p>"
         "<p>!!![<span>fnt:x]</span></p><pre>![aic:x]</pre>",
         "a !\\[lnk:YQ==?ZmlsZTovLy9ldGMvcGFzc3dk?] b\n\n!\\[img:k?n?1x1?small]\n\n!!!\\[fnt:x]\n\n`` [aic:x]"},
        {"empty body", "<html><head><title>t</title></head><body></body></html>", ""},
        // The parser's memory: long pieces of text and attributes, and
        // many small elements whose memory is used again within one parse.
        {"long text, long attributes, many elements",
         "<p title=\"" + QString(3000, u't') + "\">" + QString(5000, u'a') + "</p>" +
             QString("<p><b>b</b><i>i</i></p>").repeated(300) + "<p>" + QString(700, u'z') + "</p>",
         QString(5000, u'a') + QString("\n\n**b***i*").repeated(300) + "\n\n" + QString(700, u'z')},
    });
}

// A list in a quote came out as a plain list: the item's marker took the
// line and the quote's "> " was never written.
TEST(HtmlToMarkdown, AListInAQuoteKeepsTheQuote)
{
    expect_converted({
        {"bullets", "<blockquote><ul><li>a</li><li>b</li></ul></blockquote><p>after</p>", "> - a\n> - b\n\nafter"},
        {"numbers", "<blockquote><ol><li>a</li><li>b</li></ol></blockquote>", "> 1. a\n> 2. b"},
        {"nested, after a quoted paragraph",
         "<blockquote><p>q</p><ul><li>a<ul><li>b</li></ul></li></ul></blockquote>", "> q\n\n> - a\n> \t- b"},
        {"an empty item leaves no bare prefix", "<blockquote><ul><li>a</li><li><b></b></li></ul></blockquote>",
         "> - a"},
        {"a quote inside an item stays the item's text", "<ul><li><blockquote>a</blockquote></li><li>b</li></ul>",
         "- a\n- b"},
    });
}

// A backquote in inline code ended the span early and opened another to the
// line's end. The sheet's spans have no longer fence and no escape inside:
// the backquote stands escaped between two spans; pasted as plain text,
// code is escaped as any text.
TEST(HtmlToMarkdown, ABackquoteInInlineCodeStaysText)
{
    expect_converted({
        {"one", "<code>a`b</code>", "`a`\\``b`"},
        {"two in a row", "<p>x <code>a``b</code> y</p>", "x `a`\\`\\``b` y"},
        {"at the ends", "<code>`a`</code>", "\\``a`\\`"},
        {"only backquotes", "<code>``</code>", "\\`\\`"},
        {"blanks beside it", "<code>a ` b</code>", "`a `\\`` b`"},
        {"in a code block it is the block's text", "<pre><code>a`b</code></pre>", "`` a`b"},
    });
    EXPECT_EQ("a\\`b \\*c\\*", convert("<code>a`b *c*</code>", true)) << "plain text";
}

// Page text spelling an object flag lost its "!": the pasted text changed.
// Its "[" is escaped instead, so every character stays; code spans know no
// escape, so the span stops around the escaped "["; only a code block, which
// shows every character as it is, still leaves the "!" out.
TEST(HtmlToMarkdown, TextSpellingAnObjectKeepsItsCharacters)
{
    expect_converted({
        {"each kind", "<p>![img:a] ![lnk:a] ![fnt:a] ![tbl:a] ![ait:a] ![aic:a] ![abc:a]</p>",
         "!\\[img:a] !\\[lnk:a] !\\[fnt:a] !\\[tbl:a] !\\[ait:a] !\\[aic:a] ![abc:a]"},
        {"split over text pieces", "<p>!<b></b>[l<i></i>nk:a]</p>", "!\\[lnk:a]"},
        {"in a code span", "<code>x![lnk:a]</code>", "`x!`\\[`lnk:a]`"},
        {"in a code span, after a backquote", "<code>`![img:a]</code>", "\\``!`\\[`img:a]`"},
        {"in a code block", "<pre>![aic:a]</pre>", "`` [aic:a]"},
    });
    EXPECT_EQ("!\\[tbl:a] \\`!\\[tbl:a]\\`", convert("<p>![tbl:a] <code>`![tbl:a]`</code></p>", true)) << "plain text";
    EXPECT_EQ("!\\[lnk:a]", convert("<pre>![lnk:a]</pre>", true)) << "plain text of a code block";
    wm_HtmlConvertOptions code;
    code.insert_in_codeblock = true;
    EXPECT_EQ("[lnk:a]", wm_HtmlToMarkdown(code).convert("<p>![lnk:a]</p>")) << "into a code block";
}

TEST(HtmlToMarkdown, PlainTextPasteWritesNoMarkupImagesOrLinks)
{
    wm_HtmlConvertOptions options;
    options.ignore_format = true;
    wm_HtmlToMarkdown converter(options);
    EXPECT_EQ(QStringLiteral("T\n\nb l\n\na\nb"),
              converter.convert("<h1>T</h1><p><b>b</b> <a href=\"https://x.example\">l</a>"
                                "<img src=\"https://x.example/i.png\"></p><ul><li>a</li><li>b</li></ul>"));
    EXPECT_TRUE(converter.images().isEmpty());

    wm_HtmlConvertOptions code;
    code.insert_in_codeblock = true;
    EXPECT_EQ(QStringLiteral("a_b *c*"), wm_HtmlToMarkdown(code).convert("<p><b>a_b</b> *c*</p>"));
}

TEST(HtmlToMarkdown, TablesKeepHeadersAndPutLinksAndImagesBeforeTheFlag)
{
    wm_HtmlConvertOptions options;
    options.default_size_tag = QStringLiteral("medium");
    wm_HtmlToMarkdown converter(options);
    const QString md = converter.convert(
        "<p>before</p><table><thead><tr><th>h</th><th>i</th></tr></thead>"
        "<tbody><tr><td>a <a href=\"https://x.example\">site</a></td><td><img src=\"https://x.example/p.png\" "
        "showingsize=\"small\">c_d</td></tr></tbody></table><p>after</p>");
    const QString flag = link_flag("site", "https://x.example");
    ASSERT_TRUE(md.startsWith("before\n" + flag + " " + wm_HtmlToMarkdown::image_placeholder(0) + "\n![tbl:"))
        << md.toStdString();
    ASSERT_TRUE(md.endsWith("]\n\nafter")) << md.toStdString();
    // A table right after a paragraph stands apart from it by an empty line.
    EXPECT_EQ(QStringLiteral("lead\n\n![tbl:"),
              wm_HtmlToMarkdown(options).convert("<p>lead</p><table><tr><td>x</td></tr></table>").left(12));
    // A table in a cell is the cell's text, its cells and rows kept apart.
    const QString nested = wm_HtmlToMarkdown(options).convert(
        "<table><tr><td><table><tr><td>in 1</td><td>in 2</td></tr><tr><td>in 3</td></tr></table></td>"
        "<td>![img:k?n?1x1?small]</td></tr></table>");
    const wm_Table nested_table(nested.mid(6, nested.indexOf(u']') - 6));
    EXPECT_EQ("in 1 in 2\nin 3", nested_table.get_cell(0, 0));
    EXPECT_EQ("!\\[img:k?n?1x1?small]", nested_table.get_cell(0, 1)) << "a cell's text spelling an object stays text";
    const qsizetype start = md.indexOf("![tbl:") + 6;
    const wm_Table table(md.mid(start, md.indexOf(u']', start) - start));
    ASSERT_EQ(2, table.row_count());
    ASSERT_EQ(2, table.col_count());
    EXPECT_TRUE(table.has_row_header());
    EXPECT_EQ("h", table.get_cell(0, 0));
    EXPECT_EQ("a", table.get_cell(1, 0));
    EXPECT_EQ("c\\_d", table.get_cell(1, 1));
    ASSERT_EQ(1, converter.images().size());
    EXPECT_EQ("https://x.example/p.png", converter.images().at(0).src);
    EXPECT_EQ("small", converter.images().at(0).size_tag);
}

// A pasted page has no folder of its own: a picture it names on this
// computer (by a "file:" address or a path) is left out unread, or a page
// copied from anywhere could bring any picture the user can read into the
// library.
TEST(HtmlToMarkdown, OnlyWebImagesAreNamed)
{
    wm_HtmlConvertOptions options;
    options.default_size_tag = QStringLiteral("large");
    wm_HtmlToMarkdown converter(options);
    const QString md = converter.convert("<img src=\"data:image/png;base64,AAAA\"><img src=\"ftp://x/y.png\">"
                                         "<img src=\"file:///tmp/p.png\"><img src=\"FILE:///tmp/p.png\">"
                                         "<img src=\"/tmp/p.png\"><img src=\"../p.png\"><img src=\"p.png\">"
                                         "<img src=\" https://x.example/a.png\">t");
    ASSERT_EQ(1, converter.images().size());
    EXPECT_EQ("https://x.example/a.png", converter.images().at(0).src);
    EXPECT_EQ("large", converter.images().at(0).size_tag);
    EXPECT_EQ(wm_HtmlToMarkdown::image_placeholder(0) + "t", md);
}

// Each image's marker takes its flag, an image left out takes nothing, and
// anything that is not a marker of this conversion stays as it is.
TEST(HtmlToMarkdown, ImageMarkersAreFilledInOnePass)
{
    const auto P = [](qsizetype n) { return wm_HtmlToMarkdown::image_placeholder(n); };
    QString many, many_filled;
    QStringList many_flags;
    for (int i = 0; i < 3000; ++i) {
        many += P(i) + "\n";
        many_flags << (i % 3 ? QStringLiteral("f%1").arg(i) : QString());
        if (!many_flags.last().isEmpty())
            many_filled += many_flags.last() + "\n"; // a line of a picture left out goes
    }
    struct FillCase
    {
        const char *name;
        QString markdown;
        QStringList flags;
        QString filled;
    };
    const FillCase cases[] = {
        {"no images", "a" + P(0), {}, "a" + P(0)},
        {"flags in place, left out ones gone", P(0) + "x" + P(1) + "y" + P(2), {"A", "", "C"}, "AxyC"},
        {"marker of no image here stays", "a" + P(7) + "b" + P(0), {"A"}, "a" + P(7) + "bA"},
        {"unclosed or empty marker stays",
         QString(QChar(0xE000)) + "z" + QChar(0xE000) + QChar(0xE001) + P(0),
         {"A"},
         QString(QChar(0xE000)) + "z" + QChar(0xE000) + QChar(0xE001) + "A"},
        {"thousands of images", many, many_flags, many_filled},
        {"a left-out picture leaves no blank at a line's start nor two between words",
         P(0) + " 404\nword " + P(1) + " word " + P(2) + " end",
         {"", "", "C"},
         "404\nword word C end"},
    };
    for (const FillCase &c : cases)
        EXPECT_EQ(c.filled, wm_HtmlToMarkdown::fill_images(c.markdown, c.flags)) << c.name;
}

// A picture left out of its own paragraph left that paragraph behind as an
// empty line; one left out between two blocks took their empty line along.
TEST(HtmlToMarkdown, APictureLeftOutOfItsOwnParagraphLeavesNoEmptyLine)
{
    const auto filled = [](const QString &html, const QStringList &flags) {
        return wm_HtmlToMarkdown::fill_images(convert(html), flags);
    };
    const struct
    {
        const char *name;
        QString html;
        QStringList flags;
        QString filled;
    } cases[] = {
        {"between paragraphs", "<p>a</p><p><img src=\"https://x.example/1.png\"></p><p>b</p>", {""}, "a\n\nb"},
        {"two, each its own", "<p>a</p><p><img src=\"https://x/1.png\"></p><p><img src=\"https://x/2.png\"></p><p>b</p>",
         {"", ""}, "a\n\nb"},
        {"two on one line", "<p>a</p><p><img src=\"https://x/1.png\"> <img src=\"https://x/2.png\"></p><p>b</p>",
         {"", ""}, "a\n\nb"},
        {"first", "<p><img src=\"https://x/1.png\"></p><p>b</p>", {""}, "b"},
        // Between two blocks, outside them, a picture is a paragraph of its
        // own: left out, the blocks keep their empty line.
        {"after a line break", "<p>a<br><img src=\"https://x/1.png\"><br>b</p>", {""}, "a\nb"},
        {"between blocks, outside them", "<p>a</p><img src=\"https://x/1.png\"><p>b</p>", {""}, "a\n\nb"},
        {"between blocks, kept", "<p>a</p><img src=\"https://x/1.png\"><p>b</p>", {"F"}, "a\n\nF\n\nb"},
        {"in a quote", "<blockquote><p>q</p><p><img src=\"https://x/1.png\"></p></blockquote><p>b</p>", {""},
         "> q\n\nb"},
        {"beside words only the picture goes", "<p>a <img src=\"https://x/1.png\"> b</p><p>c</p>", {""}, "a b\n\nc"},
        {"one kept, one left out", "<p><img src=\"https://x/1.png\"></p><p><img src=\"https://x/2.png\"></p><p>b</p>",
         {"F", ""}, "F\n\nb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.filled, filled(c.html, c.flags)) << c.name;
}

// Deep nesting is flattened before the parser sees it, so neither gumbo nor
// the walk goes 40,000 levels down; the text still arrives.
TEST(HtmlToMarkdown, DeepNestingIsBounded)
{
    const int n = 40000;
    const QString html = QString("<div>").repeated(n) + "deep" + QString("</div>").repeated(n) + "<p>end</p>" +
                         QString("<ul><li>").repeated(2000) + "item";
    const QString bounded = wm_HtmlToMarkdown::bound_nesting(html, 400);
    EXPECT_EQ(400, bounded.count("<div>"));
    EXPECT_EQ(400, bounded.count("</div>"));
    const QString md = convert(html);
    EXPECT_TRUE(md.startsWith("deep\n\nend")) << md.left(40).toStdString();
    // List indentation is capped.
    EXPECT_TRUE(md.endsWith(QString(8, u'\t') + "- item")) << md.right(40).toStdString();

    // Closing tags of the same name, text with "<" and comments pass unchanged.
    const QString plain = "<p>a < b <!-- <div> --></p><script>if (a<b) {}</script>";
    EXPECT_EQ(plain, wm_HtmlToMarkdown::bound_nesting(plain, 400));
}

// The parser recorded every error of a page with a copy of its open
// elements, which nothing read: a pasted 800 KB page of a few hundred nested
// elements and stray closing tags took 700 MB and half a second to convert,
// a few megabytes of it would take all the memory there is.
TEST(HtmlToMarkdown, ParseErrorsOfAHostilePageTakeNoMemory)
{
    const auto peak_kb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss);
    };
    const QString html = QString("<div>").repeated(390) + "text" + QString("</x>").repeated(200000);
    const qint64 before = peak_kb();
    EXPECT_EQ("text", convert(html));
    EXPECT_LT(peak_kb() - before, 100 * 1024) << "KB more at the peak";
}

// A pasted page of 26 KB, thousands of empty rows and then one row of
// thousands of cells, hung the window for minutes (every row and every cell
// added walked all rows) and would have packed a grid of millions of cells.
// A table past the bounds is read as text: its rows as lines, nothing lost;
// tables within them are tables as ever.
TEST(HtmlToMarkdown, APastedTablePastTheBoundsIsReadAsText)
{
    const QString hostile =
        "<table>" + QString("<tr>").repeated(3300) + "<tr>" + QString("<td>").repeated(3300) + "</table><p>after</p>";
    ASSERT_GT(hostile.size(), 26000);
    {
        const AddressSpaceCap cap(512LL << 20);
        EXPECT_EQ("after", convert(hostile));
    }
    const QString wide = "<p>before</p><table><tr><td>a</td>" + QString("<td></td>").repeated(wm_Table::kMaxCols) +
                         "<td>z</td></tr><tr><td>b <b>c</b></td></tr></table><p>after</p>";
    EXPECT_EQ("before\n\na z\nb **c**\n\nafter", convert(wide));
    const QString at_bound = "<table><tr>" + QString("<td>x</td>").repeated(wm_Table::kMaxCols) + "</tr></table>";
    const QString md = convert(at_bound);
    ASSERT_TRUE(md.startsWith("![tbl:")) << md.left(40).toStdString();
    const wm_Table table(md.mid(6, md.size() - 7));
    EXPECT_EQ(1, table.row_count());
    EXPECT_EQ(wm_Table::kMaxCols, table.col_count());
    EXPECT_EQ("x", table.get_cell(0, wm_Table::kMaxCols - 1));
}
