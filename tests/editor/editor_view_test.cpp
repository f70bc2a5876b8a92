// The editor host: what the pane shows for a selection, where the column
// sits, the notices and the title bar, with a recording owner.
#include "editor/wm_attribute_reads.h"
#include "editor/wm_editor.h"
#include "editor/wm_editor_view.h"
#include "editor/wm_find_bar.h"

#include "format/wm_cell_place.h"
#include "format/wm_markdown_renderer.h"
#include "format/wm_markdown_utils.h"
#include "format/wm_table.h"
#include "format/wm_text_properties.h"
#include "format/wm_text_storage.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "store/wm_db_sheets.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"

#include "lumra_test.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct RecordingOwner : wm_EditorViewDelegate
{
    bool library_visible = true;
    struct Report
    {
        QString sheet_id, hint;
        bool locked;
    };
    QList<Report> reports;
    QStringList calls;
    void editorview_set_sheet(const QString &id, const QString &hint, bool locked) override
    {
        reports.append({id, hint, locked});
    }
    bool editorview_libery_visible() override { return library_visible; }
    void editorview_got_focus() override { calls << "got_focus"; }
    void editorview_show_hide_library(bool show) override { calls << (show ? "show_library" : "hide_library"); }
    void editorview_insert_image() override { calls << "insert_image"; }
    void editorview_ai_do(const QString &key) override { calls << "ai_do:" + key; }
};

class EditorViewTest : public ::testing::Test
{
protected:
    void SetUp() override { wm_NaviMgr::shared_mgr()->reset_for_tests(); }

    std::unique_ptr<wm_EditorView> make(bool main, int w = 1000, int h = 700)
    {
        auto v = std::make_unique<wm_EditorView>(QRect(0, 0, w, h), main);
        v->set_action_delegate(&owner);
        v->place_controls();
        v->theme_changed();
        v->show();
        return v;
    }

    wm_SheetPtr sheet(const QString &content)
    {
        const QString guid =
            wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        return wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    }

    static double column() { return std::round(wm_MarkdownRenderer::shared_renderer()->editor_width() + 172); }

    // Shows sheet s in v, the caret at its start, and opens the find bar.
    static wm_FindBar *find_in(wm_EditorView *v, const wm_SheetPtr &s)
    {
        v->set_sheets({s});
        v->editor()->storage()->finish_rendering();
        v->editor()->set_selected_range({0, 0});
        v->editor()->setFocus();
        v->find();
        return v->find_bar();
    }

    // Shows the bar's replace row and types what to find and its replacement
    // into fields emptied first.
    static void type_replacement(wm_FindBar *bar, const QString &find, const QString &with)
    {
        bar->set_replace_shown(true);
        bar->find_field()->clear();
        bar->replace_field()->clear();
        QTest::keyClicks(bar->find_field(), find);
        QTest::keyClicks(bar->replace_field(), with);
    }

    lumra_test::TempLibrary lib;
    RecordingOwner owner;
};

} // namespace

TEST_F(EditorViewTest, TheColumnIsCentredAndMovesRightOfAHiddenLibrary)
{
    const double w = column();
    {
        auto v = make(true, 1200, 700);
        const double m = std::round((1200 - 22 - w) / 2);
        EXPECT_EQ(v->scroll_view()->geometry(), QRect(int(m), 0, int(1200 - m), 700));
        EXPECT_EQ(v->editor()->should_width(), w);
        EXPECT_EQ(v->get_editor_width(), w + 30);
    }
    {
        owner.library_visible = false;
        const int W = int(w) + 40; // margin 9: too close to the pane button
        auto v = make(true, W, 700);
        EXPECT_EQ(v->scroll_view()->x(), 50);
        EXPECT_EQ(v->editor()->should_width(), w - (50 - 9));
        owner.library_visible = true;
    }
    {
        const int W = int(w) - 100; // a separate window narrower than the column
        auto v = make(false, W, 600);
        EXPECT_EQ(v->editor()->should_width(), W - 30);
        EXPECT_EQ(v->scroll_view()->x(), 15);
    }
}

TEST_F(EditorViewTest, WhatThePaneShowsFollowsTheSelection)
{
    auto v = make(true);
    wm_NaviMgr *navi = wm_NaviMgr::shared_mgr();
    auto a = sheet("first sheet"), b = sheet("second");

    v->set_sheets({a});
    EXPECT_TRUE(v->editor_visible());
    EXPECT_EQ(v->editor()->sheet(), a);
    EXPECT_TRUE(v->tip()->isHidden());
    EXPECT_EQ(navi->get_cur_sheet(), a->guid());
    EXPECT_TRUE(navi->sheet_list_ready());
    ASSERT_FALSE(owner.reports.isEmpty());
    EXPECT_EQ(owner.reports.last().sheet_id, a->guid());
    EXPECT_EQ(owner.reports.last().hint, "");

    v->set_sheets({a, b});
    EXPECT_FALSE(v->editor_visible());
    EXPECT_EQ(v->editor()->sheet(), nullptr);
    EXPECT_EQ(v->tip()->text(), wm_localized("multiple_sheets_sel"));
    EXPECT_TRUE(v->new_sheet_button()->isHidden());
    EXPECT_EQ(owner.reports.last().hint, wm_localized("multiple_sheets_sel"));
    EXPECT_EQ(navi->get_cur_sheet(), "");

    v->set_sheets({});
    EXPECT_EQ(v->tip()->text(), wm_localized("no_sheet_sel"));
    EXPECT_FALSE(v->new_sheet_button()->isHidden());
    EXPECT_TRUE(v->lock_image_view()->isHidden());
    EXPECT_FALSE(owner.reports.last().locked);
    // The statistics window closes 0.2 s after an empty selection, unless a
    // selection comes first.
    EXPECT_TRUE(v->close_statistics_pending());
    v->nc_selected_sheets_refreshed({{"sheets", QVariant::fromValue(wm_SheetList{a})}});
    EXPECT_FALSE(v->close_statistics_pending());
    EXPECT_TRUE(v->editor_visible());
}

TEST_F(EditorViewTest, ASeparateWindowIgnoresTheLibrarysSelection)
{
    auto v = make(false);
    auto a = sheet("mine");
    v->set_sheets({a});
    v->nc_selected_sheets_refreshed({{"sheets", QVariant::fromValue(wm_SheetList{})}});
    EXPECT_EQ(v->editor()->sheet(), a);
}

TEST_F(EditorViewTest, CommandsReachTheEditorOnlyWhileASheetIsBound)
{
    auto v = make(true);
    v->set_sheets({});
    v->strong();
    v->heading1();
    EXPECT_EQ(v->get_node_text_for_para_id("x", {0, 0}), "");
    EXPECT_FALSE(v->ai_gen_article("x", 0));
    EXPECT_EQ(v->editor()->storage()->length(), 0);

    auto a = sheet("text");
    v->set_sheets({a});
    v->editor()->set_selected_range({0, 4});
    v->strong();
    EXPECT_EQ(v->editor()->storage()->full_string(), "**text**");
    v->undo();
    EXPECT_EQ(v->editor()->storage()->full_string(), "text");
}

TEST_F(EditorViewTest, SpaceNoticesShowAtMostOnceIn3Seconds)
{
    auto v = make(true);
    v->nc_space_full();
    const QString full = wm_localized("space_full");
    EXPECT_EQ(v->notification_bar()->msg_label()->string(), full);
    v->nc_space_almost_full();
    v->nc_space_full();
    EXPECT_EQ(v->notification_bar()->msg_label()->string(), wm_localized("space_80percent"));
    EXPECT_EQ(v->notification_bar()->level(), wm_NotificationBar::Warn);
}

TEST_F(EditorViewTest, TheSheetTooBigTitleIsCutAtTenCharacters)
{
    const QString msg = wm_localized("sheet_toobig");
    EXPECT_EQ(wm_EditorView::sheet_too_big_message("0123456789abcdef"), "[0123456789...]\n\n" + msg);
    EXPECT_EQ(wm_EditorView::sheet_too_big_message("0123456789"), "[0123456789]\n\n" + msg);
    // Ten characters as the user sees them, never half of one.
    const QString smile = QStringLiteral("\U0001F600");
    EXPECT_EQ(wm_EditorView::sheet_too_big_message(smile.repeated(12)), "[" + smile.repeated(10) + "...]\n\n" + msg);
}

TEST_F(EditorViewTest, TheTitleBarComesOnlyWhereAndWhenAllowed)
{
    auto v = make(true);
    // The host stands at x 0: the band leaves 140 on the left, 40 on the right.
    v->mouse_moved(QPointF(100, 10));
    EXPECT_LE(v->title_bar()->y(), -40);
    v->mouse_moved(QPointF(999 - 20, 10));
    EXPECT_LE(v->title_bar()->y(), -40);
    v->find();
    v->set_sheets({sheet("x")});
    v->find();
    v->mouse_moved(QPointF(300, 10));
    EXPECT_LE(v->title_bar()->y(), -40) << "not while the find bar is open";
    v->close_find_bar();
    v->mouse_moved(QPointF(300, 10));
    EXPECT_EQ(v->title_bar()->y(), 0);
}

TEST_F(EditorViewTest, RelaysPassTheEditorsRequestsUp)
{
    auto v = make(true);
    v->editor_show_hide_library(true);
    v->editor_insert_image();
    v->editor_got_focus();
    auto a = sheet("x");
    v->set_sheets({a});
    v->editor()->apply_markup_from_insight("ai_polish");
    EXPECT_EQ(owner.calls, (QStringList{"show_library", "insert_image", "got_focus", "ai_do:ai_polish"}));
}

TEST_F(EditorViewTest, RestoringAVersionOfAnotherSheetDoesNothing)
{
    auto v = make(true);
    auto a = sheet("shown");
    v->set_sheets({a});
    v->restore_history(wm_SheetHistory::init_with_guid("h1", "other-guid", "old", 1, QDateTime::currentDateTime(), true));
    v->restore_history(wm_SheetHistory::init_with_guid("h2", a->guid(), "", 1, QDateTime::currentDateTime(), true));
    EXPECT_EQ(v->editor()->storage()->full_string(), "shown");
}

// Returning to the window takes a text another writer stored later, keeps
// the shown one otherwise, and looks again only when the store changed.
TEST_F(EditorViewTest, ReturningToTheWindowTakesOnlyANewerStoredText)
{
    auto v = make(true);
    auto a = sheet("mine");
    v->set_sheets({a});
    v->editor()->storage()->finish_rendering();
    const QDateTime shown_time = a->update_time();
    ASSERT_TRUE(shown_time.isValid());
    struct Step
    {
        const char *name;
        std::optional<QString> stored; // written by another writer first
        qint64 seconds = 0;            // its time against the shown one
        QString expected;
    };
    const Step steps[] = {
        {"nothing changed", std::nullopt, 0, QStringLiteral("mine")},
        {"an older text elsewhere", QStringLiteral("older"), -60, QStringLiteral("mine")},
        {"a newer text elsewhere", QStringLiteral("theirs"), 60, QStringLiteral("theirs")},
        {"nothing changed since", std::nullopt, 0, QStringLiteral("theirs")},
    };
    for (const Step &st : steps) {
        if (st.stored) {
            wm_DBSheets::shared_db()->update_sheet_content(a->guid(), *st.stored, shown_time.addSecs(st.seconds));
            ASSERT_EQ(*st.stored, wm_DBSheets::shared_db()->get_content_of_sheet(a->guid())) << st.name;
        }
        v->window_active();
        EXPECT_EQ(st.expected, v->editor()->storage()->full_string()) << st.name;
    }
}

// ---------------------------------------------------------------- the find bar

namespace {

// Where position pos is drawn in the editor's viewport.
QRect shown_at(wm_Editor *e, qsizetype pos)
{
    QTextCursor c(e->document());
    c.setPosition(int(pos));
    return e->cursorRect(c);
}

} // namespace

// Escape in the find bar closed it and left the view some 150 paragraphs past
// the match, the caret still on it.
TEST_F(EditorViewTest, ClosingTheFindBarKeepsTheMatchInView)
{
    auto v = make(true, 1100, 700);
    const QString text = lumra_test::long_sheet_around(QStringLiteral("the needle lies here"), 2500, 400);
    wm_FindBar *bar = find_in(v.get(), sheet(text));
    wm_Editor *e = v->editor();
    ASSERT_TRUE(v->scroll_view()->is_find_bar_visible());
    QTest::keyClicks(bar->find_field(), "needle");
    const qsizetype match = text.indexOf("needle");
    ASSERT_EQ(e->selected_range(), wm_Range(match, 6));
    lumra_test::drain_events();
    lumra_test::wait_until([&] { return !v->scroll_view()->end_pending(); }, 2000);
    const QRect before = shown_at(e, match);
    ASSERT_TRUE(e->viewport()->rect().contains(before))
        << "the match is shown: " << before.y() << " in " << e->viewport()->height() << " scroll "
        << e->verticalScrollBar()->value() << " of " << e->verticalScrollBar()->maximum();

    QTest::keyClick(bar->find_field(), Qt::Key_Escape);
    EXPECT_FALSE(v->scroll_view()->is_find_bar_visible());
    // Everything the closing set off: the margins follow the new height
    // later, scroll reports come once a scroll rests.
    ASSERT_TRUE(lumra_test::wait_until(
        [&] { return !e->margins_pending() && !v->scroll_view()->end_pending(); }, 3000));
    lumra_test::drain_events();

    EXPECT_EQ(e->selected_range(), wm_Range(match, 6));
    const QRect after = shown_at(e, match);
    EXPECT_TRUE(e->viewport()->rect().contains(after))
        << "match drawn at y " << after.y() << " in a viewport " << e->viewport()->height() << " high";
    // The text moves up by the bar's height at most: the view stays put.
    EXPECT_LE(std::abs(after.y() - before.y()), wm_FindBar::kRowHeight + 2) << before.y() << " -> " << after.y();
}

namespace {

// The cells of the first table as the editor shows them, row by row.
QList<QStringList> shown_cells(wm_Editor *e)
{
    QMap<QPair<int, int>, QStringList> lines;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        if (!f.hasProperty(wm_block_property::table_id))
            continue;
        lines[{wm_CellPlace::of(b).row, wm_CellPlace::of(b).col}].append(
            b.text().remove(QChar(0x200B)));
    }
    QList<QStringList> rows;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        while (rows.size() <= it.key().first)
            rows.append(QStringList());
        rows[it.key().first].append(it.value().join(QLatin1Char('\n')));
    }
    return rows;
}

// The cells of the table flag in a sheet's Markdown.
QList<QStringList> stored_cells(const QString &markdown)
{
    const qsizetype at = markdown.indexOf("![tbl:");
    const wm_Table t(markdown.mid(at + 6, markdown.indexOf(']', at) - at - 6));
    QList<QStringList> rows;
    for (qint64 r = 0; r < t.row_count(); ++r) {
        rows.append(QStringList());
        for (qint64 c = 0; c < t.col_count(); ++c)
            rows.last().append(t.get_cell(r, c));
    }
    return rows;
}

QString table_flag_of(const QList<QStringList> &cells)
{
    wm_Table t;
    t.set_size(cells.size(), cells.front().size());
    for (qsizetype r = 0; r < cells.size(); ++r)
        for (qsizetype c = 0; c < cells[r].size(); ++c)
            t.set_cell(r, c, cells[r][c]);
    return QStringLiteral("![tbl:%1]").arg(t.get_table_text());
}

} // namespace

// Replace All of "i" with nothing, reaching a table cell, then Undo: the
// editor showed the "i" again while the saved table kept the cell empty. A
// cell the replacement emptied showed no line where a reopened sheet shows
// the empty cell's.
TEST_F(EditorViewTest, ReplaceAllInTableCellsKeepsShownAndStoredAlikeThroughUndoAndRedo)
{
    auto v = make(true);
    const QList<QStringList> cells{{"hi", "x"}, {"mix\nit", "iii"}};
    auto s = sheet("pick it\n" + table_flag_of(cells) + "\nfin is");
    wm_FindBar *bar = find_in(v.get(), s);
    wm_Editor *e = v->editor();
    ASSERT_EQ(shown_cells(e), cells);

    // Shown, stored in the text storage and saved to the library: all alike.
    auto expect_alike = [&](const QList<QStringList> &want, const char *step) {
        lumra_test::drain_events();
        EXPECT_EQ(shown_cells(e), want) << step;
        EXPECT_EQ(stored_cells(e->storage()->full_string()), want) << step;
        EXPECT_TRUE(lumra_test::wait_until(
            [&] { return wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content == e->storage()->full_string(); }))
            << step;
        EXPECT_EQ(stored_cells(wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content), want) << step;
        // An emptied cell is shown as a reopened sheet shows it.
        wm_TextStorage reopened;
        reopened.set_full_string(e->storage()->full_string());
        reopened.finish_rendering();
        EXPECT_EQ(reopened.string().toStdString(), e->storage()->string().toStdString()) << step;
    };

    bar->set_replace_shown(true);
    QTest::keyClicks(bar->find_field(), "i");
    bar->replace_field()->clear();
    QTest::mouseClick(bar->replace_all_button(), Qt::LeftButton);
    const QList<QStringList> replaced{{"h", "x"}, {"mx\nt", ""}};
    expect_alike(replaced, "replaced");
    EXPECT_EQ(e->storage()->full_string().section('\n', 0, 0), "pck t");
    const QString replaced_text = e->storage()->full_string();

    v->undo();
    expect_alike(cells, "undone");
    EXPECT_TRUE(e->storage()->full_string().endsWith("\nfin is"));
    EXPECT_FALSE(e->is_in_table(e->selected_range().location)) << "the caret is left in a cell";
    v->redo();
    expect_alike(replaced, "redone");
    // The stored table itself, not only its cells as read back: the emptied
    // cell once kept the invisible character it is shown with.
    EXPECT_EQ(replaced_text.toStdString(), e->storage()->full_string().toStdString());
    v->undo();
    expect_alike(cells, "undone again");
}

// Replace (one match at a time, Return in the replace field) was refused
// every time: the editor compared the match with a search string of its own
// that the find bar never set.
TEST_F(EditorViewTest, ReplaceOneMatchAtATimeInTextAndInATableCell)
{
    auto v = make(true);
    auto s = sheet("one cat\n" + table_flag_of({{"dog", "Cat"}}) + "\nend");
    wm_FindBar *bar = find_in(v.get(), s);
    wm_Editor *e = v->editor();
    bar->set_replace_shown(true);
    QTest::keyClicks(bar->find_field(), "cat");
    QTest::keyClicks(bar->replace_field(), "lion");
    QTest::keyClick(bar->replace_field(), Qt::Key_Return);
    lumra_test::drain_events();
    EXPECT_TRUE(e->storage()->full_string().startsWith("one lion\n"));
    QTest::keyClick(bar->replace_field(), Qt::Key_Return);
    lumra_test::drain_events();
    const QList<QStringList> replaced{{"dog", "lion"}};
    EXPECT_EQ(shown_cells(e), replaced);
    EXPECT_EQ(stored_cells(e->storage()->full_string()), replaced);
    EXPECT_TRUE(lumra_test::wait_until(
        [&] { return stored_cells(wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content) == replaced; }));

    v->undo();
    lumra_test::drain_events();
    const QList<QStringList> back{{"dog", "Cat"}};
    EXPECT_EQ(shown_cells(e), back);
    EXPECT_EQ(stored_cells(e->storage()->full_string()), back);
    EXPECT_TRUE(e->storage()->full_string().startsWith("one lion\n")) << "one step per replacement";
}

// A single Replace of a table's very first character, then Undo: the cell
// showed the character again but the stored table kept the replacement (the
// character came back just before the table, outside it). Also with the
// table at the very start of the sheet, and replaced with nothing.
TEST_F(EditorViewTest, UndoOfAReplaceAtATablesFirstCharacterGivesItBackToTheTable)
{
    struct Case
    {
        const char *before, *cell, *replacement, *replaced;
    };
    for (const Case &c : {Case{"a!\n", "**x**", "X", "X*x**"}, Case{"", "*x", "X", "Xx"}, Case{"a!\n", "*x*", "", "x*"}}) {
        SCOPED_TRACE(QStringLiteral("\"%1\" before the cell \"%2\", \"*\" replaced with \"%3\"")
                         .arg(c.before, c.cell, c.replacement)
                         .toStdString());
        const QList<QStringList> cells{{c.cell}};
        const QString text = c.before + table_flag_of(cells) + "\n~~";
        // The sheet outlives the view that shows it.
        auto s = sheet(text);
        auto v = make(true);
        wm_Editor *e = v->editor();
        wm_FindBar *bar = find_in(v.get(), s);
        ASSERT_EQ(shown_cells(e), cells);
        type_replacement(bar, "*", c.replacement);
        QTest::keyClick(bar->replace_field(), Qt::Key_Return);
        lumra_test::drain_events();
        const QList<QStringList> replaced{{c.replaced}};
        EXPECT_EQ(shown_cells(e), replaced);
        EXPECT_EQ(stored_cells(e->storage()->full_string()), replaced);

        v->undo();
        lumra_test::drain_events();
        EXPECT_EQ(shown_cells(e), cells);
        EXPECT_EQ(e->storage()->full_string().toStdString(), text.toStdString());
        v->save();
        EXPECT_EQ(wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content.toStdString(), text.toStdString());
        v->redo();
        lumra_test::drain_events();
        EXPECT_EQ(stored_cells(e->storage()->full_string()), replaced);
    }
}

// A table another program wrote packs its cells otherwise than this one
// does. A Replace in one of its cells and Undo gave back the same cells
// packed anew: the sheet's flag was not the one it was opened with. Undo
// gives back the very text, once and again after a Redo, for one Replace
// and for Replace All.
TEST_F(EditorViewTest, UndoOfAReplaceInACellGivesTheTableBackAsItWasWritten)
{
    const QList<QStringList> cells{{"cat", "dog"}, {"a cat", ""}};
    const QString own = table_flag_of(cells);
    const QString json = wm_Table::get_json_text(own.mid(6, own.size() - 7));
    const QString theirs =
        QStringLiteral("![tbl:%1]").arg(wm_Table::get_table_text(json + QStringLiteral("\n")));
    ASSERT_NE(own, theirs);
    const QString text = "pets\n" + theirs + "\nend";
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "Replace All" : "Replace");
        auto s = sheet(text);
        auto v = make(true);
        wm_Editor *e = v->editor();
        wm_FindBar *bar = find_in(v.get(), s);
        ASSERT_EQ(shown_cells(e), cells);
        type_replacement(bar, "cat", "owl");
        if (all)
            QTest::mouseClick(bar->replace_all_button(), Qt::LeftButton);
        else
            QTest::keyClick(bar->replace_field(), Qt::Key_Return);
        lumra_test::drain_events();
        const QList<QStringList> replaced = all ? QList<QStringList>{{"owl", "dog"}, {"a owl", ""}}
                                                : QList<QStringList>{{"owl", "dog"}, {"a cat", ""}};
        ASSERT_EQ(stored_cells(e->storage()->full_string()), replaced);

        for (int round = 0; round < 2; ++round) {
            v->undo();
            lumra_test::drain_events();
            EXPECT_EQ(shown_cells(e), cells) << round;
            EXPECT_EQ(e->storage()->full_string().toStdString(), text.toStdString()) << round;
            v->save();
            EXPECT_EQ(wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content.toStdString(),
                      text.toStdString());
            v->redo();
            lumra_test::drain_events();
            EXPECT_EQ(stored_cells(e->storage()->full_string()), replaced) << round;
            EXPECT_EQ(shown_cells(e), replaced) << round;
        }
    }
}

// Return with part of a table selected is refused, but what it prepared for
// its new line stayed behind: the next Replace in a cell gave the table a new
// id, its Undo gave one row the old id back, and the table editor's answer
// replaced only the rest: the editor showed the new table, the sheet kept the
// old one.
TEST_F(EditorViewTest, ATableEditedAfterAReturnInItAndAnUndoneReplaceIsStored)
{
    auto v = make(true);
    const QList<QStringList> cells{{"a b", "i"}, {"a b", "a b"}};
    auto s = sheet(table_flag_of(cells) + "\n");
    wm_FindBar *bar = find_in(v.get(), s);
    wm_Editor *e = v->editor();
    ASSERT_EQ(shown_cells(e), cells);
    e->setFocus();
    QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(e, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf16(u"\uFF08"));
    QApplication::sendEvent(e, &commit);
    QTest::keyClick(e, Qt::Key_Return);
    ASSERT_EQ(shown_cells(e), cells) << "typing in a table's cells goes through the table editor";

    bar->set_replace_shown(true);
    bar->find_field()->clear();
    QTest::keyClicks(bar->find_field(), "a");
    QTest::keyClicks(bar->replace_field(), "**");
    QTest::keyClick(bar->replace_field(), Qt::Key_Return);
    lumra_test::drain_events();
    ASSERT_EQ(shown_cells(e), (QList<QStringList>{{"** b", "i"}, {"a b", "a b"}}));
    e->setFocus();
    QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
    lumra_test::drain_events();
    ASSERT_EQ(shown_cells(e), cells);

    // The table editor answers with the table it was opened on, by its id.
    const QString id = wm_TextStorage::para_id(e->document()->begin());
    const QList<QStringList> edited{{"c", "tab le"}, {"h", ""}};
    const QString flag = table_flag_of(edited);
    v->update_table(id, e->storage()->table_range(id), flag.mid(6, flag.size() - 7));
    lumra_test::drain_events();
    EXPECT_EQ(shown_cells(e), edited);
    EXPECT_EQ(stored_cells(e->storage()->full_string()), edited);
    v->save();
    EXPECT_EQ(stored_cells(wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content), edited);
}

// The marks of headings and list items stay in the text, hidden: the bar
// found and selected them, and Replace All rewrote them unseen ("# Title"
// lost its heading when "#" was replaced).
TEST_F(EditorViewTest, FindAndReplaceLeaveHiddenSyntaxAlone)
{
    auto v = make(true);
    wm_FindBar *bar = find_in(v.get(), sheet("# Title #1\n- item - two"));
    wm_Editor *e = v->editor();
    QTest::keyClicks(bar->find_field(), "#");
    EXPECT_EQ(e->selected_range(), wm_Range(8, 1)) << "the \"#\" of \"#1\", not the heading's";
    EXPECT_TRUE(bar->find_next());
    EXPECT_EQ(e->selected_range(), wm_Range(8, 1)) << "the only one shown, found again";
    EXPECT_TRUE(bar->find_previous());
    EXPECT_EQ(e->selected_range(), wm_Range(8, 1));
    EXPECT_EQ(bar->highlights().size(), 1);

    bar->set_replace_shown(true);
    bar->replace_field()->setText("No.");
    EXPECT_EQ(bar->replace_all(), 1);
    bar->find_field()->setText("- ");
    bar->replace_field()->setText("/");
    EXPECT_EQ(bar->replace_all(), 1);
    lumra_test::drain_events();
    EXPECT_EQ(e->storage()->full_string(), "# Title No.1\n- item /two");

    bar->find_field()->setText("Title");
    e->set_selected_range({0, 0});
    EXPECT_TRUE(bar->find_next()) << "text of a heading is found as ever";
    EXPECT_EQ(e->selected_range(), wm_Range(2, 5));
}

// Replace All writes a paragraph's matches as one edit, one step to undo:
// what it leaves (text, caret, the step's name, the stored sheet) and what
// its Undo and Redo leave are what replacing match by match left.
TEST_F(EditorViewTest, ReplaceAllLeavesWhatReplacingMatchByMatchLeft)
{
    struct Case
    {
        const char *what;
        QString text, find, with;
        bool caret_at_start = false; // else the first match, found, selected
    };
    const QString table = table_flag_of({{"in it", "i"}, {"mix\nit", "iii"}});
    const QString picture = QStringLiteral("![img:0123456789abcdef0123456789abcdef.png?pic.png?40x20]");
    const QString link = QStringLiteral("![lnk:%1?%2?]").arg(QString::fromLatin1(QByteArray("a link it").toBase64()),
                                                          QString::fromLatin1(QByteArray("https://i.example").toBase64()));
    const QString note = wm_MarkdownUtils::footnote_flag_with_text(QStringLiteral("a note in it"));
    const QList<Case> cases{
        {"several paragraphs", "pick it in\nlist is this\n\nno match\nfin i", "i", "XY"},
        {"table cells", "this is\n" + table + "\nfin is it", "i", "o"},
        {"hidden marks", "# Title in it\n- item is it\n**bold** it *is* in", "i", "U"},
        {"replacement holding the match", "sit in it is\nit is", "it", "bitten"},
        {"empty replacement", "mini misfit in it\n" + table + "\niii", "i", ""},
        {"ignoring case", "In it IN iN\nin", "in", "on"},
        {"caret at a match", "In it IN iN\nin", "in", "on", true},
        // Inline objects between the matches of a paragraph stay what they
        // are: a picture, a link and a footnote between and beside them.
        {"pictures, links and footnotes between the matches",
         "pin " + picture + " in" + picture + "is " + link + " it " + note + "i\nfin " + link + "i", "i", "UV"},
        {"objects and styles at the edges of a stretch",
         picture + "i **bold i** `i` i" + note + "\n*i* ~~is~~ " + link, "i", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct Seen
        {
            QString text, saved, name;
            wm_Range selection;
        };
        auto run = [&](bool one_by_one) {
            auto s = sheet(c.text);
            auto v = make(true);
            wm_Editor *e = v->editor();
            wm_FindBar *bar = find_in(v.get(), s);
            if (one_by_one)
                bar->set_hooks({[e](const QList<wm_Range> &r, const QStringList &t) {
                                    return e->should_replace_characters_in_ranges(r, t);
                                },
                                [e](wm_Range r, const QString &t) { e->replace_characters_in_range(r, t); },
                                [e](wm_Range r) { return e->is_range_shown(r); }});
            type_replacement(bar, c.find, c.with);
            if (c.caret_at_start)
                e->set_selected_range({0, 0});
            QList<Seen> seen;
            auto note = [&] {
                lumra_test::drain_events();
                v->save();
                seen.append({e->storage()->full_string(),
                             wm_DBSheets::shared_db()->get_single_sheet(s->guid())->content,
                             e->undo_manager()->undo_action_name(), e->selected_range()});
            };
            EXPECT_GT(bar->replace_all(), 1);
            note();
            v->undo();
            note();
            v->redo();
            note();
            v->undo();
            note();
            return seen;
        };
        const QList<Seen> want = run(true), got = run(false);
        ASSERT_EQ(want.size(), got.size());
        for (qsizetype i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text.toStdString(), want[i].text.toStdString());
            EXPECT_EQ(got[i].saved.toStdString(), want[i].saved.toStdString());
            EXPECT_EQ(got[i].name, want[i].name);
            EXPECT_EQ(got[i].selection, want[i].selection);
        }
        EXPECT_EQ(want[1].text.toStdString(), c.text.toStdString()) << "Undo gives the text back";
    }
}

// Thousands of matches in one long paragraph: each was an edit of its own,
// rendering the paragraph again, and a step its Undo and Redo replayed one
// by one (minutes of a frozen window). The document changes as often as
// there are paragraphs, not matches.
TEST_F(EditorViewTest, ReplaceAllAndItsUndoChangeAParagraphOnceNotPerMatch)
{
    constexpr int kMatches = 400;
    QString line;
    for (int i = 0; i < kMatches; ++i)
        line += QStringLiteral("quiet river ");
    auto s = sheet("top\n" + line + "\nend");
    auto v = make(true);
    wm_Editor *e = v->editor();
    wm_FindBar *bar = find_in(v.get(), s);
    type_replacement(bar, "i", "X");
    int changes = 0;
    QObject::connect(e->document(), &QTextDocument::contentsChange, [&] { ++changes; });
    auto changes_of = [&](const std::function<void()> &step) {
        changes = 0;
        step();
        lumra_test::drain_events();
        return changes;
    };
    EXPECT_LE(changes_of([&] { EXPECT_EQ(bar->replace_all(), 2 * kMatches); }), 4);
    const QString replaced = e->storage()->full_string();
    EXPECT_FALSE(replaced.contains('i'));
    EXPECT_LE(changes_of([&] { v->undo(); }), 4);
    EXPECT_EQ(e->storage()->full_string().toStdString(), ("top\n" + line + "\nend").toStdString());
    EXPECT_LE(changes_of([&] { v->redo(); }), 4);
    EXPECT_EQ(e->storage()->full_string(), replaced);
}

// A long paragraph with every other word bold: Replace All asked of each
// match whether it was shown, and each character's attributes were read by
// walking the paragraph's fragments from its start (15 s of a frozen window
// at 65,000 characters). Replace All, its Undo and its Redo walk the
// paragraph a few times, not once per match.
TEST_F(EditorViewTest, ReplaceAllInAFormattedParagraphReadsItsAttributesPerParagraphNotPerMatch)
{
    constexpr int kWords = 600; // 900 matches of "i"
    QString line;
    for (int i = 0; i < kWords; ++i)
        line += QLatin1String(i % 2 ? "**quiet** " : "inside ");
    line.chop(1);
    auto s = sheet("top **i**\n" + line + "\nend");
    auto v = make(true);
    wm_Editor *e = v->editor();
    wm_FindBar *bar = find_in(v.get(), s);
    type_replacement(bar, "i", "X");
    lumra_test::drain_events();
    const QTextBlock block = e->document()->findBlock(20);
    qint64 fragments = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        ++fragments;
    ASSERT_GT(fragments, kWords);
    const auto reads_of = [&](const std::function<void()> &step) {
        const qint64 before = wm_attribute_fragments_read();
        step();
        lumra_test::drain_events();
        return wm_attribute_fragments_read() - before;
    };
    EXPECT_LE(reads_of([&] { EXPECT_EQ(bar->replace_all(), 1 + 900); }), 8 * fragments);
    const QString replaced = e->storage()->full_string();
    EXPECT_EQ(replaced.count(QLatin1Char('i')), 0);
    EXPECT_LE(reads_of([&] { v->undo(); }), 8 * fragments);
    EXPECT_EQ(e->storage()->full_string().toStdString(), ("top **i**\n" + line + "\nend").toStdString());
    EXPECT_LE(reads_of([&] { v->redo(); }), 8 * fragments);
    EXPECT_EQ(e->storage()->full_string(), replaced);
}
