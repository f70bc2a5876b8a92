#pragma once

#include "format/wm_table.h"
#include "format/wm_text_attachment.h"
#include "platform/wm_attributed_string.h"
#include "platform/wm_paragraph_style.h"

#include <QString>
#include <QVariant>

// The displayed cells of one table flag, rendered a row at a time: each cell
// a paragraph carrying the table and its place. A large table's rows are
// wanted a few at a time (a sheet shows its first rows before the rest are
// stored); rows rendered in turns join to the very text a rendering of the
// whole table gives.
class wm_TableRows
{
public:
    // No rows when the body holds no table (the flag then stays text).
    // add_enter_at_tail: the last row ends with a line end of its own (the
    // table's line has none).
    wm_TableRows(const QString &table_text, const QString &para_id, bool add_enter_at_tail, bool use_chat_attr);

    // A table with cells past wm_Table::kMaxCellChars has no rows: the
    // renderer shows its cut instead (null for any other table).
    const std::shared_ptr<const wm_TableCut> &cut() const { return m_cut; }
    qint64 row_count() const { return m_rows; }
    qint64 col_count() const { return m_cols; }
    // Appends the cell paragraphs of rows [from, to): every row but the
    // table's last ends with a line end.
    void append_rows(wm_AttributedString &out, qint64 from, qint64 to) const;
    // How many rows append_rows rendered so far (a row rendered twice
    // counts twice).
    qint64 rows_rendered() const { return m_rows_rendered; }
    // What the whole rendering's last character carries (the line end that
    // follows the table takes it).
    wm_Attributes last_attributes() const;

private:
    // Appends the cell at (r, c), and the line end that ends it when
    // with_end; answers what that line end carries (the line end that ends
    // its row takes it).
    wm_Attributes append_cell(wm_AttributedString &out, qint64 r, qint64 c, bool with_end) const;

    wm_Table m_table;
    std::shared_ptr<const wm_TableCut> m_cut;
    qint64 m_rows = 0, m_cols = 0;
    QString m_para_id;
    bool m_add_enter_at_tail = false;
    bool m_use_chat_attr = false;
    QVariant m_table_value;
    // Cells alike in what they paint share one cell value, by [header][last].
    wm_TextTableBlockPtr m_kinds[2][2];
    // What every character of such cells carries over its look but the
    // paragraph style (the cell's place): their para id and the table's
    // marks, one dictionary each that every cell's own style is put over.
    wm_Attributes m_cell_marks[2][2];
    // The looks of the line break that ends a cell: alike in every cell of
    // the table but for the cell's place, rendered once (profiled:
    // rendering it afresh per cell was a third of a pasted small table's
    // rendering).
    wm_AttributedString m_cell_end_looks;
    mutable qint64 m_rows_rendered = 0;
};
