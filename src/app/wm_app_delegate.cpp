#include "app/wm_app_delegate.h"

#include "app/wm_account_shell.h"

#include "app/wm_create_sheet_handler.h"
#include "app/wm_main_view.h"
#include "app/wm_main_view_controller.h"
#include "app/wm_main_window_controller.h"
#include "app/wm_quit_signals.h"
#include "app/wm_window_facts.h"
#include "editor/wm_editor.h"
#include "format/wm_table.h"
#include "library/wm_attachments.h"
#include "library/wm_attachments_text_factory.h"
#include "library/wm_groups.h"
#include "library/wm_sheet_counter.h"
#include "library/wm_sheets.h"
#include "mindmap/wm_mindmap.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_file_guard.h"
#include "platform/wm_first_frame.h"
#include "platform/wm_gl_share_context.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_navi_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_db.h"
#include "sync/wm_api_scheduler.h"

#include "textviews/wm_footnote_editor.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSessionManager>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The start's request imports files (those of a kind the import reads).
bool imports_files(const wm_LaunchArgs &args)
{
    return args.kind == wm_LaunchArgs::Kind::open_files &&
           std::any_of(args.files.begin(), args.files.end(), [](const QString &path) {
               const QFileInfo file(path);
               const QString ext = file.suffix().toLower();
               return file.isFile() &&
                      (ext == QLatin1String("md") || ext == QLatin1String("txt") || ext == QLatin1String("lumra"));
           });
}

// A start that imports files makes the web views' GL context this long after
// the import is done: its sheet painted by then.
constexpr int k_gl_after_import_ms = 100;

// The start's files are all texts the first list can show at once: no
// archive among them, whose import may ask about sheets stored already.
bool imports_texts_only(const wm_LaunchArgs &args)
{
    return imports_files(args) && std::none_of(args.files.begin(), args.files.end(), [](const QString &path) {
               return QFileInfo(path).suffix().toLower() == QLatin1String("lumra");
           });
}

} // namespace

wm_AppDelegate::wm_AppDelegate(QObject *parent) : QObject(parent)
{
    m_exit = [](int code) { QCoreApplication::exit(code); };
    // A start: what waits for the window's first frame runs again, and
    // long readings run to their end again (a quit of an earlier start in
    // this process stopped them at once, so that a long pasted or imported
    // Markdown text came in cut, as plain text).
    wm_drop_work_after_first_frame(false);
    wm_set_app_quitting(false);
    // Footnotes are edited rendered, in the text views' footnote editor.
    wm_FootnoteEditor::install_in_footnote_window();
}

wm_AppDelegate::~wm_AppDelegate()
{
    wm_NotificationCenter::shared_center()->remove_observer(this);
    if (m_main_vc && m_window_ctrl && m_window_ctrl->window())
        m_window_ctrl->window()->takeCentralWidget();
    delete m_main_vc.data();
}

wm_MainViewController *wm_AppDelegate::main_view_controller() const
{
    return m_main_vc.data();
}

QMainWindow *wm_AppDelegate::main_window() const
{
    return m_window_ctrl ? m_window_ctrl->window() : nullptr;
}

void wm_AppDelegate::application_did_finish_launching(const wm_LaunchArgs &args)
{
    // Archive files of external folders are read-only while open; a run that
    // ended without giving them back (a crash) left them so.
    const QStringList restored = wm_FileGuard::restore_left_over();
    for (const QString &path : restored)
        qInfo("lumra: made %s writable again", qPrintable(path));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QCoreApplication::aboutToQuit, this, &wm_AppDelegate::application_will_terminate,
                Qt::UniqueConnection);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                application_did_become_active();
            else if (state == Qt::ApplicationInactive)
                application_did_resign_active();
            else if (state == Qt::ApplicationHidden)
                application_will_hide();
        });
        // Logging out of the desktop quits like the menu: the open sheet is
        // saved before the session ends.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
            application_should_terminate();
        });
        app->setQuitOnLastWindowClosed(false);
    }

    // Observe before the first shared_db(): opening may meet result 26.
    wm_NotificationCenter::shared_center()->add_observer(this, WM_DBFILE_ERR_NOTIFICATION,
                                                         [this](const wm_Notification &) { db_err(); });
    wm_DB::shared_db();
    // Texts handed over to a start that lists the inbox are what it shows.
    const bool import_ahead = show_import_folder_ahead(args) && imports_texts_only(args);
    if (!import_ahead)
        read_shown_sheet_ahead();
    wm_Attachments::shared_attachments();
    // Inline images come with their previews and transfer state from the store.
    wm_AttachmentsTextFactory::install();
    // The start's texts are read from here on, while the window is made:
    // what their reading asks of the store and the settings is there now.
    std::shared_ptr<wm_MainView::StartReading> reading;
    if (import_ahead) {
        reading = wm_MainView::read_ahead(args.files);
        if (m_reading_begun)
            m_reading_begun();
    }
    wm_APIScheduler::shared_scheduler();
    // The sheets list reads sort orders, locks and remembered selections
    // from the folder tree from now on.
    wm_Sheets::shared_sheets()->use_groups_tree();
    // The sync scheduler restores its pending flags and starts its tick; it
    // reads the current group and sheet from the registry and reports there.
    wm_APISchedulerEnv sync_env = wm_APISchedulerEnv::standard();
    sync_env.cur_group = [] { return wm_NaviMgr::shared_mgr()->cur_group(); };
    sync_env.cur_sheet = [] { return wm_NaviMgr::shared_mgr()->get_cur_sheet(); };
    sync_env.cur_sheet_init_content = [] { return wm_NaviMgr::shared_mgr()->get_cur_sheet_init_content(); };
    sync_env.cur_sheet_newly_added_attachments = [] {
        return wm_NaviMgr::shared_mgr()->get_cur_sheet_newly_added_attachment();
    };
    sync_env.set_api_last_err = [](bool err) { wm_NaviMgr::shared_mgr()->set_api_last_err(err); };
    wm_APIScheduler::shared_scheduler()->set_env(sync_env);
    wm_APIScheduler::shared_scheduler()->start();

    wm_MenuMgrHooks hooks = wm_MenuMgr::shared_mgr()->hooks();
    hooks.signed_in = [] { return wm_SignInState::signed_in(); };
    hooks.fill_window_state = wm_fill_window_state;
    wm_MenuMgr::shared_mgr()->set_hooks(hooks);

    m_window_ctrl = std::make_unique<wm_MainWindowController>();
    m_main_vc = new wm_MainViewController();
    // Signed in or not is the user manager's answer from here on.
    wm_account_shell::install(m_main_vc);
    m_main_vc->set_quit_handler([this] { application_should_terminate(); });
    m_window_ctrl->set_content_view_controller(m_main_vc);
    m_window_ctrl->window_did_load();
    m_main_vc->view_did_load();
    // Texts handed over to a start that lists the inbox are written before
    // the list's first load, which then shows them: the inbox's remembered
    // sheet was shown and laid out first, then replaced.
    bool imported_ahead = false;
    if (import_ahead) {
        if (auto *view = dynamic_cast<wm_MainView *>(m_main_vc->main_view_widget())) {
            const QString remembered =
                m_start_import_at < 0 ? wm_DB::shared_db()->load_info(QStringLiteral("sheet_inbox")) : QString();
            view->import_ahead_of_first_list(reading, QStringLiteral("0"), std::exchange(m_start_import_at, -1),
                                             remembered);
            imported_ahead = true;
        }
    }
    m_window_ctrl->window()->show();
    // The web views' GL context, put off by main(), once the window is on
    // the screen: a web view opened from the window finds it made.
    if (imports_files(args))
        make_gl_share_context_after_import();
    else
        wm_after_first_frame(m_window_ctrl->window(), this, wm_make_gl_share_context);

    if (qEnvironmentVariableIsSet("LUMRA_STARTUP_REPORT"))
        report_startup(args);

    // The first mind map of the process opens faster with its fonts ready:
    // measured off the main thread, a while after the start has settled, as
    // the loading takes the font database's one lock the start paints with.
    // The registry outlives this delegate: the wait is tied to it.
    wm_NaviMgr::shared_mgr()->when_sheet_list_ready([self = QPointer<wm_AppDelegate>(this)] {
        if (self)
            QTimer::singleShot(3000, self.data(), [] { wm_MindMap::measure_ahead_of_first_map(); });
    });

    // A first start with a request carries it out once the library is in.
    if ((args.kind == wm_LaunchArgs::Kind::open_files && !imported_ahead) ||
        args.kind == wm_LaunchArgs::Kind::new_sheet || args.kind == wm_LaunchArgs::Kind::dock_new_sheet) {
        wm_NaviMgr::shared_mgr()->when_sheet_list_ready([this, args] {
            handle_request(args, [](const QJsonObject &reply) {
                if (reply.value(QStringLiteral("code")).toInt() == 5)
                    qWarning("lumra: %s", qPrintable(reply.value(QStringLiteral("error")).toString()));
                else if (reply.contains(QStringLiteral("result")))
                    qInfo("lumra: created%s", qPrintable(reply.value(QStringLiteral("result")).toString()));
            });
        });
    }
}

void wm_AppDelegate::read_shown_sheet_ahead()
{
    // The sheet is rendered as soon as the window is made and the list
    // selects it, on the GUI thread: a large table's reading came before
    // the first paint that showed it (a fifth of a second for 100,000
    // cells). The stored selection tells which sheet it will be; a wrong
    // guess costs only the worker's time, as the tables are found by
    // their text. The guess is a few looks at the store just opened, made
    // here (on the worker it made the settings first, delaying the
    // reading); the worker reads that store, not a later one (a test's
    // next library).
    const std::shared_ptr<wm_DB> db = wm_DB::shared_db();
    const QString guid = wm_Groups::remembered_sheet(*db);
    if (guid.isEmpty())
        return;
    wm_Dispatch::global_async([db, guid] { wm_Table::read_ahead(db->get_content_of_sheet(guid)); });
}

void wm_AppDelegate::make_gl_share_context_after_import()
{
    // Making the context takes the GUI thread for a tenth of a second on a
    // desktop that draws GL in software (the driver is loaded then): made
    // after the first frame, it held the file's sheet back by as much, for
    // web views that a start showing a sheet does not open. A web view
    // opened before it is made draws without GL: an import that takes
    // longer than the bound, or never reports, waits no longer. The sign-in
    // page's start makes it first (wm_after_first_frame).
    // Nor is it made for a window that is closing.
    auto make = [this] {
        if (!m_terminating)
            wm_make_gl_share_context();
    };
    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, WM_APP_IMPORT_DONE, [this, nc, make](const wm_Notification &) {
        nc->remove_observer(this, WM_APP_IMPORT_DONE);
        QTimer::singleShot(k_gl_after_import_ms, this, make);
    });
    QTimer::singleShot(m_gl_bound_ms, this, make);
}

bool wm_AppDelegate::show_import_folder_ahead(const wm_LaunchArgs &args)
{
    // An import goes into the shown folder, or the inbox when the shown entry
    // is no folder (the muse page, all sheets, favourites, the trash): the
    // inbox was then selected once the files were read, and the first list,
    // the muse page's web engine among it, was made for nothing before the
    // imported sheet could show (a second list, and a pause for the folder
    // tree, on a start that had a screen of text to show). Selecting the
    // inbox before the first load ends where that ended: the same folder
    // selected and stored, the imported sheet shown in it. A folder of the
    // user's own (locked or not) and an external folder stay selected: the
    // import knows what to do there.
    if (!imports_files(args))
        return false;
    // Made first: a start on the muse page (the option) selects it as the
    // tree is made.
    wm_Groups::shared_groups();
    const auto db = wm_DB::shared_db();
    // The fixed entry the tree will show; the inbox alone of them is a folder.
    const QString shown = wm_Groups::stored_fixed_selection(*db);
    if (shown.isEmpty()) {
        const QList<wm_GroupRecord> groups = db->load_groups();
        const QList<wm_ExternalFolderRecord> externals = db->load_external_folders();
        if (std::any_of(groups.begin(), groups.end(), [](const wm_GroupRecord &g) { return g.selected; }) ||
            std::any_of(externals.begin(), externals.end(), [](const wm_ExternalFolderRecord &f) { return f.selected; }))
            return false;
    } else if (shown == QLatin1String("sel_inbox")) {
        return true;
    }
    db->deselect_all_groups();
    db->save_info(QStringLiteral("1"), QStringLiteral("sel_inbox"));
    // The import, coming to the inbox from another entry, put the files'
    // sheets on top; shown from the start, the inbox has a sheet selected
    // (its first when none is remembered), which an import follows.
    m_start_import_at = 0;
    return true;
}

void wm_AppDelegate::db_err()
{
    QString file = wm_DBCore::shared_db()->get_db_file();
    if (file.isEmpty())
        file = wm_DBCore::data_folder() + QStringLiteral("lumra.data");
    if (QFile::exists(file)) {
        QString aside = file + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(file, aside)) {
            // Re-creating on top of the unreadable file would only fail again.
            qWarning("lumra: cannot move the unreadable library %s aside", qPrintable(file));
            return;
        }
        // A journal left beside the file belongs to it: the new library must
        // not pick it up as its own, and the old file may need it.
        for (const char *side : {"-journal", "-wal", "-shm"}) {
            const QString side_file = file + QLatin1String(side);
            if (QFile::exists(side_file))
                QFile::rename(side_file, aside + QLatin1String(side));
        }
        m_last_unreadable = aside;
    }
    wm_DB::recreate_db();
}

// Diagnostics for the start-up benchmarks: "frame" on stdout after the main
// window's first paint (whatever it shows: the sign-in screen on a first
// start), and "ready" after its first paint that shows the library: the
// sheet list ready with its rows listed and, when the list selects one
// sheet, that sheet in the editor. The list counts as ready from the moment
// the panes are made, before its rows and selection are in: a report on that
// alone came before the shown sheet did. A start that selects no sheet (the
// muse page, an empty group, several sheets) is ready without one: waiting
// for a sheet there never ended. A start that opens files says "file" after
// the first paint whose editor shows the first file's opening words (its
// first line without the heading marks).
namespace {

class StartupReport : public QObject
{
public:
    StartupReport(QWidget *window, QString file_marker) : m_window(window), m_file_marker(std::move(file_marker)) {}
    bool m_ready = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != m_window)
            return false;
        if (!m_framed) {
            m_framed = true;
            // The paint is flushed to the screen as soon as it ends.
            QTimer::singleShot(0, this, [] { say("frame\n"); });
        }
        if (m_ready && library_shown()) {
            m_ready = false;
            // After the paint that is under way.
            QTimer::singleShot(0, this, [this] {
                say("ready\n");
                m_said_ready = true;
                stop_when_done();
            });
        }
        if (!m_file_marker.isEmpty() && file_shown()) {
            m_file_marker.clear();
            QTimer::singleShot(0, this, [this] {
                say("file\n");
                stop_when_done();
            });
        }
        return false;
    }

private:
    bool library_shown() const { return wm_window_shows_library(m_window); }
    void stop_when_done()
    {
        if (m_said_ready && m_file_marker.isEmpty())
            qApp->removeEventFilter(this);
    }
    // The first screen is laid out before the rest of a long sheet: its
    // opening block is there from the first paint that shows the sheet.
    bool file_shown() const
    {
        const auto *editor = m_window ? m_window->findChild<wm_Editor *>() : nullptr;
        return editor && editor->isVisible() && editor->document()->firstBlock().text().contains(m_file_marker);
    }
    static void say(const char *line)
    {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }

    QPointer<QWidget> m_window;
    QString m_file_marker;
    bool m_framed = false;
    bool m_said_ready = false;
};

QString opening_words(const wm_LaunchArgs &args)
{
    if (args.kind != wm_LaunchArgs::Kind::open_files || args.files.isEmpty())
        return {};
    QFile file(args.files.first());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
    while (line.startsWith(QLatin1Char('#')))
        line.remove(0, 1);
    return line.trimmed().left(40);
}

} // namespace

void wm_AppDelegate::report_startup(const wm_LaunchArgs &args)
{
    auto *report = new StartupReport(main_window(), opening_words(args));
    report->setParent(this);
    qApp->installEventFilter(report);
    wm_NaviMgr::shared_mgr()->when_sheet_list_ready([report = QPointer<StartupReport>(report), this] {
        if (!report)
            return;
        report->m_ready = true;
        if (QMainWindow *w = main_window())
            w->update();
    });
}

// ---- activation --------------------------------------------------------------------

void wm_AppDelegate::application_did_become_active()
{
    if (!m_loaded) {
        m_loaded = true;
        return;
    }
    wm_APIScheduler::shared_scheduler()->set_need_sync_groups_and_sheets();
    QTimer::singleShot(400, this, [] {
        wm_Groups *groups = wm_Groups::shared_groups();
        if (groups->has_external_groups())
            groups->refresh_external_folders();
    });
}

void wm_AppDelegate::application_did_resign_active()
{
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
}

void wm_AppDelegate::application_will_hide()
{
    wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
}

// ---- requests from outside ------------------------------------------------------------

void wm_AppDelegate::bring_main_window_to_front()
{
    if (m_window_ctrl && wm_NaviMgr::shared_mgr()->main_window_ctrl())
        m_window_ctrl->show_window();
}

bool wm_AppDelegate::application_should_handle_reopen(bool has_visible_windows)
{
    if (has_visible_windows)
        return true;
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    if (!navi->main_window_ctrl() || navi->waiting_for_termiate())
        return true;
    bring_main_window_to_front();
    return true;
}

void wm_AppDelegate::handle_open_filenames(const QStringList &paths, qint64 at)
{
    if (paths.isEmpty())
        return;
    bring_main_window_to_front();
    wm_NaviMgr::shared_mgr()->when_sheet_list_ready([paths, at] {
        wm_NotificationCenter::shared_center()->post(WM_APP_OPENFILES, nullptr,
                                                     {{QStringLiteral("filenames"), paths}, {QStringLiteral("at"), at}});
    });
}

QMenu *wm_AppDelegate::application_dock_menu()
{
    if (!m_dockmenu) {
        m_dockmenu = std::make_unique<QMenu>();
        QAction *window_item = m_dockmenu->addAction(QStringLiteral("Lumra"));
        connect(window_item, &QAction::triggered, this, &wm_AppDelegate::open_lumra_window);
        wm_MenuMgr::shared_mgr()->set_docker_context_menu(window_item);
        m_dockmenu->addSeparator();
        QAction *new_item = m_dockmenu->addAction(wm_localized(QStringLiteral("new_sheet")));
        connect(new_item, &QAction::triggered, this, &wm_AppDelegate::new_sheet);
    }
    wm_MenuMgr::shared_mgr()->update_docker_context_menu();
    return m_dockmenu.get();
}

void wm_AppDelegate::open_lumra_window()
{
    if (m_window_ctrl)
        m_window_ctrl->show_window();
}

void wm_AppDelegate::new_sheet()
{
    bring_main_window_to_front();
    wm_NotificationCenter::shared_center()->post(WM_APP_NEWSHEET);
}

void wm_AppDelegate::handle_request(const wm_LaunchArgs &args, std::function<void(const QJsonObject &)> reply)
{
    const QJsonObject done{{QStringLiteral("code"), 0}};
    switch (args.kind) {
    case wm_LaunchArgs::Kind::reopen:
        // Starting Lumra again asks for its window, visible or not.
        application_should_handle_reopen(false);
        reply(done);
        return;
    case wm_LaunchArgs::Kind::open_files:
        handle_open_filenames(args.files, std::exchange(m_start_import_at, -1));
        reply(done);
        return;
    case wm_LaunchArgs::Kind::dock_new_sheet:
        new_sheet();
        reply(done);
        return;
    case wm_LaunchArgs::Kind::new_sheet: {
        // The library model places the sheet once its folder tree is loaded.
        wm_CreateSheetHandler handler;
        handler.handle_new_sheet(args.title, args.content, [reply](const wm_NewSheetIntentResponse &r) {
            QJsonObject answer{{QStringLiteral("code"), r.code}};
            if (r.code == wm_NewSheetIntentResponse::success)
                answer.insert(QStringLiteral("result"), r.result);
            else
                answer.insert(QStringLiteral("error"), r.error);
            reply(answer);
        });
        return;
    }
    default:
        reply(QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("error"), args.error}});
        return;
    }
}

// ---- quitting ------------------------------------------------------------------------------

void wm_AppDelegate::install_quit_signals()
{
    if (!m_quit_signals)
        m_quit_signals = new wm_QuitSignals([this](int) { application_should_terminate(); }, this);
}

void wm_AppDelegate::application_should_terminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    wm_set_app_quitting(true);
    // The texts saved from here on are not counted for the overview: the
    // exit waits for the counts under way, and the overview counts what
    // has no count kept.
    wm_SheetCounter::shared_counter()->stop();
    // What waits for the first frame (the sign-in page's web engine) is
    // not started for a window that is closing.
    wm_drop_work_after_first_frame(true);
    wm_Attachments::shared_attachments()->clear_temp();
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    navi->close_all_windows();
    m_announced = true;
    navi->wait_for_terminate([this] {
        application_will_terminate();
        if (m_exit)
            m_exit(0);
    });
}

void wm_AppDelegate::wait_for_background_work()
{
    wm_Groups::shared_groups()->wait_for_loads();
    wm_Sheets::shared_sheets()->wait_for_loads();
    wm_Dispatch::wait_for_pools(10000);
    wm_MindMap::end_measuring_threads();
    // A load may have queued one more write behind the ones above.
    wm_Groups::shared_groups()->wait_for_loads();
    wm_Sheets::shared_sheets()->wait_for_loads();
}

void wm_AppDelegate::application_will_terminate()
{
    wm_SheetCounter::shared_counter()->stop();
    if (!m_announced) {
        m_announced = true;
        wm_NotificationCenter::shared_center()->post(WM_APP_WILL_TERMINATE_NOTIFICATION);
    }
    // Whatever is still guarded (an object nobody released) is given back.
    wm_FileGuard::release_all();
}
