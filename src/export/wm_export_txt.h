#pragma once

#include "export/wm_export.h"

// Writes one sheet as plain UTF-8 text (the "txt" format of the exporter):
// every paragraph one line of its text without markup, list items with a
// tab indent and their bullet or number, links with their address in
// parentheses, footnotes as bracketed numbers with their texts at the end,
// tables as pipe tables; images, comments and the export footer left out.
class wm_ExportTXT : public wm_Export
{
public:
    const QString &output() const { return m_output; }

protected:
    // Whether comment text is written (the copy keeps it).
    virtual bool __export_comment() { return false; }
    void __append_footnotes();

    bool _export_start(const QString &target) override;
    void _export_end(const QString &target) override;
    void _para_end(QStringView para_text, const QString &para_type) override;
    void _process_para_list_with_level(qint64 level, const QString &prior_para_type) override;
    void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type) override;
    void _export_para_text(QStringView text, const QString &para_type, qint64 para_level,
                           const wm_ExportMarks &marks) override;
    void _export_comment_para_text(QStringView text, const QString &para_type, const wm_ExportMarks &marks) override;
    void _export_link(const QString &text, const QString &url, const QString &title) override;
    void _force_end_para_at_table_end() override;
    void _process_table(qint64 row_count, qint64 col_count, bool has_row_header, bool has_col_header) override;
    void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                            bool has_col_header) override;
    void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                bool has_col_header) override;
    void _process_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                             bool has_col_header) override;
    void _process_end_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                                 bool has_col_header) override;
    void _process_end_table_cell_para(bool first_para, bool last_para) override;
    void _process_footnote() override;
    void _process_footnote_para() override;
    void _process_end_footnote() override;
    void _export_footnote_image(const QString &, const QString &, bool, bool, bool, const QString &) override {}
    void _export_footnote_empty() override {}
    void _process_end_footnote_para() override {}

    QString m_output;
    QString m_footnotes_output;
    QString *m_out = &m_output;
    qint64 m_footnote_index = 0;
    qint64 m_footnote_para_index = 0;
};

// The same plain text in memory, for the clipboard beside the HTML copy:
// empty lines and comments are kept.
class wm_ExportTXTCopy : public wm_ExportTXT
{
public:
    // The text without its final line feed.
    QString export_to_copy(const QString &markdown);

protected:
    void _export_end(const QString &target) override { __append_footnotes(); }
    bool _force_keep_empty_lines() override { return true; }
    bool __export_comment() override { return true; }
};
