// Exporting groups: the image export goes to the owner; every other format
// asks for a folder in the export panel, with the scope row (the groups
// alone or with their sub-groups) when a group has sub-groups and the merge
// row (one file per group) unless the archive format is chosen, and then
// hands the folder-tree export to the owner.
#include "browser/wm_groups_view.h"

#include "browser/wm_group_export_accessory.h"
#include "browser/wm_group_export_panel.h"
#include "library/wm_groups.h"
#include "platform/wm_localized.h"
#include "store/wm_options.h"
#include "ui/controls/wm_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

// The variant for callers outside the context menu, so the targets are not taken from a clicked
// row.
void wm_GroupsView::export_groups_to_format(const QString &format)
{
    export_groups_to_format(format, false);
}

// Locked groups are dropped first; if none remain, no panel opens.
void wm_GroupsView::export_groups_to_format(const QString &format, bool from_context_menu)
{
    const wm_GroupList groups = wm_Groups::shared_groups()->remove_locked_groups(get_will_apply_groups(from_context_menu));
    if (!groups.isEmpty())
        export_groups(groups, format);
}

void wm_GroupsView::export_groups_to_image(const wm_GroupList &groups, const QString &format)
{
    export_groups(groups, format);
}

// These strings are compared literally in export_groups: "jpeg" goes to the image export and
// "lumra" counts as the archive format. The others are passed to the owner as they are.
void wm_GroupsView::group_export_img_from_context_menu() { export_groups_to_format(QStringLiteral("jpeg"), true); }
void wm_GroupsView::group_export_pdf_from_context_menu() { export_groups_to_format(QStringLiteral("pdf"), true); }
void wm_GroupsView::group_export_docx_from_context_menu() { export_groups_to_format(QStringLiteral("docx"), true); }
void wm_GroupsView::group_export_md_from_context_menu() { export_groups_to_format(QStringLiteral("md"), true); }
void wm_GroupsView::group_export_txt_from_context_menu() { export_groups_to_format(QStringLiteral("txt"), true); }
void wm_GroupsView::group_export_lumra_from_context_menu() { export_groups_to_format(QStringLiteral("lumra"), true); }

// Returns before anything is written for the panel formats: the export runs later, when the panel
// reports a folder. The callback therefore keeps its own copy of the groups and the format.
void wm_GroupsView::export_groups(const wm_GroupList &groups, const QString &format)
{
    if (format == QStringLiteral("jpeg")) {
        if (auto *d = m_delegate.get())
            d->groups_view_export_groups_to_image(groups);
        return;
    }
    // One group with sub-groups is enough to offer the scope row for the whole export.
    const bool has_children =
        std::any_of(groups.begin(), groups.end(), [](const wm_GroupPtr &g) { return !g->children().isEmpty(); });
    const bool archive = format == QStringLiteral("lumra");
    const bool show_merge = !archive;

    auto *options = wm_Options::shared_options();
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString last = options->export_group_target();
    // The folder of the last export may have been removed since, so it is used only if it still
    // exists as a folder; otherwise the documents folder stands.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        start = last;

    if (m_export_panel)
        m_export_panel->close();
    auto *panel = new wm_GroupExportPanel(window());
    m_export_panel = panel;
    panel->set_directory(start);
    // Controls of an earlier panel are not this panel's.
    m_accessory_view = nullptr;
    // The export callback reads the scope box through this member, so a leftover one would decide
    // the scope for a panel that has no such row.
    m_scope_popup = nullptr;
    m_scope_label = nullptr;
    m_export_group_to_single_btn = nullptr;
    // Only an archive export of groups without sub-groups gets no extra rows.
    if (show_merge || has_children) {
        create_accessory_view(has_children, show_merge);
        panel->set_accessory_view(m_accessory_view);
    }
    QPointer<wm_GroupsView> self(this);
    connect(panel, &wm_GroupExportPanel::export_to, this, [self, groups, format, has_children](const QString &dir) {
        if (!self || dir.isEmpty() || groups.isEmpty())
            return;
        // Read at export time to get the final choice. Index 1 means with sub-groups. Without the
        // row, sub-groups are left out, yet a stored scope of 1 stays 1 for the next panel.
        QComboBox *scope = self->m_scope_popup;
        const bool include_sub = has_children && scope && scope->currentIndex() == 1;
        // A panel without the scope row keeps the scope stored before.
        const qint64 stored_scope = scope ? scope->currentIndex() : wm_Options::shared_options()->export_group_scope();
        self->update_export_group_scope(stored_scope, dir);
        // The merge choice is not an argument here; it is already in the options, written by
        // update_export_group_to_single.
        if (auto *d = self->m_delegate.get())
            d->groups_view_export_groups(groups, include_sub, dir, format);
    });
    panel->open();
}

void wm_GroupsView::create_accessory_view(bool show_scope, bool show_merge)
{
    if (!show_scope && !show_merge)
        return;
    auto *view = new wm_GroupExportAccessory(show_scope, show_merge);
    m_accessory_view = view;
    m_scope_label = view->scope_label();
    m_scope_popup = view->scope_popup();
    m_export_group_to_single_btn = view->export_group_to_single_btn();
    // The check box can be absent, as when the merge row is not shown.
    if (QCheckBox *check = view->export_group_to_single_btn())
        connect(check, &QCheckBox::toggled, this, [this] { update_export_group_to_single(); });
}

// The flags are ignored because the view received its rows when it was created.
void wm_GroupsView::layout_accessory_view(bool, bool)
{
    if (auto *view = qobject_cast<wm_GroupExportAccessory *>(m_accessory_view.data()))
        view->layout_accessory_view();
}

// Runs on each toggle, so the choice is kept even if the panel is then cancelled. Scope and folder
// are stored only when an export goes ahead.
void wm_GroupsView::update_export_group_to_single()
{
    if (m_export_group_to_single_btn)
        wm_Options::shared_options()->set_export_multiple_to_single(m_export_group_to_single_btn->isChecked());
}

void wm_GroupsView::update_export_group_scope(qint64 scope, const QString &target_dir)
{
    auto *options = wm_Options::shared_options();
    options->set_export_group_scope(scope);
    options->set_export_group_target(target_dir);
}
