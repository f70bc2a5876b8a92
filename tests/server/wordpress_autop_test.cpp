// The stand-in blog shows a post's content as WordPress's default filter
// does, so markup that a real blog would mangle (line breaks that become
// <br />, text that becomes paragraphs) is seen in the tests too.
#include "srv_wordpress.h"

#include <gtest/gtest.h>

// Calls the filter directly, without a server. One line end inside text becomes a break, a blank
// line starts a new paragraph, and line ends that merely lay out lists, tables or quotes must
// leave no break.
TEST(WordPressAutop, LinesBecomeBreaksExceptInPreAndBetweenBlocks)
{
    const struct
    {
        const char *what;
        QString content;
        // Pieces that must occur in the output, and pieces that must not. Spacing elsewhere is
        // left open, so these rows do not fix the whole output.
        QStringList has, lacks;
    } cases[] = {
        {"paragraphs stay paragraphs", "<p>One</p>\n<p>Two</p>", {"<p>One</p>", "<p>Two</p>"}, {"<br />", "<p><p>"}},
        {"a lone line break in text", "Line one\nLine two", {"<p>Line one<br />\nLine two</p>"}, {}},
        {"a blank line makes paragraphs", "A\n\nB", {"<p>A</p>", "<p>B</p>"}, {"<br />"}},
        {"code keeps its lines", "<pre><code>a\n\n  b\n</code></pre>", {"<pre><code>a\n\n  b\n</code></pre>"}, {"<br />", "<p>"}},
        {"a list's layout lines", "<ul>\n<li>a</li>\n<li>b\n<ul>\n<li>c</li>\n</ul>\n</li>\n</ul>", {"<li>a</li>"}, {"<br />", "<p>"}},
        {"a table's layout lines", "<table>\n<thead>\n<tr>\n<th>x</th>\n</tr>\n</thead>\n</table>", {"<th>x</th>"}, {"<br />", "<p>"}},
        {"a quote's text is a paragraph", "<blockquote>\nSaid so.\n</blockquote>", {"<blockquote><p>", "Said so.", "</p></blockquote>"}, {"<br />"}},
    };
    for (const auto &c : cases) {
        const QString out = srv_WordPress::autop(c.content);
        for (const QString &h : c.has)
            EXPECT_TRUE(out.contains(h)) << c.what << ": " << out.toStdString();
        for (const QString &l : c.lacks)
            EXPECT_FALSE(out.contains(l)) << c.what << ": " << out.toStdString();
    }
}

// Block comments in the content decide the path: with them the comments are cut out and the rest
// stays as it is, without them the paragraph filter runs. Here the whole output is compared.
TEST(WordPressAutop, ContentWithBlocksIsShownAsItIsWithoutTheirComments)
{
    const struct
    {
        const char *what;
        // Only the comments go, the line ends around them stay. In the first row the paragraph is
        // followed by one line end before its closing comment, two between the blocks and one
        // after the list's opening comment, which makes the four in the expected text.
        QString content, shown;
    } cases[] = {
        {"blocks: no paragraphs made, no breaks", "<!-- wp:paragraph -->\n<p>One\ntwo</p>\n<!-- /wp:paragraph -->\n\n"
         "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>a</li>\n<!-- /wp:list-item --></ul>\n<!-- /wp:list -->",
         "\n<p>One\ntwo</p>\n\n\n\n<ul class=\"wp-block-list\">\n<li>a</li>\n</ul>\n"},
        {"a block's attributes go with its comment", "<!-- wp:heading {\"level\":3} -->\n<h3>H</h3>\n<!-- /wp:heading -->",
         "\n<h3>H</h3>\n"},
        {"no blocks: the paragraph filter", "Line one\nLine two", "<p>Line one<br />\nLine two</p>\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(srv_WordPress::shown_content(c.content), c.shown) << c.what;
}
