// The key rules of the editor, driven with key events on a bound editor:
// before and after (caret marked), the step's name, and Undo back.
#include "editor_fixture.h"

namespace {

struct KeyCase
{
    const char *before;
    int key;
    const char *after;
    const char *undo_name; // "" when the key names no program step
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << '"' << c.before << "\" key " << c.key;
}

class KeyRules : public EditorFixture, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyRules, ActsByParagraphKindAndUndoesInOneStep)
{
    const KeyCase &c = GetParam();
    bind(QString::fromUtf8(c.before));
    const QString before = markdown();
    key(c.key);
    EXPECT_EQ(marked(), QString::fromUtf8(c.after));
    if (*c.undo_name)
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), QString::fromUtf8(c.undo_name));
    editor->undo();
    EXPECT_EQ(markdown(), before);
}

const KeyCase kReturnCases[] = {
    {"- a|", Qt::Key_Return, "- a\n- |", "UNDO_ENTER_UNFOLDED_END"},
    {"1. a\n2. |", Qt::Key_Return, "1. a\n|", "UNDO_ENTER_ORDERED_EMPTY_END"},
    {"- ab|cd", Qt::Key_Return, "- ab\n- |cd", "UNDO_ENTER_UNFOLDED_CENTER:4:7"},
};
INSTANTIATE_TEST_SUITE_P(Return, KeyRules, ::testing::ValuesIn(kReturnCases));

const KeyCase kDeleteCases[] = {
    {"p\n\t- |x", Qt::Key_Backspace, "p|x", "UNDO_BACKSPACE_UNORDERED_BEGIN:5"},
    {"(|)", Qt::Key_Backspace, "|", "UNDO_BACKSPACE_PAIR"},
    {"- a|\n- b", Qt::Key_Delete, "- a|b", "UNDO_DELETE_AT_LINE_END:4"},
};
INSTANTIATE_TEST_SUITE_P(Delete, KeyRules, ::testing::ValuesIn(kDeleteCases));

} // namespace
