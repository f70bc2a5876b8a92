/*
 * Launches the application on a temporary library and checks how it answers requests from outside
 * its own windows: activation, files to open, reopening, the dock menu, moving the window, server
 * notices and exports. The tests call the delegate or a controller directly, then watch
 * notifications, counters, window visibility or files. Shared managers carry state from one test
 * to the next, so the launch fixture resets the navigation manager at both ends, and counters are
 * compared by difference.
 */
#include "app/wm_app_delegate.h"
#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view_controller.h"
#include "app/wm_main_window_controller.h"
#include "library/wm_sheets.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_messages.h"
#include "sync/wm_api_scheduler.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMoveEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumra_test;

namespace {

// A launched application for one test. The library is declared before the delegate, so it exists
// first and goes last; the destructor's body runs before either is destroyed, so the manager is
// reset while the delegate still lives.
struct Launched
{
    TempLibrary lib;
    wm_AppDelegate delegate;
    Launched()
    {
        wm_NaviMgr::shared_mgr()->reset_for_tests();
        // Quitting would otherwise end the test process; with an empty exit function a test can go
        // on after application_should_terminate().
        delegate.set_exit([](int) {});
        delegate.application_did_finish_launching();
    }
    ~Launched() { wm_NaviMgr::shared_mgr()->reset_for_tests(); }
};

// Catches what would open in the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name, "open", so it has to remain a slot taking one QUrl.
    void open(const QUrl &url) { opened << url.toString(); }
};

} // namespace

// Leaving or hiding the application asks for the open sheet's upload, each
// time.
TEST(AppRequests, DeactivationAsksForTheSheetUpload)
{
    Launched app;
    wm_APIScheduler *s = wm_APIScheduler::shared_scheduler();
    // The scheduler is shared by the whole process, so only the growth from this starting value
    // counts.
    const quint64 sheet = s->single_sheet_requests();
    app.delegate.application_did_become_active();
    app.delegate.application_did_become_active();
    EXPECT_EQ(sheet, s->single_sheet_requests());
    app.delegate.application_did_resign_active();
    app.delegate.application_will_hide();
    app.delegate.application_did_resign_active();
    // Two resignations and one hide make 3; the last resignation counts although no activation
    // came between.
    EXPECT_EQ(sheet + 3, s->single_sheet_requests());
}

// Files handed over wait for the sheet list, then go out once per request
// with the paths as given; the closed main window comes back first. Reopen
// shows the window, except while quitting.
TEST(AppRequests, FilesWaitForTheSheetListAndReopenBringsTheWindowBack)
{
    Launched app;
    QMainWindow *window = app.delegate.main_window();
    window->close();
    ASSERT_FALSE(window->isVisible());
    QList<QStringList> posted;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_APP_OPENFILES, [&](const wm_Notification &n) {
        posted << n.user_info.value("filenames").toStringList();
    });
    // Launching may already have marked the list ready, so the manager is reset, and the window
    // controller is handed over again for the requests to find the window.
    wm_NaviMgr::shared_mgr()->reset_for_tests(); // the list is not ready yet
    wm_NaviMgr::shared_mgr()->set_main_window_ctrl(app.delegate.main_window_controller());
    app.delegate.handle_open_filenames({"/x/a.md", "/x/b.txt"});
    app.delegate.handle_open_filenames({"/x/c.lumra"});
    // An empty request must post nothing: the final list holds two entries, not three.
    app.delegate.handle_open_filenames({});
    EXPECT_TRUE(window->isVisible()) << "the main window comes back first";
    // Events are run first, so that a notification posted too early would be seen by the next
    // check.
    drain_events();
    EXPECT_TRUE(posted.isEmpty());
    wm_NaviMgr::shared_mgr()->set_sheet_list_ready();
    drain_events();
    EXPECT_EQ(QList<QStringList>({{"/x/a.md", "/x/b.txt"}, {"/x/c.lumra"}}), posted);

    window->close();
    EXPECT_TRUE(app.delegate.application_should_handle_reopen(false));
    EXPECT_TRUE(window->isVisible());
    window->close();
    // The probe answers false at once, so quitting does not depend on the machine's network.
    wm_NaviMgr::shared_mgr()->set_reachability_probe([](std::function<void(bool)> done) { done(false); });
    app.delegate.application_should_terminate();
    EXPECT_TRUE(app.delegate.application_should_handle_reopen(false));
    EXPECT_FALSE(window->isVisible()) << "nothing reopens while quitting";
}

// The dock menu is built once; its main-window item hides while the main
// window shows.
TEST(AppRequests, DockMenuBuiltOnce)
{
    Launched app;
    QMenu *menu = app.delegate.application_dock_menu();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(menu, app.delegate.application_dock_menu());
    ASSERT_EQ(3, menu->actions().size());
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    app.delegate.main_window()->show();
    // Asking for the menu again refreshes the item's visibility on the same object, which is why
    // the pointer from the first call still serves.
    app.delegate.application_dock_menu();
    EXPECT_FALSE(menu->actions().at(0)->isVisible());
    app.delegate.main_window()->close();
    app.delegate.application_dock_menu();
    EXPECT_TRUE(menu->actions().at(0)->isVisible());
}

// Moving the main window closes the command popup and the AI window.
TEST(AppRequests, MovingTheMainWindowClosesPopups)
{
    Launched app;
    // The third window is never registered with the manager; it shows that moving closes the two
    // known popups and not whatever is open.
    QWidget popup, ai, other;
    for (QWidget *w : {&popup, &ai, &other})
        w->show();
    wm_NaviMgr::shared_mgr()->set_cur_insight_vc(&popup);
    wm_NaviMgr::shared_mgr()->set_cur_ai_vc(&ai);
    app.delegate.main_window()->show();
    app.delegate.main_window()->move(app.delegate.main_window()->pos() + QPoint(40, 30));
    ASSERT_TRUE(wait_until([&] { return !popup.isVisible(); }));
    // Checked without a wait of its own: the AI window has to be closed by the time the command
    // popup is.
    EXPECT_FALSE(ai.isVisible());
    EXPECT_TRUE(other.isVisible());
}

// A server notice of the "url" form opens web addresses only.
TEST(AppRequests, UrlNoticesOpenOnlyWebAddresses)
{
    Launched app;
    UrlCatcher catcher;
    // The schemes that must not open are caught too, so a wrongly opened file or mail address
    // raises the count instead of reaching the desktop.
    for (const char *scheme : {"http", "https", "file", "mailto", "lumra"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    auto *db = wm_DBMessages::shared_db().get();
    int id = 0;
    for (const char *url : {"https://lumra.app/news", "file:///etc/passwd", "mailto:x@y.z", "lumra://idea/1",
                            "javascript:alert(1)", "http://example.org/a"}) {
        ASSERT_TRUE(db->message_add({{"system", "mac"}, {"_id", QString("u%1").arg(id++)}, {"build", 900},
                                     {"content", url}, {"format", 1}, {"once", true},
                                     {"created_at", "2021-03-04 05:06:07:000000"}}));
        // Called after each added message, so the notices are handled one by one; of the six, only
        // the https and the http one may arrive.
        app.delegate.main_view_controller()->new_msg();
    }
    for (const char *scheme : {"http", "https", "file", "mailto", "lumra"})
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(2, catcher.opened.size()) << catcher.opened.join(' ').toStdString();
    EXPECT_TRUE(catcher.opened.contains("https://lumra.app/news"));
    EXPECT_TRUE(catcher.opened.contains("http://example.org/a"));
}

// An export that cannot be written says why and leaves what was there; one
// that can replaces the file whole.
TEST(AppRequests, SheetWindowExportsReportFailures)
{
    Launched app;
    bool done = false;
    QString guid;
    wm_Sheets::shared_sheets()->new_sheet_with_selected_sheet(nullptr, "# Export me\n\ntext", false,
                                                             [&](bool ok, const QString &g) {
                                                                 done = true;
                                                                 guid = ok ? g : QString();
                                                             });
    ASSERT_TRUE(wait_until([&] { return done; }, 10000));
    ASSERT_FALSE(guid.isEmpty());
    wm_EditorViewController window(guid, QRect(50, 50, 600, 400));
    window.reload_sheet_if_needed();
    QTemporaryDir dir;
    // Turns the callback into a return value: an empty string means written, other text is the
    // reason for failure. The starting text keeps an export that never answers from passing as a
    // success.
    auto write = [&](const QString &format, const QString &path) {
        QString failure = QStringLiteral("<no answer>");
        bool done = false;
        window.write_export(format, path, [&](const QString &f) {
            failure = f;
            done = true;
        });
        EXPECT_TRUE(wait_until([&] { return done; }, 60000));
        return failure;
    };
    const QString target = dir.filePath("out.md");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    EXPECT_EQ("", write("md", target));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ("# Export me\n\ntext\n\n", f.readAll());
    f.close();
    // The parent folders do not exist, so a reason has to come back.
    EXPECT_NE("", write("md", dir.filePath("missing/folder/out.md")));
    EXPECT_EQ("", write("pdf", dir.filePath("out.pdf")));
    EXPECT_EQ("", write("lumra", dir.filePath("out.lumra")));
    EXPECT_TRUE(QFile::exists(dir.filePath("out.lumra")));
    // Written again, the archive replaces the first one in its place.
    EXPECT_EQ("", write("lumra", dir.filePath("out.lumra")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out 2.lumra")));
    // Hidden files are listed as well, so a temporary file left behind by an export would make
    // this fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"out.lumra", "out.md", "out.pdf"}));
}

#include "app_requests_test.moc"
