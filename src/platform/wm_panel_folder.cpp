/*
 * Remembers the folder of the last choice in one static string and starts the next dialog from it.
 * wm_panel_save_path() ties the parts together: start folder and filter go into the dialog, and
 * its answer goes back through wm_panel_chosen().
 */
#include "platform/wm_panel_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString &last_folder()
{
    static QString folder;
    return folder;
}

} // namespace

QString wm_panel_start_folder()
{
    // Checked at each call, as the folder may have been deleted or unmounted since it was
    // recorded.
    if (!last_folder().isEmpty() && QFileInfo(last_folder()).isDir())
        return last_folder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void wm_panel_chosen(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A file about to be saved need not exist yet: "/home/u/a.pdf" then records "/home/u".
    last_folder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void wm_panel_chosen(const QList<QUrl> &urls)
{
    if (!urls.isEmpty() && urls.first().isLocalFile())
        wm_panel_chosen(urls.first().toLocalFile());
}

QString wm_panel_filter_for(const QString &proposed_name)
{
    static const struct
    {
        const char *suffix;
        const char *filter;
    } k_formats[] = {
        {"pdf", "PDF (*.pdf)"},          {"docx", "DOCX (*.docx)"},         {"md", "Markdown (*.md *.markdown)"},
        {"txt", "Text (*.txt)"},         {"lumra", "Lumra (*.lumra)"},      {"jpeg", "JPEG (*.jpeg *.jpg)"},
        {"jpg", "JPEG (*.jpeg *.jpg)"},  {"png", "PNG (*.png)"},            {"html", "HTML (*.html *.htm)"},
    };
    // Only the part after the last dot counts, in any case: "Plan.v2.PDF" gives "pdf". An unlisted
    // or absent suffix ends in an empty filter.
    const QString suffix = QFileInfo(proposed_name).suffix().toLower();
    for (const auto &f : k_formats)
        if (suffix == QLatin1String(f.suffix))
            return QLatin1String(f.filter) + QStringLiteral(";;") + QFileDialog::tr("All Files (*)");
    return QString();
}

QString wm_panel_save_path(QWidget *parent, const QString &proposed_name)
{
    const QString path = QFileDialog::getSaveFileName(parent, QString(), QDir(wm_panel_start_folder()).filePath(proposed_name),
                                                      wm_panel_filter_for(proposed_name));
    // A cancelled dialog gives an empty path, which leaves the remembered folder as it was.
    wm_panel_chosen(path);
    return path;
}
