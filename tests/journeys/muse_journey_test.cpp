// The musing page as a user meets it: the pointer at its top brings the
// title bar down, and a sideways two-finger swipe over the page hides the
// library and shows it again.

#include "journey.h"

#include "ai_journey_support.h"

#include "ai/wm_muse_view.h"
#include "app/wm_main_view.h"
#include "editor/wm_editor.h"
#include "platform/wm_web.h"
#include "services/wm_navi_mgr.h"

#include <QMainWindow>
#include <QTest>

TEST_F(Journey, OnTheMusingPageThePointerShowsTheTitleBarAndASwipeTogglesTheLibrary)
{
    click_group(QStringLiteral("Musing"));
    wm_MuseView *muse = ai_journey::shown_muse(main_window());
    ASSERT_NE(nullptr, muse) << "the muse page did not show";
    auto *view = main_window()->findChild<wm_MainView *>();
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->lib_visible());

    QWidget *page = muse->webview()->widget()->focusProxy();
    ASSERT_NE(nullptr, page);
    ASSERT_EQ(-40, muse->titlebar()->y());
    hover(page, page->mapFrom(muse, QPoint(muse->width() / 2, 15)));
    EXPECT_TRUE(wait_until([&] { return muse->titlebar()->y() == 0; })) << "the title bar stayed hidden";

    swipe(page, QPoint(-150, 0));
    EXPECT_TRUE(wait_until([&] { return !view->lib_visible() && !view->proc_show_hide(); }))
        << "a swipe to the left left the library shown";
    // To the right: an open chat closes first, the next swipe brings the
    // library back.
    for (int i = 0; i < 2 && !view->lib_visible(); ++i) {
        swipe(page, QPoint(150, 0));
        wait_until([&] { return !view->proc_show_hide(); });
    }
    EXPECT_TRUE(wait_until([&] { return view->lib_visible(); })) << "swipes to the right left the library hidden";
}

// At the first start the muse page shows; New Sheet makes the sheet in the
// inbox, which is shown first. A writer types at once: the letters typed
// before the sheet exists must all reach it.
TEST_F(Journey, TypingRightAfterNewSheetOnTheMusePageLosesNoLetter)
{
    ASSERT_NE(nullptr, ai_journey::shown_muse(main_window())) << "the first start did not show the muse page";
    const QString before = shown_sheet();

    key(QKeySequence(Qt::CTRL | Qt::Key_N));
    QWidget *hands = focus_widget();
    ASSERT_NE(nullptr, hands);
    ASSERT_EQ(before, shown_sheet()) << "the sheet was made before the typing; nothing here tests the wait";
    QTest::keyClicks(hands, QStringLiteral("words right away"));
    QTest::keyClick(hands, Qt::Key_Return);
    QTest::keyClicks(hands, QStringLiteral("ab"));
    QTest::keyClick(hands, Qt::Key_Backspace);

    ASSERT_TRUE(wait_until([&] {
        wm_Editor *e = editor();
        return e && e->hasFocus() && !shown_sheet().isEmpty() && shown_sheet() != before;
    }, 15000)) << "New Sheet gave no sheet in the focused editor";
    const QString sheet = shown_sheet();
    type(QStringLiteral(" then"));
    EXPECT_TRUE(wait_stored(QStringLiteral("words right away\na then"), sheet)) << stored_text(sheet).toStdString();
}

// Back to the musing page from a sheet of the inbox: the page stays, although
// the list beside it shows the inbox's sheets, one of them just open.
TEST_F(Journey, MusingIsReachedAgainFromAnOpenSheetOfTheInbox)
{
    const QString sheet = new_sheet();
    type(QStringLiteral("An idea"));
    ASSERT_TRUE(wait_stored(QStringLiteral("An idea"), sheet));
    click_group(QStringLiteral("Inbox"));
    ASSERT_TRUE(wait_until([&] { return !shown_sheet().isEmpty(); })) << "the inbox showed no sheet";

    click_group(QStringLiteral("Musing"));
    ASSERT_TRUE(wait_until([&] { return ai_journey::shown_muse(main_window()) != nullptr; }))
        << "the muse page did not show";
    // A wrongly counted click takes the tree back within a few turns.
    EXPECT_FALSE(wait_until([] { return wm_NaviMgr::shared_mgr()->cur_group() != QStringLiteral("musing"); }, 1500))
        << "the tree went back to the inbox";
    EXPECT_NE(nullptr, ai_journey::shown_muse(main_window()));
}
