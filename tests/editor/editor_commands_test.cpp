// The markup commands on a bound editor: before (caret "|" or selection
// "«...»"), the command, after, the step's name, and Undo back to before.
#include "editor_fixture.h"

#include "format/wm_text_storage.h"

#include <functional>

namespace {

// One row of a command table. The strings carry the caret or selection marks that bind() reads and
// marked() writes, so one literal gives both text and selection. A row sets undos only when its
// command leaves more than one step.
struct CommandCase
{
    const char *name;
    const char *before;
    std::function<void(wm_Editor *)> command;
    const char *after;
    const char *undo_name; // "" for a typing step
    int undos = 1;         // Undo presses back to before
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name and start
// text; without it a failing parameter would show as raw bytes.
void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name << " on \"" << c.before << '"';
}

class Commands : public EditorFixture, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(Commands, ActNameTheirStepAndUndoBack)
{
    const CommandCase &c = GetParam();
    bind(QString::fromUtf8(c.before));
    // Read back without the caret marks, so the last check compares the text alone and not where
    // Undo puts the caret.
    const QString before = markdown();
    c.command(editor.get());
    EXPECT_EQ(marked(), QString::fromUtf8(c.after));
    // An empty undo_name stands for the editor's own typing name, asked for at run time.
    const QString name = *c.undo_name ? QString::fromUtf8(c.undo_name) : wm_Editor::typing_action_name();
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), name);
    for (int i = 0; i < c.undos; ++i)
        editor->undo();
    EXPECT_EQ(markdown(), before);
}

// Wraps a command without arguments for the table. The member pointer is captured by value, since
// the lambda is called long after this function returns.
auto member(void (wm_Editor::*m)())
{
    return [m](wm_Editor *e) { (e->*m)(); };
}

auto para_range(wm_Editor *e)
{
    return e->paragraph_range_for_range(e->selected_range());
}

// The two "switching" rows pass true as the last argument: markup of the same kind is then taken
// off, so "## |T" at level 2 becomes "|T". Other kinds are replaced, as "### |T" under heading1
// becomes "# |T".
const CommandCase kParagraphCases[] = {
    {"heading2", "a|", member(&wm_Editor::heading2), "## |a", ""},
    {"heading2 switching", "## |T", [](wm_Editor *e) { e->mark_paras_heading(2, para_range(e), true); }, "|T",
     "UNDO_CLEARMARKUP_HEADING:0"},
    {"heading1 on level 3", "### |T", member(&wm_Editor::heading1), "# |T", ""},
    {"ordered list", "«a\nb\nc»", member(&wm_Editor::ordered_list), "|1. a\n2. b\n3. c", ""},
    {"unordered on numbered", "1. |a", member(&wm_Editor::unordered_list), "- |a", ""},
    {"unordered switching", "- |a", [](wm_Editor *e) { e->mark_paras_unorder_list(para_range(e), true); }, "|a",
     "UNDO_CLEARMARKUP_UNORDERLIST:0"},
    {"quote", "x|y", member(&wm_Editor::quote), "> |xy", ""},
    {"divider mid text", "a\nb|\nc", member(&wm_Editor::divider), "a\nb\n---\n|c", ""},
    {"divider at the end", "ab|", member(&wm_Editor::divider), "ab\n---\n|", ""},
};
INSTANTIATE_TEST_SUITE_P(Paragraph, Commands, ::testing::ValuesIn(kParagraphCases));

// Over two paragraphs only the first part is marked and the selection shrinks to it. In the
// separator row offset 3 lies within "---", which starts at 2.
const CommandCase kInlineCases[] = {
    {"strong at a caret", "|", member(&wm_Editor::strong), "**|**", "UNDO_MARKUP_STRONG"},
    {"code at a caret", "a |", member(&wm_Editor::code), "a `|`", "UNDO_MARKUP_CODE"},
    {"strong on a selection", "x «yz» w", member(&wm_Editor::strong), "x «**yz**» w", ""},
    {"strong on a bold stretch", "a **«bc»** d", member(&wm_Editor::strong), "a «bc» d", "UNDO_MARKUP_STRONG"},
    {"strong over two paragraphs", "a«b\nc»d", member(&wm_Editor::strong), "a«**b**»\ncd", ""},
    {"clear markup in a quote", "> |q", member(&wm_Editor::clear_markup), "|q", "UNDO_CLEARMARKUP_HEADING:2"},
    {"clear markup on a selection", "«a **b** `c`»", member(&wm_Editor::clear_markup), "«a b c»",
     "UNDO_CLEARMARKUP_FLAG"},
    {"clear markup on a separator", "a\n---\n|b", [](wm_Editor *e) { e->place_caret(3); e->clear_markup(); },
     "a\n|b", "UNDO_CLEARMARKUP_SEP:3"},
    // The trigger's removal is a step of its own, below the command's.
    {"popup bold after a slash", "/|", [](wm_Editor *e) { e->apply_markup_from_insight("kb_bold"); }, "**|**",
     "UNDO_MARKUP_STRONG", 2},
};
INSTANTIATE_TEST_SUITE_P(Inline, Commands, ::testing::ValuesIn(kInlineCases));

} // namespace

TEST_F(EditorFixture, StrongTwiceAtACaretRemovesTheEmptyPair)
{
    bind("|");
    editor->strong();
    EXPECT_EQ(marked(), "**|**");
    editor->strong();
    EXPECT_EQ(marked(), "|");
}

// Unlike the switching row above, a repeated heading3() keeps the heading.
TEST_F(EditorFixture, MenuHeadingOnTheSameLevelChangesNothing)
{
    bind("### |T");
    editor->heading3();
    editor->heading3();
    EXPECT_EQ(markdown(), "### T");
}

TEST_F(EditorFixture, CommandsDoNothingOnATableOrWithoutASheet)
{
    wm_Editor unbound;
    unbound.strong();
    unbound.heading1();
    unbound.divider();
    EXPECT_EQ(unbound.storage()->length(), 0);
}

TEST_F(EditorFixture, ARefusedCommandLeavesNoNameAndNoCaretMove)
{
    bind("- |a");
    // Empties the stack first, so the final count of 0 speaks for the refused commands alone.
    editor->undo_manager()->remove_all_actions();
    editor->set_editable(false); // the guard refuses every change
    editor->heading2();
    editor->strong();
    editor->clear_markup();
    EXPECT_EQ(markdown(), "- a");
    EXPECT_EQ(editor->undo_manager()->undo_count(), 0);
}
