#pragma once

#include "format/wm_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct GumboInternalNode;

// What a walk over a pasted page meets, in document order (see
// wm_HtmlToMarkdown::walk_body).
class wm_HtmlVisitor
{
public:
    virtual ~wm_HtmlVisitor() = default;
    // An element opens; false leaves its children unvisited (close follows).
    virtual bool open(const QString &tag, const GumboInternalNode *node) = 0;
    // A text node of the element tagged parent_tag ("" for the body).
    virtual void text(const QString &raw, const QString &parent_tag) = 0;
    virtual void close(const QString &tag) = 0;
};

// What a conversion may write, decided on the GUI thread at the caret.
struct wm_HtmlConvertOptions
{
    bool insert_in_codeblock = false; // the caret is in a code block: text only, unescaped
    bool ignore_attachments = false;  // the caret is in a pending AI answer: no images, links as text
    bool ignore_format = false;       // paste as plain text: no markup, no images, links as text
    QString default_size_tag;         // the size an image gets when the page names none

    bool operator==(const wm_HtmlConvertOptions &) const = default;
};

// An image the page shows. The conversion leaves a placeholder for it in the
// result (image_placeholder); the GUI thread stores the picture and puts its
// flag there, or removes the placeholder.
struct wm_HtmlImage
{
    QString src; // "http://…" or "https://…" (wm_LinkAddress::picture_may_come_in)
    QString size_tag;
};

// Converts a web page (or a fragment) into sheet Markdown: headings,
// paragraphs, lists, quotes, code, tables, marks and links, text escaped.
// One object per conversion; convert runs on any thread and touches nothing
// outside the object (no files, no network, no settings).
//
// A page is outside input: scripts, styles, frames, embedded objects and
// drawings are dropped, only web and mail links become link objects, only
// web pictures are named (images()), and the nesting gumbo sees and the walk
// follow are bounded.
class wm_HtmlToMarkdown
{
public:
    explicit wm_HtmlToMarkdown(wm_HtmlConvertOptions options);
    ~wm_HtmlToMarkdown();

    QString convert(const QString &html);
    // Readies, once per program, what a first conversion would otherwise
    // set up: the parser's memory, the table packer, and the code of both
    // (a small page is converted). For an idle moment on the GUI thread.
    static void warm_up();
    const QList<wm_HtmlImage> &images() const { return m_images; }

    // The marker standing for image n in the result.
    static QString image_placeholder(qsizetype n);
    // markdown with the marker of each image n replaced by flags[n] (by
    // nothing where that is empty), in one pass however many images.
    static QString fill_images(const QString &markdown, const QStringList &flags);
    // html with opening tags beyond max_depth open elements (and their
    // closing tags) left out, so no parser or walk meets deeper nesting.
    static QString bound_nesting(const QString &html, int max_depth);
    // Where the tag page holds at from ends: its first ">" from there on
    // outside quoted attribute values (page's size when none).
    static qsizetype end_of_tag(QStringView page, qsizetype from);
    // Whether an element (its name in lower case) never has a closing tag.
    static bool is_void_tag(QStringView name);
    // Whether an href may become a link object: the list every link coming
    // in is read by (wm_LinkAddress::may_come_in: web, mail and in-page
    // addresses; a relative one stays text).
    static bool is_safe_link(const QString &href);
    // Parses html (its nesting bounded first) and walks the body for
    // visitor: elements whose content is never page text (scripts, styles,
    // frames, embedded objects, drawings) are skipped with all they hold,
    // and the walk goes no deeper than a fixed bound. Every converter of
    // pasted HTML walks this way.
    static void walk_body(const QString &html, wm_HtmlVisitor &visitor);
    // The children of node walked as walk_body walks (a link's text).
    static void walk_children(const GumboInternalNode *node, wm_HtmlVisitor &visitor);
    // An element's attribute ("" when missing), its quotes trimmed.
    static QString attribute(const GumboInternalNode *node, const char *name);
    // White space as a browser shows it: each run one blank.
    static QString collapse_spaces(const QString &s);
    // Text of a page without the characters that would confuse a sheet
    // (the inline object character, placeholders, invisible characters).
    static QString without_reserved(const QString &s);

private:
    struct List
    {
        bool ordered = false;
        qint64 number = 0; // the last number written
        bool quoted = false; // the list stands in a quote
    };

    class Walker;
    // What the conversion makes of an element, told by its name.
    enum class Kind : unsigned char;
    void open_element(const GumboInternalNode *node, Kind kind, bool *skip_children);
    void close_element(Kind kind);
    void text(const QString &raw);
    void pre_text(const QString &raw);
    void image(const GumboInternalNode *node);
    void close_link();
    void close_table();

    QString *target();
    // What stands for the "[" of a flag opening spelled by page text here.
    QStringView flag_bracket() const;
    bool no_markup() const { return m_options.ignore_format || m_options.insert_in_codeblock; }
    QString escaped(const QString &text) const;
    // Ends the current line (one line break, or an empty line after it when
    // two); nothing on an empty target.
    void end_line(bool two);
    void ensure_prefix();
    void append(const QString &text);
    // Page text at the current place: escaped, or as it is in code.
    void append_text(const QString &text);
    void open_mark(const QString &mark);
    void close_mark(const QString &mark);

    wm_HtmlConvertOptions m_options;
    QString m_result;
    QList<wm_HtmlImage> m_images;

    int m_heading = 0; // level of the open heading, 0 outside
    bool m_in_pre = false;
    int m_in_code = 0;
    bool m_in_codeblock = false, m_codeblock_flagged = false;
    int m_in_quote = 0;
    bool m_quote_flagged = false;
    std::vector<List> m_lists;
    qint64 m_in_li = 0;
    bool m_li_flagged = false;
    // The last line was ended by a line break of the page, not by a block.
    bool m_line_ended_by_br = false;
    // A picture stands between blocks, as a paragraph of its own: the line
    // it starts ends with an empty line.
    bool m_image_paragraph = false;
    bool m_list_ended = false; // a whole list ended since the last item

    bool m_in_a = false;
    QString m_a_href, m_a_title, m_a_text;

    // The open table: its header flags, and its rows as the page gave them
    // (each holding the cells met so far). The grid is made only when the
    // table ends, and only within the table bounds: a page of a few
    // kilobytes may open thousands of rows and thousands of cells in one.
    std::optional<wm_Table> m_table;
    std::vector<QStringList> m_table_rows;
    int m_table_depth = 0;
    qint64 m_cur_row = -1, m_cur_col = -1;
    bool m_in_thead = false, m_in_cell = false;
    QString m_cell_content;
    std::unique_ptr<wm_Gzip> m_gzip; // the page's tables are packed by one

    // The mark just opened, so that a blank right after it moves before it
    // ("a <b> b</b>" → "a **b**").
    QString *m_mark_target = nullptr;
    qsizetype m_mark_end = -1;
};
