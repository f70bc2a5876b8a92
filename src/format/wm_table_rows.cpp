// The displayed cells of a table flag, a row at a time.
#include "format/wm_table_rows.h"

#include "format/wm_markdown_renderer.h"

wm_TableRows::wm_TableRows(const QString &table_text, const QString &para_id, bool add_enter_at_tail,
                           bool use_chat_attr)
    : m_cut(wm_Table::kept_cut_of(table_text)), m_para_id(para_id), m_add_enter_at_tail(add_enter_at_tail),
      m_use_chat_attr(use_chat_attr)
{
    // A table with cells past the bound shows as its cut alone: its table
    // is not read again where the cut is kept. The reading ahead at start
    // serves its first asker only (the chat pane's count of the sheet's
    // head, before the first frame), and a table of a cell of 20 M
    // characters has no room in the tables kept: the sheet's slice read it
    // again, a third of a second.
    if (m_cut)
        return;
    m_table = wm_Table(table_text);
    if (m_table.row_count() <= 0 || m_table.col_count() <= 0)
        return;
    if (m_table.has_long_cells()) {
        m_cut = wm_Table::cut_of(table_text);
        // The cut alone is shown: the whole table (a cell of millions of
        // characters) is not held while the rows are stored.
        m_table = wm_Table();
        return;
    }
    m_rows = m_table.row_count();
    m_cols = m_table.col_count();
    auto text_table = wm_TextTablePtr::create();
    text_table->set_table_text(table_text, m_table);
    m_table_value = QVariant::fromValue(text_table);
    // The paragraph's id up to its first "_".
    const QVariant cell_para_id = para_id.left(para_id.indexOf(u'_')) + QStringLiteral("_table");
    const auto &k = wm_MarkdownRenderer::keys();
    // Cells alike in what they paint share one cell value, so their
    // characters share one format: a value per cell made a format per cell,
    // most of the cost of storing a large table's text.
    for (int header = 0; header < 2; ++header) {
        for (int last = 0; last < 2; ++last) {
            auto kind = wm_TextTableBlockPtr::create();
            kind->set_draw_header_background(header);
            kind->set_last_cell(last);
            m_cell_marks[header][last] = wm_Attributes{{WM_ATTR_PARA_ID, cell_para_id},
                                                       {k.text_table, m_table_value},
                                                       {k.text_table_block, QVariant::fromValue(kind)}};
            m_kinds[header][last] = std::move(kind);
        }
    }
    m_cell_end_looks = wm_MarkdownRenderer::shared_renderer()->generate_table_cell_looks(QStringLiteral("\n"), false);
}

wm_Attributes wm_TableRows::append_cell(wm_AttributedString &out, qint64 r, qint64 c, bool with_end) const
{
    const bool header = m_table.is_header_cell(r, c);
    const bool last = r == m_rows - 1 && c == m_cols - 1;
    wm_ParagraphStyle style;
    // The layout places the cells of one table as a grid by these.
    style.table_id = m_para_id;
    style.table_row = int(r);
    style.table_col = int(c);
    style.table_header = header;
    if (!m_use_chat_attr) {
        if (r == 0)
            style.paragraph_spacing_before = 14.0;
        if (last)
            style.paragraph_spacing = 15.0;
    }
    QString text = m_table.get_cell(r, c);
    if (text.isEmpty())
        text = QString(QChar(0x200B)); // every cell keeps one paragraph
    // Every character of a cell, the newline that ends it included, carries
    // the table and the cell over its look, so the cell's paragraph is
    // whole. Each look is given them once: the line end mostly shows in the
    // look of the text's last run and then shares its dictionary (profiled:
    // a dictionary made per run, and the equal ones compared entry by entry
    // to join them, were a third of rendering a large table).
    const wm_Attributes over =
        m_cell_marks[header][last].with(WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(std::move(style)));
    const wm_Attributes *look = nullptr;
    wm_Attributes attrs;
    auto with_cell = [&](const wm_Attributes &run_look) -> const wm_Attributes & {
        if (!look || !run_look.shares_with(*look)) {
            attrs = run_look.merged(over);
            look = &run_look;
        }
        return attrs;
    };
    const wm_AttributedString looks = wm_MarkdownRenderer::shared_renderer()->generate_table_cell_looks(text, header);
    const QStringView chars(looks.string());
    for (size_t i = 0; i < looks.runs().size(); ++i) {
        const auto &run = looks.runs()[i];
        // A cell's first run differs from anything before it, which never
        // carries this cell's place.
        if (i == 0)
            out.append_distinct(chars.mid(run.start, run.length), with_cell(run.attrs));
        else
            out.append(chars.mid(run.start, run.length), with_cell(run.attrs));
    }
    const QStringView end_chars(m_cell_end_looks.string());
    for (const auto &run : m_cell_end_looks.runs()) {
        const wm_Attributes &end_attrs = with_cell(run.attrs);
        if (with_end)
            out.append(end_chars.mid(run.start, run.length), end_attrs);
    }
    return m_cell_end_looks.runs().empty() ? over : attrs;
}

void wm_TableRows::append_rows(wm_AttributedString &out, qint64 from, qint64 to) const
{
    for (qint64 r = std::max<qint64>(from, 0); r < std::min(to, m_rows); ++r) {
        wm_Attributes row_tail;
        for (qint64 c = 0; c < m_cols; ++c)
            row_tail = append_cell(out, r, c, c < m_cols - 1);
        if (m_add_enter_at_tail || r < m_rows - 1)
            out.append(QStringLiteral("\n"), row_tail);
        ++m_rows_rendered;
    }
}

wm_Attributes wm_TableRows::last_attributes() const
{
    if (m_rows <= 0)
        return {};
    wm_AttributedString last;
    const wm_Attributes end = append_cell(last, m_rows - 1, m_cols - 1, false);
    return m_add_enter_at_tail ? end : last.runs().back().attrs;
}
