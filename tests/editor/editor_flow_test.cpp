// What follows every change and every caret move of a bound editor: the
// pipeline (list levels and numbers, footnotes), automatic closing, the
// selection filter, the counts of a selection, typewriter mode and the
// undo chain of quick deletions.
#include "editor_fixture.h"
#include "store/wm_db_sheets.h"

#include "format/wm_markdown_utils.h"
#include "format/wm_text_attachment.h"
#include "format/wm_text_storage.h"
#include "platform/wm_notification_center.h"

#include <QInputMethodEvent>

namespace {

struct Posts
{
    QObject owner;
    QList<wm_Notification> got;
    explicit Posts(const QString &name)
    {
        wm_NotificationCenter::shared_center()->add_observer(&owner, name,
                                                             [this](const wm_Notification &n) { got.append(n); });
    }
};

} // namespace

// ---------------------------------------------------------------- pipeline

TEST_F(EditorFixture, PipelineFixesListLevelsAndNumbersInsideTheEditsStep)
{
    struct Case
    {
        const char *before, *typed, *after;
    } cases[] = {
        // two tabs under a level-0 item: one level deeper only
        {"- a\n|", "\t\t- b", "- a\n\t- b"},
        // a list item right after a normal paragraph: level 0
        {"p\n|", "\t- x", "p\n- x"},
        // the numbers count up from the first item
        {"1. a|\n2. b\n5. c", "x", "1. ax\n2. b\n3. c"},
        {"3. a|\n4. b", "x", "3. ax\n4. b"},
    };
    for (const Case &c : cases) {
        bind(c.before);
        editor->undo_manager()->remove_all_actions();
        const QString before = markdown();
        editor->user_edit(editor->selected_range(), QString::fromUtf8(c.typed));
        EXPECT_EQ(markdown(), QString::fromUtf8(c.after)) << c.before;
        editor->undo();
        EXPECT_EQ(markdown(), before) << "one Undo takes the fix with the edit: " << c.before;
        EXPECT_EQ(editor->undo_manager()->undo_count(), 0) << c.before;
    }
}

TEST_F(EditorFixture, DeletingAFootnoteRenumbersTheOthers)
{
    const QString fn = wm_MarkdownUtils::footnote_flag_with_text("note");
    // Bound directly: the fixture's marks "[" "]" would cut the flags.
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group(
        "0", false, 0, "", "a" + fn + " b" + fn + " c" + fn, false);
    sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
    editor->set_sheet(sheet);
    editor->storage()->finish_rendering();
    EXPECT_EQ(footnote_numbers(), (QList<qint64>{1, 2, 3}));
    editor->user_edit(wm_Range(1, 1), QString());
    EXPECT_EQ(footnote_numbers(), (QList<qint64>{1, 2}));
}

// A letter typed in a later paragraph beside its footnote keeps the
// footnote's number: the paragraph was rendered again, its footnote
// numbered 1 as if it were the sheet's first.
TEST_F(EditorFixture, TypingBesideALaterFootnoteKeepsItsNumber)
{
    const QString fn = wm_MarkdownUtils::footnote_flag_with_text("note");
    const QString sheets[] = {"# Heading" + fn + "\nBody" + fn + " x", "a" + fn + "\n\nb" + fn + " **c**" + fn + " d"};
    for (const QString &md : sheets) {
        SCOPED_TRACE(md.toStdString());
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        editor->storage()->finish_rendering();
        const QList<qint64> numbers = footnote_numbers();
        ASSERT_EQ(md.count("![fnt:"), numbers.size());
        ASSERT_EQ(numbers.size(), numbers.back());
        editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
        for (const QString &typed : {QStringLiteral("m"), QStringLiteral(" more")}) {
            type(typed);
            EXPECT_EQ(numbers, footnote_numbers()) << "after typing " << typed.toStdString();
        }
    }
}

// Whether a sheet holds a footnote at all is read from its document's
// formats once, and after that only from the formats made since: footnotes
// that come after a look found none (a paste, another sheet shown in the
// same editor) are numbered all the same.
TEST_F(EditorFixture, FootnotesThatComeAfterALookFoundNoneAreNumbered)
{
    const QString fn = wm_MarkdownUtils::footnote_flag_with_text("note");
    const auto open = [&](const QString &md) {
        const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", md, false);
        sheet = wm_Sheet::init_with_record(wm_DBSheets::shared_db()->get_single_sheet(guid));
        editor->set_sheet(sheet);
        editor->storage()->finish_rendering();
        editor->set_selected_range(wm_Range(editor->storage()->length(), 0));
        type("x"); // a look at the formats
    };
    // Pasted at the end, then at the start.
    open("plain text\n\nmore of it");
    editor->__insert_text("\nb" + fn + " c" + fn, false, false, true);
    EXPECT_EQ(footnote_numbers(), (QList<qint64>{1, 2}));
    editor->set_selected_range(wm_Range(0, 0));
    editor->__insert_text("a" + fn + " ", false, false, true);
    EXPECT_EQ(footnote_numbers(), (QList<qint64>{1, 2, 3}));
    // Another sheet in the same editor: its first footnote deleted, the
    // others move up.
    open("no notes here");
    open("a" + fn + " b" + fn + " c" + fn);
    editor->user_edit(wm_Range(1, 1), QString());
    EXPECT_EQ(footnote_numbers(), (QList<qint64>{1, 2}));
}

// ---------------------------------------------------------------- automatic closing

TEST_F(EditorFixture, BracketsCloseThemselvesAsAStepOfTheirOwn)
{
    const bool was = wm_Options::shared_options()->complete_quotes();
    wm_Options::shared_options()->set_complete_quotes(true);
    bind("|");
    QTest::keyClick(editor.get(), Qt::Key_ParenLeft, Qt::ShiftModifier);
    EXPECT_EQ(marked(), "(|)");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_COMPLETE_QUOTES");
    editor->undo();
    EXPECT_EQ(marked(), "(|");

    // A full-width bracket from an input method gets its full-width partner.
    bind("|");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\uFF08"));
    QApplication::sendEvent(editor.get(), &commit);
    EXPECT_EQ(marked(), QStringLiteral("\uFF08|\uFF09"));

    wm_Options::shared_options()->set_complete_quotes(false);
    bind("|");
    QTest::keyClick(editor.get(), Qt::Key_ParenLeft, Qt::ShiftModifier);
    EXPECT_EQ(marked(), "(|");
    wm_Options::shared_options()->set_complete_quotes(was);
}

TEST_F(EditorFixture, AnOpenRunAtALineEndGetsAProvisionalClosingFlag)
{
    bind("x\n|");
    type("**bold");
    EXPECT_EQ(marked(), "x\n**bold|**");
    const qsizetype flag_at = editor->selected_range().location;
    EXPECT_EQ(editor->storage()->attribute(WM_ATTR_ND, flag_at).toString(), "1");
    type("er");
    EXPECT_EQ(marked(), "x\n**bolder|**");
    key(Qt::Key_Right);
    EXPECT_EQ(marked(), "x\n**bolder**|");
    EXPECT_FALSE(editor->storage()->attribute(WM_ATTR_ND, flag_at + 2).isValid()) << "settled";

    // In the middle of a line nothing is offered.
    bind("|tail");
    type("**b");
    EXPECT_EQ(marked(), "**b|tail");
}

// ---------------------------------------------------------------- selection

TEST_F(EditorFixture, TheCaretStepsOverHiddenPrefixes)
{
    bind("p\n- |item");
    // The list item's "- " is hidden: Left from the item's first letter
    // lands at the end of the paragraph before, in one step.
    key(Qt::Key_Left);
    EXPECT_EQ(marked(), "p|\n- item");
    key(Qt::Key_Right);
    EXPECT_EQ(marked(), "p\n- |item");
    // A range starting on the hidden marker starts after it.
    const wm_Range r = editor->text_view_will_change_selection({2, 0}, {2, 4});
    EXPECT_EQ(r.location, 4);
    // Inline tokens stay visible: a caret may stand between them.
    bind("a **b|** c");
    key(Qt::Key_Right);
    EXPECT_EQ(marked(), "a **b*|* c");
}

TEST_F(EditorFixture, SelectionCountsAreAnnouncedAfterAPause)
{
    bind("one two three four|");
    Posts sel(WM_STATISTICS_UPDATE_SEL_COUNT), plain(WM_STATISTICS_UPDATE_COUNT);
    editor->set_selected_range({0, 13});
    editor->text_view_did_change_selection();
    EXPECT_TRUE(sel.got.isEmpty()) << "not at once";
    QTRY_COMPARE(sel.got.size(), 1);
    EXPECT_EQ(sel.got.first().user_info.value("sel_text").toString(), "one two three");
    const qsizetype before = plain.got.size(); // sheets save (and count) on their own
    editor->set_selected_range({3, 0});
    editor->text_view_did_change_selection();
    editor->text_view_did_change_selection();
    EXPECT_EQ(plain.got.size() - before, 1) << "the plain count once";
}

// ---------------------------------------------------------------- typewriter and undo chains

TEST_F(EditorFixture, TypewriterModeHoldsTheCaretLineStill)
{
    wm_Options::shared_options()->set_typewriter_mode(true);
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    bind(text + "|");
    editor->place_caret(text.size() / 2);
    editor->check_caret_y();
    editor->update_caret_y();
    const double y = editor->get_caret_y();
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Return);
        type("more");
        EXPECT_NEAR(editor->get_caret_y(), y, 1.0) << "after line " << i;
    }
    wm_Options::shared_options()->set_typewriter_mode(false);
}

TEST_F(EditorFixture, QuickBackspacesAreUndoneTogether)
{
    bind("abcdef|");
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Backspace);
    EXPECT_EQ(marked(), "a|");
    editor->undo();
    EXPECT_EQ(markdown(), "abcdef");
}
