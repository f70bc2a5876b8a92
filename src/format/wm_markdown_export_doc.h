#pragma once

#include "format/wm_markdown_export.h"

// The document form of sheet text that writers, counters and table cells
// read: each paragraph carries "para" (its kind) and one "para_id" (a new
// GUID per source line); runs carry "format" and their companions; markers
// stay in the text marked "flag" = "1"; images, links, footnotes and tables
// are one placeholder character ("I", "L", "F", "T") carrying their fields
// and an "att_id"; AI placeholders are dropped; a separator is "-".
class wm_MarkdownExportDoc : public wm_MarkdownExport
{
public:
    wm_MarkdownExportDoc();

protected:
    void _begin_para(QStringView raw_line) override;
    bool _remove_all_flags() override { return false; }
    bool _reads_whole_text() override { return true; }
    wm_Attributes _get_def_attr() override;
    wm_Attributes _get_url_attr() override { return inline_attr(Url); }
    wm_Attributes _get_heading_attr(qint64 level) override;
    wm_Attributes _get_quote_attr() override;
    wm_Attributes _get_code_block_attr() override;
    wm_Attributes _get_code_attr() override;
    wm_Attributes _get_comment_block_attr() override;
    wm_Attributes _get_unorder_list_attr(qint64 level) override;
    wm_Attributes _get_ordered_list_attr(qint64 level, qint64 number) override;
    wm_Attributes _get_ordered_list_number_attr(qint64 level, qint64 number) override;
    wm_Attributes _get_bold_attr() override { return inline_attr(Bold); }
    wm_Attributes _get_italic_attr() override { return inline_attr(Italic); }
    wm_Attributes _get_comment_attr() override { return inline_attr(Comment); }
    wm_Attributes _get_delete_attr() override { return inline_attr(Delete); }
    wm_Attributes _get_marked_attr() override { return inline_attr(Marked); }
    std::optional<wm_AttributedString> _export_separator() override;
    std::optional<wm_AttributedString> _image(const QString &key, const QString &original_name,
                                              const QString &size, qint64 w, qint64 h, bool head, bool tail,
                                              bool with_image) override;
    std::optional<wm_AttributedString> _link(const QString &text, const QString &url,
                                             const QString &title) override;
    std::optional<wm_AttributedString> _footnote(const QString &text) override;
    std::optional<wm_AttributedString> _table(const wm_Table &table) override;

private:
    enum InlineKind { Url, Code, Bold, Italic, Comment, Delete, Marked, InlineKinds };
    wm_Attributes para_attr(const QString &kind, int room = 0) const;
    // The inline dictionaries are the same for every paragraph: a run's
    // paragraph id comes from the paragraph's dictionary beneath it.
    static const wm_Attributes &inline_attr(InlineKind kind);

    QString m_para_id;
    qint64 m_att_id = 0;
    wm_ParaGuidSource m_guids;
};
