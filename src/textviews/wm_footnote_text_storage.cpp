/*
 * Routes a text storage's rendering to render(), which has the shared Markdown renderer build the
 * content in the paragraph style this storage holds.
 */
#include "textviews/wm_footnote_text_storage.h"

#include "format/wm_markdown_renderer.h"

wm_FootnoteTextStorage::wm_FootnoteTextStorage(const wm_ParagraphStyle &para_style, QObject *parent)
    : wm_TextStorage(parent), m_para_style(para_style)
{
    // The callback goes through this, so m_para_style is read at each call, not captured here.
    set_render([this](const QString &markdown) { return render(markdown); });
}

wm_AttributedString wm_FootnoteTextStorage::render(const QString &markdown) const
{
    return wm_MarkdownRenderer::shared_renderer()->generate_content(markdown.isNull() ? QStringLiteral("") : markdown,
                                                                    std::nullopt, m_para_style,
                                                                    QStringLiteral("small"), false, false, true);
}
