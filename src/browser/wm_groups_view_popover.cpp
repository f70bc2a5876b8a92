// The group-name popover: renaming a group (or an external folder on disk)
// and choosing its icon.
#include "browser/wm_groups_view.h"

#include "browser/wm_group_icons_view.h"
#include "browser/wm_groups_outline.h"
#include "browser/wm_new_group_input_view.h"
#include "library/wm_folder_ids.h"
#include "library/wm_groups.h"
#include "platform/wm_app_state.h"
#include "platform/wm_dispatch.h"
#include "store/wm_db_external_folders.h"
#include "store/wm_file_path_utils.h"
#include "sync/wm_api_scheduler.h"
#include "ui/themes/wm_colors.h"

#include <QDir>

// Renaming takes exactly one group: with none or several chosen under the menu, nothing opens.
void wm_GroupsView::edit_group_from_context_menu()
{
    const wm_GroupList g = get_will_apply_groups(true);
    if (g.size() == 1)
        edit_group(g.first());
}

void wm_GroupsView::edit_group()
{
    // With the app not active this does nothing, so no popover opens over another program's
    // window; the context menu path has no such check.
    if (!wm_AppState::is_active())
        return;
    const wm_GroupList g = get_will_apply_groups(false);
    if (g.size() == 1)
        edit_group(g.first());
}

void wm_GroupsView::close_popover(QPointer<wm_Popover> &popover)
{
    // The field is cleared first: the close reports back through the delegate.
    if (wm_Popover *p = popover) {
        // Once the field is null, popover_should_close no longer recognises this popover and lets
        // it go without storing its text.
        popover = nullptr;
        p->close();
    }
}

void wm_GroupsView::store_title(const wm_GroupPtr &group, const QString &text)
{
    // The title is set at once, while the row refresh and the sync request wait for a later turn
    // of the main loop. By then the view may be gone, hence the guarded pointer.
    wm_Groups::set_group_title(group, text);
    // After the popover has closed: the rows again, then the server.
    QPointer<wm_GroupsView> self(this);
    wm_Dispatch::main_async([self] {
        if (!self)
            return;
        self->refresh_groups(false);
        wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
    });
}

void wm_GroupsView::edit_group(const wm_GroupPtr &group)
{
    // One name popover at a time: an open one is closed before the group is looked at, even when
    // the new request is then refused.
    close_popover(m_new_group_popover);
    if (!group)
        return;
    const QString &id = group->guid();
    // These built-in folders and the trash keep their names, so no popover opens for them.
    if (id == wm_FolderIds::inbox || id == wm_FolderIds::guide || id == wm_FolderIds::search ||
        id == wm_FolderIds::all || id == wm_FolderIds::fav || wm_Groups::shared_groups()->is_trash_group(id))
        return;
    QRect r = get_group_text_rect(group);
    // A deeply indented or scrolled row can begin right of the visible outline. Its anchor is then
    // pulled to 20 pixels inside the edge: with a 200 pixel viewport and a text starting at 260,
    // the popover points at 180.
    const int outline_width = m_groups_outline->viewport()->width();
    if (r.x() > outline_width)
        r.moveLeft(outline_width - 20);

    auto *input = new wm_NewGroupInputView;
    auto *popover = new wm_Popover(window());
    popover->setObjectName(QStringLiteral("new_group_popover"));
    popover->set_content_view(input);
    popover->set_content_size(QSize(250, 38));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    wm_Colors::shared_color()->set_appearance_for_popover(popover);
    // In a light theme the whole popover is a little translucent.
    if (!wm_Colors::shared_color()->is_dark_theme())
        popover->setWindowOpacity(0.8);
    popover->set_action_delegate(this);
    // Set before the popover is shown, because the delegate callbacks compare against this field
    // to tell which popover is speaking.
    m_new_group_popover = popover;
    input->set_group(group);
    input->set_action_delegate(this);
    popover->show_relative_to(r, m_groups_outline->viewport());
    input->focus_editor();
}

// Renames the directory on disk first and touches the tree and the database only when that worked.
// True means the folder now lives under its new key; false means nothing was changed.
bool wm_GroupsView::rename_external_folder(const wm_GroupPtr &folder, const QString &text)
{
    const auto ext = std::dynamic_pointer_cast<wm_ExternalFolder>(folder);
    if (!ext)
        return false;
    // A name that cleans down to nothing, "." or ".." would leave the parent
    // folder: such a rename changes nothing.
    const QString name = wm_FilePathUtils::get_valid_filename(text, QString()).trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name == folder->title())
        return false;
    const QString key = ext->key();
    const QString target = wm_FilePathUtils::add_path_char(wm_FilePathUtils::get_unique_directory(
        wm_FilePathUtils::add_path_char(wm_FilePathUtils::get_parent_path(key) + name)));
    // The stored keys may end in a slash, the rename gets paths without one: "/docs/Old/" becomes
    // "/docs/Old". The size check keeps a bare "/" from being cut to nothing.
    QString from = key;
    QString to = target;
    while (from.endsWith(QLatin1Char('/')) && from.size() > 1)
        from.chop(1);
    while (to.endsWith(QLatin1Char('/')) && to.size() > 1)
        to.chop(1);
    if (!QDir().rename(from, to))
        return false;
    auto *tree = wm_Groups::shared_groups();
    tree->deselect_all_groups();
    // The tree answers the key it now uses for the folder, and the database row is marked selected
    // under that key. The update must therefore come before the selection.
    const QString new_key = tree->update_external_folder(key, target);
    wm_DBExternalFolders::shared_db()->update_external_folder_selected(new_key, true);
    tree->reload_groups([] {});
    return true;
}

void wm_GroupsView::new_group_input_view_close_with_text(wm_NewGroupInputView *view, const QString &text)
{
    const wm_GroupPtr group = view->group();
    if (group) {
        if (wm_FolderIds::is_external(group->guid())) {
            rename_external_folder(group, text);
        } else {
            store_title(group, text);
        }
    }
    // Stored already: the close that follows must not store again.
    if (m_new_group_popover)
        m_new_group_popover->set_action_delegate(nullptr);
    // With the delegate taken away popover_did_close is not called for this popover, so it is this
    // call that clears the field.
    close_popover(m_new_group_popover);
}

// Never refuses a close; it is the place where a typed name is stored when the popover is
// dismissed without Return. A cancelled popover stores nothing.
bool wm_GroupsView::popover_should_close(wm_Popover *popover)
{
    if (popover != m_new_group_popover || popover->cancelled())
        return true;
    auto *input = qobject_cast<wm_NewGroupInputView *>(popover->content_view());
    if (!input || !input->group())
        return true;
    const wm_GroupPtr group = input->group();
    // External folders ignore titles: only Return renames one on disk.
    if (!wm_FolderIds::is_external(group->guid()))
        store_title(group, input->get_text());
    return true;
}

void wm_GroupsView::popover_did_close(wm_Popover *popover)
{
    // Each field is cleared only for its own popover, so an old one that closes late cannot wipe
    // the pointer to its successor.
    if (popover == m_new_group_popover)
        m_new_group_popover = nullptr;
    if (popover == m_group_icon_popover)
        m_group_icon_popover = nullptr;
}

void wm_GroupsView::new_group_input_view_icon_btn_clicked(wm_NewGroupInputView *, QWidget *button)
{
    close_popover(m_group_icon_popover);
    auto *icons = new wm_GroupIconsView;
    icons->set_action_delegate(this);
    auto *popover = new wm_Popover(window());
    popover->setObjectName(QStringLiteral("group_icon_popover"));
    popover->set_content_view(icons);
    popover->set_content_size(QSize(255, 432));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    wm_Colors::shared_color()->set_appearance_for_popover(popover);
    popover->set_action_delegate(this);
    m_group_icon_popover = popover;
    popover->show_relative_to(button->rect(), button);
}

void wm_GroupsView::group_icons_view_icon_name(wm_GroupIconsView *, const QString &icon_name)
{
    if (m_new_group_popover) {
        if (auto *input = qobject_cast<wm_NewGroupInputView *>(m_new_group_popover->content_view())) {
            input->set_icon_name(icon_name);
            // For an existing group the icon is stored as soon as it is picked, not when the name
            // popover closes. The name popover stays open; only the icon popover is closed below.
            if (input->group())
                wm_Groups::set_group_icon(input->group(), icon_name);
            refresh_groups(false);
        }
    }
    close_popover(m_group_icon_popover);
}
