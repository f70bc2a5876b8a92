// The main view's file exports for what the library pane asks: one sheet or
// several merged into one file (a save panel), several sheets into a
// folder, groups into folder trees (a folder panel). Archives are written
// by the single-sheet archive, the other formats by the exporter facade.
// Exports of many files go through a queue of batch exports that writes one
// sheet at a time off the GUI thread; past one sheet a window-modal progress
// dialog ("k / N") shows after half a second, and its Cancel ends the queue
// after the sheet being written. At the end the folder is shown in the file
// manager and one alert counts the failures of every task.
//
// A file is replaced only once its new version is whole, and every failure
// says so.

#include "app/wm_main_view.h"

#include "platform/wm_panel_folder.h"
#include "browser/wm_alerts.h"
#include "platform/wm_reveal.h"
#include "export/wm_exporter.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_options.h"
#include "ui/controls/wm_export_notice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>

namespace {

// Fills the first "%@" of a localized text: "%@ files failed" with "3" gives "3 files failed". A
// translation without the placeholder comes back unchanged, so the argument is then simply not
// shown.
QString localized_with(const QString &key, const QString &arg)
{
    QString text = wm_localized(key);
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    return at < 0 ? text : text.replace(at, 2, arg);
}

} // namespace

// ---- panels ----

QString wm_MainView::choose_save_path(const QString &proposed_name)
{
    // A function set in m_save_panel answers in place of the platform's panel. Either way an empty
    // path means no file was chosen, and export_single_file then stops.
    if (m_save_panel)
        return m_save_panel(window(), proposed_name);
    return wm_panel_save_path(window(), proposed_name);
}

QString wm_MainView::choose_folder()
{
    // With m_folder_panel set, the remembered start folder is neither read nor updated.
    if (m_folder_panel)
        return m_folder_panel(window());
    // The start folder comes from the shared panel state, and the choice is handed back to it,
    // even when it is empty because the panel was cancelled.
    const QString folder = QFileDialog::getExistingDirectory(window(), QString(), wm_panel_start_folder());
    wm_panel_chosen(folder);
    return folder;
}

// ---- sheets ----

void wm_MainView::library_view_export_sheets(const QStringList &sheet_guids, const QString &format)
{
    // The work is posted, so the caller returns before any panel opens. The view may be destroyed
    // in between, hence the guarded pointer.
    QPointer<wm_MainView> self(this);
    wm_Dispatch::main_async([self, sheet_guids, format] {
        if (!self)
            return;
        // The export reads the sheets from the library, not from the editor, so text still being
        // edited has to be saved first.
        if (self->m_editor_view)
            self->m_editor_view->save();
        if (sheet_guids.isEmpty())
            return;
        // Three sheets as "lumra" go to export_archives. Three sheets in another format become
        // three files in a folder, or one merged file when export_multiple_to_single is set. A
        // single sheet goes to the save panel whatever its format.
        const bool archive = format == QLatin1String("lumra");
        if (archive && sheet_guids.size() > 1) {
            self->export_archives(sheet_guids);
        } else if (!archive && sheet_guids.size() > 1 && !wm_Options::shared_options()->export_multiple_to_single()) {
            const QString dir = self->choose_folder();
            // The folder is passed twice: as the place for the files and as the folder shown at
            // the end. The two differ only for group exports. The last argument keeps one file per
            // sheet.
            if (!dir.isEmpty())
                self->queue_export_task(wm_ExportTask(sheet_guids, dir, dir, format, false));
        } else {
            self->export_single_file(sheet_guids, format);
        }
    });
}

// Archives of several sheets bypass the batch queue: one export_sheets call takes the whole list,
// so there is no progress dialog or Cancel here.
void wm_MainView::export_archives(const QStringList &sheet_guids)
{
    const QString dir = choose_folder();
    if (dir.isEmpty())
        return;
    QPointer<wm_MainView> self(this);
    wm_Dispatch::global_async([self, sheet_guids, dir] {
        wm_LumraFile::export_sheets(sheet_guids, dir, [self, dir](bool ok, const QStringList &failed,
                                                                  const QStringList &files) {
            // The first written file is the one pointed out, and the folder stands in when there
            // is none. This branch is outside the check on the view, so the user still sees the
            // result after the window has gone.
            if (ok && self)
                wm_ExportNotice::reveal(self->window(), files.isEmpty() ? dir : files.first(), !files.isEmpty());
            else if (!files.isEmpty())
                wm_Reveal::show_item(files.first());
            else
                wm_Reveal::show_folder(dir);
            if (ok || !self)
                return;
            QString text = wm_localized(QStringLiteral("export_sheets_failed"));
            text += QLatin1Char('\n');
            for (const QString &title : failed)
                text += QStringLiteral("\n[%1]").arg(title);
            // A failure that names no sheet lists the target folder instead, so that the alert is
            // never left without a subject.
            if (failed.isEmpty())
                text += QStringLiteral("\n[%1]").arg(dir);
            wm_Alerts::show_result_text(self->window(), text, true);
        });
    });
}

// Writes one file at a path the user picks. For "lumra" the content read here only supplies the
// proposed name and the title in a failure alert, as the archive is made from the guid.
void wm_MainView::export_single_file(const QStringList &sheet_guids, const QString &format)
{
    const QString content = wm_Sheets::shared_sheets()->get_sheets_content(sheet_guids);
    const QString path = choose_save_path(wm_Exporter::file_name_for(content, format));
    if (path.isEmpty())
        return;
    QPointer<wm_MainView> self(this);
    // The title is looked for only when a failure names it: nothing more
    // than the export holds the window once the panel closes.
    auto report = [self, path, content](bool ok) {
        // Success is believed only if the file is really there; otherwise the failure alert is
        // shown.
        if (ok && QFileInfo::exists(path)) {
            wm_ExportNotice::reveal(self ? self->window() : nullptr, path, true);
            return;
        }
        if (self)
            wm_Alerts::show_result_text(self->window(),
                                        wm_localized(QStringLiteral("export_sheets_failed")) +
                                            QStringLiteral("\n\n[%1]").arg(wm_Sheet::get_title_of_sheet_content(content)),
                                        true);
    };
    if (format == QLatin1String("lumra")) {
        // Only the first guid is archived. That is enough because library_view_export_sheets sends
        // several "lumra" sheets to export_archives.
        const QString guid = sheet_guids.first();
        wm_Dispatch::global_async([guid, path, report] {
            const bool ok = wm_LumraFile::export_single_sheet_over(guid, path).isEmpty();
            // The report opens alerts and touches the window, so it has to return to the GUI
            // thread.
            wm_Dispatch::main_async([report, ok] { report(ok); });
        });
        return;
    }
    // The writers replace the file only once the new one is whole.
    wm_Dispatch::global_async([content, format, path, report] {
        wm_Exporter::shared_exporter()->export_content(content, format, path,
                                                       [report](bool ok, const QString &) { report(ok); });
    });
}

// ---- groups ----

void wm_MainView::export_group_sheets(const wm_GroupPtr &group, const QString &folder, const QString &format,
                                      const QString &task_target_root, QStringList *archive_guids)
{
    // Handles the sheets directly in one group, without its sub-groups. Archives are only noted in
    // archive_guids for the caller to write, while other formats are queued as a task at once. The
    // folder receives the files; task_target_root is what the file manager shows at the end.
    QStringList guids;
    for (const wm_SheetRecord &s :
         wm_DBSheets::shared_db()->load_sheets_of_group(group->guid(), group->sort_type(), true))
        guids << s.guid;
    if (format == QLatin1String("lumra")) {
        // Written together after the walk, off the GUI thread.
        for (const QString &g : guids)
            archive_guids->append(folder + QLatin1Char('\n') + g);
        return;
    }
    // One file per group is named after its group, not its first sheet.
    queue_export_task(wm_ExportTask(guids, folder, task_target_root, format,
                                    wm_Options::shared_options()->export_multiple_to_single(), group->title()));
}

// Walks the tree depth first, one folder per group: under "/out", group "A" with child "B" gives
// "/out/A" and "/out/A/B". The exported set is shared by the whole walk, so a group is written
// once even if it can be reached twice.
void wm_MainView::export_sub_groups(const wm_GroupPtr &group, const QString &target_root, const QString &format,
                                    const QString &task_target_root, QSet<QString> &exported, QStringList *archive_guids)
{
    wm_Groups *tree = wm_Groups::shared_groups();
    if (tree->group_real_locked(group->guid()))
        return;
    for (const wm_GroupRecord &record : wm_DBGroups::shared_db()->get_all_direct_sub_groups(group->guid())) {
        const wm_GroupPtr sub = wm_Group::init_with_record(record);
        // Skipping a locked group also skips everything below it, since the walk does not descend
        // into it.
        if (tree->group_real_locked(sub->guid()) || exported.contains(sub->guid()))
            continue;
        const QString folder = wm_FilePathUtils::add_path_char(target_root) +
                               wm_FilePathUtils::get_valid_filename(sub->title());
        // The folder is made before anything is queued for it, so a group without sheets still
        // leaves an empty folder.
        QDir().mkpath(folder);
        export_group_sheets(sub, folder, format, task_target_root, archive_guids);
        // Marked before descending, so a group that turned up again among its own descendants
        // would be skipped instead of recursing without end.
        exported.insert(sub->guid());
        export_sub_groups(sub, folder, format, task_target_root, exported, archive_guids);
    }
}

void wm_MainView::library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                             const QString &output_directory, const QString &export_format)
{
    if (m_editor_view)
        m_editor_view->save();
    if (output_directory.isEmpty())
        return;
    wm_Groups *tree = wm_Groups::shared_groups();
    // A group listed together with one of its ancestors must not get a second folder at the top
    // level, so only the roots are started from this loop.
    const wm_GroupList roots = tree->remove_children_groups(groups);
    QSet<QString> exported;
    QStringList archive_guids; // "folder\nguid" pairs
    for (const wm_GroupPtr &group : groups) {
        if (!group || tree->group_real_locked(group->guid()) || exported.contains(group->guid()))
            continue;
        if (!roots.contains(group))
            continue; // reached through its listed parent
        // A single root writes straight into the chosen directory. Several get a folder each:
        // "Work" and "Home" under "/out" become "/out/Work" and "/out/Home".
        const QString folder =
            roots.size() == 1 ? output_directory
                              : wm_FilePathUtils::add_path_char(output_directory) +
                                    wm_FilePathUtils::get_valid_filename(group->title());
        QDir().mkpath(folder);
        export_group_sheets(group, folder, export_format, output_directory, &archive_guids);
        exported.insert(group->guid());
        if (include_sub_groups)
            export_sub_groups(group, folder, export_format, output_directory, exported, &archive_guids);
    }
    if (export_format != QLatin1String("lumra")) {
        // Queueing has already started the first task, so this does nothing while one is running.
        // If nothing was queued or every group was empty, end_export_queue sees a total of 0 and
        // returns without an alert.
        check_export_tasks();
        return;
    }
    QPointer<wm_MainView> self(this);
    wm_Dispatch::global_async([self, archive_guids, output_directory] {
        QStringList failed;
        for (const QString &pair : archive_guids) {
            // Splits the pair at its first newline: "/out/Work\nabc" gives the folder "/out/Work"
            // and the guid "abc". Each archive is exported by its own call, so a failure can be
            // pinned to its guid.
            const qsizetype at = pair.indexOf(QLatin1Char('\n'));
            if (!wm_LumraFile::export_sheets({pair.mid(at + 1)}, pair.left(at)))
                failed << pair.mid(at + 1);
        }
        // Alerts and title lookups wait for the GUI thread. The folder is shown even when the view
        // has gone.
        wm_Dispatch::main_async([self, output_directory, failed] {
            wm_Reveal::show_folder(output_directory);
            if (!self || failed.isEmpty())
                return;
            QString text = wm_localized(QStringLiteral("export_sheets_failed"));
            text += QLatin1Char('\n');
            for (const QString &guid : failed)
                text += QStringLiteral("\n[%1]").arg(
                    wm_Sheet::get_title_of_sheet_content(wm_Sheets::shared_sheets()->get_sheets_content({guid})));
            wm_Alerts::show_result_text(self->window(), text, true)->setObjectName(QStringLiteral("export_result"));
        });
    });
}

// ---- the queue ----

void wm_MainView::queue_export_task(const wm_ExportTask &task)
{
    // Counters restart only when the queue is idle. Tasks added during a run join it, sharing its
    // progress and its final alert.
    if (!m_exporting_task && m_export_tasks.empty()) {
        m_export_total = m_export_done = m_export_failed = 0;
        m_export_cancelled = false;
    }
    // The total counts files to write, not sheets: five sheets count 5 when separate and 1 when
    // merged, and an empty task counts 0.
    m_export_total += task.merged_export() && !task.sheet_guids().isEmpty() ? 1 : task.sheet_guids().size();
    m_export_tasks.push_back(task);
    check_export_tasks();
}

// Starts the next task if none is running, and ends the queue when none is left. m_exporting_task
// marks the queue as busy, so it must be reset before this is called to move on.
void wm_MainView::check_export_tasks()
{
    if (m_exporting_task)
        return;
    if (m_export_tasks.empty()) {
        end_export_queue();
        return;
    }
    m_exporting_task = m_export_tasks.front();
    m_export_tasks.pop_front();
    check_exporting_task();
}

void wm_MainView::update_export_progress()
{
    // One file needs no dialog. As tasks may be added during a run, the check is repeated before
    // each file.
    if (m_export_total <= 1)
        return;
    if (!m_export_progress) {
        auto *dialog = new QProgressDialog(window());
        dialog->setObjectName(QStringLiteral("export_progress"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setCancelButtonText(wm_localized(QStringLiteral("cancel")));
        dialog->setMinimumDuration(500);
        // Reaching the maximum must not hide or reset the dialog, because the total can still
        // grow. end_export_queue closes it.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        connect(dialog, &QProgressDialog::canceled, this, [this] { m_export_cancelled = true; });
        m_export_progress = dialog;
    }
    m_export_progress->setMaximum(int(m_export_total));
    m_export_progress->setValue(int(m_export_done));
    // The label names the file being written, the bar those finished: with 2 of 5 done it reads "3
    // / 5" while the value is 2.
    m_export_progress->setLabelText(QStringLiteral("%1 / %2").arg(m_export_done + 1).arg(m_export_total));
}

void wm_MainView::check_exporting_task()
{
    if (!m_exporting_task)
        return;
    // An empty task would never get a finish callback, so it is dropped here and the queue moves
    // on.
    if (m_exporting_task->sheet_guids().isEmpty()) {
        m_exporting_task.reset();
        check_export_tasks();
        return;
    }
    update_export_progress();
    const wm_ExportTask &task = *m_exporting_task;
    // An unmerged task always writes its first remaining guid. Moving past it is left to
    // sheet_done and sheet_failed, called from exporting_sheet_finished.
    const QStringList guids = task.merged_export() ? task.sheet_guids() : QStringList{task.sheet_guids().first()};
    const QString content = wm_Sheets::shared_sheets()->get_sheets_content(guids);
    const QString group_name =
        task.merged_export() ? wm_FilePathUtils::get_valid_filename(task.merged_title(), QString()) : QString();
    // A merged file takes its group's title, as in "Notes.md". Without a usable title, and for
    // separate sheets, the name comes from the content.
    const QString name = group_name.isEmpty() ? wm_Exporter::file_name_for(content, task.format())
                                              : group_name + QLatin1Char('.') + task.format();
    // The name is chosen just before each write, when the earlier files of this run are finished,
    // so two sheets with the same title do not share a path.
    const QString path =
        wm_FilePathUtils::get_unique_filename(wm_FilePathUtils::add_path_char(task.target_dir()) + name);
    const QString format = task.format();
    QPointer<wm_MainView> self(this);
    // Only copies go to the worker, since the task itself belongs to the view and changes on the
    // GUI thread.
    wm_Dispatch::global_async([self, content, format, path] {
        wm_Exporter::shared_exporter()->export_content(content, format, path, [self](bool ok, const QString &) {
            if (self)
                self->exporting_sheet_finished(ok);
        });
    });
}

void wm_MainView::exporting_sheet_finished(bool succ)
{
    if (!m_exporting_task || m_exporting_task->sheet_guids().isEmpty())
        return;
    wm_ExportTask &task = *m_exporting_task;
    // Kept apart from the task, which is reset before end_export_queue needs the folder.
    m_export_reveal_folder = task.task_target_dir();
    bool finished = false;
    if (task.merged_export()) {
        // Failures count sheets while progress counts files: a failed merge of five sheets adds 5
        // here but only 1 to m_export_done.
        if (!succ)
            m_export_failed += task.sheet_guids().size();
        succ ? task.all_done() : task.all_failed();
        finished = true;
    } else {
        if (!succ)
            ++m_export_failed;
        finished = succ ? task.sheet_done() : task.sheet_failed();
    }
    ++m_export_done;
    if (m_export_cancelled || (m_export_progress && m_export_progress->wasCanceled())) {
        // Cancel ends the export after the sheet that was being written.
        task.all_done();
        // With the waiting tasks gone, the check below finds an empty queue and ends it. Sheets
        // never started are not counted as failures.
        m_export_tasks.clear();
        finished = true;
    }
    if (!finished) {
        // The task has sheets left, so it stays current and the next one is written.
        check_exporting_task();
        return;
    }
    m_exporting_task.reset();
    check_export_tasks();
}

// Closes the dialog, shows the folder and reports once for all tasks, then clears the counters for
// the next run.
void wm_MainView::end_export_queue()
{
    if (m_export_total == 0)
        return; // nothing was queued since the last end (an empty group's task)
    if (m_export_progress) {
        m_export_progress->close();
        m_export_progress->deleteLater();
    }
    if (!m_export_reveal_folder.isEmpty())
        wm_Reveal::show_folder(m_export_reveal_folder);
    const QString text = m_export_failed > 0
                             ? localized_with(QStringLiteral("export_done_with_failed"), QString::number(m_export_failed))
                             : wm_localized(QStringLiteral("export_done"));
    QMessageBox *box = wm_Alerts::show_result_text(window(), text, m_export_failed > 0);
    box->setObjectName(QStringLiteral("export_result"));
    m_export_total = m_export_done = m_export_failed = 0;
    // Closing a QProgressDialog emits canceled, which sets this flag through the connection made
    // in update_export_progress. It is therefore cleared after the close, or the next export could
    // stop after its first sheet.
    m_export_cancelled = false;
    m_export_reveal_folder.clear();
}
