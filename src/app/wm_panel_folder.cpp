/*
 * Remembers the folder of the last choice for as long as the process runs and offers it as the
 * next start folder, falling back to the documents folder and then home if it no longer exists.
 */
#include "app/wm_panel_folder.h"

#include <QDir>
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
    // Choosing the file /a/b.txt stores /a; choosing the folder /a stores /a itself.
    last_folder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void wm_panel_chosen(const QList<QUrl> &urls)
{
    if (!urls.isEmpty() && urls.first().isLocalFile())
        wm_panel_chosen(urls.first().toLocalFile());
}
