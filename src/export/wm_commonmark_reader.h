#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct cmark_node;

// Reads a CommonMark / GitHub-flavoured Markdown text (cmark-gfm: tables,
// strikethrough, autolinks, task items, footnotes) and writes the sheet
// dialect: one paragraph per line, soft-wrapped lines joined, headings of
// both kinds, emphasis by the flanking rules of CommonMark written in tokens
// the dialect reads back the same way, code spans, fenced and indented code
// as code lines (a fence's language as a comment line just above them),
// quotes, ordered and bullet lists with their numbers and nesting (a task
// item keeps its box as "[ ]" or "[x]"), tables as table objects, inline,
// reference and automatic links as link objects, images through the
// caller's hook, footnotes as footnote objects at their references,
// thematic breaks as separators. What the Markdown writer spells its own
// way reads back as the sheet it came from: a table whose header row shows
// nothing has no header row, a "<br/>" in a table cell parts the cell's
// paragraphs, a link without text stays one (and one without a destination).
// A "<br>" tag parts a paragraph's lines as a hard break does.
//
// What the dialect cannot hold keeps its words as text: raw HTML (but for
// those line breaks), a footnote definition nothing refers to, a list
// item's further paragraphs (lines of their own), nested quotes, a table
// beyond the table bounds (rows of text), a link to an address the caller
// refuses. Literal text is escaped so that it reads as written, and text
// that spells one of the sheet's own object flags stays text.
//
// Stateless between calls and free of the GUI: any thread may read, each
// with its own reader. Nesting deeper than the reader follows (a hostile
// file of thousands of ">") is read as plain text lines.
class wm_CommonMarkReader
{
public:
    struct Hooks
    {
        // The image flag for an image's source (an address or a path); ""
        // leaves the picture out on purpose, nullopt says it could not be
        // brought in (the reader then keeps its words). Unset: the image
        // stays text as written.
        std::function<std::optional<QString>(const QString &source)> image;
        // An HTML img tag at 'at' of raw HTML: true when one starts there,
        // with its flag (possibly "") and the index after the tag. Unset:
        // raw HTML stays text.
        std::function<bool(const QString &html, qsizetype at, QString *flag, qsizetype *next)> html_image;
        // Whether an address may become a link object. Unset: any address
        // but those that run code or reach local files.
        std::function<bool(const QString &url)> link_allowed;
    };

    wm_CommonMarkReader() = default;
    explicit wm_CommonMarkReader(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // The sheet text of a Markdown text.
    QString read(const QString &markdown) const;

    // Literal text escaped for the dialect: its markup characters behind a
    // backslash, outside the web-address runs the dialect reads literally.
    static QString literal_text(const QString &text);
    // Whether an address is one a file from elsewhere may link to: not a
    // script, a data blob or a local file.
    static bool is_linkable(const QString &url);

private:
    struct Walk;
    // The sheet lines of a Markdown text with one kind of line end;
    // orphan_notes: the words of footnote definitions nothing refers to
    // are kept as text.
    QStringList read_lines(const QString &markdown, bool orphan_notes) const;
    Hooks m_hooks;
};
