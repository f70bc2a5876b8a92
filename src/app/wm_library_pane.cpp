/*
 * Passes calls in two directions between the main view and the library view. Commands and
 * questions for the pane go through a guarded pointer, so once the widget is gone commands do
 * nothing and questions answer false. Requests from the pane go straight to the host with no such
 * check, so the host must be alive whenever the pane can still make one. The adapter adds almost
 * no logic: it renames a few calls, turns a group into its guid and wraps one result in a
 * QVariant.
 */
#include "app/wm_library_pane.h"

#include "app/wm_main_view.h"

// The pane is created without a Qt parent. Until someone gives it one, the destructor below is
// what deletes it; afterwards the parent may delete it first.
wm_LibraryPaneAdapter::wm_LibraryPaneAdapter(wm_MainView *host) : m_host(host), m_view(new wm_LibraryView)
{
    // Set after the pane is built, so nothing the pane does in its own constructor can reach this
    // adapter.
    m_view->set_action_delegate(this);
}

// If a Qt parent has already deleted the widget, m_view is null and the block is skipped, which
// avoids a second delete.
wm_LibraryPaneAdapter::~wm_LibraryPaneAdapter()
{
    // The pane goes with its adapter, so it never calls a gone delegate.
    if (m_view) {
        // Cleared before the delete, so that nothing the widget does while it is torn down goes
        // through this adapter to the host.
        m_view->set_action_delegate(nullptr);
        // The delete is immediate, not deferred to the event loop, so the adapter must not be
        // destroyed from inside a call the pane is making.
        delete m_view.data();
    }
}

// ---- the main view's calls ----

#define WM_TO_PANE(name)                                                                                       \
    void wm_LibraryPaneAdapter::name()                                                                           \
    {                                                                                                            \
        if (m_view)                                                                                              \
            m_view->name();                                                                                      \
    }
// The macro fits commands that take no argument, return nothing and have the same name on both
// sides. Another one needs a line here, a declaration in the header and a method of that name in
// wm_LibraryView. Calls that differ in any of these are written out below.
WM_TO_PANE(new_sheet)
WM_TO_PANE(new_group)
WM_TO_PANE(new_external_folder)
WM_TO_PANE(do_new_external_folder)
WM_TO_PANE(show_search)
WM_TO_PANE(prev_sheet)
WM_TO_PANE(next_sheet)
WM_TO_PANE(del_sheet)
WM_TO_PANE(export_to_image)
WM_TO_PANE(export_to_pdf)
WM_TO_PANE(export_to_docx)
WM_TO_PANE(export_to_md)
WM_TO_PANE(export_to_txt)
WM_TO_PANE(export_to_lumra)
WM_TO_PANE(share)
WM_TO_PANE(statistics)
WM_TO_PANE(history)
WM_TO_PANE(format)
WM_TO_PANE(open_sheet_in_window)
WM_TO_PANE(duplicate_sheet)
WM_TO_PANE(lock_group)
WM_TO_PANE(fav_sheet)
WM_TO_PANE(unfav_sheet)
WM_TO_PANE(merge_sheets)
WM_TO_PANE(sheet_info)
WM_TO_PANE(pin_sheet)
WM_TO_PANE(unpin_sheet)
WM_TO_PANE(group_overview)
WM_TO_PANE(place_controls)
WM_TO_PANE(theme_changed)
WM_TO_PANE(begin_slide)
WM_TO_PANE(lost_focus)
WM_TO_PANE(app_got_focus)
WM_TO_PANE(app_lost_focus)
WM_TO_PANE(window_active)
WM_TO_PANE(close_popovers)
WM_TO_PANE(close_detail_panel)
#undef WM_TO_PANE

void wm_LibraryPaneAdapter::end_slide_shown(bool shown)
{
    // Written by hand because the pane's method has another name, end_slide, and takes an
    // argument.
    if (m_view)
        m_view->end_slide(shown);
}

bool wm_LibraryPaneAdapter::focusing() const
{
    return m_view && m_view->focusing();
}

bool wm_LibraryPaneAdapter::sheet_list_is_empty() const
{
    // False also stands for a missing pane, so it does not prove that the list holds a sheet.
    return m_view && m_view->sheet_list_is_empty();
}

void wm_LibraryPaneAdapter::freeze(bool freeze)
{
    if (m_view)
        m_view->freeze(freeze);
}

void wm_LibraryPaneAdapter::export_groups_to_format(const QString &format)
{
    // The format string is handed on unchecked to the pane's group_export.
    if (m_view)
        m_view->group_export(format);
}

// ---- the pane's requests ----

void wm_LibraryPaneAdapter::library_view_export_sheets(const QStringList &guids, const QString &format)
{
    m_host->library_view_export_sheets(guids, format);
}

void wm_LibraryPaneAdapter::library_view_export_image(const QStringList &guids)
{
    m_host->library_view_export_image(guids);
}

void wm_LibraryPaneAdapter::library_view_share_sheets(const QStringList &guids)
{
    m_host->library_view_share_sheets(guids);
}

void wm_LibraryPaneAdapter::library_view_statistics_sheets(const QStringList &guids)
{
    m_host->library_view_statistics_sheets(guids);
}

void wm_LibraryPaneAdapter::library_view_history_sheet(const QString &guid)
{
    m_host->library_view_history_sheet(guid);
}

void wm_LibraryPaneAdapter::library_view_show_hide_library()
{
    m_host->library_view_show_hide_library();
}

void wm_LibraryPaneAdapter::library_view_show_hide_library(bool show)
{
    // The argument must be passed on: without it the line would still compile, but make the
    // request of the overload above.
    m_host->library_view_show_hide_library(show);
}

void wm_LibraryPaneAdapter::library_view_grayed()
{
    m_host->library_view_grayed();
}

void wm_LibraryPaneAdapter::library_view_whited()
{
    m_host->library_view_whited();
}

void wm_LibraryPaneAdapter::library_view_should_focus_editor()
{
    m_host->library_view_should_focus_editor();
}

void wm_LibraryPaneAdapter::library_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at)
{
    // The host takes a guid, not a group. A null group is tested first, because it cannot be asked
    // for its guid, and becomes a null QString.
    m_host->library_view_import_sheets(urls, group ? group->guid() : QString(), at);
}

void wm_LibraryPaneAdapter::library_view_set_lock_password()
{
    m_host->library_view_set_lock_password();
}

void wm_LibraryPaneAdapter::library_view_unlock_groups(const QStringList &guids)
{
    m_host->library_view_unlock_groups(guids);
}

void wm_LibraryPaneAdapter::library_view_show_external_folder_warn()
{
    m_host->library_view_show_external_folder_warn();
}

void wm_LibraryPaneAdapter::library_view_show_muse_view(bool show)
{
    m_host->library_view_show_muse_view(show);
}

void wm_LibraryPaneAdapter::library_view_heading_navigation(qint64 location)
{
    m_host->library_view_heading_navigation(location);
}

QVariant wm_LibraryPaneAdapter::library_view_get_headings_navigation(const QString &guid)
{
    // The delegate interface returns a QVariant, so the host's result is wrapped whatever its
    // type. The receiver must ask for that same type: value() with an unrelated one gives a
    // default-constructed value.
    return QVariant::fromValue(m_host->library_view_get_headings_navigation(guid));
}

void wm_LibraryPaneAdapter::library_view_format_sheet(const QString &guid)
{
    m_host->library_view_format_sheet(guid);
}

void wm_LibraryPaneAdapter::library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                                       const QString &output_directory, const QString &export_format)
{
    // Here the groups travel as objects, unlike in the import request, which sends a guid.
    m_host->library_view_export_groups(groups, include_sub_groups, output_directory, export_format);
}

void wm_LibraryPaneAdapter::library_view_export_groups_to_image(const wm_GroupList &groups)
{
    m_host->library_view_export_groups_to_image(groups);
}

void wm_LibraryPaneAdapter::library_view_open_sheets(const QStringList &guids)
{
    m_host->library_view_open_sheets(guids);
}
