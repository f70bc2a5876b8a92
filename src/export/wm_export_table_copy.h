#pragma once

#include "export/wm_export_html.h"
#include "export/wm_export_markdown.h"

// Writers of one table cell for the table-copy commands of the table model:
// the cell inside a Markdown pipe table and as the inner HTML of a table
// cell. Every paragraph of the cell is read as normal text.

// The cell's Markdown on one line: its paragraphs joined by blanks, pipes
// escaped (also inside code) so the cell cannot split its row, footnotes
// kept inline ("^[…]").
class wm_ExportMarkdownTableCopy : public wm_ExportMarkdownCopy
{
protected:
    bool _process_para_type() override { return false; }
    void _para_end(QStringView para_text, const QString &para_type) override;
    bool in_table_cell() const override { return true; }
    void _process_footnote() override;
    void _process_end_footnote_para() override {}
    void __begin_footnote_content() override;
    void _process_end_footnote() override;
};

// The cell's paragraphs as HTML, each followed by "<br/>"; the table model
// wraps its table in get_html_wrapper_header and _footer.
class wm_ExportHTMLTableCopy : public wm_ExportHTMLCopy
{
public:
    static QString get_html_wrapper_header();
    static QString get_html_wrapper_footer();

protected:
    QString __get_header_text() override { return QString(); }
    QString __get_footer_text() override { return QString(); }
    bool _process_para_type() override { return false; }
    void _process_para_normal_with_prior_para_type(const QString &, QStringView, QStringView, const QString &, bool,
                                                   bool, bool) override
    {
    }
    void _process_end_para_normal_with_prior_para_type(const QString &, QStringView, QStringView, const QString &,
                                                       bool) override
    {
        *m_out += QLatin1String("<br/>");
    }
    void _para_end(QStringView para_text, const QString &) override
    {
        if (para_text.isEmpty() || para_text == u"\n")
            *m_out += QLatin1String("<br/>");
    }
};
