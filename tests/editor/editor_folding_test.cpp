// Folding list items: what a fold hides, nested folds, the caret kept out
// of hidden text, Return at a folded item, and the marks left in the text.
#include "editor_fixture.h"

#include "format/wm_markdown_renderer.h"

#include <QTextBlock>

namespace {

// Tests folding by driving the fixture's editor and then reading back which paragraphs are
// visible, which ids are recorded as folded, and the Markdown. Each test binds a sheet, where |
// marks the caret and «» a selection, and names a paragraph by its opening text. The helpers use
// an index into the Markdown as a document position, which holds only while both have the same
// characters. A link or table, shown shorter than its Markdown, would shift everything after it.
class Folding : public EditorFixture
{
protected:
    // The para id of the paragraph that starts at the given text.
    QString id_of(const QString &text) const
    {
        // The first match wins, so the text must be distinct enough: "- b" is also found inside
        // "\t- b", one character past that paragraph's start.
        const qsizetype at = markdown().indexOf(text);
        return editor->get_current_para_id(at);
    }
    wm_Range range_of(const QString &text) const
    {
        return editor->storage()->paragraph_range(markdown().indexOf(text));
    }
    void fold(const QString &text) { editor->fold_para(id_of(text), range_of(text)); }
    void unfold(const QString &text) { editor->unfold_para(id_of(text), range_of(text), false); }
    bool shown(const QString &text) const
    {
        // A fold hides whole text blocks, so the block holding the position answers for its
        // paragraph.
        return editor->document()->findBlock(int(markdown().indexOf(text))).isVisible();
    }
};

TEST_F(Folding, HidesDeeperItemsAndStopsAtTheFirstOtherParagraph)
{
    bind("- a\n\t- b\n\t\t- c\n- d\n\t- e");
    fold("- a");
    EXPECT_FALSE(shown("\t- b"));
    EXPECT_FALSE(shown("\t\t- c"));
    EXPECT_TRUE(shown("- d"));
    // Deeper than "- a" too, but "- d" at the same level has already ended the walk.
    EXPECT_TRUE(shown("\t- e"));
    EXPECT_TRUE(editor->folded_bullets().contains(id_of("- a")));
    // The item keeps its line break suppressed, the last hidden one its own.
    EXPECT_TRUE(editor->folded_paras_br().contains(id_of("- a")));
    EXPECT_FALSE(editor->folded_paras_br().contains(id_of("\t\t- c")));
    // The text itself is untouched.
    EXPECT_EQ(markdown(), "- a\n\t- b\n\t\t- c\n- d\n\t- e");
}

TEST_F(Folding, TheWalkStopsAtAPlainParagraph)
{
    bind("- a\n\t- b\nplain\n\t- c");
    fold("- a");
    EXPECT_FALSE(shown("\t- b"));
    EXPECT_TRUE(shown("plain"));
    // Its depth alone would put it under "- a"; the plain paragraph between them cuts it off.
    EXPECT_TRUE(shown("\t- c"));
}

TEST_F(Folding, AnItemWithNothingDeeperHidesNothingButIsMarkedFolded)
{
    bind("- a\n- b");
    fold("- a");
    EXPECT_TRUE(editor->folded_bullets().contains(id_of("- a")));
    EXPECT_TRUE(editor->folded_paras().isEmpty());
    // With nothing hidden below, the item's line break must stay, or "- b" would run on to its
    // line.
    EXPECT_FALSE(editor->folded_paras_br().contains(id_of("- a")));
    EXPECT_TRUE(shown("- b"));
}

TEST_F(Folding, NestedFoldsStayFoldedWhenTheParentOpens)
{
    bind("- a\n\t- b\n\t\t- c\n\t- d\np");
    // The inner item is folded first, so "\t\t- c" is covered by both folds and opening only the
    // outer one must not reveal it.
    fold("\t- b");
    fold("- a");
    EXPECT_FALSE(shown("\t- b"));
    EXPECT_FALSE(shown("\t- d"));
    unfold("- a");
    EXPECT_TRUE(shown("\t- b"));
    EXPECT_FALSE(shown("\t\t- c")) << "the inner fold keeps its item hidden";
    EXPECT_TRUE(shown("\t- d")) << "the paragraph after the inner block shows";
    EXPECT_TRUE(editor->folded_bullets().contains(id_of("\t- b")));
    unfold("\t- b");
    EXPECT_TRUE(shown("\t\t- c"));
    EXPECT_TRUE(editor->folded_paras().isEmpty());
    EXPECT_TRUE(editor->folded_paras_br().isEmpty());
}

TEST_F(Folding, SavedFontsComeBackAfterNestedFoldsOpen)
{
    bind("- a\n\t- b\n\t\t- c **bold**\np");
    const wm_AttributedString before = editor->storage()->attributed_string();
    fold("\t- b");
    fold("- a");
    const QFont hidden = wm_MarkdownRenderer::shared_renderer()->hidden_font();
    const qsizetype c = markdown().indexOf("bold");
    // This text lies under both folds, so the second fold meets a font that is already the hidden
    // one. Saving that as the original would lose the bold font for good.
    EXPECT_EQ(editor->storage()->attribute(WM_ATTR_FONT, c).value<QFont>(), hidden);
    unfold("- a");
    unfold("\t- b");
    const wm_AttributedString after = editor->storage()->attributed_string();
    // Stops here on a difference, as the loop below reads both texts at the same positions.
    ASSERT_EQ(after.string(), before.string());
    for (qsizetype i = 0; i < after.length(); ++i)
        ASSERT_EQ(after.attribute(WM_ATTR_FONT, i), before.attribute(WM_ATTR_FONT, i)) << "at " << i;
    EXPECT_FALSE(after.attribute(wm_attr_key("saved_font"), c).isValid());
}

TEST_F(Folding, ABulletClickFoldsAndMovesTheCaretOutOfHiddenText)
{
    bind("- a\n\t- b|\n- c");
    editor->refresh_editor();
    wm_Bullet *bullet = editor->bullet_item_keys().value(id_of("- a"));
    ASSERT_TRUE(bullet);
    EXPECT_TRUE(bullet->foldable());
    editor->btn_click(bullet);
    EXPECT_FALSE(shown("\t- b"));
    // The caret stood at the end of "\t- b", now hidden. Only its leaving folded text is checked,
    // not where it lands.
    EXPECT_FALSE(editor->is_folded_position(editor->selected_range().location));
    // Not foldable and not folded: a click does nothing.
    wm_Bullet *c = editor->bullet_item_keys().value(id_of("- c"));
    ASSERT_TRUE(c);
    editor->btn_click(c);
    EXPECT_FALSE(editor->folded_bullets().contains(id_of("- c")));
}

TEST_F(Folding, ReturnAtAFoldedItemsEndAddsTheItemAfterItsHiddenItems)
{
    bind("- a|\n\t- b\n\t- c\np");
    fold("- a");
    key(Qt::Key_Return);
    // The new item takes the folded item's level and goes after "\t- c", the last hidden one, not
    // straight after "- a".
    EXPECT_EQ(marked(), "- a\n\t- b\n\t- c\n- |\np");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ENTER_FOLDED_END2");
    EXPECT_TRUE(editor->folded_bullets().contains(id_of("- a")));
    editor->undo();
    EXPECT_EQ(markdown(), "- a\n\t- b\n\t- c\np");
}

TEST_F(Folding, ReturnAtAFoldedItemWhoseItemsEndTheTextAddsTheMissingNewline)
{
    bind("- a|\n\t- b");
    fold("- a");
    key(Qt::Key_Return);
    // No line break follows "\t- b" here, so one is added before the new item; the undo name
    // differs from the case with a paragraph below.
    EXPECT_EQ(marked(), "- a\n\t- b\n- |");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_ENTER_FOLDED_END");
    editor->undo();
    EXPECT_EQ(markdown(), "- a\n\t- b");
}

TEST_F(Folding, ReturnInsideAFoldedItemSplitsItBeforeItsHiddenItems)
{
    bind("- ab|cd\n\t- x");
    // Taken before Return, since the undo name expected below carries the id of the folded item.
    const QString folded_id = id_of("- ab");
    fold("- ab");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), "- ab\n- cd\n\t- x");
    EXPECT_EQ(editor->undo_manager()->undo_action_name(),
              QStringLiteral("UNDO_ENTER_FOLDED_CENTER:4:5:%1").arg(folded_id));
    // A selection inside a folded item: Return does nothing.
    bind("- a«b»c\n\t- x");
    fold("- a");
    key(Qt::Key_Return);
    EXPECT_EQ(markdown(), "- abc\n\t- x");
}

TEST_F(Folding, HiddenSyntaxIsHiddenButFoldedTextIsNot)
{
    bind("- a\n\t- b");
    fold("- a");
    const qsizetype item = markdown().indexOf("\t- b");
    wm_Range run;
    EXPECT_FALSE(editor->is_hidden_position(item + 3, &run)) << "folded only";
    EXPECT_TRUE(editor->is_hidden_position(item + 1, &run)) << "the item's prefix is hidden syntax";
    // The query was made at the dash, item + 1, yet the run returned starts at the tab and covers
    // tab, dash and space; "b" at item + 3 is outside it.
    EXPECT_EQ(run, wm_Range(item, 3));
}

TEST_F(Folding, BackspaceOnAFoldedItemsMarkerOpensItFirst)
{
    // The caret is right behind the marker, so Backspace takes the "- " away and leaves a plain
    // paragraph.
    bind("- a\n- |b\n\t- c");
    fold("- b");
    key(Qt::Key_Backspace);
    // (The pipeline makes the item after the new plain paragraph level 0.)
    EXPECT_EQ(markdown(), "- a\nb\n- c");
    EXPECT_TRUE(shown("- c"));
    // A plain paragraph has no bullet to click, so a fold left on it would keep "- c" hidden.
    EXPECT_TRUE(editor->folded_bullets().isEmpty());
}

} // namespace
