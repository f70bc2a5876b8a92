// The change guard: tables, find-and-replace (in table cells too) and the
// pending AI answers; and the faults it mends.
#include "editor_fixture.h"

#include "ai/wm_ai.h"
#include "editor/wm_overlay_buttons.h"
#include "format/wm_layout_manager.h"
#include "format/wm_table.h"
#include "platform/wm_localized.h"
#include "ui/themes/wm_colors.h"

#include <QApplication>
#include <QEnterEvent>
#include <QScrollBar>

#include <functional>

namespace {

// A table flag of rows x cols cells, each given by cell(r, c).
QString table_flag(const std::vector<QStringList> &cells)
{
    wm_Table t;
    t.set_size(qint64(cells.size()), qint64(cells.front().size()));
    t.set_has_row_header(true);
    for (size_t r = 0; r < cells.size(); ++r)
        for (qsizetype c = 0; c < cells[r].size(); ++c)
            t.set_cell(qint64(r), c, cells[r][c]);
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

wm_Table table_in(const QString &markdown)
{
    const qsizetype at = markdown.indexOf("![tbl:");
    const qsizetype end = markdown.indexOf(']', at);
    return wm_Table(markdown.mid(at + 6, end - at - 6));
}

class TableGuard : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        bind("before\n" + table_flag({{"h1", "h2"}, {"a", "b"}}) + "\nafter");
        table = editor->get_table_full_range(7);
        ASSERT_TRUE(table.is_found());
        ASSERT_GT(table.length, 0);
    }
    wm_Range table;
};

TEST_F(TableGuard, PositionTests)
{
    EXPECT_FALSE(editor->is_in_table(table.location - 1));
    EXPECT_TRUE(editor->is_in_table(table.location));
    EXPECT_TRUE(editor->is_in_table(table.end() - 1));
    EXPECT_FALSE(editor->is_in_table(table.end()));
    EXPECT_TRUE(editor->is_after_table(table.end()));
    EXPECT_TRUE(editor->is_before_table(table.location - 1));
    EXPECT_FALSE(editor->is_in_table(editor->storage()->length() + 1));
    EXPECT_EQ(editor->get_table_full_range(table.end() + 1), wm_Range::none());
}

TEST_F(TableGuard, WhatMayChangeAroundATable)
{
    struct Case
    {
        qsizetype from_table_start, length; // location relative to the table's start
        bool allowed;
    };
    const qsizetype n = table.length;
    const Case cases[] = {
        {2, 0, false},      // typing in a cell
        {0, 0, false},      // at the first cell's start
        {0, n, true},       // the whole table from its start
        {0, n + 2, true},   // and past it
        {-2, 4, false},     // from before it into it
        {-2, n + 2, true},  // over it whole
        {-1, 1, true},      // up to its very start
        {n, 0, true},       // right after it
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor->check_can_change_for_table(wm_Range(table.location + c.from_table_start, c.length)), c.allowed)
            << c.from_table_start << " +" << c.length;
}

TEST_F(TableGuard, TheLineBreakBeforeATableStays)
{
    // Taking it would join the paragraph above into the first cell.
    EXPECT_FALSE(editor->should_change_text_in_range({table.location - 1, 1}, QString()));
    EXPECT_FALSE(editor->should_change_text_in_range({table.location - 3, 3}, QString("x")));
    EXPECT_TRUE(editor->should_change_text_in_range({table.location - 3, 3}, QString("x\n")));
}

TEST_F(TableGuard, TypingInACellIsRefusedAndNamesNoStep)
{
    editor->set_selected_range({0, 0});
    type("x");
    const QString before = markdown();
    const QString name = editor->undo_manager()->undo_action_name();
    editor->set_selected_range({table.location + 1, 0});
    type("y");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), before);
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), name);
    EXPECT_EQ(editor->undo_manager()->undo_count(), 1);
}

TEST_F(TableGuard, BackspaceAfterATableDeletesItAndUndoBringsItBack)
{
    const QString before = markdown();
    editor->set_selected_range({table.end(), 0});
    key(Qt::Key_Backspace);
    EXPECT_EQ(markdown(), "before\nafter");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_DELETE_TABLE");
    editor->undo();
    EXPECT_EQ(markdown(), before);
}

TEST_F(TableGuard, ReturnBelowATableOpensAnEmptyParagraph)
{
    editor->set_selected_range({table.end(), 0});
    key(Qt::Key_Return);
    EXPECT_TRUE(markdown().endsWith("]\n\nafter")) << markdown().toStdString();
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ENTER_TABLE_BOUNDARY");
}

TEST_F(TableGuard, TheTableEditorsAnswerReplacesTheTableFoundAgainByItsId)
{
    const QString id = editor->get_current_para_id(table.location);
    editor->set_selected_range({0, 0});
    type("moved ");
    const QString flag = table_flag({{"H", "I"}, {"x", "y"}});
    // The range handed back is where the table stood when the editor opened.
    editor->update_table(id, table, flag.mid(6, flag.size() - 7));
    lumra_test::drain_events(); // the step closes with the event-loop turn
    EXPECT_EQ(table_in(markdown()).get_cell(1, 0), "x");
    EXPECT_TRUE(markdown().startsWith("moved before\n"));
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_APPLY_TABLE");
}

TEST_F(EditorFixture, ANewTableGoesOnALineOfItsOwnAtTheCaret)
{
    bind("p|");
    const QString flag = table_flag({{"h"}, {"x"}});
    editor->update_table("new_table", wm_Range::none(), flag.mid(6, flag.size() - 7));
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "p\n" + flag + "\n");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ADDING_TABLE");
    editor->undo();
    EXPECT_EQ(markdown(), "p");
}

// ---------------------------------------------------------------- find and replace

TEST_F(EditorFixture, ReplacingInATableCellWritesTheTableModel)
{
    bind("p\n" + table_flag({{"h", "h2"}, {"one two two\nthree two", "b"}}) + "\nend");
    const QString shown = editor->storage()->string();
    // Both hits of the cell's first line and one on its second line.
    const qsizetype first = shown.indexOf("two");
    const qsizetype second = shown.indexOf("two", first + 1);
    const qsizetype third = shown.indexOf("two", second + 1);
    wm_Editor::set_find_pasteboard_string("TWO");
    const QList<wm_Range> ranges{{first, 3}, {second, 3}, {third, 3}};
    ASSERT_TRUE(editor->should_replace_characters_in_ranges(ranges, {"2", "2", "2"}));
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        editor->replace_characters_in_range(*it, "2");
    lumra_test::drain_events();
    EXPECT_EQ(table_in(markdown()).get_cell(1, 0), "one 2 2\nthree 2");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_REPLACE");
}

// A link in a cell is one character shown and a whole flag in the cell's
// Markdown: a hit after it was written that many characters too early,
// into the flag. Replace and its Undo edit the words found, the flag kept.
TEST_F(EditorFixture, ReplacingAfterALinkInATableCellKeepsTheLink)
{
    const QString link = QStringLiteral("![lnk:%1?%2?]")
                             .arg(wm_StringUtils::base64_encode("site"), wm_StringUtils::base64_encode("https://x.example"));
    const QString cell = "see " + link + " two";
    bind("p\n" + table_flag({{"h"}, {cell}}) + "\nend");
    const qsizetype hit = editor->storage()->string().indexOf("two");
    wm_Editor::set_find_pasteboard_string("two");
    ASSERT_TRUE(editor->should_replace_characters_in_ranges({{hit, 3}}, {"2"}));
    editor->replace_characters_in_range({hit, 3}, "2");
    lumra_test::drain_events();
    EXPECT_EQ(table_in(markdown()).get_cell(1, 0), "see " + link + " 2");
    editor->undo();
    lumra_test::drain_events();
    EXPECT_EQ(table_in(markdown()).get_cell(1, 0), cell);
}

// A link in a cell opens its editor as any link does, but its change was
// refused as an edit inside a table and silently lost: a change or a
// removal of the link goes into the cell's Markdown, the rest of the cell
// as it was, and Undo gives the link back.
TEST_F(EditorFixture, ALinkInATableCellIsChangedAndRemovedInItsCell)
{
    const auto link = [](const QString &text) {
        return QStringLiteral("![lnk:%1?%2?]")
            .arg(wm_StringUtils::base64_encode(text), wm_StringUtils::base64_encode("https://x.example"));
    };
    const QString cell = "see " + link("site") + " two";
    const QString sheet = "p\n" + table_flag({{"h"}, {cell}}) + "\nend";
    const struct
    {
        const char *name;
        std::function<void()> act;
        QString expected;
    } cases[] = {
        {"changed", [&] { editor->apply_link_update("docs", "https://x.example", ""); }, "see " + link("docs") + " two"},
        {"removed", [&] { editor->delete_link(); }, "see  two"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(sheet);
        editor->set_selected_range({editor->storage()->string().indexOf(QChar(0xFFFC)), 1});
        c.act();
        lumra_test::drain_events();
        EXPECT_EQ(table_in(markdown()).get_cell(1, 0), c.expected);
        EXPECT_TRUE(markdown().endsWith("]\nend")) << markdown().toStdString();
        editor->undo();
        lumra_test::drain_events();
        EXPECT_EQ(sheet, markdown());
    }
}

// A link in a cell of a table of many columns was as wide as its words
// and ran over the cells beside it: it is laid out and drawn within its
// cell, and its clicks are taken there.
TEST_F(EditorFixture, ALongLinkInANarrowCellKeepsToItsCell)
{
    const QString link = QStringLiteral("![lnk:%1?%2?]")
                             .arg(wm_StringUtils::base64_encode("a link whose words run on far past any narrow column"),
                                  wm_StringUtils::base64_encode("https://x.example"));
    bind("p\n" + table_flag({{"a", "b", "c", "d", "e", "f"}, {link, "x", "y", "z", "w", "v"}}) + "\nend");
    lumra_test::drain_events();
    const qsizetype at = editor->storage()->string().indexOf(QChar(0xFFFC));
    ASSERT_GE(at, 0);
    const QRectF drawn = editor->attachment_drawn_rect(at);
    ASSERT_FALSE(drawn.isEmpty());
    const QTextBlock block = editor->storage()->document()->findBlock(int(at));
    const QRectF cell = editor->storage()->layout_manager()->blockBoundingRect(block);
    EXPECT_LE(drawn.right(), cell.right() + 0.5) << drawn.right() << " " << cell.right();
    EXPECT_GE(drawn.left(), cell.left());
}

TEST_F(EditorFixture, FindReplaceRefusesWhatIsNotTheFoundText)
{
    bind("alpha beta");
    wm_Editor::set_find_pasteboard_string("beta");
    EXPECT_FALSE(editor->should_replace_characters_in_ranges({}, {}));
    EXPECT_FALSE(editor->should_replace_characters_in_ranges({{6, 0}}, {"x"}));
    EXPECT_FALSE(editor->should_replace_characters_in_ranges({{0, 5}}, {"x"}));
    EXPECT_TRUE(editor->should_replace_characters_in_ranges({{6, 4}}, {"x"}));
    editor->replace_characters_in_range({6, 4}, "gamma");
    EXPECT_EQ(markdown(), "alpha gamma");
    editor->undo();
    EXPECT_EQ(markdown(), "alpha beta");
}

// ---------------------------------------------------------------- AI answers

class AiGuard : public EditorFixture
{
protected:
    // A sheet with an answer "answer" waiting before its flag.
    void bind_answer(const QString &before, const QString &after)
    {
        bind(before + "answer\n![aic:k1?ctx]" + after);
        // The AI manager holds the answer text of the flag (binding drops
        // its cache, so the rendered object is told now).
        set_answer("k1", "ctx", "answer");
        ASSERT_EQ(editor->ai_confirms().size(), 1u);
        rec = editor->ai_confirms().at("k1");
    }
    void set_answer(const QString &key, const QString &ctx, const QString &text)
    {
        // The object the renderer made for the flag.
        auto att = wm_TextAttachmentAI::cached(key, true, ctx, false);
        static_cast<wm_TextAttachmentAI *>(att.data())->cur_msg = text;
        editor->refresh_editor();
    }
    std::shared_ptr<wm_AIConfirmRec> rec;
};

TEST_F(AiGuard, RecordsFollowTheAnswerAndItsFlag)
{
    bind_answer("p\n", "\nq");
    EXPECT_EQ(rec->cur_msg_range, wm_Range(2, 6));
    EXPECT_EQ(rec->flag_range, wm_Range(8, 2));
    EXPECT_EQ(rec->full_range, wm_Range(2, 8));
    EXPECT_TRUE(editor->is_in_ai(9));
    EXPECT_TRUE(editor->is_full_or_part_in_ai_confirm({3, 0}));
    EXPECT_FALSE(editor->is_full_or_part_in_ai_confirm({0, 12})) << "around it, not in it";
}

TEST_F(AiGuard, EditsInsideTheAnswerKeepItsRecordAndEditsAcrossItAreRefused)
{
    bind_answer("p\n", "\nq");
    editor->set_selected_range({4, 0});
    type("X");
    EXPECT_EQ(rec->cur_msg, "anXswer");
    EXPECT_EQ(wm_AI::shared_ai()->edited_ai("k1"), "anXswer");
    // From before the region into it, and over its flag: refused.
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const auto now = editor->ai_confirms().at("k1");
    EXPECT_EQ(now->cur_msg_range, wm_Range(2, 7));
    EXPECT_FALSE(editor->should_change_text_in_range({0, 4}, QString()));
    EXPECT_FALSE(editor->should_change_text_in_range({now->flag_range.end() - 1, 1}, QString()));
    EXPECT_TRUE(editor->should_change_text_in_range({0, 1}, QString("P")));
    // An attribute-only change is refused always.
    EXPECT_FALSE(editor->should_change_text_in_range({0, 1}, std::nullopt));
}

TEST_F(AiGuard, EmptyingTheAnswerDiscardsTheRegion)
{
    bind_answer("p\n", "\nq");
    editor->refresh_editor();
    EXPECT_FALSE(editor->should_change_text_in_range(editor->ai_confirms().at("k1")->cur_msg_range, QString()));
    EXPECT_EQ(markdown(), "p\nq");
}

TEST_F(AiGuard, KeepingLeavesTheAnswerAsText)
{
    bind_answer("p\n", "\nq");
    editor->ai_confirm("k1", true);
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "p\nanswer\nq");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_CONFIRM");
}

TEST_F(AiGuard, DiscardingRemovesTheRegionAndTheLineBreakAfterIt)
{
    bind_answer("p\n", "\nq");
    const wm_Range at = editor->ai_delete("k1", true);
    lumra_test::drain_events();
    EXPECT_EQ(markdown(), "p\nq");
    EXPECT_EQ(at, wm_Range(1, 0)) << "the line break before the region";
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_DELETE");
    editor->undo();
    EXPECT_EQ(markdown(), "p\nanswer\n![aic:k1?ctx]\nq");
}

TEST_F(AiGuard, AnAnswerGrowsTo512CharactersAndNoFurther)
{
    struct Host : wm_EditorDelegate
    {
        QStringList notices;
        void editor_show_notification(const QString &text) override { notices << text; }
    } host;
    bind_answer("p\n", "\nq");
    editor->set_action_delegate(&host);
    const qsizetype at = rec->cur_msg_range.location + 3;
    // "answer" is 6 characters: 506 more reach the limit, one more passes it.
    EXPECT_FALSE(editor->should_change_text_in_range({at, 0}, QString(507, QLatin1Char('x'))));
    lumra_test::drain_events();
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_EQ(host.notices.front(), wm_localized("ai_text_toolarge"));
    EXPECT_EQ(editor->ai_confirms().at("k1")->cur_msg, "answer");
    EXPECT_TRUE(editor->should_change_text_in_range({at, 0}, QString(506, QLatin1Char('x'))));
    lumra_test::drain_events();
    EXPECT_EQ(host.notices.size(), 1);
    editor->set_action_delegate(nullptr);
}

// The bar under an answer: "more" at its left, discard and keep at its
// right; a click acts on the answer it belongs to.
TEST_F(AiGuard, TheBarButtonsActOnTheirAnswer)
{
    struct Host : wm_EditorDelegate
    {
        QString key;
        QRectF rect;
        void editor_continue_ai(const QString &k, const QRectF &r) override
        {
            key = k;
            rect = r;
        }
    } host;
    auto button = [this](qint64 type) -> wm_AIConfirmButton * {
        for (auto *b : editor->ai_buttons())
            if (b->type() == type && b->isVisible())
                return b;
        return nullptr;
    };
    struct Case
    {
        qint64 type;
        QString after;
        QString undo_name;
    };
    const Case cases[] = {
        {2, "p\nanswer\nq", "UNDO_AI_CONFIRM"},
        {1, "p\nq", "UNDO_AI_DELETE"},
        {0, "p\nanswer\n![aic:k1?ctx]\nq", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        bind_answer("p\n", "\nq");
        editor->set_action_delegate(&host);
        ASSERT_EQ(editor->ai_buttons().size(), 3);
        auto *more = button(0), *discard = button(1), *keep = button(2);
        ASSERT_TRUE(more && discard && keep);
        EXPECT_LT(more->geometry().right(), discard->geometry().left());
        EXPECT_LT(discard->geometry().right(), keep->geometry().left());
        EXPECT_EQ(discard->geometry().top(), keep->geometry().top());
        // The buttons sit in the region's bar, its lowest 55 points.
        const QRectF F = rec->full_rect;
        const QPoint top_left = keep->mapTo(editor->viewport(), QPoint(0, 0));
        EXPECT_NEAR(top_left.y() + editor->verticalScrollBar()->value(), F.bottom() - 55 + 13.5, 1.0);
        if (c.type == 2 && qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS"))
            lumra_test::save_render(editor.get(), qEnvironmentVariable("LUMRA_EDITOR_SHOTS"), "editor_ai_bar.png");
        QTest::mouseClick(button(c.type), Qt::LeftButton);
        lumra_test::drain_events();
        EXPECT_EQ(markdown(), c.after);
        if (c.type == 0) {
            EXPECT_EQ(host.key, "k1");
            // The prompt panel is a window of its own: it gets the region on the screen.
            EXPECT_EQ(host.rect, QRectF(editor->viewport()->mapToGlobal(editor->content_to_viewport(F.topLeft())), F.size()));
        } else {
            EXPECT_EQ(editor->undo_manager()->undo_action_name(), c.undo_name);
            EXPECT_TRUE(editor->ai_buttons().isEmpty());
            EXPECT_FALSE(button(c.type)) << "the bar goes with its answer";
        }
        editor->set_action_delegate(nullptr);
    }
}

// The close button of a region discards the region of its key, an answer
// or a request still waiting, with its line break; Undo brings it back.
TEST_F(AiGuard, TheCloseButtonDiscardsItsRegion)
{
    struct Case
    {
        QString sheet;
        QString key;
        QString after;
    };
    const Case cases[] = {
        {"", "k1", "p\nq"},                  // an answer (bound below)
        {"p\n![ait:k2?c]\nq", "k2", "p\nq"}, // a waiting request
        {"p\n![ait:k2?c]\nq", "k9", "p\n![ait:k2?c]\nq"}, // another key: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        if (c.sheet.isEmpty())
            bind_answer("p\n", "\nq");
        else
            bind(c.sheet);
        const QString before = markdown();
        wm_AICloseButton close(editor->viewport());
        close.set_key(c.key);
        close.set_action_delegate(editor.get());
        close.show();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&close, &leave);
        EXPECT_EQ(close.image(), wm_Colors::shared_color()->ai_close());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&close, &enter);
        EXPECT_EQ(close.image(), wm_Colors::shared_color()->ai_close_mouseon());
        QTest::mouseClick(&close, Qt::LeftButton);
        lumra_test::drain_events();
        EXPECT_EQ(markdown(), c.after);
        if (c.after == before)
            continue;
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_AI_DELETE");
        editor->undo();
        EXPECT_EQ(markdown(), before);
    }
}

TEST_F(EditorFixture, ARequestWaitsInABoxAcrossTheColumn)
{
    bind("p\n![ait:k2?c]\nq");
    ASSERT_EQ(editor->ai_thinkings().size(), 1u);
    const auto rec = editor->ai_thinkings().at("k2");
    EXPECT_EQ(rec->full_range, wm_Range(2, 1));
    EXPECT_FALSE(rec->got_result);
    // Its line (with the line spacing) is the request's box, from 40 points left of the text to
    // the editor's right edge; the box has no buttons.
    EXPECT_GE(rec->full_rect.height(), 75) << "the box is at least the request's own height";
    EXPECT_EQ(rec->full_rect.left(), editor->text_container_inset().width() - 40);
    EXPECT_TRUE(editor->ai_buttons().isEmpty());
    if (qEnvironmentVariableIsSet("LUMRA_EDITOR_SHOTS"))
        lumra_test::save_render(editor.get(), qEnvironmentVariable("LUMRA_EDITOR_SHOTS"), "editor_ai_request.png");
}

TEST_F(AiGuard, ARefusedItemIsNotCountedWhenIndenting)
{
    // The middle item holds an answer's flag: indenting it would cover the
    // flag, so the guard refuses it; the items around it still move and the
    // selection counts only those.
    bind("- p\n«- a\n- b![aic:k2?c]\n- c»");
    set_answer("k2", "c", "b");
    ASSERT_EQ(editor->ai_confirms().size(), 1u);
    const wm_Range before = editor->selected_range();
    key(Qt::Key_Tab);
    EXPECT_EQ(markdown(), "- p\n\t- a\n- b![aic:k2?c]\n\t- c");
    // Two items moved: the selection grows by one past the first tab; the
    // selection rule then starts it after the first item's hidden marker.
    const wm_Range grown(before.location + 1, before.length + 1);
    EXPECT_EQ(editor->selected_range(), wm_Range(before.location + 3, grown.end() - (before.location + 3)));
}

} // namespace
