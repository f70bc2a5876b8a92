/*
 * Runs a separate window that edits one sheet beside the main editor. The window has its own sheet
 * object, but with the listed sheet's text storage in it, so both editors work on one text;
 * closing hands the recording of edits back to the listed object. The first show places the window
 * and loads the sheet. Deactivation, closing, formatting, sharing and exporting save first, as the
 * screens they open or the library's export are given the sheet's guid and not its text. Most
 * other commands go straight to the editor view.
 */
#include "app/wm_editor_view_controller.h"

#include "app/wm_main_view.h"
#include "app/wm_main_view_controller.h"
#include "app/wm_main_window_controller.h"
#include "platform/wm_panel_folder.h"
#include "ui/controls/wm_export_notice.h"
#include "browser/wm_alerts.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "export/wm_exporter.h"
#include "format/wm_text_storage.h"
#include "format/wm_text_view.h"
#include "library/wm_groups.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "publish/wm_export_image_web_view_controller.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_share_menu_view_controller.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_file_path_utils.h"
#include "ui/themes/wm_colors.h"

#include <algorithm>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Makes the window and its editor view but loads no sheet: show_window does that, and until then
// m_sheet is null and the methods that use it have to cope.
wm_EditorViewController::wm_EditorViewController(const QString &sheet_guid, const QRect &main_editor_rect)
    : QWidget(nullptr, Qt::Window), m_sheet_guid(sheet_guid), m_main_editor_rect(main_editor_rect)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("editor_window"));
    setMinimumSize(250, 250);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor_view = new wm_EditorView(QRect(QPoint(0, 0), main_editor_rect.size()), false, this);
    // The view's requests come back to this window: table edits, the command popup and the AI
    // panel are opened by the editorview_ methods below.
    m_editor_view->set_action_delegate(this);
    layout->addWidget(m_editor_view);
    // Entered under the guid the window was made for; closeEvent takes the entry out by the same
    // guid.
    wm_NaviMgr::shared_mgr()->add_editor_vc(this, sheet_guid);

    // Either refresh can mean that the sheet is gone or that its group is now locked, so both lead
    // to the same test.
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_SHEETS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) { check_should_close(); });
    nc->add_observer(this, WM_GROUPS_REFRESHED_NOTIFICATION, [this](const wm_Notification &) { check_should_close(); });
}

wm_EditorViewController::~wm_EditorViewController()
{
    // The observers hold this window's bare pointer, so they have to go before it does.
    wm_NotificationCenter::shared_center()->remove_observer(this);
}

// Chooses where the window's inside goes, from the main editor's rectangle. With the editor at
// (300, 200), 800 by 600, and a title bar of 30, the upper frame starts at (380, 90) and is 630
// high; on a 1920 by 1080 screen at (0, 0) it fits, and the answer is (380, 120), 800 by 600.
QRect wm_EditorViewController::placement(const QRect &main_editor_rect, const QList<QRect> &screens,
                                         const QMargins &frame_margins)
{
    // The screens hold the whole window, its title bar and borders too: the
    // tests and the clamping run on the frame, and the answer is its inside.
    const QRect above = main_editor_rect.translated(80, -80).marginsAdded(frame_margins);
    const QRect below = main_editor_rect.translated(80, 50).marginsAdded(frame_margins);
    // The upper place is tried on every screen before the lower one is tried on any, so a later
    // screen that holds the upper place wins over an earlier one that holds just the lower.
    for (const QRect &s : screens) {
        if (s.contains(above))
            return above.marginsRemoved(frame_margins);
    }
    for (const QRect &s : screens) {
        if (s.contains(below))
            return below.marginsRemoved(frame_margins);
    }
    // Neither fits (a main window about as tall as the screen): the window
    // above, pulled onto the screen that shows most of it and made no larger
    // than that screen, so its title bar and edges stay within reach.
    const QRect *home = nullptr;
    // Starts below zero so that a screen sharing nothing with the frame (area 0) can still be
    // chosen; home stays null only when the list is empty. Of equal areas the first screen wins.
    qint64 shown = -1;
    for (const QRect &s : screens) {
        const QRect common = s.intersected(above);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > shown) {
            shown = area;
            home = &s;
        }
    }
    // With no usable screen to clamp to, the upper place is answered as it is.
    if (!home || home->isEmpty())
        return above.marginsRemoved(frame_margins);
    // The size is cut down first: std::clamp needs its upper limit not to be below its lower one,
    // which holds only when the frame is no larger than the screen.
    QRect placed(above.topLeft(), above.size().boundedTo(home->size()));
    // QRect::right() is the last column inside, hence the 1: on a screen from 0 to 1919 a frame
    // 800 wide may start at 1920 - 800 = 1120 at most. The same goes for bottom() below.
    placed.moveLeft(std::clamp(placed.left(), home->left(), home->right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), home->top(), home->bottom() + 1 - placed.height()));
    return placed.marginsRemoved(frame_margins);
}

void wm_EditorViewController::show_window()
{
    // Placed at the first show only; a later show leaves the window where the user has moved it.
    if (!m_window_inited) {
        QList<QRect> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens << s->availableGeometry();
        // Not yet shown, the window has no frame of its own: the main
        // window's tells how much the desktop adds around it.
        QMargins frame;
        // A main window without a native window yet leaves the margins at zero, and the placement
        // then reckons with the inside alone.
        if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window(); main && main->windowHandle())
            frame = main->windowHandle()->frameMargins();
        setGeometry(placement(m_main_editor_rect, screens, frame));
        m_window_inited = true;
    }
    reload_sheet_if_needed();
    show();
    raise();
    activateWindow();
}

void wm_EditorViewController::reload_sheet_if_needed()
{
    if (m_sheet_loaded)
        return;
    reload_sheet();
    // A sheet that was not found leaves this false, so the next show tries again; once loaded,
    // further calls do nothing.
    m_sheet_loaded = m_sheet != nullptr;
}

// Joins this window to the listed sheet's text. An unknown guid changes nothing. The connection
// made here has the sheet object as its context, so it ends with that object and its bare pointer
// is not used afterwards.
void wm_EditorViewController::reload_sheet()
{
    const wm_SheetPtr listed = wm_Sheets::shared_sheets()->sheet_by_guid(m_sheet_guid);
    if (!listed)
        return;
    // One storage per document: the main editor and this window edit the
    // same text, so neither overwrites the other's edits when it saves.
    if (!listed->text_storage())
        listed->generate_content();
    m_sheet = wm_Sheet::init_with_sheet(*listed, true);
    m_sheet->set_no_abstract(true);
    // Has to come before the view gets the sheet and before the connection below, which takes the
    // storage from m_sheet: otherwise they would work on another text than the main editor.
    m_sheet->take_over_text_storage(listed->text_storage());
    // Kept for closeEvent, which gives the text back to this very object.
    m_listed = listed;
    m_editor_view->set_sheets({m_sheet});
    // Every edit of the shared text (here or in the main editor) is saved
    // through this window's object while it is open.
    connect(m_sheet->text_storage().get(), &wm_TextStorage::did_process_editing, m_sheet.get(),
            [sheet = m_sheet.get()] { sheet->real_edited(); });
    wm_NaviMgr::shared_mgr()->set_cur_sheet(m_sheet_guid, m_sheet->content());
    // The title is taken from the content as loaded; editing the heading later does not change it
    // here. Both parts are filled in one pass, so a "%2" in a title stays as it is.
    setWindowTitle(QStringLiteral("%1 \u2023 %2")
                       .arg(wm_localized(QStringLiteral("sheet")),
                            wm_Sheet::get_title_of_sheet_content(m_sheet->content())));
}

void wm_EditorViewController::check_should_close()
{
    // Before a sheet is loaded there is nothing to judge: a window still waiting for its sheet
    // stays open.
    if (!m_sheet)
        return;
    // Found in the shown list or in the store (the trash included).
    const wm_SheetPtr now = wm_Sheets::shared_sheets()->sheet_by_guid(m_sheet_guid);
    // A sheet moved to the trash is still found, so its window stays. close() goes through
    // closeEvent and its steps, saving included.
    if (!now || wm_Groups::shared_groups()->group_in_real_locked(now->group()))
        close();
}

void wm_EditorViewController::save()
{
    if (m_sheet)
        m_sheet->save_for_close();
}

wm_TextView *wm_EditorViewController::text_view() const
{
    return m_editor_view->editor();
}

// The window's own appearance is set before the editor view redoes its colours.
void wm_EditorViewController::theme_changed()
{
    wm_Colors::shared_color()->set_appearance_for_view(this);
    m_editor_view->theme_changed();
}

void wm_EditorViewController::option_refreshed()
{
    m_editor_view->refresh_for_options_changed();
}

void wm_EditorViewController::closeEvent(QCloseEvent *event)
{
    // The order matters: the popover may still hold a change to the text, so it is applied before
    // the save, and the listed object takes the content over only after both.
    apply_and_close_edit_attachment_popover();
    save();
    // The main editor's object records the shared text's edits again.
    if (m_sheet && m_listed && m_listed->text_storage() == m_sheet->text_storage()) {
        // Only while the listed object still holds the shared storage: one that has been given
        // another text meanwhile keeps it.
        m_listed->take_over_text_storage(m_sheet->text_storage());
        m_listed->update_content_from(*m_sheet);
    }
    // The popup of this window's editor goes with it.
    if (auto *popup = wm_NaviMgr::shared_mgr()->cur_insight_vc<wm_InsightViewController>())
        if (popup->action_delegate() == this)
            popup->close();
    wm_NaviMgr::shared_mgr()->remove_editor_vc(m_sheet_guid);
    QWidget::closeEvent(event);
}

void wm_EditorViewController::changeEvent(QEvent *event)
{
    // ActivationChange comes on gaining and on losing activation; the isActiveWindow test picks
    // the loss, so the sheet is stored as the user turns to another window.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        save();
}

// ---- commands with their own steps ---------------------------------------------------

void wm_EditorViewController::insert_image()
{
    apply_and_close_edit_attachment_popover();
    // An empty list, as after a cancelled choice, inserts nothing.
    const QList<QUrl> images = wm_MainView::choose_image_urls(this, m_open_panel);
    if (!images.isEmpty())
        m_editor_view->insert_images(images);
}

void wm_EditorViewController::insert_table()
{
    apply_and_close_edit_attachment_popover();
    // The fixed id, the empty text, the range none and the row and column -1 stand for a table
    // that is not in the text yet.
    open_table_editor(QStringLiteral("new_table"), QString(), wm_Range::none(), -1, -1);
}

void wm_EditorViewController::open_table_editor(const QString &table_id, const QString &table_text,
                                                wm_Range para_range, qint64 def_row, qint64 def_col)
{
    // Shown without blocking: this call returns at once and the edited table arrives later in
    // edit_table_viewcontroller_done. Everything the dialog works on is therefore set before
    // show(), and it deletes itself when closed.
    auto *dialog = new wm_EditTableViewController(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_action_delegate(this);
    dialog->set_table_id(table_id);
    dialog->set_table_text(table_text);
    dialog->set_para_range(para_range);
    dialog->set_def_row(def_row);
    dialog->set_def_col(def_col);
    dialog->show();
}

void wm_EditorViewController::edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                                             const QString &table_text)
{
    m_editor_view->update_table(table_id, para_range, table_text);
}

void wm_EditorViewController::editorview_edit_table(const QString &table_id, const QString &table_text,
                                                    wm_Range para_range, qint64 def_row, qint64 def_col)
{
    // The popover goes at once, the dialog 100 ms later. The timer has this window as its context
    // and holds copies of the values, so a window closed and deleted in between opens no dialog.
    apply_and_close_edit_attachment_popover();
    // After the editor's own handling of the click or key has finished.
    QTimer::singleShot(100, this, [=, this] { open_table_editor(table_id, table_text, para_range, def_row, def_col); });
}

// ---- the command popup -------------------------------------------------------------

void wm_EditorViewController::editorview_should_insight(const QPointF &screen_point, bool, bool, bool)
{
    wm_InsightViewController::show_for(this, screen_point, false);
}

void wm_EditorViewController::insight_view_controller_done(const QString &key)
{
    m_editor_view->apply_markup_from_insight(key);
}

// ---- the AI panel and guard -----------------------------------------------------------

bool wm_EditorViewController::editorview_check_ai_privacy(const QString &ai_type, bool proceed_ai_task)
{
    auto *ctrl = wm_NaviMgr::shared_mgr()->main_window_ctrl<wm_MainWindowController>();
    wm_MainViewController *main = ctrl ? ctrl->content_view_controller() : nullptr;
    // Without the main window there is no one to ask: no AI action. The
    // main window carries out a task it waited for on its own sheet, so this
    // window's task is not handed on: once agreed, the user asks again here.
    Q_UNUSED(proceed_ai_task)
    return main && main->check_ai_privacy(ai_type, QPointF(), false, false);
}

void wm_EditorViewController::editorview_ai_continue(const QPointF &point, double editor_width,
                                                     const QString &ai_key)
{
    // Opens the panel in chat mode on the answer named by ai_key. The panel's commands and prompts
    // return through the two methods below, with the key of the answer they build on.
    wm_AIViewController::show_for(this, point, editor_width, QStringLiteral("chat"), ai_key);
}

void wm_EditorViewController::ai_view_controller_exec(const QString &cmd, const QString &prior_key)
{
    m_editor_view->aiview_exec_cmd(cmd, prior_key);
}

void wm_EditorViewController::ai_view_controller_commit(const QString &prompt, const QString &ai_type,
                                                        const QString &prior_key)
{
    m_editor_view->aiview_commit(prompt, ai_type, prior_key);
}

// ---- commands passed on ----------------------------------------------------------------

void wm_EditorViewController::apply_and_close_edit_attachment_popover()
{
    m_editor_view->apply_and_close_edit_attachment_popover();
}

// Defines a command that calls the editor view's method of the same name, so a name listed here
// has to exist in both classes. A command that needs a step of its own first, such as closing the
// popover or saving, is written out instead.
#define WM_PASS_ON(name)                                                                                     \
    void wm_EditorViewController::name() { m_editor_view->name(); }
WM_PASS_ON(heading1)
WM_PASS_ON(heading2)
WM_PASS_ON(heading3)
WM_PASS_ON(heading4)
WM_PASS_ON(heading5)
WM_PASS_ON(heading6)
WM_PASS_ON(divider)
WM_PASS_ON(unordered_list)
WM_PASS_ON(ordered_list)
WM_PASS_ON(quote)
WM_PASS_ON(codeblock)
WM_PASS_ON(commentblock)
WM_PASS_ON(strong)
WM_PASS_ON(emphasis)
WM_PASS_ON(code)
WM_PASS_ON(comment)
WM_PASS_ON(markup_delete)
WM_PASS_ON(marked)
WM_PASS_ON(clear_markup)
WM_PASS_ON(escape)
WM_PASS_ON(find)
WM_PASS_ON(find_replace)
WM_PASS_ON(find_next)
WM_PASS_ON(find_previous)
WM_PASS_ON(inc_indent)
WM_PASS_ON(dec_indent)
WM_PASS_ON(fold_list)
WM_PASS_ON(paste_text)
WM_PASS_ON(insert_date)
WM_PASS_ON(insert_link)
#undef WM_PASS_ON

void wm_EditorViewController::insert_footnote()
{
    // The popover's pending change reaches the text before the footnote is put in.
    apply_and_close_edit_attachment_popover();
    m_editor_view->insert_footnote();
}

void wm_EditorViewController::format()
{
    // The dialog is given the guid and not the text, so the edits are stored before it opens.
    // Without a loaded sheet the guid is empty.
    save();
    auto *dialog = new wm_FormatViewController(this);
    dialog->set_sheet_guid(m_sheet ? m_sheet->guid() : QString());
    dialog->set_action_delegate(this);
    dialog->show();
}

void wm_EditorViewController::sheet_format_view_controoler_format(bool remove_empty_lines, bool insert_empty_lines,
                                                                  bool remove_spaces, bool insert_space_between_words,
                                                                  bool indent, bool fullwidth_punctuation)
{
    // Six flags of one type, told apart by position alone: two of them swapped here or in the
    // declaration would still compile.
    m_editor_view->format_sheet(remove_empty_lines, insert_empty_lines, remove_spaces, insert_space_between_words,
                                indent, fullwidth_punctuation);
}

void wm_EditorViewController::share()
{
    // Without a publishing account the preferences open where accounts are
    // added; the main window's controller opens them.
    if (wm_PublishingAccounts::shared_publishing_accounts()->count() < 1) {
        wm_NotificationCenter::shared_center()->post(QStringLiteral("WM_SHOW_ACCOUNT_LIST_NOTIFICATION"));
        return;
    }
    save();
    // One share window at a time: an earlier one is closed before the new one takes its place.
    if (m_share_menu_window)
        m_share_menu_window->close();
    auto *share = new wm_ShareMenuViewController(this);
    share->setAttribute(Qt::WA_DeleteOnClose);
    // An empty guid gives an empty list and not a list holding one empty guid.
    share->set_share_guids(m_sheet_guid.isEmpty() ? QStringList() : QStringList{m_sheet_guid});
    m_share_menu_window = share;
    share->show_window();
}

void wm_EditorViewController::export_to_image()
{
    // Applied before the save, so that a change still in the popover is part of what is stored and
    // then drawn.
    apply_and_close_edit_attachment_popover();
    save();
    if (m_export_image_window)
        m_export_image_window->close();
    auto *screen = new wm_ExportImageWebViewController(this);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->set_share_guids(m_sheet_guid.isEmpty() ? QStringList() : QStringList{m_sheet_guid});
    m_export_image_window = screen;
    screen->show_window();
}

// Writes the sheet to path and reports through done, where an empty text means success. With no
// sheet loaded, done runs before this returns; otherwise the work goes to a worker and the answer
// comes later.
void wm_EditorViewController::write_export(const QString &format, const QString &path,
                                           std::function<void(const QString &failure)> done) const
{
    if (!m_sheet) {
        done(QStringLiteral("the sheet is not loaded"));
        return;
    }
    // This format is written by guid from the library, so edits not yet saved would be missing:
    // the caller saves first, as export_to_format does. The result is brought back to the main
    // queue.
    if (format == QLatin1String("lumra")) {
        const QString guid = m_sheet_guid;
        wm_Dispatch::global_async([guid, path, done] {
            const QString failure = wm_LumraFile::export_single_sheet_over(guid, path);
            wm_Dispatch::main_async([done, failure] { done(failure); });
        });
        return;
    }
    // The other formats get the live text, taken here before the worker starts, so typing during
    // the export does not reach the file. The worker holds copies and does not touch this window,
    // which may close meanwhile.
    const QString content = m_sheet->text_storage() ? m_sheet->text_storage()->full_string() : m_sheet->content();
    // The writers replace the file only once the new one is whole.
    wm_Dispatch::global_async([content, format, path, done] {
        wm_Exporter::shared_exporter()->export_content(content, format, path, [done, path](bool ok, const QString &) {
            done(ok ? QString() : QStringLiteral("%1 could not be written").arg(path));
        });
    });
}

// Saves, asks for a path and exports there. With no sheet loaded the name is proposed from an
// empty text, and write_export then reports the failure.
void wm_EditorViewController::export_to_format(const QString &format)
{
    save();
    const QString content = m_sheet ? m_sheet->content() : QString();
    const QString proposed = wm_Exporter::file_name_for(content, format);
    QString path;
    // A path function that has been set answers in place of the save panel; an empty path from
    // either ends the export.
    if (m_save_path) {
        path = m_save_path(proposed);
    } else {
        path = wm_panel_save_path(this, proposed);
    }
    if (path.isEmpty())
        return;
    // The window may be closed before the export ends. The notice of success is asked for even
    // then, with a null window; a failure has no window left to show its box on and is dropped.
    QPointer<wm_EditorViewController> self(this);
    write_export(format, path, [self, path](const QString &failure) {
        if (failure.isEmpty()) {
            wm_ExportNotice::reveal(self, path, true);
            return;
        }
        if (!self)
            return;
        // The box shows the localized sentence, an empty line and the reason in brackets, such as
        // "[/tmp/a.pdf could not be written]".
        QMessageBox *box = wm_Alerts::show_result_text(
            self, wm_localized(QStringLiteral("export_sheets_failed")) + QStringLiteral("\n\n[%1]").arg(failure), true);
        box->setObjectName(QStringLiteral("export_failed"));
    });
}

// ---- AI answers: passed on unchanged to the window's editor view ---------------------------

void wm_EditorViewController::ai_got_result(const QString &key, const QString &cur_msg,
                                            const QVariantList &messages)
{
    m_editor_view->ai_got_result(key, cur_msg, messages);
}

// Keys are not checked here. The calls may come before a sheet is loaded, as the editor view
// exists from the constructor on.
void wm_EditorViewController::ai_not_exists(const QString &key) { m_editor_view->ai_not_exists(key); }
void wm_EditorViewController::ai_pending(const QString &key) { m_editor_view->ai_pending(key); }
void wm_EditorViewController::ai_ratelimited(const QString &key) { m_editor_view->ai_ratelimited(key); }
void wm_EditorViewController::ai_err(const QString &key) { m_editor_view->ai_err(key); }
