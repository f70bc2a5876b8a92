/*
 * Writes the pieces of a table cell that differ from a normal export: a Markdown paragraph ends in
 * a blank, and a footnote's text stands between "^[" and "]". The HTML part supplies the fixed
 * wrapper text.
 */
#include "export/wm_export_table_copy.h"

void wm_ExportMarkdownTableCopy::_para_end(QStringView, const QString &)
{
    flush_inline();
    *m_out += QLatin1Char(' ');
}

// A footnote's definition cannot follow a pipe table's row: its text stays
// in the cell as an inline note.
void wm_ExportMarkdownTableCopy::_process_footnote()
{
    add_atom(QStringLiteral("^["));
    // Reset for each note, so its first paragraph finds index 0 and gets no blank after "^[".
    m_footnote_para_index = 0;
    m_in_footnote_para_started = false;
    m_in_footnote = true;
}

void wm_ExportMarkdownTableCopy::__begin_footnote_content()
{
    if (m_in_footnote_para_started)
        return;
    if (m_footnote_para_index > 0)
        add_atom(QStringLiteral(" "));
    ++m_footnote_para_index;
    m_in_footnote_para_started = true;
}

void wm_ExportMarkdownTableCopy::_process_end_footnote()
{
    add_atom(QStringLiteral("]"));
    m_in_footnote = false;
}

QString wm_ExportHTMLTableCopy::get_html_wrapper_header()
{
    return QStringLiteral("<html><head><meta charset=\"utf-8\"/><style>body{font-size:18px;}</style></head><body>");
}

QString wm_ExportHTMLTableCopy::get_html_wrapper_footer() { return QStringLiteral("</body></html>"); }
