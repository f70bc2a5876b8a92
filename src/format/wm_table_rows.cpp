// The displayed cells of a table flag, a row at a time.
#include "format/wm_table_rows.h"

#include "format/wm_markdown_renderer.h"

wm_TableRows::wm_TableRows(const QString &table_text, const QString &para_id, bool add_enter_at_tail,
                           bool use_chat_attr)
    : m_table(table_text), m_para_id(para_id), m_add_enter_at_tail(add_enter_at_tail), m_use_chat_attr(use_chat_attr)
{
    if (m_table.row_count() <= 0 || m_table.col_count() <= 0)
        return;
    m_rows = m_table.row_count();
    m_cols = m_table.col_count();
    auto text_table = wm_TextTablePtr::create();
    text_table->set_table_text(table_text, m_table);
    m_table_value = QVariant::fromValue(text_table);
    // Cells alike in what they paint share one cell value, so their
    // characters share one format: a value per cell made a format per cell,
    // most of the cost of storing a large table's text.
    for (int header = 0; header < 2; ++header) {
        for (int last = 0; last < 2; ++last) {
            auto kind = wm_TextTableBlockPtr::create();
            kind->set_draw_header_background(header);
            kind->set_last_cell(last);
            m_block_values[header][last] = QVariant::fromValue(kind);
            m_kinds[header][last] = std::move(kind);
        }
    }
    // The paragraph's id up to its first "_".
    m_cell_para_id = para_id.left(para_id.indexOf(u'_')) + QStringLiteral("_table");
    m_cell_end = wm_MarkdownRenderer::shared_renderer()->generate_table_content(QStringLiteral("\n"), false,
                                                                                 std::nullopt, para_id);
}

wm_AttributedString wm_TableRows::cell(qint64 r, qint64 c, wm_Attributes &over) const
{
    const wm_TextTableBlockPtr &block = m_kinds[m_table.is_header_cell(r, c)][r == m_rows - 1 && c == m_cols - 1];
    wm_ParagraphStyle style;
    // The layout places the cells of one table as a grid by these.
    style.table_id = m_para_id;
    style.table_row = int(r);
    style.table_col = int(c);
    style.table_header = block->draw_header_background();
    if (!m_use_chat_attr) {
        if (r == 0)
            style.paragraph_spacing_before = 14.0;
        if (block->last_cell())
            style.paragraph_spacing = 15.0;
    }
    QString text = m_table.get_cell(r, c);
    if (text.isEmpty())
        text = QString(QChar(0x200B)); // every cell keeps one paragraph
    // Every character of a cell, the newline that ends it included, carries
    // the table and the cell, so the cell's paragraph is whole: one
    // dictionary of them for the cell's text and its newline.
    const auto &k = wm_MarkdownRenderer::keys();
    over = {{WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(style)},
            {WM_ATTR_PARA_ID, m_cell_para_id},
            {k.text_table, m_table_value},
            {k.text_table_block, m_block_values[block->draw_header_background()][block->last_cell()]}};
    return wm_MarkdownRenderer::shared_renderer()->generate_table_cell(text, block->draw_header_background(), over);
}

wm_AttributedString wm_TableRows::cell_end(const wm_Attributes &over) const
{
    wm_AttributedString nl;
    const QStringView chars(m_cell_end.string());
    for (const auto &run : m_cell_end.runs())
        nl.append(chars.mid(run.start, run.length), run.attrs.merged(over));
    return nl;
}

void wm_TableRows::append_rows(wm_AttributedString &out, qint64 from, qint64 to) const
{
    for (qint64 r = std::max<qint64>(from, 0); r < std::min(to, m_rows); ++r) {
        wm_Attributes row_tail;
        for (qint64 c = 0; c < m_cols; ++c) {
            wm_Attributes over;
            out.append(cell(r, c, over));
            const wm_AttributedString nl = cell_end(over);
            if (c < m_cols - 1)
                out.append(nl);
            else
                row_tail = nl.runs().empty() ? over : nl.runs().back().attrs;
        }
        if (m_add_enter_at_tail || r < m_rows - 1)
            out.append(QStringLiteral("\n"), row_tail);
        ++m_rows_rendered;
    }
}

wm_Attributes wm_TableRows::last_attributes() const
{
    if (m_rows <= 0)
        return {};
    wm_Attributes over;
    const wm_AttributedString last = cell(m_rows - 1, m_cols - 1, over);
    if (!m_add_enter_at_tail)
        return last.runs().back().attrs;
    const wm_AttributedString nl = cell_end(over);
    return nl.runs().empty() ? over : nl.runs().back().attrs;
}
