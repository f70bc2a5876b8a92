// The AI cycle against the stand-in server: what the user's questions meet
// on the way there and back.
#include "ai/wm_ai.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "stand_in.h"
#include "store/wm_db.h"
#include "store/wm_string_utils.h"
#include "sync/wm_api_caller.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_user_mgr.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString k_email = QStringLiteral("ai@example.com");
const QString k_password = QStringLiteral("secret-words");

// Fixture that gives each test its own seeded server, its own library and a signed-in account. The
// observers hang on m_owner and write to m_heard, which maps a request key to the texts announced
// for it, in the order they came.
class AiStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<e2e::StandIn>(m_server_dir.path());
        // Two questions a day: the third meets the allowance.
        m_server->set_extra_args({QStringLiteral("--ai-daily"), QStringLiteral("2")});
        ASSERT_TRUE(m_server->seed(k_email, k_password));
        ASSERT_TRUE(m_server->start());
        m_server->use_for_this_process();
        m_library = std::make_unique<lumra_test::TempLibrary>();
        ASSERT_TRUE(e2e::sign_in_here(k_email, k_password));
        // The scheduler is shared by the whole process, so an allowance met in an earlier test
        // must not carry over into this one.
        wm_APIScheduler::shared_scheduler()->reset_ai_limited();
        for (const QString &name : {WM_AI_GOTRESULT, WM_AI_PENDING, WM_AI_ERR, WM_AI_NOTEXISTS})
            wm_NotificationCenter::shared_center()->add_observer(&m_owner, name, [this, name](const wm_Notification &n) {
                // An entry is the notification's name, a space and cur_msg. A notification without
                // cur_msg therefore leaves a trailing space, which the expectations below have to
                // include.
                m_heard[n.user_info.value("key").toString()]
                    << name + " " + n.user_info.value("cur_msg").toString();
            });
    }

    void TearDown() override
    {
        wm_UserMgr::shared_mgr()->save_token(QString());
        // Requests still under way use the library and the server, so both stay alive until the
        // scheduler is idle and the queued events are delivered.
        lumra_test::wait_until([] { return wm_APIScheduler::shared_scheduler()->is_idle(); }, 30000);
        lumra_test::drain_events();
        m_library.reset();
        m_server.reset();
    }

    // Runs the AI cycle as the sync tick does until pred holds.
    static bool cycle_until(const std::function<bool()> &pred, int timeout_ms = 60000)
    {
        // The cycle is started again on each pass, because one pass may only post a question and a
        // later one fetch its answer.
        return lumra_test::wait_until(
            [&] {
                wm_APIScheduler::shared_scheduler()->check_ai_sync();
                return pred();
            },
            timeout_ms);
    }

    // What the server still holds for the account (results and queue).
    static qsizetype on_server()
    {
        // -1 means no reply yet and -2 a failed call. A failure thus ends the wait at once and
        // cannot be mistaken for an empty account.
        std::atomic<qsizetype> count{-1};
        wm_APICaller::shared_caller()->ai_results([&](bool ok, const QVariantMap &reply) {
            count = ok ? reply.value("result").toList().size() + reply.value("queue").toList().size() : -2;
        });
        lumra_test::wait_until([&] { return count.load() != -1; }, 30000);
        return count.load();
    }

    static wm_AI *ai() { return wm_AI::shared_ai(); }

    QTemporaryDir m_server_dir;
    std::unique_ptr<e2e::StandIn> m_server;
    std::unique_ptr<lumra_test::TempLibrary> m_library;
    QObject m_owner;
    QHash<QString, QStringList> m_heard;
};

QVariantMap msg(const QString &role, const QString &content)
{
    return {{"role", role}, {"content", content}};
}

} // namespace

TEST_F(AiStandIn, QuestionsArePostedPolledAnsweredOnceAndDeleted)
{
    const QString sheet = QStringLiteral("sheet-ai");
    const QString question = ai()->add_ai("hello", {}, "chat");
    // Ties the request's key to the sheet's chat, so the answer is stored there. The next two
    // questions belong to no chat and wait for the editor.
    wm_AI::ai_thinking_in_sheet(sheet, question, "hello");
    const QString injected = ai()->add_ai("please #inject this", {}, "summary");
    const QString refused = ai()->add_ai("say something forbidden", {}, "chat");
    const QStringList keys{question, injected, refused};

    // Three questions go out under an allowance of two, and each is still expected to end in a
    // result; only the fourth one, further down, is put off.
    ASSERT_TRUE(cycle_until([&] {
        for (const QString &k : keys)
            if (m_heard.value(k).isEmpty())
                return false;
        return true;
    })) << "answers heard: " << m_heard.size();

    // The chat got its answer, once, and stopped waiting.
    const auto chat = wm_DB::shared_db()->get_chats_of_sheet(sheet).value();
    EXPECT_EQ(wm_StringUtils::array_from_json_str(chat.value("msg").toString()).value(),
              QVariantList({msg("user", "hello"), msg("assistant", "You said: hello")}));
    // An empty ai_key is what marks the chat as no longer waiting for an answer.
    EXPECT_TRUE(chat.value("ai_key").toString().isEmpty());
    EXPECT_EQ(m_heard.value(question), QStringList({WM_AI_GOTRESULT + " You said: hello"}));
    EXPECT_EQ(m_heard.value(injected), QStringList({WM_AI_GOTRESULT + " ~~" + wm_localized("ai_no_result") + "~~"}));
    EXPECT_EQ(m_heard.value(refused), QStringList({WM_AI_GOTRESULT + " **" + wm_localized("ai_censor") + "**"}));

    // The editor takes the other two in; then nothing is left anywhere.
    ai()->editor_processed_ai(injected);
    ai()->editor_processed_ai(refused);
    EXPECT_TRUE(cycle_until([&] {
        return wm_DB::shared_db()->get_need_upload_ai().isEmpty() && !wm_DB::shared_db()->has_need_download_ai(0) &&
               wm_DB::shared_db()->get_need_delete_ai().isEmpty() &&
               wm_APIScheduler::shared_scheduler()->is_idle();
    }));
    // Zero also rules out the -1 and -2 that on_server returns when it gets no usable reply.
    EXPECT_EQ(on_server(), 0);
    // Checked only now, so that a repeat announced during the extra cycles above would be caught
    // as well.
    for (const QString &k : keys)
        EXPECT_EQ(m_heard.value(k).size(), 1) << "announced once";

    // Past the day's allowance the chat's question is dropped with a notice.
    const QString over = ai()->add_ai("one more", {}, "chat");
    wm_AI::ai_thinking_in_sheet(sheet, over, "one more");
    ASSERT_TRUE(cycle_until([&] { return !m_heard.value(over).isEmpty(); }));
    EXPECT_EQ(m_heard.value(over), QStringList({WM_AI_PENDING + " "}));
    // The local request is gone too, so later cycles have nothing left to post for it.
    EXPECT_FALSE(wm_DB::shared_db()->get_ai_request(over));
    EXPECT_TRUE(wm_DB::shared_db()->get_chats_of_sheet(sheet)->value("ai_key").toString().isEmpty());
}
