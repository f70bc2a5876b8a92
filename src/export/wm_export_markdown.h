#pragma once

#include "export/wm_export.h"
#include "export/wm_export_markdown_inline.h"


// The rows of a pipe table as the Markdown and the text writers write them:
// an empty header row first when the table has none, the delimiter row
// under the header, cells between "| " and " |".
struct wm_PipeTable
{
    static void row_start(QString &out, qint64 row, qint64 col_count, bool has_row_header);
    static void row_end(QString &out, qint64 row, qint64 row_count, qint64 col_count, bool has_row_header);
    static void cell_start(QString &out, qint64 col) { out += col == 0 ? QLatin1String("| ") : QLatin1String(" | "); }
    static void cell_end(QString &out, qint64 col, qint64 col_count)
    {
        if (col + 1 == col_count)
            out += QLatin1String(" |");
    }
};

// Writes one sheet as CommonMark with the GitHub tables, strikethrough and
// footnotes (the "md" format of the exporter), so that any such reader
// draws what the sheet shows: the dialect's paragraphs become their Markdown
// blocks, characters that Markdown reads as markup are escaped, images are
// copied next to the target file and linked by name, footnotes become
// numbered references with their definitions at the end, tables pipe tables.
// Comment blocks, inline comments and the export footer are left out; a
// comment line that holds a fence's information right before a code block
// (a language, or the whole information as code) becomes the information
// of its fence (that is how the importer keeps it). A code block that opens
// the sheet and spells YAML front matter ("---" to "---") is written as the
// front matter it came from.
//
// Every sheet paragraph stays one: quote lines are paragraphs of one quote,
// list items items (nested under their parent's text, whatever the width of
// its marker), code lines one fenced block. A blank line in the sheet keeps
// apart what readers would otherwise join: two quotes, two code blocks, two
// lists (a numbered one only where its number does not go on counting). A list
// item that begins with a box ("[ ] ", "[x] ") is a task item. A
// paragraph's inline content is
// collected and written when the paragraph ends (wm_MarkdownInline), so
// emphasis is placed where readers find it. Writing the same Markdown back
// in and out again gives the same text.
class wm_ExportMarkdown : public wm_Export
{
public:
    // What the writer puts between the paragraphs of a table cell (a pipe
    // row holds no line break); the Markdown reader reads it back as one.
    static constexpr const char kCellParaSeparator[] = "<br/>";

    // The text with \ < > _ * ` | ~ [ ] preceded by a backslash.
    static QString escape_text(QStringView text);
    static void append_escaped(QString &out, QStringView text) { wm_MarkdownInline::append_escaped(out, text); }
    // A link destination as Markdown reads it back: inside "<…>" when it
    // holds a blank, a parenthesis or an angle bracket.
    static QString link_destination(const QString &url);
    // A link's address, read back character for character: the destination
    // with backslashes and quotes escaped, an "&" that would begin a
    // character reference written as "&amp;".
    static QString link_url(const QString &url);
    // A link title inside its double quotes, quotes and backslashes
    // escaped, such an "&" as "&amp;".
    static QString link_title(const QString &title);
    // The information string of a fence that a comment line holds, as the
    // importer writes it above the code: a bare language name as it is
    // ("js"), any other information as code ("`yaml title=\"x.yaml\"`"), so
    // that a comment of the user's own ("two words") is never taken for
    // one. "" for any other comment (which stays out of the file).
    static QString fence_info_of_comment(QStringView comment);

    const QString &output() const { return m_output; }

protected:
    bool _export_start(const QString &target) override;
    void _export_end(const QString &target) override;
    void _para_start(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                     const QString &prior_para_type, qint64 prior_para_level) override;
    void _para_end(QStringView para_text, const QString &para_type) override;
    void _process_para_heading_with_level(qint64 level) override;
    void _process_para_quote(const QString &prior_para_type) override;
    void _process_para_codeblock(const QString &prior_para_type) override {}
    void _process_para_list_with_level(qint64 level, const QString &prior_para_type) override;
    void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type) override;
    void _process_para_sep_with_prior_para_type(const QString &prior_para_type) override;
    void _process_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                   QStringView prior_para_text, const QString &prior_2para_type,
                                                   bool full_image_para, bool start_with_image,
                                                   bool contains_table) override;
    void _export_para_text(QStringView text, const QString &para_type, qint64 para_level,
                           const wm_ExportMarks &marks) override;
    // Notes the empty lines the frame leaves out, which keep blocks apart.
    bool _should_export_para(QStringView para_text, const QString &para_type, qint64 para_level,
                             qint64 para_number, const QString &prior_para_type, qint64 prior_para_level) override;
    void _export_link(const QString &text, const QString &url, const QString &title) override;
    void _export_image(const QString &key, const QString &original_name, bool first, bool last, bool prior_image,
                       const QString &para_type, qint64 para_level, const QString &showing_size) override;
    void _force_end_para_at_table_end() override;
    void _process_table(qint64 row_count, qint64 col_count, bool has_row_header, bool has_col_header) override;
    void _process_end_table() override { m_in_cell = false; }
    void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                            bool has_col_header) override;
    void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                bool has_col_header) override;
    void _process_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                             bool has_col_header) override;
    void _process_end_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                                 bool has_col_header) override;
    void _process_table_cell_para(bool first_para, bool last_para) override;
    void _process_end_table_cell_para(bool first_para, bool last_para) override;
    void _process_footnote() override;
    void _process_footnote_para() override;
    void _process_end_footnote_para() override { flush_inline(); }
    void _process_end_footnote() override;
    void _export_footnote_image(const QString &key, const QString &original_name, bool first, bool last,
                                bool prior_image, const QString &showing_size) override;
    void _export_footnote_link(const QString &text, const QString &url, const QString &title) override;
    void _export_footnote_para_text(QStringView text, const wm_ExportMarks &marks, bool first, bool last) override;

    // The image link of one attachment, "" when it has no file.
    virtual QString image_markdown(const QString &key, const QString &original_name);
    // Whether pipes in code and addresses are escaped: inside a table row.
    virtual bool in_table_cell() const { return m_in_cell; }
    // The separator between a cell's paragraphs.
    virtual QString cell_para_separator() const { return QLatin1String(kCellParaSeparator); }
    void __append_footnotes();
    virtual void __begin_footnote_content();
    // Writes the inline content collected so far to the current output.
    void flush_inline();
    // Adds a finished piece of Markdown (a link, an image, a reference) to
    // the inline content, inside the spans that reach over its object.
    void add_atom(const QString &markdown);

    QString m_output;
    QString m_footnotes_output;
    // Where hooks write: the text, or the footnote definitions while a
    // footnote is walked; each with the inline content collected for it.
    QString *m_out = &m_output;
    wm_MarkdownInline m_text_inline;
    wm_MarkdownInline m_note_inline;
    wm_MarkdownInline *m_inline = &m_text_inline;
    // The next inline content begins a line of its own (after a block's
    // prefix), where a "#" or "- " would begin another block.
    bool m_line_start = false;
    bool m_text_line_start = false; // kept for the text while in a footnote
    QString m_target_dir;
    bool m_in_codeblock = false;
    bool m_in_cell = false;
    qint64 m_footnote_index = 0;
    qint64 m_footnote_para_index = 0;
    bool m_in_footnote_para_started = false;
    bool m_in_footnote = false;

private:
    void close_fence();
    // Whether the code between the fence lines at from spells YAML front
    // matter.
    bool fence_holds_front_matter(qsizetype from) const;
    // Drops the list items whose children a paragraph at level cannot be.
    void pop_lists(qint64 level);
    // Removes the blank line before an item that continues the list above.
    void join_item(qint64 level, const QString &type, const QString &prior_para_type);

    // The open code fence: where it begins in the output, its character,
    // and the longest run of it in its lines (the fence must be longer).
    bool m_fence_open = false;
    QChar m_fence_char = QLatin1Char('`');
    qsizetype m_fence_at = 0;
    qsizetype m_fence_longest = 0;
    // The information a comment line right before a code block holds.
    QString m_pending_language;
    // Empty lines of the sheet: one came since the last paragraph written
    // (m_blank_pending), and one stood right before the paragraph being
    // written (m_after_blank).
    bool m_blank_pending = false;
    bool m_after_blank = false;
    // The paragraph is a list item that begins with a task box: its first
    // text run begins with the box, which is written as it stands.
    bool m_task_box = false;
    // The paragraph being written: whether its text is blank, and where it
    // began in the output (one that wrote nothing ends no block).
    bool m_para_empty = false;
    qsizetype m_para_at = 0;
    // Open list items, outermost first: their level and the column where
    // their text begins (a child item is indented to it).
    struct Item
    {
        qint64 level;
        qsizetype column;
        qint64 number; // -1 for a bullet
        QChar marker;  // the bullet, or the number's delimiter
        qsizetype at;  // the column of the marker
    };
    std::vector<Item> m_items;
    // The open item of a level, if it is of the kind asked for.
    const Item *open_item(qint64 level, bool numbered) const;
    // The marker an item at level begins a list of its own with where
    // readers would take it for more of the list above; null where it goes
    // on that list. number: -1 for a bullet.
    QChar own_list_marker(qint64 level, qint64 number) const;
};

// Markdown in memory: for the text an AI command works on (images
// ignored) and other callers that want a sheet as Markdown. Images are
// linked by the absolute path of the attachment file, not copied; empty
// lines are never kept.
class wm_ExportMarkdownCopy : public wm_ExportMarkdown
{
public:
    QString export_to_copy(const QString &markdown) { return export_to_copy(markdown, false); }
    QString export_to_copy(const QString &markdown, bool ignore_images);

protected:
    bool _force_ignore_empty_lines() override { return true; }
    bool _export_start(const QString &target) override;
    void _export_end(const QString &target) override;
    bool _should_export_para(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                             const QString &prior_para_type, qint64 prior_para_level) override;
    QString image_markdown(const QString &key, const QString &original_name) override;
    void _export_footnote_image(const QString &key, const QString &original_name, bool first, bool last,
                                bool prior_image, const QString &showing_size) override;

    bool m_ignore_images = false;
};
