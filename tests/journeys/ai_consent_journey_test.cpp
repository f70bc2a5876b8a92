// The AI privacy consent as a new account meets it: the first AI action
// (here an idea of the muse page, started with AI) opens the consent window;
// agreeing records the consent, and the action then goes through.

#include "journey.h"

#include "ai_journey_support.h"

#include "ai/wm_ai_privacy_view_controller.h"
#include "ai/wm_muse_view.h"
#include "platform/wm_web.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"

#include <QCheckBox>
#include <QMainWindow>

TEST_F(Journey, TheFirstAIActionAsksForConsentThenGoesThrough)
{
    // The account's phone is bound on the server (the binding window has
    // its own tests); the consent is the new account's next step.
    // After the first profile fetch, which would write the unbound state back.
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_TRUE(ai_journey::bind_phone(QStringLiteral("13800138000")));
    ASSERT_FALSE(wm_UserMgr::shared_mgr()->ai_privacy_shown());

    click_group(QStringLiteral("Musing"));
    wm_MuseView *muse = ai_journey::shown_muse(main_window());
    ASSERT_NE(nullptr, muse) << "the muse page did not show";

    click(muse->webview()->widget(), ai_journey::first_idea_ai_link(muse));

    wm_AIPrivacyViewController *consent = nullptr;
    ASSERT_TRUE(wait_until([&] { return (consent = ai_journey::consent_window()) != nullptr; }, 10000))
        << "no consent window for the first AI action";
    EXPECT_FALSE(consent->agree_button()->is_enabled());
    snapshot(QStringLiteral("ai_consent.png"), consent);
    click(consent->agree_box());
    ASSERT_TRUE(consent->agree_button()->is_enabled());
    QPointer<wm_AIPrivacyViewController> open = consent;
    click(consent->agree_button());
    ASSERT_TRUE(wait_until([&] { return open.isNull(); }, 10000)) << "the consent window stayed";
    EXPECT_TRUE(wm_UserMgr::shared_mgr()->ai_privacy_shown());

    // From now on the action goes through: the idea becomes a sheet that
    // waits for the AI's answer.
    click_group(QStringLiteral("Musing"));
    ASSERT_TRUE(wait_until([&] { return muse->isVisible() && muse->webview()->widget()->isVisible(); }, 20000));
    click(muse->webview()->widget(), ai_journey::first_idea_ai_link(muse));
    EXPECT_TRUE(wait_until([&] { return editor_markdown().startsWith(QStringLiteral("![ait:")); }, 10000))
        << editor_markdown().toStdString();
    EXPECT_EQ(nullptr, ai_journey::consent_window());
}
