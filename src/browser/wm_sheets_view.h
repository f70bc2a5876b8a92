#pragma once

#include "browser/wm_empty_sheets_view.h"
#include "browser/wm_locked_sheets_view.h"
#include "browser/wm_sheet_action_menu_view.h"
#include "browser/wm_sheet_detail_panel_view.h"
#include "browser/wm_sheet_view.h"
#include "library/wm_group.h"
#include "store/wm_db_core.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_table_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

// Posted just before the main view is removed (sign-out): the cards stop
// their animations.
inline const QString WM_STOP_ANIMATIONS = QStringLiteral("WM_STOP_ANIMATIONS");

class QAction;
class QMenu;
class QMimeData;
class QPropertyAnimation;
class QVariantAnimation;
class wm_DelayedPerform;
class wm_ItemScrollView;
class wm_KeyHold;
class wm_Sheets;
class wm_SheetsListModel;
class wm_SheetsView;

// What the sheets list reports to its owner (the library pane). Every call
// has a do-nothing default.
class wm_SheetsViewDelegate
{
public:
    virtual ~wm_SheetsViewDelegate() = default;
    // The guids of the selected rows, in row order, after the model stored them.
    virtual void sheets_view_selected_sheets(const QStringList &guids) {}
    // The first selected guid, whenever the selection changes in the musing view.
    virtual void sheets_view_item_clicked(const QString &guid) {}
    virtual void sheets_view_unlock() {}
    virtual void sheets_view_show_hide_library(bool show) {}
    virtual void sheets_view_import_sheets(const QList<QUrl> &urls, const wm_GroupPtr &group, qint64 at) {}
    virtual void sheets_view_export_image(const QStringList &guids) {}
    virtual void sheets_view_export_sheets(const QStringList &guids, const QString &format) {}
    virtual void sheets_view_share_sheets(const QStringList &guids) {}
    virtual void sheets_view_statistics_sheets(const QStringList &guids) {}
    virtual void sheets_view_history_sheet(const QString &guid) {}
    virtual void sheets_view_format_sheet(const QString &guid) {}
    virtual void sheets_view_open_sheets(const QStringList &guids) {}
    virtual void sheets_view_should_focus_editor() {}
    virtual void sheets_view_heading_clicked(qint64 location) {}
    virtual QVariant sheets_view_get_headings(const QString &guid) { return {}; }
};

// The table of the sheets list: the kit's table view with the cards' row
// height, tracking the pointer for the hover state of the cards.
class wm_SheetsTable : public wm_TableView
{
    Q_OBJECT
public:
    explicit wm_SheetsTable(wm_SheetsView *owner, QWidget *parent = nullptr);

    // The row under a point of the viewport (-1 outside the rows).
    int row_at(const QPoint &pos) const;
    // Whether the list counts as emphasized: it has the focus in the active window.
    bool emphasized() const;
    // The row the context menu was opened on (-1: outside the rows, or no
    // menu): marked by a right click, which leaves the selection alone, and
    // kept until the menu's command ran.
    int menu_row() const { return m_menu_row; }
    void set_menu_row(int row);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void paintEvent(QPaintEvent *event) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The drop row of a point: the gap above the row under it (the lower
    // half of a row: the gap below), the row count below the last row.
    int drop_row_at(const QPoint &pos, bool *on_row) const;

    wm_SheetsView *m_owner;
    int m_menu_row = -1;
    int m_drop_indicator_row = -1;
};

// The sheets list of the library pane: the cards of the library model's
// shown list in a self-scrolling table (one painted card per row, no widget
// per row), the placeholders while it is empty or loading, and the one hover
// menu, moved over the card under the pointer. It reports selections to its
// owner and runs the list's commands on the selected sheets.
class wm_SheetsView : public wm_BaseView,
                      public wm_SheetViewHost,
                      public wm_SheetActionMenuViewDelegate,
                      public wm_EmptySheetsViewDelegate,
                      public wm_LockedSheetsViewDelegate,
                      public wm_TableViewDelegate,
                      public wm_SheetDetailPanelViewDelegate
{
    Q_OBJECT
public:
    explicit wm_SheetsView(QWidget *parent = nullptr, wm_Sheets *sheets = nullptr);
    ~wm_SheetsView() override;

    wm_SheetsTable *table() const { return m_table; }
    wm_SheetsListModel *model() const { return m_model; }
    wm_SheetView *card_delegate() const { return m_card_delegate; }
    wm_SheetActionMenuView *action_view() const { return m_action_view; }
    wm_EmptySheetsView *empty_view() const { return m_empty_view; }
    wm_LoadingSheetsView *loading_view() const { return m_loading_view; }
    wm_LockedSheetsView *locked_view() const { return m_lockedsheetsview; }
    wm_SheetDetailPanelView *detailpanel_view() const { return m_detailpanel_view; }
    wm_ItemScrollView *scrollview() const { return m_scrollview; }
    QMenu *context_menu() const { return m_context_menu; }
    // The context-menu action whose objectName is key (null when none).
    QAction *menu_action(const QString &key) const;

    void place_controls();
    void theme_changed();

    // The guids of the selected rows in row order.
    QStringList selected_guids() const;
    // Selects exactly these guids (those listed) as a click would: the
    // selection change opens them.
    void select_guids(const QStringList &guids);
    bool is_empty() const;
    bool loaded() const { return m_loaded; }

    // ---- refreshing (wm_sheets_view_refresh.cpp) ----
    // Redisplays the list: select is a selection to restore (guids joined by
    // ","; empty: the previous one, else the first row), restore_pos puts
    // back the saved scroll position, animation and reload_data tell an
    // animated row change (cards kept) from a full reload.
    void refresh_sheets(const QString &select, bool restore_pos, bool animation, bool reload_data);
    void make_selected_sheets_visible(bool animated);
    // Hands a selection to the editor unless it is the one handed last.
    void refresh_editor(const QStringList &guids);
    // Asks the owner to give the editor the keys once it shows the sheet.
    void focus_editor_soon();
    // The typing kept since New Sheet goes to the focused widget (the
    // editor, once it holds the new sheet); made is false when New Sheet
    // failed, and the typing is dropped.
    void give_held_typing();
    void new_sheet_made(bool made);
    void nc_sheets_refreshed(const QVariantMap &info, bool animated);
    void nc_sheets_resorted(const QVariantMap &info, bool animated);
    void nc_start_loading_sheets();
    void nc_singlesheet_refreshed(const QVariantMap &info);
    // The selection last handed to the editor (nullopt before the first and
    // while "musing" is shown).
    std::optional<QStringList> cur_selected_sheets() const { return m_cur_selected_sheets; }
    QStringList cur_updated_sheets() const { return m_cur_updated_sheets; }
    bool for_search() const { return m_for_search; }
    bool focus_editor() const { return m_focus_editor; }
    bool no_click_sheet() const { return m_no_click_sheet; }
    bool loading_pending() const;
    // Runs the pending delayed work now (tests): the spinner, the reload
    // after an animated change, the guards' release and the delayed commands.
    void flush_delayed_work();

    // ---- hover state of the cards ----
    wm_SheetCardState sheet_card_state(const QString &guid, bool selected) const override;
    QString hover_guid() const { return m_hover_guid; }
    double growth(const QString &guid) const { return m_growth.value(guid, 0.0); }
    bool growing(const QString &guid) const;
    // The pointer moved to a point of the table's viewport (buttons: a mouse
    // button is held); an empty point means it left.
    void pointer_at(const QPoint &pos, bool buttons);
    void pointer_left();
    void card_pressed(int row);
    void card_released(const QPoint &pos);
    // Leaves the hover state as when the pointer exits (before the pane slides).
    void hide_buttons();
    // Grows or shrinks the card of guid (animated or at once).
    void inflate(const QString &guid, bool animated);
    void deflate(const QString &guid);
    // Stops every card animation where it stands (WM_STOP_ANIMATIONS).
    void stop_animations();

    // ---- the list's commands (wm_sheets_view_commands.cpp) ----
    // The sheets a command applies to: with from_context_menu and no menu
    // row none; the menu row's sheet alone when it lies outside the
    // selection; otherwise the selected sheets. In row order.
    wm_SheetList get_will_apply_sheets(bool from_context_menu) const;
    void new_sheet();
    void del_sheet();
    void del_sheet(bool from_context_menu);
    void del_sheet_from_context_menu();
    void put_back();
    void erase();
    void duplicate_sheet(bool from_context_menu);
    void duplicate_sheet_from_context_menu();
    void merge_sheets(bool from_context_menu);
    void merge_sheets_from_context_menu();
    void fav_sheet(bool from_context_menu);
    void unfav_sheet(bool from_context_menu);
    void pin_sheet(bool from_context_menu);
    void unpin_sheet(bool from_context_menu);
    void fav_from_context_menu();
    void unfav_from_context_menu();
    void pin_from_context_menu();
    void unpin_from_context_menu();
    void export_sheets_to_format(const QString &format, bool from_context_menu);
    void share_sheets(bool from_context_menu);
    void statistics_sheets(bool from_context_menu);
    void history_sheet(bool from_context_menu);
    void format_sheet(bool from_context_menu);
    void open_sheet_in_window(bool from_context_menu);
    void share_from_context_menu();
    void statistics_from_context_menu();
    void history_from_context_menu();
    void format_from_context_menu();
    void open_sheet_in_window_from_context_menu();
    void reveal_in_folder();
    void show_in_finder();
    // Selects the row of guid alone (in "musing": the inbox with that
    // sheet); false when it could not.
    bool switch_sheet(const QString &guid);
    // Shows the inbox with guid as its sheet (leaving "musing"); done runs
    // once the tree is rebuilt.
    static void open_in_inbox(const QString &guid, std::function<void()> done);
    void menu_needs_update(QMenu *menu);
    bool newing_sheet() const { return m_newing_sheet; }
    bool deleting_sheet() const { return m_deleting_sheet; }

    void prev_sheet();
    void next_sheet();
    void export_to_image();
    void export_to_pdf();
    void export_to_docx();
    void export_to_md();
    void export_to_txt();
    void export_to_lumra();
    void share();
    void statistics();
    void history();
    void format();
    void open_sheet_in_window();
    void duplicate_sheet();
    void fav_sheet();
    void unfav_sheet();
    void merge_sheets();
    void sheet_info();
    void pin_sheet();
    void unpin_sheet();
    void begin_slide();
    void end_slide();
    void window_active();
    void freeze(bool on);
    bool frozen() const { return m_freezing; }
    void focus();
    void sheet_view_fav_btn_click(const QString &guid);
    void sheet_view_pinned_btn_click(const QString &guid);

    // ---- the detail panel (wm_sheets_view_detail.cpp) ----
    void sheet_view_info_btn_click(const QString &guid);
    void sheetinfo_from_context_menu();
    void sheet_open_detail_panel(const QString &guid);
    void show_detail_panel_view(const QString &guid);
    void close_detail_panel_view();
    bool animating_sheet_info() const { return m_animating_sheet_info; }
    bool detail_panel_shown() const;
    void sheet_detail_panel_view_close_btn_click() override;
    void sheet_detail_panel_view_export_btn_click(const QString &guid, const QString &format) override;
    void sheet_detail_panel_view_heading_btn_click(const QString &guid, qint64 location) override;
    void sheet_detail_panel_view_history(const QString &guid) override;
    QVariant sheet_detail_panel_headings(const QString &guid) override;

    // ---- drag and drop (wm_sheets_view_drop.cpp) ----
    // The drag data of the sheet of row (null: it cannot be dragged).
    QMimeData *pasteboard_writer(const QList<int> &rows) const;
    // The operation a drop of mime at row would do (on_row: onto the row
    // rather than into the gap above it), and the drop itself.
    Qt::DropAction validate_drop(const QMimeData *mime, int row, bool on_row) const;
    bool accept_drop(const QMimeData *mime, int row, bool on_row);
    // The file name a dragged sheet is written under ("<title>.lumra").
    static QString promised_file_name(const QString &guid);
    // Writes a dragged sheet into directory; the written path, empty on
    // failure (reported).
    static QString write_promised_file(const QString &guid, const QString &directory, QString *error = nullptr);

    // hover menu
    void sheet_action_menu_fav_btn_click() override;
    void sheet_action_menu_pinned_btn_click() override;
    void sheet_action_menu_info_btn_click() override;
    // empty list
    void empty_sheets_view_new_sheet() override;
    // locked groups
    void locked_sheets_view_unlock() override;
    // table
    void table_view_double_clicked(wm_TableView *view) override;
    void table_view_show_hide_library(bool show) override;

    wm_SheetsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetsViewDelegate *d) { m_delegate.set(d); }

    // Called by the table when its selection changed by the user.
    void table_selection_changed();
    void emphasis_changed();
    // The menu row is forgotten once the menu's command ran.
    void menu_closed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build_context_menu();
    void update_action_view();
    void place_action_view();
    void exit_card(const QString &guid);
    void check_mousepos(const QString &guid, bool grew);
    void animate_growth(const QString &guid, double to);
    void hide_loading_if_done();
    // Selects the row delta away from the selected one (previous, next).
    void step_selection(int delta);
    // A command's delegate call 0.2 s later (after a switch to the sheet).
    void after_switch(const QString &guid, std::function<void(wm_SheetsViewDelegate *)> call);
    // The rows' selection marks and the hover menu follow the selection.
    void selection_marks_changed();
    void slide_panel(int to_x, int ms, std::function<void()> done);
    // The hover state after the rows were rebuilt: the card under the
    // pointer shows its hover colours at once and grows at the first move.
    void rehover();

    wm_Sheets *m_sheets;
    wm_SheetsTable *m_table;
    wm_ItemScrollView *m_scrollview;
    wm_SheetsListModel *m_model;
    wm_SheetView *m_card_delegate;
    wm_SheetActionMenuView *m_action_view = nullptr;
    wm_EmptySheetsView *m_empty_view;
    wm_LockedSheetsView *m_lockedsheetsview;
    wm_LoadingSheetsView *m_loading_view;
    wm_SheetDetailPanelView *m_detailpanel_view;
    QMenu *m_context_menu = nullptr;
    QAction *m_fav_menu = nullptr;
    QAction *m_pin_menu = nullptr;
    bool m_no_click_sheet = false;
    std::optional<QStringList> m_cur_selected_sheets;
    QStringList m_cur_updated_sheets;
    bool m_newing_sheet = false;
    // Typing kept while a New Sheet is made, given to the editor once it
    // holds the sheet; ready once the sheet exists.
    QPointer<wm_KeyHold> m_key_hold;
    bool m_key_hold_ready = false;
    bool m_focus_editor = false;
    bool m_for_search = false;
    bool m_loaded = false;
    bool m_animating_sheet_info = false;
    bool m_deleting_sheet = false;
    bool m_freezing = false;
    // Rows are changing for a publication: selection changes on the way are
    // not the user's.
    bool m_model_changing = false;
    wm_DelayedPerform *m_show_loading;
    wm_DelayedPerform *m_reload_after_animation;
    wm_DelayedPerform *m_open_panel;
    QPropertyAnimation *m_panel_slide = nullptr;
    QPropertyAnimation *m_list_fade = nullptr;
    QPropertyAnimation *m_scroll_animation = nullptr;

    QString m_hover_guid;
    QString m_init_mouse_in; // a card shown under the pointer that has not grown yet
    QPoint m_pointer{-1, -1};
    bool m_pointer_inside = false;
    bool m_mouse_down = false;
    QHash<QString, double> m_growth;
    QHash<QString, QVariantAnimation *> m_animations;
    // The store's change mark at the last window activation.
    std::optional<wm_DBCore::ChangeMark> m_active_mark;

    wm_WeakDelegate<wm_SheetsViewDelegate> m_delegate;
};
