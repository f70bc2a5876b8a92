#pragma once

#include "browser/wm_group_export_panel.h"
#include "browser/wm_search_view.h"
#include "library/wm_group.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_outline_view.h"
#include "ui/controls/wm_popover.h"
#include "ui/controls/wm_scroll_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

// Posted after every layout of the groups tree; user info "width" (double).
inline const QString WM_GROUPVIEW_RESIZED = QStringLiteral("WM_GROUPVIEW_RESIZED");

class QAction;
class QMessageBox;
class QMenu;
class QMimeData;
class wm_Box;
class wm_Button;
class wm_DelayedPerform;
class wm_GroupIconsView;
class wm_GroupsOutline;
class wm_GroupsTreeModel;
class wm_GroupView;
class wm_ItemScrollView;
class wm_Label;
class wm_NewGroupInputView;

// What the groups tree reports to its owner (the library pane). Every call
// has a do-nothing default.
class wm_GroupsViewDelegate
{
public:
    virtual ~wm_GroupsViewDelegate() = default;
    // The guids (or virtual ids) of the selected rows in row order.
    virtual void groups_view_selected_groups(const QStringList &ids, bool needs_animation) {}
    virtual void groups_view_clicked_new_sheet() {}
    virtual void groups_view_close_sheet_detail_panel() {}
    virtual void groups_view_show_hide_library(bool show) {}
    // Files dropped on a group, to import into it.
    virtual void groups_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) {}
    virtual void groups_view_set_lock_password() {}
    virtual void groups_view_unlock_groups(const QStringList &guids) {}
    virtual void groups_view_show_external_folder_warn() {}
    virtual void groups_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                           const QString &output_directory, const QString &export_format)
    {
    }
    virtual void groups_view_export_groups_to_image(const wm_GroupList &groups) {}
};

// What the row views report (the outline's clicks on group rows).
class wm_GroupTableRowViewDelegate
{
public:
    virtual ~wm_GroupTableRowViewDelegate() = default;
    virtual void group_table_row_view_click_single_selection_group(const wm_GroupPtr &group) {}
    virtual void group_table_row_view_double_click_single_selection_group(const wm_GroupPtr &group) {}
    virtual void group_table_row_view_click_normal_group(const wm_GroupPtr &group) {}
    virtual void group_table_row_view_double_click_normal_group(const wm_GroupPtr &group) {}
};

class wm_NewGroupInputViewDelegate
{
public:
    virtual ~wm_NewGroupInputViewDelegate() = default;
    virtual void new_group_input_view_icon_btn_clicked(wm_NewGroupInputView *view, QWidget *button) {}
    virtual void new_group_input_view_close_with_text(wm_NewGroupInputView *view, const QString &text) {}
};

class wm_GroupIconsViewDelegate
{
public:
    virtual ~wm_GroupIconsViewDelegate() = default;
    virtual void group_icons_view_icon_name(wm_GroupIconsView *view, const QString &icon_name) {}
};

// The groups tree, the left column of the library pane: a new-sheet button,
// a separator and the self-scrolling outline of the library model's folder
// tree (virtual entries, fixed groups, the user's groups, separators,
// external folders), with the sync mark beside the second row. Selecting
// rows asks the pane to show their sheets; expanding, collapsing and
// selecting write the folders' flags through the model. It hosts the
// context menu and its commands, the name popover, drag and drop and the
// search box over the "search" row.
//
// Rows are painted by wm_GroupView over wm_GroupsTreeModel; the tree holds
// the published folder objects, so nothing dangles when the library model
// publishes a new tree, and reloads from the model's refresh notifications.
class wm_GroupsView : public wm_BaseView,
                      public wm_OutlineViewDelegate,
                      public wm_SearchViewDelegate,
                      public wm_ScrollViewDelegate,
                      public wm_PopoverDelegate,
                      public wm_GroupTableRowViewDelegate,
                      public wm_NewGroupInputViewDelegate,
                      public wm_GroupIconsViewDelegate
{
    Q_OBJECT
public:
    explicit wm_GroupsView(QWidget *parent = nullptr);
    ~wm_GroupsView() override;

    // ---- parts ----
    wm_GroupsOutline *outline() const { return m_groups_outline; }
    wm_GroupsTreeModel *model() const { return m_model; }
    wm_GroupView *row_delegate() const { return m_row_delegate; }
    wm_SearchView *search_view() const { return m_search_view; }
    wm_Button *btn_new() const { return m_btn_new; }
    wm_ItemScrollView *scrollview() const { return m_scrollview; }
    QMenu *context_menu() const { return m_context_menu; }
    QMenu *sort_menu() const { return m_sort_menu; }
    QLabel *cloud_view() const { return m_cloud_view; }
    wm_Popover *new_group_popover() const { return m_new_group_popover; }
    wm_Popover *group_icon_popover() const { return m_group_icon_popover; }
    // The context-menu action whose objectName is key (null when none).
    QAction *menu_action(const QString &key) const;

    // ---- construction and layout ----
    void place_controls();
    void theme_changed();
    void close_popovers();

    // ---- rows ----
    // Reloads the tree and re-applies expansion, selection and scroll position.
    void refresh_groups(bool external_only);
    // Hands the selection to the owner.
    void refresh_sheet_list(bool needs_animation);
    void make_selected_groups_visible();
    void show_search();
    // The groups a command applies to: the clicked row alone when it lies
    // outside the selection, else the selected rows.
    wm_GroupList get_will_apply_groups(bool from_context_menu) const;
    // The rectangle of a group's title in outline coordinates (null when no row has its guid).
    QRect get_group_text_rect(const wm_GroupPtr &group) const;
    // The guids of the selected rows in row order.
    QStringList selected_guids() const;
    // Every really locked group, sorted.
    static QStringList locked_groups();
    wm_GroupList selected_groups() const;
    // Selects exactly the rows of these guids (those shown).
    void select_guids(const QStringList &guids);
    // The visible row number of a guid's first row, -1 when not shown.
    int row_of_guid(const QString &guid) const;
    // Marks a row as the context menu's target (-1 clears); the selection stays.
    void set_clicked_row(int row);
    int clicked_row() const { return m_clicked_row; }

    // ---- outline callbacks ----
    void outline_view_selection_did_change();
    // The tree (and the store) take the rows the outline has selected.
    void store_selection();
    void outline_view_item_did_expand(const wm_GroupPtr &group);
    void outline_view_item_did_collapse(const wm_GroupPtr &group);
    // Whether a user gesture may change the selection now (saves it first).
    bool selection_should_change();
    void outline_view_show_hide_library(bool show) override;

    // ---- row views ----
    void group_table_row_view_click_single_selection_group(const wm_GroupPtr &group) override;
    void group_table_row_view_double_click_single_selection_group(const wm_GroupPtr &group) override;
    void group_table_row_view_click_normal_group(const wm_GroupPtr &group) override;
    void group_table_row_view_double_click_normal_group(const wm_GroupPtr &group) override;

    // ---- search ----
    void search_text(const QString &keyword) override;
    void close_search() override;
    void do_show_search();
    void do_hide_search();
    bool searching() const;

    // ---- state kept for commands ----
    void save_selected_groups();
    // Remembers these guids (a selection taken before it changed).
    void save_selected_groups(const QStringList &guids);
    void restore_selected_groups(bool make_visible);
    QSet<QString> prior_selected_groups() const { return m_prior_selected_groups; }
    void freeze(bool on);
    bool freezing() const { return m_freezing; }
    // A layout asked for while the view was hidden waits for it to be shown.
    bool layout_pending_show() const { return m_layout_pending_show; }
    void close_sheet_detail_panel();
    void end_slide(bool shown);
    void new_sheet();

    // ---- sync mark ----
    void nc_downloading_start();
    void nc_downloading_end();
    void nc_uploading_start();
    void nc_uploading_end();
    void nc_sync_result_updated();
    void nc_app_will_terminate();

    // ---- commands of the context menu (wm_groups_view_commands.cpp) ----
    void sort_manually();
    void sort_title();
    void sort_modification();
    void sort_creation();
    void sort_group(const wm_GroupPtr &group, qint64 sort_type);
    void del_group();
    void del_groups(const wm_GroupList &groups, const wm_GroupPtr &select_group);
    // The group selected after the clicked row's group went to the trash.
    wm_GroupPtr group_to_select_after_delete() const;
    void put_back();
    void put_back_groups(const wm_GroupList &groups);
    void empty_trash();
    void erase();
    void erase_groups(const wm_GroupList &groups);
    void hide_group();
    void menu_needs_update(QMenu *menu);

    // ---- new groups and external folders (wm_groups_view_create.cpp) ----
    void new_group();
    void new_group_from_context_menu();
    void new_sibliiing_group_from_context_menu();
    void new_subgroup_from_context_menu();
    void new_sibliiing_group(bool from_context_menu);
    void new_subgroup(bool from_context_menu);
    // Creates a group under parent (null: the top level; a folder on disk
    // inside an external folder) and opens its name for editing.
    void new_group(const wm_GroupPtr &parent);
    bool newing_group() const { return m_newing_group; }
    void add_external_folder();
    void do_add_external_folder();
    void del_external_group();
    void show_in_finder();

    // ---- locks (wm_groups_view_lock.cpp) ----
    void lock_group();
    void lock_group_from_context_menu();
    void lock_group(bool from_context_menu);
    void nc_lock_password_changed();
    // Locks the groups: those unlocked in this run again at once, those
    // without a lock through the server. announce: the first password was
    // just set, "set_lock_password_succ" follows the server's yes.
    void do_lock_groups(const wm_GroupList &groups, bool announce = false);
    // Sends the locks once the server has every one of the groups (a group
    // made here waits for its upload, a try every half second for a minute);
    // waits counts the tries so far.
    void lock_on_server(const QStringList &guids, bool announce, int waits);
    void unlock();
    void unlock_group_from_context_menu();
    void unlock_groups(bool from_context_menu);
    void unlock_group(const wm_GroupPtr &group);
    void remove_lock_from_context_menu();
    // The groups waiting for a lock password (null when none wait).
    const std::optional<wm_GroupList> &adding_lock() const { return m_adding_lock; }

    // ---- statistics (wm_groups_view_overview.cpp) ----
    void group_overview();
    void group_overview_from_context_menu();
    void group_overview(bool from_context_menu);
    struct OverviewCounts
    {
        quint64 words = 0, chars = 0, sheets = 0;
        quint64 all_words = 0, all_chars = 0, all_sheets = 0;
        bool with_sub = false;
    };
    // The figures of the overview of these groups: their own sheets, and
    // with every group below them; real-locked groups and everything below
    // them count nothing.
    static OverviewCounts group_overview_counts(const wm_GroupList &groups);
    QMessageBox *show_statistics(const OverviewCounts &counts);
    static QWidget *create_aligned_text_field_with_label(const QString &label, const QString &value, int y,
                                                         QWidget *parent);

    // ---- export (wm_groups_view_export.cpp) ----
    void export_groups_to_format(const QString &format);
    void export_groups_to_format(const QString &format, bool from_context_menu);
    void export_groups_to_image(const wm_GroupList &groups, const QString &format);
    void export_groups(const wm_GroupList &groups, const QString &format);
    void group_export_img_from_context_menu();
    void group_export_pdf_from_context_menu();
    void group_export_docx_from_context_menu();
    void group_export_md_from_context_menu();
    void group_export_txt_from_context_menu();
    void group_export_lumra_from_context_menu();
    void create_accessory_view(bool show_scope, bool show_merge);
    void layout_accessory_view(bool show_scope, bool show_merge);
    void update_export_group_to_single();
    void update_export_group_scope(qint64 scope, const QString &target_dir);
    QWidget *accessory_view() const { return m_accessory_view; }
    QComboBox *scope_popup() const { return m_scope_popup; }
    QCheckBox *export_group_to_single_btn() const { return m_export_group_to_single_btn; }
    // The open export panel (null when none).
    wm_GroupExportPanel *export_panel() const { return m_export_panel; }

    // ---- name popover (wm_groups_view_popover.cpp) ----
    void edit_group_from_context_menu();
    void edit_group();
    void edit_group(const wm_GroupPtr &group);
    void new_group_input_view_close_with_text(wm_NewGroupInputView *view, const QString &text) override;
    void new_group_input_view_icon_btn_clicked(wm_NewGroupInputView *view, QWidget *button) override;
    void group_icons_view_icon_name(wm_GroupIconsView *view, const QString &icon_name) override;
    bool popover_should_close(wm_Popover *popover) override;
    void popover_did_close(wm_Popover *popover) override;
    // Renames an external folder on disk to the cleaned name; answers
    // whether it moved.
    bool rename_external_folder(const wm_GroupPtr &folder, const QString &text);

    // ---- drag and drop (wm_groups_view_drop.cpp) ----
    // The drag operation a drop of mime onto item at child_index would do
    // (child_index -1: onto the item; item null: the top level).
    Qt::DropAction validate_drop(const QMimeData *mime, const wm_GroupPtr &item, int child_index) const;
    bool accept_drop(const QMimeData *mime, const wm_GroupPtr &item, int child_index);
    // The drag data of the draggable groups among these (null when none).
    QMimeData *pasteboard_writer(const wm_GroupList &groups) const;
    static bool can_drag(const wm_GroupPtr &group);
    // The folder name a dragged group is written under.
    static QString promised_folder_name(const QString &guid);
    // Writes a dragged group as a folder of archive files inside directory;
    // answers the folder (empty on failure, with the reason in error).
    static QString write_promised_folder(const QString &guid, const QString &directory, QString *error = nullptr);
    // Makes library drags write groups and sheets for other programs.
    static void install_promise_writer();

    // ---- scroll view ----
    void scroll_view_scrolling(wm_ScrollView *view) override;

    wm_GroupsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_GroupsViewDelegate *d) { m_delegate.set(d); }

    bool isFlipped() const { return true; }
    bool allowsVibrancy() const { return false; }

    // Runs a confirmation alert on this view's window (critical, the first
    // button confirms with Return, "cancel" with Escape); done(true) only for
    // the first button.
    void confirm(const QString &confirm_key, const QString &message_key, const QString &info_key,
                 std::function<void()> on_confirm);

Q_SIGNALS:
    // Emitted after every reload of the rows.
    void groups_refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void init_groupsview();
    void close_popover(QPointer<wm_Popover> &popover);
    // Stores a typed title, then reloads the rows and asks for a sync.
    void store_title(const wm_GroupPtr &group, const QString &text);
    void build_context_menu();
    void place_cloud_view();
    void set_cloud_image(const QImage &image);
    void remove_cloud_view();
    void show_cloud(const QImage &image);
    // Shows the search box over row 0 (theme change, layout).
    void place_search_view();
    QModelIndex index_for_guid(const QString &guid) const;
    // Visible rows in order (index per row).
    QModelIndexList visible_rows() const;
    int row_number(const QModelIndex &index) const;
    QList<QPair<QString, QString>> read_dragged(const QMimeData *mime, int child_index, bool *ok, bool *has_group) const;
    static QList<QUrl> accepted_files(const QMimeData *mime);

    wm_SearchView *m_search_view = nullptr;
    wm_Button *m_btn_new = nullptr;
    wm_BaseView *m_sep1_container = nullptr;
    wm_Box *m_sep1 = nullptr;
    wm_ItemScrollView *m_scrollview = nullptr;
    wm_GroupsOutline *m_groups_outline = nullptr;
    wm_GroupsTreeModel *m_model = nullptr;
    wm_GroupView *m_row_delegate = nullptr;
    QMenu *m_context_menu = nullptr;
    QMenu *m_sort_menu = nullptr;
    QAction *m_menu_lock = nullptr;
    QAction *m_menu_unlock = nullptr;
    QSet<QString> m_prior_selected_groups;
    QLabel *m_cloud_view = nullptr;
    double m_sep_alpha = 1.0;
    QPointer<wm_Popover> m_new_group_popover;
    QPointer<wm_Popover> m_group_icon_popover;
    bool m_no_click_group = false;
    bool m_downloading = false;
    bool m_uploading = false;
    bool m_freezing = false;
    // The list was to follow the tree while frozen: it does when thawed.
    bool m_list_missed = false;
    bool m_newing_group = false;
    std::optional<wm_GroupList> m_adding_lock;
    // The groups that were locked when the sheets list was last asked for: a
    // reload that keeps the rows but locks or frees a group must still change
    // what the list shows (All Notes leaves out the sheets of every locked one).
    QStringList m_listed_locked;
    QPointer<QWidget> m_accessory_view;
    QPointer<QComboBox> m_scope_popup;
    QPointer<QLabel> m_scope_label;
    QPointer<QCheckBox> m_export_group_to_single_btn;
    int m_label_should_width = 70;
    QPointer<wm_GroupExportPanel> m_export_panel;
    int m_clicked_row = -1;
    bool m_layout_pending_show = false;
    wm_WeakDelegate<wm_GroupsViewDelegate> m_delegate;
};
