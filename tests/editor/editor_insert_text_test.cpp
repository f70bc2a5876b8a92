// Text brought into the editor from outside: rewritten line by line to fit
// the paragraph at the caret, inserted as one undo step; and the test that
// decides whether a plain string is pasted as Markdown.
#include "editor_fixture.h"

#include "editor/wm_pasted_footnotes.h"
#include "format/wm_markdown_utils.h"

namespace {

struct InsertCase
{
    const char *name;
    QString before; // marked: "|" caret, "«»" selection
    QString text;
    bool remove_extra_empty_line;
    bool check_escape;
    QString after; // marked
};

QString table_of(const QList<QStringList> &rows)
{
    wm_Table t;
    t.set_has_row_header(true);
    t.set_size(rows.size(), rows.first().size());
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            t.set_cell(r, c, rows[r][c]);
    return t.get_table_text();
}

class EditorInsertText : public EditorFixture
{
  protected:
    // Inserts the case's text at its marked place, compares, and undoes it
    // in one step.
    void insert_and_undo(const InsertCase &c)
    {
        SCOPED_TRACE(c.name);
        bind(c.before);
        const QString original = markdown();
        editor->__insert_text(c.text, false, c.remove_extra_empty_line, c.check_escape);
        // With objects displayed positions differ from Markdown ones: the
        // Markdown alone is compared.
        if (c.after.contains("!["))
            EXPECT_EQ(markdown().toStdString(), QString(c.after).remove('|').toStdString());
        else
            EXPECT_EQ(marked().toStdString(), c.after.toStdString());
        EXPECT_EQ(editor->undo_manager()->undo_action_name(), "UNDO_INSERTTEXT");
        editor->undo();
        EXPECT_EQ(markdown().toStdString(), original.toStdString());
    }
};

TEST_F(EditorInsertText, RewritesLinesToFitTheCaretParagraphAsOneUndoStep)
{
    const QString note = wm_MarkdownUtils::footnote_flag_with_text("first\nsecond");
    const QList<InsertCase> cases = {
        {"line ends of every system, final break typed", "|", "a\r\nb\rc\n", false, true, "a\nb\nc\n|"},
        {"bullets nest by the first indentation step", "|", "* a\n    * b\n        * c\n    * d", false, true,
         "- a\n\t- b\n\t\t- c\n\t- d|"},
        {"first bullet joins the caret's item, next keeps its level", "- a\n\t- b\n\t\t- c|", "- p\n- q", false,
         true, "- a\n\t- b\n\t\t- cp\n\t\t- q|"},
        {"blank line between numbered items goes, the break stays", "|", "1. a\n\n2. b", false, true,
         "1. a\n2. b|"},
        {"runs of empty lines collapse", "|", "a\n\n\n\n\nb", true, true, "a\n\nb|"},
        {"runs of empty lines kept when asked", "|", "a\n\n\nb", false, true, "a\n\n\nb|"},
        {"a heading starts its own paragraph", "ab|cd", "# H", false, true, "ab\n# H|cd"},
        {"a plain line joins the paragraph", "ab|cd", "plain", false, true, "abplain|cd"},
        {"quote prefix: first line loses it, later lines get it", "> q|", "> x\ny", false, true, "> qx\n> y|"},
        {"code block: prefixes, nothing escaped", "`` c|", "`` x\ny::z", false, true, "`` cx\n`` y::z|"},
        {"outside text is escaped", "|", "a::b\nc++", false, true, "a\\::b\nc\\++|"},
        {"own Markdown is not escaped", "|", "a::b\nc", false, false, "a::b\nc|"},
        {"pasted footnote becomes a flag, definition lines go", "|",
         "See[^1] here.\n\n[^1]: first\n    second\n", false, true, "See" + note + " here.\n\n|"},
        {"a definition nothing refers to stays text", "|", "a\n[^x]: note", false, true, "a\n[^x]: note|"},
        {"escaped reference is not converted", "|", "a\\[^1]\n[^1]: n", false, true, "a\\[^1]\n[^1]: n|"},
        {"pipe table becomes a table flag; short rows padded, long cut", "|",
         "| h | i |\n|---|---|\n| a | b | c |\n| d |", false, true,
         "![tbl:" + table_of({{"h", "i"}, {"a", "b"}, {"d", ""}}) + "]\n|"},
        {"a replaced line break is put back", "a«\n»b", "x", false, true, "ax\n|b"},
        {"standard links become link flags", "|", "[site](https://x.example)", false, true,
         wm_MarkdownUtils::proc_link("[site](https://x.example)") + "|"},
    };
    for (const InsertCase &c : cases)
        insert_and_undo(c);
}

// Text that ends with a line break, inserted into the middle of a list item,
// quote or code line: the break left the rest of the line a plain paragraph.
// It stays a line of its kind, an item at the caret item's own level.
TEST_F(EditorInsertText, TheRestOfALineSplitByTheTextsBreakKeepsItsKind)
{
    const QList<InsertCase> cases = {
        {"item", "- apples| and pears", "* one\n    * two\n", false, true, "- applesone\n\t- two\n- | and pears"},
        {"nested item", "- p\n\t- a|b", "x\n", false, true, "- p\n\t- ax\n\t- |b"},
        {"quote", "> quoted| words", "> first\nsecond\n", false, true, "> quotedfirst\n> second\n> | words"},
        {"code", "`` let x| = 1;", "a\n", false, true, "`` let xa\n`` | = 1;"},
        {"comment", "%% ab|cd", "x\n", false, true, "%% abx\n%% |cd"},
        {"plain paragraph stays plain", "ab|cd", "- x\n", false, true, "ab\n- x\n|cd"},
        {"at the item's end a plain break", "- ab|\n- c", "x\n", false, true, "- abx\n|\n- c"},
        {"a replaced break is only put back", "- a«\n»- b", "x\n", false, true, "- ax\n- |b"},
        {"a table ends its own line", "- a| b", "| h | i |\n|---|---|\n| 1 | 2 |\n", false, true,
         "- a\n![tbl:" + table_of({{"h", "i"}, {"1", "2"}}) + "]\n\n| b"},
    };
    for (const InsertCase &c : cases)
        insert_and_undo(c);
}

// Runs of empty lines collapse to one; a pipe table between two empty lines
// ended no run, yet the empty line after it went with the one before it, and
// the next line stuck to the table.
TEST_F(EditorInsertText, AnEmptyLineAfterATableIsNoRunWithTheOneBeforeIt)
{
    bind("|");
    editor->__insert_text("a\n\n| h | i |\n|---|---|\n| 1 | 2 |\n\n\n\nb", false, true, true);
    EXPECT_EQ("a\n\n![tbl:" + table_of({{"h", "i"}, {"1", "2"}}) + "]\n\nb", markdown());
}

TEST_F(EditorInsertText, SelectsWhatItInsertedWhenAsked)
{
    bind("ab|cd");
    editor->__insert_text("xy", true, false, true);
    EXPECT_EQ(marked(), QStringLiteral("ab\u00ABxy\u00BBcd"));
}

TEST_F(EditorInsertText, ARefusedInsertionTypesNothing)
{
    bind("a«\n»b");
    editor->set_editable(false);
    editor->__insert_text("x\n", false, false, true);
    editor->set_editable(true);
    EXPECT_EQ(markdown(), "a\nb");
    EXPECT_FALSE(editor->undo_manager()->can_undo());
}

TEST(PastedFootnotes, DefinitionsContinuationsAndReferences)
{
    QString label, text;
    EXPECT_TRUE(editor_parse_footnote_definition("  [^ab]:   note", &label, &text));
    EXPECT_EQ(label, "ab");
    EXPECT_EQ(text, "note");
    for (const char *no : {"    [^a]: indented", "\t[^a]: tab", "[^]: empty label", "[a]: no caret", "[^a] no colon"})
        EXPECT_FALSE(editor_parse_footnote_definition(no, nullptr, nullptr)) << no;
    QString rest;
    EXPECT_TRUE(editor_strip_footnote_continuation("    more", &rest));
    EXPECT_EQ(rest, "more");
    EXPECT_TRUE(editor_strip_footnote_continuation("\tmore", &rest));
    EXPECT_EQ(rest, "more");
    EXPECT_FALSE(editor_strip_footnote_continuation("  more", &rest));

    const QStringList labels = {"a", "b"}, texts = {"A", "B"};
    EXPECT_EQ(editor_renumber_pasted_footnotes("x[^b] y[^a] \\[^a] ![^a] [^c] [^a", labels, texts, true),
              "x" + editor_pasted_footnote_placeholder(1) + " y" + editor_pasted_footnote_placeholder(0) +
                  " \\[^a] ![^a] [^c] [^a");
    EXPECT_EQ(editor_renumber_pasted_footnotes("[^a]", labels, texts, false),
              wm_MarkdownUtils::footnote_flag_with_text("A"));
    EXPECT_EQ(editor_footnote_flag_at_index(texts, 2), "");
    EXPECT_EQ(editor_footnote_flag_at_index(texts, -1), "");
}

TEST(EditorMarkdownTest, TwoMarkdownLinesOrOneAndADoubleBlank)
{
    const struct
    {
        const char *text;
        bool markdown;
    } cases[] = {
        {"# a single line with **marks**", false},
        {"# Heading\nordinary text", false},
        {"# Heading\n- item", true},
        {"# Heading\n\n\n", true},
        {"```\ncode\n```", true},
        {"plain\r\nlines\ronly", false},
        {"see [a](https://b)\n1. one", true},
        {"text[^1]\n[^1]: note", true},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n---", true},
        {"```\n# inside a fence\n- not counted", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wm_Editor::editor_text_looks_like_markdown(QString::fromUtf8(c.text)), c.markdown) << c.text;
}

} // namespace

// A long insertion is rendered once, whole, and the storage renders again
// only its edges, where it meets the text around it: what shows must be
// what the sheet shows once opened afresh from its Markdown, wherever the
// caret stood.
TEST_F(EditorInsertText, ALongInsertionShowsAsTheReopenedSheet)
{
    const QString table = "![tbl:" + table_of({{"h", "i"}, {"a", "b"}}) + "]";
    const QString pasted = "tail of the first\n# Heading\n- item **bold**\n\t- nested\n> quote\n" + table +
                           "\nplain *it*[^1] after\n`` code\n1. one\n2. two\nlast [^1]: x\n[^1]: note";
    struct Case
    {
        const char *name;
        QString before;
    };
    const QList<Case> cases = {
        {"empty sheet", "|"},
        {"inside a list item", "- a|b\n- c"},
        {"inside a plain paragraph before a table", "x|y\n" + table + "\nz"},
        {"after a heading, a list below", "# T\n|\n- below"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.before);
        const QString original = markdown();
        editor->__insert_text(pasted, false, false, true);
        wm_TextStorage fresh;
        fresh.set_full_string(markdown());
        fresh.finish_rendering();
        wm_TextStorage *s = editor->storage();
        ASSERT_EQ(s->string().toStdString(), fresh.string().toStdString());
        const wm_AttributedString shown = s->attributed_string(), again = fresh.attributed_string();
        const auto kind = [](const QString &para_id) { return para_id.mid(para_id.indexOf(u'_') + 1); };
        for (qsizetype i = 0; i < shown.length(); ++i) {
            const wm_Attributes a = shown.attributes_at(i), b = again.attributes_at(i);
            ASSERT_EQ(a.string(WM_ATTR_TYPE), b.string(WM_ATTR_TYPE)) << "at " << i;
            ASSERT_EQ(kind(a.string(WM_ATTR_PARA_ID)), kind(b.string(WM_ATTR_PARA_ID))) << "at " << i;
        }
        editor->undo();
        EXPECT_EQ(markdown().toStdString(), original.toStdString());
    }
}
