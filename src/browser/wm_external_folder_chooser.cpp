/*
 * Opens a directory picker without blocking and registers the chosen directory later, from the
 * fileSelected handler, after the function has returned.
 */
#include "browser/wm_external_folder_chooser.h"

#include "library/wm_external_folder.h"
#include "library/wm_groups.h"
#include "store/wm_file_path_utils.h"

#include <QFileDialog>

QFileDialog *wm_choose_external_folder(QWidget *parent, std::function<void()> added)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("external_folder_chooser"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [added = std::move(added)](const QString &chosen) {
        if (chosen.isEmpty())
            return;
        // The slash goes on first, so the bookmark and the stored folder come from the same
        // string. added() runs only if add_external_folder() answers true.
        const QString path = wm_FilePathUtils::add_path_char(chosen);
        if (wm_Groups::shared_groups()->add_external_folder(path, wm_ExternalFolder::bookmark_for_path(path)) && added)
            added();
    });
    dialog->open();
    return dialog;
}
