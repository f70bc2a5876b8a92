#pragma once

#include <QString>

// Writers of one table cell for the table-copy commands: the cell inside a
// Markdown pipe table (its own Markdown, which is what a pasted pipe table
// needs) and as HTML (the parsed cell with its inline formatting).
class wm_ExportMarkdownTableCopy
{
public:
    // Each line of the cell followed by one blank; pipes are escaped so the
    // cell cannot split its row.
    QString export_to_copy(const QString &cell_markdown) const;
};

class wm_ExportHTMLTableCopy
{
public:
    // The cell's paragraphs as HTML separated by "<br/>".
    QString export_to_copy(const QString &cell_markdown) const;
    static QString get_html_wrapper_header();
    static QString get_html_wrapper_footer();
};
