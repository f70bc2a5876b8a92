// Paragraph queries at every kind of position, and the list-level moves.
#include "editor_fixture.h"

#include "format/wm_text_storage_ids.h"

namespace {

TEST_F(EditorFixture, QueriesAtTheEndOfTheText)
{
    struct Case
    {
        const char *text;
        bool answers_last_paragraph;
    };
    // At the end of an empty text, or after a final newline, the caret
    // stands on a new empty paragraph; otherwise the last paragraph answers.
    for (const Case c : {Case{"", false}, Case{"- a\n", false}, Case{"- a", true}}) {
        bind(c.text);
        const qsizetype end = editor->storage()->length();
        wm_Range range;
        const QString text = editor->get_current_para_text(end, &range);
        if (c.answers_last_paragraph) {
            EXPECT_TRUE(editor->get_current_para_id(end).endsWith("unorderlist")) << c.text;
            EXPECT_EQ(editor->get_current_para_level(end), 0) << c.text;
            EXPECT_EQ(text, "- a");
            EXPECT_EQ(range, wm_Range(0, 3));
        } else {
            EXPECT_EQ(editor->get_current_para_id(end), "") << c.text;
            EXPECT_EQ(editor->get_current_para_type(end), "") << c.text;
            EXPECT_EQ(editor->get_current_para_level(end), 0) << c.text;
            EXPECT_EQ(editor->get_current_para_number(end), 0) << c.text;
            EXPECT_EQ(text, "") << c.text;
            EXPECT_EQ(range, wm_Range::none()) << c.text;
        }
    }
}

TEST_F(EditorFixture, QueriesReadLevelsNumbersAndKinds)
{
    bind("# T\n- a\n\t\t- b\n3. c\n> q");
    const QString md = markdown();
    EXPECT_TRUE(editor->get_current_para_id(md.indexOf("T")).endsWith("heading"));
    EXPECT_EQ(editor->get_current_para_level(md.indexOf("T")), 1);
    EXPECT_EQ(editor->get_current_para_level(md.indexOf("b")), 2);
    EXPECT_EQ(editor->get_current_para_number(md.indexOf("c")), 3);
    EXPECT_TRUE(editor->get_current_para_id(md.indexOf("q")).endsWith("quote"));
    // A paragraph's newline belongs to it.
    EXPECT_EQ(editor->get_current_para_id(md.indexOf("T") + 1), editor->get_current_para_id(0));
}

// The numbering walk made every paragraph's id string to read its kind (a
// GUID written out, an allocation per paragraph, on every edit's walk): it
// reads the kind off the id's entry. Lists numbered right are left as they
// are.
TEST_F(EditorFixture, TheNumberingWalkReadsKindsWithoutMakingIdStrings)
{
    const struct
    {
        const char *name;
        QString unit;
    } cases[] = {
        {"plain paragraphs", "p\n"},
        {"bullets", "- a\n\t- b\n"},
        {"numbered items", "1. a\n2. b\np\n"},
        {"kinds mixed", "# h\n- a\n1. b\n2. c\n> q\n"},
    };
    constexpr int kUnits = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.unit.repeated(kUnits) + "|");
        const qsizetype length = editor->storage()->length(); // the whole sheet stored
        const qint64 made = wm_ParaIdTable::strings_made();
        editor->check_lists_level_and_number(wm_Range(0, length), false);
        const qint64 made_by_walk = wm_ParaIdTable::strings_made() - made;
        EXPECT_TRUE(markdown() == c.unit.repeated(kUnits)) << markdown().left(80).toStdString();
        EXPECT_LE(made_by_walk, 8) << c.unit.count(u'\n') * kUnits << " paragraphs";
    }
}

TEST_F(EditorFixture, SingleParagraphRanges)
{
    bind("abc\ndef");
    EXPECT_TRUE(editor->range_in_single_para({0, 0}));
    EXPECT_TRUE(editor->range_in_single_para({0, 3})) << "up to the newline";
    EXPECT_FALSE(editor->range_in_single_para({0, 4})) << "with the newline";
    EXPECT_TRUE(editor->range_in_single_para({4, 3})) << "to the end of the text";
    // An empty selection counts as lying in one list, even in plain text.
    editor->set_selected_range({1, 0});
    EXPECT_TRUE(editor->selection_in_single_ulist());
    editor->set_selected_range({1, 4});
    EXPECT_FALSE(editor->selection_in_single_ulist());
}

TEST_F(EditorFixture, TabIndentsSelectedSiblingsTogether)
{
    bind("- p\n«- a\n- b\n- c»");
    key(Qt::Key_Tab);
    EXPECT_EQ(markdown(), "- p\n\t- a\n\t- b\n\t- c");
    // The selection still covers the three items (from the first one's
    // text: the selection rule keeps a range off the hidden marker).
    EXPECT_EQ(marked(), "- p\n\t- «a\n\t- b\n\t- c»");
    editor->undo();
    EXPECT_EQ(markdown(), "- p\n- a\n- b\n- c");
}

TEST_F(EditorFixture, OutdentingMovesTheSubtreeUnlessItsDirectItemsAreKept)
{
    const char *text = "- a\n\t- b\n\t\t- |x\n\t\t\t- y\n\t\t\t\t- z\n\t\t- w";
    bind(text);
    editor->dec_unorder_list_level(false, false);
    EXPECT_EQ(markdown(), "- a\n\t- b\n\t- x\n\t\t- y\n\t\t\t- z\n\t\t- w");
    bind(text);
    editor->dec_unorder_list_level(false, true);
    // x's direct item stays, and ends the walk with what hangs below it;
    // the pipeline after the change then lets no item be more than one
    // level deeper than the one before it.
    EXPECT_EQ(markdown(), "- a\n\t- b\n\t- x\n\t\t- y\n\t\t\t- z\n\t\t- w");
}

TEST_F(EditorFixture, OutdentingALevelZeroItemNeedsForce)
{
    bind("- |a");
    editor->dec_unorder_list_level(false, false);
    EXPECT_EQ(markdown(), "- a");
    editor->dec_unorder_list_level(true, false);
    EXPECT_EQ(markdown(), "a");
}

TEST_F(EditorFixture, OutdentingAFoldedItemOpensItFirst)
{
    bind("- a\n\t- |b\n\t\t- c");
    const qsizetype b = markdown().indexOf("\t- b");
    editor->fold_para(editor->get_current_para_id(b), editor->storage()->paragraph_range(b));
    editor->dec_unorder_list_level(false, false);
    EXPECT_EQ(markdown(), "- a\n- b\n\t- c");
    EXPECT_TRUE(editor->folded_bullets().isEmpty());
    EXPECT_TRUE(editor->folded_paras().isEmpty());
}

} // namespace
