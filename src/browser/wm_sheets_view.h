#pragma once

#include "browser/wm_empty_sheets_view.h"
#include "browser/wm_sheet_action_menu_view.h"
#include "browser/wm_sheet_view.h"
#include "library/wm_group.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_table_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

// Posted just before the main view is removed (sign-out): the cards stop
// their animations.
inline const QString WM_STOP_ANIMATIONS = QStringLiteral("WM_STOP_ANIMATIONS");

class QVariantAnimation;
class wm_ItemScrollView;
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

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    wm_SheetsView *m_owner;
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
                      public wm_TableViewDelegate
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
    wm_ItemScrollView *scrollview() const { return m_scrollview; }

    void place_controls();
    void theme_changed();

    // The guids of the selected rows in row order.
    QStringList selected_guids() const;
    // Selects exactly these guids (those listed), scrolls the first into
    // view and reports the selection when it changed.
    void select_guids(const QStringList &guids);
    bool is_empty() const;
    bool loaded() const { return m_loaded; }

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
    void new_sheet();
    void del_sheet();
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
    void close_detail_panel_view();
    void sheet_view_fav_btn_click(const QString &guid);
    void sheet_view_pinned_btn_click(const QString &guid);
    void sheet_view_info_btn_click(const QString &guid);

    // hover menu
    void sheet_action_menu_fav_btn_click() override;
    void sheet_action_menu_pinned_btn_click() override;
    void sheet_action_menu_info_btn_click() override;
    // empty list
    void empty_sheets_view_new_sheet() override;
    // table
    void table_view_double_clicked(wm_TableView *view) override;
    void table_view_show_hide_library(bool show) override;

    wm_SheetsViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetsViewDelegate *d) { m_delegate.set(d); }

    // Called by the table when its selection changed by the user.
    void table_selection_changed();
    void emphasis_changed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void list_refreshed(const QVariantMap &info);
    void start_loading();
    void update_action_view();
    void place_action_view();
    void exit_card(const QString &guid);
    void check_mousepos(const QString &guid, bool grew);
    void animate_growth(const QString &guid, double to);
    void report_selection();
    QStringList guids_for_commands() const;

    wm_Sheets *m_sheets;
    wm_SheetsTable *m_table;
    wm_ItemScrollView *m_scrollview;
    wm_SheetsListModel *m_model;
    wm_SheetView *m_card_delegate;
    wm_SheetActionMenuView *m_action_view = nullptr;
    wm_EmptySheetsView *m_empty_view;
    wm_LoadingSheetsView *m_loading_view;
    bool m_loaded = false;
    bool m_freezing = false;
    bool m_restoring = false;
    QStringList m_reported;

    QString m_hover_guid;
    QString m_init_mouse_in; // a card shown under the pointer that has not grown yet
    QPoint m_pointer{-1, -1};
    bool m_pointer_inside = false;
    bool m_mouse_down = false;
    QHash<QString, double> m_growth;
    QHash<QString, QVariantAnimation *> m_animations;

    wm_WeakDelegate<wm_SheetsViewDelegate> m_delegate;
};
