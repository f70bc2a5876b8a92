#pragma once

#include "store/wm_sheet_history.h"
#include "ui/controls/wm_item_scroll_view.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class wm_EditorScrollView;
class wm_Label;
class wm_ReadOnlyEditor;
class wm_TextStorage;
class wm_View;

// What the history window asks of the window that opened it.
class wm_SheetHistoryViewControllerDelegate
{
public:
    virtual ~wm_SheetHistoryViewControllerDelegate() = default;
    // Puts the version's text into its sheet; answers whether it was applied
    // (the editor shows that sheet, the text is not empty, the content is here).
    virtual bool sheet_history_view_controller_restore(const wm_SheetHistoryPtr &version) { return false; }
};

// The version list's scroll view: it counts as inside a modal window, so its
// scroller still fades and its position is still saved while the history
// window runs modally.
class wm_SheetHistoryViewScrollView : public wm_ItemScrollView
{
    Q_OBJECT
public:
    using wm_ItemScrollView::wm_ItemScrollView;
    bool in_modal() const override { return true; }
};

// The rows of the version list: the versions as read when the window loaded.
class wm_SheetHistoryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit wm_SheetHistoryListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    void set_list(const QList<wm_SheetHistoryPtr> &list);
    const QList<wm_SheetHistoryPtr> &list() const { return m_list; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<wm_SheetHistoryPtr> m_list;
};

// One row of the version list, 60 high, painted: a rounded plate (the
// selection), the version's date "yyyy-MM-dd HH:mm" (the current text reads
// "current_version") and its word count with the agreeing caption.
class wm_SheetHistoryItemView : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    using QAbstractItemDelegate::QAbstractItemDelegate;

    // The two texts of a row; an invalid date is the current version.
    static QString date_text(const QDateTime &date);
    static QString word_count_text(qint64 word_count);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The version-history window of one sheet: its stored versions newest first
// under the sheet's current text, the selected one shown read-only beside the
// list, and two buttons that restore the selected version into the sheet or
// save it as a new sheet. The current version (row 0) can be neither. The
// list is read once, when the window loads; a confirmed restore that the
// delegate applies, and a confirmed save once the new sheet exists, close the
// window; a restore that could not be applied leaves it open and says so.
// Set sheet_guid and the delegate before the window is first shown.
class wm_SheetHistoryViewController : public QWidget
{
    Q_OBJECT
public:
    explicit wm_SheetHistoryViewController(QWidget *parent = nullptr);
    ~wm_SheetHistoryViewController() override;

    QString sheet_guid() const { return m_sheet_guid; }
    void set_sheet_guid(const QString &guid) { m_sheet_guid = guid; }

    // Builds the window's contents (once; showing the window does it too).
    void view_did_load();
    void view_did_layout();

    void update_buttons_state();
    void update_editor_state();
    void restore_sheet();
    void save_new_sheet();
    // Selects a row alone (as a click does).
    void select_row(int row);
    int selected_row() const;

    // ---- parts ----
    const QList<wm_SheetHistoryPtr> &history_list() const;
    QListView *table_view() const { return m_table_view; }
    QPushButton *btn_restore() const { return m_btn_restore; }
    QPushButton *btn_saveas() const { return m_btn_saveas; }
    wm_Label *lbl_no_history() const { return m_lbl_no_history; }
    QLabel *title_text() const { return m_title_text; }
    wm_ReadOnlyEditor *editor() const { return m_editor; }
    wm_EditorScrollView *editor_scrollview() const { return m_editor_scrollview; }
    wm_SheetHistoryViewScrollView *scroll_view() const { return m_scroll_view; }

    wm_SheetHistoryViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetHistoryViewControllerDelegate *d) { m_delegate.set(d); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void table_selection_did_change();
    // The selected version when it can be restored, else null.
    wm_SheetHistoryPtr restorable_selection() const;
    // Asks with the alert (message and informative keys); confirmed() on "ok".
    void confirm(const QString &message_key, const QString &info_key, std::function<void()> confirmed);
    void place_over_main_window(int height);

    QString m_sheet_guid;
    bool m_loaded = false;
    bool m_appeared = false;
    wm_View *m_base_view = nullptr;
    wm_SheetHistoryViewScrollView *m_scroll_view = nullptr;
    QListView *m_table_view = nullptr;
    wm_SheetHistoryListModel *m_model = nullptr;
    QLabel *m_title_text = nullptr;
    wm_ReadOnlyEditor *m_editor = nullptr;
    wm_EditorScrollView *m_editor_scrollview = nullptr;
    QPushButton *m_btn_restore = nullptr;
    QPushButton *m_btn_saveas = nullptr;
    wm_Label *m_lbl_no_history = nullptr;
    wm_WeakDelegate<wm_SheetHistoryViewControllerDelegate> m_delegate;
};
