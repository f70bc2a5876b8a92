#pragma once

#include "format/wm_text_storage.h"
#include "platform/wm_paragraph_style.h"

// The text storage of the footnote editor: a footnote's Markdown rendered as
// the main editor renders inline text, in one paragraph style for every
// paragraph, pictures at the small size and tables left as the text they are
// written in (a footnote holds no table). Edits re-render the edited
// paragraphs as in any storage; only the rendering differs.
class wm_FootnoteTextStorage : public wm_TextStorage
{
    Q_OBJECT
public:
    explicit wm_FootnoteTextStorage(const wm_ParagraphStyle &para_style, QObject *parent = nullptr);

    // After a theme or setting change; the next rendering uses it.
    void update_para_style(const wm_ParagraphStyle &para_style) { m_para_style = para_style; }
    // The displayed form of markdown (null as "").
    wm_AttributedString render(const QString &markdown) const;

private:
    wm_ParagraphStyle m_para_style;
};
