#pragma once

#include "format/wm_markdown_export.h"

// Plain title text: every paragraph kept with its markers removed,
// separators, footnotes and AI flags dropped, an image as "[image]" set off
// by blanks, a link as its text, a table as the table word.
class wm_MarkdownExportTitle : public wm_MarkdownExport
{
protected:
    std::optional<wm_AttributedString> _image(const QString &key, const QString &original_name,
                                              const QString &size, qint64 w, qint64 h, bool head, bool tail,
                                              bool with_image) override;
    std::optional<wm_AttributedString> _link(const QString &text, const QString &url,
                                             const QString &title) override;
    std::optional<wm_AttributedString> _table(const wm_Table &table) override;
};

// "[" + the image word + "]" with a blank before it unless it starts the
// paragraph and one after it unless it ends the paragraph or another image
// follows directly. Shared by the title and the summary.
QString wm_image_placeholder_text(bool head, bool tail, bool with_image);
