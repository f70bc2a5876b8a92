#pragma once

#include "export/wm_export_html_printing.h"
#include "export/wm_export_pdf_helper.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <memory>

class QPageLayout;
class wm_PdfPartsPrinter;

namespace Poppler {
class Page;
}

// Writes one sheet as an A4 PDF: the HTML writer's output with print CSS
// (a separator is a page break, images fitted to the page, tables kept
// whole per row) is loaded off screen, a page with footnotes first gets the
// footnote layout script (our resource "pdf/footnote_layout.js", which puts
// each page's notes at its foot), and once the page says it is ready it is
// printed on A4 (595.22 x 841.85 pt) (a page the footnote layout cut into
// page boxes in parts of a few dozen boxes, side by side, whose PDFs are
// joined in order) and post-processed: blank pages
// dropped, every page scaled onto A4 with its links, the export footer
// drawn near the bottom of each page. The target is written once, whole.
//
// The app's writer only makes the page (on the thread of the walk) and
// hands it to the print helper (wm_PdfPrintHelper), a process of its own
// that runs the printing half, print_page(), with a writer of its own: the
// web engine never runs in the app for a PDF, and nothing of the printing
// holds the window.
//
// GUI thread (the facade hands calls there); the post-processing runs on a
// worker thread. Reports failure when loading, printing or writing failed,
// or when the helper did.
class wm_ExportPDF : public wm_ExportHTMLPrinting
{
    Q_OBJECT

public:
    explicit wm_ExportPDF(QObject *parent = nullptr);

    // ---- post-processing (any thread) ----
    enum class Written { Yes, Unchanged, Failed };
    // No white space left, the "ffi" and "fi" ligatures spelled out.
    static QString __normalized_pdf_text(const QString &text);
    static bool __pdf_page_has_visible_content(const Poppler::Page &page, const QString &footer);
    // Rewrites the printed PDF into target; Unchanged when it needs no
    // change (the caller writes it as it is).
    static Written __write_pdf(const QByteArray &printed, const QString &target, const QString &footer);
    // The pages of printed parts in order as one PDF (the first part's
    // document information kept); empty when a part cannot be read.
    static QByteArray __joined_pdf(const QList<QByteArray> &parts);
    // The font the footer is drawn in and where (A4 points, origin at the
    // bottom left as PDF counts).
    static QFont footer_font();
    static QRectF footer_rect(const QString &footer, const QFont &font);
    // A one-page A4 PDF that shows only the footer.
    static QByteArray footer_page(const QString &footer);

    // Whether the page is ready to print (asked once it has loaded).
    static QString ready_expression();
    // Once the footnote layout is done: the page cut at its page boxes,
    // {head, tail, count}, head + some boxes + tail being a page that
    // prints as those boxes; null when the page is not laid out in boxes.
    // The boxes stay in the page for page_boxes_slice_expression.
    static QString page_boxes_expression();
    // Up to count of those boxes' HTML from the box from on, in order.
    static QString page_boxes_slice_expression(qsizetype from, qsizetype count);
    // {head, tail, pages} cut into parts of a few dozen page boxes each.
    static QList<QByteArray> page_parts(const QVariant &boxes);
    // The page without footnotes as it is printed: the blocks at the top
    // of its "page" element grouped a few dozen to a box of their own, which
    // prints the same; html as it was when it is not plain well-nested
    // markup.
    static QString __grouped_blocks(const QString &html);
    // The footnote layout script as the page carries it.
    QString footnote_script();

    bool has_footnotes() const { return m_pdf_has_footnotes; }

    // The printing half: loads page (what this writer made of a sheet) in
    // this process, prints it into target and reports as an export does.
    // GUI thread.
    void print_page(const QByteArray &page, const QString &target, const wm_PdfPrintHelper::Job &job);
    // The print helper's run: prints the job of folder (see
    // wm_PdfPrintHelper) with the application's event loop; answers the
    // helper's exit status, 0 once the PDF is written.
    static int run_print_job(const QString &folder);
    // The helper printing this writer's export; 0 when none runs.
    qint64 helper_process_id() const { return m_helper ? m_helper->process_id() : 0; }

protected:
    bool _export_start(const QString &target) override;
    QString __get_header_text() override;
    QString __get_footer_text() override;
    QString __get_sep_text() override { return QStringLiteral("<div class=\"pagebreak\"> </div>"); }
    QString __get_image_filename(const QString &key) override;
    QString __get_image_style(const QString &para_type, qint64 para_level, double w, double h, bool first,
                              bool last, bool prior_image) override;
    QString __get_td_text() override { return QStringLiteral("<td><div>"); }
    QString __get_td_close_text() override { return QStringLiteral("</div></td>"); }
    QString __get_th_text() override { return QStringLiteral("<th><div>"); }
    QString __get_th_close_text() override { return QStringLiteral("</div></th>"); }
    void _export_footnote_image(const QString &key, const QString &original_name, bool first, bool last,
                                bool prior_image, const QString &showing_size) override;
    void _export_footnote_para_text(QStringView text, const wm_ExportMarks &marks, bool first, bool last) override;

    double ___get_width() override { return 697.0; }
    QString ___proc_html(const QString &html) override;
    void ___wait_until_ready(const std::function<void()> &complete_block) override;
    void ___generate_page(const QString &filepath, const std::function<void(bool)> &complete_block) override;
    // Hands the page to a print helper.
    void __do_save(const QString &html, const QString &target) override;
    // What the printer is told beside the page of the last walk.
    wm_PdfPrintHelper::Job print_job() const;

private:
    bool with_footer() const { return !m_footer.isEmpty(); }
    QString ___proc_plain_pdf_html(const QString &html);
    void print(const QString &filepath, const std::function<void(bool)> &complete_block);
    void print_whole(const QString &filepath, const std::function<void(bool)> &complete_block);
    void print_in_parts(QList<QByteArray> parts, const QString &filepath,
                        const std::function<void(bool)> &complete_block);
    struct PageBoxes
    {
        QVariant head, tail;
        qsizetype count = 0;
        QVariantList pages;
    };
    // Fetches the laid-out page's boxes a slice a turn, then prints them in
    // parts (whole when the page has none).
    void fetch_page_boxes(std::shared_ptr<PageBoxes> boxes, const QString &filepath,
                          const std::function<void(bool)> &complete_block);
    QPageLayout print_layout() const;
    // Post-processes the printed parts off the GUI thread and reports.
    void write_printed(QList<QByteArray> printed, const QString &filepath,
                       const std::function<void(bool)> &complete_block);

    bool m_exporting_footnote = false;
    bool m_pdf_has_footnotes = false;
    QString m_footer; // drawn on every page; "" for none
    QPointer<wm_PdfPrintHelper> m_helper;
    QPointer<wm_PdfPartsPrinter> m_parts_printer;
};
