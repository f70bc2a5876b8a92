// The chat pane: what it shows for the sheet bound, how what the user types
// or picks becomes a request (at most one every 2 seconds), what it records,
// and how answers and failures reload it.
#include "ai/wm_ai.h"
#include "ai/chat/wm_ai_chat_input_view.h"
#include "ai/chat/wm_aichat_view.h"
#include "ai/chat/wm_ai_message_text_view.h"
#include "format/wm_markdown_chunks.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_statistics.h"
#include "format/wm_table.h"
#include "library/wm_sheet.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db.h"
#include "store/wm_db_core.h"
#include "textviews/wm_tiny_editor.h"
#include "ui/themes/wm_colors.h"

#include "chat_fixtures.h"
#include "held_store.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <map>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

namespace {

using chat_fixtures::table_flag;

class RecordingEditor : public wm_AIChatViewDelegate
{
public:
    QString aichat_view_commit_chat(const QString &text, const QString &from, const QVariantList &contexts) override
    {
        asked << QStringLiteral("chat:%1:%2:%3").arg(text, from).arg(contexts.size());
        return next_key();
    }
    QString aichat_view_commit_brainstorm(const QString &text, const QString &from) override
    {
        asked << QStringLiteral("brainstorm:%1:%2").arg(text, from);
        return next_key();
    }
    QString aichat_view_commit_ai(const QString &feature_id, const QString &from) override
    {
        asked << QStringLiteral("ai:%1:%2").arg(feature_id, from);
        return next_key();
    }
    void aichat_view_insert_to_sheet(const QString &text, bool html) override { inserted << text; }

    QString next_key()
    {
        if (refuse)
            return {};
        // A request the store took starts the 2 s wait, as the AI manager's
        // queue does for the real editor.
        wm_NaviMgr::shared_mgr()->ai_request_committed();
        return QStringLiteral("%1").arg(++count, 32, 16, QLatin1Char('0'));
    }
    QStringList asked, inserted;
    bool refuse = false;
    int count = 0;
};

class ChatPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumra_test::sign_in(true);
        // Each test's clock starts well after the last request of the one
        // before, which the 2-second throttle remembers.
        static double start = 1000;
        clock = start += 1000;
        wm_NaviMgr::shared_mgr()->set_clock([this] { return clock; });
        view = std::make_unique<wm_AIChatView>();
        view->set_action_delegate(&editor);
        view->resize(360, 700);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        wm_NaviMgr::shared_mgr()->set_clock({});
    }
    QStringList shown_texts() const
    {
        QStringList out;
        for (QWidget *row : view->messages_view()->rows()) {
            if (auto *m = qobject_cast<wm_AIMessageView *>(row))
                out << m->role() + ":" + m->text_view()->markdown();
            else if (auto *t = qobject_cast<wm_AIChatTipsView *>(row))
                out << "tip:" + t->text();
        }
        return out;
    }
    void later(double seconds = 3) { clock += seconds; }

    lumra_test::TempLibrary library;
    RecordingEditor editor;
    std::unique_ptr<wm_AIChatView> view;
    double clock = 1000;
};

TEST_F(ChatPane, BindingShowsTheSheetsChatOrAHintOrALock)
{
    view->set_sheet(QString(), QString(), false);
    EXPECT_EQ("", view->sheet_guid());
    EXPECT_EQ("", view->cur_mode());
    view->set_sheet("g1", "Select one", false);
    EXPECT_TRUE(view->hint_line()->isVisible());
    EXPECT_EQ(wm_localized("no_sheet_sel"), view->hint_line()->text());
    EXPECT_EQ("", view->cur_mode());
    view->set_sheet("g2", "", true);
    EXPECT_TRUE(view->lock_view()->isVisible());
    EXPECT_FALSE(view->hint_line()->isVisible());
    EXPECT_EQ("", view->cur_mode()) << "a locked sheet shows no conversation";
    view->set_sheet("g2", "", false);
    EXPECT_TRUE(view->lock_view()->isVisible()) << "the same guid again changes nothing";
    view->set_sheet("g3", "", false);
    EXPECT_EQ("new", view->cur_mode());
    EXPECT_TRUE(view->help_line()->isVisible());
    EXPECT_TRUE(view->input_view()->for_empty_messages());
}

TEST_F(ChatPane, AQuestionIsRecordedAndAwaitedUntilItsAnswer)
{
    view->set_sheet("sheet-a", "", false);
    view->input_view()->set_text("What is a haiku?");
    view->input_view()->send();
    ASSERT_EQ(QStringList{"chat:What is a haiku?:chat:0"}, editor.asked);
    const QString key = view->ai_key();
    EXPECT_EQ(32, key.size());
    EXPECT_EQ("with_contexts", view->cur_mode());
    EXPECT_EQ(QStringList{"user:What is a haiku?"}, shown_texts());
    EXPECT_EQ("", view->input_view()->text()) << "sent: the box empties";
    EXPECT_FALSE(view->input_view()->get_enabled()) << "typing waits for the answer";
    EXPECT_TRUE(view->messages_view()->thinking_view());
    const auto row = wm_DB::shared_db()->get_chats_of_sheet("sheet-a");
    ASSERT_TRUE(row);
    EXPECT_EQ(key, row->value("ai_key").toString());

    // An answer for another request changes nothing.
    view->ai_got_result("ffffffffffffffffffffffffffffffff");
    view->ai_err("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(key, view->ai_key());
    EXPECT_FALSE(view->input_view()->get_enabled());

    // The life cycle stored the answer and cleared the key: the reload shows it.
    const QVariantList stored{QVariantMap{{"role", "user"}, {"content", "What is a haiku?"}},
                              QVariantMap{{"role", "assistant"}, {"content", "A short poem."}}};
    wm_DB::shared_db()->save_aichat_of_sheet("sheet-a", stored);
    wm_DB::shared_db()->clear_aichat_aikey(key);
    view->ai_got_result(key);
    EXPECT_EQ("", view->ai_key());
    EXPECT_EQ((QStringList{"user:What is a haiku?", "assistant:A short poem."}), shown_texts());
    EXPECT_TRUE(view->input_view()->get_enabled());
    EXPECT_FALSE(view->messages_view()->thinking_view());

    // The next question carries the conversation as context.
    later();
    view->input_view()->set_text("And a tanka?");
    view->input_view()->send();
    EXPECT_EQ("chat:And a tanka?:chat:2", editor.asked.last());
}

TEST_F(ChatPane, TooSoonOrRefusedKeepsTheTextSelected)
{
    view->set_sheet("sheet-b", "", false);
    view->input_view()->set_text("first");
    view->input_view()->send();
    // Less than 2 s later: nothing asked, a tip, the text kept and selected.
    view->ai_got_result(view->ai_key());
    wm_DB::shared_db()->clear_aichat_aikey(view->ai_key());
    view->reload();
    view->input_view()->set_text("second");
    view->input_view()->send();
    EXPECT_EQ(1, editor.asked.size());
    EXPECT_EQ("second", view->input_view()->text());
    EXPECT_TRUE(view->input_view()->editor()->textCursor().hasSelection());
    EXPECT_EQ("tip:" + wm_localized("request_more_times"), shown_texts().last());
    // No key back (terms not accepted): nothing recorded.
    later();
    editor.refuse = true;
    const QStringList before = shown_texts();
    view->input_view()->send();
    EXPECT_EQ(before, shown_texts());
    EXPECT_EQ("second", view->input_view()->text());
}

TEST_F(ChatPane, ACommandForTheSheetIsNotedWithATipAndKeptOverAReload)
{
    view->set_sheet("sheet-c", "", false);
    wm_AI *ai = wm_AI::shared_ai();
    const QString feature = "ai_polish_light";
    ASSERT_EQ("editor", ai->get_result_at_by_ai_type(ai->get_ai_type_by_feature_id(feature), "chat"));
    view->ai_exec(feature);
    ASSERT_EQ(QStringList{"ai:" + feature + ":chat"}, editor.asked);
    EXPECT_EQ((QStringList{"user:/" + ai->get_command_by_feature_id(feature), "tip:" + wm_localized("chat_tips")}),
              shown_texts());
    EXPECT_TRUE(view->ai_key().isEmpty()) << "nothing is awaited in the chat";
    // The command's line is kept with the sheet's chat: a reload (another
    // sheet shown and this one again) shows it still, only the tip goes.
    view->reload();
    EXPECT_TRUE(shown_texts().contains("user:/" + ai->get_command_by_feature_id(feature))) << shown_texts().join(" | ").toStdString();
    EXPECT_FALSE(shown_texts().contains("tip:" + wm_localized("chat_tips")));
}

TEST_F(ChatPane, AskAndBrainstormOnlyFocusTheBox)
{
    view->set_sheet("sheet-d", "", false);
    const QString word = wm_localized("ai_brainstorm");
    view->ai_exec("ai_brainstorm");
    EXPECT_EQ("/" + word + " ", view->input_view()->text());
    EXPECT_TRUE(editor.asked.isEmpty());
    view->input_view()->set_text("/" + word.toUpper() + " names for a cat");
    view->input_view()->send();
    EXPECT_EQ(QStringList{"brainstorm:" + word.toUpper() + " names for a cat:chat"}, editor.asked);
    // While a chat answer is awaited the box stays as it is.
    later();
    view->input_view()->set_text("a question");
    view->input_view()->send();
    ASSERT_FALSE(view->ai_key().isEmpty());
    view->ai_exec("ai_brainstorm");
    view->ai_exec("ask_ai");
    EXPECT_EQ("", view->input_view()->text());
    EXPECT_EQ(2, editor.asked.size());
}

TEST_F(ChatPane, RefusalsAndFailuresReloadWithTheQuestionUnanswered)
{
    const struct
    {
        const char *what;
        void (wm_AIChatView::*notice)(const QString &);
        const char *tip;
    } cases[] = {
        {"rate limited", &wm_AIChatView::ai_ratelimited, "request_more_times"},
        {"dropped for now", &wm_AIChatView::ai_pending, "chat_pending"},
        {"failed", &wm_AIChatView::ai_err, nullptr},
        {"gone from the server", &wm_AIChatView::ai_not_exists, nullptr},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString guid = QStringLiteral("sheet-e%1").arg(++n);
        view->set_sheet(guid, "", false);
        later();
        view->input_view()->set_text("question");
        view->input_view()->send();
        const QString key = view->ai_key();
        ASSERT_FALSE(key.isEmpty()) << c.what;
        wm_DB::shared_db()->clear_aichat_aikey(key);
        (view.get()->*c.notice)(key);
        QStringList expected{"user:question"};
        if (c.tip)
            expected << "tip:" + wm_localized(c.tip);
        EXPECT_EQ(expected, shown_texts()) << c.what;
        EXPECT_TRUE(view->input_view()->get_enabled()) << c.what;
    }
}

TEST_F(ChatPane, ClearingReturnsToTheEmptyChat)
{
    view->set_sheet("sheet-f", "", false);
    view->input_view()->set_text("hello");
    view->input_view()->send();
    std::unique_ptr<QMenu> menu(view->context_menu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(1, menu->actions().size());
    EXPECT_EQ(wm_localized("clear_chat"), menu->actions().first()->text());
    menu->actions().first()->trigger();
    EXPECT_EQ("new", view->cur_mode());
    EXPECT_TRUE(view->messages().isEmpty());
    EXPECT_EQ("", wm_DB::shared_db()->get_chats_of_sheet("sheet-f").value_or(QVariantMap()).value("ai_key").toString());
    EXPECT_EQ(nullptr, view->context_menu()) << "no menu over an empty chat";
}

TEST_F(ChatPane, PresetsFollowTheSheetsWordCount)
{
    auto preset = [](const char *type, const char *text, bool for_empty) {
        return QVariant(QVariantMap{{"ai_type", type}, {"text", text}, {"command", type}, {"for_empty", for_empty}});
    };
    // The manager exists before the account's presets arrive, as in the app.
    wm_AI *ai = wm_AI::shared_ai();
    wm_DB::shared_db()->save_info_array(QVariantList{preset("my_outline", "Start an outline", true),
                                                     preset("my_title", "Suggest a title", false),
                                                     preset("my_tags", "Suggest tags", false)},
                                        "ai_preset");
    ai->updated_presets();
    auto titles = [this] {
        QStringList out;
        for (wm_AIChatPresetButton *b : view->preset_buttons())
            out << b->ai_type();
        return out;
    };
    const struct
    {
        const char *guid;
        QString content;
        QStringList presets;
    } cases[] = {
        {"ten-words", "one two three four five six seven eight nine ten", {"my_outline"}},
        {"eleven-words", "one two three four five six seven eight nine ten eleven", {"my_title", "my_tags"}},
    };
    for (const auto &c : cases) {
        wm_DBCore::shared_db()->query_sql("INSERT INTO sheets (guid, content) VALUES (?, ?)", {c.guid, c.content});
        ASSERT_EQ(c.content, wm_DB::shared_db()->get_content_of_sheet(c.guid)) << c.guid;
        view->set_sheet(c.guid, "", false);
        EXPECT_EQ(c.presets, titles()) << c.guid;
    }
    // A click runs the preset's type with its command, answered in the chat.
    ASSERT_FALSE(view->preset_buttons().isEmpty());
    view->btn_click(view->preset_buttons().first());
    ASSERT_EQ(1, editor.asked.size());
    EXPECT_TRUE(editor.asked.first().startsWith("ai:my_title:chat")) << editor.asked.first().toStdString();
    EXPECT_EQ(QStringList{"user:/my_title"}, shown_texts());
    EXPECT_FALSE(view->ai_key().isEmpty()) << "a preset's answer comes to the chat";
}

// The sheet open in the editor: its text's Markdown is written by chunks
// as it is read, which shows how much of it a count read.
class OpenSheet : public wm_Sheet
{
public:
    using wm_Sheet::wm_Sheet;
    bool written_whole() const { return markdown_chunks()->written_chars() >= text_storage()->length(); }
};

TEST_F(ChatPane, MenuAndPresetsComeFromTheHeadOfTheOpenText)
{
    auto menu_texts = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << a->text() + (a->menu() ? "/" + QString::number(a->menu()->actions().size()) : "");
        return out;
    };
    auto state = [&] {
        return std::make_pair(menu_texts(view->input_view()->menu()), view->using_presets_for_empty());
    };
    QString long_text;
    for (int i = 0; i < 8000; ++i)
        long_text += QStringLiteral("Paragraph %1 says a few more words here.\n\n").arg(i);
    const struct
    {
        const char *name;
        QString text;
        bool presets_for_empty;
    } cases[] = {{"empty", "", true}, {"few", "two words", true}, {"long", long_text, false}};
    std::shared_ptr<OpenSheet> open;
    view->set_sheet_lookup([&](const QString &guid) -> wm_SheetPtr {
        return open && open->guid() == guid ? open : nullptr;
    });
    std::map<bool, QStringList> menus;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // As read from the store, the way a sheet not open is counted.
        const QString stored = QStringLiteral("stored-%1").arg(c.name);
        wm_DBCore::shared_db()->query_sql("INSERT INTO sheets (guid, content) VALUES (?, ?)", {stored, c.text});
        view->set_sheet(stored, "", false);
        const auto from_store = state();
        EXPECT_EQ(c.presets_for_empty, from_store.second);
        menus[c.text.size() < 2] = from_store.first;
        // Open, with the store holding other text: the open text decides.
        const QString guid = QStringLiteral("open-%1").arg(c.name);
        wm_DBCore::shared_db()->query_sql("INSERT INTO sheets (guid, content) VALUES (?, ?)",
                                          {guid, c.text.isEmpty() ? "one two three four five six seven eight nine ten eleven" : ""});
        open = std::make_shared<OpenSheet>(guid, "", "", 0, 0, 0, QDateTime(), QDateTime(), 0, 0, false, false, false);
        open->set_content(c.text);
        open->generate_content();
        view->set_sheet(guid, "", false);
        EXPECT_EQ(from_store, state());
        // A save announces the count again: the same answer.
        wm_NotificationCenter::shared_center()->post(WM_STATISTICS_UPDATE_COUNT);
        EXPECT_EQ(from_store, state());
        if (c.text.size() > 100000)
            EXPECT_FALSE(open->written_whole()) << "only the head of the text is read";
    }
    EXPECT_NE(menus[true], menus[false]) << "an empty sheet's menu differs";
}

// A sheet of millions of empty lines (a few kilobytes packed) was parsed
// whole on the GUI thread after every save to learn whether it held eleven
// words: seconds of the window's time and gigabytes. Its head is counted,
// not the rest; a sheet whose head holds the words needs no more. Each
// line of a blank run is a paragraph of no words, and the head's 65,536
// of them were still parsed after every save (a fifth of a second): a
// run's lines from the third on are not, and the words, and whether the
// presets are an empty sheet's, come out as before.
TEST_F(ChatPane, TheCountAfterASaveReadsOnlyTheHeadOfAHugeSheet)
{
    const QString blank(5000, u'\n');
    const QString eleven = QStringLiteral("one two three four five six seven eight nine ten eleven");
    const struct
    {
        const char *name;
        QString text;
        bool presets_for_empty = false;
    } cases[] = {{"empty lines", QString(400'000, u'\n') + QStringLiteral("words at the very end of it all")},
                 {"words first", eleven + QStringLiteral("\n\n") + QString(400'000, u'\n')},
                 {"eleven words after empty lines", blank + eleven + blank},
                 {"two words after empty lines", blank + QStringLiteral("two words") + blank, true},
                 {"words between runs of empty lines",
                  QStringLiteral("one two three") + blank + QStringLiteral("four five six seven\n\n") + blank +
                      QStringLiteral("eight nine ten eleven")}};
    std::shared_ptr<OpenSheet> open;
    view->set_sheet_lookup([&](const QString &guid) -> wm_SheetPtr {
        return open && open->guid() == guid ? open : nullptr;
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = QStringLiteral("huge-stored-%1").arg(c.name);
        wm_DBCore::shared_db()->query_sql("INSERT INTO sheets (guid, content) VALUES (?, ?)", {stored, c.text});
        quint64 parsed = wm_Statistics::parsed_chars();
        view->set_sheet(stored, "", false);
        EXPECT_LE(wm_Statistics::parsed_chars() - parsed, 1000u);
        EXPECT_EQ(view->using_presets_for_empty(), c.presets_for_empty);

        const QString guid = QStringLiteral("huge-open-%1").arg(c.name);
        open = std::make_shared<OpenSheet>(guid, "", "", 0, 0, 0, QDateTime(), QDateTime(), 0, 0, false, false, false);
        open->set_content(c.text);
        open->generate_content();
        view->set_sheet(guid, "", false);
        parsed = wm_Statistics::parsed_chars();
        wm_NotificationCenter::shared_center()->post(WM_STATISTICS_UPDATE_COUNT);
        EXPECT_LE(wm_Statistics::parsed_chars() - parsed, 1000u);
        EXPECT_EQ(view->using_presets_for_empty(), c.presets_for_empty);
    }
}

// A sheet shown at start has its tables read ahead on a worker; the chat
// pane's count of its head waited for that reading (a table of one cell of
// millions of characters took a quarter of a second) before the window's
// first paint. The count leaves such a table until it is read, showing no
// presets meanwhile, and then gives what a count of the read table gives.
TEST_F(ChatPane, TheCountLeavesATableAnotherThreadIsReadingUntilItIsRead)
{
    auto preset = [](const char *type, bool for_empty) {
        return QVariant(QVariantMap{{"ai_type", type}, {"text", type}, {"command", type}, {"for_empty", for_empty}});
    };
    wm_AI *ai = wm_AI::shared_ai();
    wm_DB::shared_db()->save_info_array(QVariantList{preset("my_outline", true), preset("my_title", false)},
                                        "ai_preset");
    ai->updated_presets();
    const struct
    {
        const char *name;
        QString words; // before the cell's long word
        bool presets_for_empty;
    } cases[] = {{"few words", "", true},
                 {"the words in the cell", "one two three four five six seven eight nine ten eleven ", false}};
    int tag = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString guid;
        quint64 read_here = 0;
        auto make = [&](int) {
            wm_Table t;
            t.set_size(1, 1);
            t.set_cell(0, 0, c.words + QString::number(++tag) + QString(3'000'000, u'x'));
            const QString text = wm_Table::get_table_text(t.generate_json());
            const QString md = "# A long cell\n\n![tbl:" + text + "]\n";
            guid = QStringLiteral("long-cell-%1").arg(tag);
            wm_DBCore::shared_db()->query_sql("INSERT INTO sheets (guid, content) VALUES (?, ?)", {guid, md});
            read_here = wm_Table::texts_read_here();
            return lumra_test::TableSheet{md, text};
        };
        bool none_at_bind = false;
        auto bind = [&](const lumra_test::TableSheet &) {
            view->set_sheet(guid, "", false);
            none_at_bind = view->preset_buttons().isEmpty();
        };
        auto once_read = [&](const lumra_test::TableSheet &) {
            EXPECT_TRUE(none_at_bind) << "no presets before the count";
            EXPECT_EQ(read_here, wm_Table::texts_read_here());
            EXPECT_TRUE(view->preset_buttons().isEmpty()) << "no presets before the count";
            // The count is made on the reading's notice, the next thing the
            // window does; no later look at the reading is needed (timers
            // are not run here).
            QCoreApplication::sendPostedEvents();
            ASSERT_FALSE(view->preset_buttons().isEmpty()) << "the count once the reading ended";
            const bool counted = view->using_presets_for_empty();
            EXPECT_EQ(c.presets_for_empty, counted);
            // Bound again once read: the same count.
            view->set_sheet("", "", false);
            view->set_sheet(guid, "", false);
            EXPECT_EQ(counted, view->using_presets_for_empty());
            EXPECT_FALSE(view->preset_buttons().isEmpty());
        };
        // The reading must still be under way when the sheet is bound.
        EXPECT_TRUE(lumra_test::while_read_ahead(make, bind, once_read)) << "the count waited for the reading";
    }
}

// Every sheet shown reloads the chat, and an import writes its sheets on the
// store's queue for seconds: the chat was read on the GUI thread behind
// those writes and held the window that long. The pane now returns at once,
// blank, and shows the chat once the store is free; a chat read for a sheet
// left meanwhile never shows.
TEST_F(ChatPane, AChatShownWhileTheStoreIsBusyComesOnceTheStoreIsFree)
{
    wm_DB::shared_db()->save_aichat_of_sheet(
        "sheet-busy", QVariantList{QVariantMap{{"role", "user"}, {"content", "Is it late?"}},
                                   QVariantMap{{"role", "assistant"}, {"content", "Not yet."}}});
    const struct
    {
        const char *name;
        QStringList shown_in_turn; // the sheets bound while the store is busy
        QString mode;
        QStringList texts;
    } cases[] = {
        {"a chat", {"sheet-busy"}, "with_contexts", {"user:Is it late?", "assistant:Not yet."}},
        {"none", {"sheet-quiet"}, "new", {}},
        {"a sheet left", {"sheet-busy", "sheet-quiet"}, "new", {}},
    };
    for (const auto &c : cases) {
        view->set_sheet(QString(), QString(), false);
        {
            lumra_test::HeldStore store(*wm_DBCore::shared_db());
            for (const QString &guid : c.shown_in_turn)
                view->set_sheet(guid, "", false);
            EXPECT_TRUE(store.held()) << c.name << ": the chat waited for the store";
            EXPECT_EQ("", view->cur_mode()) << c.name << ": nothing shows before the chat is read";
            EXPECT_TRUE(view->messages().isEmpty()) << c.name;
        }
        EXPECT_TRUE(lumra_test::wait_until([&] { return !view->cur_mode().isEmpty(); })) << c.name;
        EXPECT_EQ(c.mode, view->cur_mode()) << c.name;
        EXPECT_EQ(c.texts, shown_texts()) << c.name;
        EXPECT_EQ(c.shown_in_turn.last(), view->sheet_guid()) << c.name;
    }
}

TEST_F(ChatPane, TheInputBoxHeightReportsDoNotRecurse)
{
    view->set_sheet("sheet-g", "", false);
    auto *box = view->input_view();
    box->begin_ignore_adjust_height_callback();
    box->end_ignore_adjust_height_callback();
    box->end_ignore_adjust_height_callback();
    EXPECT_EQ(0, box->ignore_adjust_height_callback_count());
    // A tall text in the large box stops at 300 points of editor.
    box->set_text(QString("line\n").repeated(40));
    box->place_controls();
    EXPECT_LE(box->editor()->height(), 300);
    EXPECT_GE(box->editor()->height(), 64 - 1);
    box->set_text("");
    box->place_controls();
    EXPECT_GE(box->editor()->height(), 64);
}

} // namespace

namespace {

class ChatPaneRender : public ChatPane, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ChatPaneRender, EmptyAndInAConversation)
{
    const QString theme = QString::fromLatin1(GetParam());
    wm_Colors::shared_color()->set_cur_theme(theme);
    wm_MarkdownRenderer::shared_renderer()->reset();
    view->theme_changed();
    // The pane is see-through where a dark window's own background shows.
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, wm_Colors::shared_color()->editor_background());
    view->setPalette(pal);
    view->setAutoFillBackground(true);
    QTemporaryDir dir;
    const QString folder =
        qEnvironmentVariableIsSet("LUMRA_CHAT_SHOTS") ? qEnvironmentVariable("LUMRA_CHAT_SHOTS") : dir.path();
    view->resize(380, 760);
    view->set_sheet("sheet-empty", "", false);
    EXPECT_EQ("new", view->cur_mode());
    EXPECT_TRUE(lumra_test::save_render(view.get(), folder, QStringLiteral("chat_empty_%1.png").arg(theme)));

    const QVariantList stored{
        QVariantMap{{"role", "user"}, {"content", "How do I sort fruit by count?"}},
        QVariantMap{{"role", "assistant"},
                    {"content", "Use `sort_by(count)`:\n- gather the fruit\n\t- count each kind\n- then sort\n"
                                "> Sorting is stable.\n`` let x = sort_by(count);\n`` print(x);\n" +
                                    table_flag() + "\nThat is all."}}};
    wm_DB::shared_db()->save_aichat_of_sheet("sheet-talk", stored);
    view->set_sheet("sheet-talk", "", false);
    later();
    view->input_view()->set_text("And by colour?");
    view->input_view()->send();
    view->add_tip(wm_localized("chat_tips"));
    EXPECT_EQ("with_contexts", view->cur_mode());
    EXPECT_TRUE(lumra_test::save_render(view.get(), folder, QStringLiteral("chat_conversation_%1.png").arg(theme)));
    wm_Colors::shared_color()->set_cur_theme("light");
    wm_MarkdownRenderer::shared_renderer()->reset();
}

INSTANTIATE_TEST_SUITE_P(Themes, ChatPaneRender, ::testing::Values("light", "dark"));

} // namespace

namespace {

class RecordingPane : public wm_AIChatInputViewDelegate
{
public:
    void aichat_inputview_should_adjust_height() override { ++heights; }
    void aichat_inputview_exec_ai(const QString &feature_id) override { picked << feature_id; }
    void aichat_inputview_exec_ai(const QString &feature_id, const QString &input_text,
                                  const QString &command_text) override
    {
        sent << QStringList{feature_id, command_text, input_text};
    }
    int heights = 0;
    QStringList picked;
    QList<QStringList> sent;
};

class ChatInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumra_test::sign_in(true);
        box.set_action_delegate(&pane);
        box.resize(340, 120);
        box.show();
    }
    lumra_test::TempLibrary library;
    RecordingPane pane;
    wm_AIChatInputView box;
};

TEST_F(ChatInput, TypedTextBecomesAQuestionACommandOrABrainstorm)
{
    const QString cmd = wm_AI::shared_ai()->get_command_by_feature_id("ai_summary");
    ASSERT_FALSE(cmd.isEmpty());
    const QString word = wm_localized("ai_brainstorm");
    const struct
    {
        QString typed;
        QStringList sent; // feature, command text, input text
    } cases[] = {
        {"What is a haiku?", {"ask_ai", "", "What is a haiku?"}},
        {"/" + cmd.toUpper(), {"ai_summary", "/" + cmd, ""}},
        {"/" + cmd + " \n", {"ai_summary", "/" + cmd, ""}},
        {"/" + cmd + " please", {"ask_ai", "", "/" + cmd + " please"}},
        {" /" + cmd, {"ask_ai", "", " /" + cmd}},
        {"/" + word.toUpper() + " cats", {"ai_brainstorm", "/" + word.toLower(), word.toUpper() + " cats"}},
        {"/" + word.toLower(), {"ai_brainstorm", "/" + word.toLower(), word.toLower()}},
    };
    for (const auto &c : cases) {
        pane.sent.clear();
        box.set_text(c.typed);
        EXPECT_TRUE(box.send_button()->is_enabled()) << c.typed.toStdString();
        box.send();
        ASSERT_EQ(1, pane.sent.size()) << c.typed.toStdString();
        EXPECT_EQ(c.sent, pane.sent.first()) << c.typed.toStdString();
    }
    // Blanks and line breaks only: the button stays off and nothing is sent.
    pane.sent.clear();
    box.set_text(" \n\t ");
    EXPECT_FALSE(box.send_button()->is_enabled());
    box.send();
    EXPECT_TRUE(pane.sent.isEmpty());
    // Return in the editor sends.
    box.set_text("Hi");
    box.set_focus();
    QTest::keyClick(box.editor(), Qt::Key_Return);
    ASSERT_EQ(1, pane.sent.size());
    EXPECT_EQ("Hi", pane.sent.first().last());
}

TEST_F(ChatInput, RecentActionsShowAtMostSixThatFit)
{
    wm_AI *ai = wm_AI::shared_ai();
    const QStringList features{"ai_summary",      "ai_fixspelling",  "ai_polish_light", "ai_polish_deep",
                               "ai_polish_poetic", "ai_polish_concise", "ai_shorten",      "ai_expand"};
    for (const QString &f : features)
        ai->update_history(f);
    box.update_menu(false);
    box.resize(2000, 120);
    box.update_history();
    ASSERT_EQ(6, box.history_buttons().size());
    EXPECT_EQ("ai_expand", box.history_buttons().first()->property("identifier").toString()) << "most recent first";
    for (wm_Button *b : box.history_buttons())
        EXPECT_TRUE(b->isVisible());
    // A click runs its feature.
    box.btn_click(box.history_buttons().first());
    EXPECT_EQ(QStringList{"ai_expand"}, pane.picked);
    // Narrow: only what fits shows, in order, a later narrower one included.
    box.resize(330, 120);
    box.place_controls();
    int shown = 0, right = 0;
    for (wm_Button *b : box.history_buttons())
        if (b->isVisible()) {
            ++shown;
            EXPECT_LE(b->geometry().right() + 1, box.width()) << "the compact row ends at the edge";
            EXPECT_GT(b->x(), right);
            right = b->geometry().right();
        }
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 6);
    // An (almost) empty sheet has no row.
    box.update_menu(true);
    EXPECT_TRUE(box.history_buttons().isEmpty());
}

} // namespace
