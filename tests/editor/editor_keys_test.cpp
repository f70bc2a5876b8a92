// The key rules of the editor, driven with key events on a bound editor:
// before and after (caret marked "|", selection "«…»"), the step's name,
// and Undo back to the text before.
#include "editor_fixture.h"

namespace {

struct KeyCase
{
    const char *before;
    int key;
    const char *after;
    // The undo step's name; "" when the key makes no change, and a name
    // ending in "_" is a prefix (deletion steps carry their time).
    const char *undo_name;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << '"' << QString::fromUtf8(c.before).replace('\n', "\\n").replace('\t', "\\t").toStdString() << "\" key "
        << std::hex << c.key;
}

class KeyRules : public EditorFixture, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyRules, ActsByParagraphKindAndUndoesInOneStep)
{
    const KeyCase &c = GetParam();
    bind(QString::fromUtf8(c.before));
    const QString before = markdown();
    const qsizetype steps = editor->undo_manager()->undo_count();
    key(c.key, c.mods);
    EXPECT_EQ(marked(), QString::fromUtf8(c.after));
    const QString name = QString::fromUtf8(c.undo_name);
    if (name.isEmpty()) {
        EXPECT_EQ(editor->undo_manager()->undo_count(), steps) << "no step for a key that changed nothing";
        return;
    }
    if (name.endsWith(QLatin1Char('_')))
        EXPECT_TRUE(editor->undo_manager()->undo_action_name().startsWith(name))
            << editor->undo_manager()->undo_action_name().toStdString();
    else
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), name);
    editor->undo();
    EXPECT_EQ(markdown(), before);
    EXPECT_FALSE(editor->undo_manager()->can_undo()) << "one step per key";
}

const KeyCase kReturn[] = {
    {"- a|", Qt::Key_Return, "- a\n- |", "UNDO_ENTER_UNFOLDED_END"},
    {"- a|\nafter", Qt::Key_Return, "- a\n- |\nafter", "UNDO_ENTER_UNFOLDED_END"},
    // The new item always uses "- ", at the item's own level.
    {"- p\n\t+ a|", Qt::Key_Return, "- p\n\t+ a\n\t- |", "UNDO_ENTER_UNFOLDED_END"},
    // Before deeper items the new item becomes the first of them.
    {"- a|\n\t- b", Qt::Key_Return, "- a\n\t- |\n\t- b", "UNDO_ENTER_UNFOLDED_END"},
    // An empty item moves up a level; at level 0 it leaves the list.
    {"- a\n\t- b\n\t\t- |", Qt::Key_Return, "- a\n\t- b\n\t- |", "UNDO_DEC_UNORDERLIST_LEVEL"},
    {"- a\n- |", Qt::Key_Return, "- a\n|", "UNDO_DEC_UNORDERLIST_LEVEL"},
    {"- ab|cd", Qt::Key_Return, "- ab\n- |cd", "UNDO_ENTER_UNFOLDED_CENTER:4:7"},
    {"- a«b»c", Qt::Key_Return, "- a\n- |c", "UNDO_ENTER_UNFOLDED_CENTER:3:6"},
    {"1. a\n2. b\n3. c|", Qt::Key_Return, "1. a\n2. b\n3. c\n4. |", "UNDO_ENTER_ORDERED_END"},
    {"1. a\n2. |", Qt::Key_Return, "1. a\n|", "UNDO_ENTER_ORDERED_EMPTY_END"},
    {"1. ab|cd", Qt::Key_Return, "1. ab\n2. |cd", "UNDO_ENTER_ORDERED_CENTER:5:9"},
    // A numbered item nested under another keeps its level: the new item
    // went to the top level, out of its list.
    {"1. a\n\t1. b|\n2. c", Qt::Key_Return, "1. a\n\t1. b\n\t2. |\n2. c", "UNDO_ENTER_ORDERED_END"},
    {"- a\n\t\t3. bc|", Qt::Key_Return, "- a\n\t\t3. bc\n\t\t4. |", "UNDO_ENTER_ORDERED_END"},
    {"1. a\n\t1. b|c", Qt::Key_Return, "1. a\n\t1. b\n\t2. |c", "UNDO_ENTER_ORDERED_CENTER:10:15"},
    {"> q|", Qt::Key_Return, "> q\n> |", "UNDO_ENTER_UNFOLDED_END"},
    {"> |", Qt::Key_Return, "> \n> |", "UNDO_ENTER_UNFOLDED_END"},
    {"> ab|cd", Qt::Key_Return, "> ab\n> |cd", "UNDO_ENTER_UNFOLDED_CENTER:4:7"},
    {"`` x|", Qt::Key_Return, "`` x\n`` |", "UNDO_ENTER_UNFOLDED_END"},
    {"%% ab|cd", Qt::Key_Return, "%% ab\n%% |cd", "UNDO_ENTER_UNFOLDED_CENTER:5:9"},
};
INSTANTIATE_TEST_SUITE_P(Return, KeyRules, ::testing::ValuesIn(kReturn));

const KeyCase kBackspace[] = {
    {"- |a", Qt::Key_Backspace, "|a", "UNDO_BACKSPACE_UNORDERED_BEGIN:2"},
    // An indented item's text joins the paragraph above. (Nested under an
    // item: after Undo the hook's full pipeline keeps its level; under a
    // plain paragraph it would make it level 0.)
    {"- p\n\t- |x", Qt::Key_Backspace, "- p|x", "UNDO_BACKSPACE_UNORDERED_BEGIN:7"},
    {"## |T", Qt::Key_Backspace, "|T", "UNDO_BACKSPACE_ORDERED_BEGIN:3"},
    {"> |q", Qt::Key_Backspace, "|q", "UNDO_BACKSPACE_ORDERED_BEGIN:2"},
    {"1. |a", Qt::Key_Backspace, "|a", "UNDO_BACKSPACE_ORDERED_BEGIN:3"},
    {"(|)", Qt::Key_Backspace, "|", "UNDO_BACKSPACE_PAIR"},
    {"\u300A|\u300B", Qt::Key_Backspace, "|", "UNDO_BACKSPACE_PAIR"},
    {"ab|", Qt::Key_Backspace, "a|", "UNDO_DELETEBACKWARD_"},
    {"a«bc»d", Qt::Key_Backspace, "a|d", "UNDO_DELETEBACKWARD_"},
    // An item's whole text: the next item's marker goes with the break; a
    // paragraph of another kind after it kept neither and became a bullet.
    {"- «a»\n- b", Qt::Key_Backspace, "- |b", "UNDO_DELETEBACKWARD_"},
    {"- «a»\n1. b", Qt::Key_Backspace, "- |\n1. b", "UNDO_DELETEBACKWARD_"},
    {"- «a\n- b»\np", Qt::Key_Backspace, "- |\np", "UNDO_DELETEBACKWARD_"},
    {"|ab", Qt::Key_Backspace, "|ab", ""},
};
INSTANTIATE_TEST_SUITE_P(Backspace, KeyRules, ::testing::ValuesIn(kBackspace));

const KeyCase kDelete[] = {
    {"- a|\n- b", Qt::Key_Delete, "- a|b", "UNDO_DELETE_AT_LINE_END:4"},
    {"- a|\np", Qt::Key_Delete, "- a|p", "UNDO_DELETE_AT_LINE_END:4"},
    {"> a|\n> b", Qt::Key_Delete, "> a|b", "UNDO_DELETE_AT_LINE_END:4"},
    {"- a|\n", Qt::Key_Delete, "- a|", "UNDO_DELETE_AT_LINE_END:9223372036854775807"},
    {"|()", Qt::Key_Delete, "|", "UNDO_BACKSPACE_PAIR"},
    {"a|b", Qt::Key_Delete, "a|", "UNDO_DELETEFORWARD_"},
    {"- «a»\n1. b", Qt::Key_Delete, "- |\n1. b", "UNDO_DELETEFORWARD_"},
    {"ab|", Qt::Key_Delete, "ab|", ""},
};
INSTANTIATE_TEST_SUITE_P(Delete, KeyRules, ::testing::ValuesIn(kDelete));

const KeyCase kTab[] = {
    {"- a\n- |b", Qt::Key_Tab, "- a\n\t- |b", "UNDO_INC_UNORDERLIST_LEVEL"},
    // The first item of a list, and an item already deeper than the one
    // above, cannot go deeper; a plain paragraph takes no tab.
    {"- |a", Qt::Key_Tab, "- |a", ""},
    {"- a\n\t- |b", Qt::Key_Tab, "- a\n\t- |b", ""},
    {"p|", Qt::Key_Tab, "p|", ""},
    {"- a\n\t- |b", Qt::Key_Backtab, "- a\n- |b", "UNDO_DEC_UNORDERLIST_LEVEL", Qt::ShiftModifier},
    // Four blanks are one level: outdenting takes all four, not one.
    {"- a\n    - |b", Qt::Key_Backtab, "- a\n- |b", "UNDO_DEC_UNORDERLIST_LEVEL", Qt::ShiftModifier},
    {"- |a", Qt::Key_Backtab, "- |a", "", Qt::ShiftModifier},
};
INSTANTIATE_TEST_SUITE_P(Tab, KeyRules, ::testing::ValuesIn(kTab));

TEST_F(EditorFixture, BackspaceBetweenBracketsTakesOneWhenCompletingIsOff)
{
    wm_Options::shared_options()->set_complete_quotes(false);
    bind("(|)");
    key(Qt::Key_Backspace);
    EXPECT_EQ(marked(), "|)");
    wm_Options::shared_options()->set_complete_quotes(true);
}

TEST_F(EditorFixture, ReturnAtTheStartOfAnOrderedItemIsAPlainNewline)
{
    bind("1. a\n|2. b");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), "1. a\n\n2. b");
    EXPECT_FALSE(editor->undo_manager()->undo_action_name().startsWith("UNDO_"));
}

TEST_F(EditorFixture, ReturnAfterAHeadingMarkerOpensALineAboveTheHeading)
{
    bind("## |Title");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), "\n## Title");
    // The caret stays with the heading's text.
    EXPECT_EQ(editor->get_current_para_id(editor->selected_range().location).endsWith("heading"), true);
}

TEST_F(EditorFixture, TypingCoalescesUntilAPauseOrAProgramStep)
{
    bind("|");
    type("abc");
    EXPECT_EQ(markdown(), "abc");
    EXPECT_EQ(editor->undo_manager()->undo_count(), 1);
    // A pause of over two seconds starts a new step.
    editor->undo_manager()->set_last_typing(QDateTime::currentDateTime().addSecs(-3));
    type("de");
    EXPECT_EQ(editor->undo_manager()->undo_count(), 2);
    // A program step in between ends the run as well.
    key(Qt::Key_Backspace);
    type("f");
    EXPECT_EQ(markdown(), "abcdf");
    editor->undo();
    EXPECT_EQ(markdown(), "abcd");
    editor->undo();
    EXPECT_EQ(markdown(), "abcde");
    editor->undo();
    EXPECT_EQ(markdown(), "abc");
    editor->undo();
    EXPECT_EQ(markdown(), "");
    // Redo replays through the same funnel.
    editor->redo();
    EXPECT_EQ(markdown(), "abc");
}

// "Test and ", a pause, a Markup command (an empty pair at the caret), then
// "hl": Undo took "hl", then only the pair's closing flag (a half pair
// nobody made), then the opening flag together with the text typed before
// it; the pause rule cut the command's two changes apart. Each is a step
// of its own, and Redo gives them back in the same steps.
TEST_F(EditorFixture, UndoAfterAnEmptyMarkupPairTakesTheTypingThenThePairThenTheTextBefore)
{
    const struct
    {
        const char *name;
        void (wm_Editor::*command)();
        QString flag;
    } cases[] = {{"bold", &wm_Editor::strong, "**"},
                 {"italic", &wm_Editor::emphasis, "*"},
                 {"code", &wm_Editor::code, "`"},
                 {"strike", &wm_Editor::markup_delete, "~~"},
                 {"highlight", &wm_Editor::marked, "::"}};
    for (const auto &c : cases) {
        for (const bool paused : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (paused ? " after a pause" : " at once"));
            bind("|");
            type("Test and ");
            if (paused)
                editor->undo_manager()->set_last_typing(QDateTime::currentDateTime().addSecs(-3));
            (editor.get()->*c.command)();
            type("hl");
            const QStringList states{"", "Test and ", "Test and " + c.flag + c.flag,
                                     "Test and " + c.flag + "hl" + c.flag};
            EXPECT_EQ(states[3], markdown());
            for (int i = 2; i >= 0; --i) {
                editor->undo();
                EXPECT_EQ(states[i], markdown()) << "undone to " << i;
            }
            for (int i = 1; i <= 3; ++i) {
                editor->redo();
                EXPECT_EQ(states[i], markdown()) << "redone to " << i;
            }
        }
    }
}

TEST_F(EditorFixture, TwoBackspacesAreTwoStepsThatUndoTogetherWhenQuick)
{
    bind("abc|");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(markdown(), "a");
    EXPECT_EQ(editor->undo_manager()->undo_count(), 2);
    editor->undo(); // deletions within 2 s undo as one
    EXPECT_EQ(markdown(), "abc");
}

TEST_F(EditorFixture, AKeyOfANotEditableEditorDoesNothing)
{
    editor->set_sheet(nullptr);
    EXPECT_FALSE(editor->is_editable());
    type("x");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), "");
}

} // namespace
