/*
 * Builds a sheet's plain text in memory from hooks called piece by piece for paragraphs, links,
 * tables and footnotes. Text goes through m_out, which points at the body or, while a footnote is
 * open, at a separate buffer for the notes. _export_start resets both buffers and the counters;
 * _export_end puts the notes after the body and then saves. The copy variant runs the same hooks
 * but returns the body instead of saving it.
 */
#include "export/wm_export_txt.h"

#include "export/wm_export_markdown.h"

namespace {

void repeat(QString &out, qint64 n, QLatin1String unit)
{
    for (qint64 i = 0; i < n; ++i)
        out += unit;
}

// Closes the gap between neighbours of one type: after a "list" item, "- a\n\n" becomes "- a\n",
// so the next item follows without an empty line.
void join(QString &out, const QString &prior_para_type, QLatin1String type)
{
    if (prior_para_type == type && out.endsWith(QLatin1String("\n\n")))
        out.chop(1);
}

} // namespace

bool wm_ExportTXT::_export_start(const QString &)
{
    m_output.clear();
    m_output.reserve(4096);
    m_footnotes_output.clear();
    // An earlier run may have stopped inside a footnote, with m_out still on the notes.
    m_out = &m_output;
    m_footnote_index = 0;
    m_footnote_para_index = 0;
    return true;
}

void wm_ExportTXT::_export_end(const QString &target)
{
    // Has to precede the save, or the file would lack the notes.
    __append_footnotes();
    if (!target.isEmpty())
        save_file(target, m_output.toUtf8());
}

void wm_ExportTXT::__append_footnotes()
{
    if (m_footnotes_output.isEmpty())
        return;
    // Leaves one empty line before the notes: "abc" gets two line feeds, "abc\n" one, "abc\n\n"
    // none.
    if (!m_output.isEmpty() && !m_output.endsWith(QLatin1String("\n\n")))
        m_output += m_output.endsWith(QLatin1Char('\n')) ? QLatin1String("\n") : QLatin1String("\n\n");
    m_output += m_footnotes_output;
    m_footnotes_output.clear();
}

void wm_ExportTXT::_para_end(QStringView, const QString &para_type)
{
    // A comment block left out must not leave its line feed behind as an empty line.
    if (para_type == QLatin1String("commentblock") && !__export_comment())
        return;
    *m_out += QLatin1Char('\n');
}

void wm_ExportTXT::_process_para_list_with_level(qint64 level, const QString &prior_para_type)
{
    join(*m_out, prior_para_type, QLatin1String("list"));
    repeat(*m_out, level, QLatin1String("\t"));
    *m_out += QLatin1String("- ");
}

void wm_ExportTXT::_process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type)
{
    join(*m_out, prior_para_type, QLatin1String("orderedlist"));
    repeat(*m_out, level, QLatin1String("\t"));
    *m_out += QString::number(number);
    *m_out += QLatin1String(". ");
}

void wm_ExportTXT::_export_para_text(QStringView text, const QString &, qint64, const wm_ExportMarks &marks)
{
    if (marks.comment && !__export_comment())
        return;
    m_out->append(text);
}

void wm_ExportTXT::_export_comment_para_text(QStringView text, const QString &para_type, const wm_ExportMarks &marks)
{
    if (__export_comment())
        _export_para_text(text, para_type, -1, marks);
}

void wm_ExportTXT::_export_link(const QString &text, const QString &url, const QString &)
{
    *m_out += text;
    if (!url.isEmpty()) {
        // Set apart from its text, or the address reads as part of the word.
        if (!text.isEmpty())
            *m_out += QLatin1Char(' ');
        *m_out += QLatin1Char('(');
        *m_out += url;
        *m_out += QLatin1Char(')');
    }
}

void wm_ExportTXT::_force_end_para_at_table_end() { *m_out += QLatin1Char('\n'); }

void wm_ExportTXT::_process_table(qint64, qint64, bool, bool)
{
    // A table after text of its paragraph starts a line of its own.
    if (!m_out->isEmpty() && !m_out->endsWith(QLatin1Char('\n')))
        *m_out += QLatin1Char('\n');
}

void wm_ExportTXT::_process_table_row(qint64 row, qint64, qint64 col_count, bool has_row_header, bool)
{
    wm_PipeTable::row_start(*m_out, row, col_count, has_row_header);
}

void wm_ExportTXT::_process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header, bool)
{
    wm_PipeTable::row_end(*m_out, row, row_count, col_count, has_row_header);
}

void wm_ExportTXT::_process_table_cell(qint64, qint64, qint64 col, qint64, bool, bool)
{
    wm_PipeTable::cell_start(*m_out, col);
}

void wm_ExportTXT::_process_end_table_cell(qint64, qint64, qint64 col, qint64 col_count, bool, bool)
{
    wm_PipeTable::cell_end(*m_out, col, col_count);
}

void wm_ExportTXT::_process_end_table_cell_para(bool, bool last_para)
{
    // A pipe table's row is a single line, so paragraphs of one cell are joined by a blank instead
    // of a line feed.
    if (!last_para)
        *m_out += QLatin1Char(' ');
}

void wm_ExportTXT::_process_footnote()
{
    ++m_footnote_index;
    *m_out += QStringLiteral("[%1]").arg(m_footnote_index);
    m_footnotes_output += QStringLiteral("[%1] ").arg(m_footnote_index);
    m_footnote_para_index = 0;
    // Switched only after the mark is in the running text; what follows, up to
    // _process_end_footnote, lands behind "[1] " in the notes.
    m_out = &m_footnotes_output;
}

void wm_ExportTXT::_process_footnote_para()
{
    // The first paragraph continues the line of its number; later ones start a new line indented
    // by four blanks.
    if (m_footnote_para_index > 0)
        m_footnotes_output += QLatin1String("\n    ");
    ++m_footnote_para_index;
}

void wm_ExportTXT::_process_end_footnote()
{
    m_footnotes_output += QLatin1Char('\n');
    m_out = &m_output;
}

QString wm_ExportTXTCopy::export_to_copy(const QString &markdown)
{
    export_content(markdown, QString(), false);
    // Takes off one line feed at most, so empty lines kept at the end of the sheet survive.
    if (m_output.endsWith(QLatin1Char('\n')))
        m_output.chop(1);
    return m_output;
}
