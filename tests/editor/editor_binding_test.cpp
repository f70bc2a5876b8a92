// Binding sheets: caret and scroll restored within their limits, the same
// storage kept, the outgoing sheet written at once.
#include "editor_fixture.h"
#include "store/wm_db_sheets.h"

#include "format/wm_layout_manager.h"
#include "ui/themes/wm_colors.h"

#include <QScrollBar>

namespace {

// Hands sheets to an editor and checks what the editor, the sheet and the library hold afterwards.
// make() stores a sheet and loads it back as an object with a caret and scroll of its own, which
// set_sheet() then shows; tests that need typed text start from the fixture's bind(), where a | in
// the text marks the caret. Options and notifications go through shared objects, so the test that
// turns typewriter mode on also turns it off again.
QString long_text()
{
    QStringList lines;
    // Each line has 31 characters, so the text has 600 * 31 + 599 = 19199. Positions 6000 and 6001
    // both lie well inside it, so the limit decides whether a caret is restored, not the end of
    // the text.
    for (int i = 0; i < 600; ++i)
        lines << QStringLiteral("line number %1 of a long sheet").arg(i, 3, 10, QLatin1Char('0'));
    return lines.join('\n');
}

class Binding : public EditorFixture
{
protected:
    wm_SheetPtr make(const QString &content, qint64 pos = 0, double scroll = 0)
    {
        const QString guid =
            wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", content, false);
        auto s = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        // Set on the loaded object after the insert: set_sheet() finds these values on the object
        // it is given.
        s->set_pos(pos);
        s->set_scroll_pos(scroll);
        return s;
    }
    int scroll() const { return editor->verticalScrollBar()->value(); }
};

TEST_F(Binding, RestoresCaretAndScrollUpTo6000)
{
    struct Case
    {
        qint64 pos;
        double scroll;
        bool restored;
    };
    // The limit of 6000 is inclusive, and the two values stand or fall together: a caret at 6001
    // also drops the scroll of 100, and a scroll of 6000.5 also drops the caret at 100.
    for (const Case c : {Case{6000, 6000.0, true}, Case{6001, 100.0, false}, Case{100, 6000.5, false}}) {
        auto s = make(long_text(), c.pos, c.scroll);
        editor->set_sheet(s);
        if (c.restored) {
            EXPECT_EQ(editor->selected_range(), wm_Range(c.pos, 0)) << c.pos;
            EXPECT_EQ(scroll(), int(c.scroll)) << c.scroll;
        } else {
            EXPECT_EQ(editor->selected_range(), wm_Range(0, 0)) << c.pos << " " << c.scroll;
            EXPECT_EQ(scroll(), 0) << c.pos << " " << c.scroll;
        }
    }
}

TEST_F(Binding, AScrollPastTheEndIsClampedAndWrittenBack)
{
    // 5000 is under the 6000 limit, so this scroll is not dropped but cut to what the scroll bar
    // allows, and the sheet object itself takes the cut value.
    auto s = make("a short sheet\nof two lines", 0, 5000);
    editor->set_sheet(s);
    const double limit = std::max(0, editor->verticalScrollBar()->maximum());
    EXPECT_EQ(s->scroll_pos(), limit);
    EXPECT_EQ(scroll(), int(limit));
}

TEST_F(Binding, TypewriterModeOpensAtTheInsetLessAHundred)
{
    wm_Options::shared_options()->set_typewriter_mode(true);
    auto s = make(long_text(), 0, 0);
    editor->set_sheet(s);
    const double inset = editor->text_container_inset().height();
    // 0.8 * 800 + 100 is 740, below the cap of 800, so the view opens scrolled to 640.
    EXPECT_EQ(inset, std::min(800.0, 0.8 * 800 + 100));
    EXPECT_EQ(scroll(), int(inset - 100));
    // The checks above are EXPECTs, which go on after a failure, so this reset is still reached; a
    // failed ASSERT would return before it.
    wm_Options::shared_options()->set_typewriter_mode(false);
}

TEST_F(Binding, TheSameStorageKeepsFoldsUndoAndCaret)
{
    bind("- a\n\t- b\n- c|");
    const qsizetype a = 0;
    editor->fold_para(editor->get_current_para_id(a), editor->storage()->paragraph_range(a));
    type("x");
    const wm_Range caret = editor->selected_range();
    // The sheet still has the storage the editor is showing, so binding it again must not count as
    // a change of text.
    editor->set_sheet(sheet);
    EXPECT_FALSE(editor->folded_bullets().isEmpty());
    EXPECT_TRUE(editor->undo_manager()->can_undo());
    EXPECT_EQ(editor->selected_range(), caret);
    // Another sheet drops all of it.
    editor->set_sheet(make("other"));
    EXPECT_TRUE(editor->folded_bullets().isEmpty());
    EXPECT_FALSE(editor->undo_manager()->can_undo());
}

TEST_F(Binding, TheOutgoingSheetIsWrittenAtOnceAndLetsGoOfItsStorage)
{
    bind("first|");
    type(" edit");
    // The fixture's sheet goes on pointing to the outgoing object after the switch, so its storage
    // can be checked too.
    const QString guid = sheet->guid();
    editor->set_sheet(make("second"));
    // Read from the library with no wait in between: the edit has to be stored by the time
    // set_sheet() returns.
    EXPECT_EQ(wm_DBSheets::shared_db()->get_content_of_sheet(guid), "first edit");
    EXPECT_EQ(sheet->text_storage(), nullptr);
    EXPECT_EQ(markdown(), "second");
    EXPECT_TRUE(editor->is_editable());
}

TEST_F(Binding, NoSheetGivesAnEmptyDisabledEditor)
{
    bind("text");
    editor->set_sheet(nullptr);
    EXPECT_FALSE(editor->is_editable());
    EXPECT_EQ(markdown(), "");
    EXPECT_EQ(editor->viewport()->palette().color(QPalette::Base),
              wm_Colors::shared_color()->editor_disabled_background());
}

TEST_F(Binding, ContentUpdatedElsewhereRendersAgainInPlace)
{
    bind("one\ntwo|");
    sheet->set_content("one\ntwo\nthree");
    editor->set_sheet_with_content_updated(sheet);
    EXPECT_EQ(markdown(), "one\ntwo\nthree");
    // 7 is the end of "one\ntwo" (3 + 1 + 3), where the caret stood before the third line came in.
    EXPECT_EQ(editor->selected_range(), wm_Range(7, 0));
    EXPECT_FALSE(editor->undo_manager()->can_undo());
}

} // namespace

namespace {

TEST_F(Binding, WhileTheLibrarySlidesTheViewStaysStill)
{
    editor->set_sheet(make(long_text()));
    editor->begin_slide();
    editor->set_selected_range({editor->storage()->length(), 0});
    editor->ensureCursorVisible();
    editor->scroll_range_to_visible(editor->selected_range());
    // The caret is at the end of 600 lines, and still neither call has moved the view.
    EXPECT_EQ(scroll(), 0);
    editor->end_slide();
    // The same call as during the slide now scrolls, which shows that the 0 above came from the
    // slide and not from a caret already in view.
    editor->scroll_range_to_visible(editor->selected_range());
    EXPECT_GT(scroll(), 0);
}

} // namespace

#include "format/wm_edit_table_view_controller.h"
#include "format/wm_table.h"
#include "library/wm_sheets.h"
#include "platform/wm_notification_center.h"

#include <QTextBlock>

namespace {

TEST_F(Binding, TheTextColumnFollowsShouldWidthNotTheWidgetsWidth)
{
    bind("a paragraph");
    const QRectF before = editor->document()->documentLayout()->blockBoundingRect(editor->document()->begin());
    editor->resize(1400, 800);
    lumra_test::drain_events();
    const QRectF after = editor->document()->documentLayout()->blockBoundingRect(editor->document()->begin());
    EXPECT_EQ(after.width(), before.width());
    // The column stays 740 wide although the widget is now 1400.
    EXPECT_EQ(after.width(), 900 - 160);
}

TEST_F(Binding, AThemeChangeTellsTheTableEditorItsTablesNewId)
{
    wm_Table t;
    t.set_size(1, 1);
    t.set_cell(0, 0, "x");
    bind("p\n![tbl:" + t.get_table_text() + "]\nq");
    // "p" and its line break take positions 0 and 1, so 2 is the first position of the table.
    const QString old_id = editor->get_current_para_id(2);
    ASSERT_TRUE(old_id.endsWith("_table"));
    QObject observer;
    QVariantMap ids;
    int posts = 0;
    wm_NotificationCenter::shared_center()->add_observer(&observer, WM_TABLE_ID_CHANGED,
                                                         [&](const wm_Notification &n) {
                                                             ++posts;
                                                             ids = n.user_info;
                                                         });
    editor->theme_changed();
    EXPECT_EQ(posts, 1);
    // The notification maps each old id to its new one, so a listener holding the old id can look
    // up what replaced it.
    EXPECT_EQ(ids.value(old_id).toString(), editor->get_current_para_id(2));
    // Without a table nothing is posted.
    bind("plain");
    editor->theme_changed();
    EXPECT_EQ(posts, 1);
}

TEST_F(Binding, TheListsNewObjectOfTheSheetIsBound)
{
    bind("text");
    const QString guid = sheet->guid();
    // A second object for the same record. The notification names the guid, and the editor must
    // swap its own pointer for this object while the text stays the same.
    auto fresh = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    wm_NotificationCenter::shared_center()->post(
        WM_SINGLESHEET_OBJECT_CHANGED_NOTIFICATION, nullptr,
        {{QStringLiteral("guid"), guid}, {QStringLiteral("object"), QVariant::fromValue(fresh)}});
    EXPECT_EQ(editor->sheet(), fresh);
    EXPECT_EQ(markdown(), "text");
}

} // namespace

// A sheet keeps its storage after the editor showing it is gone (the main
// view is rebuilt, the sheet stays listed): the next editor must not lay it
// out with the first editor's folds and attachment host, which went with it.
TEST_F(Binding, AStorageOutlivingItsEditorKeepsNothingOfIt)
{
    bind("- a\n\t- b\n- c|");
    editor->fold_para(editor->get_current_para_id(0), editor->storage()->paragraph_range(0));
    // Plain pointers, good after the editor is gone because the sheet, which the fixture still
    // holds, keeps the storage.
    wm_TextStorage *storage = editor->storage();
    wm_LayoutManager *layout = storage->layout_manager();
    // Without this check the null checks below would also pass if the folds had never been
    // connected.
    ASSERT_NE(nullptr, layout->glyph_generator()->folded_paras());
    editor.reset();
    EXPECT_EQ(nullptr, layout->glyph_generator()->folded_paras());
    EXPECT_EQ(nullptr, layout->typesetter()->folded_paras());
    EXPECT_EQ(nullptr, layout->attachment_host());

    // Another editor shows the same storage with folds of its own.
    editor = std::make_unique<wm_Editor>();
    editor->resize(900, 800);
    editor->set_sheet(sheet);
    EXPECT_EQ(storage, editor->storage());
    // The layout points straight at the editor's own fold set, not at a copy. That is why the
    // pointer has to be cleared when an editor goes and set again by the next one.
    EXPECT_EQ(&editor->folded_paras(), layout->glyph_generator()->folded_paras());
    EXPECT_EQ("- a\n\t- b\n- c", editor->storage()->full_string());
}
