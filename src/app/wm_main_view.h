#pragma once

#include "app/wm_main_view_commands.h"
#include "export/wm_export_task.h"
#include "library/wm_group.h"
#include "services/wm_main_view_panes.h"
#include "ui/controls/wm_image_button.h"

#include <QColor>
#include <QPointer>
#include <QProgressDialog>
#include <QRect>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>


class QVariantAnimation;
class QWheelEvent;
class wm_DelayedPerform;
class wm_MainViewDelegate;
class wm_SplitView;
class wm_TextStorage;

// The three panes a main view hosts; made by a factory so that the main view
// runs with the full panes, the stand-ins or a test's fakes alike.
struct wm_MainViewPanes
{
    std::unique_ptr<wm_LibraryPane> library;
    std::unique_ptr<wm_EditorPane> editor;
    std::unique_ptr<wm_ChatPane> chat;
};

// The content of the main window: the library pane, the editor view and the
// AI chat pane side by side in a split view, with two small buttons over its
// top-left corner that show and hide the side panes.
//
// Geometry: a side pane is shown (its remembered width) or hidden (width 0;
// whether it is shown is always read from its width). The dividers keep the
// library pane at 440 or more and the chat pane at 300 or more, the library
// and editor together at 700 or more, and room for an editor of 260 beside a
// chat pane; a pane is collapsed only by the view itself. Showing a pane in a
// window narrower than 1000 first widens the window (never beyond its
// screen). Shrinking the window until the editor is narrower than it likes
// hides the library pane, then the chat pane; widening brings them back in
// the reverse order. Widths and hide flags live in the info table
// ("lib_width", "chat_width", "lib_hide", "chat_hide"); widths are written
// 0.5 s after the last resize.
//
// Requests of the panes arrive as editorview_…, library_view_… and
// aichat_view_… calls; the view answers them, passes them to another pane
// or up to its action delegate (the main content controller) as mainview_…
// calls. The controller's commands come down through wm_MainViewCommands.
//
// A horizontal two-finger swipe (wheel events with scroll phases) anywhere
// over the view shows or hides the side panes; for 0.5 s after one the panes'
// own requests to show or hide the library are ignored, so one swipe toggles
// at most once.
//
// GUI thread only. init_main runs from the event loop after construction, so
// the owner places the view first.
class wm_MainView : public QWidget, public wm_MainViewCommands, private wm_ImageButtonDelegate
{
    Q_OBJECT

public:
    using PaneFactory = std::function<wm_MainViewPanes(wm_MainView *)>;
    // The panes the application hosts (the full panes where they exist).
    static PaneFactory default_panes();

    explicit wm_MainView(QWidget *parent = nullptr, PaneFactory panes = default_panes());
    ~wm_MainView() override;

    // ---- construction and layout ----
    void init_main();
    bool inited() const { return m_inited; }
    void init_folders() override;
    void place_controls() override;
    void theme_changed();
    void set_action_delegate(wm_MainViewDelegate *delegate) override;
    wm_MainViewDelegate *action_delegate() const { return m_action_delegate; }

    // ---- side panes ----
    void show_hide_lib(bool animated) override;
    void show_hide_chat(bool animated) override;
    void btn_show_hide_lib();
    void btn_show_hide_chat();
    bool lib_visible() const;
    bool chat_visible() const;
    double lib_width() const { return m_lib_width; }
    double chat_width() const { return m_chat_width; }
    void update_sidebar_button();
    void update_chat_button();
    void save_lib_size();
    bool last_auto_hide_lib() const { return m_last_auto_hide_lib; }
    bool last_auto_hide_chat() const { return m_last_auto_hide_chat; }
    bool show_hide_animating() const { return m_show_hide_animating; }

    // The allowed x of a divider (1 library/editor, 2 editor/chat) for a
    // proposed one.
    int clamp_divider(int index, int pos) const;

    // ---- the parts (tests and the owner's layout) ----
    wm_SplitView *split_view() const { return m_split_view; }
    wm_LibraryPane *lib_view() const { return m_lib_view.get(); }
    wm_EditorPane *editor_view() const { return m_editor_view.get(); }
    wm_ChatPane *aichat_view() const { return m_aichat_view.get(); }
    wm_ImageButton *hide_sidebar_button() const { return m_hide_sidebar_button; }
    wm_ImageButton *hide_chat_button() const { return m_hide_chat_button; }
    // The window whose size a shown pane may widen and whose screen bounds
    // the automatic hiding (the registered main window, else this view's).
    QWidget *main_window() const;
    // Runs pending delayed work now (tests): the width save, the swipe lock
    // release, the button reset, the library's dimming.
    void flush_delayed_work();
    bool proc_show_hide() const { return m_proc_show_hide; }
    bool app_focusing() const { return m_app_focusing; }

    // ---- relays: the editor view ----
    void editorview_open_mindmap(wm_TextStorage *storage, const QString &para_id, quint64 para_location,
                                 const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                                 const QString &edit_para, bool ai_limited);
    void editorview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range,
                               qint64 def_row, qint64 def_col);
    void editorview_update_folded_paras(wm_TextStorage *storage, const QSet<QString> &folded_paras,
                                        const QSet<QString> &folded_bullets);
    void editorview_inserted_topic(wm_TextStorage *storage, const QString &para_id);
    void editorview_should_insight(const QPointF &point, bool at_empty, bool full_empty, bool enough);
    void editorview_insert_footnote();
    void editorview_ai_continue(const QPointF &point, double editor_width, const QString &ai_key);
    bool editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task);
    void editorview_show_hide_library();
    void editorview_show_hide_library(bool show);
    bool editorview_libery_visible() const { return lib_visible(); }
    void editorview_got_focus();
    void editorview_color_changed(const QColor &color);
    void editorview_new_sheet();
    bool editorview_current_empty_list() const;
    void editorview_freeze(bool freeze);
    void editorview_insert_image() { insert_image(); }
    void editorview_set_sheet(const QString &sheet_guid, const QString &hint, bool locked);
    void editorview_ai_do(const QString &feature_id) { ai_exec(feature_id); }

    // ---- relays: the chat pane ----
    QVariantMap aichat_view_commit_chat(const QString &text, const QString &from, const QVariantList &contexts);
    QVariantMap aichat_view_commit_brainstorm(const QString &text, const QString &from);
    QVariantMap aichat_view_commit_ai(const QString &text, const QString &from);
    void aichat_view_insert_to_sheet(const QString &text, bool html);

    // ---- relays: the library pane ----
    void library_view_export_image(const QStringList &sheet_guids);
    void library_view_share_sheets(const QStringList &sheet_guids);
    void library_view_statistics_sheets(const QStringList &sheet_guids);
    void library_view_history_sheet(const QString &sheet_guid);
    void library_view_format_sheet(const QString &sheet_guid);
    void library_view_show_hide_library() { btn_show_hide_lib(); }
    void library_view_show_hide_library(bool show) { editorview_show_hide_library(show); }
    void library_view_grayed();
    void library_view_whited();
    void library_view_should_focus_editor();
    void library_view_import_sheets(const QList<QUrl> &files, const QString &to_group, qint64 at);
    void library_view_set_lock_password();
    void library_view_unlock_groups(const QStringList &group_guids);
    void library_view_show_external_folder_warn();
    void library_view_show_muse_view(bool show);
    void library_view_heading_navigation(qint64 index);
    QList<QAction *> library_view_get_headings_navigation(const QString &sheet_guid);
    void library_view_export_groups_to_image(const wm_GroupList &groups);
    // The export flows (wm_main_view_export.cpp): one sheet, several sheets
    // to one file or to a folder, groups to folder trees; formats "docx",
    // "pdf", "md", "txt" and "lumra".
    void library_view_export_sheets(const QStringList &sheet_guids, const QString &format);
    void export_sheets(const QStringList &sheet_guids, const QString &format)
    {
        library_view_export_sheets(sheet_guids, format);
    }
    void library_view_export_groups(const wm_GroupList &groups, bool include_sub_groups,
                                    const QString &output_directory, const QString &export_format);
    void library_view_open_sheets(const QStringList &sheet_guids);

    // ---- answered by the view itself ----
    double get_editor_left() const override;
    double get_editor_width() const override;
    wm_TextStorage *editor_text_storage() const override;
    // The image panel; the chosen files go to the editor. open_panel asks
    // for the files (tests answer instead of a dialog).
    void insert_image() override;
    using OpenPanel = std::function<QList<QUrl>(QWidget *parent, const QStringList &extensions)>;
    void set_open_panel(OpenPanel panel) { m_open_panel = std::move(panel); }
    const OpenPanel &open_panel() const { return m_open_panel; }
    static QStringList image_extensions();
    // The image files chosen in panel (the desktop's open dialog when empty),
    // only those of the listed kinds.
    static QList<QUrl> choose_image_urls(QWidget *parent, const OpenPanel &panel);
    void ai_exec(const QString &feature_id) override;

    // ---- exports (wm_main_view_export.cpp) ----
    // Where a single file is saved (proposed: a file name; "" answers
    // cancel) and which folder receives several: the desktop's dialogs by
    // default; tests answer.
    using SavePanel = std::function<QString(QWidget *parent, const QString &proposed_name)>;
    using FolderPanel = std::function<QString(QWidget *parent)>;
    void set_save_panel(SavePanel panel) { m_save_panel = std::move(panel); }
    void set_folder_panel(FolderPanel panel) { m_folder_panel = std::move(panel); }
    // The queue of batch exports: starts the next task when none runs;
    // exports the running task's next sheet.
    void check_export_tasks();
    void check_exporting_task();
    // Batch exports queued or running.
    qsizetype export_tasks_count() const { return qsizetype(m_export_tasks.size()) + (m_exporting_task ? 1 : 0); }
    QProgressDialog *export_progress() const { return m_export_progress; }

    // ---- imports (wm_main_view_import.cpp) ----
    void import_from_lumra() override;
    void import_from_txt() override;
    void import_from_md() override;
    // Imports archive, text and Markdown files into a group ("" for the
    // list's current single group) at a position (-1: after its selection).
    void import_from_lumra_sheets(const QList<QUrl> &files, const QString &to_group, qint64 at);
    // A start's text and Markdown files being read and converted on a
    // worker, begun by read_ahead before the window is made (the reading
    // needs the store and the settings, not the window): the conversion of
    // a long file ran after the window was built and the first frame, empty,
    // came before the file's sheet could show.
    struct StartReading;
    static std::shared_ptr<StartReading> read_ahead(const QStringList &paths);
    // Those files written into group before the sheet list's first load,
    // which then shows them selected (see wm_Sheets::import_sheets_ahead;
    // remembered: the folder's stored selection); reported as any import.
    void import_ahead_of_first_list(const std::shared_ptr<StartReading> &reading, const QString &group, qint64 at,
                                    const QString &remembered);
    // What an import hands the library: one text per sheet, with the ranks
    // and times of each (archives keep theirs; text files get fresh ones
    // after them).
    struct ImportBatch
    {
        QStringList texts;
        QList<qint64> ranks, create_times, update_times;
    };
    // Where the read texts go (GUI thread); the library model by default.
    using Importer = std::function<void(const ImportBatch &batch, const QString &to_group, qint64 at)>;
    void set_importer(Importer importer) { m_importer = std::move(importer); }

    // ---- commands down to the library pane ----
    void new_sheet() override;
    void new_external_folder() override;
    void do_new_external_folder() override;
    void new_group() override;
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
    void group_export(const QString &format) override;
    void close_popovers() override;
    void window_active() override;
    void window_inactive() override;

    // ---- commands down to the editor view ----
    void find() override;
    void find_replace() override;
    void find_next() override;
    void find_previous() override;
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
    void strong() override;
    void emphasis() override;
    void code() override;
    void comment() override;
    void markup_delete() override;
    void marked() override;
    void clear_markup() override;
    void escape() override;
    void insert_date() override;
    void insert_link() override;
    void insert_footnote() override;
    void insert_table() override;
    void paste_text() override;
    void undo() override;
    void redo() override;
    void fold_list() override;
    void apply_and_close_edit_attachment_popover() override;
    void format_sheet(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                      bool insert_space_between_words, bool indent, bool fullwidth_punctuation) override;
    bool restore_history(const wm_SheetHistoryPtr &version) override;
    void update_table(const QString &table_id, wm_Range para_range, const QString &table_text) override;
    void open_mindmap() override;
    void new_mindmap() override;
    void show_spelling() override;
    void check_spelling() override;
    void enable_check_spelling() override;
    void enable_check_grammar() override;
    void enable_correct_spelling() override;
    void apply_markup_from_insight(const QString &item) override;
    void aiview_exec_cmd(const QString &cmd, const QString &prior_key) override;
    void aiview_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) override;
    void ai_keep() override;
    void ai_discard() override;
    void ai_edit() override;
    void ai_keep(const QString &ai_key) override;
    void ai_discard(const QString &ai_key) override;
    void switch_fold_para(const QString &para_id, wm_Range para_range) override;
    bool delete_para(const QString &para_id, wm_Range para_range) override;
    void select_para(const QString &para_id, wm_Range para_range) override;
    bool apply_mindmap_node_text(const QString &text, const QString &para_id, wm_Range para_range) override;
    QString get_node_text_for_para_id(const QString &para_id, wm_Range para_range) override;
    bool insert_topic(const QString &text, const QString &sel_para_id, wm_Range para_range, bool at_last) override;
    bool insert_subtopic(const QString &text, const QString &sel_para_id, wm_Range para_range) override;
    bool move_para_to_parent(const QString &para_id, wm_Range para_range, const QString &parent_para_id,
                             wm_Range parent_para_range) override;
    bool move_para_above(const QString &para_id, wm_Range para_range, const QString &above_para_id,
                         wm_Range above_para_range) override;
    bool move_para_below(const QString &para_id, wm_Range para_range, const QString &below_para_id,
                         wm_Range below_para_range) override;
    bool ai_gen_article(const QString &para_id, quint64 para_location) override;
    bool ai_ext_node(const QString &para_id, quint64 para_location, const QString &ext_para,
                     wm_Range para_range) override;

    // ---- gestures and notifications ----
    // One wheel event over the view (any descendant); answers whether it
    // was a horizontal swipe.
    bool swipe_wheel(const QWheelEvent *event);
    void swipe_reset_touches();
    void app_got_focus();
    void app_lost_focus();
    void nc_enter_fullscreen();
    void nc_exit_fullscreen();
    // at: the row the sheets go to (-1: after the selected sheet).
    void app_open_files(const QStringList &paths, qint64 at = -1);
    // The paths handed over that name a file; the others are passed over.
    static QStringList existing_files(const QStringList &paths);
    void nc_options_fontname_changed();
    void nc_option_refreshed();
    void nc_ai_gotresult(const QVariantMap &info);
    void nc_ai_state(const QString &name, const QVariantMap &info);
    // Where the answers meant for the editor go: the active sheet window,
    // else the editor view.
    wm_EditorAIAnswers *ai_answers_editor() const;

protected:
    // The material behind the panes: the theme's window colour, which panes
    // with a clear background show through.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void image_btn_click(wm_ImageButton *btn) override;
    void observe_notifications();
    // ---- geometry ----
    int split_width() const;
    void apply_positions(int lib_pos, int chat_pos);
    void after_resize(int old_width, int new_width);
    void did_resize_subviews();
    void widen_window_for_pane();
    void animate_dividers(int lib_target, int chat_target, bool animated, std::function<void()> done);
    // Ends a slide still running at its target, its finish run.
    void finish_slide();
    void tint_split_view(double alpha);
    void before_show_hide_lib();
    void after_show_hide_lib(bool shown);
    void before_show_hide_chat();
    void after_show_hide_chat(bool shown);
    void update_dividers_grabbable();
    void style_pane_button(wm_ImageButton *button, bool pane_visible, const QImage &shown, const QImage &hidden);
    void animate_button_alpha(double to);
    void reset_hide_sidebar_button_after_grayed();
    void move_buttons_to(int x, int y, bool animated);
    bool window_full_screen() const;
    void reset_proc_show_hide_flag() { m_proc_show_hide = false; }
    // ---- exports ----
    QString choose_save_path(const QString &proposed_name);
    QString choose_folder();
    void export_single_file(const QStringList &sheet_guids, const QString &format);
    void export_archives(const QStringList &sheet_guids);
    void export_group_sheets(const wm_GroupPtr &group, const QString &folder, const QString &format,
                             const QString &task_target_root, QStringList *archive_guids);
    void export_sub_groups(const wm_GroupPtr &group, const QString &target_root, const QString &format,
                           const QString &task_target_root, QSet<QString> &exported_groups_guid,
                           QStringList *archive_guids);
    void queue_export_task(const wm_ExportTask &task);
    void exporting_sheet_finished(bool succ);
    void update_export_progress();
    void end_export_queue();
    // ---- imports ----
    struct ImportRun;
    void import_second_pass(const std::shared_ptr<ImportRun> &run);
    void ask_next_duplicate(const std::shared_ptr<ImportRun> &run);
    void finish_import(const std::shared_ptr<ImportRun> &run);
    // The files read into run: archives unpacked and checked against the
    // library, texts converted (off the GUI thread).
    static void read_import(ImportRun &run, const QStringList &paths);
    // The alerts for what the import could not take, or took in part.
    void report_import(const ImportRun &run);
    // Once the import is carried out (written: it wrote sheets).
    static void import_done(bool written);
    // One alert listing the files an import could not take, under the
    // localised heading key (also the alert's object name); none when empty.
    void show_import_failures(const QString &key, const QStringList &paths);
    void open_import_panel(const QStringList &extensions);

    wm_SplitView *m_split_view = nullptr;
    std::unique_ptr<wm_LibraryPane> m_lib_view;
    std::unique_ptr<wm_EditorPane> m_editor_view;
    std::unique_ptr<wm_ChatPane> m_aichat_view;
    wm_ImageButton *m_hide_sidebar_button = nullptr;
    wm_ImageButton *m_hide_chat_button = nullptr;
    double m_lib_width = 440;
    double m_chat_width = 300;
    bool m_last_auto_hide_lib = false;
    bool m_last_auto_hide_chat = false;
    bool m_hiding_side_view = false;
    bool m_app_focusing = true;
    bool m_proc_show_hide = false;
    bool m_show_hide_animating = false;
    bool m_inited = false;
    bool m_initing = false;
    // The accumulated finger travel of the gesture under way (none between
    // gestures and after a toggle).
    bool m_swipe_tracking = false;
    QPointF m_swipe_travel;
    int m_last_width = -1;
    wm_MainViewDelegate *m_action_delegate = nullptr;
    OpenPanel m_open_panel;
    SavePanel m_save_panel;
    FolderPanel m_folder_panel;
    Importer m_importer;
    std::deque<wm_ExportTask> m_export_tasks;
    std::optional<wm_ExportTask> m_exporting_task;
    // The sheets of the queue's tasks since it last stood still, those done,
    // those failed (over every task) and whether the user cancelled.
    qsizetype m_export_total = 0;
    qsizetype m_export_done = 0;
    qsizetype m_export_failed = 0;
    bool m_export_cancelled = false;
    QString m_export_reveal_folder;
    QPointer<QProgressDialog> m_export_progress;
    QVariantAnimation *m_slide = nullptr;
    wm_DelayedPerform *m_save_lib_size = nullptr;
    wm_DelayedPerform *m_reset_proc_show_hide = nullptr;
    wm_DelayedPerform *m_reset_button_after_grayed = nullptr;
    wm_DelayedPerform *m_lib_lost_focus = nullptr;
};
