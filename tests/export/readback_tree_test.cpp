// The read-back harness itself: each allowance folds exactly what it names,
// and what no reader sees is not in a tree.
#include "readback_tree.h"

#include <gtest/gtest.h>

using namespace readback;

namespace {

// Two Markdown texts that must fold to the same tree under allow. Rows are filled by position, and
// a and b share a type, so a swap still compiles.
struct Pair
{
    const char *name;
    Allowances allow; // granted: the two read alike
    const char *a;
    const char *b;
};

} // namespace

TEST(ReadbackTree, EachAllowanceFoldsWhatItNames)
{
    // In each row b spells out in plain Markdown what the folding makes of a. The doubled
    // backslashes reach the reader as single ones, so "\\<b\\>" is \<b\>, which is text and not a
    // tag.
    const Pair pairs[] = {
        {"inline HTML is its text", RawHtml, "a <b>c</b>", "a \\<b\\>c\\</b\\>"},
        {"an HTML block is a paragraph a line", RawHtml, "<div>\n  <p>x</p>\n</div>",
         "\\<div\\>\n\n\\<p\\>x\\</p\\>\n\n\\</div\\>"},
        {"an item's further paragraph follows its list", ItemParagraphs, "1. a\n\n   more\n2. b",
         "1. a\n\nmore\n\n2. b"},
        {"a list in a quote is a quote of its lines", QuoteBlocks, "> - a\n> - b", "> \\- a\n>\n> \\- b"},
        {"a heading in a quote is text", QuoteBlocks, "> ## T", "> \\## T"},
        {"a link's text is its words", LinkTextEmphasis, "[**a** `b`](u)", "[a b](u)"},
        {"a link around a picture shows its description", LinkTextEmphasis, "[![alt](p.png)](u)", "[alt](u)"},
        {"a web picture not fetched is a link", UnfetchedPictures, "![A](https://x.org/a.png)",
         "[A](https://x.org/a.png)"},
        {"a local picture not found is its description", UnfetchedPictures, "x ![A](a.png)", "x A"},
        {"a hard break parts a paragraph", HardBreaks, "a  \nb", "a\n\nb"},
        {"columns without alignment", ColumnAlignment, "| a |\n|:-:|\n| b |", "| a |\n|---|\n| b |"},
        {"a relative link is its text", LinksKeptAsText, "the [`LICENSE`](LICENSE) file", "the `LICENSE` file"},
        {"a link of another scheme is its text", LinksKeptAsText, "on [IRC](irc://x.org/a)", "on IRC"},
    };
    for (const Pair &p : pairs) {
        EXPECT_TRUE(same_tree(gfm_tree(p.a, p.allow), gfm_tree(p.b, p.allow))) << p.name;
        // Without any allowance the two must differ, or the row would pass with a folding that
        // does nothing: "a  \nb" is one paragraph holding a break, "a\n\nb" is two paragraphs.
        EXPECT_NE(gfm_tree(p.a, kNoAllowances), gfm_tree(p.b, kNoAllowances)) << p.name;
        // pandoc_tree gives "" when pandoc cannot be run, so without this guard two empty trees
        // would be compared.
        if (have_pandoc())
            EXPECT_TRUE(same_tree(pandoc_tree(p.a, p.allow), pandoc_tree(p.b, p.allow)))
                << p.name << " (pandoc)";
    }
}

TEST(ReadbackTree, WhatNoReaderSeesIsNoDifference)
{
    // kNoAllowances is spelled out because these pairs must agree by the tree's own rules, with no
    // folding granted.
    const Pair pairs[] = {
        {"setext and ATX headings", kNoAllowances, "T\n=", "# T"},
        {"bullets and tightness", kNoAllowances, "* a\n* b", "- a\n\n- b"},
        {"fenced and indented code", kNoAllowances, "```\nx\n```", "    x"},
        {"a soft break is a blank", kNoAllowances, "a\nb", "a b"},
        {"wrapped Chinese joins", kNoAllowances, "\u4E2D\n\u6587", "\u4E2D\u6587"},
        {"the order of kinds over the same words", kNoAllowances, "***a***", "__*a*__"},
        {"a note's label", kNoAllowances, "x[^n]\n\n[^n]: y", "x[^1]\n\n[^1]: y"},
    };
    for (const Pair &p : pairs)
        EXPECT_TRUE(same_tree(gfm_tree(p.a, p.allow), gfm_tree(p.b, p.allow))) << p.name;
    // What readers do see differs.
    EXPECT_NE(gfm_tree("**a** b"), gfm_tree("**a b**"));
    // These calls take the default, kDialectAllowances, so the differences must outlast every
    // folding; here only the list's start number differs.
    EXPECT_NE(gfm_tree("1. a"), gfm_tree("2. a"));
    EXPECT_NE(gfm_tree("- [ ] a"), gfm_tree("- [x] a"));
    // The blank line ends the first quote, giving two quotes; the bare ">" keeps one quote of two
    // paragraphs.
    EXPECT_NE(gfm_tree("> a\n\n> b"), gfm_tree("> a\n>\n> b"));
}

TEST(ReadbackTree, AMismatchPrintsBothTrees)
{
    const ::testing::AssertionResult r = same_tree(gfm_tree("**a**"), gfm_tree("*a*"));
    ASSERT_FALSE(r);
    const std::string message = r.message();
    // Both trees open with the same paragraph line, so the first difference is the line below it,
    // strong in one and emph in the other.
    EXPECT_NE(std::string::npos, message.find(">>     strong")) << message;
    EXPECT_NE(std::string::npos, message.find(">>     emph")) << message;
}
