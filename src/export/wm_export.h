#pragma once

#include "platform/wm_attributed_string.h"

#include <QString>
#include <QStringView>

#include <memory>

class QFont;
class wm_Export;
class wm_MarkdownExportDoc;
class wm_Table;

// Told once when a writer has finished one export. succ is false when the
// writer could not produce what it was asked for (no template, a write, the
// print or its post-processing failed).
class wm_ExportDelegate
{
public:
    virtual ~wm_ExportDelegate() = default;
    virtual void export_finished(wm_Export *writer, bool succ) = 0;
};

// Whether text is the ASCII word w, compared in place: the walk and the
// writers ask this of every run and paragraph kind, and a call into the
// string library for each cost more than the rest of the run's reading.
template <size_t N> bool wm_is_ascii_word(QStringView text, const char (&w)[N])
{
    if (text.size() != qsizetype(N - 1))
        return false;
    const QChar *d = text.data();
    for (size_t i = 0; i + 1 < N; ++i)
        if (d[i].unicode() != char16_t(w[i]))
            return false;
    return true;
}

// The marks of one text run as the walk hands them to the writers.
struct wm_ExportMarks
{
    bool bold = false;
    bool italic = false;
    bool url = false; // an address found in plain text
    bool code = false;
    bool comment = false;
    bool del = false; // struck through
    bool marked = false;
    bool prior_image = false; // the previous run of the paragraph was an image
    // Inside a bold or an italic run, whatever the run shows itself (the
    // italic words of a bold phrase, its code, a link object it reaches over).
    bool in_bold = false;
    bool in_italic = false;
};

// The base of every document writer (Markdown, text, HTML and its printing
// and PDF descendants, DOCX). It parses a sheet's Markdown into the document
// string of the sheet format (paragraphs of equal "para_id", runs of equal
// attributes) and walks it once, paragraph by paragraph and run by run,
// calling one virtual hook per structural event; a writer overrides the
// hooks it needs and appends to an output of its own, reserved up front.
// Table cells and footnote texts are walked as nested documents. The frame
// also decides which paragraphs are exported at all (the empty-line policy)
// and supplies the export footer to the writers that draw one.
//
// The walk never looks at single characters except at run edges, so an
// export is linear in the text. It runs synchronously on the calling
// thread (any thread: the parser is per thread), hooks included. A writer
// object serves one export at a time; nothing is locked.
//
// Completion: a synchronous writer (_sync_export true) has finished when
// export_content returns and tells its action delegate then; an
// asynchronous one (the printing writers) tells it itself, later. The
// success flag is the real outcome: false when _export_start refused or a
// writer marked the export failed (set_failed).
class wm_Export
{
public:
    wm_Export();
    virtual ~wm_Export();
    wm_Export(const wm_Export &) = delete;
    wm_Export &operator=(const wm_Export &) = delete;

    // Runs one export of text to target (an absolute path; "" for exports
    // to a string or the clipboard). add_logo: the export carries the
    // export footer (only the DOCX and PDF writers draw one).
    void export_content(const QString &text, const QString &target, bool add_logo);

    // The settings' export footer: the user's text, the default text, or ""
    // when the user chose to have none.
    QString get_footer() const;
    // The footer shortened with "..." to fit max_width points in font; ""
    // when not even "..." fits.
    QString get_footer_with_font(const QFont &font, double max_width) const;

    static bool is_para_type_heading(QStringView type) { return type == QLatin1String("heading"); }
    static bool is_para_type_list(QStringView type) { return type == QLatin1String("list"); }
    static bool is_para_type_ordered_list(QStringView type) { return type == QLatin1String("orderedlist"); }

    bool add_logo() const { return m_add_logo; }
    // The length of the document string being walked: a writer reserves its
    // output from it once instead of growing it copy by copy.
    qsizetype source_length() const { return m_source_length; }
    const QString &target_filepath() const { return m_target_filepath; }
    wm_ExportDelegate *action_delegate() const { return m_action_delegate; }
    void set_action_delegate(wm_ExportDelegate *delegate) { m_action_delegate = delegate; }
    // Whether the last export produced its output (so far, for a writer
    // still printing).
    bool succeeded() const { return !m_failed; }

    // The URL a link writes after the mail rule: a bare address with one
    // "@" inside, no blank and no "://" gets "mailto:" in front.
    static QString mailto_url(const QString &url);

protected:
    // A writer marks the export failed when one of its writes failed.
    void set_failed() { m_failed = true; }
    // An asynchronous writer reports its end here (once).
    void report_finished(bool succ);
    // Writes bytes to path through a temporary file that replaces path only
    // once complete; marks the export failed otherwise.
    bool save_file(const QString &path, const QByteArray &bytes);
    // Whether text, handed to the text hook now running, is the run's text
    // as the frame read it and holds only printable ASCII and none of
    // & " ' < > (learnt while trimming the run): an escaping writer may copy
    // it as it is. False for any other text, a hook's own among them.
    bool is_plain_run(QStringView text) const
    {
        return !m_plain_run.isNull() && text.data() == m_plain_run.data() &&
               text.size() == m_plain_run.size();
    }
    // Whether the paragraph being walked holds nothing but images and white
    // space (its text shows each image as one placeholder letter).
    bool para_holds_only_images() const;
    // The marks of the runs that reach over the object (link, picture or
    // note) being handed to its hook now.
    const wm_ExportMarks &object_marks() const { return m_object_marks; }

    // ---- control hooks ----
    virtual bool _export_start(const QString &target) { return true; }
    virtual bool _should_export_para(QStringView para_text, const QString &para_type, qint64 para_level,
                                     qint64 para_number, const QString &prior_para_type, qint64 prior_para_level)
    {
        return true;
    }
    virtual bool _process_para_type() { return true; }
    virtual bool _is_empty_para_text(QStringView text)
    {
        // (Compared in place: == with a literal calls the string library.)
        return text.isEmpty() || (text.size() == 1 && text[0] == QLatin1Char('\n'));
    }
    virtual bool _should_keep_empty_lines();
    virtual bool _force_keep_empty_lines() { return false; }
    virtual bool _force_ignore_empty_lines() { return false; }
    virtual bool _sync_export() { return true; }
    virtual void _export_end(const QString &target) {}

    // ---- paragraph hooks ----
    virtual void _para_start(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                             const QString &prior_para_type, qint64 prior_para_level)
    {
    }
    virtual void _para_end(QStringView para_text, const QString &para_type) {}
    virtual void _process_para_heading_with_level(qint64 level) {}
    virtual void _process_end_para_heading_with_level(qint64 level) {}
    virtual void _process_para_quote(const QString &prior_para_type) {}
    virtual void _process_end_para_quote(bool empty) {}
    virtual void _process_para_codeblock(const QString &prior_para_type) {}
    virtual void _process_end_para_codeblock(bool empty) {}
    virtual void _process_para_commentblock(const QString &prior_para_type) {}
    virtual void _process_end_para_commentblock(bool empty) {}
    virtual void _process_para_list_with_level(qint64 level, const QString &prior_para_type) {}
    virtual void _process_end_para_list_with_level(qint64 level, const QString &prior_para_type) {}
    virtual void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type) {}
    virtual void _process_end_para_ordered_list_with_level(qint64 level, qint64 number,
                                                           const QString &prior_para_type)
    {
    }
    virtual void _process_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                           QStringView prior_para_text,
                                                           const QString &prior_2para_type, bool full_image_para,
                                                           bool start_with_image, bool contains_table)
    {
    }
    virtual void _process_end_para_normal_with_prior_para_type(const QString &prior_para_type,
                                                               QStringView para_text, QStringView prior_para_text,
                                                               const QString &prior_2para_type, bool full_image_para)
    {
    }
    virtual void _process_para_sep_with_prior_para_type(const QString &prior_para_type) {}
    virtual void _process_end_para_sep_with_prior_para_type(const QString &prior_para_type) {}
    virtual void _process_para_others_with_prior_para_type(const QString &para_type) {}
    virtual void _process_end_para_others_with_prior_para_type(const QString &para_type) {}

    // ---- run hooks ----
    virtual void _export_para_text(QStringView text, const QString &para_type, qint64 para_level,
                                   const wm_ExportMarks &marks)
    {
    }
    virtual void _export_ordered_list_number(QStringView number) {}
    virtual void _export_image(const QString &key, const QString &original_name, bool first, bool last,
                               bool prior_image, const QString &para_type, qint64 para_level,
                               const QString &showing_size)
    {
    }
    virtual void _export_link(const QString &text, const QString &url, const QString &title) {}
    virtual void _export_comment_image(const QString &key, const QString &original_name, bool first, bool last,
                                       bool prior_image, const QString &para_type, qint64 para_level)
    {
    }
    virtual void _export_comment_para_text(QStringView text, const QString &para_type, const wm_ExportMarks &marks) {}

    // ---- table hooks ----
    virtual void _process_table(qint64 row_count, qint64 col_count, bool has_row_header, bool has_col_header) {}
    virtual void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                    bool has_col_header)
    {
    }
    virtual void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                        bool has_col_header)
    {
    }
    virtual void _process_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count,
                                     bool has_row_header, bool has_col_header)
    {
    }
    virtual void _process_end_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count,
                                         bool has_row_header, bool has_col_header)
    {
    }
    virtual void _process_table_cell_para(bool first_para, bool last_para) {}
    virtual void _process_end_table_cell_para(bool first_para, bool last_para) {}
    virtual void _export_table_cell_text(QStringView text, const wm_ExportMarks &marks)
    {
        _export_para_text(text, QString(), -1, marks);
    }
    virtual void _export_table_cell_empty() {}
    virtual void _process_end_table() {}
    virtual void _force_end_para_at_table_end() {}

    // ---- footnote hooks ----
    // The nested walk of one footnote; writers do not override it.
    void __export_footnote_text(const QString &text);
    virtual void _process_footnote() {}
    virtual void _process_end_footnote() {}
    virtual void _process_footnote_para() {}
    virtual void _process_end_footnote_para() {}
    virtual void _export_footnote_image(const QString &key, const QString &original_name, bool first, bool last,
                                        bool prior_image, const QString &showing_size)
    {
        _export_image(key, original_name, first, last, prior_image, QString(), -1, showing_size);
    }
    virtual void _export_footnote_link(const QString &text, const QString &url, const QString &title)
    {
        _export_link(text, url, title);
    }
    virtual void _export_footnote_para_text(QStringView text, const wm_ExportMarks &marks, bool first, bool last)
    {
        _export_para_text(text, QString(), -1, marks);
    }
    virtual void _export_footnote_empty() {}

private:
    struct Para;
    void walk(const wm_AttributedString &doc);
    void walk_paragraph(const wm_AttributedString &doc, size_t first_run, size_t end_run);
    void walk_run(const wm_AttributedString &doc, const wm_AttributedString::Run &run, const Para &para);
    void walk_comment_run(const wm_AttributedString &doc, const wm_AttributedString::Run &run, const Para &para);
    void walk_table(const wm_Table &table);
    void walk_cell(const QString &cell);

    bool m_add_logo = false;
    qsizetype m_source_length = 0;
    bool m_failed = false;
    bool m_reported = false;
    QString m_target_filepath;
    wm_ExportDelegate *m_action_delegate = nullptr;
    // Footnote texts are parsed without paragraph types, by a parser of the
    // writer's own: the thread's parser made the document being walked.
    std::unique_ptr<wm_MarkdownExportDoc> m_footnote_parser;

    // The walk state of one export.
    const wm_AttributedString *m_cur_doc = nullptr;
    size_t m_cur_first_run = 0;
    size_t m_cur_end_run = 0;
    QString m_prior_type;
    QString m_prior_2_type;
    QStringView m_prior_text;
    qint64 m_prior_level = 0;
    bool m_prior_image = false;
    bool m_after_table = false;
    // The text of the run being handed to a text hook when it is plain
    // (is_plain_run); null between hook calls, so that no later text at the
    // same place (a freed nested document's) is taken for it.
    QStringView m_plain_run;
    wm_ExportMarks m_object_marks;
};
