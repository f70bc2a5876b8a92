// The print helper "lumra-print": prints one PDF job (a folder that
// wm_PdfPrintHelper prepared) and exits 0 once the PDF is in the folder,
// 1 when printing failed, 2 when the folder holds no job. It never shows
// anything: the offscreen platform is its only one.
#include "export/wm_export_pdf.h"
#include "platform/wm_url_schemes.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: lumra-print JOB-FOLDER\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine's start-up summary is for debugging it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    wm_prepare_web_engine();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumra-print"));
    return wm_ExportPDF::run_print_job(QString::fromLocal8Bit(argv[1]));
}
