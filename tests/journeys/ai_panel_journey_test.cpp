// The AI panel at the caret as a user meets it: an answer of the AI stands
// in the sheet; AI > Edit Answer... opens the panel under it, and the prompt
// typed there becomes a new request waiting after the answer.

#include "journey.h"

#include "ai_journey_support.h"

#include "ai/wm_ai_view_controller.h"
#include "ai/wm_muse_view.h"
#include "platform/wm_web.h"
#include "services/wm_navi_mgr.h"
#include "sync/wm_user_mgr.h"

#include <QMainWindow>

TEST_F(Journey, APromptTypedInThePanelWaitsAfterTheAnswer)
{
    // An account ready for AI (the phone and the consent have their own
    // journey and tests).
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13900139000")));

    // An idea started with AI: a sheet whose request the server answers.
    click_group(QStringLiteral("Musing"));
    wm_MuseView *muse = ai_journey::shown_muse(main_window());
    ASSERT_NE(nullptr, muse) << "the muse page did not show";
    click(muse->webview()->widget(), ai_journey::first_idea_ai_link(muse));
    ASSERT_TRUE(wait_until([&] { return editor_markdown().contains("![aic:"); }, 30000))
        << "no answer arrived: " << editor_markdown().toStdString();

    // The caret into the answer, then the menu command a user reaches there.
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    choose({QStringLiteral("AI"), QStringLiteral("Edit Answer...")});
    wm_AIViewController *panel = nullptr;
    ASSERT_TRUE(wait_until([&] {
        panel = wm_NaviMgr::shared_mgr()->cur_ai_vc();
        return panel && panel->isVisible() && panel->base_view()->input_editor()->hasFocus();
    }, 5000)) << "the panel did not open with the keyboard in its field: " << (panel ? "open" : "none") << " "
               << (panel && panel->isVisible()) << " focus " << (focus_widget() ? focus_widget()->objectName().toStdString() : "none");
    EXPECT_TRUE(panel->base_view()->for_continue());
    // It hangs inside the main window, under the answer.
    EXPECT_TRUE(main_window()->frameGeometry().contains(panel->frameGeometry().topLeft()))
        << "panel at " << panel->x() << "," << panel->y();

    const qsizetype before = editor_markdown().count("![ait:");
    type("Make it *shorter*");
    snapshot(QStringLiteral("ai_panel_continue.png"));
    key(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(wait_until([] { return wm_NaviMgr::shared_mgr()->cur_ai_vc() == nullptr; }));
    ASSERT_TRUE(wait_until([&] { return editor_markdown().count("![ait:") == before + 1; }, 5000))
        << editor_markdown().toStdString();
    // The new request waits after the answer it continues.
    EXPECT_GT(editor_markdown().lastIndexOf("![ait:"), editor_markdown().indexOf("![aic:"));
}
