// The displayed cells of a table flag.
#include "format/wm_markdown_renderer.h"
#include "format/wm_table.h"
#include "format/wm_text_attachment.h"

wm_AttributedString wm_TextAttachmentFactory::get_text_table(const QString &table_text, const QString &para_id,
                                                             bool add_enter_at_tail, bool use_chat_attr)
{
    wm_AttributedString out;
    const wm_Table table(table_text);
    const qint64 rows = table.row_count(), cols = table.col_count();
    if (rows <= 0 || cols <= 0)
        return out;
    auto text_table = wm_TextTablePtr::create();
    text_table->set_table_text(table_text, table);
    const QVariant table_value = QVariant::fromValue(text_table);
    const auto &k = wm_MarkdownRenderer::keys();
    wm_MarkdownRenderer *renderer = wm_MarkdownRenderer::shared_renderer();
    // The line break that ends a cell renders alike in every cell of the
    // table but for the cell's place: rendered once, given each cell's style
    // (profiled: rendering it afresh per cell was a third of a pasted small
    // table's rendering).
    const wm_AttributedString cell_end =
        renderer->generate_table_content(QStringLiteral("\n"), false, std::nullopt, para_id);

    // Cells alike in what they paint share one cell value, so their
    // characters share one format: a value per cell made a format per cell,
    // most of the cost of storing a large table's text.
    wm_TextTableBlockPtr kinds[2][2];
    auto cell_kind = [&kinds](bool header, bool last) {
        wm_TextTableBlockPtr &kind = kinds[header][last];
        if (!kind) {
            kind = wm_TextTableBlockPtr::create();
            kind->set_draw_header_background(header);
            kind->set_last_cell(last);
        }
        return kind;
    };
    for (qint64 r = 0; r < rows; ++r) {
        wm_Attributes row_tail;
        for (qint64 c = 0; c < cols; ++c) {
            const wm_TextTableBlockPtr block = cell_kind(table.is_header_cell(r, c), r == rows - 1 && c == cols - 1);
            wm_ParagraphStyle style;
            // The layout places the cells of one table as a grid by these.
            style.table_id = para_id;
            style.table_row = int(r);
            style.table_col = int(c);
            style.table_header = block->draw_header_background();
            if (!use_chat_attr) {
                if (r == 0)
                    style.paragraph_spacing_before = 14.0;
                if (block->last_cell())
                    style.paragraph_spacing = 15.0;
            }
            QString cell = table.get_cell(r, c);
            if (cell.isEmpty())
                cell = QString(QChar(0x200B)); // every cell keeps one paragraph
            // Every character of a cell, the newline that ends it included,
            // carries the table and the cell, so the cell's paragraph is whole.
            const wm_Attributes cell_attrs{{k.text_table, table_value},
                                           {k.text_table_block, QVariant::fromValue(block)}};
            wm_AttributedString rendered =
                renderer->generate_table_content(cell, block->draw_header_background(), style, para_id);
            rendered.add_attributes(wm_Range(0, rendered.length()), cell_attrs);
            out.append(rendered);
            wm_AttributedString nl = cell_end;
            nl.add_attribute(WM_ATTR_PARAGRAPH_STYLE, QVariant::fromValue(style), wm_Range(0, nl.length()));
            nl.add_attributes(wm_Range(0, nl.length()), cell_attrs);
            if (c < cols - 1)
                out.append(nl);
            else
                row_tail = nl.runs().empty() ? cell_attrs : nl.runs().back().attrs;
        }
        if (add_enter_at_tail || r < rows - 1)
            out.append(QStringLiteral("\n"), row_tail);
    }
    return out;
}

QString wm_MarkdownRenderer::table_text_of(const QVariant &text_table)
{
    auto t = text_table.value<wm_TextTablePtr>();
    return t ? t->table_text() : QString();
}
