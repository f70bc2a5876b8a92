#pragma once

#include "app/wm_launch_args.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMainWindow;
class QMenu;
class wm_MainViewController;
class wm_MainWindowController;
class wm_QuitSignals;

// Posted on the main queue once the sheet list is ready after files were
// handed over; user info "filenames": the absolute paths.
inline const QString WM_APP_OPENFILES = QStringLiteral("WM_APP_OPENFILES");
// Posted on the main queue once an import of files is carried out: its
// sheets made and listed (the last one shown), or the files refused.
inline const QString WM_APP_IMPORT_DONE = QStringLiteral("WM_APP_IMPORT_DONE");

// Starts and ends the application and answers what is addressed to it as a
// whole: launch, activation, files and requests handed over by later starts
// (reopen, files, a new sheet), the dock menu's items, and quitting — by the
// menu, SIGTERM, SIGINT, SIGHUP or the desktop's logout, all through the
// same quit steps, after which the process exits with status 0 and the open
// sheet saved.
class wm_AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit wm_AppDelegate(QObject *parent = nullptr);
    ~wm_AppDelegate() override;

    // Opens the store, the attachment store and the sync scheduler, builds
    // and shows the main window. A first start's request (files, a new
    // sheet) is carried out once the library is loaded.
    void application_did_finish_launching(const wm_LaunchArgs &args = {});

    // WM_DBFILE_ERR_NOTIFICATION: the library file is not a database under
    // our key. The file is moved aside (never deleted: it may be the user's
    // only copy of the library, keyed otherwise) and a new library is created.
    void db_err();

    // Activation: the first one after launch only marks the launch done;
    // later ones ask for a groups-and-sheets sync and rescan the external
    // folders. Leaving or hiding asks for a sheet-content sync.
    void application_did_become_active();
    void application_did_resign_active();
    void application_will_hide();

    // A later start without arguments: brings the main window back unless
    // one is visible or the application is quitting. Always YES.
    bool application_should_handle_reopen(bool has_visible_windows);
    // Files handed over: the main window comes to the front and the files
    // wait (in order, in one queue) until the sheet list is ready.
    // at: where in the shown folder the files' sheets go (-1: after its
    // selected sheet, as a drop at no row).
    void handle_open_filenames(const QStringList &paths, qint64 at = -1);
    // The dock menu's items, built once: the main window, a separator and a
    // new sheet. A desktop file offers the same two actions.
    QMenu *application_dock_menu();
    void open_lumra_window();
    void new_sheet();

    // A request of a later start (or of this start's own arguments).
    void handle_request(const wm_LaunchArgs &args, std::function<void(const QJsonObject &)> reply);

    // Quit steps: the temporary folder goes, every window closes (the main
    // window last), the registry waits for the final upload; then exit(0).
    void application_should_terminate();
    bool terminating() const { return m_terminating; }
    // The process end after the quit steps; tests catch it.
    void set_exit(std::function<void(int)> exit) { m_exit = std::move(exit); }
    // How long a start that imports files waits at most for the import
    // before it makes the web views' GL context (2 s).
    void set_gl_context_bound(int ms) { m_gl_bound_ms = ms; }
    // Told as a start begins to read its text files (before the window is
    // made: wm_MainView::read_ahead); tests look in.
    void set_reading_begun(std::function<void()> begun) { m_reading_begun = std::move(begun); }
    // SIGTERM, SIGINT and SIGHUP run the quit steps.
    void install_quit_signals();

    // The last moment (QCoreApplication::aboutToQuit): announces the quit when
    // the quit steps did not, then gives back every file still made read-only.
    void application_will_terminate();

    // After the event loop ended: waits for the work still running on other
    // threads (folder and list loads, global-queue tasks), so that nothing
    // writes to the library while the process tears down.
    void wait_for_background_work();

    // Path the unreadable file was moved to by the last db_err (empty if none).
    QString last_unreadable_path() const { return m_last_unreadable; }

    QMainWindow *main_window() const;
    wm_MainWindowController *main_window_controller() const { return m_window_ctrl.get(); }
    wm_MainViewController *main_view_controller() const;

private:
    void bring_main_window_to_front();
    void report_startup(const wm_LaunchArgs &args);
    // The tables of the sheet the start will show, read on a worker while
    // the window is being made.
    static void read_shown_sheet_ahead();
    // A start that opens files into the library shows, from its first list
    // on, the folder they will go into; true when that is the inbox.
    bool show_import_folder_ahead(const wm_LaunchArgs &args);
    // A start that imports files makes the web views' GL context once the
    // imported sheet shows.
    void make_gl_share_context_after_import();

    std::unique_ptr<wm_MainWindowController> m_window_ctrl;
    QPointer<wm_MainViewController> m_main_vc;
    std::unique_ptr<QMenu> m_dockmenu;
    wm_QuitSignals *m_quit_signals = nullptr;
    std::function<void(int)> m_exit;
    std::function<void()> m_reading_begun;
    QString m_last_unreadable;
    bool m_loaded = false;
    bool m_terminating = false;
    int m_gl_bound_ms = 2000;
    // Where the start's own files go in the folder it shows for them.
    qint64 m_start_import_at = -1;
    bool m_announced = false;
};
