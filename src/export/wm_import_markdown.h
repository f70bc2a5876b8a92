#pragma once

#include "export/wm_import.h"

#include <QSet>

// Converts a Markdown file into the sheet dialect. A file from elsewhere is
// read as CommonMark with GitHub's extensions by wm_CommonMarkReader (see
// there for what becomes what); its images go into the attachment store
// (local files in the file's folder or below, http(s) addresses of public
// servers downloaded within the import's limits), none into an external
// folder's archive.
//
// The line reading below (_do_import_lines) serves text already close to
// the dialect, an AI answer: fenced and indented code become code lines (a
// fence's language a comment line), pipe tables table flags, images
// attachment flags, links link flags and footnotes footnote flags at their
// references; the dialect's own markup ("++", "::") is escaped outside code
// and addresses. Lines inside a fence are kept as written, and a pipe table
// inside one stays text: code is never rewritten.
//
// Either way, text that spells one of the sheet's own flags ("![lnk:…",
// "![tbl:…") stays text wherever it stands (its "[" escaped, in code joined
// to the "!" by an invisible joiner): only the importer's rules make
// objects. The virtual __hooks let the AI answer importer adjust the line
// reading.
class wm_ImportMarkdown : public wm_Import
{
public:
    // The code-line prefix of the dialect.
    static QString code_prefix() { return QStringLiteral("`` "); }

    bool parse_footnote_definition(const QString &line, QString *footnote_id, QString *footnote_text) const;
    bool parse_footnote_continuation(const QString &line, QString *footnote_text) const;
    qsizetype find_footnote_index(const QString &footnote_id) const { return m_footnote_ids.indexOf(footnote_id); }
    void collect_footnotes(const QStringList &lines);
    QString process_footnote_text(const QString &text);
    QString replace_footnote_refs(const QString &line) const;

    bool try_replace_inline_image(const QString &line, qsizetype start_idx, QString *replaced, qsizetype *next_idx);
    bool try_replace_html_img(const QString &line, qsizetype start_idx, QString *replaced, qsizetype *next_idx);
    bool try_capture_inline_link(const QString &line, qsizetype start_idx, QString *output, qsizetype *next_idx);
    // Part of the text, past the reading's bounds, was kept as plain text.
    bool read_partly() const { return m_read_partly; }
    // The image flag field of a source (URL or path), "" when it cannot be
    // stored.
    QString get_image_key(const QString &src);

protected:
    // Reads the text as CommonMark with GitHub's extensions
    // (wm_CommonMarkReader), images stored through get_image_key.
    bool _do_import(const QString &text) override;
    // The line-by-line reading of text already close to the dialect, with
    // the hooks below: the AI answer importer reads answers this way.
    bool _do_import_lines(const QString &text);
    virtual void __prepare_full_text(const QString &text) {}
    virtual bool __ignore(const QString &line, qsizetype line_count) { return false; }
    virtual bool __ignore_empty_line(bool prior_empty) { return prior_empty; }
    virtual QString __proc_line_text(const QString &line, const QString &prior_line_txt, bool should_escape);
    // Whether a pipe table's all-empty header line stands for a table
    // without a header row (see wm_ImportTable). A file's tables keep every
    // header line they were written with.
    virtual bool __empty_table_header_is_none() const { return false; }

    bool m_in_codeblock = false;
    QStringList m_footnote_ids;
    QStringList m_footnote_texts;
    QSet<qsizetype> m_footnote_skip_lines;

    // A code line's text with its flag look-alikes broken by an invisible
    // joiner: code shows its characters as written, so a backslash would show.
    static QString code_text(const QString &line);

private:
    QString convert_cell(const QString &cell);
    bool m_read_partly = false;
};

// Scanners shared by the recognisers (and by tests).
// A bracketed run's inner text, its backslash escapes resolved (kept as
// written with keep_escapes).
bool import_markdown_scan_brackets(const QString &text, qsizetype start, QString *inner, qsizetype *next,
                                   QChar open = u'[', QChar close = u']', bool keep_escapes = false);
// A parenthesised destination's inner text with its escapes as written: the
// destination's own parse resolves them, once.
bool import_markdown_scan_parens(const QString &text, qsizetype start, QString *inner, qsizetype *next);
// The text with each backslash escape resolved to the character it escapes.
QString import_markdown_unescape(const QString &text);
bool import_markdown_parse_destination(const QString &inner, QString *url, QString *title);
QString import_markdown_trim(const QString &text);
// Lines of a text: "\r\n" read as one break, then split at line breaks.
QStringList import_split_lines(const QString &text);
