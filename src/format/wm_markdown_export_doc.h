#pragma once

#include "format/wm_markdown_export.h"

#include <QHash>

#include <array>

// The document form of sheet text that writers, counters and table cells
// read: each paragraph carries "para" (its kind) and one "para_id" (a new
// GUID per source line); runs carry "format" and their companions (a run
// inside bold or italic text "in_bold", "in_italic", whatever its own
// format, and so do the objects such a run reaches over); markers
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
    bool _image_run(const QString &key, const QString &original_name, const QString &size, qint64 w, qint64 h,
                    bool head, bool tail, bool with_image, QChar &ch, wm_Attributes &attrs) override;
    bool _link_run(const QString &text, const QString &url, const QString &title, QChar &ch,
                   wm_Attributes &attrs) override;
    std::optional<wm_AttributedString> _footnote(const QString &text) override;
    std::optional<wm_AttributedString> _table(const wm_Table &table) override;
    const QVariant *_para_id_stamp() override { return &m_para_id_value; }
    void _object_under_runs(wm_Attributes &object, const wm_Attributes &runs_over) override;

private:
    enum InlineKind { Url, Code, Bold, Italic, Comment, Delete, Marked, InlineKinds };
    enum ParaKind { Normal, Quote, CodeBlock, CommentBlock, Sep, Heading, List, Ordered, OrderedFlag, ParaKinds };
    // A paragraph kind's dictionary without the paragraph id (the parser
    // sets that on every run of the line): made once per kind, level and
    // number and kept, so that the parser meets the same dictionaries line
    // after line.
    const wm_Attributes &para_attr(ParaKind kind, qint64 level = 0, qint64 num = 0);
    // The inline dictionaries are the same for every paragraph: a run's
    // paragraph id comes from the paragraph's dictionary beneath it.
    static const wm_Attributes &inline_attr(InlineKind kind);
    // An image's or link's placeholder dictionary: its format, its kind
    // flag, three text fields (a null one as "") and the next att_id.
    wm_Attributes placeholder_attr(const QString &format, quint16 kind_key,
                                   const std::pair<quint16, const QString *> (&fields)[3]);
    // The entries a placeholder shares with every other of its kind and
    // fields (all but its paragraph id and att_id), kept for the fields
    // met lately: a sheet names the same addresses again and again.
    const wm_Attributes &placeholder_fields(const QString &format, quint16 kind_key,
                                            const std::pair<quint16, const QString *> (&fields)[3]);
    struct PlaceholderSlot
    {
        quint16 kind = 0; // 0: empty
        QString fields[3];
        wm_Attributes shared;
    };
    std::array<PlaceholderSlot, 256> m_placeholders;

    QVariant m_para_id_value{QString()}; // the line's paragraph id (a null one before the first line)
    struct ParaKey
    {
        ParaKind kind;
        qint64 level, num;
        bool operator==(const ParaKey &o) const { return kind == o.kind && level == o.level && num == o.num; }
        friend size_t qHash(const ParaKey &k, size_t seed) { return qHashMulti(seed, int(k.kind), k.level, k.num); }
    };
    QHash<ParaKey, wm_Attributes> m_leveled;
    qint64 m_att_id = 0;
    wm_ParaGuidSource m_guids;
    // The next line's id. Ids are written a block at a time into one
    // string that they all share (each still ends in a terminator of its
    // own): a string allocated and freed per line was 4% of a parse.
    QString next_para_id();
    static constexpr qsizetype kIdsPerBlock = 16; // (one id kept alone keeps its block: a small one)
    QString m_id_block;
    qsizetype m_ids_left = 0;
};
