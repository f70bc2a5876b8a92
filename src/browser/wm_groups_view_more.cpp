// The writer behind library drags that leave for other programs: a dragged
// group becomes a folder of its sheets' archives, a dragged sheet one
// archive, and what could not be written is reported once the drag is over.
#include "browser/wm_groups_view.h"

#include "browser/wm_alerts.h"
#include "browser/wm_file_promise_provider.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "browser/wm_sheets_view.h"
#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QUrl>

// ---------------------------------------------------------------- dragged groups for other programs

void wm_GroupsView::install_promise_writer()
{
    wm_FilePromiseProvider::set_writer(
        [](const wm_FilePromiseProvider::Item &item, const QString &dir, QString *error) -> QString {
            if (item.type == QStringLiteral("group"))
                return write_promised_folder(item.guid, dir, error);
            return wm_SheetsView::write_promised_file(item.guid, dir, error);
        });
    wm_FilePromiseProvider::set_failure_reporter([](const QStringList &failures) {
        // Reported once the drag is over, not from inside it.
        wm_Dispatch::main_async([failures] {
            QString text = wm_localized(QStringLiteral("export_sheets_failed"));
            for (const QString &f : failures)
                text += f.startsWith(QLatin1Char('\n')) ? f : QStringLiteral("\n[%1]").arg(f);
            wm_Alerts::show_result_text(QApplication::activeWindow(), text, false);
        });
    });
}
