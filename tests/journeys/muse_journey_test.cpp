// The musing page as a user meets it: the pointer at its top brings the
// title bar down, and a sideways two-finger swipe over the page hides the
// library and shows it again.

#include "journey.h"

#include "ai_journey_support.h"

#include "ai/wm_muse_view.h"
#include "app/wm_main_view.h"

#include <QMainWindow>
#include <QWebEngineView>

TEST_F(Journey, OnTheMusingPageThePointerShowsTheTitleBarAndASwipeTogglesTheLibrary)
{
    click_group(QStringLiteral("Musing"));
    wm_MuseView *muse = ai_journey::shown_muse(main_window());
    ASSERT_NE(nullptr, muse) << "the muse page did not show";
    auto *view = main_window()->findChild<wm_MainView *>();
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->lib_visible());

    QWidget *page = muse->webview()->focusProxy();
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
