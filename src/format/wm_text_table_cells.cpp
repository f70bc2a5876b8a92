// The displayed cells of a table flag.
#include "format/wm_markdown_renderer.h"
#include "format/wm_table_rows.h"
#include "format/wm_text_attachment.h"

// Builds a table's displayed cells as a shared, read-only row object, which a caller can keep and
// append from; the whole-table string is made by appending every row of such an object to an empty
// string.
std::shared_ptr<const wm_TableRows> wm_TextAttachmentFactory::get_table_rows(const QString &table_text,
                                                                             const QString &para_id,
                                                                             bool add_enter_at_tail,
                                                                             bool use_chat_attr)
{
    return std::make_shared<const wm_TableRows>(table_text, para_id, add_enter_at_tail, use_chat_attr);
}

// The row object lives only for this call, so each call builds the rows anew.
wm_AttributedString wm_TextAttachmentFactory::get_text_table(const QString &table_text, const QString &para_id,
                                                             bool add_enter_at_tail, bool use_chat_attr)
{
    wm_AttributedString out;
    const auto rows = get_table_rows(table_text, para_id, add_enter_at_tail, use_chat_attr);
    rows->append_rows(out, 0, rows->row_count());
    return out;
}

QString wm_MarkdownRenderer::table_text_of(const QVariant &text_table)
{
    // A variant that holds no table gives a null pointer here, hence an empty string, which
    // callers cannot tell from a table whose text is empty.
    auto t = text_table.value<wm_TextTablePtr>();
    return t ? t->table_text() : QString();
}
