/*
 * Declares one object that implements two interfaces, so the main view can drive the library pane
 * through wm_LibraryPane while the pane reports back through wm_LibraryViewDelegate. The two
 * halves share nothing but the pair of pointers at the end, one for each direction. The
 * constructor builds the widget and registers the adapter as its delegate, so no separate
 * connecting step is needed.
 */
#pragma once

#include "browser/wm_library_view.h"
#include "services/wm_main_view_panes.h"

#include <QPointer>

// A forward declaration is enough for the pointer held here; the source file includes the full
// class, which it needs for the calls.
class wm_MainView;

// The library pane (wm_LibraryView) in the main view: the main view's calls
// go to the pane, the pane's requests come back as the main view's
// library_view_… relays. Owns the pane's widget.
class wm_LibraryPaneAdapter : public wm_LibraryPane, public wm_LibraryViewDelegate
{
public:
    // The host must not be null, since the requests use it without a check.
    explicit wm_LibraryPaneAdapter(wm_MainView *host);
    ~wm_LibraryPaneAdapter() override;

    // Gives the concrete type to callers that need more than the wm_LibraryPane interface.
    // Ownership stays here, and the result is null once the widget has been deleted elsewhere.
    wm_LibraryView *view() const { return m_view; }

    // ---- wm_LibraryPane ----
    QWidget *widget() override { return m_view; }
    void place_controls() override;
    void theme_changed() override;
    void begin_slide() override;
    // Takes the slide's outcome as an argument, which is why it is not among the macro-generated
    // commands.
    void end_slide_shown(bool shown) override;
    bool focusing() const override;
    void lost_focus() override;
    void app_got_focus() override;
    void app_lost_focus() override;
    void window_active() override;
    void close_popovers() override;
    void close_detail_panel() override;
    bool sheet_list_is_empty() const override;
    void freeze(bool freeze) override;
    void new_sheet() override;
    void new_group() override;
    void new_external_folder() override;
    void do_new_external_folder() override;
    void show_search() override;
    void prev_sheet() override;
    void next_sheet() override;
    void del_sheet() override;
    void export_to_image() override;
    void export_to_pdf() override;
    void export_to_docx() override;
    void export_to_md() override;
    void export_to_txt() override;
    void export_to_lumra() override;
    void share() override;
    void statistics() override;
    void history() override;
    void format() override;
    void open_sheet_in_window() override;
    void duplicate_sheet() override;
    void lock_group() override;
    void fav_sheet() override;
    void unfav_sheet() override;
    void merge_sheets() override;
    void sheet_info() override;
    void pin_sheet() override;
    void unpin_sheet() override;
    void group_overview() override;
    // Reaches the pane under the name group_export.
    void export_groups_to_format(const QString &format) override;

    // ---- wm_LibraryViewDelegate ----
    void library_view_export_sheets(const QStringList &guids, const QString &format) override;
    void library_view_export_image(const QStringList &guids) override;
    void library_view_share_sheets(const QStringList &guids) override;
    void library_view_statistics_sheets(const QStringList &guids) override;
    void library_view_history_sheet(const QString &guid) override;
    void library_view_show_hide_library() override;
    // Overloads the request above; both must be kept, as each goes to its own form of the host's
    // call.
    void library_view_show_hide_library(bool show) override;
    void library_view_grayed() override;
    void library_view_whited() override;
    void library_view_should_focus_editor() override;
    // The group may be null; the host then gets a null guid.
    void library_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) override;
    void library_view_set_lock_password() override;
    void library_view_unlock_groups(const QStringList &guids) override;
    void library_view_show_external_folder_warn() override;
    void library_view_show_muse_view(bool show) override;
    void library_view_heading_navigation(qint64 location) override;
    QVariant library_view_get_headings_navigation(const QString &guid) override;
    void library_view_format_sheet(const QString &guid) override;
    void library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                    const QString &output_directory, const QString &export_format) override;
    void library_view_export_groups_to_image(const wm_GroupList &groups) override;
    void library_view_open_sheets(const QStringList &guids) override;

private:
    // Not owned and not guarded: it does not turn null when the main view is destroyed.
    wm_MainView *m_host;
    // Turns null by itself when a Qt parent deletes the widget. A plain pointer would dangle, and
    // both the checks before each call and the destructor's delete depend on this.
    QPointer<wm_LibraryView> m_view;
};
