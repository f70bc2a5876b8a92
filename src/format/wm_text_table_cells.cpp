// The displayed cells of a table flag.
#include "format/wm_markdown_renderer.h"
#include "format/wm_text_attachment.h"

wm_AttributedString wm_TextAttachmentFactory::get_text_table(const QString &table_text, const QString &para_id,
                                                             bool add_enter_at_tail, bool use_chat_attr)
{
    // Until the table model is in: one placeholder cell carrying the table text.
    const auto &k = wm_MarkdownRenderer::keys();
    wm_Attributes a{{WM_ATTR_PARA_ID, para_id.section(u'_', 0, 0) + QStringLiteral("_table")},
                    {k.text_table, table_text}};
    wm_AttributedString out(QString(QChar(0x200B)), a);
    if (add_enter_at_tail)
        out.append(QStringLiteral("\n"), a);
    return out;
}

QString wm_MarkdownRenderer::table_text_of(const QVariant &text_table)
{
    return text_table.toString();
}
