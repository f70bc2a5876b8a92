// The main view's imports: the File > Import panels, files dropped on the
// library and files handed over at start ("lumra FILE…") all end in
// import_from_lumra_sheets. Archives (".lumra") keep their stored rank and
// times and are checked against the library first; text and Markdown files
// are converted by their importers. The reading runs off the GUI thread;
// the questions about sheets already stored come one after another as
// window-modal alerts, and then the library creates the sheets in one go.
// Into an external folder, archives are copied and texts written as new
// archives instead.
//
// Nothing an import does is lost silently: files that could not be read,
// text files too large for a sheet or holding no text, archives refused as
// hostile (built to unpack far beyond a sheet, or holding no plain sheet),
// archives refused for lack of cloud space, and copies that could not be
// made, are listed afterwards, each list with its reason.

#include "app/wm_main_view.h"

#include "app/wm_app_delegate.h"

#include "browser/wm_alerts.h"
#include "export/wm_import_markdown.h"
#include "export/wm_import_txt.h"
#include "library/wm_external_folder.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_allocator.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "platform/wm_panel_folder.h"
#include "services/wm_main_view_panes.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_scheduler.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <future>

namespace {

// Text and Markdown files that made no sheet, by why.
struct TextRefusals
{
    QStringList unreadable, too_large, too_many_lines, not_text;
    void add(const QString &path, wm_Import::Refusal why)
    {
        if (why == wm_Import::Refusal::Stopped)
            return; // the window is closing
        (why == wm_Import::Refusal::TooLarge       ? too_large
         : why == wm_Import::Refusal::TooManyLines ? too_many_lines
         : why == wm_Import::Refusal::NotText      ? not_text
                                                    : unreadable)
            << path;
    }
};

} // namespace

struct wm_MainView::ImportRun
{
    QString to_group;
    qint64 at = -1;
    // Archives with their ranks and times, text files after them.
    QStringList archive_texts;
    QList<qint64> ranks, create_times, update_times;
    QStringList plain_texts;
    struct Duplicate
    {
        QString path;
        bool same_version = false;
    };
    QList<Duplicate> duplicates;
    qsizetype next_duplicate = 0;
    enum class All { Ask, Copy, Skip } all = All::Ask;
    TextRefusals texts_refused; // archives that cannot be read are "unreadable" too
    QStringList read_partly; // Markdown files read in part, the rest kept as text
    QStringList lines_split; // text files with lines kept as several paragraphs
    QStringList refused;
    QStringList no_space;
    QStringList copy_failed;
};

namespace {

QString localized_with(const QString &key, const QString &arg)
{
    QString text = wm_localized(key);
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    return at < 0 ? text : text.replace(at, 2, arg);
}

// Texts of a text or Markdown file; empty when it cannot be read, and why
// then says why. partly (when given) tells whether part of a Markdown file
// was kept as plain text.
QStringList converted_texts(const QString &path, const QString &ext, const QString &to_external_folder,
                            wm_Import::Refusal *why, bool *partly = nullptr, bool *split = nullptr)
{
    QStringList texts;
    std::unique_ptr<wm_Import> importer;
    wm_ImportMarkdown *markdown = nullptr;
    wm_ImportTXT *txt = nullptr;
    if (ext == QLatin1String("md"))
        importer.reset(markdown = new wm_ImportMarkdown);
    else
        importer.reset(txt = new wm_ImportTXT);
    importer->init_with_fileurl(path, to_external_folder);
    importer->import([&](bool ok, bool, const QStringList &contents) {
        if (ok)
            texts = contents;
    });
    *why = importer->refusal();
    if (partly)
        *partly = markdown && markdown->read_partly();
    if (split)
        *split = txt && txt->lines_split();
    return texts;
}

// Copies or converts the files into an external folder; the last file
// written ("" when the last one failed). The files that could not be read
// or written go to failed.
QString import_into_external_folder(const QStringList &paths, const QString &folder_key, TextRefusals *failed)
{
    QString last;
    for (const QString &path : paths) {
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("lumra")) {
            // Copied as it is, but no more than the library takes: the
            // folder shows it as a sheet.
            const wm_LumraExtractResult summary =
                wm_LumraFile::read_sheet_summary(path, wm_LumraFile::export_temp_folder());
            if (summary.success && wm_SheetLines::of_sheet(summary.content, wm_Import::kMaxLines) > wm_Import::kMaxLines) {
                failed->add(path, wm_Import::Refusal::TooManyLines);
                continue;
            }
            const QString target = wm_FilePathUtils::get_unique_filename(folder_key + QFileInfo(path).fileName());
            last = QFile::copy(path, target) ? target : QString();
        } else if (ext == QLatin1String("txt") || ext == QLatin1String("md")) {
            wm_Import::Refusal why = wm_Import::Refusal::None;
            const QStringList texts = converted_texts(path, ext, folder_key, &why);
            if (texts.isEmpty()) {
                failed->add(path, why);
                continue;
            }
            const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
            const QString target = wm_FilePathUtils::get_unique_filename(folder_key + name + QStringLiteral(".lumra"));
            last = wm_LumraFile::create_sheet_file(texts.first(), target) ? target : QString();
        } else {
            continue;
        }
        if (last.isEmpty())
            failed->add(path, wm_Import::Refusal::Unreadable);
    }
    return last;
}

} // namespace

// ---- panels ----

void wm_MainView::open_import_panel(const QStringList &extensions)
{
    QList<QUrl> chosen;
    if (m_open_panel) {
        chosen = m_open_panel(window(), extensions);
    } else {
        QStringList patterns;
        for (const QString &e : extensions)
            patterns << QStringLiteral("*.") + e;
        chosen = QFileDialog::getOpenFileUrls(window(), QString(), QUrl::fromLocalFile(wm_panel_start_folder()),
                                              QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
        wm_panel_chosen(chosen);
    }
    QList<QUrl> files;
    for (const QUrl &url : chosen)
        if (extensions.contains(QFileInfo(url.toLocalFile()).suffix().toLower()))
            files << url;
    if (files.isEmpty())
        return;
    import_from_lumra_sheets(files, QString(), -1);
    if (m_lib_view)
        m_lib_view->close_detail_panel();
}

void wm_MainView::import_from_lumra() { open_import_panel({QStringLiteral("lumra")}); }
void wm_MainView::import_from_txt() { open_import_panel({QStringLiteral("txt"), QStringLiteral("md")}); }
void wm_MainView::import_from_md() { open_import_panel({QStringLiteral("md")}); }

// ---- reading ----

void wm_MainView::read_import(ImportRun &run, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext == QLatin1String("lumra")) {
            QString why;
            const auto r = wm_LumraFile::import_sheet_from(path, true, &why);
            if (!r) {
                (why.isEmpty() ? run.texts_refused.unreadable : run.refused) << path;
                continue;
            }
            if (r->success) {
                run.archive_texts << r->content;
                run.ranks << r->rank;
                run.create_times << r->create_time;
                run.update_times << r->update_time;
            } else if (r->too_many_lines) {
                run.texts_refused.too_many_lines << path;
            } else if (r->space_full) {
                run.no_space << path;
            } else if (r->exists) {
                run.duplicates.append({path, r->same_version});
            }
        } else if (ext == QLatin1String("txt") || ext == QLatin1String("md")) {
            wm_Import::Refusal why = wm_Import::Refusal::None;
            bool partly = false, split = false;
            const QStringList texts = converted_texts(path, ext, QString(), &why, &partly, &split);
            if (texts.isEmpty())
                run.texts_refused.add(path, why);
            else if (partly)
                run.read_partly << path;
            else if (split)
                run.lines_split << path;
            run.plain_texts << texts;
        }
    }
}

// ---- the first pass ----

void wm_MainView::import_from_lumra_sheets(const QList<QUrl> &files, const QString &to_group, qint64 at)
{
    QStringList paths;
    for (const QUrl &url : files)
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    wm_GroupPtr target = to_group.isEmpty() ? wm_Sheets::shared_sheets()->cur_single_group()
                                            : wm_Groups::shared_groups()->get_group_by_guid(to_group);
    if (auto external = std::dynamic_pointer_cast<wm_ExternalFolder>(target)) {
        const QString key = external->key();
        QPointer<wm_MainView> self(this);
        wm_Dispatch::global_async([self, paths, key] {
            TextRefusals failed;
            const QString last = import_into_external_folder(paths, key, &failed);
            wm_Sheets::shared_sheets()->reload_sheets_with_select(last.isEmpty() ? QString()
                                                                                 : QStringLiteral("ext:") + last);
            wm_Dispatch::main_async([self, failed] {
                if (!self)
                    return;
                self->show_import_failures(QStringLiteral("import_unreadable"), failed.unreadable);
                self->show_import_failures(QStringLiteral("import_too_large"), failed.too_large);
                self->show_import_failures(QStringLiteral("import_too_many_lines"), failed.too_many_lines);
                self->show_import_failures(QStringLiteral("import_not_text"), failed.not_text);
                wm_NotificationCenter::shared_center()->post(WM_APP_IMPORT_DONE);
            });
        });
        return;
    }

    auto run = std::make_shared<ImportRun>();
    run->to_group = to_group;
    run->at = at;
    QPointer<wm_MainView> self(this);
    // Unpacking archives and converting texts stays off the GUI thread.
    wm_Dispatch::global_async([self, run, paths] {
        read_import(*run, paths);
        // The files' bytes and the readers' copies of their text are freed.
        wm_release_free_memory();
        wm_Dispatch::main_async([self, run] {
            if (self)
                self->import_second_pass(run);
        });
    });
}

// ---- the second pass ----

void wm_MainView::import_second_pass(const std::shared_ptr<ImportRun> &run) { ask_next_duplicate(run); }

void wm_MainView::ask_next_duplicate(const std::shared_ptr<ImportRun> &run)
{
    if (run->next_duplicate >= run->duplicates.size() || run->all == ImportRun::All::Skip) {
        finish_import(run);
        return;
    }
    const ImportRun::Duplicate dup = run->duplicates.at(run->next_duplicate++);
    QPointer<wm_MainView> self(this);
    auto copy = [self, run, dup] {
        // Unpacked again without the check: its images are stored now.
        wm_Dispatch::global_async([self, run, dup] {
            const auto r = wm_LumraFile::import_sheet_from(dup.path, false);
            wm_Dispatch::main_async([self, run, dup, r] {
                if (r && r->success) {
                    run->archive_texts << r->content;
                    run->ranks << r->rank;
                    run->create_times << r->create_time;
                    run->update_times << r->update_time;
                } else {
                    run->copy_failed << dup.path;
                }
                if (self)
                    self->ask_next_duplicate(run);
            });
        });
    };
    if (run->all == ImportRun::All::Copy) {
        copy();
        return;
    }
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("import_duplicate"));
    box->setIcon(QMessageBox::Warning);
    box->setText(localized_with(dup.same_version ? QStringLiteral("import_dup") : QStringLiteral("import_old"),
                                QFileInfo(dup.path).fileName()));
    QPushButton *copy_button = box->addButton(wm_localized(QStringLiteral("import_copy")), QMessageBox::AcceptRole);
    copy_button->setObjectName(QStringLiteral("import_copy"));
    QPushButton *skip_button = box->addButton(wm_localized(QStringLiteral("import_skip")), QMessageBox::RejectRole);
    skip_button->setObjectName(QStringLiteral("import_skip"));
    box->setDefaultButton(copy_button);
    box->setEscapeButton(skip_button);
    if (run->next_duplicate < run->duplicates.size()) {
        auto *all = new QCheckBox(wm_localized(QStringLiteral("apply_to_all")), box);
        all->setObjectName(QStringLiteral("apply_to_all"));
        box->setCheckBox(all);
    }
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [self, run, box, copy_button, copy] {
        if (!self)
            return;
        const bool copying = box->clickedButton() == copy_button;
        if (box->checkBox() && box->checkBox()->isChecked())
            run->all = copying ? ImportRun::All::Copy : ImportRun::All::Skip;
        if (copying)
            copy();
        else
            self->ask_next_duplicate(run);
    });
    box->open();
}

void wm_MainView::finish_import(const std::shared_ptr<ImportRun> &run)
{
    ImportBatch batch;
    batch.texts = run->archive_texts;
    if (!run->archive_texts.isEmpty()) {
        // Archives keep their place and times; text files follow them with
        // fresh ones.
        batch.ranks = run->ranks;
        batch.create_times = run->create_times;
        batch.update_times = run->update_times;
        qint64 rank = *std::max_element(run->ranks.begin(), run->ranks.end());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const QString &text : run->plain_texts) {
            batch.texts << text;
            batch.ranks << ++rank;
            batch.create_times << now;
            batch.update_times << now;
        }
    } else {
        batch.texts = run->plain_texts;
    }
    if (batch.texts.isEmpty() || m_importer) {
        if (m_importer && !batch.texts.isEmpty())
            m_importer(batch, run->to_group, run->at);
        import_done(false);
    } else {
        wm_Sheets::shared_sheets()->import_sheets(batch.texts, batch.ranks, batch.create_times, batch.update_times,
                                                  run->to_group, run->at,
                                                  [](bool, const QString &) { import_done(true); });
    }
    report_import(*run);
}

struct wm_MainView::StartReading
{
    std::shared_ptr<ImportRun> run = std::make_shared<ImportRun>();
    std::promise<void> read;
    std::shared_future<void> done = read.get_future().share();
};

std::shared_ptr<wm_MainView::StartReading> wm_MainView::read_ahead(const QStringList &paths)
{
    auto reading = std::make_shared<StartReading>();
    wm_Dispatch::global_async([reading, paths = existing_files(paths)] {
        read_import(*reading->run, paths);
        reading->read.set_value();
        // The files' bytes and the readers' copies of their text are freed
        // beside the writing, which the first list waits for.
        wm_release_free_memory();
    });
    return reading;
}

void wm_MainView::import_ahead_of_first_list(const std::shared_ptr<StartReading> &reading, const QString &group,
                                             qint64 at, const QString &remembered)
{
    std::shared_ptr<ImportRun> run = reading->run;
    run->to_group = group;
    run->at = at;
    QPointer<wm_MainView> self(this);
    wm_Sheets::shared_sheets()->import_sheets_ahead(
        group, at, remembered,
        [reading] {
            reading->done.wait();
            return reading->run->plain_texts;
        },
        [self, run](bool, const QString &) {
            import_done(!run->plain_texts.isEmpty());
            if (self)
                self->report_import(*run);
        });
}

void wm_MainView::import_done(bool written)
{
    if (written) {
        auto *scheduler = wm_APIScheduler::shared_scheduler();
        scheduler->set_need_sync_single_sheet();
        scheduler->set_need_sync_groups_and_sheets();
    }
    // The texts written and the library's work on them are through.
    wm_Dispatch::global_async([] { wm_release_free_memory(); });
    wm_NotificationCenter::shared_center()->post(WM_APP_IMPORT_DONE);
}

void wm_MainView::report_import(const ImportRun &run)
{
    show_import_failures(QStringLiteral("import_unreadable"), run.texts_refused.unreadable);
    show_import_failures(QStringLiteral("import_too_large"), run.texts_refused.too_large);
    show_import_failures(QStringLiteral("import_too_many_lines"), run.texts_refused.too_many_lines);
    show_import_failures(QStringLiteral("import_not_text"), run.texts_refused.not_text);
    show_import_failures(QStringLiteral("import_read_partly"), run.read_partly);
    show_import_failures(QStringLiteral("import_lines_split"), run.lines_split);
    show_import_failures(QStringLiteral("import_lumra_refused"), run.refused);
    show_import_failures(QStringLiteral("import_lumra_space_full"), run.no_space);
    show_import_failures(QStringLiteral("import_copy_failed"), run.copy_failed);
}

void wm_MainView::show_import_failures(const QString &key, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // (The list whose reason names a size names the largest file; the one
    // whose reason names lines, the most lines.)
    const QString bound = key == QLatin1String("import_too_many_lines")
                              ? QLocale().toString(wm_Import::kMaxLines)
                              : wm_StringUtils::numberic_gmkb(quint64(wm_Import::kMaxFileBytes), 0);
    QString text = localized_with(key, bound) + QLatin1Char('\n');
    for (const QString &path : paths)
        text += QLatin1Char('\n') + QFileInfo(path).fileName();
    // Lack of space is the account's state, not a fault of the files; a
    // file read in part is imported.
    const bool critical = key != QLatin1String("import_lumra_space_full") &&
                          key != QLatin1String("import_read_partly") && key != QLatin1String("import_lines_split");
    wm_Alerts::show_result_text(window(), text, critical)->setObjectName(key);
}
