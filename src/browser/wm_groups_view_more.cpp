// The groups tree's commands beyond renaming, sorting and the trash: new
// groups, locks, statistics, exports and external folders. Most hand over to
// the library pane's owner, which opens the dialogs.
#include "browser/wm_groups_view.h"

#include "browser/wm_file_promise_provider.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_groups_tree_model.h"
#include "export/wm_lumra_file.h"
#include "library/wm_external_folder.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "browser/wm_browser_sync.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QUrl>

// ---------------------------------------------------------------- new groups

void wm_GroupsView::create_group(const QString &parent_guid)
{
    if (m_new_group_running)
        return;
    m_new_group_running = true;
    QPointer<wm_GroupsView> self(this);
    auto created = std::make_shared<QString>();
    // The block runs once the rebuilt tree (with the new row) is published.
    *created = wm_Groups::shared_groups()->new_group(
        wm_localized(QStringLiteral("default_group_name")), parent_guid, QStringLiteral("icon-01"), [self, created] {
            wm_BrowserSyncRequests::current().groups_and_sheets();
            if (!self)
                return;
            self->m_new_group_running = false;
            if (const wm_GroupPtr g = wm_Groups::shared_groups()->get_group_by_guid(*created))
                self->edit_group(g);
        });
}

void wm_GroupsView::new_group()
{
    // The menu command: a sibling of the first group it applies to, at the
    // top level without one.
    const wm_GroupList g = get_will_apply_groups(false);
    QString parent;
    if (!g.isEmpty() && wm_Groups::shared_groups()->get_group_by_guid(g.first()->parent_guid()) &&
        !wm_Groups::shared_groups()->is_trash_group(g.first()->guid()))
        parent = g.first()->parent_guid();
    create_group(parent);
}

void wm_GroupsView::new_group_from_context_menu()
{
    create_group(QString());
}

void wm_GroupsView::new_sibliiing_group_from_context_menu()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        create_group(g.first()->parent_guid());
}

void wm_GroupsView::new_subgroup_from_context_menu()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        create_group(g.first()->guid());
}

// ---------------------------------------------------------------- locks

void wm_GroupsView::lock_group()
{
    if (auto *d = m_delegate.get())
        d->groups_view_set_lock_password();
}

void wm_GroupsView::lock_group_from_context_menu()
{
    lock_group();
}

void wm_GroupsView::unlock()
{
    QStringList ids;
    for (const wm_GroupPtr &g : selected_groups()) {
        if (wm_Groups::shared_groups()->group_real_locked(g->guid()))
            ids.append(g->guid());
    }
    if (auto *d = m_delegate.get(); d && !ids.isEmpty())
        d->groups_view_unlock_groups(ids);
}

void wm_GroupsView::unlock_group_from_context_menu()
{
    QStringList ids;
    for (const wm_GroupPtr &g : get_will_apply_groups(true)) {
        if (wm_Groups::shared_groups()->group_real_locked(g->guid()))
            ids.append(g->guid());
    }
    if (auto *d = m_delegate.get(); d && !ids.isEmpty())
        d->groups_view_unlock_groups(ids);
}

void wm_GroupsView::remove_lock_from_context_menu() {}

void wm_GroupsView::nc_lock_password_changed() {}

// ---------------------------------------------------------------- statistics and exports

void wm_GroupsView::group_overview() {}

void wm_GroupsView::group_overview_from_context_menu() {}

void wm_GroupsView::export_groups_to_format(const QString &format)
{
    const wm_GroupList groups = selected_groups();
    if (auto *d = m_delegate.get(); d && !groups.isEmpty())
        d->groups_view_export_groups(groups, wm_Options::shared_options()->export_group_scope() == 1,
                                     wm_Options::shared_options()->export_group_target(), format);
}

void wm_GroupsView::export_groups_to_image(const wm_GroupList &groups, const QString &)
{
    if (auto *d = m_delegate.get(); d && !groups.isEmpty())
        d->groups_view_export_groups_to_image(groups);
}

#define WM_GROUP_EXPORT(name, fmt)                                                                                 \
    void wm_GroupsView::name()                                                                                     \
    {                                                                                                              \
        const wm_GroupList groups = get_will_apply_groups(true);                                                   \
        if (auto *d = m_delegate.get(); d && !groups.isEmpty())                                                    \
            d->groups_view_export_groups(groups, wm_Options::shared_options()->export_group_scope() == 1,          \
                                         wm_Options::shared_options()->export_group_target(), QStringLiteral(fmt)); \
    }
WM_GROUP_EXPORT(group_export_pdf_from_context_menu, "pdf")
WM_GROUP_EXPORT(group_export_docx_from_context_menu, "docx")
WM_GROUP_EXPORT(group_export_md_from_context_menu, "md")
WM_GROUP_EXPORT(group_export_txt_from_context_menu, "txt")
WM_GROUP_EXPORT(group_export_lumra_from_context_menu, "lumra")
#undef WM_GROUP_EXPORT

void wm_GroupsView::group_export_img_from_context_menu()
{
    export_groups_to_image(get_will_apply_groups(true), QStringLiteral("jpeg"));
}

// ---------------------------------------------------------------- external folders

void wm_GroupsView::add_external_folder()
{
    close_sheet_detail_panel();
    if (wm_Groups::shared_groups()->has_external_groups())
        do_add_external_folder();
    else if (auto *d = m_delegate.get())
        d->groups_view_show_external_folder_warn();
}

void wm_GroupsView::do_add_external_folder()
{
    auto *dialog = new QFileDialog(window());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [](const QString &path) { wm_Groups::shared_groups()->add_external_folder(path); });
    dialog->open();
}

void wm_GroupsView::del_external_group()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() != 1)
        return;
    if (const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(g.first()); folder && folder->root())
        wm_Groups::shared_groups()->delete_external_folder(folder->key());
}

void wm_GroupsView::show_in_finder()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() != 1)
        return;
    if (const auto folder = std::dynamic_pointer_cast<wm_ExternalFolder>(g.first()))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder->key()));
}

// ---------------------------------------------------------------- dragged groups for other programs

void wm_GroupsView::install_promise_writer()
{
    wm_FilePromiseProvider::set_writer(
        [](const wm_FilePromiseProvider::Item &item, const QString &dir, QString *error) -> QString {
            if (item.type == QStringLiteral("group"))
                return write_promised_folder(item.guid, dir, error);
            // The archive's name is chosen by the writer: it is the one new file.
            const QDir d(dir);
            const QStringList before = d.entryList(QDir::Files);
            if (wm_LumraFile::export_sheets({item.guid}, dir)) {
                for (const QString &name : d.entryList(QDir::Files)) {
                    if (!before.contains(name))
                        return d.filePath(name);
                }
            }
            if (error) {
                const wm_SheetPtr s = wm_Sheets::shared_sheets()->sheet_by_guid(item.guid);
                *error = s ? wm_Sheet::get_title_of_sheet_content(s->content()) : item.guid;
            }
            return QString();
        });
    wm_FilePromiseProvider::set_failure_reporter([](const QStringList &failures) {
        // Reported once the drag is over, not from inside it.
        wm_Dispatch::main_async([failures] {
            QString text = wm_localized(QStringLiteral("export_sheets_failed"));
            for (const QString &f : failures)
                text += f.startsWith(QLatin1Char('\n')) ? f : QStringLiteral("\n[%1]").arg(f);
            auto *box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
            box->button(QMessageBox::Ok)->setText(wm_localized(QStringLiteral("ok")));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    });
}
