/*
 * Declares the parser behind the sheets-list card and the state it carries through one parse: a
 * height measure, a character count and a heading count. The style overrides share one plain
 * dictionary, apart from the heading one, so quotes, code, lists and inline marks leave no trace
 * in the look. A caller gets two results: the text from the export, and the stop position, which
 * it reads afterwards.
 */
#pragma once

#include "format/wm_markdown_export.h"
#include "store/wm_string_utils.h"

// The list summary of a sheet, sized for a sheets-list cell: lines flow
// together with blanks, the first two headings stand on lines of their own
// in bold, and parsing stops at the line that makes the text taller than the
// cell allows (last_generate_loc then says where).
class wm_MarkdownExportSummary : public wm_MarkdownExport
{
public:
    // fontsize goes to both fonts and width to the measure. height is a soft limit: a text may
    // exceed it by up to 20 before parsing stops, so 92 allows 112.
    wm_MarkdownExportSummary(double fontsize, double height, double width);

    // Meaningful after an export only: it is still 0 if it was 0 before and the parse never
    // stopped.
    quint64 last_generate_loc() const { return m_last_generate_loc; }
    void set_last_generate_loc(quint64 v) { m_last_generate_loc = v; }

protected:
    void _begin_export() override;
    QString _get_new_line_char(QStringView line, QStringView next_line) override;
    QString _get_empty_new_line_char(const QStringView *prev_line, QStringView next_line) override;
    wm_Attributes _get_def_attr() override { return m_def_attr; }
    wm_Attributes _get_heading_attr(qint64 level) override;
    wm_Attributes _get_quote_attr() override { return m_def_attr; }
    wm_Attributes _get_code_block_attr() override { return m_def_attr; }
    wm_Attributes _get_code_attr() override { return m_def_attr; }
    wm_Attributes _get_comment_block_attr() override { return m_def_attr; }
    wm_Attributes _get_unorder_list_attr(qint64) override { return m_def_attr; }
    wm_Attributes _get_ordered_list_attr(qint64, qint64) override { return m_def_attr; }
    wm_Attributes _get_ordered_list_number_attr(qint64, qint64) override { return m_def_attr; }
    wm_Attributes _get_bold_attr() override { return m_def_attr; }
    wm_Attributes _get_italic_attr() override { return m_def_attr; }
    wm_Attributes _get_comment_attr() override { return m_def_attr; }
    wm_Attributes _get_delete_attr() override { return m_def_attr; }
    wm_Attributes _get_marked_attr() override { return m_def_attr; }
    bool _should_stop(const wm_AttributedString &result, QStringView cur_para_text) override;
    qint64 _max_len_process() override { return 4000; }
    bool _trim_headings_leading() override { return true; }
    std::optional<wm_AttributedString> _image(const QString &key, const QString &original_name,
                                              const QString &size, qint64 w, qint64 h, bool head, bool tail,
                                              bool with_image) override;
    std::optional<wm_AttributedString> _link(const QString &text, const QString &url,
                                             const QString &title) override;
    std::optional<wm_AttributedString> _table(const wm_Table &table) override;
    std::optional<wm_AttributedString> _unread_table(const wm_Table &table, QStringView flag) override;
    std::optional<wm_AttributedString> _ai_thinking(const QString &guid, const QString &context) override;

private:
    double m_height, m_width;
    // Carries its state from line to line, so it has to be reset before a different text is
    // measured.
    wm_StringUtils::GrowingHeight m_measure;
    // Length of the source lines read so far, line ends included, not the length of the summary
    // made from them.
    qint64 m_count = 0;
    // Keeps growing past 2: bold needs at most 2, while joining lines by blanks starts above 1.
    qint64 m_heading_count = 0;
    wm_Attributes m_def_attr, m_heading_attr;
    quint64 m_last_generate_loc = 0;
};
