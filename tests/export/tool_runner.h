#pragma once

#include <QString>
#include <QStringList>

// Other programs that read what the exports write: PDF tools, python-docx,
// LibreOffice. Each runs with a deadline and its output captured.
namespace tool_runner {

struct Result
{
    int code = -1; // -1: it did not start or did not end in time
    QString out;
    QString err;
};

Result run(const QString &program, const QStringList &args, int timeout_ms = 120000);
// LibreOffice's PDF of a document, written into out_dir; "" on failure.
QString office_to_pdf(const QString &document, const QString &out_dir);
// One page of a PDF as a PNG (pdftoppm) in out_dir; "" on failure.
QString render_page(const QString &pdf, int page, const QString &out_dir, const QString &name, int dpi = 60);
// Pages of a PDF as pdfinfo counts them; -1 when it cannot be read.
int page_count(const QString &pdf);

} // namespace tool_runner
