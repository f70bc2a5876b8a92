#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

struct cmark_node;

// Reads a CommonMark / GitHub-flavoured Markdown text (cmark-gfm: tables,
// strikethrough, autolinks, task items, footnotes) and writes the sheet
// dialect: one paragraph per line, soft-wrapped lines joined, headings of
// both kinds, emphasis by the flanking rules of CommonMark written in tokens
// the dialect reads back the same way, code spans, fenced and indented code
// as code lines (a fence's information string as a comment line just above
// them, wm_ExportMarkdown::fence_info_of_comment), YAML front matter as code,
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
// item's further paragraphs (lines of their own), nested quotes, code in a
// quote (its lines as text, every character kept), a table
// beyond the table bounds (rows of text), a link to an address the caller
// refuses (by default any but a web, mail or in-page one). Literal text is
// escaped so that it reads as written, and text that spells one of the
// sheet's own object flags stays text.
//
// A footnote referred to from the text becomes a footnote object holding
// its words; one referred to from another note's text or from a table cell
// (neither shows a footnote object) has its words there, in parentheses. A
// note's words stand once in the notes that refer to it: a later reference
// from a note keeps the label as written.
//
// One reading is bounded by its text (wm_MarkdownBounds): the text past
// kMaxReadChars, and the blocks left when the time budget is spent or the
// caller gives up, are kept as lines of plain text, and the report says so.
// Copies of the same material (a footnote or an address referred to again
// and again) take at most a few times the text's size; past that a
// reference keeps its words or its label as text. So the sheet grows with
// the text, never faster.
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
        // Whether an address may become a link object. Unset: those a link
        // coming in may keep (is_linkable).
        std::function<bool(const QString &url)> link_allowed;
        // Asked between blocks and now and then inside one: true ends the
        // reading (its caller no longer wants it). Asked between blocks,
        // the rest is kept as plain text; inside one, the reading gives
        // nothing. Unset: never.
        std::function<bool()> stop;
    };

    // What a reading kept as plain text rather than read.
    struct Report
    {
        // Some of the text, past the size or time bound (or after stop),
        // is lines of plain text.
        bool cut = false;
    };

    // The processor time a reading may take before the blocks left are
    // kept as text: a reading past it is a hostile text's (a real document
    // of the largest size read takes a fraction of it), on a worker, and
    // the window and a quit wait on its result.
    static constexpr std::chrono::milliseconds kTimeBudget{3000};

    wm_CommonMarkReader() = default;
    explicit wm_CommonMarkReader(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // The sheet text of a Markdown text.
    QString read(const QString &markdown, Report *report = nullptr) const;
    void set_time_budget(std::chrono::milliseconds budget) { m_time_budget = budget; }

    // Literal text escaped for the dialect: its markup characters behind a
    // backslash, outside the web-address runs the dialect reads literally.
    static QString literal_text(const QString &text);
    // Whether an address is one a file from elsewhere may link to: a web,
    // mail or in-page address (wm_LinkAddress::may_come_in). A relative one
    // keeps its words as text: it leads wherever the file lay.
    static bool is_linkable(const QString &url);

private:
    struct Budget;
    struct Walk;
    // The sheet lines of a Markdown text with one kind of line end;
    // orphan_notes: the words of footnote definitions nothing refers to are
    // kept as text. With stopped, the reading may stop before a block when
    // the budget's time is spent; stopped receives that block's line (from
    // 1), or 0 when every block was read.
    QStringList read_lines(const QString &markdown, bool orphan_notes, Budget &budget, int *stopped) const;
    Hooks m_hooks;
    std::chrono::milliseconds m_time_budget = kTimeBudget;
};
