// The main view's export flows for what the library pane asks to export.
// Single-sheet archives are written here; the other formats come with the
// exporter, and until then the user is told so instead of nothing happening.

#include "app/wm_main_view.h"

#include "library/wm_lumra_file.h"
#include "platform/wm_localized.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

void tell_not_yet(QWidget *parent, const QString &format)
{
    QMessageBox box(QMessageBox::Information, QString(),
                    wm_localized(QStringLiteral("export_comes_later")).replace(QStringLiteral("%@"), format.toUpper()),
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

} // namespace

void wm_MainView::library_view_export_sheets(const QStringList &sheet_guids, const QString &format)
{
    if (m_editor_view)
        m_editor_view->save();
    if (sheet_guids.isEmpty())
        return;
    if (format != QLatin1String("lumra")) {
        tell_not_yet(window(), format);
        return;
    }
    const QString directory = QFileDialog::getExistingDirectory(window());
    if (directory.isEmpty())
        return;
    QPointer<wm_MainView> self(this);
    wm_LumraFile::export_sheets(sheet_guids, directory,
                                [self](bool ok, const QStringList &failed, const QStringList &) {
                                    if (ok || !self)
                                        return;
                                    QString text = wm_localized(QStringLiteral("export_sheets_failed"));
                                    for (const QString &title : failed)
                                        text += QStringLiteral("\n[%1]").arg(title);
                                    QMessageBox::warning(self->window(), QString(), text);
                                });
}

void wm_MainView::library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                             const QString &output_directory, const QString &export_format)
{
    Q_UNUSED(groups);
    Q_UNUSED(include_sub_groups);
    Q_UNUSED(output_directory);
    tell_not_yet(window(), export_format);
}
