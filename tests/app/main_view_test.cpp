// The main view's panes: restoring, limits, showing and hiding, automatic
// hiding, persistence; its relays over fake panes; the swipe; notifications.

#include "app/wm_editor_view_controller.h"
#include "app/wm_main_view.h"
#include "lumra_test.h"
#include "main_view_support.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_info.h"
#include "store/wm_options.h"
#include "ui/controls/wm_image_button.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

using namespace lumra_test;
using namespace view_test;

namespace {

// Gives each test its own library, log and window. Tests that need saved settings write them with
// set_info before make, because the view reads them while restoring.
class MainView : public ::testing::Test
{
protected:
    // The manager is shared by the whole process, so it is reset on both sides of a test: a
    // current sheet or an open window left by another one would change the results.
    void SetUp() override { wm_NaviMgr::shared_mgr()->reset_for_tests(); }
    void TearDown() override
    {
        // The host deletes the view, so the pointer is dropped first. The window goes while the
        // library and the log still exist, and the manager is reset last to clear whatever the
        // closing view left in it.
        m_view = nullptr;
        m_host.reset();
        wm_NaviMgr::shared_mgr()->reset_for_tests();
    }

    // A window of the given width holding a main view with fake panes,
    // after its restore ran.
    wm_MainView *make(int width, int height = 700)
    {
        // Assigning here deletes the window of an earlier call with its view, so a test may call
        // make in a loop. Pointers to the former view or its fakes are invalid afterwards.
        m_host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new wm_MainView(nullptr, fake_panes(&m_log, &m_editor, &m_library));
        layout->addWidget(m_view);
        m_host->setGeometry(0, 0, width, height);
        m_host->show();
        EXPECT_TRUE(wait_until([this] { return m_view->inited(); }));
        // Drops what was logged during the start, so that a test sees only the calls it causes.
        m_log.clear();
        return m_view;
    }

    void resize_window(int width)
    {
        m_host->resize(width, m_host->height());
        // Lets the view react to the new size, automatic hiding included, before the caller checks
        // anything.
        drain_events();
    }

    // The split view holds the library at 0 and the chat at 2, with the editor between them. A
    // missing index reads as 0, the same as a hidden pane.
    int lib_size() const { return m_view->split_view()->sizes().value(0); }
    int chat_size() const { return m_view->split_view()->sizes().value(2); }
    static QString info(const char *key) { return wm_DBInfo::shared_db()->load_info(key); }
    // save_info takes the value first and the key second, the reverse of this helper.
    static void set_info(const char *key, const QString &v) { wm_DBInfo::shared_db()->save_info(v, key); }

    static int screen_width() { return QGuiApplication::primaryScreen()->availableGeometry().width(); }

    // First among the members, so it is destroyed after the window and everything in it.
    TempLibrary m_lib;
    Log m_log;
    std::unique_ptr<QWidget> m_host;
    wm_MainView *m_view = nullptr;
    // Set by the factory in make and owned by the view, so neither fake may be used once the
    // window is gone.
    FakeEditor *m_editor = nullptr;
    FakeLibrary *m_library = nullptr;
};

// The pixel distance goes in as it is and times 8 as the angle, so 40 pixels across give an angle
// delta of 320. The phase is what marks the event as part of a touch gesture.
QWheelEvent wheel(Qt::ScrollPhase phase, QPoint pixels)
{
    return QWheelEvent(QPointF(100, 100), QPointF(100, 100), pixels, pixels * 8, Qt::NoButton, Qt::NoModifier, phase,
                       false);
}

} // namespace

// Each row saves four settings, builds a new view on them and checks the result. An expected width
// of 0 stands for a hidden pane, which must also be reported as not visible and have a divider
// that cannot be grabbed.
TEST_F(MainView, RestoresWidthsAndFlagsFromTheInfoTable)
{
    struct Case
    {
        const char *name;
        QString lib_width, chat_width, lib_hide, chat_hide;
        int view_width;
        int lib, chat;
    };
    // The minimum widths are 440 for the library and 300 for the chat. Saved widths of 600 and 500
    // in a view of 1200 would leave the editor 100, so both fall back to their minimum; with the
    // chat hidden, 600 leaves another 600 and is kept.
    const Case cases[] = {
        {"first start", "", "", "", "", 1200, 440, 300},
        {"too narrow widths are raised", "300", "120", "", "", 1600, 440, 300},
        {"garbage reads as nothing", "wide", "-5", "maybe", "", 1600, 440, 300},
        {"wide panes in a narrow view", "600.000000", "500.000000", "", "", 1200, 440, 300},
        {"with the chat hidden the library keeps 600", "600", "500", "0", "1", 1200, 600, 0},
        {"the library hidden", "452", "310", "1", "0", 1600, 0, 310},
    };
    for (const Case &c : cases) {
        set_info("lib_width", c.lib_width);
        set_info("chat_width", c.chat_width);
        set_info("lib_hide", c.lib_hide);
        set_info("chat_hide", c.chat_hide);
        make(c.view_width);
        EXPECT_EQ(lib_size(), c.lib) << c.name;
        EXPECT_EQ(chat_size(), c.chat) << c.name;
        EXPECT_EQ(m_view->lib_visible(), c.lib > 0) << c.name;
        EXPECT_EQ(m_view->split_view()->divider_grabbable(1), c.lib > 0) << c.name;
        EXPECT_EQ(m_view->split_view()->divider_grabbable(2), c.chat > 0) << c.name;
    }
    // Both shown on a first start: the buttons offer hiding.
    EXPECT_EQ(m_view->hide_sidebar_button()->image(), wm_Colors::shared_color()->show_sidebar_button());
    // The view checked just above came from the last row, where the library is hidden, hence the
    // image for showing it. Emptying all four settings brings back the first start.
    set_info("lib_width", "");
    set_info("chat_width", "");
    set_info("lib_hide", "");
    set_info("chat_hide", "");
    make(1200);
    EXPECT_EQ(m_view->hide_sidebar_button()->image(), wm_Colors::shared_color()->hide_sidebar_button());
    EXPECT_EQ(m_view->hide_chat_button()->image(), wm_Colors::shared_color()->hide_chat_button());
}

TEST_F(MainView, DividersStayWithinTheirLimits)
{
    make(1400);
    struct Case
    {
        int divider, proposed, allowed;
    };
    // In a view of 1400 the first divider may go from 440 to 840 and the second from 700 to 1099.
    // At 1099 the divider's own pixel and the chat's 300 fill the rest.
    const Case cases[] = {
        {1, 100, 440}, {1, 600, 600}, {1, 900, 1400 - 560}, {2, 500, 700}, {2, 900, 900}, {2, 1300, 1400 - 300 - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m_view->clamp_divider(c.divider, c.proposed), c.allowed) << c.divider << " " << c.proposed;

    // A real drag of the library's divider stops at the limit, and the new
    // width is written once, after the drag.
    auto drag = [this](int index, int by) {
        // The events go straight to the handle, in its own coordinates, so no real pointer is
        // needed. The distance is measured from the middle of the handle.
        QSplitterHandle *handle = m_view->split_view()->handle(index);
        const QPointF start(handle->width() / 2, handle->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, {});
        QMouseEvent move(QEvent::MouseMove, start + QPointF(by, 0), handle->mapToGlobal(start + QPointF(by, 0)),
                         Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, start + QPointF(by, 0),
                            handle->mapToGlobal(start + QPointF(by, 0)), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(handle, &press);
        QApplication::sendEvent(handle, &move);
        QApplication::sendEvent(handle, &release);
    };
    // From 440 this would end at 140, so the divider stays where it is. The next drag adds 60 and
    // gives 500.
    drag(1, -300);
    EXPECT_EQ(lib_size(), 440);
    drag(1, 60);
    EXPECT_EQ(lib_size(), 500);
    // The second divider starts at 1099, and 700 less would be 399, so it stops at 700. The drag
    // back by 900 asks for 1600 and stops at 1099, which leaves the chat 300.
    drag(2, -700);
    EXPECT_EQ(m_view->split_view()->divider_position(2), 700);
    drag(2, 900);
    EXPECT_EQ(chat_size(), 300);
    EXPECT_EQ(info("lib_width"), "");
    // Runs the waiting work now. Until then the setting is still empty, which shows that the drags
    // themselves write nothing; afterwards the width is saved as text with six decimals.
    m_view->flush_delayed_work();
    EXPECT_EQ(info("lib_width"), "500.000000");
    EXPECT_EQ(info("chat_width"), "300.000000");

    // The divider beside a hidden pane cannot be grabbed.
    m_view->show_hide_lib(false);
    EXPECT_FALSE(m_view->split_view()->divider_grabbable(1));
    // The events reach the handle even though a user could not grab it, so this also shows that a
    // forced drag does not open the pane.
    drag(1, 500);
    EXPECT_EQ(lib_size(), 0);
}

TEST_F(MainView, HidingTheLibraryIsRememberedOnlyWithASheetOpen)
{
    make(1400);
    // Saved beforehand, so that an entry left alone can be told from one that was never there.
    set_info("lib_hide", "0");
    // The argument does not name the wanted state: the same call with false hides the library here
    // and shows it again below, at once each time.
    m_view->show_hide_lib(false);
    EXPECT_FALSE(m_view->lib_visible());
    EXPECT_EQ(info("lib_hide"), "0") << "nothing open: the next start shows the library";
    EXPECT_TRUE(m_log.calls.contains("editor.focus"));
    m_view->show_hide_lib(false);
    EXPECT_EQ(lib_size(), 440);
    EXPECT_EQ(info("lib_hide"), "0");

    // With a current sheet set, the same hiding is now written to the settings.
    wm_NaviMgr::shared_mgr()->set_cur_sheet("s1", "text");
    m_view->show_hide_lib(false);
    EXPECT_EQ(info("lib_hide"), "1");

    // The chat pane's hiding is always remembered.
    m_view->show_hide_chat(false);
    EXPECT_EQ(info("chat_hide"), "1");
    EXPECT_EQ(chat_size(), 0);
    m_view->show_hide_chat(false);
    EXPECT_EQ(info("chat_hide"), "0");
    EXPECT_EQ(chat_size(), 300);
}

TEST_F(MainView, AnimatedShowEndsAtTheRememberedWidth)
{
    make(1400);
    m_view->show_hide_lib(false);
    // The button slides the pane, where the call above hid it at once. Widths are final only when
    // the animation has ended, hence the wait before they are checked.
    m_view->btn_show_hide_lib();
    EXPECT_TRUE(m_view->show_hide_animating());
    EXPECT_TRUE(wait_until([this] { return !m_view->show_hide_animating(); }, 3000));
    EXPECT_EQ(lib_size(), 440);
    EXPECT_EQ(chat_size(), 300) << "the chat pane keeps its width while the library slides in";
    EXPECT_TRUE(m_log.calls.contains("library.end_slide 1"));
}

// Showing a pane in a narrow window widens it to 1000, but never past its
// screen.
TEST_F(MainView, ShowingAPaneWidensANarrowWindowWithinItsScreen)
{
    // Hidden, but with a saved width above the minimum of 440. The 440 expected at the end can
    // therefore only come from a reset and not from this entry.
    set_info("lib_hide", "1");
    set_info("lib_width", "520");
    make(700);
    const int screen = screen_width();
    m_view->show_hide_lib(false);
    drain_events();
    // On a screen 1280 wide this expects 1000, on one 800 wide it expects 800.
    EXPECT_EQ(m_host->width(), std::min(1000, screen));
    EXPECT_LE(m_host->geometry().right(), QGuiApplication::primaryScreen()->availableGeometry().right());
    EXPECT_EQ(m_view->lib_width(), 440) << "widths reset for the narrow window";
    EXPECT_EQ(m_view->chat_width(), 300);
}

TEST_F(MainView, ShrinkingHidesTheLibraryThenTheChatAndWideningBringsThemBack)
{
    // Widths are counted from the screen's, because a window at least that wide never hides a
    // pane.
    const int screen = screen_width();
    ASSERT_GT(screen, 760);
    make(screen - 10);
    m_editor->prefer_min = 100;
    // Shrinking by 10 or less never hides.
    resize_window(screen - 20);
    EXPECT_TRUE(m_view->lib_visible());
    // Editor narrower than it likes: the library goes first...
    m_editor->prefer_min = screen; // the editor always wants more
    // A step of 20, since one of 10 is too small to hide anything. Only one pane goes for each
    // step, even though the editor still lacks room afterwards.
    resize_window(screen - 40);
    EXPECT_FALSE(m_view->lib_visible());
    EXPECT_TRUE(m_view->chat_visible());
    // The mark tells a pane the view hid by itself from one the user hid. It is cleared once the
    // pane is back.
    EXPECT_TRUE(m_view->last_auto_hide_lib());
    // ...then the chat pane.
    resize_window(screen - 60);
    EXPECT_FALSE(m_view->chat_visible());
    EXPECT_TRUE(m_view->last_auto_hide_chat());
    // Widening brings the chat back first, then the library.
    m_editor->prefer_min = 10;
    // Widening by 10 is enough here; the limit of 10 holds for shrinking only.
    resize_window(screen - 50);
    EXPECT_TRUE(m_view->chat_visible());
    EXPECT_FALSE(m_view->lib_visible());
    EXPECT_FALSE(m_view->last_auto_hide_chat());
    // Showing a pane widened the narrow window, up to its screen.
    EXPECT_EQ(m_host->width(), std::min(1000, screen));
    resize_window(1300);
    EXPECT_TRUE(m_view->lib_visible());
    EXPECT_FALSE(m_view->last_auto_hide_lib());
    EXPECT_EQ(lib_size(), 440);
    EXPECT_EQ(chat_size(), 300);
}

TEST_F(MainView, PressingTheButtonClearsTheAutomaticHidingMark)
{
    const int screen = screen_width();
    make(screen - 10);
    m_editor->prefer_min = screen;
    resize_window(screen - 40);
    // The mark must be set at this point, or the check after the button press would prove nothing.
    ASSERT_TRUE(m_view->last_auto_hide_lib());
    m_view->btn_show_hide_lib();
    EXPECT_FALSE(m_view->last_auto_hide_lib());
    // Finishes what the button press left waiting, so it cannot change the panes during the second
    // half.
    m_view->flush_delayed_work();
    // A window at least as wide as its screen never hides a pane.
    m_editor->prefer_min = 100000;
    // The editor now asks for 100000, so its wish alone would call for hiding. Both widths lie
    // beyond the screen's, and that is what has to keep the panes as they are.
    resize_window(screen + 200);
    m_view->flush_delayed_work();
    // Read here and not assumed, because the steps above decide which panes are shown by now.
    const bool lib = m_view->lib_visible(), chat = m_view->chat_visible();
    resize_window(screen + 100);
    EXPECT_EQ(m_view->lib_visible(), lib);
    EXPECT_EQ(m_view->chat_visible(), chat);
}

// Each row makes one call on the view and compares the whole log, so an extra call or a wrong
// order fails as well as a missing one.
TEST_F(MainView, RelaysToTheOwnerAndThePanes)
{
    make(1400);
    FakeOwner owner(&m_log);
    struct Case
    {
        const char *name;
        std::function<void()> call;
        QStringList expected;
        // Rows with false run without an owner: the call must not fail, and the part that needs no
        // owner, such as saving before a share, still happens.
        bool with_owner = true;
    };
    const QList<Case> cases = {
        {"share saves first", [&] { m_view->library_view_share_sheets({"a", "b"}); },
         {"editor.save", "owner.share a,b"}},
        {"share without owner still saves", [&] { m_view->library_view_share_sheets({"a"}); }, {"editor.save"},
         false},
        {"history", [&] { m_view->library_view_history_sheet("a"); }, {"editor.save", "owner.history a"}},
        {"unlock", [&] { m_view->library_view_unlock_groups({"g"}); }, {"owner.unlock g"}},
        {"unlock without owner", [&] { m_view->library_view_unlock_groups({"g"}); }, {}, false},
        {"footnote", [&] { m_view->editorview_insert_footnote(); }, {"owner.insert_footnote"}},
        {"new sheet from the editor", [&] { m_view->editorview_new_sheet(); }, {"library.new_sheet"}},
        {"freeze", [&] { m_view->editorview_freeze(true); }, {"library.freeze 1"}},
        {"focus the editor", [&] { m_view->library_view_should_focus_editor(); }, {"editor.focus"}},
        {"chat follows the sheet", [&] { m_view->editorview_set_sheet("s1", "", false); }, {"chat.set_sheet s1"}},
        {"chat commits through the editor", [&] { m_view->aichat_view_commit_chat("hi", "chat", {}); },
         {"editor.ai_commit_chat hi"}},
        {"chat inserts html", [&] { m_view->aichat_view_insert_to_sheet("<b>x</b>", true); },
         {"editor.ai_insert_html_text <b>x</b>"}},
        {"chat inserts text", [&] { m_view->aichat_view_insert_to_sheet("x", false); }, {"editor.ai_insert_text x"}},
        {"window active", [&] { m_view->window_active(); }, {"library.window_active", "editor.window_active"}},
        {"menu command to the editor", [&] { m_view->heading1(); }, {"editor.heading1"}},
        {"undo", [&] { m_view->undo(); }, {"editor.undo"}},
        {"menu command to the library", [&] { m_view->del_sheet(); }, {"library.del_sheet"}},
        {"mind-map edit", [&] { m_view->switch_fold_para("p1", wm_Range(0, 3)); }, {"editor.switch_fold p1"}},
        {"AI feature answering in the editor", [&] { m_view->ai_exec("ai_polish"); }, {"chat.ai_exec ai_polish"}},
        {"show the library while shown", [&] { m_view->editorview_show_hide_library(true); }, {}},
    };
    for (const Case &c : cases) {
        m_view->set_action_delegate(c.with_owner ? &owner : nullptr);
        m_log.clear();
        c.call();
        EXPECT_EQ(m_log.calls, c.expected) << c.name;
    }
    // Without an owner the privacy check answers false, so nobody to ask counts as a refusal.
    m_view->set_action_delegate(nullptr);
    EXPECT_FALSE(m_view->editorview_check_ai_privacy("ai_polish", true));
    m_view->set_action_delegate(&owner);
    EXPECT_TRUE(m_view->editorview_check_ai_privacy("ai_polish", true));
    // The owner is a local of this test while the view lives until TearDown, so the view has to
    // let go of it here.
    m_view->set_action_delegate(nullptr);
    EXPECT_TRUE(m_view->editorview_current_empty_list() == false);
    m_library->empty = true;
    EXPECT_TRUE(m_view->editorview_current_empty_list());
}

TEST_F(MainView, CommandsThatNeedTheLibraryShowItAtOnce)
{
    make(1400);
    m_view->show_hide_lib(false);
    m_log.clear();
    // Shows the hidden library without sliding and then passes the command on. Showing may log
    // entries of its own, so only the last one is compared.
    m_view->new_group();
    EXPECT_TRUE(m_view->lib_visible());
    EXPECT_FALSE(m_view->show_hide_animating());
    EXPECT_EQ(m_log.calls.last(), "library.new_group");
    m_log.clear();
    // The library is visible by now, so nothing but the command itself may be logged.
    m_view->show_search();
    EXPECT_EQ(m_log.calls, QStringList({"library.show_search"}));
}

TEST_F(MainView, AskingTheChatSlidesItIn)
{
    set_info("chat_hide", "1");
    make(1400);
    ASSERT_FALSE(m_view->chat_visible());
    // This request needs the chat pane, so it closes the editor's popover and opens the pane. The
    // ai_polish row in the relay test logs the request alone.
    m_view->ai_exec("ask_ai");
    EXPECT_TRUE(m_log.calls.contains("editor.close_popover"));
    // The chat gets the request straight away, while the pane may still be sliding in.
    EXPECT_EQ(m_log.calls.last(), "chat.ai_exec ask_ai");
    EXPECT_TRUE(wait_until([this] { return !m_view->show_hide_animating(); }, 3000));
    EXPECT_TRUE(m_view->chat_visible());
}

TEST_F(MainView, ImagePanelPassesOnlyImagesAndCancelInsertsNothing)
{
    make(1400);
    QStringList offered;
    // Takes the place of the file dialog, notes which extensions it was given and answers with
    // fixed files.
    m_view->set_open_panel([&](QWidget *, const QStringList &ext) {
        offered = ext;
        return QList<QUrl>{QUrl::fromLocalFile("/t/a.PNG"), QUrl::fromLocalFile("/t/b.svg"),
                           QUrl::fromLocalFile("/t/c.tiff")};
    });
    m_view->insert_image();
    EXPECT_EQ(offered.size(), 10);
    // The view filters the answer again after the panel. The upper-case PNG passes, so case does
    // not matter, and the svg is dropped.
    EXPECT_EQ(m_log.calls, QStringList({"editor.insert_images a.PNG,c.tiff"}));
    m_log.clear();
    // An empty list is what a cancelled panel returns.
    m_view->set_open_panel([](QWidget *, const QStringList &) { return QList<QUrl>(); });
    m_view->editorview_insert_image();
    EXPECT_TRUE(m_log.calls.isEmpty());
}

TEST_F(MainView, EditorFocusDimsTheLibraryASecondLater)
{
    make(1400);
    // Two focus reports in a row leave a single waiting call, so the library is told once and not
    // twice.
    m_view->editorview_got_focus();
    m_view->editorview_got_focus();
    EXPECT_TRUE(m_log.calls.isEmpty());
    m_view->flush_delayed_work();
    EXPECT_EQ(m_log.calls, QStringList({"library.lost_focus"}));
}

// One row per swipe direction and pane state.
TEST_F(MainView, HorizontalSwipeTogglesByTheTable)
{
    struct Case
    {
        int dx;
        bool lib, chat;
        bool lib_after, chat_after;
    };
    // A swipe to the right hides the chat if it is shown, else shows the library. A swipe to the
    // left hides the library if it is shown, else shows the chat. Where the pane to be shown is
    // already there, nothing changes, as with 80, true, false.
    const Case cases[] = {
        {80, false, true, false, false}, {80, false, false, true, false}, {80, true, true, true, false},
        {80, true, false, true, false},  {-80, true, true, false, true},  {-80, true, false, false, false},
        {-80, false, false, false, true}, {-80, false, true, false, true},
    };
    make(1400);
    for (const Case &c : cases) {
        // The rows share one view, so each first toggles the panes from where the last row left
        // them to its own start.
        if (m_view->lib_visible() != c.lib)
            m_view->show_hide_lib(false);
        if (m_view->chat_visible() != c.chat)
            m_view->show_hide_chat(false);
        // Ends the lock left by the previous row's swipe and finishes waiting work before the next
        // gesture begins.
        m_view->flush_delayed_work();
        auto begin = wheel(Qt::ScrollBegin, {});
        m_view->swipe_wheel(&begin);
        // Three moves: the first toggle ends the gesture's tracking.
        for (int i = 0; i < 3; ++i) {
            auto move = wheel(Qt::ScrollUpdate, QPoint(c.dx / 2, 2));
            m_view->swipe_wheel(&move);
        }
        auto end = wheel(Qt::ScrollEnd, {});
        m_view->swipe_wheel(&end);
        EXPECT_TRUE(wait_until([this] { return !m_view->show_hide_animating(); }, 3000));
        EXPECT_EQ(m_view->lib_visible(), c.lib_after) << c.dx << c.lib << c.chat;
        EXPECT_EQ(m_view->chat_visible(), c.chat_after) << c.dx << c.lib << c.chat;
    }
}

TEST_F(MainView, SwipeLocksThePanesRequestsForAMoment)
{
    make(1400);
    // Right with the library shown and the chat hidden: nothing toggles,
    // but the panes' own requests are ignored until the lock ends.
    m_view->show_hide_chat(false);
    auto begin = wheel(Qt::ScrollBegin, {});
    auto move = wheel(Qt::ScrollUpdate, QPoint(50, 0));
    m_view->swipe_wheel(&begin);
    // The event counts as used even though no pane moves.
    EXPECT_TRUE(m_view->swipe_wheel(&move));
    EXPECT_TRUE(m_view->lib_visible());
    EXPECT_TRUE(m_view->proc_show_hide());
    // Ignored because of the lock; the same call after the flush hides the library.
    m_view->editorview_show_hide_library(false);
    EXPECT_TRUE(m_view->lib_visible());
    m_view->flush_delayed_work();
    EXPECT_FALSE(m_view->proc_show_hide());
    m_view->editorview_show_hide_library(false);
    EXPECT_TRUE(wait_until([this] { return !m_view->show_hide_animating(); }, 3000));
    EXPECT_FALSE(m_view->lib_visible());

    // Mostly vertical travel, or a wheel without phases, is no swipe.
    auto begin2 = wheel(Qt::ScrollBegin, {});
    // 20 down for 40 across is already too steep, while the 2 for 40 in the table test counts as a
    // swipe.
    auto steep = wheel(Qt::ScrollUpdate, QPoint(40, 20));
    m_view->swipe_wheel(&begin2);
    EXPECT_FALSE(m_view->swipe_wheel(&steep));
    // 200 across is four times the distance accepted above, so only the missing phase can be the
    // reason for refusing it.
    auto plain = wheel(Qt::NoScrollPhase, QPoint(200, 0));
    EXPECT_FALSE(m_view->swipe_wheel(&plain));
}

TEST_F(MainView, NotificationsReachThePanes)
{
    make(1400);
    auto *nc = wm_NotificationCenter::shared_center();
    // An answer for the editor, one for the chat, one without user info.
    nc->post("WM_AI_GOTRESULT", nullptr, {{"key", "k1"}, {"ai_type", "ai_polish"}, {"cur_msg", "Answer"}});
    // This type belongs to the chat alone, so the editor gets no entry. Without cur_msg the entry
    // ends at the key.
    nc->post("WM_AI_GOTRESULT", nullptr, {{"key", "k2"}, {"ai_type", "chat_shendu"}});
    nc->post("WM_AI_GOTRESULT");
    // Pending notices carry no type here and go to both panes. The empty ones must be dropped
    // without an entry, which leaves five in all.
    nc->post("WM_AI_PENDING", nullptr, {{"key", "k3"}});
    nc->post("WM_AI_PENDING");
    // ai_polish answers where it was asked: in the editor, and in the chat
    // when asked from there (the pane ignores keys not its own).
    EXPECT_EQ(m_log.calls, QStringList({"editor.ai_got_result k1 Answer", "chat.ai_got_result k1 Answer",
                                        "chat.ai_got_result k2", "editor.ai_pending k3", "chat.ai_pending k3"}));

    // A font change closes the mind maps; a line-height change refreshes only.
    auto map = std::make_unique<QWidget>();
    map->show();
    // The test goes on owning the map and reads it after the font change, so closing it must not
    // delete it.
    wm_NaviMgr::shared_mgr()->add_mindmap_vc(map.get(), "p1");
    m_log.clear();
    nc->post(WM_OPTIONS_LINEHEIGHT_NOTIFICATION);
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(m_log.calls, QStringList({"editor.refresh"}));
    nc->post(WM_OPTIONS_FONTNAME_NOTIFICATION);
    EXPECT_FALSE(map->isVisible());

    // A theme change reaches the sheets open in windows of their own.
    auto window = std::make_unique<wm_EditorViewController>(QStringLiteral("s1"), QRect(100, 100, 700, 500));
    // Red is put in on purpose: without it the window might already have the right colour, and a
    // theme change that never arrived would go unnoticed.
    QPalette stale = window->palette();
    stale.setColor(QPalette::Window, Qt::red);
    window->setPalette(stale);
    nc->post(WM_THEMECHANGED_NOTIFICATION);
    lumra_test::drain_events();
    EXPECT_NE(window->palette().color(QPalette::Window), QColor(Qt::red));
}

// With two editors, the answers meant for the editor go to the one the user
// works in: the sheet window that is the application's main window, else
// the main editor; the chat gets its own either way.
TEST_F(MainView, AiAnswersGoToTheActiveSheetWindowsEditor)
{
    // A window that takes the answers itself and writes to the same log under its own prefix. It
    // logs the key alone, so its entry for k1 lacks the "Answer" that the chat's entry has.
    struct SheetWindow : QWidget, wm_EditorAIAnswers
    {
        explicit SheetWindow(Log *log) : log(log) {}
        void ai_got_result(const QString &key, const QString &, const QVariantList &) override
        {
            log->add("window.ai_got_result " + key);
        }
        void ai_pending(const QString &key) override { log->add("window.ai_pending " + key); }
        void ai_err(const QString &key) override { log->add("window.ai_err " + key); }
        Log *log;
    };
    make(1400);
    auto *navi = wm_NaviMgr::shared_mgr();
    auto *nc = wm_NotificationCenter::shared_center();
    SheetWindow window(&m_log);
    navi->add_editor_vc(&window, QStringLiteral("s1"));
    QWidget *app_main = &window;
    // Reads app_main by reference, so assigning another widget later changes the main window
    // without the platform having to activate anything.
    navi->set_app_main_window_source([&] { return app_main; });

    auto post_all = [nc] {
        nc->post("WM_AI_GOTRESULT", nullptr, {{"key", "k1"}, {"ai_type", "ai_polish"}, {"cur_msg", "Answer"}});
        nc->post("WM_AI_PENDING", nullptr, {{"key", "k2"}});
        nc->post("WM_AI_ERR", nullptr, {{"key", "k3"}});
    };
    post_all();
    EXPECT_EQ(m_log.calls, QStringList({"window.ai_got_result k1", "chat.ai_got_result k1 Answer",
                                        "window.ai_pending k2", "chat.ai_pending k2", "window.ai_err k3"}));

    // The main window active again: the main editor answers.
    m_log.clear();
    app_main = m_host.get();
    post_all();
    // The error has no entry this time, because the fake editor does not override ai_err.
    EXPECT_EQ(m_log.calls, QStringList({"editor.ai_got_result k1 Answer", "chat.ai_got_result k1 Answer",
                                        "editor.ai_pending k2", "chat.ai_pending k2"}));

    // A real sheet window takes them for its own editor: none reach the main one.
    m_log.clear();
    // Takes the first window out of the manager before the real one comes in under another sheet.
    navi->remove_editor_vc(QStringLiteral("s1"));
    auto real = std::make_unique<wm_EditorViewController>(QStringLiteral("s2"), QRect(100, 100, 700, 500));
    app_main = real.get();
    // The test does not register this window, so the check shows that it did so itself and is the
    // one the answers will go to.
    ASSERT_EQ(real.get(), navi->get_active_editor_vc());
    post_all();
    EXPECT_EQ(m_log.calls, QStringList({"chat.ai_got_result k1 Answer", "chat.ai_pending k2"}));
}

TEST_F(MainView, FilesHandedOverAreImportedWhenTheyExist)
{
    make(1400);
    QTemporaryDir dir;
    const QString md = dir.filePath("note.md");
    {
        // The inner block closes the file, so its text is on disk before the import reads it.
        QFile f(md);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Handed over\n");
    }
    QStringList imported;
    // Replaces the real import and keeps the texts it would have received. An empty group and a
    // position of -1 are what the view passes for files handed over like this.
    m_view->set_importer([&](const wm_MainView::ImportBatch &batch, const QString &group, qint64 at) {
        imported = batch.texts;
        EXPECT_EQ(group, "");
        EXPECT_EQ(at, -1);
    });
    // The missing file is left out and the other still imported. The text arrives without its
    // final line break.
    wm_NotificationCenter::shared_center()->post("WM_APP_OPENFILES", nullptr,
                                                 {{"filenames", QStringList{dir.filePath("gone.md"), md}}});
    EXPECT_TRUE(wait_until([&] { return !imported.isEmpty(); }));
    EXPECT_EQ(imported, QStringList({"# Handed over"}));

    imported.clear();
    bool called = false;
    // A flag and not the texts, so that even a call with an empty batch would be noticed.
    m_view->set_importer([&](const wm_MainView::ImportBatch &, const QString &, qint64) { called = true; });
    m_view->app_open_files({dir.filePath("gone.md"), dir.filePath("also-gone.txt")});
    // The import may run later than the call, so the check would mean little without letting
    // events run first.
    drain_events();
    EXPECT_FALSE(called);
}
