#include "ui/controls/wm_export_notice.h"

#include "platform/wm_localized.h"
#include "platform/wm_reveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QMessageBox *wm_ExportNotice::reveal(QWidget *parent, const QString &path, bool item)
{
    if (item ? wm_Reveal::show_item(path) : wm_Reveal::show_folder(path))
        return nullptr;
    const QString folder = item ? QFileInfo(path).absolutePath() : QFileInfo(path).absoluteFilePath();
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("export_notice"));
    box->setIcon(QMessageBox::Information);
    QString text = wm_localized(QStringLiteral("export_saved_in"));
    text.replace(QStringLiteral("%@"), QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName());
    box->setText(text);
    box->setInformativeText(QDir::toNativeSeparators(path));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *open = box->addButton(wm_localized(QStringLiteral("export_open_folder")), QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("open_folder"));
    QPushButton *ok = box->addButton(wm_localized(QStringLiteral("ok")), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QObject::connect(open, &QPushButton::clicked, box,
                     [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
