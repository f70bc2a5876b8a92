#pragma once

#include "ai/wm_muse_view.h"
#include "editor/wm_editor_delegate.h"
#include "editor/wm_editor_scroll_view.h"
#include "editor/wm_editor_view_delegate.h"
#include "library/wm_sheet.h"
#include "services/wm_main_view_panes.h"
#include "store/wm_db_core.h"
#include "store/wm_sheet_history.h"
#include "ui/controls/wm_base_view.h"
#include "ui/controls/wm_notification_bar.h"
#include "ui/controls/wm_title_bar.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QPointer>

#include <optional>

class QLabel;
class wm_Button;
class wm_DelayedPerform;
class wm_Editor;
class wm_FindBar;

// The host of one main editor: the writing column of the main window (its
// middle pane) and of every sheet window. It holds the editor in its scroll
// view, an auto-hiding title bar and notice bar, a centred hint with a
// new-sheet button, the lock image and the muse panel, and decides what the
// pane shows from the library's selection: the editor bound to the one
// selected sheet, the hint for several or none, the lock image for locked
// folders, nothing under the muse panel.
//
// Upward it relays the editor's requests to its owner (editorview_… calls of
// wm_EditorViewDelegate); downward it forwards the owner's commands to the
// editor, as a rule only while a sheet is bound. Alerts are window-modal
// message boxes that never block.
//
// Geometry: the text column is centred in the host (moved right of a hidden
// library pane's button); the scroll view starts at the column's left edge
// and reaches the host's right edge, so the editor scrolls under the pointer
// anywhere right of the column.
//
// The main view holds it as its editor pane (wm_EditorPane): the pane's
// commands are the host's own.
class wm_EditorView : public wm_BaseView,
                      public wm_EditorPane,
                      public wm_EditorDelegate,
                      public wm_EditorScrollViewDelegate,
                      public wm_TitleBarDelegate,
                      public wm_NotificationBarDelegate,
                      public wm_MuseViewDelegate
{
    Q_OBJECT
public:
    wm_EditorView(const QRect &frame, bool in_main_vc, QWidget *parent = nullptr);
    ~wm_EditorView() override;

    wm_EditorViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_EditorViewDelegate *d) { m_delegate.set(d); }

    // ---- layout, theme, binding ---------------------------------------------
    QWidget *widget() override { return this; }
    void place_controls() override;
    void place_controls_and_disable_scroll();
    double prefer_min_width() const override;
    double get_editor_width() const override;
    wm_TextStorage *text_storage() const override;
    double get_editor_left() const;
    void theme_changed() override;
    void set_sheets(const wm_SheetList &sheets);
    void nc_selected_sheets_refreshed(const QVariantMap &user_info);
    void close_statistics();
    bool close_statistics_pending() const;
    void refresh_for_options_changed() override;
    void window_active() override;
    void window_inactive() override;
    void app_lost_focus() override;
    void focus_editor() override;
    void new_sheet();
    void find() override;
    void find_replace() override;
    void find_next() override;
    void find_previous() override;
    void close_find_bar();
    void begin_slide() override;
    void end_slide() override;

    // ---- notices -------------------------------------------------------------
    void nc_space_full();
    void nc_space_almost_full();
    void nc_upload_limited();
    void nc_attachment_too_big();
    void nc_external_sheet_save_failed();
    void nc_sheet_too_big(const QVariantMap &user_info);
    // The alert text for a sheet too big to upload ("[title]\n\nmessage").
    static QString sheet_too_big_message(const QString &title);

    // ---- wm_EditorDelegate ---------------------------------------------------
    void editor_color_changed() override;
    void editor_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                    const QSet<QString> &folded_bullets) override;
    void editor_open_mindmap(wm_TextStorage *storage, const QString &para_id, qsizetype para_location,
                             const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                             const QString &edit_para, bool ai_limited) override;
    void editor_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range, qint64 def_row,
                           qint64 def_col) override;
    void editor_should_insight(const QPointF &screen_point, bool at_empty, bool full_empty, bool enough) override;
    void editor_show_notification(const QString &text) override;
    void editor_continue_ai(const QString &key, const QRectF &rect) override;
    void editor_got_focus() override;
    void editor_inserted_topic(wm_TextStorage *storage, const QString &para_id) override;
    void editor_show_hide_library() override;
    void editor_show_hide_library(bool show) override;
    void editor_freeze(bool freeze) override;
    void editor_insert_image() override;
    void editor_insert_footnote() override;
    void editor_ai_continue(const QPointF &point, double editor_width, const QString &ai_key) override;
    bool editor_check_ai_privacy(const QString &ai_type) override;
    void editor_ai_do(const QString &key) override;

    // ---- wm_MuseViewDelegate -------------------------------------------------
    void museview_show_hide_library(bool show) override;
    void museview_new_sheet_text(const QString &text) override;
    bool museview_check_ai_privacy(const QVariant &proceed_ai_task) override;

    // ---- wm_EditorScrollViewDelegate ----------------------------------------
    void scroll_view_scrolling(wm_EditorScrollView *view) override;
    void scroll_view_findbar_height_changed() override;
    void scroll_view_findbar_visibled(bool visible) override;
    std::optional<double> scroll_view_prefer_client_width(double *margin) override;

    // ---- wm_TitleBarDelegate, wm_NotificationBarDelegate ---------------------
    void titlebar_mouse_entered() override;
    void titlebar_mouse_exit() override;
    void titlebar_will_disappear() override;
    void notificationbar_button_click(const std::optional<QString> &tag) override;

    // ---- commands forwarded while a sheet is bound ----------------------------
    void inc_indent() override;
    void dec_indent() override;
    void heading1() override;
    void heading2() override;
    void heading3() override;
    void heading4() override;
    void heading5() override;
    void heading6() override;
    void divider() override;
    void unordered_list() override;
    void ordered_list() override;
    void quote() override;
    void codeblock() override;
    void commentblock() override;
    void open_mindmap() override;
    void undo() override;
    void redo() override;
    void save() override;
    void clear_markup() override;
    void strong() override;
    void emphasis() override;
    void code() override;
    void comment() override;
    void markup_delete() override;
    void marked() override;
    void escape() override;
    void fold_list() override;
    void apply_markup_from_insight(const QString &key) override;
    void apply_and_close_edit_attachment_popover() override;
    void aiview_exec_cmd(const QString &cmd, const QString &prior_key) override;
    void aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) override;
    void ai_keep() override;
    void ai_keep(const QString &key) override;
    void ai_discard() override;
    void ai_discard(const QString &key) override;
    void ai_edit() override;
    void switch_fold_para(const QString &para_id, wm_Range para_range) override;
    bool delete_para(const QString &para_id, wm_Range para_range) override;
    void select_para(const QString &para_id, wm_Range para_range) override;
    bool apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range) override;
    bool insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last) override;
    bool insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range) override;
    bool move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                             wm_Range parent_para_range) override;
    bool move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                         wm_Range above_para_range) override;
    bool move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                         wm_Range below_para_range) override;
    QString get_node_text_for_para_id(const QString &para_id, wm_Range para_range) override;
    bool ai_gen_article(const QString &para_id, quint64 para_location) override;
    bool ai_ext_node(const QString &para_id, quint64 para_location, const QString &ext_para,
                     wm_Range para_range) override;
    void show_spelling() override;
    void check_spelling() override;

    // ---- commands forwarded always ---------------------------------------------
    void insert_images(const QList<QUrl> &files) override;
    void insert_link() override;
    void insert_footnote() override;
    void paste_text() override;
    void new_mindmap() override;
    void heading_navigation(qint64 index) override;
    void update_table(const QString &table_id, wm_Range para_range, const QString &table_text) override;
    void format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                      bool insert_space_between_words, bool indent, bool fullwidth_punctuation) override;
    void ai_got_result(const QString &key, const QString &cur_msg, const QVariantList &messages) override;
    void ai_not_exists(const QString &key) override;
    void ai_pending(const QString &key) override;
    void ai_ratelimited(const QString &key) override;
    void ai_err(const QString &key) override;
    void at_empty(bool *at_empty, bool *full_empty);

    // ---- commands with behaviour of their own -----------------------------------
    void insert_date() override;
    // One item per heading (the caller owns them); triggering one goes there.
    QList<QAction *> heading_items(const QString &sheet_guid) override;
    void ai_insert_text(const QString &markdown) override;
    void ai_insert_html_text(const QString &html) override;
    QVariantMap ai_commit_chat(const QString &text, const QString &from, const QVariantList &contexts) override;
    QVariantMap ai_commit_brainstorm(const QString &text, const QString &from) override;
    QVariantMap ai_commit_ai(const QString &text, const QString &from) override;
    void enable_check_spelling() override;
    void enable_check_grammar() override;
    void enable_correct_spelling() override;
    void show_muse_view(bool show) override;
    void show_muse_view();
    void dismiss_muse_view();
    bool restore_history(const wm_SheetHistoryPtr &version) override;

    // ---- parts (for the owner and tests) ------------------------------------------
    wm_Editor *editor() const { return m_editor; }
    wm_EditorScrollView *scroll_view() const { return m_scrollview; }
    wm_FindBar *find_bar() const { return m_find_bar; }
    wm_TitleBar *title_bar() const { return m_titlebar; }
    wm_NotificationBar *notification_bar() const { return m_notificationbar; }
    wm_FindBarAdditionalView *left_findbar() const { return m_left_findbar; }
    QLabel *tip() const { return m_tip; }
    wm_Button *new_sheet_button() const { return m_btn_newsheet; }
    QWidget *lock_image_view() const { return m_lock_imageview; }
    wm_MuseView *muse_view() const { return m_muse_view; }
    bool in_main_vc() const { return m_in_main_vc; }
    bool editor_visible() const;
    QColor background_color() const { return m_background; }

    // The title bar's reveal: the pointer at pos (host coordinates) moved.
    void mouse_moved(const QPointF &pos);

    // The attachment notice's figure: 20 MB.
    static constexpr quint64 kAttachmentLimitBytes = 20971520;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The find bar over the editor (tag: find, or find and replace).
    void show_find_bar(int tag);
    void show_notice(const QString &key_or_text, const QString &level, qint64 delay);
    void report_sheet(const QString &sheet_id);
    void show_alert(const QString &text, const QString &informative);
    void place_left_findbar();
    void clear_binding();

    wm_WeakDelegate<wm_EditorViewDelegate> m_delegate;
    wm_FindBarAdditionalView *m_left_findbar;
    wm_EditorScrollView *m_scrollview;
    wm_Editor *m_editor;
    wm_FindBar *m_find_bar;
    wm_TitleBar *m_titlebar;
    wm_NotificationBar *m_notificationbar;
    QLabel *m_tip;
    wm_Button *m_btn_newsheet;
    QWidget *m_lock_imageview;
    wm_MuseView *m_muse_view;
    bool m_in_main_vc;
    QColor m_background;
    wm_DelayedPerform *m_close_statistics;
    // The editor's interaction before the title bar took the pointer.
    bool m_saved_editable = true;
    bool m_saved_selectable = true;
    bool m_titlebar_has_pointer = false;
    bool m_forwarding_press = false; // a press is being handed to the editor
    // The sheet and the store's change mark at the last activation check.
    QString m_active_guid;
    std::optional<wm_DBCore::ChangeMark> m_active_mark;
};
