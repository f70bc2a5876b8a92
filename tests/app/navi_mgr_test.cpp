#include "lumra_test.h"
#include "platform/wm_app_lifecycle.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

using namespace lumra_test;

namespace {

// A window standing in for any registered controller; records the order in
// which windows are closed and unregisters itself like the real ones.
class FakeWindow : public QWidget
{
public:
    FakeWindow(QString name, QStringList *closed, std::function<void()> on_close = {})
        : m_name(std::move(name)), m_closed(closed), m_on_close(std::move(on_close))
    {
    }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        if (m_closed)
            m_closed->append(m_name);
        if (m_on_close)
            m_on_close();
        QWidget::closeEvent(e);
    }

private:
    QString m_name;
    QStringList *m_closed;
    std::function<void()> m_on_close;
};

struct Clock
{
    double t = 1'700'000'000;
    std::function<double()> fn() { return [this] { return t; }; }
};

int count_posts(const QString &name, const std::function<void()> &action)
{
    // Posts an earlier test left queued are not the action's.
    drain_events();
    int n = 0;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(&owner, name, [&](const wm_Notification &) { ++n; });
    action();
    drain_events();
    return n;
}

// Signed in for a test's scope (the quit's host test and drain are for a
// user whose edits may wait to go up).
struct SignedIn
{
    SignedIn() { sign_in(true); }
    ~SignedIn() { sign_in(false); }
};

} // namespace

// Each throttle across its edges: before any stamp, just inside and just past
// its window; a refused call never moves the stamp.
TEST(NaviMgrThrottles, CodeAttemptsAiRequestsAndMuseLoads)
{
    wm_NaviMgr mgr;
    Clock clock;
    mgr.set_clock(clock.fn());

    for (int i = 0; i < 4; ++i)
        mgr.inc_enter_code_err_count();
    EXPECT_EQ(true, mgr.can_try_enter_code());
    mgr.inc_enter_code_err_count(); // the fifth failure
    EXPECT_EQ(false, mgr.can_try_enter_code());
    clock.t += 300;
    EXPECT_EQ(false, mgr.can_try_enter_code()) << "exactly 300 s is not more than 300 s";
    clock.t += 1;
    EXPECT_EQ(true, mgr.can_try_enter_code());
    EXPECT_EQ(4, mgr.enter_code_err_count());
    EXPECT_EQ(true, mgr.can_try_enter_code());
    mgr.inc_enter_code_err_count();
    EXPECT_EQ(false, mgr.can_try_enter_code()) << "one more failure blocks again";
    mgr.reset_enter_code_err_count();
    EXPECT_EQ(true, mgr.can_try_enter_code());

    EXPECT_EQ(true, mgr.will_commit_ai_request());
    clock.t += 5;
    EXPECT_EQ(true, mgr.will_commit_ai_request()) << "asked, but nothing was queued: no wait";
    mgr.ai_request_committed();
    clock.t += 1.9;
    EXPECT_EQ(false, mgr.will_commit_ai_request());
    clock.t += 0.2; // 2.1 s after the queued one
    EXPECT_EQ(true, mgr.will_commit_ai_request());

    EXPECT_EQ(true, mgr.can_refresh_muse());
    EXPECT_EQ(true, mgr.can_refresh_muse_in_short_time());
    mgr.update_muse_request_time();
    const struct
    {
        double after;
        bool short_ok, long_ok;
    } muse[] = {{0, false, false}, {3, false, false}, {3.5, true, false}, {10800, true, false}, {10800.5, true, true}};
    const double loaded = clock.t;
    for (const auto &c : muse) {
        clock.t = loaded + c.after;
        EXPECT_EQ(c.short_ok, mgr.can_refresh_muse_in_short_time()) << c.after;
        EXPECT_EQ(c.long_ok, mgr.can_refresh_muse()) << c.after;
    }
    clock.t = loaded + 1;
    mgr.close_all_windows();
    EXPECT_EQ(true, mgr.can_refresh_muse());
    EXPECT_EQ(true, mgr.can_refresh_muse_in_short_time());

    EXPECT_EQ(0.0, mgr.editor_keydown_time());
    mgr.editor_keydown();
    EXPECT_EQ(clock.t, mgr.editor_keydown_time());
}

TEST(NaviMgrStatistics, SheetKeyJoinsGuidsInOrder)
{
    const struct
    {
        QStringList guids;
        QString key;
    } cases[] = {{{}, ""}, {{"a"}, "a"}, {{"ab", "c"}, "abc"}, {{"c", "ab"}, "cab"}, {{"x", "y", "z"}, "xyz"}};
    for (const auto &c : cases)
        EXPECT_EQ(c.key, wm_NaviMgr::sheet_key(c.guids)) << c.guids.join(',').toStdString();
}

// The window is found again for the same sheets in the same order; another
// order closes it. Selection changes post only when the key changes; an empty
// selection closes the window.
TEST(NaviMgrStatistics, RegistrationLookupFollowAndClose)
{
    wm_NaviMgr mgr;
    QStringList closed;
    auto *stats = new FakeWindow("stats", &closed);
    stats->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FakeWindow> guard(stats);
    stats->show();

    EXPECT_EQ(1, count_posts(WM_STATISTICS_SET, [&] { mgr.set_statistics_vc(stats, {"g1", "g2"}); }));
    EXPECT_EQ(std::optional<QString>("g1g2"), mgr.cur_statistics_key());
    EXPECT_EQ(stats, mgr.get_statistics_vc<QWidget>({"g1", "g2"}));

    QVariantMap info;
    int updates = 0;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(&owner, WM_STATISTICS_UPDATE_SHEETS,
                                                         [&](const wm_Notification &n) {
                                                             ++updates;
                                                             info = n.user_info;
                                                         });
    mgr.update_statistics_vc({"g1", "g2"});
    drain_events();
    EXPECT_EQ(0, updates);
    mgr.update_statistics_vc({"g3"});
    drain_events();
    EXPECT_EQ(1, updates);
    EXPECT_EQ(QStringList({"g3"}), info.value("sheet_guids").toStringList());

    EXPECT_EQ(nullptr, mgr.get_statistics_vc<QWidget>({"g1", "g2"})) << "another key closes the window";
    EXPECT_EQ(QStringList({"stats"}), closed);
    drain_events();
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(mgr.cur_statistics_key().has_value());

    // A registered window is closed by an empty selection.
    auto *second = new FakeWindow("second", &closed);
    mgr.set_statistics_vc(second, {"g9"});
    drain_events();
    mgr.update_statistics_vc({});
    EXPECT_EQ(QStringList({"stats", "second"}), closed);
    EXPECT_EQ(nullptr, mgr.cur_statistics_vc<QWidget>());
    delete second;

    // Registering with no sheets keeps nothing and posts nothing.
    FakeWindow third("third", &closed);
    EXPECT_EQ(0, count_posts(WM_STATISTICS_SET, [&] { mgr.set_statistics_vc(&third, {}); }));
    EXPECT_EQ(nullptr, mgr.cur_statistics_vc<QWidget>());
}

TEST(NaviMgrStatistics, ShowingWhenOnTopOrMain)
{
    wm_NaviMgr mgr;
    QWidget *main = nullptr;
    mgr.set_app_main_window_source([&] { return main; });
    FakeWindow stats("stats", nullptr);
    EXPECT_EQ(false, mgr.statistics_vc_showing());
    mgr.set_statistics_vc(&stats, {"g"});
    EXPECT_EQ(false, mgr.statistics_vc_showing());
    main = &stats;
    EXPECT_EQ(true, mgr.statistics_vc_showing());
    main = nullptr;
    stats.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    EXPECT_EQ(true, mgr.statistics_vc_showing());
}

// Sign-out and quit close the registered windows in a fixed order; the
// windows unregister themselves while being closed.
TEST(NaviMgrClosing, ClosingOrderAndSelfUnregistering)
{
    wm_NaviMgr mgr;
    QStringList closed;
    FakeWindow about("about", &closed, [&] { mgr.set_cur_about_vc(nullptr); });
    FakeWindow settings("settings", &closed, [&] { mgr.set_cur_settings_vc(nullptr); });
    FakeWindow stats("statistics", &closed, [&] { mgr.set_statistics_vc(nullptr, {}); });
    FakeWindow insight("insight", &closed, [&] { mgr.set_cur_insight_vc(nullptr); });
    FakeWindow ai("ai", &closed, [&] { mgr.set_cur_ai_vc(nullptr); });
    FakeWindow share("share", &closed, [&] { mgr.set_cur_share_menu_vc(nullptr); });
    FakeWindow wordpress("wordpress", &closed, [&] { mgr.set_cur_wordpress_vc(nullptr); });
    FakeWindow map("mindmap", &closed, [&] { mgr.remove_mindmap_vc("p1"); });
    FakeWindow editor1("editor", &closed, [&] { mgr.remove_editor_vc("s1"); });
    FakeWindow editor2("editor", &closed, [&] { mgr.remove_editor_vc("s2"); });
    FakeWindow main("main", &closed);
    // A controller that is not a widget finds its window through its parents.
    QObject main_ctrl(&main);

    mgr.set_cur_wordpress_vc(&wordpress);
    mgr.add_editor_vc(&editor1, "s1");
    mgr.set_cur_ai_vc(&ai);
    mgr.add_mindmap_vc(&map, "p1");
    mgr.set_cur_about_vc(&about);
    mgr.set_cur_share_menu_vc(&share);
    mgr.set_statistics_vc(&stats, {"s1"});
    mgr.set_cur_settings_vc(&settings);
    mgr.add_editor_vc(&editor2, "s2");
    mgr.set_cur_insight_vc(&insight);
    mgr.set_main_window_ctrl(&main_ctrl);
    for (QWidget *w : std::initializer_list<QWidget *>{&about, &settings, &stats, &insight, &ai, &share, &wordpress,
                                                       &map, &editor1, &editor2, &main})
        w->show();

    mgr.close_all_windows_except_main();
    EXPECT_EQ(QStringList({"about", "settings", "statistics", "insight", "ai", "share", "wordpress", "mindmap", "editor",
                           "editor"}),
              closed);
    EXPECT_EQ(nullptr, mgr.cur_about_vc<QWidget>());
    EXPECT_EQ(nullptr, mgr.cur_insight_vc<QWidget>());
    EXPECT_EQ(0, mgr.get_all_editor_vc<QWidget>().size());
    EXPECT_EQ(0, mgr.get_all_mindmap_vc<QWidget>().size());
    EXPECT_EQ(true, main.isVisible());

    closed.clear();
    mgr.close_all_windows();
    EXPECT_EQ(QStringList({"main"}), closed) << "nothing else was left registered";
    EXPECT_EQ(&main_ctrl, mgr.main_window_ctrl<QObject>()) << "the main window's controller stays registered";
}

// Lookups, the active window by the application's main window, replacement,
// and entries that empty themselves when their window is destroyed.
TEST(NaviMgrWindows, LookupActiveAndDestroyedEntries)
{
    wm_NaviMgr mgr;
    QWidget *main = nullptr;
    mgr.set_app_main_window_source([&] { return main; });
    auto *e1 = new QWidget;
    QWidget e2, map, main_window;
    mgr.add_editor_vc(e1, "s1");
    mgr.add_editor_vc(&e2, "s2");
    mgr.add_mindmap_vc(&map, "p1");

    EXPECT_EQ(e1, mgr.get_editor_vc<QWidget>("s1"));
    EXPECT_EQ(nullptr, mgr.get_editor_vc<QWidget>("unknown"));
    mgr.remove_editor_vc("unknown"); // nothing happens
    EXPECT_EQ(nullptr, mgr.get_active_editor_vc<QWidget>());

    main = &e2;
    EXPECT_EQ(&e2, mgr.get_active_editor_vc<QWidget>());
    EXPECT_EQ(nullptr, mgr.get_active_mindmap_vc<QWidget>());
    main = &map;
    EXPECT_EQ(nullptr, mgr.get_active_editor_vc<QWidget>());
    EXPECT_EQ(&map, mgr.get_active_mindmap_vc<QWidget>());
    main = &main_window;
    EXPECT_EQ(nullptr, mgr.get_active_editor_vc<QWidget>());
    EXPECT_EQ(nullptr, mgr.get_active_mindmap_vc<QWidget>());

    // A getter asked for another class answers null, not a wrong pointer.
    EXPECT_EQ(nullptr, mgr.get_editor_vc<QTimer>("s1"));

    QWidget replacement;
    mgr.add_mindmap_vc(&replacement, "p1");
    EXPECT_EQ(&replacement, mgr.get_mindmap_vc<QWidget>("p1"));
    EXPECT_EQ(1, mgr.get_all_mindmap_vc<QWidget>().size());

    delete e1;
    EXPECT_EQ(nullptr, mgr.get_editor_vc<QWidget>("s1"));
    EXPECT_EQ(QList<QWidget *>({&e2}), mgr.get_all_editor_vc<QWidget>());
}

// The current sheet is written by the GUI thread and read and appended to by
// sync workers at the same time (run under ThreadSanitizer to see races).
TEST(NaviMgrCurrentSheet, BindingsAreSeenWholeAcrossThreads)
{
    wm_NaviMgr mgr;
    mgr.set_cur_sheet("s0", "content of s0");
    mgr.add_cur_sheet_newly_added_attachment("k1");
    mgr.add_cur_sheet_newly_added_attachment("k2");
    EXPECT_EQ(QStringList({"k1", "k2"}), mgr.get_cur_sheet_newly_added_attachment());
    mgr.set_cur_sheet("s1", "content of s1");
    EXPECT_EQ(QStringList(), mgr.get_cur_sheet_newly_added_attachment()) << "a new binding empties the list";

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const QString content = mgr.get_cur_sheet_init_content();
            if (!content.isEmpty() && !content.startsWith("content of s"))
                ++torn;
            mgr.add_cur_sheet_newly_added_attachment("x");
        }
    });
    for (int i = 0; i < 20000; ++i)
        mgr.set_cur_sheet(QString("s%1").arg(i), QString("content of s%1").arg(i));
    stop = true;
    reader.join();
    EXPECT_EQ(0, torn.load());

    mgr.set_cur_group("g1");
    EXPECT_EQ("g1", mgr.cur_group());
}

// Work queued before the list is ready runs once, in order, on the GUI
// thread, when it becomes ready; later work runs at once (on the next turn).
TEST(NaviMgrSheetListReady, WaitingWorkIsDeliveredOnceInOrder)
{
    wm_NaviMgr mgr;
    QStringList ran;
    mgr.when_sheet_list_ready([&] { ran << "first"; });
    std::thread other([&] { mgr.when_sheet_list_ready([&] { ran << "second"; }); });
    other.join();
    drain_events();
    EXPECT_EQ(QStringList(), ran);
    EXPECT_EQ(false, mgr.sheet_list_ready());

    mgr.set_sheet_list_ready();
    mgr.set_sheet_list_ready();
    EXPECT_EQ(true, mgr.sheet_list_ready());
    EXPECT_EQ(QStringList(), ran) << "delivered on a later turn, never inline";
    drain_events();
    EXPECT_EQ(QStringList({"first", "second"}), ran);

    mgr.when_sheet_list_ready([&] { ran << "third"; });
    drain_events();
    EXPECT_EQ(QStringList({"first", "second", "third"}), ran);
}

TEST(NaviMgrState, TitleButtonFrameIsAnnounced)
{
    wm_NaviMgr mgr;
    EXPECT_EQ(QRectF(), mgr.title_btn_frame());
    EXPECT_EQ(1, count_posts(WM_GOT_TITLE_BTN_RECT, [&] { mgr.set_title_btn_frame(QRectF(10, 8, 20, 20)); }));
    EXPECT_EQ(QRectF(10, 8, 20, 20), mgr.title_btn_frame());
}

// Quitting signed in: the notification runs before the host test; an
// unreachable host replies at once, a reachable one after the sync drain;
// one reply only.
TEST(NaviMgrQuit, ReplyAfterDrainOrAtOnce)
{
    TempLibrary lib;
    SignedIn signed_in;
    {
        wm_NaviMgr mgr;
        QStringList steps;
        QObject owner;
        wm_NotificationCenter::shared_center()->add_observer(&owner, WM_APP_WILL_TERMINATE_NOTIFICATION,
                                                             [&](const wm_Notification &) { steps << "notified"; });
        mgr.set_reachability_probe([&](std::function<void(bool)> done) {
            steps << "probe";
            done(false);
        });
        mgr.set_terminate_drain([&](std::function<void()>) { steps << "drain"; });
        int replies = 0;
        mgr.wait_for_terminate([&] { ++replies; });
        EXPECT_EQ(1, replies) << "unreachable: the reply comes from within the call";
        EXPECT_EQ(QStringList({"notified", "probe"}), steps);
        EXPECT_EQ(true, mgr.waiting_for_termiate());
        mgr.wait_for_terminate([&] { ++replies; });
        drain_events();
        EXPECT_EQ(1, replies);
    }
    {
        wm_NaviMgr mgr;
        mgr.set_reachability_probe([](std::function<void(bool)> done) { done(true); });
        std::atomic<bool> drained{false};
        mgr.set_terminate_drain([&](std::function<void()> done) {
            drained = true;
            done();
        });
        int replies = 0;
        mgr.wait_for_terminate([&] { ++replies; });
        EXPECT_EQ(0, replies);
        EXPECT_TRUE(wait_until([&] { return replies == 1; }));
        EXPECT_EQ(true, drained.load());
    }
}

// The default host test runs in the event loop: the call returns at once even
// when the name cannot be looked up, and the reply follows within its limit.
TEST(NaviMgrQuit, HostTestNeverBlocksTheGuiThread)
{
    TempLibrary lib;
    SignedIn signed_in;
    wm_NaviMgr mgr;
    mgr.set_terminate_drain([](std::function<void()> done) { done(); });
    int replies = 0;
    mgr.wait_for_terminate([&] { ++replies; });
    // A call that waited for the lookup would have had its reply by now.
    EXPECT_EQ(0, replies) << "the host test ran before the call returned";
    EXPECT_TRUE(wait_until([&] { return replies == 1; }));
}

// Signed out, nothing waits to go up. A second Lumra on a library never
// signed in still tested the host and drained the sync at quit: steps
// between threads and a pause that a loaded machine stretched to seconds.
TEST(NaviMgrQuit, ASignedOutQuitAsksNothingOfTheNetwork)
{
    TempLibrary lib;
    wm_NaviMgr mgr;
    QStringList steps;
    mgr.set_reachability_probe([&](std::function<void(bool)> done) {
        steps << "probe";
        done(true);
    });
    mgr.set_terminate_drain([&](std::function<void()> done) {
        steps << "drain";
        done();
    });
    int replies = 0;
    mgr.wait_for_terminate([&] { ++replies; });
    EXPECT_EQ(1, replies) << "the reply comes from within the call";
    EXPECT_EQ(QStringList(), steps);
}
