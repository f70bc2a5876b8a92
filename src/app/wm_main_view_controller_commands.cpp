// The main controller's menu commands: each action is routed to the active
// sheet window, the footnote editor with the focus, the main view or the
// active mind map, or carried out here; and the segues that open the dialogs.
#include "app/wm_coming_window.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view.h"
#include "app/wm_main_view_commands.h"
#include "app/wm_main_view_controller.h"
#include "publish/wm_export_image_data.h"
#include "publish/wm_export_image_web_view_controller.h"
#include "publish/wm_publishing_accounts.h"
#include "publish/wm_share_menu_view_controller.h"
#include "services/wm_editor_commands.h"
#include "store/wm_alpha.h"

#include "app/wm_account_shell.h"
#include "app/wm_main_window_controller.h"
#include "mindmap/wm_mindmap_view_controller.h"
#include "services/wm_mindmap_commands.h"
#include "browser/wm_statistics_view_controller.h"
#include "format/wm_edit_table_view_controller.h"
#include "library/wm_groups.h"
#include "library/wm_sheets.h"
#include "platform/wm_delayed_perform.h"
#include "platform/wm_dispatch.h"
#include "preferences/wm_settings_view_controller.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_groups.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <QUrl>

namespace {

using Editor = void (wm_EditorCommands::*)();
using Main = void (wm_MainViewCommands::*)();
using MindMap = void (wm_MindMapCommands::*)();

// E: the active sheet window's controller, else the main view.
const QHash<QString, Editor> &editor_family()
{
    // The table is built on the first call and shared from then on; perform looks names up in it
    // by constFind. An action name belongs in one family table, since perform stops at the first
    // table that has it and an entry in a later one would not be reached.
    static const QHash<QString, Editor> table = {
        {"find", &wm_EditorCommands::find},
        {"find_replace", &wm_EditorCommands::find_replace},
        {"find_next", &wm_EditorCommands::find_next},
        {"find_prev", &wm_EditorCommands::find_previous},
        {"inc_indent", &wm_EditorCommands::inc_indent},
        {"dec_indent", &wm_EditorCommands::dec_indent},
        {"clear_markup", &wm_EditorCommands::clear_markup},
        {"heading1", &wm_EditorCommands::heading1},
        {"heading2", &wm_EditorCommands::heading2},
        {"heading3", &wm_EditorCommands::heading3},
        {"heading4", &wm_EditorCommands::heading4},
        {"heading5", &wm_EditorCommands::heading5},
        {"heading6", &wm_EditorCommands::heading6},
        {"divider", &wm_EditorCommands::divider},
        {"unordered_list", &wm_EditorCommands::unordered_list},
        {"ordered_list", &wm_EditorCommands::ordered_list},
        {"fold_list", &wm_EditorCommands::fold_list},
        {"block_quote", &wm_EditorCommands::quote},
        {"code_block", &wm_EditorCommands::codeblock},
        {"comment_block", &wm_EditorCommands::commentblock},
    };
    return table;
}

// E+: the same after the attachment popover is applied and closed.
const QHash<QString, Editor> &editor_plus_family()
{
    // Where a command stands decides its steps: moved from here to editor_family it would still
    // reach the same target, but perform would no longer have the attachment popover applied and
    // closed ahead of it.
    static const QHash<QString, Editor> table = {
        {"export_to_image", &wm_EditorCommands::export_to_image},
        {"export_to_pdf", &wm_EditorCommands::export_to_pdf},
        {"export_to_docx", &wm_EditorCommands::export_to_docx},
        {"export_to_md", &wm_EditorCommands::export_to_md},
        {"export_to_txt", &wm_EditorCommands::export_to_txt},
        {"export_to_lumra", &wm_EditorCommands::export_to_lumra},
        {"share", &wm_EditorCommands::share},
        {"format", &wm_EditorCommands::format},
        {"insert_footnote", &wm_EditorCommands::insert_footnote},
    };
    return table;
}

// F: the footnote editor with the focus, else as E.
const QHash<QString, Editor> &footnote_family()
{
    // perform asks this table before the others. The entries are methods of wm_EditorCommands, so
    // one member pointer serves a footnote editor, a sheet window and the main view alike.
    // insert_image is missing here because a footnote takes it through a different method,
    // insert_files.
    static const QHash<QString, Editor> table = {
        {"strong", &wm_EditorCommands::strong},
        {"emphasis", &wm_EditorCommands::emphasis},
        {"code", &wm_EditorCommands::code},
        {"marked", &wm_EditorCommands::marked},
        {"markup_delete", &wm_EditorCommands::markup_delete},
        {"escape", &wm_EditorCommands::escape},
        {"insert_date", &wm_EditorCommands::insert_date},
        {"insert_link", &wm_EditorCommands::insert_link},
        {"paste_text", &wm_EditorCommands::paste_text},
        {"markup_comment", &wm_EditorCommands::comment},
    };
    return table;
}

// M: only while the main window is the active one, on the main view.
const QHash<QString, std::function<void(wm_MainViewCommands *)>> &main_family()
{
    using F = std::function<void(wm_MainViewCommands *)>;
    // Wraps a plain member pointer so that it fits the same table as the lambdas below, which pass
    // an argument such as a format name. The pointer is captured by value, as the wrappers live on
    // in the static table after this call has returned.
    auto call = [](Main m) { return F([m](wm_MainViewCommands *v) { (v->*m)(); }); };
    // Names starting with "enable_" carry a meaning beyond this table: perform refreshes the
    // window menu after them. A new switch whose state the menu shows needs that prefix, while
    // "show_spelling" and "check_spelling" run without a refresh.
    static const QHash<QString, F> table = {
        {"new_group", call(&wm_MainViewCommands::new_group)},
        {"new_sheet", call(&wm_MainViewCommands::new_sheet)},
        {"new_mindmap", call(&wm_MainViewCommands::new_mindmap)},
        {"new_external_folder", call(&wm_MainViewCommands::new_external_folder)},
        {"prev_sheet", call(&wm_MainViewCommands::prev_sheet)},
        {"next_sheet", call(&wm_MainViewCommands::next_sheet)},
        {"del_sheet", call(&wm_MainViewCommands::del_sheet)},
        {"lock_group", call(&wm_MainViewCommands::lock_group)},
        {"group_overview", call(&wm_MainViewCommands::group_overview)},
        {"fav_sheet", call(&wm_MainViewCommands::fav_sheet)},
        {"unfav_sheet", call(&wm_MainViewCommands::unfav_sheet)},
        {"pin_sheet", call(&wm_MainViewCommands::pin_sheet)},
        {"unpin_sheet", call(&wm_MainViewCommands::unpin_sheet)},
        {"merge_sheets", call(&wm_MainViewCommands::merge_sheets)},
        {"open_mindmap", call(&wm_MainViewCommands::open_mindmap)},
        {"import_from_lumra", call(&wm_MainViewCommands::import_from_lumra)},
        {"import_from_txt", call(&wm_MainViewCommands::import_from_txt)},
        {"import_from_md", call(&wm_MainViewCommands::import_from_md)},
        {"show_spelling", call(&wm_MainViewCommands::show_spelling)},
        {"check_spelling", call(&wm_MainViewCommands::check_spelling)},
        {"ai_keep", F([](wm_MainViewCommands *v) { v->ai_keep(); })},
        {"ai_discard", F([](wm_MainViewCommands *v) { v->ai_discard(); })},
        {"ai_edit", call(&wm_MainViewCommands::ai_edit)},
        {"search_in_groups", call(&wm_MainViewCommands::show_search)},
        {"open_sheet", call(&wm_MainViewCommands::open_sheet_in_window)},
        {"show_hide_library", F([](wm_MainViewCommands *v) { v->show_hide_lib(true); })},
        {"show_hide_chat", F([](wm_MainViewCommands *v) { v->show_hide_chat(true); })},
        {"export_group_to_image", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("jpeg")); })},
        {"export_group_to_pdf", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("pdf")); })},
        {"export_group_to_docx", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("docx")); })},
        {"export_group_to_md", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("md")); })},
        {"export_group_to_txt", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("txt")); })},
        {"export_group_to_lumra", F([](wm_MainViewCommands *v) { v->group_export(QStringLiteral("lumra")); })},
        {"ask_ai", F([](wm_MainViewCommands *v) { v->ai_exec(QStringLiteral("ask_ai")); })},
        {"enable_check_spelling", call(&wm_MainViewCommands::enable_check_spelling)},
        {"enable_check_grammar", call(&wm_MainViewCommands::enable_check_grammar)},
        {"enable_correct_spelling", call(&wm_MainViewCommands::enable_correct_spelling)},
    };
    return table;
}

// M+: the attachment popover first (always), then as M.
const QHash<QString, Main> &main_plus_family()
{
    // For these the popover step and the command can part ways: the popover is handled by
    // whichever editor is the target, also when a sheet window is active, whereas run_main_command
    // then drops the command itself.
    static const QHash<QString, Main> table = {
        {"duplicate_sheet", &wm_MainViewCommands::duplicate_sheet},
        {"sheet_info", &wm_MainViewCommands::sheet_info},
        {"history", &wm_MainViewCommands::history},
    };
    return table;
}

// MM: the active mind map.
const QHash<QString, std::function<void(wm_MindMapCommands *)>> &mindmap_family()
{
    using F = std::function<void(wm_MindMapCommands *)>;
    // As in main_family, this lets commands without arguments and the styles with their number
    // share one function type.
    auto call = [](MindMap m) { return F([m](wm_MindMapCommands *v) { (v->*m)(); }); };
    // The action names count from one and select_style from zero: "mindmap_style1" gives 0 and
    // "mindmap_style5" gives 4. The number is captured by value when the table is built.
    auto style = [](int s) { return F([s](wm_MindMapCommands *v) { v->select_style(s); }); };
    static const QHash<QString, F> table = {
        {"insert_topic", call(&wm_MindMapCommands::insert_topic)},
        {"insert_subtopic", call(&wm_MindMapCommands::insert_subtopic)},
        {"zoom_inc", call(&wm_MindMapCommands::zoom_inc)},
        {"zoom_dec", call(&wm_MindMapCommands::zoom_dec)},
        {"fold_subtopic", call(&wm_MindMapCommands::fold_subtopic)},
        {"zoom_default", call(&wm_MindMapCommands::zoom_def)},
        {"mindmap_save_img", call(&wm_MindMapCommands::save_image)},
        {"mindmap_ext_node", call(&wm_MindMapCommands::ext_node)},
        {"mindmap_gen_article", call(&wm_MindMapCommands::gen_article)},
        {"mindmap_style1", style(0)},
        {"mindmap_style2", style(1)},
        {"mindmap_style3", style(2)},
        {"mindmap_style4", style(3)},
        {"mindmap_style5", style(4)},
    };
    return table;
}

} // namespace

// ---- routing ------------------------------------------------------------------------

bool wm_MainViewController::actived_main_vc() const
{
    // The answer is reached by exclusion: true when the window manager reports neither an active
    // sheet window nor an active mind map. It does not ask whether the main window itself has the
    // focus.
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    return !navi->get_active_editor_vc<QObject>() && !navi->get_active_mindmap_vc<QObject>();
}

// Gives null when no window of the application is active, when that window has no focus widget, or
// when the focus is on something other than a footnote editor. Callers take null as the sign to go
// on to run_editor_command. The result is typed as the general editor interface, so insert_image
// casts it back to reach insert_files.
wm_EditorCommands *wm_MainViewController::active_footnote_editor() const
{
    QWidget *key = QApplication::activeWindow();
    QWidget *focus = key ? key->focusWidget() : nullptr;
    // A cast of a null focus yields null, so the missing window and the missing focus need no
    // branch of their own.
    return dynamic_cast<wm_FootnoteEditorCommands *>(focus);
}

namespace {

// A command for the window that was in front before a click on the main
// window's menu bar covered it: that window comes back in front first, and
// the command runs once it is (a topic's editor opened in a covered map lost
// the keys to the main window), or after a moment when the desktop keeps it
// back.
void run_uncovered(QObject *target, const std::function<void()> &command)
{
    QWidget *window = wm_NaviMgr::window_of(target);
    QWidget *active = QApplication::activeWindow();
    // The command runs at once when there is nothing to bring back: the target has no window, its
    // window is already active, or the active window is not the main one. That last case also
    // covers no active window at all while the main window exists.
    if (!window || window == active || active != wm_NaviMgr::shared_mgr()->main_window()) {
        command();
        return;
    }
    // Activation is a request to the desktop and may be granted later, so the command cannot
    // simply follow this line; it waits for the focus signal or the timer below.
    wm_NaviMgr::bring_forward(window);
    // The guard is the context of both the connection and the timer, and a child of the window. If
    // the window is destroyed while the command waits, the guard goes with it and neither can run
    // the command on a target that is gone.
    auto *guard = new QObject(window);
    // Both the signal and the timer may call this, and the command must run once. deleteLater
    // takes effect only back in the event loop, so the property closes the gap until then. It is
    // set before the command runs, because the command may itself move the focus and bring the
    // signal in again.
    auto run = [guard, command] {
        if (guard->property("ran").toBool())
            return;
        guard->setProperty("ran", true);
        guard->deleteLater();
        command();
    };
    // The signal comes for every change of focus window, with null when the application loses the
    // focus, so other windows and null are passed over. If the right window gets the focus after
    // 80 ms, the command runs then, and the guard is normally gone before the timer's 500 ms are
    // up.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, guard, [window, run](QWindow *now) {
        if (now && now == window->windowHandle())
            run();
    });
    QTimer::singleShot(500, guard, run);
}

} // namespace

// The command may run after this method has returned, when a covered sheet window has to come
// forward first. It is therefore copied into the lambda, and callers must capture by value and not
// refer to their own locals. The main view needs no such wait and is called directly. With neither
// a sheet window nor a main view nothing happens.
void wm_MainViewController::run_editor_command(const std::function<void(wm_EditorCommands *)> &command)
{
    if (auto *editor_window = wm_NaviMgr::shared_mgr()->get_active_editor_vc<wm_EditorCommands>())
        run_uncovered(dynamic_cast<QObject *>(editor_window), [command, editor_window] { command(editor_window); });
    else if (wm_MainViewCommands *v = main_view())
        command(v);
}

// A command is dropped without notice when there is no main view or when a sheet window or mind
// map is the active one. Unlike run_editor_command this runs the command before returning, so
// callers may rely on its effects afterwards.
void wm_MainViewController::run_main_command(const std::function<void(wm_MainViewCommands *)> &command)
{
    wm_MainViewCommands *v = main_view();
    if (v && actived_main_vc())
        command(v);
}

// This takes the same route as the editor commands, so the popover closed is that of the editor
// the next command will reach. For a covered sheet window both calls wait for the same focus
// signal, and Qt calls connections in the order they were made, which keeps the popover first. In
// that case the popover can still be open when this returns.
void wm_MainViewController::apply_and_close_edit_attachment_popover()
{
    run_editor_command([](wm_EditorCommands *e) { e->apply_and_close_edit_attachment_popover(); });
}

// Returns true when the name is known, even if no window was there to take the command, and false
// only for a name that no table or branch has. The tables are asked first, then the single actions
// below. The menu item may be null; only "ai" reads it.
bool wm_MainViewController::perform(const QString &action, QAction *item)
{
    if (auto it = footnote_family().constFind(action); it != footnote_family().constEnd()) {
        const Editor m = it.value();
        if (wm_EditorCommands *footnote = active_footnote_editor())
            (footnote->*m)();
        else
            run_editor_command([m](wm_EditorCommands *e) { (e->*m)(); });
        return true;
    }
    // Kept out of the tables because its two targets need different calls: a footnote editor is
    // handed chosen files, other editors run their own insert_image.
    if (action == QLatin1String("insert_image")) {
        insert_image();
        return true;
    }
    if (auto it = editor_family().constFind(action); it != editor_family().constEnd()) {
        const Editor m = it.value();
        run_editor_command([m](wm_EditorCommands *e) { (e->*m)(); });
        return true;
    }
    if (auto it = editor_plus_family().constFind(action); it != editor_plus_family().constEnd()) {
        const Editor m = it.value();
        // The target is looked up anew for each of the two calls, so the popover step and the
        // command both follow the window that is active at their moment.
        apply_and_close_edit_attachment_popover();
        run_editor_command([m](wm_EditorCommands *e) { (e->*m)(); });
        return true;
    }
    if (auto it = main_family().constFind(action); it != main_family().constEnd()) {
        // The menu refresh below does not depend on the outcome: it comes even if run_main_command
        // dropped the command, and being after it, it finds the switch already changed when the
        // command did run.
        run_main_command(it.value());
        if (action.startsWith(QLatin1String("enable_")))
            update_window_menu();
        return true;
    }
    if (auto it = main_plus_family().constFind(action); it != main_plus_family().constEnd()) {
        const Main m = it.value();
        apply_and_close_edit_attachment_popover();
        run_main_command([m](wm_MainViewCommands *v) { (v->*m)(); });
        return true;
    }
    if (auto it = mindmap_family().constFind(action); it != mindmap_family().constEnd()) {
        // There is no fallback to the main view here. Without an active mind map the action has no
        // effect, yet it still counts as known. The function is copied into the lambda, since a
        // covered map runs it later.
        if (auto *map = wm_NaviMgr::shared_mgr()->get_active_mindmap_vc<wm_MindMapCommands>())
            run_uncovered(dynamic_cast<QObject *>(map), [run = it.value(), map] { run(map); });
        return true;
    }

    wm_Options *options = wm_Options::shared_options();
    if (action == QLatin1String("ai")) {
        // The feature is carried by the menu item as a property, so one action name serves any
        // number of AI features. A missing item or property gives an empty string, and then
        // nothing is run.
        const QString feature = item ? item->property("feature_id").toString() : QString();
        if (!feature.isEmpty())
            run_main_command([feature](wm_MainViewCommands *v) { v->ai_exec(feature); });
    } else if (action == QLatin1String("quit")) {
        // A quit handler, when set, replaces the application's own quit, so it has to end the
        // program itself if that is wanted.
        if (m_quit)
            m_quit();
        else
            QCoreApplication::quit();
    } else if (action == QLatin1String("config")) {
        settings();
    } else if (action == QLatin1String("about")) {
        about();
    } else if (action == QLatin1String("settings")) {
        settings();
    } else if (action == QLatin1String("themes")) {
        // The wanted pane is passed through a member, since settings() takes no argument. It must
        // be set before the call and is cleared after it; left in place, a later plain "settings"
        // would pull an open window back to the themes pane.
        m_will_open_settings_page = QStringLiteral("the");
        settings();
        m_will_open_settings_page.clear();
    } else if (action == QLatin1String("theme_match_system")) {
        // The three theme actions map to the stored mode numbers: 0 follows the system, 1 is
        // light, 2 is dark.
        options->set_theme_mode(0);
    } else if (action == QLatin1String("theme_light")) {
        options->set_theme_mode(1);
    } else if (action == QLatin1String("theme_dark")) {
        options->set_theme_mode(2);
    } else if (action == QLatin1String("typewriter_mode")) {
        options->set_typewriter_mode(!options->typewriter_mode());
    } else if (action == QLatin1String("statistics")) {
        statistics();
    } else if (action == QLatin1String("insert_table")) {
        insert_table();
    } else if (action == QLatin1String("website")) {
        open_url(wm_alpha::website());
    } else if (action == QLatin1String("faq")) {
        open_url(wm_alpha::faq());
    } else if (action == QLatin1String("tutorial")) {
        open_url(wm_alpha::tutorial());
    } else if (action == QLatin1String("lumra_window")) {
        lumra_window();
    } else if (action == QLatin1String("close_window")) {
        // Closes the application's main window whichever window is active at the time.
        if (QWidget *main = wm_NaviMgr::shared_mgr()->app_main_window())
            main->close();
    } else if (action == QLatin1String("move_line_up") || action == QLatin1String("move_line_down") ||
               action == QLatin1String("fake_nav")) {
        // No effect.
    } else {
        // Reached only by names that neither the tables nor the branches know. Actions listed just
        // above as having no effect are known and report true.
        return false;
    }
    return true;
}

// Follows the same rule as the menu action "new_sheet": with a sheet window or mind map active,
// nothing is created.
void wm_MainViewController::new_sheet()
{
    run_main_command([](wm_MainViewCommands *v) { v->new_sheet(); });
}

void wm_MainViewController::lumra_window()
{
    if (auto *ctrl = wm_NaviMgr::shared_mgr()->main_window_ctrl())
        ctrl->show_window();
}

// ---- commands with their own steps ------------------------------------------------------

void wm_MainViewController::about()
{
    // An about window that already exists is reused: show brings it back if it was hidden, raise
    // puts it on top and activateWindow asks for the keyboard focus.
    if (QWidget *w = wm_NaviMgr::window_of(wm_NaviMgr::shared_mgr()->cur_about_vc<QObject>())) {
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    perform_segue(QStringLiteral("about"));
}

void wm_MainViewController::settings()
{
    // perform_segue closes the popover too, but an open settings window is handled below without
    // getting there, so the step is needed here as well.
    apply_and_close_edit_attachment_popover();
    if (auto *w = wm_NaviMgr::shared_mgr()->cur_settings_vc()) {
        // The open window shows the asked pane; asked for none, it stays
        // on the pane the user left it at.
        if (!m_will_open_settings_page.isEmpty())
            w->set_default_select(m_will_open_settings_page);
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    // A new window is opened while m_will_open_settings_page still holds the asked pane; perform
    // clears it only after this method has returned.
    perform_segue(QStringLiteral("settings"));
}

void wm_MainViewController::statistics()
{
    apply_and_close_edit_attachment_popover();
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    // This test stands before run_main_command on purpose of order: a statistics window that is
    // showing is updated even while a sheet window or mind map is active, when the command below
    // would be dropped.
    if (navi->statistics_vc_showing()) {
        navi->update_statistics_vc({});
        return;
    }
    run_main_command([](wm_MainViewCommands *v) { v->statistics(); });
}

void wm_MainViewController::insert_image()
{
    // The cast back is needed because insert_files belongs to the footnote interface and not to
    // the general one that active_footnote_editor returns.
    if (auto *footnote = dynamic_cast<wm_FootnoteEditorCommands *>(active_footnote_editor())) {
        // The same panel as the editor's pictures.
        auto *view = qobject_cast<wm_MainView *>(m_main_view.data());
        // Only local files are collected, as the footnote takes paths; other addresses are passed
        // over. If none remain, the footnote is left untouched. Without a main view of the
        // expected class the chooser gets a default, empty OpenPanel.
        QStringList files;
        for (const QUrl &url : wm_MainView::choose_image_urls(QApplication::activeWindow(),
                                                              view ? view->open_panel() : wm_MainView::OpenPanel()))
            if (url.isLocalFile())
                files << url.toLocalFile();
        if (!files.isEmpty())
            footnote->insert_files(files);
        return;
    }
    run_editor_command([](wm_EditorCommands *e) { e->insert_image(); });
}

void wm_MainViewController::insert_table()
{
    apply_and_close_edit_attachment_popover();
    // A sheet window handles the table itself. Without one, this controller opens the table dialog
    // for the main view.
    if (auto *editor_window = wm_NaviMgr::shared_mgr()->get_active_editor_vc<wm_EditorCommands>()) {
        editor_window->insert_table();
        return;
    }
    // The dialog is filled from these members in perform_segue. mainview_edit_table uses the same
    // ones, so each is reset here; otherwise the text, range or cell of the table edited last
    // would turn up in the new one.
    m_will_edit_table_table_id = QStringLiteral("new_table");
    m_will_edit_table_table_text.clear();
    m_will_edit_table_para_range = wm_Range::none();
    m_will_edit_table_def_row = -1;
    m_will_edit_table_def_col = -1;
    perform_segue(QStringLiteral("edit_table"));
}

// ---- requests of the main view that open windows ------------------------------------------

void wm_MainViewController::mainview_open_mindmap(wm_TextStorage *text_storage, const QString &para_id,
                                                  quint64 para_location, const QSet<QString> &folded_paras,
                                                  const QSet<QString> &folded_bullets, const QString &edit_para,
                                                  bool ai_limited)
{
    // There is one window per paragraph id. If a map for it is already open, that window comes
    // forward and the other arguments of this request are not used.
    if (QWidget *w = wm_NaviMgr::window_of(wm_NaviMgr::shared_mgr()->get_mindmap_vc<QObject>(para_id))) {
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    // perform_segue takes just an identifier, so the arguments are left in members for its
    // "mindmap" branch to pick up. They have to be set before the call.
    m_will_open_mindmap_text_storage = text_storage;
    m_will_open_mindmap_para_id = para_id;
    m_will_open_mindmap_para_location = para_location;
    m_will_open_mindmap_folded_paras = folded_paras;
    m_will_open_mindmap_folded_bullets = folded_bullets;
    m_will_open_mindmap_edit_para = edit_para;
    m_will_open_mindmap_ai_limited = ai_limited;
    perform_segue(QStringLiteral("mindmap"));
}

void wm_MainViewController::mainview_edit_table(const QString &table_id, const QString &table_text,
                                                wm_Range para_range, qint64 def_row, qint64 def_col)
{
    // The same members insert_table fills, here with the values of an existing table and the cell
    // to start at.
    m_will_edit_table_table_id = table_id;
    m_will_edit_table_table_text = table_text;
    m_will_edit_table_para_range = para_range;
    m_will_edit_table_def_row = def_row;
    m_will_edit_table_def_col = def_col;
    // The dialog opens 100 ms later and reads the members then, not now, so they must keep their
    // values until the timer fires. With this controller as the context, the timer does nothing
    // once the controller is destroyed.
    QTimer::singleShot(100, this, [this] { perform_segue(QStringLiteral("edit_table")); });
}

// Sheets that already have a window are brought forward, the others get a new one. For three guids
// of which the second is open, one window is raised and two segues run.
void wm_MainViewController::mainview_open_sheets(const QStringList &sheet_guids)
{
    for (const QString &guid : sheet_guids) {
        if (QWidget *w = wm_NaviMgr::window_of(wm_NaviMgr::shared_mgr()->get_editor_vc<QObject>(guid))) {
            w->show();
            w->raise();
            w->activateWindow();
            continue;
        }
        // One member serves the whole list because perform_segue reads it before returning, ahead
        // of the next turn of the loop. Delaying the segue would open the last sheet repeatedly.
        m_will_open_sheet_guid = guid;
        perform_segue(QStringLiteral("opensheet"));
    }
}

void wm_MainViewController::mainview_statistics_sheets(const QStringList &sheet_guids)
{
    // The window is looked up by the whole list of guids, so another selection of sheets is a
    // separate request and goes on to the segue.
    if (QWidget *w = wm_NaviMgr::window_of(wm_NaviMgr::shared_mgr()->get_statistics_vc<QObject>(sheet_guids))) {
        w->show();
        w->raise();
        return;
    }
    m_will_open_statistics_sheets = sheet_guids;
    perform_segue(QStringLiteral("statistics"));
}

void wm_MainViewController::mainview_share_sheets(const QStringList &sheet_guids)
{
    // Without an account the user is taken to where accounts are added.
    if (wm_PublishingAccounts::shared_publishing_accounts()->count() < 1) {
        nc_show_account_list();
        return;
    }
    // This member is shared by sharing, image export and unlocking, so it has to be set right
    // before each of their segues.
    m_will_share_sheets = sheet_guids;
    perform_segue(QStringLiteral("share"));
}

void wm_MainViewController::mainview_history_sheet(const QString &sheet_guid)
{
    // mainview_format_sheet uses this member as well, despite its name: the history and the format
    // dialogs both take their sheet from it.
    m_will_open_history_sheet = sheet_guid;
    perform_segue(QStringLiteral("history"));
}

void wm_MainViewController::mainview_format_sheet(const QString &sheet_guid)
{
    m_will_open_history_sheet = sheet_guid;
    perform_segue(QStringLiteral("format_sheet"));
}

void wm_MainViewController::mainview_set_lock_password()
{
    // perform_segue has no branch for this identifier. It is answered by the segue hook or
    // wm_account_shell::open_segue, and failing both by the small window at the end. The same
    // holds for the unlock request below.
    perform_segue(QStringLiteral("change_lock_password"));
}

void wm_MainViewController::mainview_unlock_groups(const QStringList &group_guids)
{
    // Here the member holds the guids of groups, not of sheets; what it means depends on the segue
    // that follows.
    m_will_share_sheets = group_guids;
    perform_segue(QStringLiteral("input_unlock_password"));
}

void wm_MainViewController::mainview_show_external_folder_warn()
{
    perform_segue(QStringLiteral("add_external_folder"));
}

void wm_MainViewController::mainview_insert_footnote()
{
    // Going through perform gives the request the same treatment as the menu item: popover first,
    // then the active editor.
    perform(QStringLiteral("insert_footnote"));
}

void wm_MainViewController::mainview_export_image(const QStringList &sheet_guids)
{
    m_will_share_sheets = sheet_guids;
    // An export of single sheets must not carry groups. perform_segue clears them after an export
    // it presents itself, but not when the segue hook took that request, so they are cleared here
    // too.
    m_will_export_groups.clear();
    perform_segue(QStringLiteral("export_image"));
}

QStringList wm_MainViewController::collect_group_sheets(const wm_GroupList &groups, qint64 scope)
{
    return wm_ExportImageData::collect_group_sheets(groups, scope);
}

void wm_MainViewController::mainview_export_groups_to_image(const wm_GroupList &groups)
{
    // The groups are turned into a flat list of sheets by the scope set in the options, and both
    // go to the export: the sheets to be drawn from and the groups they came from.
    m_will_share_sheets = collect_group_sheets(groups, wm_Options::shared_options()->export_group_scope());
    m_will_export_groups = groups;
    perform_segue(QStringLiteral("export_image"));
}

// ---- segues ---------------------------------------------------------------------------------

void wm_MainViewController::present_export_image_web_vc(const QStringList &sheet_guids, const wm_GroupList &groups)
{
    // One export window at a time: the earlier one is closed before its pointer is replaced. The
    // new window deletes itself when closed, and it gets its sheets and groups before it is shown.
    if (m_export_image_window_ctrl)
        m_export_image_window_ctrl->close();
    auto *screen = new wm_ExportImageWebViewController(main_window());
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->set_share_guids(sheet_guids);
    screen->set_exporting_groups(groups);
    m_export_image_window_ctrl = screen;
    screen->show_window();
}

// The result is in screen coordinates and covers the editor's column over the full height of the
// main view. With the main view at x 100, an editor left of 300.7 and a width of 800, the
// rectangle starts at 100 + 300 = 400 and is 800 wide, fractions being cut off. Without a main
// view the area of this controller stands in.
QRect wm_MainViewController::main_editor_rect() const
{
    wm_MainViewCommands *v = main_view();
    if (!v || !m_main_view)
        return QRect(mapToGlobal(QPoint(0, 0)), size());
    const QPoint top_left = m_main_view->mapToGlobal(QPoint(int(v->get_editor_left()), 0));
    return QRect(top_left, QSize(int(v->get_editor_width()), m_main_view->height()));
}

bool wm_MainViewController::open_dialog_window(const QString &identifier, QWidget *window)
{
    // Windows are kept by identifier, so a second dialog of the same kind replaces the entry of
    // the first without closing it. The return value is true in every case.
    m_segue_windows.insert(identifier, window);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// Opens the window for an identifier; what it is to show must already be in the matching m_will_
// members. The order decides who answers: the hook, then the account shell, then the branches
// here, and for any other identifier the window that announces a coming screen.
void wm_MainViewController::perform_segue(const QString &identifier)
{
    apply_and_close_edit_attachment_popover();
    // A hook that returns true ends the segue before anything is built or cleared, so the m_will_
    // members keep their values for it to read.
    if (m_segue_hook && m_segue_hook(identifier))
        return;
    if (wm_account_shell::open_segue(this, identifier))
        return;
    if (identifier == QLatin1String("edit_table")) {
        auto *dialog = new wm_EditTableViewController(window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->set_action_delegate(this);
        // The dialog gets its table, range and starting cell before open_dialog_window shows it.
        dialog->set_table_id(m_will_edit_table_table_id);
        dialog->set_table_text(m_will_edit_table_table_text);
        dialog->set_para_range(m_will_edit_table_para_range);
        dialog->set_def_row(m_will_edit_table_def_row);
        dialog->set_def_col(m_will_edit_table_def_col);
        open_dialog_window(identifier, dialog);
        return;
    }
    if (identifier == QLatin1String("history")) {
        auto *dialog = new wm_SheetHistoryViewController(main_window());
        dialog->set_sheet_guid(m_will_open_history_sheet);
        dialog->set_action_delegate(this);
        open_dialog_window(identifier, dialog);
        return;
    }
    if (identifier == QLatin1String("format_sheet")) {
        auto *dialog = new wm_FormatViewController(main_window());
        dialog->set_sheet_guid(m_will_open_history_sheet);
        dialog->set_action_delegate(this);
        open_dialog_window(identifier, dialog);
        return;
    }
    if (identifier == QLatin1String("opensheet")) {
        // The window is given the place of the main view's editor on the screen. It is not entered
        // in m_segue_windows, where a second sheet would replace the first under the same
        // identifier; mainview_open_sheets finds it through wm_NaviMgr by its guid.
        auto *editor_window = new wm_EditorViewController(m_will_open_sheet_guid, main_editor_rect());
        m_will_open_sheet_guid.clear();
        editor_window->show_window();
        return;
    }
    if (identifier == QLatin1String("statistics")) {
        // Registers itself with the sheets when built; placed when shown.
        auto *stats = new wm_StatisticsViewController(m_will_open_statistics_sheets, main_window());
        open_dialog_window(identifier, stats);
        return;
    }
    if (identifier == QLatin1String("add_external_folder")) {
        // The library's chooser follows once the user agreed.
        auto *warn = new wm_ExternalFolderWarnViewController(main_window());
        warn->set_action_delegate(this);
        open_dialog_window(identifier, warn);
        return;
    }
    if (identifier == QLatin1String("share")) {
        // As with the image export, an open share window is closed before a new one takes its
        // place, so a single window holds the current selection.
        if (m_share_menu_window)
            m_share_menu_window->close();
        auto *share = new wm_ShareMenuViewController(main_window());
        share->setAttribute(Qt::WA_DeleteOnClose);
        share->set_share_guids(m_will_share_sheets);
        m_share_menu_window = share;
        share->show_window();
        return;
    }
    if (identifier == QLatin1String("export_image")) {
        present_export_image_web_vc(m_will_share_sheets, m_will_export_groups);
        // The groups count for one export and are dropped once presented.
        m_will_export_groups.clear();
        return;
    }
    if (identifier == QLatin1String("mindmap")) {
        auto *map = new wm_MindMapViewController(
            m_will_open_mindmap_text_storage, m_will_open_mindmap_para_id, m_will_open_mindmap_para_location,
            m_will_open_mindmap_folded_paras, m_will_open_mindmap_folded_bullets, m_will_open_mindmap_edit_para, this);
        m_will_open_mindmap_edit_para.clear();
        // Registered before it is shown, under the paragraph id that mainview_open_mindmap
        // searches by. on_close takes it out again under the same id; without that a later request
        // would look up a closed map instead of building a new one.
        wm_NaviMgr::shared_mgr()->add_mindmap_vc(map, map->para_id());
        map->on_close = [](wm_MindMapViewController *closed) {
            wm_NaviMgr::shared_mgr()->remove_mindmap_vc(closed->para_id());
            wm_Dispatch::main_async([] { wm_MenuMgr::shared_mgr()->update_window_menu(); });
        };
        map->on_activation_change = [](wm_MindMapViewController *) { wm_MenuMgr::shared_mgr()->update_window_menu(); };
        map->show_window(main_window());
        return;
    }
    if (identifier == QLatin1String("ai_window")) {
        // A width of zero or less means none was asked for, and the width of the main view's
        // editor is used. Without a main view the value is passed on as it is.
        double width = m_will_open_ai_editor_width;
        if (width <= 0)
            if (wm_MainViewCommands *v = main_view())
                width = v->get_editor_width();
        m_segue_windows.insert(identifier, wm_AIViewController::show_for(this, m_will_open_ai_caret_point, width,
                                                                         m_will_open_ai_type,
                                                                         m_will_open_ai_prior_key));
        return;
    }
    if (identifier == QLatin1String("ai_privacy")) {
        // One consent window: a second AI action while it shows waits with it.
        if (auto *open = qobject_cast<wm_AIPrivacyViewController *>(segue_window(identifier))) {
            open->raise();
            open->activateWindow();
            return;
        }
        auto *consent = new wm_AIPrivacyViewController(main_window());
        // The consent window gets the full AI request, including the task to go on with, before it
        // is shown, so it can continue the request later without reading these members again.
        consent->set_ai_type(m_will_open_ai_type);
        consent->set_ai_caret_point(m_will_open_ai_caret_point);
        consent->set_need_show_ai_input(m_will_need_show_ai_input);
        consent->set_proceed_ai_task(m_proceed_ai_task);
        consent->set_action_delegate(this);
        m_segue_windows.insert(identifier, consent);
        consent->show_window(main_window());
        return;
    }
    // Screens still to come: one small window each, saying what comes.
    m_segue_windows.insert(identifier, wm_ComingWindow::show_for(identifier, main_window()));
}
