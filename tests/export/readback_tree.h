#pragma once

// The read-back harness of the Markdown tests: a Markdown text goes through
// Lumra's import reader into a sheet, the sheet through the Markdown writer,
// and a standard reader (cmark-gfm with the table, strikethrough, autolink
// and task list extensions and footnotes; pandoc "-f gfm" where installed)
// reads both the original and the export into a document tree. The two
// trees must be the same, apart from what the dialect cannot hold: each such
// allowance is named once below and folds both trees the same way, so a
// test states which it grants.
//
// A tree is text, one node a line, indented two blanks a level:
//   paragraph
//     strong
//       text "bold words"
//     link "https://x.org" ""
//       text "its text"
// Both readers' trees are made of the same node names, so a row can be read
// by either. What no reader of the document sees is left out of the tree:
// whether a list is tight, its bullet character, setext or ATX headings,
// fenced or indented code, a footnote's label (notes stand inside the text
// where they are referred to), adjacent text nodes (merged), a soft line
// break (a blank, none between Chinese or Japanese characters), a run of
// blanks in text (one), and the order
// of emphasis kinds that cover the very same text (strong outside emph).
//
// Used by the tests of tests/export/*_test.cpp; keep the interface stable.

#include <QString>

#include <gtest/gtest.h>

struct cmark_node;
class wm_Import;

namespace readback {

// What the dialect cannot hold, each a folding of both trees.
enum Allowance : unsigned {
    // Raw HTML is kept as its text: an inline tag is text (a "<br>" a line
    // break), an HTML block a paragraph of text per line, read as text is
    // (its web addresses are links).
    RawHtml = 1u << 0,
    // A list item holds its first paragraph and the lists under it; its
    // further blocks stand after the list, which goes on after them.
    ItemParagraphs = 1u << 1,
    // A quote holds paragraphs: the blocks inside it (lists, headings,
    // code, nested quotes, rules) are paragraphs with their markers as text.
    QuoteBlocks = 1u << 2,
    // A link's text is plain words: emphasis, code and pictures inside it
    // are read as their words (a link around nothing but a picture whose
    // description is empty shows its address).
    LinkTextEmphasis = 1u << 3,
    // A picture that could not be fetched stays a link to its address (a
    // web one) or its description as text; one of an HTML <img> tag is
    // gone.
    UnfetchedPictures = 1u << 4,
    // A hard line break parts a paragraph in two (the dialect keeps a
    // paragraph a line); in a heading or a table cell it is a blank.
    HardBreaks = 1u << 5,
    // A table's columns have no alignment.
    ColumnAlignment = 1u << 6,
    // A link that comes in leading anywhere but the web, mail or the page
    // itself (a relative address led wherever the file lay) is its text.
    LinksKeptAsText = 1u << 7,
};
using Allowances = unsigned;
constexpr Allowances kNoAllowances = 0;
constexpr Allowances kDialectAllowances = RawHtml | ItemParagraphs | QuoteBlocks | LinkTextEmphasis |
                                          UnfetchedPictures | HardBreaks | ColumnAlignment | LinksKeptAsText;

// The sheet Lumra's import reader (wm_ImportMarkdown) makes of md.
QString sheet_of_markdown(const QString &md);
// The sheet an importer makes of a text ("" when it refuses it).
QString sheet_of(wm_Import &importer, const QString &text);
// Lumra's Markdown export (wm_ExportMarkdown) of a sheet.
QString markdown_of_sheet(const QString &sheet);

// The document cmark-gfm reads of md, with the extensions named above and
// footnotes; the caller frees it with cmark_node_free.
cmark_node *gfm_document(const QString &md);
// The tree cmark-gfm reads of md, folded by allow.
QString gfm_tree(const QString &md, Allowances allow = kDialectAllowances);
// Whether pandoc is installed (tests that use it skip otherwise).
bool have_pandoc();
// The tree "pandoc -f gfm" reads of md, folded by allow; "" when pandoc
// could not be run.
QString pandoc_tree(const QString &md, Allowances allow = kDialectAllowances);

// The words of the texts of a printed tree that another has fewer of, as
// "word (1 of 2), …" in order; "" when it misses none.
QString missing_words(const QString &original, const QString &exported);

// Equal trees; on a mismatch, both printed with the first differing line
// marked.
::testing::AssertionResult same_tree(const QString &original, const QString &exported);

// md read into a sheet and written back as Markdown reads, by cmark-gfm, as
// the same tree as md itself; on a mismatch the sheet, the export and both
// trees are printed.
::testing::AssertionResult reads_back(const QString &md, Allowances allow = kDialectAllowances);
// The same with pandoc's reading.
::testing::AssertionResult pandoc_reads_back(const QString &md, Allowances allow = kDialectAllowances);

} // namespace readback
