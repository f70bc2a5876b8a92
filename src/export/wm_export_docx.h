#pragma once

#include "export/wm_export.h"
#include "platform/wm_zip.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <memory>
#include <optional>

// Writes one sheet as a WordprocessingML document (DOCX) on A4. The package
// is built in memory from one of two templates among the program's
// resources ("docx_template_0" with the export footer, "docx_template_0_nf"
// without): a new main document part and footnotes part, the template's
// numbering, footer, relationship parts and content types extended, the
// images' previews as media. The parts that grow with the sheet are handed
// on a slice at a time while the sheet is walked (the document and its
// footnotes compressed at once, the links' relationships kept as UTF-8
// until the end), so the time and memory an export takes grow in step with
// the sheet. It is zipped into a temporary file beside the target that then
// replaces the target in one step.
//
// Every text that reaches a part passes one XML escaper, which also drops
// the characters XML 1.0 forbids. Media are named and typed after their
// bytes (a JPEG preview is ".jpeg", "image/jpeg"). Synchronous: the file is
// written when export_content returns; a missing template or a failed write
// reports failure.
class wm_ExportDocX : public wm_Export
{
public:
    // & " ' > < as entities, characters XML 1.0 forbids dropped.
    static QString xml_escape(QStringView text);
    static void append_escaped(QString &out, QStringView text);

protected:
    bool _export_start(const QString &target) override;
    void _export_end(const QString &target) override;
    void _para_start(QStringView para_text, const QString &para_type, qint64 para_level, qint64 para_number,
                     const QString &prior_para_type, qint64 prior_para_level) override;
    void _para_end(QStringView para_text, const QString &para_type) override;
    void _process_para_heading_with_level(qint64 level) override;
    void _process_para_quote(const QString &prior_para_type) override;
    void _process_para_codeblock(const QString &prior_para_type) override;
    void _process_para_normal_with_prior_para_type(const QString &prior_para_type, QStringView para_text,
                                                   QStringView prior_para_text, const QString &prior_2para_type,
                                                   bool full_image_para, bool start_with_image,
                                                   bool contains_table) override;
    void _process_para_list_with_level(qint64 level, const QString &prior_para_type) override;
    void _process_para_ordered_list_with_level(qint64 level, qint64 number, const QString &prior_para_type) override;
    void _process_para_sep_with_prior_para_type(const QString &prior_para_type) override;
    void _export_para_text(QStringView text, const QString &para_type, qint64 para_level,
                           const wm_ExportMarks &marks) override;
    void _export_link(const QString &text, const QString &url, const QString &title) override;
    void _export_image(const QString &key, const QString &original_name, bool first, bool last, bool prior_image,
                       const QString &para_type, qint64 para_level, const QString &showing_size) override;
    void _process_table(qint64 row_count, qint64 col_count, bool has_row_header, bool has_col_header) override;
    void _process_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                            bool has_col_header) override;
    void _process_end_table_row(qint64 row, qint64 row_count, qint64 col_count, bool has_row_header,
                                bool has_col_header) override;
    void _process_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                             bool has_col_header) override;
    void _process_end_table_cell(qint64 row, qint64 row_count, qint64 col, qint64 col_count, bool has_row_header,
                                 bool has_col_header) override;
    void _process_table_cell_para(bool first_para, bool last_para) override;
    void _process_end_table_cell_para(bool first_para, bool last_para) override;
    void _export_table_cell_empty() override;
    void _process_end_table() override;
    void _force_end_para_at_table_end() override;
    void _process_footnote() override;
    void _process_footnote_para() override;
    void _process_end_footnote_para() override;
    void _process_end_footnote() override;

private:
    QString &active_xml() { return m_in_footnote ? m_footnotes.xml : m_doc.xml; }
    void add_relationship(const QString &id, const QString &type, const QString &target, bool external);
    void run_properties(QString &out, const QString &style, const wm_ExportMarks *marks, bool heading);
    // Writes the start of a hyperlink to an outside target and its relationship.
    void open_hyperlink(QString &out, const QString &id, const QString &target);
    // The template package's parts by name; false when it cannot be read.
    bool load_template(const QString &name);
    bool with_footer() const;

    QMap<QString, QByteArray> m_parts; // the template's entries
    // A part that grows with the sheet, written as text and handed on as
    // UTF-8 a slice at a time: into its compressor, or (for a part whose
    // start is known only at the end) kept as pieces. A long sheet's parts
    // are tens of MB; held whole (as UTF-16, then UTF-8) and compressed at
    // the end, their growth copies, first touches and reads from beyond the
    // cache made a sheet three times as long take six times as long. Each
    // slice passes through one reused buffer and is compressed while it is
    // still in the cache.
    struct StreamedPart
    {
        QString entry; // its name in the package; empty: kept as pieces
        QString xml;   // written, not yet handed on
        std::unique_ptr<wm_Zip::Deflater> deflater;
        QList<QByteArray> pieces;
        QStringEncoder utf8{QStringEncoder::Utf8};

        void start(const QString &entry_name);
        void flush(QByteArray &slice);
        void flush_when_full(QByteArray &slice);
    };
    // Ends a part (its last text handed on); nullopt when compression failed.
    std::optional<wm_Zip::Deflated> finish(StreamedPart &part);

    StreamedPart m_doc;
    StreamedPart m_footnotes;
    StreamedPart m_hyperlinks; // the document's relationships added by the sheet
    QByteArray m_slice;        // the UTF-8 of one slice, its room reused
    QString m_num_xml;
    QString m_footer_xml;
    bool m_has_footer_part = false;
    QString m_rels_doc_xml;
    QString m_footnote_rels;
    QStringList m_add_content_type;
    struct Media
    {
        QString name;
        QString file;
    };
    QList<Media> m_media;
    qint64 m_numid = 3;
    qint64 m_sz = 22;
    qint64 m_hyperlink_id = 1;
    qint64 m_footnote_id = 0;
    qint64 m_cur_footnote_id = 0;
    qint64 m_prior_sz_before_footnote = 22;
    bool m_in_para = false;
    bool m_in_footnote = false;
    bool m_footnote_first_para = false;
    bool m_last_was_table = false;
    // Inside a cell of a header row or column; inside the header row.
    bool m_in_head_cell = false;
    bool m_in_head_row = false;
    QString m_font_family;
    QString m_fonts_element;      // a run's fonts
    QString m_code_fonts_element; // an inline code run's fonts
    QString m_para_type;
};
