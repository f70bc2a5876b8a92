#pragma once

#include "format/wm_markdown_export.h"

#include <QFont>

// Styled text of a mind-map node: lines run together with nothing between,
// headings bold, commented and deleted text removed with its markers,
// italic and code in their fonts, images as their large preview.
class wm_MarkdownExportMindMap : public wm_MarkdownExport
{
public:
    wm_MarkdownExportMindMap();

    // Builds the fonts from the current editor font setting.
    void load_def();
    void reset() { load_def(); }
    // Every font scaled by the factor; the italic run re-created at 18 x factor.
    wm_AttributedString scale_exported_content(const wm_AttributedString &text, double scale);

protected:
    QString _get_new_line_char(QStringView, QStringView) override { return QString(); }
    QString _get_empty_new_line_char(const QStringView *, QStringView) override { return QString(); }
    wm_Attributes _get_def_attr() override { return m_def_attr; }
    wm_Attributes _get_heading_attr(qint64) override { return m_bold_attr; }
    wm_Attributes _get_unorder_list_attr(qint64) override { return m_def_attr; }
    wm_Attributes _get_bold_attr() override { return m_bold_attr; }
    wm_Attributes _get_italic_attr() override { return m_italic_attr; }
    wm_Attributes _get_code_attr() override { return m_code_attr; }
    wm_Attributes _get_comment_attr() override { return flag_attr(); }
    wm_Attributes _get_delete_attr() override { return flag_attr(); }
    wm_Attributes _get_marked_attr() override { return m_def_attr; }
    std::optional<wm_AttributedString> _image(const QString &key, const QString &original_name,
                                              const QString &size, qint64 w, qint64 h, bool head, bool tail,
                                              bool with_image) override;
    std::optional<wm_AttributedString> _link(const QString &text, const QString &url,
                                             const QString &title) override;

private:
    QString m_family;
    QFont m_italic_font;
    wm_Attributes m_def_attr, m_bold_attr, m_italic_attr, m_code_attr;
};
