// An AI action from the menu bar along a new user's path: a paragraph is
// selected, AI > Polish > Light Polish asks for consent first, then a waiting
// region stands in the sheet until the stand-in server answers; the answer
// is kept with its Keep button, and a second answer discarded with its
// Discard button leaves the sheet exactly as it was. A paragraph the user
// writes after a polished last paragraph stays a paragraph of its own when
// the answer is discarded. An answer that comes while the user types, or
// while the command popup is open, appears once the typing stops or Escape
// closes the popup, and the sheet's card in the sheets list then shows it in
// place of the waiting hint. A waiting request deleted with Select All and
// Delete comes back with Undo, and its answer, come in meanwhile, is placed.

#include "journey.h"

#include "ai_journey_support.h"
#include "clipboard_content.h"

#include "ai/wm_ai_privacy_view_controller.h"
#include "browser/wm_sheets_list_model.h"
#include "browser/wm_sheets_view.h"
#include "editor/wm_editor.h"
#include "editor/wm_insight_view.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_text_storage.h"
#include "format/wm_markdown_utils.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_ai_requests.h"
#include "sync/wm_user_mgr.h"
#include "ui/controls/wm_button.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QMainWindow>

namespace {

// The shown button of an answer region: Discard (1) or Keep (2).
wm_AIConfirmButton *region_button(const wm_Editor *editor, qint64 type)
{
    for (wm_AIConfirmButton *b : editor->ai_buttons())
        if (b->type() == type && b->isVisible())
            return b;
    return nullptr;
}

constexpr qint64 k_discard = 1, k_keep = 2;

const QString k_first = QStringLiteral(
    "The morning was grey and the road was long, but we walked on because the sea was waiting for us.");
const QString k_second = QStringLiteral("At noon we stopped in a small town and ate bread with cheese under a tree.");

} // namespace

namespace {

// The set-up of every journey here: a New Sheet holding the two
// paragraphs, typed and stored.
class TwoParagraphsJourney : public Journey
{
protected:
    // The new sheet's id; a failure is recorded when it could not be made.
    QString new_sheet_of_two_paragraphs()
    {
        const QString sheet = new_sheet();
        if (HasFailure())
            return {};
        type(k_first + "\n" + k_second);
        EXPECT_TRUE(wait_stored(k_first + "\n" + k_second, sheet));
        return sheet;
    }
    // The first paragraph selected with the keys, polished from the menu bar.
    void polish_first_paragraph()
    {
        key(QKeySequence(Qt::CTRL | Qt::Key_Home));
        key(QKeySequence(Qt::SHIFT | Qt::Key_Down));
        key(QKeySequence(Qt::SHIFT | Qt::Key_End));
        choose({"AI", "Polish", "Light Polish"});
    }
};

// The consent window of the first AI action, agreed to with its box and button.
class AIJourney : public TwoParagraphsJourney
{
protected:
    void agree_to_ai_use()
    {
        wm_AIPrivacyViewController *consent = nullptr;
        ASSERT_TRUE(wait_until([&] { return (consent = ai_journey::consent_window()) != nullptr; }, 10000))
            << "no consent window before the first AI action";
        click(consent->agree_box());
        QPointer<wm_AIPrivacyViewController> open = consent;
        click(consent->agree_button());
        ASSERT_TRUE(wait_until([&] { return open.isNull(); }, 10000)) << "the consent window stayed";
    }
};

} // namespace

TEST_F(AIJourney, LightPolishFromTheMenuAsksConsentThenKeepsOrDiscardsTheAnswer)
{
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_TRUE(ai_journey::bind_phone(QStringLiteral("13800138000")));
    ASSERT_FALSE(wm_UserMgr::shared_mgr()->ai_privacy_shown());

    const QString sheet = new_sheet_of_two_paragraphs();
    ASSERT_FALSE(HasFailure());

    // The first paragraph selected with the keys, polished from the menu bar.
    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Down));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    ASSERT_GE(editor()->selected_range().length, k_first.size());
    choose({"AI", "Polish", "Light Polish"});

    agree_to_ai_use();
    ASSERT_FALSE(HasFailure());

    // Agreeing goes on with the action: a waiting region, then the answer.
    ASSERT_TRUE(wait_until([&] { return editor()->ai_thinkings().size() == 1; }, 10000))
        << "no waiting region: " << editor_markdown().toStdString();
    EXPECT_TRUE(editor_markdown().startsWith(k_first + "\n![ait:")) << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_polish_waiting.png"));
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 30000))
        << "no answer arrived: " << editor_markdown().toStdString();
    ASSERT_EQ(1u, editor()->ai_confirms().size());
    const QString answer = editor()->ai_confirms().begin()->second->cur_msg.trimmed();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_NE(nullptr, region_button(editor(), k_discard));
    snapshot(QStringLiteral("ai_polish_answer.png"));

    click(region_button(editor(), k_keep));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    const QString kept = editor_markdown();
    EXPECT_FALSE(kept.contains(QStringLiteral("![ait:"))) << kept.toStdString();
    EXPECT_TRUE(kept.startsWith(k_first + "\n")) << kept.toStdString();
    EXPECT_TRUE(kept.contains(answer.section('\n', 0, 0))) << kept.toStdString();
    EXPECT_TRUE(kept.endsWith(k_second)) << kept.toStdString();
    ASSERT_TRUE(wait_stored(kept, sheet));

    // Again on the last paragraph: no consent asked, and Discard leaves the
    // sheet as it was.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Home));
    ASSERT_GE(editor()->selected_range().length, k_second.size());
    choose({"AI", "Polish", "Light Polish"});
    EXPECT_EQ(nullptr, ai_journey::consent_window());
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_discard) != nullptr; }, 30000))
        << "no second answer: " << editor_markdown().toStdString();
    click(region_button(editor(), k_discard));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    EXPECT_EQ(kept, editor_markdown());
    EXPECT_TRUE(wait_stored(kept, sheet));
}

// An answer whose code fence named one of our flags as its language
// ("```![lnk:…]") was kept as the comment line "%% ![lnk:…]", which the sheet
// showed as a live link to any address (here javascript:). Kept, the answer
// shows the flag's characters as text and holds no object.
TEST_F(AIJourney, AnAnswersFenceLineSpellingALinkStaysText)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138003")));
    const QString sheet = new_sheet();
    const QString link = QStringLiteral("![lnk:eA==?amF2YXNjcmlwdDphbGVydCgxKQ==?]");
    clipboard_content::put(QStringLiteral("<p>%1 as code</p>").arg(link), QString());
    key(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(wait_until([&] { return !editor()->html_paste_pending(); }));
    const QString pasted = QStringLiteral("!\\[lnk:eA==?amF2YXNjcmlwdDphbGVydCgxKQ==?] as code");
    ASSERT_EQ(pasted, editor_markdown());

    key(QKeySequence(Qt::CTRL | Qt::Key_Home));
    key(QKeySequence(Qt::SHIFT | Qt::Key_End));
    choose({"AI", "Polish", "Light Polish"});
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 30000))
        << "no answer arrived: " << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_fence_flag_answer.png"));
    click(region_button(editor(), k_keep));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    const QString kept = editor_markdown();
    EXPECT_TRUE(kept.contains(QStringLiteral("\n%% !\\[lnk:"))) << kept.toStdString();
    EXPECT_FALSE(editor()->storage()->string().contains(QChar(0xFFFC))) << kept.toStdString();
    EXPECT_TRUE(shown_text().contains(QStringLiteral("\n!\\[lnk:eA==?amF2YXNjcmlwdDphbGVydCgxKQ==?\\]\n")))
        << shown_text().toStdString();
    EXPECT_TRUE(wait_stored(kept, sheet));
}

TEST_F(AIJourney, DiscardingAPolishKeepsAParagraphWrittenAfterItOnItsOwnLine)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138001")));

    const QString sheet = new_sheet_of_two_paragraphs();
    ASSERT_FALSE(HasFailure());

    // The last paragraph polished; once the answer stands the user goes on
    // writing at the end, on the line below the region.
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::SHIFT | Qt::Key_Home));
    choose({"AI", "Polish", "Light Polish"});
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_discard) != nullptr; }, 30000))
        << "no answer arrived: " << editor_markdown().toStdString();
    const QString mine = QStringLiteral("Sheet B is where the story goes on.");
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    type(mine);
    ASSERT_TRUE(editor_markdown().endsWith("]\n" + mine)) << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_polish_typed_after.png"));
    click(region_button(editor(), k_discard));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    const QString expected = k_first + "\n" + k_second + "\n" + mine;
    EXPECT_EQ(expected, editor_markdown());
    snapshot(QStringLiteral("ai_polish_discarded_after_typing.png"));
    EXPECT_TRUE(wait_stored(expected, sheet));
}

TEST_F(AIJourney, AnAnswerHeldBackWhileTypingAppearsOnceTheTypingStops)
{
    ASSERT_TRUE(wait_until([] { return !wm_UserMgr::shared_mgr()->name().isEmpty(); }, 10000));
    ASSERT_TRUE(ai_journey::bind_phone(QStringLiteral("13800138000")));
    const QString sheet = new_sheet_of_two_paragraphs();
    ASSERT_FALSE(HasFailure());
    editor()->set_ai_hold_back_seconds(1); // a short pause keeps the journey quick

    polish_first_paragraph();
    agree_to_ai_use();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_until([&] { return editor()->ai_thinkings().size() == 1; }, 10000))
        << "no waiting region: " << editor_markdown().toStdString();

    // Writing on at the end of the sheet while the answer is on its way: it
    // arrives and is held back in its waiting region.
    click(editor());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    ASSERT_TRUE(wait_until(
        [&] {
            // A letter typed and taken back: edits that keep the flag in view.
            type(QStringLiteral("x"));
            key(QKeySequence(Qt::Key_Backspace));
            const auto &waiting = editor()->ai_thinkings();
            return waiting.size() == 1 && waiting.begin()->second->got_result;
        },
        30000))
        << "no answer arrived: " << editor_markdown().toStdString();
    EXPECT_TRUE(editor()->ai_confirms().empty()) << "placed while the user types";

    // The user stops: the answer stands in the sheet with its buttons,
    // with no resize or other nudge.
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 10000))
        << "the held-back answer never appeared: " << editor_markdown().toStdString();
    EXPECT_TRUE(editor()->ai_thinkings().empty());
    EXPECT_TRUE(editor_markdown().endsWith(k_second)) << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_held_back_placed.png"));
}

namespace {

// The stand-in keeps each answer back a few seconds: time for the user to
// open something over the sheet before it comes.
class SlowAnswerJourney : public TwoParagraphsJourney
{
protected:
    void SetUp() override
    {
        qputenv("LUMRA_SERVER_AI_DELAY", "3");
        TwoParagraphsJourney::SetUp();
        qunsetenv("LUMRA_SERVER_AI_DELAY");
    }

    // The sheets list's rows and the summary its card of a sheet holds now
    // (what its painting lays out); empty when the sheet has no card.
    wm_SheetsListModel *sheets_list() const
    {
        auto *sheets = main_window() ? main_window()->findChild<wm_SheetsView *>() : nullptr;
        return sheets ? qobject_cast<wm_SheetsListModel *>(sheets->table()->model()) : nullptr;
    }
    QString card_summary(const QString &guid) const
    {
        const wm_SheetsListModel *model = sheets_list();
        const int row = model ? model->row_of(guid) : -1;
        const wm_SheetPtr sheet = row < 0 ? nullptr : model->sheet(row);
        const auto &summary = sheet ? sheet->cached_abstract() : std::nullopt;
        return summary ? summary->string() : QString();
    }
};

} // namespace

TEST_F(SlowAnswerJourney, AnAnswerHeldBackUnderTheCommandPopupAppearsOnceEscapeClosesIt)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138002")));
    const QString sheet = new_sheet_of_two_paragraphs();
    ASSERT_FALSE(HasFailure());
    // Only the popup holds the answer back, not the "/" typed to open it.
    editor()->set_ai_hold_back_seconds(0);

    polish_first_paragraph();
    ASSERT_TRUE(wait_until([&] { return editor()->ai_thinkings().size() == 1; }, 10000))
        << "no waiting region: " << editor_markdown().toStdString();

    // "/" on a new last line opens the command popup; the answer arrives
    // under it and waits in its region.
    click(editor());
    key(QKeySequence(Qt::CTRL | Qt::Key_End));
    key(QKeySequence(Qt::Key_Return));
    type(QStringLiteral("/"));
    ASSERT_TRUE(wait_until([] {
        const QWidget *popup = wm_NaviMgr::shared_mgr()->cur_insight_vc<QWidget>();
        return popup && popup->isVisible();
    })) << "the command popup did not open";
    ASSERT_TRUE(wait_until(
        [&] {
            const auto &waiting = editor()->ai_thinkings();
            return waiting.size() == 1 && waiting.begin()->second->got_result;
        },
        30000))
        << "no answer arrived under the popup: " << editor_markdown().toStdString();
    EXPECT_TRUE(editor()->ai_confirms().empty()) << "placed under the open popup";
    snapshot(QStringLiteral("ai_held_under_popup.png"));
    // Meanwhile the sheet's card in the sheets list shows the waiting hint.
    const QString thinking = QStringLiteral("[%1]").arg(wm_localized(QStringLiteral("flag_ai")));
    ASSERT_TRUE(wait_until([&] { return card_summary(sheet).contains(thinking); }))
        << "the card shows \"" << card_summary(sheet).toStdString() << "\"";
    bool repainted_with_answer = false;
    const QObject listening; // ends the watch with the journey
    QObject::connect(sheets_list(), &wm_SheetsListModel::sheet_changed, &listening, [&](const QString &guid) {
        repainted_with_answer |= guid == sheet && card_summary(sheet).contains(QStringLiteral("(polish) "));
    });

    key(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(wait_until([] { return wm_NaviMgr::shared_mgr()->cur_insight_vc<QWidget>() == nullptr; }))
        << "Escape left the popup open";
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 10000))
        << "the held-back answer never appeared: " << editor_markdown().toStdString();
    EXPECT_TRUE(editor()->ai_thinkings().empty());
    EXPECT_TRUE(editor_markdown().endsWith(k_second + "\n/")) << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_held_under_popup_placed.png"));

    // The sheets list's card follows: once the summary is made again after
    // the change, its row is repainted with the answer's start in place of
    // the waiting hint.
    EXPECT_TRUE(wait_until([&] { return repainted_with_answer; }))
        << "the card's row was not repainted after the answer came";
    const QString card = card_summary(sheet);
    EXPECT_TRUE(card.contains(QStringLiteral("(polish) ") + k_first.left(20)) && !card.contains(thinking))
        << "the card shows \"" << card.toStdString() << "\"";
    snapshot(QStringLiteral("ai_held_under_popup_card.png"));
}

TEST_F(SlowAnswerJourney, UndoingTheDeletionOfAWaitingRequestBringsItBackAndItsAnswerStillComes)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138003")));
    new_sheet_of_two_paragraphs();
    ASSERT_FALSE(HasFailure());

    polish_first_paragraph();
    ASSERT_TRUE(wait_until([&] { return editor()->ai_thinkings().size() == 1; }, 10000))
        << "no waiting region: " << editor_markdown().toStdString();
    const QString waiting = editor_markdown();

    click(editor());
    key(QKeySequence(Qt::CTRL | Qt::Key_A));
    key(QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_thinkings().empty(); }))
        << "Select All and Delete left " << editor_markdown().toStdString();
    // The answer comes while its request is out of the text.
    const QString request = waiting.mid(waiting.indexOf(QStringLiteral("![ait:")) + 6, 32);
    ASSERT_TRUE(wait_until(
        [&] {
            const auto db = wm_DBAIRequests::shared_db_if_open();
            const auto row = db ? db->get_ai_request(request) : std::nullopt;
            return row && row->value(QStringLiteral("downloaded")).toBool();
        },
        30000));
    // Undo brings the request back (carrying its answer, when the answer
    // reached it while it was out of the text).
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(editor_markdown().startsWith(k_first + "\n![ait:" + request)) << editor_markdown().toStdString();
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 30000))
        << "the answer never came after Undo: " << editor_markdown().toStdString();
    snapshot(QStringLiteral("ai_undone_delete_answer.png"));
}

namespace {

// The command popup's list, once it shows.
wm_InsightView *command_popup()
{
    QWidget *popup = wm_NaviMgr::shared_mgr()->cur_insight_vc<QWidget>();
    return popup && popup->isVisible() ? popup->findChild<wm_InsightView *>() : nullptr;
}

class PopupJourney : public Journey
{
protected:
    // "/" at the caret, then AI > Polish > Light Polish in the popup, with
    // the keys.
    void light_polish_from_popup()
    {
        type(QStringLiteral("/"));
        ASSERT_TRUE(wait_until([] { return command_popup() != nullptr; })) << "the command popup did not open";
        ASSERT_EQ(QStringLiteral("lumra_ai"), command_popup()->cur_selected_feature());
        key(QKeySequence(Qt::Key_Return));
        pick(QStringLiteral("ai_polish"));
        ASSERT_FALSE(HasFailure());
        pick(QStringLiteral("ai_polish_light"));
    }

    // The highlight moved down to feature with the keys, and Return.
    void pick(const QString &feature)
    {
        for (int i = 0; i < 20 && command_popup() && command_popup()->cur_selected_feature() != feature; ++i)
            key(QKeySequence(Qt::Key_Down));
        ASSERT_TRUE(command_popup() && command_popup()->cur_selected_feature() == feature) << feature.toStdString();
        key(QKeySequence(Qt::Key_Return));
    }
};

} // namespace

// A whole-sheet polish of a sheet with a footnote: the answer brings the
// footnote along. Its region lost its bar and its flag at once (the answer's
// footnote showed otherwise than the Markdown it was checked against), both
// footnotes read "1", and Undo changed nothing while it stayed enabled.
TEST_F(PopupJourney, AWholeSheetPolishOfASheetWithAFootnoteIsKeptDiscardedAndUndone)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138005")));
    const QString sheet = new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Scratch\nOne sentence. Another.");
    choose({"Edit", "Insert", "Footnote"});
    ASSERT_TRUE(wait_until([&] { return editor()->edit_attachment_popover() != nullptr; })) << "no footnote window";
    type("Note.");
    key(QKeySequence(Qt::Key_Escape));
    const QString noted =
        QStringLiteral("# Scratch\nOne sentence. Another.") + wm_MarkdownUtils::footnote_flag_with_text("Note.");
    ASSERT_TRUE(wait_until([&] { return editor_markdown() == noted; })) << editor_markdown().toStdString();
    key(QKeySequence(Qt::Key_End));
    key(QKeySequence(Qt::Key_Return));

    // "/" > Polish > Light Polish, with the keys.
    light_polish_from_popup();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 30000))
        << "no answer region: " << editor_markdown().toStdString();
    const QString answered = editor_markdown();
    EXPECT_TRUE(answered.startsWith(noted + "\n(polish) ")) << answered.toStdString();
    EXPECT_TRUE(answered.contains(QStringLiteral("![aic:"))) << answered.toStdString();
    EXPECT_TRUE(wait_stored(answered, sheet));
    EXPECT_EQ(QList<qint64>({1, 2}), shown_footnote_numbers(editor()));
    snapshot(QStringLiteral("ai_polish_with_footnote.png"));

    // Keep, from the AI menu with the caret in the answer.
    editor()->set_selected_range({editor()->ai_confirms().begin()->second->cur_msg_range.location + 2, 0});
    choose({"AI", "Keep"});
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    const QString kept = editor_markdown();
    EXPECT_FALSE(kept.contains(QStringLiteral("![aic:"))) << kept.toStdString();
    EXPECT_TRUE(kept.startsWith(noted + "\n(polish) ")) << kept.toStdString();

    // Undo brings the region back; Discard leaves the sheet as before the
    // polish; Undo brings it back once more.
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(answered, editor_markdown());
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_discard) != nullptr; }))
        << editor_markdown().toStdString();
    click(region_button(editor(), k_discard));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); })) << editor_markdown().toStdString();
    // (The line the user opened for the command stays.)
    EXPECT_EQ(noted + "\n", editor_markdown());
    EXPECT_EQ(QList<qint64>({1}), shown_footnote_numbers(editor()));
    key(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(answered, editor_markdown());
    EXPECT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }));
}

// "/" on an empty last line, Polish > Light Polish from the popup, Keep.
// Undo took three presses where two states were to be seen, the last of
// them changing nothing (the "/" came back and went in one press), and Redo
// then showed a "/" that Undo never had. Each press now changes what is
// shown, and Redo walks back through exactly what Undo showed.
TEST_F(PopupJourney, UndoAndRedoAroundAPolishFromTheCommandPopupTakeOneStepEachWay)
{
    ASSERT_TRUE(ai_journey::ready_for_ai(QStringLiteral("13800138006")));
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("# Scratch\nOne sentence. Another.\n");
    const QString before = editor_markdown();

    // "/" > Polish > Light Polish, with the keys.
    light_polish_from_popup();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_until([&] { return region_button(editor(), k_keep) != nullptr; }, 30000))
        << "no answer region: " << editor_markdown().toStdString();
    const QString answered = editor_markdown();
    click(region_button(editor(), k_keep));
    ASSERT_TRUE(wait_until([&] { return editor()->ai_confirms().empty(); }))
        << editor_markdown().toStdString();

    QStringList undone{editor_markdown()};
    for (int i = 0; i < 3; ++i) {
        key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        settle();
        undone << editor_markdown();
    }
    QStringList redone;
    for (int i = 0; i < 3; ++i) {
        key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        settle();
        redone << editor_markdown();
    }
    EXPECT_EQ(answered, undone.at(1)) << "the first Undo gives the answer back for Keep or Discard";
    EXPECT_EQ(before + "/", undone.at(2));
    // (The "/" typed at once after the text is one typing step with it.)
    EXPECT_TRUE(before.startsWith(undone.at(3))) << undone.at(3).toStdString();
    for (int i = 1; i < undone.size(); ++i)
        EXPECT_NE(undone.at(i - 1), undone.at(i)) << "Undo " << i << " changed nothing";
    EXPECT_EQ((QStringList{undone.at(2), undone.at(1), undone.at(0)}), redone);
}

// "/" > Polish showed an empty row between Deep Polish and More Poetic: the
// line that groups the four was given the room of half an entry and more.
// Between two entries there is now never room for a line of their text.
TEST_F(PopupJourney, ThePolishListOfTheCommandPopupShowsItsFourEntriesWithNoEmptyRow)
{
    new_sheet();
    ASSERT_FALSE(HasFailure());
    type("One sentence.\n/");
    ASSERT_TRUE(wait_until([] { return command_popup() != nullptr; })) << "the command popup did not open";
    pick(QStringLiteral("ai_polish"));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_until([] {
        return command_popup() && command_popup()->cur_selected_feature() == QStringLiteral("ai_polish_light");
    })) << "Polish did not open its list";
    wm_InsightView *list = command_popup();
    snapshot(QStringLiteral("popup_polish_list.png"), list->window());

    QStringList shown;
    for (const wm_InsightView::ItemArea &a : list->item_areas())
        shown << wm_localized(a.key);
    EXPECT_EQ((QStringList{"Light Polish", "Deep Polish", "More Poetic", "More Concise"}), shown);
    QFont font = list->font();
    font.setPixelSize(13);
    const double line = QFontMetricsF(font).height();
    const QList<wm_InsightView::ItemArea> &rows = list->item_areas();
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows.at(i).rect.top() - rows.at(i - 1).rect.bottom(), line)
            << "an empty row before " << rows.at(i).key.toStdString();
    // The whole list shows: the popup is as tall as its entries.
    EXPECT_GE(list->height(), int(rows.constLast().rect.bottom()));
}
