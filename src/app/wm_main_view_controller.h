#pragma once

#include "ai/wm_ai_privacy_view_controller.h"
#include "ai/wm_ai_view_controller.h"
#include "app/wm_main_view_delegate.h"
#include "browser/wm_external_folder_warn_view_controller.h"
#include "browser/wm_sheet_history_view_controller.h"
#include "editor/wm_format_view_controller.h"
#include "editor/wm_insight_view_controller.h"
#include "format/wm_edit_table_view_controller.h"
#include "mindmap/wm_mindmap_view_controller_delegate.h"
#include "platform/wm_range.h"
#include "store/wm_sheet_history.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QAction;
class QMainWindow;
class wm_EditorCommands;
class wm_MainViewCommands;
class wm_MindMapCommands;
class wm_TextStorage;

// Posted by the dock menu's new-sheet item (no user info).
inline const QString WM_APP_NEWSHEET = QStringLiteral("WM_APP_NEWSHEET");
// Posted just before the main view is removed: sheet cards stop animating.
inline const QString WM_STOP_ANIMATIONS = QStringLiteral("WM_STOP_ANIMATIONS");

// What signing out needs of the session (the user manager and the server
// client); the defaults forget the stored token and send nothing.
struct wm_SessionHooks
{
    std::function<QString()> token;
    // Tells the server that token signs out; fire and forget, any thread.
    std::function<void(const QString &token)> logout;
    // Forgets the signed-in user; with blank_profile also the profile.
    std::function<void(bool blank_profile)> sign_out;
    // The id of the signed-in user ("" for none).
    std::function<QString()> user_id;

    static wm_SessionHooks defaults();
};

// The content of the main window: the main view with its three panes while a
// user is signed in, the sign-in view otherwise, switched when the sign-in
// state changes. It tears down the signed-in user's state at sign-out, shows
// the server's notices, follows the desktop's appearance while the theme
// follows it, keeps the main window's frame ("window_pos") and passes the
// window's activation on.
//
// It is also the one target of the menu bar (perform routes each item to the
// active sheet window, the footnote editor with the focus, the main view or
// the active mind map) and opens every dialog and window of the main window.
// A segue is a method: it builds the destination, hands over the m_will_
// fields and shows it; a screen not built yet opens a small window saying
// what comes. Dialogs and mind maps answer through their delegate calls.
//
// GUI thread, except the sign-in and sign-out notifications, which may
// arrive on any thread and do their interface work on the main queue.
class wm_MainViewController : public QWidget,
                              public wm_MainViewDelegate,
                              public wm_EditTableViewControllerDelegate,
                              public wm_InsightViewControllerDelegate,
                              public wm_ExternalFolderWarnViewControllerDelegate,
                              public wm_MindMapViewControllerDelegate,
                              public wm_SheetFormatViewControllerDelegate,
                              public wm_SheetHistoryViewControllerDelegate,
                              public wm_AIViewControllerDelegate,
                              public wm_AIPrivacyViewControllerDelegate
{
    Q_OBJECT

public:
    // Builds the main view (a widget implementing wm_MainViewCommands) for
    // its owner; without a factory it is wm_MainView. Tests install fakes.
    using MainViewFactory = std::function<QWidget *(wm_MainViewController *owner)>;
    static void set_main_view_factory(MainViewFactory factory);

    explicit wm_MainViewController(QWidget *parent = nullptr);
    ~wm_MainViewController() override;

    // ---- set-up and sign-in state ---------------------------------------------
    void view_did_load();
    void show_main_view();
    void show_login_view(bool deferred, bool logout);
    void nc_login_succ();
    void nc_invalid_token(const QVariantMap &user_info);
    void nc_delete_account();
    void nc_show_account_list();
    void new_msg();
    void nc_selected_sheets_refreshed(const QVariantMap &user_info);
    void nc_systheme_changed();
    void reset_theme_mode();
    void view_will_disappear();
    void window_active();
    void window_inactive();

    QWidget *main_view_widget() const { return m_main_view; }
    wm_MainViewCommands *main_view() const;
    QWidget *login_view() const { return m_login_view; }
    void set_session_hooks(wm_SessionHooks hooks) { m_session = std::move(hooks); }
    // The menu's quit item runs the application's quit steps.
    void set_quit_handler(std::function<void()> quit) { m_quit = std::move(quit); }

    // The menu bar follows the window and the full-screen state.
    void update_window_menu();
    void update_fullscreen(bool fullscreen);

    // ---- commands ------------------------------------------------------------
    // Runs the menu action of that name (item: the sending menu item, for
    // the AI items). Answers whether the name is a command of the menu bar.
    bool perform(const QString &action, QAction *item = nullptr);
    // YES while the main window is neither a sheet window nor a mind map.
    bool actived_main_vc() const;
    // The footnote editor with the keyboard focus in the active window.
    wm_EditorCommands *active_footnote_editor() const;
    void apply_and_close_edit_attachment_popover();
    // Brings the main window to the front (when one is registered).
    void lumra_window();
    void new_sheet();

    // The sheets of folders exported as long images: folders inside another
    // given folder count once, locked folders are left out, each sheet is
    // listed once in the order of the first folder holding it; scope 1 takes
    // every sub-folder too.
    static QStringList collect_group_sheets(const wm_GroupList &groups, qint64 scope);

    // ---- segues ----------------------------------------------------------------
    void perform_segue(const QString &identifier);
    // Opens the long-image export of sheets (and the groups they came from),
    // closing an earlier one.
    void present_export_image_web_vc(const QStringList &sheet_guids, const wm_GroupList &groups);
    QWidget *export_image_window() const { return m_export_image_window_ctrl; }
    QWidget *share_menu_window() const { return m_share_menu_window; }
    // Tests watch segues instead of opening them: a hook answering YES takes
    // the segue over (the hand-over fields are set by then).
    void set_segue_hook(std::function<bool(const QString &identifier)> hook) { m_segue_hook = std::move(hook); }
    // The open window of a segue's screen, null when none is open.
    QWidget *segue_window(const QString &identifier) const { return m_segue_windows.value(identifier).data(); }

    // ---- wm_MainViewDelegate ------------------------------------------------------
    void mainview_open_mindmap(wm_TextStorage *text_storage, const QString &para_id, quint64 para_location,
                               const QSet<QString> &folded_paras, const QSet<QString> &folded_bullets,
                               const QString &edit_para, bool ai_limited) override;
    void mainview_edit_table(const QString &table_id, const QString &table_text, wm_Range para_range, qint64 def_row,
                             qint64 def_col) override;
    void mainview_update_folded_paras(wm_TextStorage *text_storage, const QSet<QString> &folded_paras,
                                      const QSet<QString> &folded_bullets) override;
    void mainview_inserted_topic(wm_TextStorage *text_storage, const QString &para_id) override;
    void mainview_export_image(const QStringList &sheet_guids) override;
    void mainview_share_sheets(const QStringList &sheet_guids) override;
    void mainview_export_groups_to_image(const wm_GroupList &groups) override;
    void mainview_statistics_sheets(const QStringList &sheet_guids) override;
    void mainview_history_sheet(const QString &sheet_guid) override;
    void mainview_format_sheet(const QString &sheet_guid) override;
    void mainview_open_sheets(const QStringList &sheet_guids) override;
    void mainview_set_lock_password() override;
    void mainview_unlock_groups(const QStringList &group_guids) override;
    void mainview_show_external_folder_warn() override;
    void mainview_insert_footnote() override;
    void mainview_should_insight(QPointF point, bool at_empty, bool full_empty, bool enough) override;
    void mainview_ai_continue(QPointF point, double editor_width, const QString &ai_key) override;
    bool mainview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task) override;

    // ---- answers of mind maps and dialogs --------------------------------------------
    // Answers of a mind-map window (map: the sender). Each acts on the main
    // editor only when the map was built on the editor's storage and the
    // paragraph at the range still has the map's paragraph id.
    void mindmap_viewcontroller_foldbtn_clicked(wm_MindMapCommands *map, const QString &para_id,
                                                wm_Range para_range) override;
    bool mindmap_viewcontroller_delete_para_id(wm_MindMapCommands *map, const QString &para_id,
                                               wm_Range para_range) override;
    void mindmap_viewcontroller_select_para_id(wm_MindMapCommands *map, const QString &para_id,
                                               wm_Range para_range) override;
    bool mindmap_viewcontroller_apply_node_text(wm_MindMapCommands *map, const QString &text, const QString &para_id,
                                                wm_Range para_range) override;
    QString mindmap_viewcontroller_get_node_text_for_para_id(wm_MindMapCommands *map, const QString &para_id,
                                                             wm_Range para_range) override;
    bool mindmap_viewcontroller_insert_topic(wm_MindMapCommands *map, const QString &text, const QString &sel_para_id,
                                             wm_Range para_range, bool at_last) override;
    bool mindmap_viewcontroller_insert_subtopic(wm_MindMapCommands *map, const QString &text,
                                                const QString &sel_para_id, wm_Range para_range) override;
    bool mindmap_viewcontroller_move_para_to_parent(wm_MindMapCommands *map, const QString &para_id,
                                                    wm_Range para_range, const QString &parent_para_id,
                                                    wm_Range parent_para_range) override;
    bool mindmap_viewcontroller_move_para_above(wm_MindMapCommands *map, const QString &para_id, wm_Range para_range,
                                                const QString &above_para_id, wm_Range above_para_range) override;
    bool mindmap_viewcontroller_move_para_below(wm_MindMapCommands *map, const QString &para_id, wm_Range para_range,
                                                const QString &below_para_id, wm_Range below_para_range) override;
    void mindmap_viewcontroller_undo(wm_MindMapCommands *map) override;
    void mindmap_viewcontroller_redo(wm_MindMapCommands *map) override;
    bool mindmap_viewcontroller_gen_article(wm_MindMapCommands *map, const QString &para_id,
                                            quint64 para_location) override;
    bool mindmap_viewcontroller_ext_node(wm_MindMapCommands *map, const QString &para_id, quint64 para_location,
                                         const QString &ext_para, wm_Range ext_para_range) override;
    void mindmap_viewcontroller_ai_confirm(wm_MindMapCommands *map, const QString &ai_key) override;
    void mindmap_viewcontroller_ai_discard(wm_MindMapCommands *map, const QString &ai_key) override;
    bool mindmap_viewcontroller_check_ai_privacy(const QString &ai_type) override;

    void insight_view_controller_done(const QString &item) override;
    void ai_view_controller_exec(const QString &cmd, const QString &prior_key) override;
    void ai_view_controller_commit(const QString &prompt, const QString &ai_type, const QString &prior_key) override;
    void ai_privacy_viewcontroller_agree_and_continue(const QString &ai_type, QPointF caret_point,
                                                      bool need_show_ai_input, bool proceed_ai_task) override;
    // The AI panel at point (screen) for an AI type, once the AI guard lets
    // the action through.
    void mainview_ai(const QString &ai_type, QPointF caret_point, double editor_width);
    void bind_phone_viewcontroller_succ_and_continue(const QString &ai_type, QPointF caret_point,
                                                     bool need_show_ai_input, bool proceed_ai_task);
    void external_folder_warn_viewcontroller_agree_and_continue() override;
    bool sheet_history_view_controller_restore(const wm_SheetHistoryPtr &version) override;
    void sheet_format_view_controoler_format(bool remove_empty_lines, bool insert_empty_lines, bool remove_spaces,
                                             bool insert_space_between_words, bool indent,
                                             bool fullwidth_punctuation) override;
    void edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                        const QString &table_text) override;
    void whatsnew_view_controller_btn_try_clicked() {}
    void login_view_forget_password_click(const QString &email);

    // The AI prerequisites: a bound mobile number, then the privacy consent.
    // YES: go on at once; NO: a dialog was queued for the missing one.
    bool check_ai_privacy(const QString &ai_type, QPointF caret_point, bool need_show_ai_input,
                          bool proceed_ai_task);
    bool check_bind_phone(const QString &ai_type, QPointF caret_point, bool need_show_ai_input,
                          bool proceed_ai_task);
    // Remembers the AI request and opens the dialog it waits for, after the
    // current event.
    void queue_ai_prerequisite(const QString &segue, const QString &ai_type, QPointF caret_point,
                               bool need_show_ai_input, bool proceed_ai_task);
    // How the checks learn the two states; tests install their own.
    void set_ai_prerequisites(std::function<bool()> has_mobile, std::function<bool()> has_privacy_consent)
    {
        m_has_mobile = std::move(has_mobile);
        m_has_privacy_consent = std::move(has_privacy_consent);
    }

    // ---- hand-over fields (read by the segues; tests read them too) --------------
    QString m_will_open_settings_page;
    QString m_will_open_mindmap_para_id;
    wm_TextStorage *m_will_open_mindmap_text_storage = nullptr;
    quint64 m_will_open_mindmap_para_location = 0;
    QSet<QString> m_will_open_mindmap_folded_paras;
    QSet<QString> m_will_open_mindmap_folded_bullets;
    QString m_will_open_mindmap_edit_para;
    bool m_will_open_mindmap_ai_limited = false;
    QString m_will_open_sheet_guid;
    QStringList m_will_open_statistics_sheets;
    QStringList m_will_share_sheets;
    QString m_email;
    QString m_will_open_ai_type;
    QPointF m_will_open_ai_caret_point;
    double m_will_open_ai_editor_width = 0;
    QString m_will_open_ai_prior_key;
    bool m_will_need_show_ai_input = false;
    bool m_proceed_ai_task = false;
    QString m_will_open_history_sheet;
    QString m_will_edit_table_table_id;
    QString m_will_edit_table_table_text;
    wm_Range m_will_edit_table_para_range;
    qint64 m_will_edit_table_def_row = -1;
    qint64 m_will_edit_table_def_col = -1;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // What's New made once its selection's frame is out (a posted event).
    bool event(QEvent *e) override;

private:
    void view_did_layout();
    void teardown();
    bool map_targets_editor(wm_MindMapCommands *map, const QString &para_id, wm_Range para_range) const;
    void run_editor_command(const std::function<void(wm_EditorCommands *)> &command);
    void run_main_command(const std::function<void(wm_MainViewCommands *)> &command);
    bool open_dialog_window(const QString &identifier, QWidget *window);
    QRect main_editor_rect() const;
    void settings();
    void about();
    void statistics();
    void insert_image();
    void insert_table();
    void open_url(const QString &url);
    QMainWindow *main_window() const;

    QPointer<QWidget> m_main_view;
    QPointer<QWidget> m_login_view;
    QPointer<QWidget> m_export_image_window_ctrl;
    wm_GroupList m_will_export_groups;
    QPointer<QWidget> m_share_menu_window;
    QHash<QString, QPointer<QWidget>> m_segue_windows;
    wm_SessionHooks m_session;
    std::function<bool(const QString &)> m_segue_hook;
    std::function<void()> m_quit;
    std::function<bool()> m_has_mobile;
    std::function<bool()> m_has_privacy_consent;
    bool m_loaded = false;
};
