// The AI chat beside the editor along a user's path: a question typed into
// the chat pane and sent with Return goes to the stand-in server, its
// answer shows in the pane once, and the answer is copied from there.

#include "journey.h"

#include "ai_journey_support.h"

#include "account/wm_bind_phone_number_view_controller.h"
#include "ai/chat/wm_ai_chat_input_view.h"
#include "ai/chat/wm_ai_message_text_view.h"
#include "ai/chat/wm_ai_messages_view.h"
#include "ai/chat/wm_aichat_view.h"
#include "ai/wm_ai.h"
#include "ai/wm_ai_privacy_view_controller.h"
#include "app/wm_main_view.h"
#include "app/wm_split_view.h"
#include "editor/wm_editor.h"
#include "platform/wm_localized.h"
#include "store/wm_db.h"
#include "sync/wm_user_mgr.h"
#include "textviews/wm_tiny_editor.h"
#include "ui/controls/wm_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QVariantAnimation>

namespace {

QList<wm_AIMessageView *> answers(const wm_AIChatView *chat)
{
    QList<wm_AIMessageView *> out;
    for (QWidget *row : chat->messages_view()->rows())
        if (auto *m = qobject_cast<wm_AIMessageView *>(row); m && m->role() == QLatin1String("assistant"))
            out << m;
    return out;
}

} // namespace

TEST_F(Journey, TheChatAnswersAQuestionTypedInItsPane)
{
    // An account ready for AI: its phone bound and the consent given (the
    // consent journey shows how a user gets there).
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138000")));
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Notes on short poems.");
    ASSERT_TRUE(wait_stored(QStringLiteral("Notes on short poems."), sheet));
    auto *chat = main_window()->findChild<wm_AIChatView *>();
    ASSERT_NE(nullptr, chat);
    ASSERT_TRUE(wait_until([&] { return chat->isVisible() && chat->sheet_guid() == sheet; }))
        << "the chat pane shows no chat for the new sheet";
    EXPECT_EQ("new", chat->cur_mode());

    // Typed into the pane's box and sent with Return.
    click(chat->input_view()->editor());
    ASSERT_TRUE(wait_until([&] { return focus_widget() == chat->input_view()->editor(); }))
        << "the chat box took no keys";
    type("What is a haiku?\n");
    ASSERT_TRUE(wait_until([&] { return !chat->ai_key().isEmpty(); })) << "the question was not sent";
    EXPECT_EQ("", chat->input_view()->text());
    EXPECT_EQ("with_contexts", chat->cur_mode());
    EXPECT_TRUE(chat->messages_view()->thinking_view()) << "no thinking line while the answer is awaited";

    // The stand-in answers; the answer shows once and typing is on again.
    ASSERT_TRUE(wait_until([&] { return !answers(chat).isEmpty(); }, 30000)) << "no answer arrived";
    settle();
    EXPECT_EQ(1, answers(chat).size());
    EXPECT_TRUE(chat->ai_key().isEmpty());
    EXPECT_TRUE(chat->input_view()->get_enabled());
    EXPECT_FALSE(chat->messages_view()->thinking_view());
    const auto row = wm_DB::shared_db()->get_chats_of_sheet(sheet);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->value("ai_key").toString().isEmpty());
    snapshot(QStringLiteral("chat_answered.png"));

    // Copied from the answer with the keys: the Markdown under Lumra's type.
    wm_AIMessageView *answer = answers(chat).first();
    wm_AIMessageTextView *text = answer->text_view();
    click(text, QPoint(20, 12));
    ASSERT_TRUE(wait_until([&] { return focus_widget() == text; })) << "the answer took no keys";
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::CTRL | Qt::Key_C));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(text->markdown().trimmed(), QString::fromUtf8(copied->data(wm_Editor::kOriginalMime)).trimmed());
    EXPECT_FALSE(copied->text().isEmpty());
}

// A new account's first question in the chat opens the phone binding; once
// the phone is bound the consent window follows at once, and once it is
// agreed to the question goes. It was dropped after each of the two, and
// only a third Return sent it.
TEST_F(Journey, AChatQuestionWaitsThroughThePhoneBindingAndTheConsent)
{
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_FALSE(wm_AI::check_mobile());
    ASSERT_FALSE(wm_AI::check_ai_privacy());
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("Notes on short poems.");
    auto *chat = main_window()->findChild<wm_AIChatView *>();
    ASSERT_NE(nullptr, chat);
    ASSERT_TRUE(wait_until([&] { return chat->isVisible() && chat->sheet_guid() == sheet; }));
    click(chat->input_view()->editor());
    type("What is a haiku?\n");

    // The binding: the number, its code from the server, Bind, OK.
    wm_BindPhoneNumberViewController *binding = nullptr;
    ASSERT_TRUE(wait_until([&] { return (binding = ai_journey::bind_phone_window()) != nullptr; }, 10000))
        << "the question opened no phone binding";
    EXPECT_TRUE(chat->ai_key().isEmpty());
    const QString number = QStringLiteral("13800138006");
    click(binding->phone_field());
    type(number);
    click(binding->code_btn());
    QString code;
    ASSERT_TRUE(wait_until([&] { return !(code = ai_journey::phone_code(number)).isEmpty(); }, 10000));
    click(binding->code_field());
    type(code);
    click(binding->commit_btn());
    ASSERT_TRUE(wait_until([&] { return alert() != nullptr; }, 10000)) << "the binding did not succeed";
    click_alert_button(wm_localized(QStringLiteral("ok")));

    // The consent comes next of itself; agreeing sends the question.
    wm_AIPrivacyViewController *consent = nullptr;
    ASSERT_TRUE(wait_until([&] { return (consent = ai_journey::consent_window()) != nullptr; }, 10000))
        << "no consent window after the binding";
    EXPECT_TRUE(chat->ai_key().isEmpty());
    click(consent->agree_box());
    click(consent->agree_button());
    ASSERT_TRUE(wait_until([&] { return !chat->ai_key().isEmpty(); }, 10000))
        << "the question was not sent after the consent";
    EXPECT_EQ("", chat->input_view()->text());
    ASSERT_TRUE(wait_until([&] { return !answers(chat).isEmpty(); }, 30000)) << "no answer arrived";
    ASSERT_FALSE(chat->messages().isEmpty());
    EXPECT_EQ(QStringLiteral("What is a haiku?"), chat->messages().first().content());
    snapshot(QStringLiteral("chat_after_binding_and_consent.png"));
}

// A command run from the chat whose answer goes into the sheet stays in the
// chat's conversation after another sheet was shown: it was gone on return.
TEST_F(Journey, AChatCommandForTheSheetStaysInTheChatAfterAnotherSheetWasShown)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138007")));
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("The morning was grey and the road was long.");
    ASSERT_TRUE(wait_stored(QStringLiteral("The morning was grey and the road was long."), sheet));
    auto *chat = main_window()->findChild<wm_AIChatView *>();
    ASSERT_NE(nullptr, chat);
    ASSERT_TRUE(wait_until([&] { return chat->isVisible() && chat->sheet_guid() == sheet; }));
    const QString command = "/" + wm_AI::shared_ai()->get_command_by_feature_id(QStringLiteral("ai_polish_light"));
    click(chat->input_view()->editor());
    type(command + "\n");
    const auto shows_command = [&] {
        for (const wm_AIMessage &m : chat->messages())
            if (m.content() == command)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until(shows_command)) << "the command is not in the chat";
    const auto regions = [&] { return editor()->ai_thinkings().size() + editor()->ai_confirms().size(); };
    ASSERT_TRUE(wait_until([&] { return regions() == 1; }, 10000)) << editor_markdown().toStdString();

    const QString other = new_sheet();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_until([&] { return chat->sheet_guid() == other; }));
    EXPECT_FALSE(shows_command());
    click_sheet(sheet);
    ASSERT_TRUE(wait_until([&] { return chat->sheet_guid() == sheet; }));
    EXPECT_TRUE(shows_command()) << "the command's line went when another sheet was shown";
}

// AI > Ask AI chosen while View > Hide Chat still slides the chat pane out
// ends with the pane shown at its width and its box taking the keys: the
// half-slid pane counted as shown, so only the focus moved and the slide
// went on to hide the pane under the focused box.
TEST_F(Journey, AskAIChosenWhileTheChatSlidesOutShowsTheChat)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138000")));
    new_sheet();
    ASSERT_FALSE(HasFailure());
    auto *view = main_window()->findChild<wm_MainView *>();
    auto *chat = main_window()->findChild<wm_AIChatView *>();
    ASSERT_TRUE(view && chat);
    auto *split = view->findChild<wm_SplitView *>();
    ASSERT_NE(nullptr, split);
    ASSERT_TRUE(wait_until([&] { return view->chat_visible() && !view->show_hide_animating(); }));
    const int width = split->sizes().value(2);

    choose({QStringLiteral("View"), QStringLiteral("Hide Chat")});
    // The slide is held half-way, as a busy machine holds it, while the
    // user goes to the AI menu.
    QPointer<QVariantAnimation> slide;
    for (auto *a : view->findChildren<QVariantAnimation *>(Qt::FindDirectChildrenOnly))
        if (a->state() == QAbstractAnimation::Running)
            slide = a;
    ASSERT_TRUE(slide) << "Hide Chat started no slide";
    slide->pause();
    slide->setCurrentTime(slide->duration() / 2);
    ASSERT_TRUE(view->show_hide_animating());
    ASSERT_GT(split->sizes().value(2), 0);
    ASSERT_LT(split->sizes().value(2), width);

    choose({QStringLiteral("AI"), QStringLiteral("Ask AI")});
    if (slide)
        slide->resume();
    ASSERT_TRUE(wait_until([&] { return !view->show_hide_animating(); }));
    settle();
    EXPECT_TRUE(view->chat_visible());
    EXPECT_EQ(width, split->sizes().value(2));
    EXPECT_EQ(chat->input_view()->editor(), focus_widget());
    snapshot(QStringLiteral("ask_ai_while_chat_slides_out.png"));
}
