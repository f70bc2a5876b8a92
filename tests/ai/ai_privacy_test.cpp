/*
 * Tests the window that asks for consent to an AI action, with its network call replaced by a
 * stored callback. The fixture describes the waiting action, opens the window and keeps the reply
 * function, so a test can look at the window between request and answer. answer() then delivers
 * the reply, and wait_until waits for the window to go or to show an alert. Results are read from
 * the recording owner, the user manager and the database.
 */
#include "ai/wm_ai_privacy_view_controller.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "store/wm_db_info.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Stands in for the window's caller and turns its callback into one string, so a test compares the
// whole call at once. Bools print as 1 or 0: polish at (12, 34) with both flags set gives "polish
// 12,34 1 1".
struct Owner : QObject, wm_AIPrivacyViewControllerDelegate
{
    QStringList seen;
    void ai_privacy_viewcontroller_agree_and_continue(const QString &ai_type, QPointF point, bool show_input,
                                                      bool proceed) override
    {
        seen << QString("%1 %2,%3 %4 %5").arg(ai_type).arg(point.x()).arg(point.y()).arg(show_input).arg(proceed);
    }
};

class Consent : public ::testing::Test
{
  protected:
    lumra_test::TempLibrary lib;
    Owner owner;
    // Turns null when the window object is destroyed, which is how the tests see that it has gone.
    QPointer<wm_AIPrivacyViewController> vc;
    // The server's reply, given on a thread of its own as the network's is.
    bool reply_ok = true;
    // Holds the window's reply function from the send until answer() takes it, so the request
    // stays open as long as a test needs.
    std::function<void(bool)> pending;
    int sent = 0;

    void SetUp() override
    {
        lumra_test::sign_in(true);
        vc = new wm_AIPrivacyViewController;
        vc->set_ai_type("polish");
        vc->set_ai_caret_point(QPointF(12, 34));
        vc->set_need_show_ai_input(true);
        vc->set_proceed_ai_task(true);
        vc->set_action_delegate(&owner);
        vc->set_sender([this](std::function<void(bool)> done) {
            ++sent;
            pending = std::move(done);
        });
        vc->show_window(nullptr);
    }
    void TearDown() override
    {
        if (vc)
            vc->close();
        lumra_test::drain_events();
        lumra_test::sign_in(false);
    }
    void answer(bool ok)
    {
        // The callback is moved into the lambda before the thread starts, and join() returns once
        // it has run. Its effect on the window may still wait in the event loop, so the tests
        // follow with wait_until.
        std::thread([done = std::move(pending), ok] { done(ok); }).join();
    }
};

} // namespace

TEST_F(Consent, TheButtonFollowsTheCheckBox)
{
    EXPECT_FALSE(vc->agree_button()->is_enabled());
    vc->agree_box()->click();
    EXPECT_TRUE(vc->agree_button()->is_enabled());
    vc->agree_box()->click();
    EXPECT_FALSE(vc->agree_button()->is_enabled());
    vc->agree_button_click(); // unchecked: nothing is sent
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(vc->width(), 350);
}

TEST_F(Consent, AgreeRecordsTheConsentAndResumesTheWaitingAction)
{
    vc->agree_box()->click();
    QTest::mouseClick(vc->agree_button(), Qt::LeftButton);
    ASSERT_EQ(sent, 1);
    // While the server answers the button waits: a second click sends nothing.
    EXPECT_FALSE(vc->agree_button()->is_enabled());
    EXPECT_TRUE(vc->loading());
    vc->agree_button_click();
    EXPECT_EQ(sent, 1);

    answer(true);
    ASSERT_TRUE(lumra_test::wait_until([&] { return vc.isNull(); }));
    EXPECT_EQ(owner.seen, QStringList{"polish 12,34 1 1"});
    EXPECT_TRUE(wm_UserMgr::shared_mgr()->ai_privacy_shown());
    EXPECT_EQ(wm_DBInfo::shared_db()->load_info("ai_privacy_shown"), "1");
}

TEST_F(Consent, AFailedReplyKeepsTheActionWaitingAndTheButtonUsable)
{
    // The flag is compared with its earlier value, not with false, so the test doesn't rest on
    // what signing in left there.
    const bool before = wm_UserMgr::shared_mgr()->ai_privacy_shown();
    vc->agree_box()->click();
    vc->agree_button_click();
    answer(false);
    ASSERT_TRUE(lumra_test::wait_until([&] { return vc->error_alert() != nullptr; }));
    EXPECT_TRUE(vc->error_alert()->text().contains("could not be recorded"));
    EXPECT_TRUE(owner.seen.isEmpty());
    EXPECT_EQ(wm_UserMgr::shared_mgr()->ai_privacy_shown(), before);
    EXPECT_NE(wm_DBInfo::shared_db()->load_info("ai_privacy_shown"), "1");
    EXPECT_FALSE(vc->loading());
    EXPECT_TRUE(vc->agree_button()->is_enabled());
    EXPECT_TRUE(vc->isVisible());

    // Trying again after the network is back succeeds.
    vc->error_alert()->close();
    vc->agree_button_click();
    EXPECT_EQ(sent, 2);
    answer(true);
    ASSERT_TRUE(lumra_test::wait_until([&] { return vc.isNull(); }));
    // Still one entry: the failed first try told the owner nothing.
    EXPECT_EQ(owner.seen.size(), 1);
}

TEST_F(Consent, RendersLightAndDark)
{
    QTemporaryDir dir;
    vc->close();
    for (const char *theme : {"light", "dark"}) {
        wm_Colors::shared_color()->set_cur_theme(theme);
        lumra_test::drain_events();
        QPointer<wm_AIPrivacyViewController> w = new wm_AIPrivacyViewController;
        w->show_window(nullptr);
        const QLabel *logo = w->findChild<QLabel *>(QString("ai_privacy_logo") + (QString(theme) == "dark" ? "_w" : ""));
        ASSERT_NE(logo, nullptr) << theme;
        // The logo and the heading keep clear of both edges.
        EXPECT_GE(logo->x(), 20) << theme;
        // The window is 350 wide, so a right edge of at most 330 leaves the same 20 as on the
        // left.
        for (const QLabel *l : w->findChildren<QLabel *>())
            if (l->text() == wm_localized("ai_privacy_title1"))
                EXPECT_LE(l->x() + l->width(), 330) << theme;
        EXPECT_GE(w->agree_box()->x(), 20) << theme;
        w->agree_box()->click();
        EXPECT_TRUE(lumra_test::save_render(w, dir.path(), QString("consent_%1.png").arg(theme)));
        w->close();
        lumra_test::drain_events();
    }
    // The theme object is shared, so later tests in this process would otherwise run in dark.
    wm_Colors::shared_color()->set_cur_theme("light");
}
