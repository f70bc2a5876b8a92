// Requests through the local store: queueing, what the sync cycle reports,
// the chats waiting for answers, placeholders, presets and history.
#include "ai/wm_ai.h"
#include "held_store.h"
#include "lumra_test.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "store/wm_string_utils.h"
#include "sync/wm_sync_handlers.h"

#include <QObject>
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// The form messages have in the stored lists. QVariantMaps compare by value, so the tests can
// check a whole conversation against a list of these.
QVariantMap msg(const QString &role, const QString &content)
{
    return {{"role", role}, {"content", content}};
}

// Records the AI notifications as "NAME key [cur_msg]".
struct Heard : QObject
{
    QStringList events;
    // Runs inside the notification, right after the event is recorded, so a test can look at the
    // store as it is at the moment of the announcement. It may be left unset.
    std::function<void(const QString &name, const QVariantMap &info)> on_event;
    Heard()
    {
        // The name is captured by value, because the loop's reference is gone when a notification
        // arrives. An info without "key" is recorded with an empty key, and cur_msg is added just
        // when it is there.
        for (const QString &name : {WM_AI_GOTRESULT, WM_AI_NOTEXISTS, WM_AI_PENDING, WM_AI_RATELIMITED, WM_AI_ERR})
            wm_NotificationCenter::shared_center()->add_observer(this, name, [this, name](const wm_Notification &n) {
                QString e = name + " " + n.user_info.value("key").toString();
                if (n.user_info.contains("cur_msg"))
                    e += " " + n.user_info.value("cur_msg").toString();
                events << e;
                if (on_event)
                    on_event(name, n.user_info);
            });
    }
};

class AiLifecycle : public ::testing::Test
{
protected:
    // The manager is one object for the whole process and keeps what an earlier test gave it. The
    // test's own library is already open here, as a member of the fixture, so commands and history
    // are read from that one.
    void SetUp() override
    {
        ai()->clear_cached_text_attachments();
        ai()->update_commands();
        ai()->load_history();
    }
    static wm_AI *ai() { return wm_AI::shared_ai(); }
    static std::shared_ptr<wm_DB> db() { return wm_DB::shared_db(); }
    // The stored answer of a sent request, as a poll leaves it.
    static void answer(const QString &key, const QString &text)
    {
        // The request must already be in the store, since the optional is opened without a check.
        // The answer is added to the messages that were sent, and the whole list is written back
        // as the result.
        QVariantList messages =
            wm_StringUtils::array_from_json_str(db()->get_ai_request(key)->value("messages").toString()).value();
        messages.append(msg("assistant", text));
        db()->got_ai_result(key, messages);
    }
    static QVariantList chat_of(const QString &sheet)
    {
        // The sheet must have a chat row. A row whose messages cannot be read as a list counts as
        // an empty chat.
        return wm_StringUtils::array_from_json_str(db()->get_chats_of_sheet(sheet)->value("msg").toString())
            .value_or(QVariantList());
    }
    // A question asked in the chat of sheet, shown as the current sheet:
    // its chat waits for the answer of the key answered.
    static QString asked_in_shown_sheet(const QString &sheet)
    {
        // The key comes from add_ai, so the request is queued first and the chat is then tied to
        // it. The current sheet is shared state: a test that uses this sets it back to empty at
        // its end.
        const QString key = ai()->add_ai("question", {}, "chat");
        wm_AI::ai_thinking_in_sheet(sheet, key, "question");
        wm_NaviMgr::shared_mgr()->set_cur_sheet(sheet, QString());
        return key;
    }
    static QString waiting_key(const QString &sheet)
    {
        // A sheet without a chat and a chat that waits for nothing both give an empty string.
        return db()->get_chats_of_sheet(sheet).value_or(QVariantMap()).value("ai_key").toString();
    }

    // Declared before the listener, so the library is opened first and closed last.
    lumra_test::TempLibrary m_library;
    Heard m_heard;
};

} // namespace

TEST_F(AiLifecycle, ARequestIsQueuedWithItsLastEightMessages)
{
    // Twelve messages, "0" to "11", with the even ones from the user. The last eight are "4" to
    // "11" and the prompt comes after them, which makes nine, the first of them the user's "4".
    QVariantList context;
    for (int i = 0; i < 12; ++i)
        context << msg(i % 2 ? "assistant" : "user", QString::number(i));
    const QString key = ai()->add_ai("prompt", context, "polish");
    ASSERT_TRUE(wm_AI::is_request_key(key)) << key.toStdString();
    const QVariantMap row = db()->get_ai_request(key).value();
    EXPECT_EQ(row.value("type").toString(), "polish");
    const QVariantList sent = wm_StringUtils::array_from_json_str(row.value("messages").toString()).value();
    ASSERT_EQ(sent.size(), 9);
    EXPECT_EQ(sent.first(), QVariant(msg("user", "4")));
    EXPECT_EQ(sent.last(), QVariant(msg("user", "prompt")));
    EXPECT_EQ(db()->get_need_upload_ai(), key) << "queued to be sent";
    EXPECT_FALSE(wm_NaviMgr::shared_mgr()->will_commit_ai_request()) << "the next waits a moment";
    // The history does not store the type as it was passed: a "polish" request is listed as
    // ai_polish_light.
    EXPECT_EQ(ai()->get_history().value(0), "ai_polish_light");
}

TEST_F(AiLifecycle, AWaitingChatGetsOneAnswerAndStopsWaitingFirst)
{
    const QString sheet = "sheet-1";
    const QString key = ai()->add_ai("question", {}, "chat");
    // The chat is tied to the request before anything is answered; this is what later tells the
    // manager which chat the answer belongs to.
    wm_AI::ai_thinking_in_sheet(sheet, key, "question");
    EXPECT_EQ(waiting_key(sheet), key);
    wm_NaviMgr::shared_mgr()->set_cur_sheet(sheet, QString());
    EXPECT_TRUE(ai()->chat_ai_is_thinking());
    db()->uploaded_ai(key);
    answer(key, "the answer");

    // Neither start value can come from the store, so a hook that never ran cannot be mistaken for
    // a chat with an empty key or no messages.
    QString key_when_heard = "unset";
    qsizetype chat_size_when_heard = -1;
    // Reads the store in the middle of the announcement. By then the key has to be cleared and the
    // answer be in the chat, or a listener that refreshes at this point would still see a waiting
    // chat.
    m_heard.on_event = [&](const QString &name, const QVariantMap &) {
        if (name == WM_AI_GOTRESULT) {
            key_when_heard = waiting_key(sheet);
            chat_size_when_heard = chat_of(sheet).size();
        }
    };
    // Reports the key as a sync cycle does, with the answer already stored by answer(). The
    // announcement is awaited because it may need the event loop.
    ai()->downloaded_ai_keys({key}, {});
    ASSERT_TRUE(lumra_test::wait_until([&] { return !m_heard.events.isEmpty(); }));
    EXPECT_EQ(m_heard.events, QStringList({WM_AI_GOTRESULT + " " + key + " the answer"}));
    EXPECT_EQ(key_when_heard, "") << "the chat stopped waiting before the announcement";
    EXPECT_EQ(chat_size_when_heard, 2);
    EXPECT_EQ(chat_of(sheet), QVariantList({msg("user", "question"), msg("assistant", "the answer")}));
    EXPECT_FALSE(ai()->chat_ai_is_thinking());
    EXPECT_EQ(db()->get_need_delete_ai(), key) << "taken: the server may forget it";

    // Announced again (a view opening later): the chat gets nothing twice.
    ai()->check_ai_request(key);
    // Lets everything queued run first; a second copy of the answer that came late would be missed
    // by checking at once.
    lumra_test::drain_events();
    EXPECT_EQ(chat_of(sheet).size(), 2);
    wm_NaviMgr::shared_mgr()->set_cur_sheet(QString(), QString());
}

// The menus ask whether the current sheet's chat waits for an answer at
// every refresh, also while an import writes on the store's queue for
// seconds: the answer comes at once, for that sheet and any other, and a
// write to the chats is seen by the next question.
TEST_F(AiLifecycle, WhetherAChatWaitsIsAnsweredWhileTheStoreIsBusy)
{
    const QString sheet = "sheet-busy";
    const QString key = asked_in_shown_sheet(sheet);
    EXPECT_TRUE(ai()->chat_ai_is_thinking());
    {
        // The store's queue is held until the end of this block. Asking held() after the questions
        // proves the point: one that had waited for the store would have returned only once the
        // hold was over.
        lumra_test::HeldStore store(*db());
        EXPECT_TRUE(ai()->chat_ai_is_thinking());
        // A sheet that has no chat at all must also be answered at once, not just the one already
        // asked about.
        wm_NaviMgr::shared_mgr()->set_cur_sheet("sheet-quiet", QString());
        EXPECT_FALSE(ai()->chat_ai_is_thinking());
        EXPECT_TRUE(store.held()) << "the question waited for the store";
    }
    wm_NaviMgr::shared_mgr()->set_cur_sheet(sheet, QString());
    // Three writes follow, each with its question right behind it and no turn of the event loop
    // between: the key cleared, the key set again, the whole chat cleared. With the store free,
    // the answer has to be the new one immediately.
    db()->clear_aichat_aikey(key);
    EXPECT_FALSE(ai()->chat_ai_is_thinking());
    db()->save_aichat_ai_key_for_sheet(sheet, key);
    EXPECT_TRUE(ai()->chat_ai_is_thinking());
    db()->clear_chat(sheet);
    EXPECT_FALSE(ai()->chat_ai_is_thinking());
    wm_NaviMgr::shared_mgr()->set_cur_sheet(QString(), QString());
}

// The menus ask at every refresh whether the shown sheet's chat waits. A
// chat written just before an import began made the copy old, and the next
// question read the store behind the import's writes: the window stopped
// for the length of the write. The old copy answers now until the read,
// made in its turn, comes.
TEST_F(AiLifecycle, AChatChangedBeforeTheStoreGotBusyIsAnsweredFromTheLastCopyUntilItIsRead)
{
    const QString key = asked_in_shown_sheet("sheet-late");
    EXPECT_TRUE(ai()->chat_ai_is_thinking());
    // No question is asked between this write and the hold, so the manager's copy still says that
    // the chat waits.
    db()->clear_aichat_aikey(key);
    {
        lumra_test::HeldStore store(*db());
        // True is the old answer, since the store already says otherwise. A slightly late answer
        // is accepted here in exchange for not stopping the window.
        EXPECT_TRUE(ai()->chat_ai_is_thinking()) << "the last copy answers";
        EXPECT_TRUE(store.held()) << "the question waited for the store";
    }
    // With the hold over, the read gets its turn and the answer changes to false. It takes some
    // turns of the event loop, so it is waited for and not checked at once.
    EXPECT_TRUE(lumra_test::wait_until([] { return !ai()->chat_ai_is_thinking(); }));
    wm_NaviMgr::shared_mgr()->set_cur_sheet(QString(), QString());
}

TEST_F(AiLifecycle, FailuresReachTheirListenersWithTheKey)
{
    const QString sheet = "sheet-2";
    // One way a request can fail: the call that reports it, the notification expected from it, and
    // whether the chat's key and the request's row are gone afterwards.
    struct Case
    {
        std::function<void(const QString &)> report;
        QString heard;
        bool chat_stops_waiting, row_goes;
    };
    // The first three release the chat, and only the pending report, made with false, also removes
    // the row. The plain error changes neither; as it comes last, every case begins with a chat
    // that waits for nothing.
    const Case cases[] = {
        {[](const QString &k) { ai()->not_exists_ai(k); }, WM_AI_NOTEXISTS, true, false},
        {[](const QString &k) { ai()->ai_rate_limited(k); }, WM_AI_RATELIMITED, true, false},
        {[](const QString &k) { ai()->ai_pending(k, false); }, WM_AI_PENDING, true, true},
        {[](const QString &k) { ai()->ai_err(k); }, WM_AI_ERR, false, false},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so the comparison below also proves that a report makes exactly
        // one announcement.
        m_heard.events.clear();
        const QString key = ai()->add_ai("q", {}, "chat");
        wm_AI::ai_thinking_in_sheet(sheet, key, "q");
        c.report(key);
        ASSERT_TRUE(lumra_test::wait_until([&] { return !m_heard.events.isEmpty(); })) << c.heard.toStdString();
        EXPECT_EQ(m_heard.events, QStringList({c.heard + " " + key}));
        EXPECT_EQ(waiting_key(sheet).isEmpty(), c.chat_stops_waiting) << c.heard.toStdString();
        EXPECT_EQ(!db()->get_ai_request(key).has_value(), c.row_goes) << c.heard.toStdString();
    }
    // A missing request reported by a poll, and an answer for a key the
    // store never had: announced from the context given, as a chat answer.
    m_heard.events.clear();
    // The context ends with an assistant message, and that one, "a", is announced as the answer
    // for a key without a row.
    const QString context = wm_StringUtils::compressed_base64_json_str_from_array({msg("user", "q"), msg("assistant", "a")});
    const QString stranger = wm_AI::create_key();
    ai()->downloaded_ai(stranger, context);
    // An empty context has no answer to announce. The events are drained before the comparison, so
    // a notification from this call would be seen beside the stranger's.
    ai()->downloaded_ai(wm_AI::create_key(), "");
    ASSERT_TRUE(lumra_test::wait_until([&] { return !m_heard.events.isEmpty(); }));
    lumra_test::drain_events();
    EXPECT_EQ(m_heard.events, QStringList({WM_AI_GOTRESULT + " " + stranger + " a"}));
}

TEST_F(AiLifecycle, ChatMessagesToContextsAndBack)
{
    const QString command = "/" + wm_localized("ai_summary");
    // Just the question with its answer goes into the context. "a" is dropped because another
    // question follows it, the command is not sent, and "d" has no answer yet, so "b" and "c" are
    // left.
    const wm_AIMessageList shown{{"user", "a"}, {"user", "b"}, {"assistant", "c"}, {"user", command}, {"user", "d"}};
    EXPECT_TRUE(shown[3].is_command());
    EXPECT_EQ(wm_AI::clone_messages_to_contexts(shown), QVariantList({msg("user", "b"), msg("assistant", "c")}));

    // Three entries become two messages: the ai_cmd entry turns into the user's command with its
    // slash, the system entry is dropped, and an answer without content is kept with an empty
    // text.
    const wm_AIMessageList back = wm_AI::clone_contexts_to_messages(
        {msg("ai_cmd", wm_localized("ai_summary")), msg("system", "x"), QVariantMap{{"role", "assistant"}}});
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], wm_AIMessage("user", command));
    EXPECT_EQ(back[1].content(), "");

    // chat_content() cuts the text at the quote's ">>>>" and trims the spaces and line breaks
    // before it; content() still gives all of it.
    const wm_AIMessage quoted("user", "What does this mean? \n\n>>>>the quoted text");
    EXPECT_EQ(quoted.chat_content(), "What does this mean?");
    EXPECT_EQ(quoted.content(), "What does this mean? \n\n>>>>the quoted text");
}

TEST_F(AiLifecycle, PlaceholdersReadTheirContextAndWriteBackAsRead)
{
    // The tab and the line break in the question have to come through the encoding unchanged, and
    // the written flag must hold the very same context text as was read.
    const QString context =
        wm_StringUtils::compressed_base64_json_str_from_array({msg("user", "ask\tme\nthis"), msg("assistant", "- told")});
    const QString key = wm_AI::create_key();
    auto pending = ai()->get_text_attachment_for_ai(key, context, false);
    auto *p = dynamic_cast<wm_TextAttachmentAI *>(pending.data());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_text(), "![ait:" + key + "?" + context + "]");
    EXPECT_EQ(p->user_msg, "ask\tme\nthis");
    EXPECT_EQ(p->got_result, "- told");
    EXPECT_FALSE(db()->get_ai_request(key)) << "holding its answer, it is not asked for again";
    // The second call passes an empty context and still gets the first object. That must not wipe
    // what the object holds, which the next check shows.
    EXPECT_EQ(ai()->get_text_attachment_for_ai(key, "", true), pending) << "one object per key";
    EXPECT_EQ(ai()->context_for_ai(key), context);

    // Flags without context, with an unreadable one, with a key not ours.
    const QString bare = wm_AI::create_key();
    // Without a context the flag is written without the question mark too, as it was read.
    EXPECT_EQ(ai()->get_text_attachment_for_ai(bare, "", false)->get_text(), "![ait:" + bare + "]");
    EXPECT_TRUE(db()->get_ai_request(bare)) << "asked for once: another device queued it";
    // The same key again, but as a placeholder of the other kind, with the aic flag. A context
    // that cannot be decoded gives an empty answer and is still written back letter by letter, so
    // opening and saving a sheet loses nothing.
    const auto bad = ai()->get_text_attachment_for_ai_confirm(bare, "not base64 ]?", false);
    EXPECT_EQ(bad->get_text(), "![aic:" + bare + "?not base64 ]?]");
    EXPECT_EQ(dynamic_cast<wm_TextAttachmentAI *>(bad.data())->cur_msg, "");
    // Neither of these counts as a request key. The flag is written back unchanged, and no row is
    // made in the store for it.
    for (const QString &foreign : {QString("ABCDEF0123456789ABCDEF0123456789"), QString("x'); DROP TABLE ai;--")}) {
        EXPECT_EQ(ai()->get_text_attachment_for_ai(foreign, "", false)->get_text(), "![ait:" + foreign + "]");
        EXPECT_FALSE(db()->get_ai_request(foreign)) << foreign.toStdString();
    }

    // Editing a kept-or-discard answer rewrites only its last answer.
    const QString talk = wm_StringUtils::compressed_base64_json_str_from_array(
        {msg("user", "1"), msg("assistant", "2"), msg("user", "3"), msg("assistant", "4")});
    const QString result_key = wm_AI::create_key();
    auto result = ai()->get_text_attachment_for_ai_confirm(result_key, talk, false);
    // Only the "4" becomes "four"; the earlier question and answer stay as they are. The context
    // is decoded before it is compared, so the check is on the messages and not on their packed
    // form.
    ai()->editor_edited_ai(result_key, "four");
    EXPECT_EQ(dynamic_cast<wm_TextAttachmentAI *>(result.data())->cur_msg, "four");
    EXPECT_EQ(wm_StringUtils::array_from_compressed_base64_json_str(ai()->context_for_ai(result_key)).value(),
              QVariantList({msg("user", "1"), msg("assistant", "2"), msg("user", "3"), msg("assistant", "four")}));
    // Once the editor has deleted the answer, nothing is kept for the key and its context reads as
    // empty.
    ai()->editor_deleted_ai(result_key);
    EXPECT_EQ(ai()->context_for_ai(result_key), "");
}

TEST_F(AiLifecycle, AnAnsweredPlaceholderReplaysItsAnswerOnce)
{
    const QString key = ai()->add_ai("q", {}, "summary");
    db()->uploaded_ai(key);
    // The answer is in the store before any placeholder exists, and the context below holds just
    // the question, so the placeholder has to find the answer in the store.
    answer(key, "short");
    const QString context = wm_StringUtils::compressed_base64_json_str_from_array({msg("user", "q")});
    ai()->get_text_attachment_for_ai(key, context, false);
    // The same placeholder is asked for a second time, as when a text is drawn again. The answer
    // must still be announced once, and the drained events would show another.
    ai()->get_text_attachment_for_ai(key, context, false);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !m_heard.events.isEmpty(); }));
    lumra_test::drain_events();
    EXPECT_EQ(m_heard.events, QStringList({WM_AI_GOTRESULT + " " + key + " short"}));
    // Replaying the answer is not the end of the request: after the editor reports that it has
    // dealt with it, the key is listed for deletion.
    ai()->editor_processed_ai(key);
    EXPECT_EQ(db()->get_need_delete_ai(), key);
}

TEST_F(AiLifecycle, PresetsAnswerInTheChatAndNeverTakeOverABuiltIn)
{
    // Five cases in one list: a preset for an empty sheet, an ordinary one, one without a command,
    // one whose type is a built-in's, and one whose command is a built-in's. Only the first two
    // may be offered.
    const QVariantList presets{
        QVariantMap{{"ai_type", "haiku"}, {"text", "Haiku"}, {"command", "haiku"}, {"for_empty", true}},
        QVariantMap{{"ai_type", "recap"}, {"text", "Recap"}, {"command", "Recap"}},
        QVariantMap{{"ai_type", "nocmd"}, {"text", "No command"}},
        QVariantMap{{"ai_type", "polish"}, {"text", "Mine"}, {"command", "mypolish"}},
        QVariantMap{{"ai_type", "sneaky"}, {"text", "Sneaky"}, {"command", wm_localized("ai_summary")}},
    };
    db()->save_info_array(presets, "ai_preset");
    ai()->update_commands();
    // The argument picks presets by their for_empty mark, so haiku is in this list and recap in
    // the other. The three unfit ones are in neither.
    EXPECT_EQ(ai()->load_presets(true), QVariantList({presets[0]}));
    EXPECT_EQ(ai()->load_presets(false), QVariantList({presets[1]}));
    // The preset's command is "Recap" and it is found as "recap", so the case of the letters does
    // not matter.
    EXPECT_EQ(ai()->get_feature_id_by_command("recap"), "recap");
    // The second argument is the answer for a type that is not known. A preset is known and gives
    // "chat" in spite of "editor"; further down the built-in polish gives "editor" in spite of
    // "chat".
    EXPECT_EQ(ai()->get_result_at_by_ai_type("recap", "editor"), "chat");
    EXPECT_TRUE(ai()->get_ai_type_allows_empty("haiku"));
    EXPECT_EQ(ai()->get_feature_id_by_command("nocmd"), "");
    EXPECT_EQ(ai()->get_result_at_by_ai_type("polish", "chat"), "editor") << "a built-in stays as it is";
    EXPECT_EQ(ai()->get_feature_id_by_command(wm_localized("ai_summary")), "ai_summary");

    // A preset's requests leave the history alone.
    ai()->update_history("recap");
    EXPECT_TRUE(ai()->get_history().isEmpty());
    // Emptying the stored list is not enough: the manager keeps its own table of commands, so it
    // is rebuilt for the preset to disappear.
    db()->save_info_array(QVariantList(), "ai_preset");
    ai()->update_commands();
    EXPECT_EQ(ai()->get_feature_id_by_command("recap"), "");
}

TEST_F(AiLifecycle, TheRenderersAnswerObjectIsTheManagersOwn)
{
    // From here the renderer's cached() and cached_confirm() get their objects from the manager.
    // The source is set for the whole process, so the test takes it out again at the end.
    wm_AI::install_placeholder_source();
    const QString key = wm_AI::create_key();
    const QString context =
        wm_StringUtils::compressed_base64_json_str_from_array({msg("user", "q"), msg("assistant", "a")});
    const wm_TextAttachmentPtr shown = wm_TextAttachmentAI::cached(key, true, context, false);
    // Compares addresses, not contents. With two objects for one key, the edit below would reach
    // one while the other was drawn.
    ASSERT_EQ(wm_TextAttachmentAI::cached_confirm(key), shown.data());
    ai()->editor_edited_ai(key, "edited");
    EXPECT_EQ(wm_TextAttachmentAI::cached_confirm(key)->cur_msg, "edited");
    ai()->clear_cached_text_attachments();
    EXPECT_EQ(wm_TextAttachmentAI::cached_confirm(key), nullptr);
    wm_TextAttachmentAI::install_source(nullptr);
}

TEST_F(AiLifecycle, PresetsStayThroughEveryReload)
{
    const QVariantMap recap{{"ai_type", "recap"}, {"text", "Recap"}, {"command", "Recap"}};
    db()->save_info_array(QVariantList{recap}, "ai_preset");
    // An account refresh reloads them; the menus' language change rebuilds the commands.
    for (const auto &reload : {std::function<void()>([] { ai()->updated_presets(); }),
                               std::function<void()>([] { ai()->updated_presets(); }),
                               std::function<void()>([] { ai()->update_commands(); })}) {
        reload();
        EXPECT_EQ(ai()->load_presets(false), QVariantList({recap}));
        EXPECT_EQ(ai()->get_feature_id_by_command("recap"), "recap");
    }
    db()->save_info_array(QVariantList(), "ai_preset");
    ai()->updated_presets();
    EXPECT_EQ(ai()->get_feature_id_by_command("recap"), "");
    // "editor" is merely the fallback passed in. While the preset was known this would have given
    // "chat", so the type itself is gone and not just its command.
    EXPECT_EQ(ai()->get_result_at_by_ai_type("recap", "editor"), "editor") << "no row of it is left";
}

// The account's presets come with its profile, which the sync fetches while
// an import may be writing on the store's queue for seconds. The window read
// them back from the store behind those writes; it enters the list the sync
// got now, and the menus know the presets with the store still busy.
TEST_F(AiLifecycle, PresetsFetchedWhileTheStoreIsBusyReachTheMenusWithoutWaitingForIt)
{
    const QVariantMap recap{{"ai_type", "recap"}, {"text", "Recap"}, {"command", "recap"}};
    // Brings the manager up to date with a store that has no presets. The recap saved next is not
    // announced to it, so what it knows below has to come from the list handed over by the sync.
    ai()->updated_presets();
    db()->save_info_array(QVariantList{recap}, "ai_preset");
    lumra_test::HeldStore store(*db());
    wm_SyncHandlers::current().ai_presets_changed(QVariantList{recap});
    // Runs the calls already queued for this thread and returns without waiting for more, so the
    // store stays held while the presets are entered.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(store.held()) << "the window waited for the store";
    EXPECT_EQ(ai()->get_feature_id_by_command("recap"), "recap");
    EXPECT_EQ(ai()->load_presets(false), QVariantList({recap}));
    EXPECT_TRUE(store.held()) << "the menus waited for the store";
}

TEST_F(AiLifecycle, ALibraryOpenedLaterBringsItsPresetsAndHistory)
{
    // The manager loaded from the library before; another one opens.
    ai()->updated_presets();
    // Opens while the fixture's library is still there, and db() gives the new one from here on.
    // No reload is called after the saves: the questions below have to notice the change of
    // library themselves.
    lumra_test::TempLibrary later;
    const QVariantMap recap{{"ai_type", "recap"}, {"text", "Recap"}, {"command", "recap"}};
    db()->save_info_array(QVariantList{recap}, "ai_preset");
    db()->save_info("[\"ai_summary\"]", "ai_history");
    EXPECT_EQ(ai()->load_presets(false), QVariantList({recap}));
    EXPECT_EQ(ai()->check_ai_command("/recap").value("feature_id"), "recap");
    EXPECT_EQ(ai()->get_history(), QStringList({"ai_summary"}));
}

TEST_F(AiLifecycle, HistoryKeepsRecentBuiltInActions)
{
    // Of the four stored entries one is kept: ask_ai is not a type the history lists, and the
    // empty text and the number are no types at all.
    db()->save_info("[\"ask_ai\", \"\", 5, \"ai_summary\"]", "ai_history");
    ai()->load_history();
    EXPECT_EQ(ai()->get_history(), QStringList({"ai_summary"}));
    ai()->update_history("ai_polish_light");
    // The repeat must not make a second entry. The newest type stands first, in front of the
    // loaded ai_summary.
    ai()->update_history("ai_polish_light");
    for (const char *ignored : {"ask_ai", "gen_article", "ext_node", "ai_polish"})
        ai()->update_history(ignored);
    EXPECT_EQ(ai()->get_history(), QStringList({"ai_polish_light", "ai_summary"}));
    // Using a type that is already listed moves it to the front. Loading again right after reads
    // the store, so the new order must have been saved by update_history itself.
    ai()->update_history("ai_summary");
    ai()->load_history();
    EXPECT_EQ(ai()->get_history(), QStringList({"ai_summary", "ai_polish_light"})) << "stored through";
}
