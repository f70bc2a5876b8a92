// The editor's inline AI regions end to end on a bound editor: commits
// (where the request flag goes), arrivals (placed, list form, held back),
// keep, discard (the text exactly as before the request), keep all, Undo,
// and an answer that arrives while another sheet is shown.
#include "editor_fixture.h"

#include "ai/wm_ai.h"
#include "ai/wm_ai_view_controller.h"
#include "editor/wm_editor_ai_requests.h"
#include "editor/wm_insight_view_controller.h"
#include "format/wm_text_attachment.h"
#include "platform/wm_localized.h"
#include "platform/wm_notification_center.h"
#include "ui/controls/wm_base_view.h"
#include "store/wm_db_ai_requests.h"
#include "format/wm_undo_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>

namespace {

// The Markdown with every flag's key and context left out.
QString shape(QString md)
{
    static const QRegularExpression flag(QStringLiteral("!\\[(ait|aic):[0-9a-f]{32}\\?[^\\]]*\\]"));
    return md.replace(flag, QStringLiteral("[\\1]"));
}

QVariantList answer_messages(const QString &prompt, const QString &answer)
{
    return {QVariantMap{{"role", "user"}, {"content", prompt}}, QVariantMap{{"role", "assistant"}, {"content", answer}}};
}

class EditorAI : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        wm_AI::shared_ai()->clear_cached_text_attachments();
        editor->set_ai_clock([this] { return now; });
        // The main view's routing of answers, as the program has it.
        wm_NotificationCenter::shared_center()->add_observer(
            &observer, WM_AI_GOTRESULT, [this](const wm_Notification &n) {
                editor->ai_got_result(n.user_info.value("key").toString(), n.user_info.value("cur_msg").toString(),
                                      n.user_info.value("messages").toList());
            });
    }

    // A request at the selection, answered in the sheet.
    QString commit(const QString &prompt = "please")
    {
        return editor->ai_commit(prompt, "ai_polish", "editor", QString(), QString(), false);
    }
    // The answer as the sync cycle stores it and the AI manager reports it.
    void answer(const QString &key, const QString &text, const QString &prompt = "please")
    {
        const QVariantList messages = answer_messages(prompt, text);
        wm_DBAIRequests::shared_db()->got_ai_result(key, messages);
        editor->ai_got_result(key, text, messages);
        editor->refresh_editor();
    }
    bool queued(const QString &key) { return wm_DBAIRequests::shared_db()->get_ai_request(key).has_value(); }
    // Long after the last keystroke: answers are not held back for typing.
    void idle() { now = editor->last_edited_time() + 60; }

    double now = 1e9;
    QObject observer;
};

TEST_F(EditorAI, ACommitPutsItsFlagOnALineOfItsOwnNeverInsideAnAnswer)
{
    const QString ctx = wm_editor_ai::encode(answer_messages("q", "answer"));
    const struct
    {
        const char *before, *after;
    } cases[] = {
        {"ab|", "ab\n[ait]\n"},                // end of a last line: break, flag, break
        {"ab\n|", "ab\n[ait]\n"},              // the text ends with a break: flag, break
        {"a\n|\nb", "a\n[ait]\nb"},            // an empty line: the flag alone
        {"hello| world", "hello\n[ait]\n world"}, // mid-line: the paragraph is split around it
        {"«one two»\nnext", "one two\n[ait]\nnext"}, // a selection: after it
        // Inside a pending answer: past the region, at the next line.
        {"p\nan|swer\n![aic:0123456789abcdef0123456789abcdef?CTX]\nq", "p\nanswer\n[aic]\n[ait]\nq"},
        // An answer that ends the text: after its flag, a break first.
        {"p\nan|swer\n![aic:0123456789abcdef0123456789abcdef?CTX]", "p\nanswer\n[aic]\n[ait]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        wm_AI::shared_ai()->clear_cached_text_attachments();
        bind(QString::fromUtf8(c.before).replace("CTX", ctx));
        editor->refresh_editor();
        const QString key = commit();
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(shape(markdown()), QString::fromUtf8(c.after));
        EXPECT_TRUE(queued(key));
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_COMMIT");
        EXPECT_EQ(editor->ai_thinkings().count(key), 1u);
        EXPECT_EQ(editor->last_edited_time(), 0) << "the commit does not hold its own answer back";
    }
}

TEST_F(EditorAI, TextsTooShortOrTooLongAreRefusedAndNothingIsQueued)
{
    auto words = [](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << QStringLiteral("w%1").arg(i);
        return w.join(' ');
    };
    const struct
    {
        int words;
        const char *type;
        bool accepted;
    } cases[] = {{62, "summary", false}, {63, "summary", true}, {12600, "ai_polish", true},
                 {12601, "ai_polish", false}, {0, "ai_polish", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.words) + c.type);
        bind(words(c.words));
        editor->set_selected_range({0, 0});
        const QVariantMap r = editor->ai_proc_sheet_with_ai_type(c.type, "editor", false);
        EXPECT_EQ(!r.value("key").toString().isEmpty(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(shape(markdown()).endsWith("\n[ait]\n")) << "a whole sheet's request goes at its end";
            EXPECT_TRUE(queued(r.value("key").toString()));
        } else {
            EXPECT_FALSE(markdown().contains("![ait:"));
        }
    }
}

TEST_F(EditorAI, ARequestWhoseFlagCannotBeWrittenLeavesTheQueue)
{
    bind("ab|");
    editor->set_editable(false);
    EXPECT_EQ(commit(), QString());
    EXPECT_EQ(markdown(), "ab");
    EXPECT_EQ(wm_DBAIRequests::shared_db()->get_need_upload_ai(), QString()) << "nothing left to send";
}

TEST_F(EditorAI, AnArrivalIsPlacedAsAResultRegionOrHeldBack)
{
    bind("x|\ny");
    const QString key = commit();
    ASSERT_EQ(shape(markdown()), "x\n[ait]\ny");

    // Typed a moment ago: held back in the flag, still queued.
    now = 5;
    editor->ai_got_result(key, "Ans", answer_messages("please", "Ans"));
    editor->refresh_editor();
    EXPECT_EQ(shape(markdown()), "x\n[ait]\ny");
    ASSERT_EQ(editor->ai_thinkings().count(key), 1u);
    EXPECT_TRUE(editor->ai_thinkings().at(key)->got_result);

    EXPECT_FALSE(queued(key)) << "held back, the answer is in the sheet";

    // Idle: the held-back answer comes again and is placed.
    idle();
    editor->check_folded_got_result_ai();
    ASSERT_TRUE(lumra_test::wait_until([&] { return !markdown().contains("![ait:"); }));
    editor->refresh_editor();
    EXPECT_EQ(shape(markdown()), "x\nAns\n[aic]\ny");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_GOTRESULT");
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const auto &rec = *editor->ai_confirms().begin()->second;
    EXPECT_NE(rec.key, key) << "the answer's region has a key of its own";
    EXPECT_EQ(rec.cur_msg_range, wm_Range(2, 3));
    EXPECT_EQ(rec.flag_range, wm_Range(5, 2));
    EXPECT_EQ(editor->last_edited_time(), 0) << "placing is no edit of the user's";

    // An answer for a key this text does not hold changes nothing.
    const QString before = markdown();
    editor->ai_got_result("0123456789abcdef0123456789abcdef", "Other", answer_messages("q", "Other"));
    EXPECT_EQ(markdown(), before);
}

// The request line in an answer's bar once showed as "The…" squeezed
// between the buttons of a narrow window: at every width it shows the whole
// request or its first few words, or the bar goes without it.
TEST_F(EditorAI, TheBarShowsTheRequestsFirstWordsOrNoneOfIt)
{
    const QString prompt = "The tone of this paragraph should be warmer and more personal";
    bind("Notes on the trip|");
    const QString key = commit(prompt);
    idle();
    answer(key, "A warmer take on the notes.", prompt);
    const QFontMetricsF fm(wm_system_font(15));
    QTemporaryDir dir;
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    bool whole = false, cut = false, none = false;
    for (int w = 300; w <= 1300; w += 20) {
        editor->resize(w, 300);
        editor->set_should_width(w);
        editor->refresh_editor();
        lumra_test::drain_events();
        ASSERT_EQ(editor->ai_confirms().size(), 1u);
        const wm_AIConfirmRec &rec = *editor->ai_confirms().begin()->second;
        ASSERT_EQ(rec.attr_user_msg, prompt);
        const QRectF r = rec.user_msg_draw_rect;
        if (w == 560 || w == 760 || w == 1300)
            lumra_test::save_render(editor.get(), folder, QStringLiteral("ai_bar_%1.png").arg(w));
        if (r.isEmpty()) {
            none = true;
            continue;
        }
        for (auto *b : editor->ai_buttons())
            EXPECT_FALSE(QRectF(b->geometry()).intersects(QRectF(editor->content_to_viewport(r.topLeft()), r.size())))
                << w << ": the line runs under a button";
        const QString shown = fm.elidedText(prompt, Qt::ElideRight, r.width());
        if (shown == prompt) {
            whole = true;
        } else {
            cut = true;
            EXPECT_GE(shown.count(u' '), 2) << w << ": " << shown.toStdString();
        }
    }
    EXPECT_TRUE(whole && cut && none) << "the widths span all three";
}

TEST_F(EditorAI, AHeldBackAnswerIsPlacedOnceTheUserStopsTyping)
{
    // The real clock with a short pause: nothing but the editor's own timer
    // brings the answer out.
    editor->set_ai_clock({});
    const double pause = 0.3;
    editor->set_ai_hold_back_seconds(pause);
    bind("x|\ny");
    const QString key = commit();
    type("a");
    editor->ai_got_result(key, "Ans", answer_messages("please", "Ans"));
    EXPECT_TRUE(markdown().contains("![ait:")) << "held back while the user types";

    // Typing on during the pause holds it back longer.
    ASSERT_TRUE(lumra_test::wait_until([&] { return editor->ai_now() - editor->last_edited_time() > pause / 2; }));
    ASSERT_TRUE(markdown().contains("![ait:"));
    type("b");
    const double last_key = editor->last_edited_time();

    ASSERT_TRUE(lumra_test::wait_until([&] { return !markdown().contains("![ait:"); }));
    EXPECT_GE(editor->ai_now() - last_key, pause) << "placed only after the pause";
    editor->refresh_editor();
    EXPECT_TRUE(shape(markdown()).contains("Ans\n[aic]")) << markdown().toStdString();
}

TEST_F(EditorAI, AnAnswerHeldBackUnderThePanelOrPopupIsPlacedOnceItCloses)
{
    const struct
    {
        const char *name;
        std::function<QWidget *()> open;
    } cases[] = {
        {"AI panel", [] { return new wm_AIViewController; }},
        {"command popup", [] { return new wm_InsightViewController; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind("x|\ny");
        const QString key = commit();
        idle();
        QPointer<QWidget> window = c.open();
        window->show();
        editor->ai_got_result(key, "Ans", answer_messages("please", "Ans"));
        EXPECT_TRUE(markdown().contains("![ait:")) << "held back while it is open";
        ASSERT_TRUE(editor->ai_thinkings().at(key)->got_result);

        // Closed as Escape closes it: no typing pause or relayout follows.
        window->close();
        ASSERT_TRUE(lumra_test::wait_until([&] { return !markdown().contains("![ait:"); }))
            << "the answer stayed held back";
        EXPECT_TRUE(window.isNull());
        editor->refresh_editor();
        EXPECT_EQ(shape(markdown()), "x\nAns\n[aic]\ny");
    }
}

TEST_F(EditorAI, AnAnswerInAListBecomesItemsAtTheRequestsLevel)
{
    const QString ctx = wm_editor_ai::encode(
        wm_editor_ai::with_added_breaks({QVariantMap{{"role", "user"}, {"content", "more"}}}, 0));
    const QString key = "00112233445566778899aabbccddeeff";
    wm_DBAIRequests::shared_db()->add_ai_request(key, "ext_node", answer_messages("more", "x"));
    bind(QStringLiteral("- a\n\t- ![ait:%1?%2]\n- b").arg(key, ctx));
    now = 5; // typing does not hold a list answer back
    editor->ai_got_result(key, "one\ntwo", answer_messages("more", "one\ntwo"));
    editor->refresh_editor();
    EXPECT_EQ(shape(markdown()), "- a\n\t- one\n\t- two[aic]\n- b");
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const auto &rec = *editor->ai_confirms().begin()->second;
    EXPECT_TRUE(rec.in_unorderlist);
    EXPECT_EQ(rec.flag_range.length, 1) << "no break between the last item and its flag";
    editor->ai_keep(rec.key);
    EXPECT_EQ(markdown(), "- a\n\t- one\n\t- two\n- b");
}

TEST_F(EditorAI, AnAnswerAboveTheViewIsHeldBackACensoredOneIsNot)
{
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    bind("top|\n" + lines);
    const QString key = commit();
    editor->scroll_range_to_visible({editor->storage()->length(), 0});
    QCoreApplication::processEvents();
    idle();
    editor->ai_got_result(key, "Ans", answer_messages("please", "Ans"));
    EXPECT_TRUE(shape(markdown()).startsWith("top\n[ait]\n")) << "held back above the view";

    bind("x|\ny");
    const QString k2 = commit();
    now = 5; // typing
    const QString censored = "- " + wm_editor_ai::censor_marker();
    editor->ai_got_result(k2, censored, answer_messages("please", censored));
    EXPECT_EQ(shape(markdown()), "x\n" + censored + "\n[aic]\ny");
}

// Discarding a region, whatever state it is in and however it goes, leaves
// the text exactly as it was before the request: a blank line of the
// user's stays, a break the request added goes.
TEST_F(EditorAI, DiscardingLeavesTheTextAsBeforeTheRequest)
{
    const char *texts[] = {"ab|", "ab\n|", "a\n|\nb", "hello| world", "«one two»\nnext", "x|\ny", "|"};
    enum How { discard_waiting, discard_answer, not_found, failed, rate_limited, after_reopening };
    for (const char *t : texts) {
        for (How how : {discard_waiting, discard_answer, not_found, failed, rate_limited, after_reopening}) {
            SCOPED_TRACE(std::string(t) + " #" + std::to_string(int(how)));
            bind(t);
            const QString original = markdown();
            const QString key = commit();
            ASSERT_FALSE(key.isEmpty());
            QString region = key;
            if (how == discard_answer) {
                idle();
                answer(key, "Ans\nwer");
                ASSERT_EQ(editor->ai_confirms().size(), 1u);
                region = editor->ai_confirms().begin()->first;
            }
            if (how == after_reopening) {
                // The flag as stored: a new sheet of the same Markdown.
                const QString md = markdown();
                wm_AI::shared_ai()->clear_cached_text_attachments();
                bind(md);
            }
            editor->refresh_editor();
            switch (how) {
            case not_found: editor->ai_not_exists(key); break;
            case failed: editor->ai_err(key); break;
            case rate_limited: editor->ai_ratelimited(key); break;
            default: editor->ai_discard(region); break;
            }
            EXPECT_EQ(markdown(), original);
            if (how == discard_answer || how == discard_waiting)
                EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_DELETE");
        }
    }
}

// The user writes a new paragraph after a region, while it waits or after
// its answer: Discard takes only the breaks the request added, Keep only the
// flag, and the user's paragraph keeps its own break either way.
TEST_F(EditorAI, AParagraphTypedAfterARegionKeepsItsBreakOnDiscardAndKeep)
{
    struct Case
    {
        const char *text;
        bool at_end; // the new paragraph goes on the empty line the region left at the end
        QString discarded, kept;
    };
    const Case cases[] = {
        {"A\nsummer.|", true, "A\nsummer.\nSheet B", "A\nsummer.\nAns\nSheet B"},
        {"|", true, "Sheet B", "Ans\nSheet B"},
        {"summer.|\nNext", false, "summer.\nSheet B\nNext", "summer.\nAns\nSheet B\nNext"},
        {"summer.|\n- item", false, "summer.\nSheet B\n- item", "summer.\nAns\nSheet B\n- item"},
    };
    for (const Case &c : cases) {
        for (bool answered_first : {false, true}) {
            for (bool keep : {false, true}) {
                if (keep && !answered_first)
                    continue;
                SCOPED_TRACE(std::string(c.text) + (answered_first ? " answered" : " waiting") +
                             (keep ? " kept" : " discarded"));
                bind(c.text);
                const QString request = commit();
                ASSERT_FALSE(request.isEmpty());
                auto region_end = [&] {
                    editor->refresh_editor();
                    if (!editor->ai_confirms().empty())
                        return editor->ai_confirms().begin()->second->full_range.end();
                    return editor->ai_thinkings().at(request)->full_range.end();
                };
                auto type_paragraph = [&] {
                    if (c.at_end) {
                        editor->set_selected_range({editor->storage()->length(), 0});
                        type("Sheet B");
                    } else {
                        editor->set_selected_range({region_end(), 0});
                        key(Qt::Key_Return);
                        type("Sheet B");
                    }
                };
                if (!answered_first)
                    type_paragraph();
                idle();
                answer(request, "Ans");
                ASSERT_EQ(editor->ai_confirms().size(), 1u) << shape(markdown()).toStdString();
                if (answered_first)
                    type_paragraph();
                editor->refresh_editor();
                const QString region = editor->ai_confirms().begin()->first;
                if (keep)
                    editor->ai_confirm(region, true);
                else
                    editor->ai_discard(region);
                EXPECT_EQ(markdown().toStdString(), (keep ? c.kept : c.discarded).toStdString());
            }
        }
    }
}

TEST_F(EditorAI, KeepActsOnTheRegionAtTheSelectionAndUndoBringsItBack)
{
    bind("a|\nb");
    const QString k1 = commit();
    editor->set_selected_range({editor->storage()->length(), 0});
    const QString k2 = commit();
    idle();
    answer(k1, "first");
    idle();
    answer(k2, "second");
    ASSERT_EQ(shape(markdown()), "a\nfirst\n[aic]\nb\nsecond\n[aic]\n");
    // The caret in the second answer: the menu's Keep keeps that one.
    editor->set_selected_range({QString("a\nfirst\n#\nb\nsec").size(), 0});
    const QString md_before = markdown();
    editor->ai_keep();
    EXPECT_EQ(shape(markdown()), "a\nfirst\n[aic]\nb\nsecond\n");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_CONFIRM");
    editor->undo();
    editor->refresh_editor();
    EXPECT_EQ(markdown(), md_before);
    EXPECT_EQ(editor->ai_confirms().size(), 2u);

    // Keep all keeps every answer, as one step: one Undo brings both back.
    editor->ai_keep_all();
    EXPECT_EQ(markdown(), "a\nfirst\nb\nsecond\n");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_CONFIRM");
    editor->undo();
    editor->refresh_editor();
    EXPECT_EQ(markdown(), md_before);
    EXPECT_EQ(editor->ai_confirms().size(), 2u);
    editor->redo();
    EXPECT_EQ(markdown(), "a\nfirst\nb\nsecond\n");
    // The menu's Discard with the caret outside every answer does nothing.
    editor->ai_discard();
    EXPECT_EQ(markdown(), "a\nfirst\nb\nsecond\n");
}

// A right click on an answer's bar offers only Copy, which puts the user's
// request on the clipboard as plain text without the sheet text a chat
// question carried; an answer in a list has no menu at all.
TEST_F(EditorAI, RightClickOnAnAnswerCopiesItsRequestAlone)
{
    const QString ctx = wm_editor_ai::encode(answer_messages("shorten this\n>>>>the sheet's text", "Ans"));
    const struct
    {
        const char *name;
        QString sheet;
        bool menu;
    } cases[] = {
        {"answer on its own lines", "a\nAns\n![aic:0123456789abcdef0123456789abcdef?" + ctx + "]\nb", true},
        {"answer in a list", "- Ans![aic:0123456789abcdef0123456789abcdef?" + ctx + "]\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wm_AI::shared_ai()->clear_cached_text_attachments();
        bind(c.sheet);
        editor->refresh_editor();
        editor->set_selected_range({editor->storage()->string().indexOf(QChar(0xFFFC)), 1});
        ASSERT_TRUE(editor->selected_ai_confirm());
        auto *before = new QMimeData;
        before->setHtml("<b>earlier</b>");
        QApplication::clipboard()->setMimeData(before);

        std::unique_ptr<QMenu> menu(editor->ai_answer_menu(QPoint(1, 1)));
        ASSERT_EQ(menu != nullptr, c.menu);
        if (!menu) {
            EXPECT_EQ(editor->context_menu_for_selection(), nullptr);
            continue;
        }
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), wm_localized("copy"));
        menu->actions().first()->trigger();
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
        EXPECT_EQ(copied->text(), "shorten this");
    }
}

TEST_F(EditorAI, AnAnswerForASheetNotShownWaitsAndStandsInPlaceOnReturn)
{
    bind("sheet A|\n");
    const wm_SheetPtr a = sheet;
    const QString key = commit();
    type("x"); // the user writes on in A
    const QString a_text = markdown();

    bind("sheet B|");
    const wm_SheetPtr b = sheet;
    idle();
    wm_DBAIRequests::shared_db()->got_ai_result(key, answer_messages("please", "Ans"));
    editor->ai_got_result(key, "Ans", answer_messages("please", "Ans"));
    EXPECT_EQ(markdown(), "sheet B") << "B is not touched";
    EXPECT_TRUE(queued(key)) << "the answer waits for its sheet";

    editor->set_sheet(a);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !markdown().contains("![ait:"); }));
    EXPECT_EQ(shape(markdown()), shape(a_text).replace("[ait]", "Ans\n[aic]"));
    EXPECT_FALSE(queued(key));
    editor->set_sheet(b);
    EXPECT_EQ(markdown(), "sheet B");
}

// Opening a long sheet with answers and waiting requests, as the program
// does: the first pass over its regions runs while the sheet is still being
// stored in slices, and reading an answer's text stores the rest of it. The
// pass kept a pointer into the list of flags across that read, which the
// storing rebuilt (a write into freed memory; a crash now and then).
TEST_F(EditorAI, OpeningASheetWithAnswersWhileItIsStillBeingStoredFindsThemAll)
{
    QString md;
    int answers = 0, waiting = 0;
    for (int i = 0; i < 40; ++i) {
        for (int line = 0; line < 60; ++line)
            md += QStringLiteral("Paragraph %1.%2 of a long sheet, stored in slices.\n").arg(i).arg(line);
        const QString key = QStringLiteral("%1").arg(i + 1, 32, 16, QLatin1Char('0'));
        if (i % 10 == 5) {
            const QVariantList asked = {QVariantMap{{"role", "user"}, {"content", "please"}}};
            md += QStringLiteral("![ait:%1?%2]\n").arg(key, wm_editor_ai::encode(asked));
            ++waiting;
        } else {
            const QString answer = QStringLiteral("An answer of the assistant, number %1.").arg(i);
            const QString context = wm_editor_ai::encode(answer_messages("please", answer));
            md += QStringLiteral("%1\n![aic:%2?%3]\n").arg(answer, key, context);
            ++answers;
        }
    }
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
    sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    editor->set_sheet(sheet);
    ASSERT_TRUE(lumra_test::wait_until([&] { return !editor->storage()->is_rendering(); }));
    lumra_test::drain_events(); // an answer taken for edited would be discarded now
    editor->refresh_editor();
    EXPECT_EQ(editor->ai_confirms().size(), size_t(answers));
    EXPECT_EQ(editor->ai_thinkings().size(), size_t(waiting));
    EXPECT_TRUE(markdown() == md) << "the sheet changed as it opened";
}

TEST_F(EditorAI, RegionsAreFoundAfterEditsFarAboveThem)
{
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    bind("|" + lines + "end");
    editor->set_selected_range({editor->storage()->length(), 0});
    const QString k = commit();
    idle();
    answer(k, "Ans");
    editor->set_selected_range({0, 0});
    type("a");
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    editor->refresh_editor();
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const auto &rec = *editor->ai_confirms().begin()->second;
    EXPECT_EQ(editor->storage()->full_string(rec.cur_msg_range), "Ans");
    // Deleting the region's lines takes it out of the index too.
    editor->ai_discard(rec.key);
    editor->refresh_editor();
    EXPECT_TRUE(editor->ai_confirms().empty());
    EXPECT_TRUE(editor->ai_thinkings().empty());
}

// What the editor shows of its regions after a pass with the caret and the
// view at the sheet's end: each answer's and waiting request's ranges, and
// the line numbers (the flags' own lines are not counted).
QStringList shown_regions(wm_Editor &e)
{
    e.set_selected_range({e.storage()->length(), 0});
    lumra_test::drain_events();
    // A freshly opened editor may still grow its scroll range as it settles
    // (its margins, late layout): scroll again until the view is at the end.
    for (int tries = 0; tries < 5; ++tries) {
        e.verticalScrollBar()->setValue(e.verticalScrollBar()->maximum());
        e.refresh_editor();
        lumra_test::drain_events(); // a region whose answer was edited goes
        e.refresh_editor();
        if (e.verticalScrollBar()->value() == e.verticalScrollBar()->maximum())
            break;
    }
    QStringList out;
    auto range = [](wm_Range r) { return QStringLiteral("%1+%2").arg(r.location).arg(r.length); };
    for (const auto &[key, c] : e.ai_confirms())
        out << QStringLiteral("answer %1: text %2, region %3, flag %4")
                   .arg(key.left(6), range(c->cur_msg_range), range(c->full_range), range(c->flag_range));
    for (const auto &[key, t] : e.ai_thinkings())
        out << QStringLiteral("waiting %1: %2").arg(key.left(6), range(t->full_range));
    QStringList numbers;
    for (const auto &n : e.linenumber_view()->linenumbers())
        numbers << QString::number(n.number);
    return out << "lines " + numbers.join(QLatin1Char(' '));
}

// Seeded random edits in and around regions: after each, the regions and
// line numbers are those of an editor opening the same Markdown afresh, so
// nothing the editor remembers between passes outlives an edit it concerns.
TEST_F(EditorAI, RegionsAfterRandomEditsAreThoseOfTheSameTextOpenedAfresh)
{
    const quint32 seed = qEnvironmentVariableIsSet("LUMRA_SEED") ? qgetenv("LUMRA_SEED").toUInt()
                                                                 : QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    QString lines;
    for (int i = 0; i < 40; ++i)
        lines += QStringLiteral("line %1 of the sheet\n").arg(i);
    bind(lines + "end");
    for (const int n : {4, 11, 19, 26}) {
        editor->set_selected_range({editor->storage()->string().indexOf(QStringLiteral("line %1 ").arg(n + 1)) - 1, 0});
        const QString k = commit();
        idle();
        if (n != 19)
            answer(k, QStringLiteral("Answer %1,\nits second line").arg(n));
    }
    const QStringList pieces = {"x", "\n", "", "ab\ncd"};
    for (int step = 0; step < 30; ++step) {
        // Half the edits fall within a few characters of a flag.
        std::vector<qsizetype> flags;
        for (const auto &[key, c] : editor->ai_confirms())
            flags.push_back(c->flag_range.end() - 1);
        const qsizetype len = editor->storage()->length();
        qsizetype at = rng.bounded(int(len + 1));
        if (!flags.empty() && rng.bounded(2) == 0)
            at = std::clamp<qsizetype>(flags[rng.bounded(int(flags.size()))] + rng.bounded(25) - 18, 0, len);
        const qsizetype n = std::min<qsizetype>(len - at, rng.bounded(4));
        const QString text = pieces[rng.bounded(int(pieces.size()))];
        editor->user_edit({at, n}, text);
        const QStringList shown = shown_regions(*editor);

        const QString md = markdown();
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        wm_Editor fresh;
        fresh.resize(editor->size());
        fresh.set_should_width(900);
        fresh.show();
        fresh.set_sheet(wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid)));
        fresh.storage()->finish_rendering();
        fresh.set_ai_clock([this] { return now; });
        ASSERT_EQ(shown_regions(fresh).join('\n').toStdString(), shown.join('\n').toStdString())
            << "step " << step << ": " << at << " +" << n << " \"" << text.toStdString() << "\"";
        EXPECT_EQ(fresh.storage()->full_string().toStdString(), md.toStdString());
        fresh.set_sheet(nullptr);
    }
}

} // namespace

namespace {

// Answers in each form, light and dark: an answer with its bar (more,
// discard, keep and the request line), one in a list (no more, no request
// line), a censored one (discard alone) and a request still waiting.
class AIRender : public EditorAI, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(AIRender, ResultBarsInEachForm)
{
    const QString theme = QString::fromLatin1(GetParam());
    use_theme(editor.get(), theme);
    // A request inside a list item (as the mind map asks), answered as items.
    const QString item_ctx = wm_editor_ai::encode(
        wm_editor_ai::with_added_breaks({QVariantMap{{"role", "user"}, {"content", "ideas"}}}, 0));
    const QString list_key = "00112233445566778899aabbccddeeff";
    wm_DBAIRequests::shared_db()->add_ai_request(list_key, "ext_node", answer_messages("ideas", "x"));
    bind(QStringLiteral("Notes on the trip|\n\n- packing\n\t- ![ait:%1?%2]\n- travel\n\nMore text to ask about.\n")
             .arg(list_key, item_ctx));
    idle();
    editor->ai_got_result(list_key, "sunscreen\nmaps", answer_messages("ideas", "sunscreen\nmaps"));
    editor->set_selected_range({QString("Notes on the trip").size(), 0});
    const QString plain = commit("Make it warmer");
    idle();
    answer(plain, "A warmer take on the notes: the trip starts early and ends by the sea.");
    const QString censored_key = [&] {
        editor->set_selected_range({markdown().indexOf("More text") + 9, 0});
        return commit("Say something");
    }();
    idle();
    answer(censored_key, wm_editor_ai::censor_marker());
    editor->set_selected_range({editor->storage()->length(), 0});
    commit("Still thinking");
    editor->refresh_editor();
    lumra_test::drain_events();

    ASSERT_EQ(editor->ai_confirms().size(), 3u) << markdown().toStdString();
    ASSERT_EQ(editor->ai_thinkings().size(), 1u);
    QMap<QString, QList<qint64>> types; // region text -> button roles
    for (auto *b : editor->ai_buttons())
        types[editor->ai_confirms().at(b->key())->cur_msg.left(6)].append(b->type());
    for (auto &t : types)
        std::sort(t.begin(), t.end());
    EXPECT_EQ(types.value("A warm"), (QList<qint64>{0, 1, 2})) << "more, discard, keep";
    EXPECT_EQ(types.value("\t- sun"), (QList<qint64>{1, 2})) << "a list answer has no more";
    EXPECT_EQ(types.value("**" + wm_localized("ai_censor").left(4)), (QList<qint64>{1})) << "censored: discard only";
    // The list answer's items keep the list's line height, and its region
    // (with the bar under the last item) ends above the next item.
    auto line_of = [&](const char *word) {
        return editor->rect_for_range({editor->storage()->string().indexOf(QString::fromLatin1(word)), 1});
    };
    EXPECT_EQ(line_of("maps").height(), line_of("sunscreen").height());
    for (const auto &[key, rec] : editor->ai_confirms())
        if (rec->in_unorderlist)
            EXPECT_LE(rec->full_rect.bottom(), line_of("travel").top() + 1);

    QTemporaryDir dir;
    const QString folder = qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS") ? qEnvironmentVariable("LUMRA_EDITOR_SHOTS")
                                                                           : dir.path();
    EXPECT_TRUE(lumra_test::save_render(editor.get(), folder, QStringLiteral("editor_ai_results_%1.png").arg(theme)));
    use_theme(editor.get(), "light");
}

INSTANTIATE_TEST_SUITE_P(Themes, AIRender, ::testing::Values("light", "dark"));

} // namespace
