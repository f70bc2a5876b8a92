#pragma once

#include "export/wm_export.h"

#include <QHash>
#include <QSize>

#include <algorithm>
#include <cstring>

#include <vector>

// The text an HTML export writes, appended into room taken ahead. A
// QString append costs about a hundred instructions before its copy, and
// an export makes one for every tag and every run: profiled, that was a
// sixth of the writer's work. Nothing reads the text until take().
class wm_HtmlOut
{
public:
    // Empties the text and takes room for about n characters.
    void reset(qsizetype n);
    bool is_empty() const { return m_len == 0; }
    qsizetype size() const { return m_len; }
    // Drops what was written from n on.
    void truncate(qsizetype n) { m_len = std::min(m_len, n); }
    QStringView view() const { return QStringView(m_data, m_len); }
    void append(QStringView v)
    {
        const qsizetype n = v.size();
        if (m_room - m_len < n)
            grow(n);
        copy_chars(m_data + m_len, v.data(), n);
        m_len += n;
    }
    void append(QLatin1String v)
    {
        if (m_room - m_len < v.size())
            grow(v.size());
        for (qsizetype i = 0; i < v.size(); ++i)
            m_data[m_len + i] = QLatin1Char(v.data()[i]);
        m_len += v.size();
    }
    wm_HtmlOut &operator+=(QStringView v)
    {
        append(v);
        return *this;
    }
    wm_HtmlOut &operator+=(const QString &v)
    {
        append(QStringView(v));
        return *this;
    }
    wm_HtmlOut &operator+=(QLatin1String v)
    {
        append(v);
        return *this;
    }
    // Tags are held in room of kTagRoom characters, read whole: copied by
    // a few fixed moves instead of a choice by length (which cost more than
    // most runs' text), into the room beyond the text, overwritten later.
    static constexpr qsizetype kTagRoom = 32;
    void append_tag(const char16_t *tag, qsizetype n)
    {
        if (m_room - m_len < kTagRoom)
            grow(kTagRoom);
        std::memcpy(static_cast<void *>(m_data + m_len), tag, kTagRoom * sizeof(QChar));
        m_len += n;
    }
    // A run's text between its tags, after one look for room.
    void append_tagged(const char16_t *open, qsizetype open_n, QStringView text, const char16_t *close,
                       qsizetype close_n)
    {
        const qsizetype n = open_n + text.size() + close_n;
        if (m_room - m_len < n + kTagRoom)
            grow(n + kTagRoom);
        QChar *to = m_data + m_len;
        std::memcpy(static_cast<void *>(to), open, kTagRoom * sizeof(QChar));
        to += open_n;
        copy_chars(to, text.data(), text.size());
        std::memcpy(static_cast<void *>(to + text.size()), close, kTagRoom * sizeof(QChar));
        m_len += n;
    }
    // text with & " ' > < as entities (the ampersand first).
    void append_escaped(QStringView text);
    // The text written; this is left empty.
    QString take();

private:
    void grow(qsizetype more);
    // Most pieces are a few characters: copied by fixed-size moves that
    // overlap instead of a call to memcpy, which cost more than the copy.
    static void copy_chars(QChar *to, const QChar *from, qsizetype n)
    {
        char *d = reinterpret_cast<char *>(to);
        const char *s = reinterpret_cast<const char *>(from);
        const size_t bytes = size_t(n) * sizeof(QChar);
        if (n >= 4 && n <= 8) {
            std::memcpy(d, s, 8);
            std::memcpy(d + bytes - 8, s + bytes - 8, 8);
        } else if (n > 8 && n <= 16) {
            std::memcpy(d, s, 16);
            std::memcpy(d + bytes - 16, s + bytes - 16, 16);
        } else if (n > 0 && n < 4) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        } else if (n > 16) {
            std::memcpy(d, s, bytes);
        }
    }

    QString m_text; // sized to its room: the first m_len characters are written
    QChar *m_data = nullptr;
    qsizetype m_len = 0;
    qsizetype m_room = 0;
};

// Turns one sheet into a self-contained HTML document: headings,
// paragraphs, block quotes, code blocks, nested lists, rules, tables, inline
// marks, links, images embedded as data URLs, and a footnote section at
// the end. export_to_string returns it; with a target it is also written
// there. It is the base of the PDF print page and of the WordPress post
// writer, which change the output through the virtual fragment methods
// (__get_…), so their names and arguments are part of this class's
// interface.
//
// Untrusted text never leaves its place: every text and attribute value is
// escaped, and a link keeps its target only for http, https, mailto, "#"
// and relative addresses (any other, "javascript:" among them, keeps its
// text without the link).
class wm_ExportHTML : public wm_Export
{
public:
    // & " ' > < as entities (the ampersand first).
    static QString html_escape(const QString &text);
    static void append_escaped(QString &out, QStringView text);
    static void append_escaped(wm_HtmlOut &out, QStringView text);
    // Whether a link may point to url: http, https, mailto, "#…" or a
    // relative address (wm_LinkAddress, the list links coming in are read by
    // as well).
    static bool href_allowed(QStringView url);
    // url when a link may point there, else a null string.
    static QString safe_href(const QString &url);
    // One link as an anchor, text and title escaped; a link that may not
    // point where it says is its text alone.
    static QString link_fragment(const QString &text, const QString &url, const QString &title);

    QString export_to_string(const QString &markdown, bool add_logo);
    const QString &html_text() const { return m_html_text; }

    // Closes the innermost open lists until at most level + 1 stay open;
    // -1 closes them all.
    void exit_list_to_level(qint64 level);

protected:
    // ---- fragments ----
    virtual QString __get_header_text() { return QStringLiteral("<html><head><meta charset=\"utf-8\"/></head><body>"); }
    virtual QString __get_footer_text() { return QStringLiteral("</body></html>"); }
    virtual QString __get_heading_text(qint64 level) { return heading_tag(level, false); }
    virtual QString __get_heading_close_text(qint64 level) { return heading_tag(level, true); }
    virtual QString __get_quote_text(const QString &prior_para_type) { return QStringLiteral("<p>"); }
    virtual QString __get_quote_close_text(bool empty) { return QStringLiteral("</p>"); }
    // Code lines are text of one "<pre>", joined by line feeds: a "<p>"
    // cannot stand inside it.
    virtual QString __get_codeblock_text(const QString &prior_para_type)
    {
        return prior_para_type == QLatin1String("codeblock") ? QStringLiteral("\n") : QString();
    }
    virtual QString __get_codeblock_close_text(bool empty) { return QString(); }
    virtual QString __get_blockquote_tag() { return QStringLiteral("<blockquote>"); }
    virtual QString __get_blockquote_close_tag() { return QStringLiteral("</blockquote>"); }
    virtual QString __get_blockcode_tag() { return QStringLiteral("<pre><code>"); }
    virtual QString __get_blockcode_close_tag() { return QStringLiteral("</code></pre>"); }
    virtual QString __get_sep_text() { return QStringLiteral("<hr/>"); }
    // A table stands outside paragraphs: a "<p>" holding one is closed
    // before it and opened again for the text after it.
    virtual QString __get_table_text() { return QStringLiteral("<table>"); }
    virtual QString __get_table_close_text() { return QStringLiteral("</table>"); }
    virtual QString __get_ol_class(qint64 number) { return QString(); }
    // The tags that open and close a list and a normal paragraph, written
    // straight into out (one per paragraph: no string made for each).
    virtual void __open_list_tag(wm_HtmlOut &out, bool ordered, qint64 number);
    virtual void __close_list_tag(wm_HtmlOut &out, bool ordered)
    {
        out += ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
    }
    virtual void __open_para_tag(wm_HtmlOut &out, const QString &para_class);
    virtual void __close_para_tag(wm_HtmlOut &out) { out += QLatin1String("</p>"); }
    virtual QString __get_li_text(qint64 level) { return QStringLiteral("<li>"); }
    virtual QString __get_li_close_text(qint64 level) { return QStringLiteral("</li>"); }
    virtual QString __get_ordered_li_text(qint64 level, qint64 number) { return QStringLiteral("<li>"); }
    virtual QString __get_ordered_li_close_text(qint64 level, qint64 number) { return QStringLiteral("</li>"); }
    virtual QString __get_normal_para_class(bool full_image_para, bool start_with_image, bool contains_table)
    {
        return QString();
    }
    virtual QString __get_image_para_class() { return QString(); }
    // The image's file for a key, "" when the store has none.
    virtual QString __get_image_filename(const QString &key);
    virtual QString __get_image_src(const QString &file, const QString &original_filename);
    virtual QString __get_image_additional_text_before(const QString &para_type, bool first, bool last,
                                                       bool prior_image, double w, double h)
    {
        return QString();
    }
    virtual QString __get_image_additional_text_after(const QString &para_type, bool first, bool last,
                                                      bool prior_image, double w, double h)
    {
        return QString();
    }
    virtual QString __get_image_class(const QString &para_type, qint64 para_level, double w, double h, bool first,
                                      bool last, bool prior_image)
    {
        return QString();
    }
    virtual QString __get_image_style(const QString &para_type, qint64 para_level, double w, double h, bool first,
                                      bool last, bool prior_image)
    {
        return QString();
    }
    virtual QString __get_image_attr(const QString &showing_size) { return QString(); }
    // What stands around the notes' items at the end.
    virtual QString __get_footnotes_text() { return QStringLiteral("<section class=\"footnotes\"><hr/><ol>"); }
    virtual QString __get_footnotes_close_text() { return QStringLiteral("</ol></section>"); }
    virtual QString __get_footnote_ref_text(qint64 number);
    virtual QString __get_footnote_backref_text(qint64 number);
    virtual QString __get_td_text() { return QStringLiteral("<td>"); }
    virtual QString __get_td_close_text() { return QStringLiteral("</td>"); }
    virtual QString __get_th_text() { return QStringLiteral("<th>"); }
    virtual QString __get_th_close_text() { return QStringLiteral("</th>"); }
    virtual QString __get_link_text(const QString &text, const QString &url, const QString &title);
    virtual bool __export_comment() { return false; }
    virtual void __do_save(const QString &html, const QString &target);

    // ---- hooks ----
    bool _export_start(const QString &target) override;
    void _export_end(const QString &target) override;
    void _para_start(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                     const QString &prior_para_type, qint64 prior_para_level) override;
    void _process_para_heading_with_level(qint64 level) override;
    void _process_end_para_heading_with_level(qint64 level) override;
    void _process_para_quote(const QString &prior_para_type) override;
    void _process_end_para_quote(bool empty) override;
    void _process_para_codeblock(const QString &prior_para_type) override;
    void _process_end_para_codeblock(bool empty) override;
    void _process_para_commentblock(const QString &prior_para_type) override;
    void _process_end_para_commentblock(bool empty) override;
    void _process_para_list_with_level(qint64 level, const QString &prior_para_type) override;
    void _process_end_para_list_with_level(qint64 level, const QString &prior_para_type) override;
    void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type) override;
    void _process_end_para_ordered_list_with_level(qint64 level, qint64 number,
                                                   const QString &prior_para_type) override;
    void _process_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                   QStringView prior_para_text, const QString &prior_2para_type,
                                                   bool full_image_para, bool start_with_image,
                                                   bool contains_table) override;
    void _process_end_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                       QStringView prior_para_text, const QString &prior_2para_type,
                                                       bool full_image_para) override;
    void _process_para_sep_with_prior_para_type(const QString &prior_para_type) override;
    void _export_para_text(QStringView text, const QString &para_type, qint64 para_level,
                           const wm_ExportMarks &marks) override;
    void _export_link(const QString &text, const QString &url, const QString &title) override;
    void _export_image(const QString &key, const QString &original_name, bool first, bool last, bool prior_image,
                       const QString &para_type, qint64 para_level, const QString &showing_size) override;
    void _process_table(qint64 row_count, qint64 col_count, bool has_row_header, bool has_col_header) override;
    void _process_end_table() override;
    void _force_end_para_at_table_end() override;
    void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                            bool has_col_header) override;
    void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                bool has_col_header) override;
    void _process_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                             bool has_col_header) override;
    void _process_end_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                                 bool has_col_header) override;
    void _process_table_cell_para(bool first_para, bool last_para) override { m_para_has_output = false; }
    void _process_end_table_cell_para(bool first_para, bool last_para) override;
    void _process_footnote() override;
    void _process_footnote_para() override;
    void _process_end_footnote_para() override;
    void _export_footnote_empty() override;
    void _process_end_footnote() override;

    QString m_html_text; // the finished document
    wm_HtmlOut m_doc;
    wm_HtmlOut m_footnotes;
    // Where hooks write: the document, or the footnote section while a
    // footnote is walked.
    wm_HtmlOut *m_out = &m_doc;
    bool m_in_blockquote = false;
    bool m_in_codeblock = false;
    qint64 m_footnote_index = 0;
    qint64 m_cur_footnote_index = 0;
    // Whether anything of the paragraph being written has been output: an
    // empty run stands for the paragraph ("&nbsp;") only while nothing has.
    bool m_para_has_output = false;
    // Marked text as "<mark>" (what a page's own styles and a blog's
    // themes colour) instead of a span of class "marked" (which only the
    // export's own style sheets colour). A flag, not a fragment method: it
    // is read for every run.
    bool m_mark_element = false;

private:
    // "<hN>" or "</hN>".
    static QString heading_tag(qint64 level, bool close);
    void close_quote();
    void close_code();
    void open_list(const QString &type, qint64 number);
    // Closes the innermost list's item when one is open.
    void close_item();
    // Writes the "<p class=…>" of a normal paragraph and remembers it.
    void open_para();
    // Ends the open normal paragraph (false: none was open); one that
    // holds nothing is taken out.
    bool close_para();

    // The open lists, innermost last. An item stays open after its text,
    // so that a list nested under it goes inside it; close is its closing
    // tag, written when the next item of its list comes or the list ends.
    struct List
    {
        bool ordered;
        bool item_open = false;
        QString close;
    };
    std::vector<List> m_list_stack;
    // The open normal paragraph: where its opening tag ends in the
    // document (-1: none open), its class.
    qsizetype m_para_body_at = -1;
    qsizetype m_para_tag_at = -1;
    QString m_para_class;
    // A table closed the paragraph it stands in: the text after it opens
    // another.
    bool m_para_cut = false;
    // A table in a heading, a quote or code line or a list item is written
    // after that block, as a block of its own: inside "<hN>", a quote's
    // "<p>" or "<pre>" it is no HTML (a page's parser tears the block
    // apart), and a blog's editor never puts a table in a list item. It is
    // held here meanwhile. A heading that held nothing else is left out.
    enum class TableHolder { None, Heading, Quote, Code, List };
    TableHolder m_table_holder = TableHolder::None;
    wm_HtmlOut m_held_tables;
    int m_table_depth = 0;
    qsizetype m_heading_at = -1;      // where the open heading's tag starts
    qsizetype m_heading_body_at = -1; // and where its text starts
    void write_held_tables();
    // Files and pixel sizes of the images met in this export.
    struct ImageFile
    {
        QString path;
        QSize size;
    };
    QHash<QString, ImageFile> m_image_files;
};

// The HTML a text view's copy puts on the clipboard beside the plain text:
// images point to temporary copies of their files and carry their size tag,
// code blocks use a block element of their own, empty lines and comments
// stay.
class wm_ExportHTMLCopy : public wm_ExportHTML
{
public:
    QString export_to_copy(const QString &markdown);

protected:
    QString __get_blockcode_tag() override { return QStringLiteral("<pre><blockcode>"); }
    QString __get_blockcode_close_tag() override { return QStringLiteral("</blockcode></pre>"); }
    QString __get_image_src(const QString &file, const QString &original_filename) override;
    QString __get_image_attr(const QString &showing_size) override;
    bool __export_comment() override { return true; }
    void __do_save(const QString &, const QString &) override {}
    bool _force_keep_empty_lines() override { return true; }
    void _process_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                   QStringView prior_para_text, const QString &prior_2para_type,
                                                   bool full_image_para, bool start_with_image,
                                                   bool contains_table) override;
    void _process_end_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                       QStringView prior_para_text, const QString &prior_2para_type,
                                                       bool full_image_para) override;
    void _export_comment_para_text(QStringView text, const QString &para_type, const wm_ExportMarks &marks) override
    {
        _export_para_text(text, para_type, -1, marks);
    }
};
